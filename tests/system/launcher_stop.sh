#!/usr/bin/env bash
# The program never outlives its launcher: wsboard killed outright, stopped
# by a signal, or ending a run at its time-out (at the highest time scale,
# feeding the microphone) takes the program with it. A launcher the host
# holds up still stamps each trace line with the time the program wrote it.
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
# start NAME [OPTIONS]: wsboard in the background running $prog (default
# the waiting program); sets $board and $program.
# wsboard is started itself, not through a function, so $board is its own
# process (under the emulator, the emulator's, which is the same process).
start() {
  "${prefix[@]}" "$build/wsboard" ${prefix[@]:+--emulator "${prefix[*]}"} --program "${prog:-$work/program}" --root "$work/$1" "${@:2}" >"$work/$1.out" 2>&1 &
  board=$!
  for _ in $(seq 200); do [ -s "$work/$1/pid" ] && break; sleep 0.1; done
  program=$(cat "$work/$1/pid") || fail "$1: the program did not start"
}

# Stopped by a signal it can catch, wsboard says what became of the run.
stopped='wsboard: interrupted: the program was stopped as by a power cut; the card is as it left it'
for sig in KILL TERM INT; do
  start "$sig"
  kill -s "$sig" "$board"
  wait "$board" 2>/dev/null || true
  gone "$program" || fail "the program outlived wsboard killed by SIG$sig"
  [ $sig = KILL ] || [ "$(tail -1 "$work/$sig.out")" = "$stopped" ] ||
    fail "wsboard stopped by SIG$sig said: $(cat "$work/$sig.out")"
done

# One launcher a root: a second one on a root in use is refused and touches
# nothing of it (its time-out ends it, were it let in). The lock of a
# launcher killed outright dies with it.
start shared
status=0
wsboard --program "$work/program" --root "$work/shared" --timeout 5 >"$work/second.out" 2>&1 || status=$?
[ $status = 2 ] || fail "a second launcher on a root in use ended with $status"
[ "$(cat "$work/second.out")" = "wsboard: $work/shared is in use by wsboard pid $board: it is left as it is; wait for that run to end or name another folder" ] ||
  fail "a second launcher on a root in use said: $(cat "$work/second.out")"
[ "$(cat "$work/shared/pid" 2>/dev/null)" = "$program" ] && kill -0 "$program" ||
  fail "a second launcher disturbed the first one's board"
kill -KILL "$board"
wait "$board" 2>/dev/null || true
gone "$program" || fail "the program outlived wsboard killed by SIGKILL"
rm "$work/shared/pid"
start shared
kill -TERM "$board"
wait "$board" 2>/dev/null || true

printf '[board]\ntime_scale = 1000\n[mic]\ntone = 1000\n' >"$work/fast.ini"
start timeout --timeout 1 --scenario "$work/fast.ini"
status=0
wait "$board" || status=$?
[ $status = 137 ] || fail "a run stopped at its time-out ended wsboard with $status"
grep -q 'wsboard: run stopped after 1 s of real time' "$work/timeout.out" || fail "no time-out message"
gone "$program" || fail "the program outlived its time-out"

# The trace: a line written while the launcher is stopped carries the time
# it was written, not the time the launcher read it: 2 real seconds before
# the next line, 20 virtual seconds at scale 10.
cat >"$work/talker" <<'SH'
#!/bin/sh
echo $$ >"$WAYSCRIBE_ROOT/pid.tmp" && mv "$WAYSCRIBE_ROOT/pid.tmp" "$WAYSCRIBE_ROOT/pid"
until [ -e "$WAYSCRIBE_ROOT/go" ]; do sleep 0.05; done
echo "while stopped"
: >"$WAYSCRIBE_ROOT/written"
until [ -e "$WAYSCRIBE_ROOT/go2" ]; do sleep 0.05; done
echo "after"
SH
chmod +x "$work/talker"
printf '[board]\ntime_scale = 10\n' >"$work/ten.ini"
prog=$work/talker start trace --scenario "$work/ten.ini" --trace
kill -STOP "$board"
: >"$work/trace/go"
for _ in $(seq 200); do [ -e "$work/trace/written" ] && break; sleep 0.1; done
sleep 2
kill -CONT "$board"
: >"$work/trace/go2"
wait "$board" || fail "the talker's run failed: $(cat "$work/trace.out")"
stamp() { sed -n "s/^\[ *\([0-9.]*\)\] $1\$/\1/p" "$work/trace/trace.log"; }
a=$(stamp 'while stopped') b=$(stamp after)
awk -v a="$a" -v b="$b" 'BEGIN { exit !(a != "" && b - a >= 20) }' ||
  fail "the line written while the launcher stood still stamped $a, the next $b: $(cat "$work/trace/trace.log")"
echo "launcher stop: ok"
