# Shared by the scenario tests of the whole recorder on the virtual board.
# Source from a script's top level with the build and source folders set in
# $build and $src; it sources prefix.bash (run_built, wsboard) too.
#
#   $work             the test's folder (in memory where there is room)
#   $work/seed        copied over each fresh board: a card with the folder
#                     tree and config/set.ini, and the flash copy of set.ini
#                     (the board starts recording)
#   scenario NAME SCALE <<INI
#                     writes $work/NAME.ini: the [board] section (a fixed
#                     start time, the time scale SCALE / $slowdown, and no
#                     raised priority, so the recorder and the launcher's
#                     feeding meet a loaded host as a normal user's would)
#                     and the sections on stdin
#   keep_pace NAME    lets run NAME raise the recorder's and the feeding's
#                     priority as the board does (nice -20, where the host
#                     allows it, e.g. as root in CI): for a test whose
#                     verdict needs the recorder to keep pace with its clock
#                     (polls counted as time, liveness, a camera that must
#                     not fall behind), which a loaded host would otherwise
#                     decide
#   run_board NAME [wsboard options...]
#                     runs wsboard with NAME.ini and the seed on a fresh
#                     board under $work/NAME.root; leaves its output in
#                     NAME.out, the trace in NAME.err and the virtual seconds
#                     the run lasted in NAME.sec
#   run_to_dc_loss NAME
#                     one run at time scale 25 whose DC input goes at 8 s (with
#                     the card's no_power_check the run then ends); its board
#                     root in $r
#   settings KEY=VALUE...
#                     sets keys of set.ini in both seed copies (card, flash)
#   recorded_cleanly NAME
#                     after run_board NAME --trace: the run exited with 0
#                     (no_power_check), reported no fault and skipped no
#                     frame on a full ring; sets $trace to its trace
#   no_gsensor_sets_lost NAME
#                     fails when the virtual G-sensor of run NAME dropped sets
#                     while the recorder kept reading (a loss after two
#                     seconds without any read is the host's stall, not the
#                     reader's)
#   count FILE TEXT   lines of FILE holding TEXT
#   fail MESSAGE      reports and ends the test
source "$src/tests/system/lib/prefix.bash"
# The work folder, the boards' too, in memory (/dev/shm) when it has room:
# the card's syncs then wait for no disk, which a host busy writing makes
# take seconds, and a scaled-clock run falls behind.
if [ "$(df --output=avail -k /dev/shm 2>/dev/null | tail -1)" -ge $((4096 * 1024)) ] 2>/dev/null; then
  work=${WS_KEEP_WORK:-$(mktemp -d -p /dev/shm)}
else
  work=${WS_KEEP_WORK:-$(mktemp -d)}
fi
[ -n "${WS_KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

count() { grep -cF -- "$2" "$1" || true; }

no_gsensor_sets_lost() {
  local lost
  lost=$(awk '/sets lost/ && $NF == "ms" && $(NF - 1) < 2000' "$work/$1.root/vboard/gsensor.log")
  [ -z "$lost" ] || fail "$1: G-sensor sets lost while reading: $lost"
}

mkdir -p "$work/seed/vboard/card/config" "$work/seed/home/root/system"
for d in normal recsw gsnr log; do mkdir -p "$work/seed/vboard/card/$d"; done
cp "$src/tests/unit/data/set_ini_defaults.golden" "$work/seed/vboard/card/config/set.ini"
cp "$src/tests/unit/data/set_ini_defaults.golden" "$work/seed/home/root/system/set.ini"

settings() {
  local kv f
  for kv in "$@"; do
    for f in "$work/seed/vboard/card/config/set.ini" "$work/seed/home/root/system/set.ini"; do
      sed -i "s/^${kv%%=*}=.*/$kv/" "$f"
      grep -qx "$kv" "$f" || echo "$kv" >>"$f"
    done
  done
}

scenario() {
  local scale
  scale=$(awk -v s="$2" -v d="$slowdown" 'BEGIN { printf "%g", s / d }')
  { printf '[board]\nstart_time = 1367409600\ntime_scale = %s\nraise_priority = 0\n' "$scale"; cat; } \
    >"$work/$1.ini"
}

keep_pace() { sed -i 's/^raise_priority = 0$/raise_priority = 1/' "$work/$1.ini"; }

run_board() {
  local name=$1
  shift
  local scale start end
  scale=$(sed -n 's/^time_scale *= *//p' "$work/$name.ini")
  start=$(date +%s.%N)
  wsboard --root "$work/$name.root" --scenario "$work/$name.ini" --seed "$work/seed" \
    --timeout $((120 * slowdown)) "$@" \
    >"$work/$name.out" 2>"$work/$name.err" || fail "$name: wsboard ended with $?"
  end=$(date +%s.%N)
  # An upper bound of the virtual time the run took (the board's clock
  # starts after the launcher made the board).
  awk -v a="$start" -v b="$end" -v s="$scale" 'BEGIN { printf "%.1f\n", (b - a) * s }' \
    >"$work/$name.sec"
  cat "$work/$name.out"
}

run_to_dc_loss() {
  scenario "$1" 25 <<'INI'
[adc]
dc = 0:1000, 8:850
INI
  run_board "$1" --program "$build/wayscribe" >/dev/null
  r=$work/$1.root
  grep -q 'run 1 exited with status 0' "$work/$1.out" || fail "$1: $(tail -3 "$work/$1.out")"
}

recorded_cleanly() {
  trace=$work/$1.root/trace.log
  grep -q 'run 1 exited with status 0' "$work/$1.out" || fail "$1: $(tail -3 "$work/$1.out")"
  ! grep -q 'SET_ERROR' "$trace" || fail "$1: $(grep SET_ERROR "$trace" | head -1)"
  ! grep -q 'skip video frame' "$trace" || fail "$1: frames skipped on a full ring"
}
