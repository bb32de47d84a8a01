#!/usr/bin/env bash
# While the program runs, the launcher acts as the board: the scenario's ADC
# timeline and key press reach the board files at their virtual times, on the
# program's own scaled clock. A probe stands in for the program: it reads the
# DC input through the ADC mapping and the reset key through its GPIO file.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/board.ini" <<EOF
[board]
start_time = 1367409600
time_scale = $(awk -v d="$slowdown" 'BEGIN { printf "%g", 4 / d }')
[adc]
dc = 0:1000, 2:850, 5:1000
[keys]
reset = 3:1
EOF
cat > "$work/probe" <<EOF
#!/bin/sh
exec ${prefix[*]} "$build/tests/board_probe" 7
EOF
chmod +x "$work/probe"
wsboard --program "$work/probe" --root "$work/root" --scenario "$work/board.ini" >"$work/out"
grep -q 'run 1 exited with status 0' "$work/out"
# The GPS port led to a terminal line while the program ran.
test -f "$work/root/ttyS1.seen"

# Every sample taken away from a change (0.1 virtual s either side; 0.2
# when the launcher itself runs under the emulator) shows the scenario's
# value; each state was seen.
awk -v m=$((slowdown > 1 ? 200 : 100)) '
  function want(t) { return ((t < 2000 || t >= 5000) ? 1000 : 850) "/" ((t >= 3000 && t < 4000) ? 0 : 1) }
  {
    n++
    if (want($1 - m) != want($2 + m)) next
    if ($3 "/" $4 != want($1)) { bad++; print "at " $1 "-" $2 " ms: dc " $3 " key " $4 }
    seen[$3 "/" $4] = 1
  }
  END {
    printf "%d samples, %d wrong\n", n, bad
    if (bad > 0 || !seen["1000/1"] || !seen["850/1"] || !seen["850/0"]) exit 1
  }' "$work/root/samples"
