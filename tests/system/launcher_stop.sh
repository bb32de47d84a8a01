#!/usr/bin/env bash
# The program never outlives its launcher: wsboard killed outright, stopped
# by a signal, or ending a run at its time-out (at the highest time scale,
# feeding the microphone) takes the program with it. A launcher the host
# holds up still stamps each trace line with the time the program wrote it.
# A launcher on a root whose path has a blank leaves no link folder in the
# temporary folder, and the next launcher on the root removes one that a
# launcher killed outright left.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
work=$(mktemp -d)
# A failing check leaves no launcher or process of its own behind.
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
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

# Stopped by a signal it can catch, wsboard says what became of the run and
# removes its link folder (the root has a blank). SIGPIPE is what a closed
# output gives it (wsboard ... | head).
stopped='wsboard: interrupted: the program was stopped as by a power cut; the card is as it left it'
for sig in TERM INT PIPE USR1 KILL; do
  start "$sig board"
  kill -s "$sig" "$board"
  wait "$board" 2>/dev/null || true
  gone "$program" || fail "the program outlived wsboard killed by SIG$sig"
  [ $sig = KILL ] && break
  [ "$(tail -1 "$work/$sig board.out")" = "$stopped" ] ||
    fail "wsboard stopped by SIG$sig said: $(cat "$work/$sig board.out")"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "wsboard stopped by SIG$sig left $(ls -A "$TMPDIR")"
done

# The link folder wsboard killed outright left goes with the next launcher on
# that root; one whose maker runs (a process that is still there) or whose
# link leads to another root is left.
killed=$(ls -A "$TMPDIR")
[ -n "$killed" ] || fail "wsboard killed outright left no link folder to remove"
sleep 600 &
live=$!
dead=$(sh -c 'echo $$')
mkdir "$TMPDIR/wsboard-alsa-$live-running" "$TMPDIR/wsboard-alsa-$dead-otherroot"
ln -s "$work/KILL board/usr/share/alsa/alsa.conf" "$TMPDIR/wsboard-alsa-$live-running/alsa.conf"
ln -s "$work/TERM board/usr/share/alsa/alsa.conf" "$TMPDIR/wsboard-alsa-$dead-otherroot/alsa.conf"
rm "$work/KILL board/pid"
start "KILL board"
[ ! -e "$TMPDIR/$killed" ] || fail "the next launcher on the root left $killed"
[ -L "$TMPDIR/wsboard-alsa-$live-running/alsa.conf" ] || fail "the folder of a running maker was removed"
[ -L "$TMPDIR/wsboard-alsa-$dead-otherroot/alsa.conf" ] || fail "the folder of another root was removed"
kill -TERM "$board" "$live"
wait "$board" 2>/dev/null || true
rm -r "$TMPDIR"/*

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

# A launcher refused while the holder still empties the root names the
# holder, not the live process an old marker names.
sleep 600 &
foreign=$!
mkdir -p "$work/slow/files"
(cd "$work/slow/files" && seq 100000 | xargs touch)
printf 'a virtual board made by wsboard; wsboard empties this folder before each run\npid %d\n' \
  "$foreign" >"$work/slow/.wsboard-root"
marker=$(stat -c %i "$work/slow/.wsboard-root")
"${prefix[@]}" "$build/wsboard" ${prefix[@]:+--emulator "${prefix[*]}"} --program "$work/program" --root "$work/slow" >"$work/slow.out" 2>&1 &
board=$!
for _ in $(seq 400); do grep -Eq "FLOCK +ADVISORY +WRITE +$board [0-9a-f:]+:$marker " /proc/locks && break; sleep 0.05; done
status=0
wsboard --program "$work/program" --root "$work/slow" --timeout 5 >"$work/second.out" 2>&1 || status=$?
[ $status = 2 ] && grep -q "is in use by wsboard pid $board:" "$work/second.out" ||
  fail "refused while the holder $board emptied the root ($status): $(cat "$work/second.out")"
kill -TERM "$board" "$foreign"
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
