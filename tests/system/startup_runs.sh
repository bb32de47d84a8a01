#!/usr/bin/env bash
# Whole runs of the recorder that start, run and end by a DC loss: settings
# that differ between card and flash, the reset key held at power-on, the
# format counter reaching the automatic format over four starts, and the
# no_power_check marker that makes the process exit instead of waiting for
# power.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"
card=vboard/card

# Settings on the card differ from flash: the card's copy wins and is copied
# to flash.
printf '[SET]\nRESOLUTION=5\nFPS=15\n' > "$work/seed/$card/config/set.ini"
# The DC loss comes late enough for a loaded host's start-up (real seconds
# there are many virtual seconds here) and lasts long enough, 2.4 real
# seconds, for a control thread that a loaded host lets run only now and then.
scenario differ 25 <<'INI'
[adc]
dc = 0:1000, 30:850, 90:1000
INI
run_board differ --program "$build/wayscribe" >/dev/null
grep -q 'but DIFFERENT... Copy config SD -> FLASH' "$work/differ.err" || fail "no copy to flash"
cmp -s "$work/differ.root/$card/config/set.ini" "$work/differ.root/home/root/system/set.ini" ||
  fail "flash copy differs from the card's"
grep -q 'run 1 ended with a reboot' "$work/differ.out" || fail "differ: no reboot after DC return"
cp "$src/tests/unit/data/set_ini_defaults.golden" "$work/seed/$card/config/set.ini"

# The reset key held at power-on formats the card first: the recordings go,
# the settings stay, the counter is cleared, the log says "Manual format".
echo -n 1 > "$work/seed/home/root/do_format"
echo old > "$work/seed/$card/normal/old.mdt"
scenario manual 25 <<'INI'
[keys]
reset = 0:20
[adc]
dc = 0:1000, 30:850, 90:1000
INI
run_board manual --program "$build/wayscribe" >/dev/null
r=$work/manual.root
grep -qx 'mkdosfs -F 32 -s 64 -n QTXVOL1 /dev/mmcblk0p1' "$r/vboard/shell.log" || fail "not formatted"
[ ! -e "$r/$card/normal/old.mdt" ] || fail "old recording survived the format"
cmp -s "$src/tests/unit/data/set_ini_defaults.golden" "$r/$card/config/set.ini" || fail "settings lost"
[ "$(cat "$r/home/root/do_format")" = 0 ] || fail "counter not cleared"
grep -q 'Manual format' "$r/home/root/system/format.log" || fail "format.log: $(cat "$r/home/root/system/format.log")"
rm -f "$work/seed/home/root/do_format" "$work/seed/$card/normal/old.mdt"

# A card without its folders: three starts count a format request each and
# reboot; the fourth formats the card ("Auto format") and records.
rm -rf "$work/seed/vboard"
# Each failed start takes real time on the host, which this scale turns into
# virtual seconds; the DC loss comes well after the fourth start.
scenario auto 10 <<'INI'
[adc]
dc = 0:1000, 60:850, 70:1000
INI
run_board auto --program "$build/wayscribe" --max-runs 4 >/dev/null
r=$work/auto.root
[ "$(count "$work/auto.out" 'ended with a reboot')" = 4 ] || fail "auto: not four runs ending in a reboot"
[ "$(count "$work/auto.err" 'REBOOT & FORMAT SD')" = 3 ] || fail "auto: not three failed starts"
[ "$(count "$r/vboard/shell.log" 'mkdosfs')" = 1 ] || fail "auto: not one format"
grep -q 'Auto format' "$r/home/root/system/format.log" || fail "auto: format.log"
for d in config software normal gsnr recsw log; do [ -d "$r/$card/$d" ] || fail "auto: no $d"; done
[ "$(sed -n 's/^\[SET\]$/x/p' "$r/$card/config/set.ini")" = x ] || fail "auto: no default settings"
grep -q 'Shutdown by DC off' "$work/auto.err" || fail "auto: fourth run did not record until the DC loss"

# With no_power_check on the card the process exits after the shutdown
# instead of waiting for DC to return.
mkdir -p "$work/seed/$card/config" "$work/seed/home/root/system"
for d in normal recsw gsnr log; do mkdir -p "$work/seed/$card/$d"; done
cp "$src/tests/unit/data/set_ini_defaults.golden" "$work/seed/$card/config/set.ini"
touch "$work/seed/$card/no_power_check"
scenario nopower 25 <<'INI'
[adc]
dc = 0:1000, 8:850
INI
run_board nopower --program "$build/wayscribe" >/dev/null
grep -q 'run 1 exited with status 0' "$work/nopower.out" || fail "no_power_check: $(tail -3 "$work/nopower.out")"
grep -qx 'reboot -f' "$work/nopower.root/vboard/shell.log" && fail "no_power_check: rebooted"
grep -qx 'sync' "$work/nopower.root/vboard/shell.log" || fail "no_power_check: no sync at shutdown"

echo "start-up runs: ok"
