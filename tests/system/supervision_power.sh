#!/usr/bin/env bash
# Power-up to FULL with the watchdog kept alive; a DC glitch shorter than the
# power-off delay changes nothing; a lasting DC loss (late enough for a slow
# host's start-up to reach FULL first) closes the run, and "reboot -f"
# follows only once DC returns.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

scenario power 25 <<'INI'
[adc]
dc = 0:1000, 60:850, 61:1000, 130:850, 145:1000
INI
run_board power --program "$build/wayscribe"
err=$work/power.err out=$work/power.out

[ "$(count "$err" 'CHANGE POWER SEQ: EMPTY => NORMAL')" = 1 ] || fail "no single EMPTY => NORMAL"
[ "$(count "$err" 'CHANGE POWER SEQ: NORMAL => FULL')" = 1 ] || fail "no single NORMAL => FULL"
[ "$(count "$err" 'CAUTION')" = 0 ] || fail "liveness check failed in a normal run"
[ "$(count "$err" 'TIMER_____')" -gt 0 ] || fail "no timer trace"
[ "$(count "$err" 'watchdog update')" -ge 20 ] || fail "too few keep-alives"
# The glitch: detected and cleared; the loss: detected and closing.
[ "$(count "$err" 'Detect DC OFF at first')" = 2 ] || fail "DC off not detected twice"
[ "$(count "$err" 'Clear DC OFF...')" = 1 ] || fail "glitch not cleared"
[ "$(count "$err" 'Shutdown by DC off')" = 1 ] || fail "no single shutdown by DC off"
grep -q 'Power recovered... REBOOT!!' "$err" || fail "no reboot on DC return"
grep -qx 'reboot -f' "$work/power.root/vboard/shell.log" || fail "no reboot -f"
grep -q 'run 1 ended with a reboot' "$out" || fail "run did not end with a reboot"
# The reboot waited for DC to return at 145 s.
awk '{ exit !($1 >= 144) }' "$work/power.sec" || fail "rebooted before DC returned ($(cat "$work/power.sec") s)"

# The virtual watchdog's report: keep-alives every 5 s, never a longer gap
# than the period plus one second once the recorder runs.
gap=$(sed -n 's/.*then at most \([0-9.]*\) s between keep-alives.*/\1/p' "$out")
[ -n "$gap" ] || fail "no watchdog report"
awk -v g="$gap" 'BEGIN { exit !(g > 4 && g < 6) }' || fail "longest keep-alive gap $gap s"
! grep -q 'would have been reset' "$out" || fail "watchdog expired in a normal run"
echo "supervision power: ok (longest keep-alive gap $gap s)"
