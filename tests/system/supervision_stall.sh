#!/usr/bin/env bash
# A worker thread that stands still ends the run with the software watchdog
# code 5 at the 24th failed liveness check, about two minutes later.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

echo 20 > "$work/seed/vboard/ctrl.stall"  # the control thread stalls at 20 s
scenario stall 40 </dev/null
run_board stall --program "$build/wayscribe"
err=$work/stall.err out=$work/stall.out

grep -q 'vboard: ctrl thread stalled (injected)' "$err" || fail "no stall"
grep -q 'SET_ERROR 5' "$err" || fail "no SET_ERROR 5"
# The verdict comes at the 24th failed check (5 s apart) in a row, and the
# stall lies inside that run. (On a loaded host a check just before the stall
# may fail too, when a thread has not made its first pass yet: the run then
# starts there; a passing check clears it.)
run=$(awk '/TIMER_.*watchdog update/ { if (checks++ && !failed) n = 0; failed = 0 }
  /TIMER_.*CAUTION/ { failed = 1; n++ }
  /Thread blocked during 2 minutes... reboot!!/ { print n; exit }' "$err")
[ "$run" = 24 ] || fail "${run:-no} failed checks in a row before the verdict"
after=$(awk '/ctrl thread stalled \(injected\)/ { on = 1 }
  /Thread blocked during 2 minutes... reboot!!/ { exit } on && /CAUTION/ { n++ } END { print n + 0 }' "$err")
[ "$after" -ge 20 ] || fail "only $after of the failed checks after the stall"
grep -q 'CAUTION: main:[1-9][0-9]* ctrl:0 ' "$err" || fail "ctrl not the stalled thread"
grep -q 'DO REBOOT' "$err" || fail "no reboot"
grep -q 'run 1 ended with a reboot' "$out" || fail "run did not end with a reboot"
awk '{ exit !($1 >= 120) }' "$work/stall.sec" || fail "ended too early ($(cat "$work/stall.sec") s)"
echo "supervision stall: ok"
