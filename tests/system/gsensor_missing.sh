#!/usr/bin/env bash
# A board without its G-sensor: the G-sensor thread ends at once, its
# liveness counter stands still, and the timer's supervision ends the run
# with the software watchdog code at the 24th failed check.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

scenario nogsensor 40 <<'INI'
[gsensor]
present = 0
INI
run_board nogsensor --program "$build/wayscribe"
err=$work/nogsensor.err out=$work/nogsensor.out

grep -q 'E__,GSNR____[0-9]*: failed to open /dev/gsensor. (2) No such file or directory' "$err" ||
  fail "no open failure"
! grep -q 'Entering G-Sensor main loop' "$err" || fail "the thread ran without a device"
grep -q 'CAUTION: main:[1-9][0-9]* ctrl:[1-9][0-9]* cap:[0-9]* gps:[1-9][0-9]* gnsr:0 ' "$err" || fail "gnsr not the thread standing still"
before=$(awk '/Thread blocked during 2 minutes... reboot!!/ { exit } /CAUTION/ { n++ } END { print n + 0 }' "$err")
[ "$before" = 24 ] || fail "$before failed checks before the verdict"
grep -q 'SET_ERROR 5' "$err" || fail "no SET_ERROR 5"
grep -q 'run 1 ended with a reboot' "$out" || fail "run did not end with a reboot"
echo "gsensor missing: ok"
