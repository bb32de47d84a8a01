#!/usr/bin/env bash
# A long reset-key press while the power-up is EMPTY is ignored; after it, a
# long press unmounts the card and ends the run, and the board reboots only
# after a second long press.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

# The recorder counts a press in polls of 50 ms, which a loaded host makes
# longer: the presses are held far beyond the 3 s of a long press. The first
# ends well inside the power-up's EMPTY time (45 s after the timer starts),
# the second after it, the third once the recorder waits for it.
scenario reset 12 <<'INI'
[keys]
reset = 5:20, 55:20, 95:20
INI
# The press is timed by counting the control thread's polls: the recorder
# must keep pace with its clock, as it does on the board at its raised
# priority.
keep_pace reset
run_board reset --program "$build/wayscribe"
err=$work/reset.err out=$work/reset.out

[ "$(count "$err" 'RESET LONG_KEY')" = 2 ] || fail "not two long presses seen by the control thread"
[ "$(count "$err" 'Try to umount() by long key')" = 1 ] || fail "no single unmount request"
grep -q 'CheckResetPressed' "$err" || fail "no wait for the second press"
grep -q 'DO REBOOT' "$err" || fail "no reboot after the second press"
grep -q 'run 1 ended with a reboot' "$out" || fail "run did not end with a reboot"
# Two double beeps: the unmount request, once the second press is released
# (none for the ignored first press), and the third press, once released.
beeps=$(grep 'pattern 100/300 100/300' "$work/reset.root/vboard/buzzer.log" | cut -d' ' -f1)
[ "$(echo "$beeps" | wc -l)" = 2 ] || fail "beeps: $beeps"
echo "$beeps" | awk 'NR == 1 && ($1 < 1367409675 || $1 >= 1367409695) { exit 1 }
                     NR == 2 && $1 < 1367409715 { exit 1 }' || fail "beeps at $beeps"
echo "supervision reset: ok"
