#!/usr/bin/env bash
# While the program runs, the launcher acts as the board: the scenario's ADC
# timeline and key press reach the board files at their virtual times, on the
# program's own scaled clock. A probe stands in for the program: it reads the
# DC input through the ADC mapping and the reset key through its GPIO file.
#
# No timing luck: the launcher notes in vboard/inputs.log when each change
# was made, so a sample taken wholly before the scenario's time of a change
# must show the old value, and one taken wholly after the noted time the new
# value; samples that overlap a change are not judged.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/board.ini" <<EOF2
[board]
start_time = 1367409600
time_scale = $(awk -v d="$slowdown" 'BEGIN { printf "%g", 4 / d }')
raise_priority = 0
[adc]
dc = 0:1000, 2:850, 8:1000
[keys]
reset = 4:2
EOF2
cat > "$work/probe" <<EOF2
#!/bin/sh
exec ${prefix[*]} "$build/tests/board_probe" 10
EOF2
chmod +x "$work/probe"
wsboard --program "$work/probe" --root "$work/root" --scenario "$work/board.ini" >"$work/out"
grep -q 'run 1 exited with status 0' "$work/out"
# The GPS port led to a terminal line while the program ran.
test -f "$work/root/ttyS1.seen"
# The scenario took away the right to raise the priority, even from root.
test "$(cat "$work/root/priority")" = kept

# The changes as the scenario has them ("second input value") and as the
# launcher made them, then the samples ("ms-before ms-after dc key").
printf '%s\n' "0 dc 1000" "0 reset 1" "2 dc 850" "4 reset 0" "6 reset 1" "8 dc 1000" >"$work/want"
sed -e 's/ pressed$/ 0/' -e 's/ released$/ 1/' "$work/root/vboard/inputs.log" >"$work/made"
awk '
  FILENAME == ARGV[1] { n[$2]++; at[$2, n[$2]] = $1 * 1000; val[$2, n[$2]] = $3; next }
  FILENAME == ARGV[2] {
    if (!($2 in n)) next
    m[$2]++
    if (val[$2, m[$2]] != $3) { print "change " m[$2] " of " $2 " made as " $3; bad++ }
    late = $1 * 1000 - at[$2, m[$2]]
    if (late < 0) { print $2 " " $3 " made " -late " ms early"; bad++ }
    if (late > 2000) { print $2 " " $3 " made " late " ms late"; bad++ }
    done[$2, m[$2]] = $1 * 1000
    next
  }
  # The value a sample must show, or "" when it overlaps a change.
  function want(input, b, a,   i, v) {
    v = ""
    for (i = 1; i <= n[input]; i++) {
      if (a < at[input, i]) break
      if (b <= done[input, i]) return ""
      v = val[input, i]
    }
    return v
  }
  {
    samples++
    dc = want("dc", $1, $2); key = want("reset", $1, $2)
    if (dc != "" && $3 != dc) { print "at " $1 "-" $2 " ms: dc " $3 ", want " dc; bad++ }
    if (key != "" && $4 != key) { print "at " $1 "-" $2 " ms: key " $4 ", want " key; bad++ }
    if (dc != "" && key != "") seen[dc "/" key] = 1
  }
  END {
    for (i in m) if (m[i] != n[i]) { print i ": " m[i] " changes made, " n[i] " in the scenario"; bad++ }
    printf "%d samples, %d faults\n", samples, bad
    if (bad > 0 || !seen["1000/1"] || !seen["850/1"] || !seen["850/0"]) exit 1
  }' "$work/want" "$work/made" "$work/root/samples"
