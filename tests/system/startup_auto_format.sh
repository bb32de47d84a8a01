#!/usr/bin/env bash
# A card without its folders: three starts count a format request each and
# reboot; the fourth formats the card ("Auto format") and records until the
# DC loss.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"
card=vboard/card

rm -rf "$work/seed/vboard"
# Each failed start takes real time on the host, which this scale turns into
# virtual seconds; the DC input drops and returns every 40 s from 60 s on, so
# one loss comes after the fourth start, however long the first three took.
scenario auto 10 <<'INI'
[adc]
dc = 0:1000, 60:850, 70:1000, 100:850, 110:1000, 140:850, 150:1000, 180:850, 190:1000
INI
run_board auto --program "$build/wayscribe" --max-runs 4 >/dev/null
r=$work/auto.root
[ "$(count "$work/auto.out" 'ended with a reboot')" = 4 ] || fail "not four runs ending in a reboot"
[ "$(count "$work/auto.err" 'REBOOT & FORMAT SD')" = 3 ] || fail "not three failed starts"
[ "$(count "$r/vboard/shell.log" 'mkdosfs')" = 1 ] || fail "not one format"
grep -q 'Auto format' "$r/home/root/system/format.log" || fail "format.log"
for d in config software normal gsnr recsw log; do [ -d "$r/$card/$d" ] || fail "no $d"; done
[ "$(sed -n 's/^\[SET\]$/x/p' "$r/$card/config/set.ini")" = x ] || fail "no default settings"
grep -q 'Shutdown by DC off' "$work/auto.err" || fail "fourth run did not record until the DC loss"
echo "auto format: ok"
