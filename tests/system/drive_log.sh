#!/usr/bin/env bash
# The drive log of a whole run over a clock hour: the recorder starts at
# xx:58:00 with the resting G-sensor and a replayed receiver log, and the DC
# input goes 200 s later. The card must hold two log files,
# one per hour, that the recording checker accepts, with a record for every
# second from the first to the last (the G-sensor thread lost no set to
# them), and GGA and RMC sentences that are the receiver log's own sets,
# re-encoded. Then a card that answers every write with ENOSPC over five
# power cycles: a full card, never formatted, every closed recording kept.
# The fake encoder at the smallest size keeps the runs light.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"
log=$src/tests/system/data/receiver.nmea

# 12:58:00 UTC: an hour boundary two minutes in, in any whole-hour time zone
# (the power-up sequence takes the first minute).
settings RESOLUTION=1
cat >"$work/drive_log.ini" <<INI
[board]
start_time = 1367413080
time_scale = 5
encoder = fake
[adc]
dc = 0:1000, 200:850, 205:1000
[gps]
nmea = $log
loop = 1
INI
run_board drive_log --program "$build/wayscribe" --max-runs 1
logdir=$work/drive_log.root/vboard/card/log
grep -q 'run 1 ended with a reboot' "$work/drive_log.out" || fail "run did not end with a reboot"

# No G-sensor set lost while the thread kept reading: the driver keeps two
# seconds of sets, so only a thread the loaded host held up for longer loses
# any, and then the thread's own passes are not to blame.
no_gsensor_sets_lost drive_log

mapfile -t files < <(cd "$logdir" && ls)
[ "${#files[@]}" = 2 ] || fail "expected two log files, found: ${files[*]:-none}"
run_built "$build/mdcheck" "$logdir" >"$work/check" || { cat "$work/check"; fail "checker refused the logs"; }
cat "$work/check"

# Every second from the first record to the last, across both files, but
# for the seconds the log thread traced as without a value (a pass late by
# more than a second on a loaded host finds a later second's value), and
# each file named after its first record.
# (awk reads each file itself: a pipe into an awk that exits early could
# end its writer with SIGPIPE, which pipefail turns into a silent failure.)
for f in "${files[@]}"; do
  first=$(awk -F, '/^\$QVDRL,/ { print $7; exit }' "$logdir/$f")
  [ "${f:20:6}" = "$first" ] || fail "$f: first record at $first"
done
sed -n 's/.*LOG_____[0-9]*: \([0-9]*\) s without a G-sensor value before \([0-9]*\)$/\2 \1/p' \
  "$work/drive_log.err" >"$work/unlogged"
(cd "$logdir" && cat "${files[@]}") | tr -d '\r' | awk -F, -v u="$work/unlogged" '
  FILENAME == u { split($0, w, " "); without[w[1]] = w[2]; next }
  /^\$QVDRL,/ { t = substr($7, 1, 2) * 3600 + substr($7, 3, 2) * 60 + substr($7, 5, 2)
    if (n++ && t != last + 1) {
      if (without[$7] == t - last - 1) skipped += t - last - 1
      else { printf "gap after %d: %s\n", last, $7; bad = 1 } }
    last = t }
  END { printf "%d seconds logged, %d traced without a value\n", n, skipped
    exit bad || n < 60 }' "$work/unlogged" - || fail "a second is missing"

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

# A full card (every card write refused with ENOSPC) holding four closed
# recordings, with automatic formatting on (the default), over five power
# cycles: the log and the writer take the card-full path at every start, no
# SD error counts toward a format, the four recordings stay as they were and
# nothing else is left on the card (no log or recording without content).
seedcard=$work/seed/vboard/card
mkdir -p "$seedcard/normal/20130501.11"
for n in 1 2 3 4; do
  for ext in mdt mdx; do
    head -c $((n * 1000)) /dev/urandom >"$seedcard/normal/20130501.11/000000000${n}_20130501_110${n}00.$ext"
  done
done
echo '1 ENOSPC 0' >"$work/seed/vboard/card.fail"
scenario full 10 <<'INI'
encoder = fake
[adc]
dc = 0:1000, 75:850, 80:1000, 155:850, 160:1000, 235:850, 240:1000, 315:850, 320:1000, 395:850, 400:1000
INI
run_board full --program "$build/wayscribe" --max-runs 5 >/dev/null
r=$work/full.root
[ "$(count "$r/vboard/shell.log" 'mkdosfs')" = 0 ] || fail "full: the card was formatted"
diff -r "$seedcard/normal" "$r/vboard/card/normal" >"$work/full.diff" ||
  fail "full: the recordings changed: $(head -c 300 "$work/full.diff")"
[ "$(count "$work/full.err" 'SET_ERROR 2')" = 0 ] || fail "full: $(grep -m1 -B3 'SET_ERROR 2' "$work/full.err")"
[ ! -s "$r/home/root/do_format" ] || [ "$(cat "$r/home/root/do_format")" = 0 ] ||
  fail "full: format requests counted: $(cat "$r/home/root/do_format")"
[ "$(count "$work/full.out" 'ended with a reboot')" = 5 ] || fail "full: not five runs: $(tail -3 "$work/full.out")"
[ "$(count "$work/full.err" 'Shutdown by DC off')" -ge 3 ] || fail "full: runs did not last to the DC loss"
[ "$(count "$work/full.err" 'SET_ERROR 10')" -ge 5 ] || fail "full: the full card not reported"
for d in recsw gsnr log; do
  [ -z "$(find "$r/vboard/card/$d" -type f)" ] || fail "full: left in $d: $(find "$r/vboard/card/$d" -type f)"
done
echo "full card: ok ($(count "$work/full.err" 'SET_ERROR 10') full-card reports over five runs)"
