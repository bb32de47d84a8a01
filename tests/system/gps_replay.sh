#!/usr/bin/env bash
# A receiver log replayed through the GPS port's pseudo-terminal at 9600 baud
# into the running recorder: every set the GPS thread published (its debug
# dump on the card shows the fix record's date, time and fix, and the GPS
# satellites) is an RMC of the log, in order; the raw dump holds the log's
# own lines; the hardware clock is set once, from the first fix; the speed
# class follows the drive. A slow host may skip sets, never change them.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"
log=$src/tests/system/data/receiver.nmea

# The debug dumps are switched on by their files on the card.
: >"$work/seed/vboard/card/save_gps.txt"
: >"$work/seed/vboard/card/save_gps2.txt"
scenario gps 8 <<INI
[adc]
dc = 0:1000, 95:850, 100:1000
[gps]
nmea = $log
INI
run_board gps --program "$build/wayscribe" --max-runs 1
card=$work/gps.root/vboard/card err=$work/gps.err
grep -q 'run 1 ended with a reboot' "$work/gps.out" || fail "run did not end with a reboot"

# The fix records the log's RMC sentences make, as the dump prints them
# (hour + 9, empty fields 0).
awk -F, '/^\$G.RMC,/ && /\*/ {
  t = $2; d = $10
  printf "[%04d/%02d/%02d %02d:%02d:%02d], fix:%d\n", 2000 + substr(d, 5, 2), substr(d, 3, 2),
    substr(d, 1, 2), substr(t, 1, 2) + 9, substr(t, 3, 2), substr(t, 5, 2), ($3 == "A") ? 3 : 0
}' "$log" >"$work/expected"
grep '^\[' "$card/save_gps.txt" >"$work/published" || fail "no set published"

# In order, none invented; most of those sent while the recorder listened.
awk 'NR == FNR { want[++n] = $0; next }
  { while (j < n && want[++j] != $0) {}
    if (want[j] != $0) { print "not in the log (in order): " $0; bad = 1; exit }
    if (!first) first = j; last = j; seen++ }
  END { if (bad) exit 1
        printf "%d sets published of %d sent while listening\n", seen, last - first + 1
        exit !(seen * 2 >= last - first + 1) }' "$work/expected" "$work/published" ||
  fail "published sets do not follow the log"
grep -q 'fix:3' "$work/published" || fail "no fix published"
grep -q 'fix:0' "$work/published" || fail "no set without fix published"

# Satellites: each (id, level) listed is one the log's GPS satellites had.
awk -F'[,*]' '/^\$GPGSV,/ && !/.\$/ { for (i = 5; i + 3 <= NF; i += 4) if ($(i + 3) != "") print ($i + 0) " " ($(i + 3) + 0) }' \
  "$log" | sort -u >"$work/sats"
sed -n 's/^\t\[[0-9]*\] \([0-9]*\) : \([0-9]*\)$/\1 \2/p' "$card/save_gps.txt" | sort -u >"$work/listed"
[ -s "$work/listed" ] || fail "no satellite listed"
extra=$(comm -13 "$work/sats" "$work/listed")
[ -z "$extra" ] || fail "satellites not in the log: $extra"

# The raw dump: the log's own lines (the first may start mid-line).
tail -n +2 "$card/save_gps2.txt" | tr -d '\r' | grep '^\$' >"$work/raw" || fail "raw dump empty"
known=$(tr -d '\r' <"$log" | grep -cxFf - "$work/raw" || true)
total=$(wc -l <"$work/raw")
[ "$known" -ge $((total * 9 / 10)) ] || fail "raw dump: $known of $total lines from the log"

# The hardware clock: set once, from the first fix, while the program's
# clock stays in its own year.
sets=$(grep -c ' set ' "$work/gps.root/vboard/rtc.log" || true)
[ "$sets" = 1 ] || fail "hardware clock set $sets times"
[ "$(count "$err" 'GPS Time Sync')" = 1 ] || fail "no single GPS Time Sync"
first=$(grep -m1 'fix:3' "$work/published" |
  awk -F'[][/ :]+' '{ printf "%s-%s-%s %02d:%s:%s", $2, $3, $4, $5 - 9, $6, $7 }')
grep -q " set $first\$" "$work/gps.root/vboard/rtc.log" ||
  fail "clock set to $(cat "$work/gps.root/vboard/rtc.log"), first fix at $first"
grep -q 'GPS Time Sync 13674' "$err" || fail "the program's clock moved"

# The speed class follows the drive up to 52 km/h and back.
[ "$(count "$err" 'Changed LOW_SPEED -> HIGH_SPEED')" -ge 1 ] || fail "never high speed"
[ "$(count "$err" 'Changed HIGH_SPEED -> LOW_SPEED')" -ge 1 ] || fail "never back to low speed"
# The log ends before the run: the line falls silent.
[ "$(count "$err" 'Failed ReadComPort in 2sec')" -ge 1 ] || fail "silence not noticed"
echo "gps replay: ok ($(wc -l <"$work/published") sets, $total raw lines, clock set to $first)"
