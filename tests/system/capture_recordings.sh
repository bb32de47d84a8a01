#!/usr/bin/env bash
# Real recordings end to end: the recorder on a fresh virtual board with the
# x264 back-end at 640 x 480 (its smallest size) records across a five-minute boundary with a
# record-key press and the microphone on, until a DC loss. Every file is
# complete for the recording checker, its H.264 decodes with ffmpeg, an I
# frame opens every second, the camera's frame numbers read back with none
# missing or repeated (within files and between consecutive normal files)
# at the kept-frame rate, the event file covers its window around the key
# press, and the audio of each file decodes, as long as its video, holding
# the microphone's tone. Then a shorter run at another frame rate.
#
# The camera keeps frames the loaded host is late for ([camera] drop_late =
# 0), so that frame numbers show the program's own losses only. The key is
# held for 5 s: a loaded host may let the program see it late (the event is
# judged around the trigger the recording shows), but not miss it. The time
# scales leave the recorder (x264 and the camera take about a core at
# scale 10 on this host) room to keep up with the clock on a loaded two-core
# machine, so that the DC loss finds every frame before it recorded.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

card=vboard/card
touch "$work/seed/$card/no_power_check"

# No fault, no stalled video thread, a clean end.
clean_run() {
  local name=$1 err=$work/$1.err
  grep -q 'run 1 exited with status 0' "$work/$name.out" || fail "$name: $(tail -3 "$work/$name.out")"
  ! grep -q 'SET_ERROR' "$err" || fail "$name: $(grep -m1 SET_ERROR "$err")"
  # The capture, writer and AE/AWB threads move in every liveness check (a
  # loaded host may hold the speech thread in a microphone read now and then).
  ! grep -E 'CAUTION: .*( cap:0| writer:0| aewb:0)' "$err" || fail "$name: a thread stalled"
  ! grep -q 'skip video frame' "$err" || fail "$name: frames skipped on a full ring"
  grep -q 'captureThread() Thread Terminated' "$err" || fail "$name: capture thread did not end"
  # No G-sensor set lost while the thread kept reading (the driver keeps
  # two seconds of them).
  no_gsensor_sets_lost $name
}

# From 12:03:00: recording from the end of the power-up sequence, the key
# at 12:04:40, the cut at 12:05:00, the DC loss at 12:05:30.
start=1367409780
settings RESOLUTION=2 FPS=10 RECAUDIO=1
scenario long 4 <<'INI'
encoder = x264
[camera]
drop_late = 0
[adc]
dc = 0:1000, 150:850
[keys]
record = 100:5
[mic]
tone = 1000
INI
sed -i "s/^start_time = .*/start_time = $start/" "$work/long.ini"
run_board long --program "$build/wayscribe" >/dev/null
clean_run long
cardDir=$work/long.root/$card
run_built "$build/tests/recording_check" "$cardDir" --fps 10 --event $((start + 100)) 15 15 --press 5 --table \
  >"$work/long.check" || fail "long: $(grep -m3 FAIL "$work/long.check")"
normals=$(count "$work/long.check" ' normal')
[ "$normals" -ge 2 ] || fail "long: $normals normal files, no five-minute cut"
grep -q '_120500.mdt .* normal' "$work/long.check" || fail "long: no file cut at 12:05:00"
# The DC loss at 12:05:30 closed the last file with its frames up to then.
last=$(grep ' normal' "$work/long.check" | tail -1 | awk '{print $5}')
[[ "$last" > "12:05:27" ]] || fail "long: the last normal file ends at $last"

# Audio: each file's G.711 decodes, lasts as long as its video within 0.2 s
# and holds the 1 kHz tone. A microphone overrun (the loaded host kept the
# speech thread waiting) loses samples; the audio may then be shorter. The
# run's first normal file starts with the whole second of its first frame
# (the microphone runs before the camera): up to a second more.
overruns=$(count "$work/long.err" 'Recovering from underrun')
firstNormal=$(find "$cardDir/normal" -name '*.mdt' | sort | awk 'NR == 1')  # awk reads it all: no SIGPIPE
for mdt in $(find "$cardDir" -name '*.mdt' | sort); do
  lead=0.2
  [ "$mdt" = "$firstNormal" ] && lead=1.2
  run_built "$build/mdcheck" -q --video "$work/v.h264" --audio "$work/a.alaw" "$mdt" >/dev/null
  vframes=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 -f h264 "$work/v.h264")
  ffmpeg -v error -nostdin -y -f alaw -ar 8000 -ac 1 -i "$work/a.alaw" -f s16le "$work/a.raw" \
    || fail "$(basename "$mdt"): audio does not decode"
  samples=$(( $(stat -c %s "$work/a.raw") / 2 ))
  awk -v s="$samples" -v f="$vframes" -v o="$overruns" -v l="$lead" \
    'BEGIN { d = s / 8000 - f / 10; exit !(d < l && (d > -0.2 || o > 0)) }' \
    || fail "$(basename "$mdt"): audio $samples samples vs $vframes video frames"
  # Upward zero crossings per second of the signal: its frequency.
  freq=$(od -An -v -t d2 -w2 "$work/a.raw" | awk -v s="$samples" '
    { if (prev < 0 && $1 >= 0) n++; prev = $1 } END { printf "%d", n * 8000 / s }')
  [ "$freq" -ge 950 ] && [ "$freq" -le 1050 ] || fail "$(basename "$mdt"): tone at $freq Hz"
done

# Another frame rate: 15 kept frames a second.
settings RESOLUTION=2 FPS=15 RECAUDIO=0
scenario fps15 3 <<'INI'
encoder = x264
[camera]
drop_late = 0
[adc]
dc = 0:1000, 90:850
INI
run_board fps15 --program "$build/wayscribe" >/dev/null
clean_run fps15
run_built "$build/tests/recording_check" "$work/fps15.root/$card" --fps 15 >"$work/fps15.check" \
  || fail "fps15: $(grep -m3 FAIL "$work/fps15.check")"
echo "capture_recordings: ok ($normals normal files at 10 fps, $overruns microphone overruns; 15 fps)"
