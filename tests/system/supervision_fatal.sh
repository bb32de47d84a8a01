#!/usr/bin/env bash
# A fatal error stored at start-up (a key line that cannot be set up) stops
# the timer thread: no keep-alive, no power-up sequence, so the hardware
# watchdog would reset the board. DC loss finally ends the run.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

scenario fatal 25 <<'INI'
[adc]
dc = 0:1000, 70:850
[watchdog]
timeout = 30
INI
# The board without its GPIO export file: opening the key lines fails.
cat > "$work/program" <<SH
#!/bin/sh
rm -f "\$WAYSCRIBE_ROOT/sys/class/gpio/export"
exec ${prefix[*]} "$build/wayscribe"
SH
chmod +x "$work/program"
run_board fatal --program "$work/program"
err=$work/fatal.err out=$work/fatal.out

grep -q 'SET_ERROR 4' "$err" || fail "no fatal error"
! grep -q 'TIMER_____[0-9]*: \(watchdog update\|V(\)' "$err" || fail "the timer acted with a fatal code stored"
[ "$(count "$err" 'CHANGE POWER SEQ')" = 0 ] || fail "power sequence moved"
grep -q 'would have been reset' "$out" || fail "watchdog did not expire"
grep -q 'Shutdown by DC off' "$err" || fail "no closing on DC loss"
grep -q 'run 1 ended with a reboot' "$out" || fail "run did not end with a reboot"
echo "supervision fatal: ok"
