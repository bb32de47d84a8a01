#!/usr/bin/env bash
# The drive log of a whole run over a clock hour: the recorder starts at
# xx:58:00 with the resting G-sensor and a replayed receiver log, and the DC
# input goes 200 s later. The card must hold two log files,
# one per hour, that the recording checker accepts, with a record for every
# second from the first to the last, and GGA and RMC sentences that are the
# receiver log's own sets, re-encoded.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"
log=$src/tests/system/data/receiver.nmea

# 12:58:00 UTC: an hour boundary two minutes in, in any whole-hour time zone
# (the power-up sequence takes the first minute).
cat >"$work/drive_log.ini" <<INI
[board]
start_time = 1367413080
time_scale = 5
[adc]
dc = 0:1000, 200:850, 205:1000
[gps]
nmea = $log
loop = 1
INI
run_board drive_log --program "$build/wayscribe" --max-runs 1
logdir=$work/drive_log.root/vboard/card/log
grep -q 'run 1 ended with a reboot' "$work/drive_log.out" || fail "run did not end with a reboot"

mapfile -t files < <(cd "$logdir" && ls)
[ "${#files[@]}" = 2 ] || fail "expected two log files, found: ${files[*]:-none}"
run_built "$build/mdcheck" "$logdir" >"$work/check" || { cat "$work/check"; fail "checker refused the logs"; }
cat "$work/check"

# Every second from the first record to the last, across both files, and
# each file named after its first record.
for f in "${files[@]}"; do
  first=$(tr -d '\r' <"$logdir/$f" | awk -F, '/^\$QVDRL,/ { print $7; exit }')
  [ "${f:20:6}" = "$first" ] || fail "$f: first record at $first"
done
(cd "$logdir" && cat "${files[@]}") | tr -d '\r' | awk -F, '
  /^\$QVDRL,/ { t = substr($7, 1, 2) * 3600 + substr($7, 3, 2) * 60 + substr($7, 5, 2)
    if (n++ && t != last + 1) { printf "gap after %d: %s\n", last, $7; bad = 1 }
    last = t }
  END { printf "%d seconds logged\n", n; exit bad || n < 60 }' || fail "a second is missing"

# GPS lines: each GGA and RMC is one of the receiver log's sets (time and
# position, the position at the encoder's four decimals; none is 0).
sets() { tr -d '\r' | awk -F, -v s="$1" '$1 ~ s && $0 ~ /\*/ && $2 != "" {
  i = (s == "RMC$") ? 4 : 3
  printf "%s %s %.4f %.4f\n", s, substr($2, 1, 6), $i, $(i + 2) }'; }
{ sets 'GGA$' <"$log"; sets 'RMC$' <"$log"; } | sort -u >"$work/sent"
(cd "$logdir" && cat "${files[@]}") | { sets 'GGA$'; } >"$work/logged"
(cd "$logdir" && cat "${files[@]}") | { sets 'RMC$'; } >>"$work/logged"
[ "$(grep -c RMC "$work/logged")" -ge 10 ] || fail "few GPS sets logged"
extra=$(sort -u "$work/logged" | comm -13 "$work/sent" -)
[ -z "$extra" ] || fail "GPS lines not in the receiver log: $extra"
echo "$(wc -l <"$work/logged") GPS sentences logged"
