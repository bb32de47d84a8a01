#!/usr/bin/env bash
# The program never outlives its launcher: wsboard killed outright, stopped
# by a signal, or ending a run at its time-out takes the program with it.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The program notes its process id and waits (as a recorder waiting for power).
cat >"$work/program" <<'SH'
#!/bin/sh
echo $$ >"$WAYSCRIBE_ROOT/pid.tmp" && mv "$WAYSCRIBE_ROOT/pid.tmp" "$WAYSCRIBE_ROOT/pid"
exec sleep 600
SH
chmod +x "$work/program"

# gone PID: the process ends within 20 s.
gone() {
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}
# start NAME [OPTIONS]: wsboard in the background; sets $board and $program.
# wsboard is started itself, not through a function, so $board is its own
# process (under the emulator, the emulator's, which is the same process).
start() {
  "${prefix[@]}" "$build/wsboard" ${prefix[@]:+--emulator "${prefix[*]}"} --program "$work/program" --root "$work/$1" "${@:2}" >"$work/$1.out" 2>&1 &
  board=$!
  for _ in $(seq 200); do [ -s "$work/$1/pid" ] && break; sleep 0.1; done
  program=$(cat "$work/$1/pid") || fail "$1: the program did not start"
}

for sig in KILL TERM INT; do
  start "$sig"
  kill -s "$sig" "$board"
  wait "$board" 2>/dev/null || true
  gone "$program" || fail "the program outlived wsboard killed by SIG$sig"
done

start timeout --timeout 1
status=0
wait "$board" || status=$?
[ $status = 137 ] || fail "a run stopped at its time-out ended wsboard with $status"
grep -q 'wsboard: run stopped after 1 s of real time' "$work/timeout.out" || fail "no time-out message"
gone "$program" || fail "the program outlived its time-out"
echo "launcher stop: ok"
