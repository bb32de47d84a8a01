#!/usr/bin/env bash
# Power-up to FULL with the watchdog kept alive; a DC glitch shorter than the
# power-off delay changes nothing; a lasting DC loss (late enough for a slow
# host's start-up to reach FULL first) closes the run, and "reboot -f"
# follows only once DC returns.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

# The glitch lasts 0.5 s of the 1.5 s power-off delay: a loaded host may not
# run the control thread during it at all (then nothing is seen), but the
# launcher has a whole second to bring DC back before the delay ends.
scenario power 10 <<'INI'
[adc]
dc = 0:1000, 60:850, 60.5:1000, 130:850, 145:1000
INI
# No failed liveness check and a keep-alive every 5 s: the recorder must keep
# pace with its clock, as it does on the board at its raised priority.
keep_pace power
run_board power --program "$build/wayscribe"
err=$work/power.err out=$work/power.out

[ "$(count "$err" 'CHANGE POWER SEQ: EMPTY => NORMAL')" = 1 ] || fail "no single EMPTY => NORMAL"
[ "$(count "$err" 'CHANGE POWER SEQ: NORMAL => FULL')" = 1 ] || fail "no single NORMAL => FULL"
[ "$(count "$err" 'CAUTION')" = 0 ] || fail "liveness check failed in a normal run"
[ "$(count "$err" 'TIMER_____')" -gt 0 ] || fail "no timer trace"
[ "$(count "$err" 'watchdog update')" -ge 20 ] || fail "too few keep-alives"
# The glitch, if the control thread saw it, was cleared; the loss closed the
# run once.
seen=$(count "$err" 'Detect DC OFF at first')
[ "$seen" = 1 ] || [ "$seen" = 2 ] || fail "DC off detected $seen times"
[ "$(count "$err" 'Clear DC OFF...')" = $((seen - 1)) ] || fail "the glitch was not cleared"
[ "$(count "$err" 'Shutdown by DC off')" = 1 ] || fail "no single shutdown by DC off"
grep -q 'Power recovered... REBOOT!!' "$err" || fail "no reboot on DC return"
grep -qx 'reboot -f' "$work/power.root/vboard/shell.log" || fail "no reboot -f"
grep -q 'run 1 ended with a reboot' "$out" || fail "run did not end with a reboot"
# The reboot waited for DC to return at 145 s.
awk '{ exit !($1 >= 144) }' "$work/power.sec" || fail "rebooted before DC returned ($(cat "$work/power.sec") s)"

# The watchdog: the timer's keep-alives (all but the two of the start-up and
# the last one of the shutdown) come every 5 s on average. A loaded host may
# wake the timer late now and then, which lengthens one gap and shortens the
# next; a lost second would lengthen every later one.
awk '$2 == "keepalive" { t[++n] = $1 }
     END {
       if (n < 20) { print "only " n " keep-alives"; exit 1 }
       mean = (t[n - 1] - t[3]) / (n - 4)
       printf "mean keep-alive period %.2f s over %d periods\n", mean, n - 4
       exit !(mean > 4.8 && mean < 5.2)
     }' "$work/power.root/vboard/watchdog.log" || fail "keep-alives not every 5 s"
gap=$(sed -n 's/.*then at most \([0-9.]*\) s between keep-alives.*/\1/p' "$out")
[ -n "$gap" ] || fail "no watchdog report"
! grep -q 'would have been reset' "$out" || fail "watchdog expired in a normal run"
echo "supervision power: ok (longest keep-alive gap $gap s)"
