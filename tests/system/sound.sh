#!/usr/bin/env bash
# The microphone on the virtual board: the recorder with audio recording on
# reads the launcher's tone through the real ALSA library for a minute; a
# pause of the microphone delivers its samples late, all at once, and the
# overrun is recovered; the threads stay alive; start-up sets the capture
# gains of the codec's mixer. A [mic] section the launcher cannot use is
# refused.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

card=vboard/card
sed -i 's/^RECAUDIO=0/RECAUDIO=1/' "$work/seed/$card/config/set.ini" \
  "$work/seed/home/root/system/set.ini"
touch "$work/seed/$card/no_power_check"
scenario sound 5 <<'INI'
[adc]
dc = 0:1000, 60:850
[mic]
tone = 1000
pause = 30:3
INI
run_board sound --program "$build/wayscribe" >/dev/null
err=$work/sound.err
grep -q 'run 1 exited with status 0' "$work/sound.out" || fail "run: $(tail -3 "$work/sound.out")"
! grep -q 'Failed to create input speech device' "$err" || fail "no capture device"
grep -q 'SPEECH_E[0-9]*: enter record mode: audio on' "$err" || fail "speech thread not recording"
grep -qx 'Capture Volume=3 3' "$work/sound.root/vboard/mixer" || fail "capture gains not set"
! grep -q 'E__,AUDIO[0-9]*: Failed to' "$err" || fail "$(grep 'E__,AUDIO[0-9]*: Failed to' "$err" | head -1)"
# The 3 s pause overran the capture buffer; the read recovered.
overruns=$(count "$err" 'Recovering from underrun')
[ "$overruns" -ge 1 ] || fail "no overrun after the pause"
! grep -q 'Failed to recover from over or underrun' "$err" || fail "recovery failed"
! grep -q 'Error reading the data from speech file' "$err" || fail "a read failed"
[ "$(count "$err" 'CAUTION')" = 0 ] || fail "liveness check failed"
! grep -q 'SET_ERROR' "$err" || fail "a fault was reported: $(grep SET_ERROR "$err" | head -1)"
grep -q 'speechEncThrFxn() Thread Terminated' "$err" || fail "speech thread did not end"

# A capture device that cannot be created is a system error at start-up;
# the speech thread then only idles, and the run ends at the DC loss.
scenario nomic 25 <<'INI'
[adc]
dc = 0:1000, 20:850
INI
cat > "$work/program" <<SH
#!/bin/sh
rm -f "\$WAYSCRIBE_ROOT/vboard/mic.fifo"
exec ${prefix[*]} "$build/wayscribe"
SH
chmod +x "$work/program"
run_board nomic --program "$work/program" >/dev/null
err=$work/nomic.err
grep -q 'Failed to open ALSA sound device for input plughw:0,0' "$err" || fail "nomic: no open failure"
grep -q 'E__,MAIN____[0-9]*: Failed to create input speech device' "$err" || fail "nomic: not reported"
grep -q 'SET_ERROR 4' "$err" || fail "nomic: no system error"
! grep -q 'Error reading the data' "$err" || fail "nomic: the speech thread read"
grep -q 'speechEncThrFxn() Thread Terminated' "$err" || fail "nomic: speech thread did not end"
grep -q 'run 1 exited with status 0' "$work/nomic.out" || fail "nomic: $(tail -3 "$work/nomic.out")"

# A microphone the launcher cannot make is an input error.
scenario badmic 10 <<'INI'
[mic]
tone = loud
INI
status=0
wsboard --program "$build/wayscribe" --root "$work/badmic.root" \
  --scenario "$work/badmic.ini" >"$work/badmic.out" 2>&1 || status=$?
[ "$status" = 2 ] || fail "bad [mic] tone: status $status"
grep -q 'tone: "loud" is not a whole number from 1 to 3999' "$work/badmic.out" || fail "bad [mic] tone: $(cat "$work/badmic.out")"
echo "sound: ok ($overruns overruns; more than the pause's one when the host kept the launcher waiting)"
