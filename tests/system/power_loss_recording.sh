#!/usr/bin/env bash
# A DC loss in the middle of a normal and an event recording (x264 at 640 x
# 480, 10 frames/s, the microphone on), once the power-up sequence is FULL.
# The control thread starts closing 1.5 s after the loss. The normal
# recording takes the frames up to the closing second and ends there; the
# event recording goes on with its window until main ends the closing after
# 5 s, and no later than the writer's own limit (the wall clock more than
# 6 s past the closing second). Each is complete for the checker, with no
# frame lost before the closing.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

settings RESOLUTION=2 FPS=10 RECAUDIO=1
touch "$work/seed/vboard/card/no_power_check"
start=1367409600 press=110
scenario dcloss 6 <<INI
encoder = x264
[camera]
drop_late = 0
[keys]
record = $press:0.2
[mic]
tone = 1000
[adc]
dc = 0:1000, 118:850
INI
run_board dcloss --program "$build/wayscribe" --trace >/dev/null
recorded_cleanly dcloss
grep -q 'NORMAL => FULL' "$trace" || fail "the power-up sequence never reached FULL"

second() { sed -n "s/^\[ *\([0-9.]*\)\].*$1.*/\1/p" "$trace" | tail -1; }
closing=$(second 'Shutdown by DC off')
closed=$(second 'mdt file closed')
[ -n "$closing" ] || fail "no closing on the DC loss"
[ "$(count "$trace" 'mdt file closed')" -ge 2 ] || fail "not both recordings closed"
# (1 s more for the closes themselves on a loaded host)
awk -v q="$closing" -v c="$closed" 'BEGIN { exit !(c < int(q) + 7 + 1) }' \
  || fail "closing at $closing s, the last recording closed at $closed s"

"$build/tests/recording_check" "$work/dcloss.root/vboard/card" --fps 10 --table \
  >"$work/dcloss.check" || fail "$(grep FAIL "$work/dcloss.check" | head -3)"
# The normal recording holds the frames up to the closing second, none
# after it (the trace line may come in the next second); the event
# recording holds them too, and may go on.
clockAt() { date -u -d "@$((start + $1))" +%H:%M:%S; }
q=${closing%.*}
last=$(grep ' normal$' "$work/dcloss.check" | tail -1 | awk '{ print $5 }')
[ "$last" = "$(clockAt $q)" ] || [ "$last" = "$(clockAt $((q - 1)))" ] \
  || fail "the normal recording ends at $last, closing at $(clockAt $q)"
read -r first last < <(grep ' event$' "$work/dcloss.check" | awk '{ print $4, $5 }')
[[ ! "$last" < "$(clockAt $((q - 1)))" ]] && [[ ! "$last" > "$(clockAt $((q + 6)))" ]] \
  || fail "the event recording ends at $last, closing at $(clockAt $q)"
[[ ! "$first" > "$(clockAt $((press - 15)))" ]] \
  || fail "the event recording starts at $first"
echo "power loss recording: ok (closing at $closing s, closed at $closed s)"
