#!/usr/bin/env bash
# The recorder starts the overwrite thread: the file sequence numbers go on
# from the card (recordings found, sequence.ini), the card is measured, and
# once the power-up sequence has left its first stage the clock file is
# removed (it serves one start) and the version file is written.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

card=$work/seed/vboard/card
for seq in 1 2 3; do
  mkdir -p "$card/normal/20130501.0$seq"
  for ext in mdt mdx; do
    printf 'x' >"$card/normal/20130501.0$seq/000000000${seq}_20130501_0${seq}0000.$ext"
  done
done
echo 41 >"$card/recsw/sequence.ini"
printf '[SET]\n' >"$card/config/time.ini"
touch "$card/no_power_check"
echo "WS-test" >"$work/seed/version"

scenario overwrite 25 <<'INI'
[card]
size_kib = 3500000
[adc]
dc = 0:1000, 120:850
INI
run_board overwrite --program "$build/wayscribe"
err=$work/overwrite.err
root=$work/overwrite.root

grep -q 'Overwrite thread created' "$err" || fail "no overwrite thread"
grep -q 'Entering overwriteThread main loop.' "$err" || fail "the overwrite thread did not run"
grep -q 'file sequence numbers 4 42 1 ' "$err" || fail "sequence numbers not from the card"
[ "$(count "$err" 'CHANGE POWER SEQ: EMPTY => NORMAL')" = 1 ] || fail "power never left EMPTY"
grep -q 'REMOVE (/media/mmcblk0p1/config/time.ini)' "$err" || fail "time.ini not removed"
[ ! -e "$root/vboard/card/config/time.ini" ] || fail "time.ini still on the card"
grep -q 'WS-test' "$root/vboard/card/config/version.ini" || fail "no version.ini"
grep -q '\[Dual\] DoOverwrite: total=3417MB' "$err" || fail "no policy run on the measured card"
grep -q 'overwriteThread() Thread Terminated' "$err" || fail "the overwrite thread did not end"
echo "overwrite run: ok"
