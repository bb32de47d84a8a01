#!/usr/bin/env bash
# The launcher makes a fresh board, runs the program on it and reports the end.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '[board]\nstart_time = 1367409600\ntime_scale = 10\n' > "$work/board.ini"
mkdir -p "$work/root/stale"
"$build/wsboard" --program "$build/wayscribe" --root "$work/root" --scenario "$work/board.ini" \
  >"$work/out" 2>"$work/err"
cat "$work/out"
grep -q 'virtual time 1367409600, scale 10' "$work/out"
grep -q 'run 1 exited with status 0' "$work/out"
test ! -e "$work/root/stale"
test -f "$work/root/board.ini"
test -d "$work/root/home/root/system"
grep -q "board root \"$work/root\", time 13674096" "$work/err"
