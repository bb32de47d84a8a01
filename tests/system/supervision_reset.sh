#!/usr/bin/env bash
# A long reset-key press while the power-up is EMPTY is ignored; after it, a
# long press unmounts the card and ends the run, and the board reboots only
# after a second long press.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

# Presses are counted in 50 ms polls: hold well beyond 3 s so that a slow
# host still counts a long press.
scenario reset 12 <<'INI'
[keys]
reset = 10:6, 70:6, 90:6
INI
run_board reset --program "$build/wayscribe"
err=$work/reset.err out=$work/reset.out

[ "$(count "$err" 'RESET LONG_KEY')" = 2 ] || fail "not two long presses seen by the control thread"
[ "$(count "$err" 'Try to umount() by long key')" = 1 ] || fail "no single unmount request"
grep -q 'CheckResetPressed' "$err" || fail "no wait for the second press"
grep -q 'DO REBOOT' "$err" || fail "no reboot after the second press"
grep -q 'run 1 ended with a reboot' "$out" || fail "run did not end with a reboot"
# Two double beeps: the unmount request (after the press released at 76 s,
# none for the ignored press at 16 s) and the second press (released at 96 s).
beeps=$(grep 'pattern 100/300 100/300' "$work/reset.root/vboard/buzzer.log" | cut -d' ' -f1)
[ "$(echo "$beeps" | wc -l)" = 2 ] || fail "beeps: $beeps"
echo "$beeps" | awk 'NR == 1 && ($1 < 1367409676 || $1 > 1367409680) { exit 1 }
                     NR == 2 && $1 < 1367409696 { exit 1 }' || fail "beeps at $beeps"
echo "supervision reset: ok"
