#!/usr/bin/env bash
# The launcher makes a fresh board, runs the program on it and reports the
# end; a second run on the same root starts from a fresh board again.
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
# A fresh card has no folders: the recorder counts a format request and reboots.
grep -q 'run 1 ended with a reboot' "$work/out"
test ! -e "$work/root/stale"
test -f "$work/root/board.ini"
test -d "$work/root/home/root/system"
grep -q '^D__,MAIN____[0-9]\{4\}: @@@@@@@@@@@@@@@@@@ WAYSCRIBE APPLICATION START!!!!!!!!!$' "$work/err"
test "$(cat "$work/root/home/root/do_format")" = 1
