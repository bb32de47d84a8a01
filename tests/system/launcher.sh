#!/usr/bin/env bash
# The launcher makes a fresh board, runs the program on it and reports the
# end; a second run on the same root starts from a fresh board again. It
# feeds the board at the priority the program may take.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '[board]\nstart_time = 1367409600\ntime_scale = 10\nraise_priority = 0\n' > "$work/board.ini"
run() {
  wsboard --program "$build/wayscribe" --root "$work/root" --scenario "$work/board.ini" \
    --timeout $((120 * slowdown)) >"$work/out" 2>"$work/err"
}
run
mkdir -p "$work/root/stale"
run
cat "$work/out"
grep -q 'virtual time 1367409600, scale 10' "$work/out"
# A fresh card has no folders: the recorder counts a format request and
# reboots, and the launcher says so.
grep -qx 'wsboard: run 1 ended with a reboot: the recorder could not use the card (a blank card holds none of its folders and settings) and asked for a format (request 1; the start after the third formats the card)' "$work/out"
test ! -e "$work/root/stale"
test -f "$work/root/board.ini"
test -d "$work/root/home/root/system"
grep -q '^D__,MAIN____[0-9]\{4\}: @@@@@@@@@@@@@@@@@@ WAYSCRIBE APPLICATION START!!!!!!!!!$' "$work/err"
test "$(cat "$work/root/home/root/do_format")" = 1

# The priorities: the launcher's (the program's parent) and the program's as
# it starts. The launcher takes nice -20 when the program may (root may), and
# keeps its own otherwise; the program starts at the launcher's first nice.
cat >"$work/nices" <<'SH'
#!/bin/sh
echo "$(awk '{ print $19 }' "/proc/$PPID/stat") $(awk '{ print $19 }' "/proc/$$/stat")" >"$WAYSCRIBE_ROOT/nices"
SH
chmod +x "$work/nices"
mine=$(awk '{ print $19 }' /proc/$$/stat)
raised=$mine
[ "$(id -u)" != 0 ] || raised=-20
for may in 1 0; do
  printf '[board]\nraise_priority = %s\n' $may >"$work/nices.ini"
  wsboard --program "$work/nices" --root "$work/nices.root" --scenario "$work/nices.ini" >/dev/null
  want="$raised $mine"
  [ $may = 1 ] || want="$mine $mine"
  [ "$(cat "$work/nices.root/nices")" = "$want" ] ||
    { echo "FAIL: raise_priority = $may: launcher and program at nice $(cat "$work/nices.root/nices"), want $want"; exit 1; }
done
echo "launcher: ok"
