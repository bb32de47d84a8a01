#!/usr/bin/env bash
# While the program runs, the launcher acts as the board: the scenario's ADC
# timeline and key press reach the board files at their virtual times (the
# same scaled time as the program's clock).
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/board.ini" <<'EOF'
[board]
start_time = 1367409600
time_scale = 4
[adc]
dc = 0:1000, 2:850, 5:1000
[keys]
reset = 3:1
EOF
# The probe stands in for the program: it notes whether the serial port is a
# terminal, then samples the DC register (ADxDAT[4] at byte 3112) and the
# reset key's level for 7 virtual seconds, each sample between two readings
# of its own virtual time (start + scale x real elapsed, in ms).
cat > "$work/probe" <<'EOF'
#!/usr/bin/env bash
test -c "$WAYSCRIBE_ROOT/dev/ttyS1" && echo terminal > "$WAYSCRIBE_ROOT/ttyS1.seen"
t0=${EPOCHREALTIME/./}
scale=${WAYSCRIBE_TIME_SCALE%.*}
vms() { echo $(( (${EPOCHREALTIME/./} - t0) * scale / 1000 )); }
while :; do
  before=$(vms)
  [ "$before" -gt 7000 ] && break
  dc=$(od -An -tu4 -j3112 -N4 "$WAYSCRIBE_ROOT/dev/davinci_adc")
  read -r key < "$WAYSCRIBE_ROOT/sys/class/gpio/gpio70/value"
  echo "$before $(vms) $dc $key"
done > "$WAYSCRIBE_ROOT/samples"
EOF
chmod +x "$work/probe"
"$build/wsboard" --program "$work/probe" --root "$work/root" --scenario "$work/board.ini" >"$work/out"
grep -q 'run 1 exited with status 0' "$work/out"
# The GPS port led to a terminal line while the program ran.
test -f "$work/root/ttyS1.seen"

# Every sample taken away from a change (0.15 virtual s either side) shows
# the scenario's value; each state was seen.
awk '
  function want(t) { return ((t < 2000 || t >= 5000) ? 1000 : 850) "/" ((t >= 3000 && t < 4000) ? 0 : 1) }
  {
    n++
    if (want($1 - 150) != want($2 + 150)) next
    if ($3 "/" $4 != want($1)) { bad++; print "at " $1 "-" $2 " ms: dc " $3 " key " $4 }
    seen[$3 "/" $4] = 1
  }
  END {
    printf "%d samples, %d wrong\n", n, bad
    if (bad > 0 || !seen["1000/1"] || !seen["850/1"] || !seen["850/0"]) exit 1
  }' "$work/root/samples"
