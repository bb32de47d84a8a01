#!/usr/bin/env bash
# The bit-rate feedback through the whole program: a card slower than the
# video (720p at 30 frames/s, 403 KiB a second against the card's 150) lets
# the video ring fill until the writer reports it nearly full; the capture
# thread halves the bit rate, which the card keeps up with. Once the card is
# fast again the ring empties and the full rate comes back. No frame is lost
# on the way: every file is complete and its frame times leave no gap.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

settings RESOLUTION=3 FPS=30 RECAUDIO=0
touch "$work/seed/vboard/card/no_power_check"
scenario slow 10 <<'INI'
encoder = fake
[card]
write_kib_s = 0:150, 240:0
[camera]
drop_late = 0
[adc]
dc = 0:1000, 300:850
INI
run_board slow --program "$build/wayscribe" --trace >/dev/null
recorded_cleanly slow

# [second] ... Chagned the bitrateStatus: A -> B
changes=$(sed -n 's/^\[ *\([0-9.]*\)\].*Chagned the bitrateStatus: \([01]\) -> \([01]\).*/\1 \2\3/p' "$trace")
halved=$(awk '$2 == "01" { print $1; exit }' <<<"$changes")
restored=$(awk -v h="${halved:-0}" '$2 == "10" && $1 > h { print $1; exit }' <<<"$changes")
[ -n "$halved" ] || fail "the bit rate was never halved"
[ -n "$restored" ] || fail "the bit rate was halved at $halved s and never restored"
# Halved while the card was slow, restored once it was fast again.
awk -v h="$halved" -v r="$restored" 'BEGIN { exit !(h < 240 && r > 240) }' \
  || fail "halved at $halved s, restored at $restored s"

"$build/tests/recording_check" "$work/slow.root/vboard/card" --fps 30 --no-pictures \
  >"$work/slow.check" || fail "$(grep FAIL "$work/slow.check" | head -3)"
echo "slow card: ok (bit rate halved at $halved s, restored at $restored s)"
