#!/usr/bin/env bash
# Settings on the card differ from flash: the card's copy wins and is copied
# to flash; the run ends by a DC loss and the reboot when DC returns.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"
card=vboard/card

printf '[SET]\nRESOLUTION=5\nFPS=15\n' > "$work/seed/$card/config/set.ini"
# The DC input drops and returns every 40 s: the first loss after the
# recorder runs ends the run, however long a loaded host's start-up took.
scenario differ 25 <<'INI'
[adc]
dc = 0:1000, 30:850, 40:1000, 70:850, 80:1000, 110:850, 120:1000, 150:850, 160:1000
INI
run_board differ --program "$build/wayscribe" >/dev/null
grep -q 'but DIFFERENT... Copy config SD -> FLASH' "$work/differ.err" || fail "no copy to flash"
cmp -s "$work/differ.root/$card/config/set.ini" "$work/differ.root/home/root/system/set.ini" ||
  fail "flash copy differs from the card's"
grep -q 'run 1 ended with a reboot' "$work/differ.out" || fail "no reboot after DC return"
echo "settings differ: ok"
