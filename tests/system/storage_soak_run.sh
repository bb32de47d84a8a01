#!/usr/bin/env bash
# The card's space through the whole program: dual recording with audio at
# 640 x 480 and 30 frames/s (fake encoder, time scale 20: the virtual camera
# draws 600 frames a real second) on the smallest card start-up accepts,
# most of it taken by a PC's files, with a record-key press every 31 s. The
# overwrite thread keeps the record-key folder at its ten newest recordings
# and frees the card by removing the oldest normal recordings; what stays is
# every folder's newest run of sequence numbers, each recording complete
# with no frame lost. A DC loss ends the run while an event recording is
# open. (At this scale a loaded host starves the G-sensor thread's reads,
# so the events come from the key.)
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

settings RESOLUTION=2 FPS=30 RECAUDIO=1 RECORDTYPE=3
touch "$work/seed/vboard/card/no_power_check"
# 13 presses 31 s apart, each held 2 s (the control thread sees a press at
# one of its polls): windows of 15 s either side, one recording each.
keys=$(seq 60 31 432 | sed 's/$/:2/' | paste -sd, | sed 's/,/, /g')
dcOff=445
# 3,500,000 KiB, of which about 810 MiB are free at the start: the free
# space reaches the 700 MiB reserve once the first normal recording is
# closed, which then goes.
scenario soak 20 <<INI
encoder = fake
[card]
size_kib = 3500000
other_kib = 2670560
[camera]
drop_late = 0
[keys]
record = $keys
[mic]
tone = 1000
[adc]
dc = 0:1000, $dcOff:850
INI
# The camera keeps every late frame, so a recorder slower than its clock
# falls behind it and records too little to fill the card: it must keep
# pace, as it does on the board at its raised priority.
keep_pace soak
TZ=UTC run_board soak --program "$build/wayscribe" --trace >/dev/null
recorded_cleanly soak
cardDir=$work/soak.root/vboard/card

run_built "$build/tests/recording_check" "$cardDir" --fps 30 --no-pictures --table \
  >"$work/soak.check" || fail "$(grep FAIL "$work/soak.check" | head -3)"

# Sequence numbers of a folder's recordings: the removed ones are the
# oldest, so those left run unbroken up to the newest.
seqs() { find "$cardDir/$1" -name '*.mdt' -printf '%f\n' | cut -c1-10 | sed 's/^0*//' | sort -n; }
summary=""
for folder in normal recsw; do
  list=$(seqs $folder)
  n=$(wc -l <<<"$list") lo=$(head -1 <<<"$list") hi=$(tail -1 <<<"$list")
  [ -n "$lo" ] || fail "$folder: no recordings left"
  [ $((hi - lo + 1)) = "$n" ] || fail "$folder: recordings $(paste -sd' ' <<<"$list") are no unbroken run"
  summary+=" $folder $lo-$hi;"
done
for folder in normal recsw; do
  [ "$(seqs $folder | awk 'NR == 1')" -gt 1 ] || fail "$folder: nothing removed"
done
# Ten, and the one open at the DC loss (no policy runs while the run closes).
[ "$(seqs recsw | wc -l)" -le 11 ] || fail "recsw keeps $(seqs recsw | wc -l) recordings"
# The recording went on towards the DC loss at 12:07:25 (a loaded host may
# leave the camera behind the clock).
last=$(grep ' normal$' "$work/soak.check" | tail -1 | awk '{ print $5 }')
[[ "$last" > "12:06:30" ]] || fail "the last normal recording ends at $last"
echo "storage soak run: ok (kept:$summary)"
