#!/usr/bin/env bash
# The reset key held at power-on formats the card first: the recordings go,
# the settings stay, the format counter is cleared, the log says "Manual
# format".
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"
card=vboard/card

echo -n 1 > "$work/seed/home/root/do_format"
echo old > "$work/seed/$card/normal/old.mdt"
# The key is held until 30 s: through a slow start-up, and released while
# the power-up is still EMPTY, so the control thread ignores the long press.
# The DC input then drops and returns every 40 s until the run ends.
scenario manual 10 <<'INI'
[keys]
reset = 0:30
[adc]
dc = 0:1000, 40:850, 50:1000, 80:850, 90:1000, 120:850, 130:1000, 160:850, 170:1000
INI
run_board manual --program "$build/wayscribe" >/dev/null
r=$work/manual.root
grep -qx 'mkdosfs -F 32 -s 64 -n QTXVOL1 /dev/mmcblk0p1' "$r/vboard/shell.log" || fail "not formatted"
[ ! -e "$r/$card/normal/old.mdt" ] || fail "old recording survived the format"
cmp -s "$src/tests/unit/data/set_ini_defaults.golden" "$r/$card/config/set.ini" || fail "settings lost"
[ "$(cat "$r/home/root/do_format")" = 0 ] || fail "counter not cleared"
grep -q 'Manual format' "$r/home/root/system/format.log" || fail "format.log: $(cat "$r/home/root/system/format.log")"
echo "manual format: ok"
