#!/usr/bin/env bash
# Start-ups that end before the recorder runs: each case is one run of the
# program on a fresh virtual board; what it did is read from the board's
# files and logs (shell commands, buzzer, watchdog) and the format counter.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL [$case]: $*"; echo "--- trace"; tail -30 "$work/err"; exit 1; }

# run CASE CARD_SECTION [SEED_SETUP...]: runs one start on a seeded board.
run() {
  case=$1; card=$2
  rm -rf "$work/seed" "$work/root"; mkdir -p "$work/seed/vboard/card" "$work/seed/home/root/system"
  printf '[board]\nstart_time = 1367409600\ntime_scale = 20\nraise_priority = 0\n[card]\n%b' "$card" > "$work/board.ini"
  seed
  wsboard --program "$build/wayscribe" --root "$work/root" --scenario "$work/board.ini" \
    --seed "$work/seed" --timeout 60 >"$work/out" 2>"$work/err" || fail "launcher failed"
  grep -q 'run 1 ended with a reboot' "$work/out" || fail "no reboot"
  [ "$(tail -1 "$work/root/vboard/shell.log")" = "reboot -f" ] || fail "last command is not the reboot"
  grep -q ' close$' "$work/root/vboard/watchdog.log" || fail "watchdog not closed before the reboot"
}
counter() { cat "$work/root/home/root/do_format" 2>/dev/null || echo none; }
shell_has() { grep -qxF "$1" "$work/root/vboard/shell.log"; }
tree() {
  for d in normal recsw gsnr log config software; do mkdir -p "$work/seed/vboard/card/$d"; done
  printf '[SET]\nRESOLUTION=3\n' > "$work/seed/vboard/card/config/set.ini"
}

# No card, default settings (BEEPERROR -1): reboot without the no-card beep,
# nothing counted.
seed() { :; }
run "no card" 'inserted = 0\n'
[ "$(counter)" = none ] || fail "format counted"
grep -q 'There is no SD....' "$work/err" || fail "no message"
grep -q 'pattern 5000/1000' "$work/root/vboard/buzzer.log" && fail "no-card beep"

# No card, flash settings with BEEPERROR 5: the no-card pattern for 5 s and
# no unmount.
seed() { printf '[SET]\nBEEPERROR=5\n' > "$work/seed/home/root/system/set.ini"; }
run "no card, beep" 'inserted = 0\n'
grep -q 'pattern 5000/1000' "$work/root/vboard/buzzer.log" || fail "no no-card beep"
grep -q 'BUZZER 5sec & REBOOT' "$work/err" || fail "message"
grep -q 'before _umount' "$work/err" && fail "unmounted after the no-card pattern"
[ "$(counter)" = none ] || fail "format counted"

# A card of 3,499,999 KiB is too small, like no card.
seed() { tree; }
run "too small" 'size_kib = 3499999\n'
grep -q 'SD size error.' "$work/err" || fail "message"
[ "$(counter)" = none ] || fail "format counted"

# A card without the folder tree counts a format request.
seed() { :; }
run "no folders" ''
grep -q '##### failed CheckSDValidity()' "$work/err" || fail "message"
[ "$(counter)" = 1 ] || fail "counter $(counter)"
shell_has "mkdosfs -F 32 -s 64 -n QTXVOL1 /dev/mmcblk0p1" && fail "formatted"

# Neither the partition nor the whole device mounts: counted too.
seed() { tree; }
run "unmountable" 'partition_mounts = 0\ndevice_mounts = 0\n'
[ "$(grep -c 'failed to mount()' "$work/err")" -ge 2 ] || fail "no fallback tried"
[ "$(counter)" = 1 ] || fail "counter $(counter)"

# The counter at 3 formats the card; a format that fails (a card too small to
# format) pulses alarm output 2 for 2 s when ALARMOUT2 is on, and counts again.
seed() { echo -n 3 > "$work/seed/home/root/do_format"; printf '[SET]\nALARMOUT2=1\n' > "$work/seed/home/root/system/set.ini"; }
run "format fails" 'size_kib = 2999999\n'
grep -q 'failed format SD.......... REBOOT' "$work/err" || fail "message"
[ "$(counter)" = 4 ] || fail "counter $(counter)"
on=$(grep -n 'echo default-on > /sys/class/leds/alarmout2/trigger' "$work/root/vboard/shell.log" | cut -d: -f1)
off=$(grep -n 'echo none > /sys/class/leds/alarmout2/trigger' "$work/root/vboard/shell.log" | cut -d: -f1)
[ -n "$on" ] && [ -n "$off" ] && [ "$on" -lt "$off" ] || fail "alarm output 2 not pulsed"

echo "start-up failures: ok"
