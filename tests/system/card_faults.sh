#!/usr/bin/env bash
# Card faults injected from outside the program (<root>/vboard/card.fail)
# while it records: a card that fails every write from the 30th on ends the
# recording with the SD error, reported once and with nothing written after
# it; a card that is full once is reported as full and recording goes on. The
# recordings on the card never break the format. The writer probe stands in
# for the program's recording part.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL [$case]: $*"; echo "--- trace"; grep -v '^D__' "$work/err" | tail -20; exit 1; }

printf '[board]\nstart_time = 1367409600\ntime_scale = %s\n' \
  "$(awk -v d="$slowdown" 'BEGIN { printf "%g", 10 / d }')" > "$work/board.ini"
cat > "$work/probe" <<EOS
#!/bin/sh
exec ${prefix[*]} "$build/tests/writer_probe" 30
EOS
chmod +x "$work/probe"

# run CASE CARD_FAIL EXIT_STATUS: one recording run with card.fail holding CARD_FAIL.
run() {
  case=$1
  rm -rf "$work/seed" "$work/root"
  mkdir -p "$work/seed/vboard/card"
  printf '%s\n' "$2" > "$work/seed/vboard/card.fail"
  wsboard --program "$work/probe" --root "$work/root" --scenario "$work/board.ini" \
    --seed "$work/seed" --timeout $((120 * slowdown)) >"$work/out" 2>"$work/err" || true
  grep -q "run 1 exited with status $3" "$work/out" || fail "$(grep 'run 1' "$work/out")"
  status=0
  run_built "$build/mdcheck" -q "$work/root/vboard/card" >"$work/check" || status=$?
  [ $status = 0 ] || [ $status = 2 ] || { cat "$work/check"; fail "mdcheck status $status"; }
}
count() { grep -c -- "$1" "$work/err" || true; }

run "write error" "30 EIO 0" 2
[ "$(count 'vboard: card write 30: EIO (injected)')" = 1 ] || fail "no injected fault"
[ "$(count 'vboard: card write')" = 1 ] || fail "written after the failure"
[ "$(count 'write() error.. 5 - Input/output error')" = 1 ] || fail "write error line"
[ "$(count 'SET_ERROR 2$')" = 1 ] || fail "SD error not reported once"

run "card full once" "30 ENOSPC" 0
[ "$(count 'vboard: card write 30: ENOSPC (injected)')" = 1 ] || fail "no injected fault"
[ "$(count 'SET_ERROR 10$')" = 1 ] || fail "card full not reported once"
[ "$(count 'SET_ERROR 2$')" = 0 ] || fail "reported as an SD error"
echo "card faults: ok"
