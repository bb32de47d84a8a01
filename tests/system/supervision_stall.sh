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
# Exactly 24 failed checks (5 s apart) from the stall to the verdict; the
# control thread shows as the one standing still. (A check before the stall
# may fail too, on a loaded host, when a thread has not made its first pass
# yet; a passing check clears it.)
before=$(awk '/ctrl thread stalled \(injected\)/ { on = 1 }
  /Thread blocked during 2 minutes... reboot!!/ { exit } on && /CAUTION/ { n++ } END { print n + 0 }' "$err")
[ "$before" = 24 ] || fail "$before failed checks before the verdict"
grep -q 'CAUTION: main:[1-9][0-9]* ctrl:0 ' "$err" || fail "ctrl not the stalled thread"
grep -q 'DO REBOOT' "$err" || fail "no reboot"
grep -q 'run 1 ended with a reboot' "$out" || fail "run did not end with a reboot"
awk '{ exit !($1 >= 140) }' "$work/stall.sec" || fail "ended too early ($(cat "$work/stall.sec") s)"
echo "supervision stall: ok"
