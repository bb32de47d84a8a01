#!/usr/bin/env bash
# A shock on the virtual accelerometer: the G-sensor thread posts a G-sensor
# trigger (event recording only, so no normal file is needed) and switches
# alarm output 1 on; the timer switches it off at the (ALARMOUT1 + 2)-th
# tick after. A later tilt of the board is no event. DC loss ends the run.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

for f in "$work/seed/vboard/card/config/set.ini" "$work/seed/home/root/system/set.ini"; do
  echo 'RECORDTYPE=2' >>"$f"
done
settings RESOLUTION=1  # with the fake encoder: a light run
scenario shock 8 <<'INI'
encoder = fake
[gsensor]
shock = 20.5:x:1000:0.3
tilt = 30:y:300:5
[adc]
dc = 0:1000, 45:850, 50:1000
INI
TZ=UTC run_board shock --program "$build/wayscribe"
err=$work/shock.err out=$work/shock.out shell=$work/shock.root/vboard/shell.log

grep -q 'GSNR____[0-9]*: Entering G-Sensor main loop.' "$err" || fail "no G-sensor loop"
[ "$(count "$err" 'Trigger Detected [X_AXIS-SHOCK]')" = 1 ] || fail "not one shock detected"
[ "$(count "$err" '[SIMPLE MODE] SHOCK : detectTriggerCount X:4 Y:0 Z:0')" = 1 ] || fail "no simple-mode hit"
# Posted at the shock's second (12:00:20 of the scenario's start).
grep -q 'GSNR____[0-9]*: Trigger Time: 12:00:20' "$err" || fail "trigger not posted at 12:00:20"
[ "$(count "$err" 'Trigger Time')" = 1 ] || fail "more than one trigger"
# Alarm output 1: on with the hit, off by the timer; between the two lines
# lie the timer ticks that counted (the 7th switches it off; 6 lines when
# the hit came within the tick that counted first).
[ "$(grep 'alarmout1/trigger' "$shell" | tr '\n' '|')" = \
  'echo default-on > /sys/class/leds/alarmout1/trigger|echo none > /sys/class/leds/alarmout1/trigger|' ] ||
  fail "alarm output 1 not on, then off"
ticks=$(awk '/ALARM 1 OUT ON/ { on = 1; next } /ALARM 1 OUT OFF/ { print n; exit } on && /TIMER_____[0-9]*: V\(/ { n++ }' "$err")
[ "$ticks" = 7 ] || [ "$ticks" = 6 ] || fail "alarm output 1 off after $ticks ticks"
grep -q 'Shutdown by DC off' "$err" || fail "no closing on DC loss"
grep -q 'GSnrThread() Thread Terminated' "$err" || fail "G-sensor thread did not end"
grep -q 'run 1 ended with a reboot' "$out" || fail "run did not end with a reboot"
grep -q 'timer start' "$work/shock.root/vboard/gsensor.log" || fail "sampling never started"
grep -q 'timer stop' "$work/shock.root/vboard/gsensor.log" || fail "sampling never stopped"
# The thread read every pending set: none lost while it kept reading (the
# driver keeps two seconds of sets; a host that held the thread up longer
# is not the thread's fault).
no_gsensor_sets_lost shock
echo "gsensor events: ok"
