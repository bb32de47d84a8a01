#!/usr/bin/env bash
# With no_power_check on the card the process exits after the shutdown
# instead of waiting for DC to return.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

touch "$work/seed/vboard/card/no_power_check"
scenario nopower 25 <<'INI'
[adc]
dc = 0:1000, 8:850
INI
run_board nopower --program "$build/wayscribe" >/dev/null
grep -q 'run 1 exited with status 0' "$work/nopower.out" || fail "$(tail -3 "$work/nopower.out")"
grep -qx 'reboot -f' "$work/nopower.root/vboard/shell.log" && fail "rebooted"
grep -qx 'sync' "$work/nopower.root/vboard/shell.log" || fail "no sync at shutdown"
echo "no power check: ok"
