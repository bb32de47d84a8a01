#!/usr/bin/env bash
# The demo drive on board roots whose paths hold blanks and quotes, or a
# colon, as a checkout in a folder such as "My Projects" gives them: the
# sound library, which splits its configuration's path at blanks and colons,
# is handed a path it can use, the recorder opens its microphone and the
# card holds recordings the checker accepts. The launcher's private link
# goes with it. Kept short: the fake encoder, the smallest picture, a high
# time scale.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

settings RESOLUTION=1
scenario demo 25 < <(sed '1,/^\[board\]$/d; /^start_time/d; /^time_scale/d
  s/^encoder = .*/encoder = fake/' "$src/vboard/scenarios/demo.ini")
mkdir -p "$work/tmp"
for root in "$work/my board  it's \"x\"" "$work/my:board"; do
  TMPDIR=$work/tmp wsboard --program "$build/wayscribe" --root "$root" --scenario "$work/demo.ini" \
    --seed "$work/seed" --trace --timeout $((120 * slowdown)) >"$work/out" 2>&1 ||
    fail "$root: wsboard ended with $?: $(tail -3 "$work/out")"
  grep -q 'run 1 ended with a reboot' "$work/out" || fail "$root: $(tail -3 "$work/out")"
  ! grep -q SET_ERROR "$root/trace.log" || fail "$root: $(grep SET_ERROR "$root/trace.log" | head -1)"
  [ -n "$(find "$root/vboard/card/normal" -name '*.mdt')" ] || fail "$root: no recording"
  run_built "$build/mdcheck" -q "$root/vboard/card" >"$work/check" ||
    fail "$root: the checker refused the card: $(head -3 "$work/check")"
  [ -z "$(ls -A "$work/tmp")" ] || fail "$root: left in the temporary folder: $(ls -A "$work/tmp")"
done
# Interrupted, the launcher removes its private link all the same.
root="$work/my board stopped"
# (wsboard itself in the background, not through a function: $! is its pid.)
TMPDIR=$work/tmp "${prefix[@]}" "$build/wsboard" ${prefix[@]:+--emulator "${prefix[*]}"} \
  --program "$build/wayscribe" --root "$root" --scenario "$work/demo.ini" \
  --seed "$work/seed" --timeout $((120 * slowdown)) >"$work/out" 2>&1 &
board=$!
for _ in $(seq 300); do [ -n "$(ls -A "$work/tmp")" ] && break; sleep 0.1; done
[ -n "$(ls -A "$work/tmp")" ] || fail "no private link for the root with a blank"
kill -TERM $board
wait $board 2>/dev/null || true
[ -z "$(ls -A "$work/tmp")" ] || fail "interrupted: left in the temporary folder: $(ls -A "$work/tmp")"
echo "root paths: ok"
