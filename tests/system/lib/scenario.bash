# Shared by the scenario tests of the whole recorder on the virtual board.
# Source with the build and source folders set in $build and $src.
#
#   $work/seed        copied over each fresh board: a card with the folder
#                     tree and config/set.ini, and the flash copy of set.ini
#                     (the board starts recording)
#   scenario NAME SCALE <<INI
#                     writes $work/NAME.ini: the [board] section (a fixed
#                     start time, the time scale, and no raised priority, so
#                     the recorder meets a loaded host as a normal user's
#                     would) and the sections on stdin
#   run_board NAME [wsboard options...]
#                     runs wsboard with NAME.ini and the seed on a fresh
#                     board under $work/NAME.root; leaves its output in
#                     NAME.out, the trace in NAME.err and the virtual seconds
#                     the run lasted in NAME.sec
#   settings KEY=VALUE...
#                     sets keys of set.ini in both seed copies (card, flash)
#   recorded_cleanly NAME
#                     after run_board NAME --trace: the run exited with 0
#                     (no_power_check), reported no fault and skipped no
#                     frame on a full ring; sets $trace to its trace
#   count FILE TEXT   lines of FILE holding TEXT
#   fail MESSAGE      reports and ends the test
work=${WS_KEEP_WORK:-$(mktemp -d)}
[ -n "${WS_KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

count() { grep -cF -- "$2" "$1" || true; }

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
  { printf '[board]\nstart_time = 1367409600\ntime_scale = %s\nraise_priority = 0\n' "$2"; cat; } \
    >"$work/$1.ini"
}

run_board() {
  local name=$1
  shift
  local scale start end
  scale=$(sed -n 's/^time_scale *= *//p' "$work/$name.ini")
  start=$(date +%s.%N)
  "$build/wsboard" --root "$work/$name.root" --scenario "$work/$name.ini" --seed "$work/seed" \
    --timeout 120 "$@" \
    >"$work/$name.out" 2>"$work/$name.err" || fail "$name: wsboard ended with $?"
  end=$(date +%s.%N)
  # An upper bound of the virtual time the run took (the board's clock
  # starts after the launcher made the board).
  awk -v a="$start" -v b="$end" -v s="$scale" 'BEGIN { printf "%.1f\n", (b - a) * s }' \
    >"$work/$name.sec"
  cat "$work/$name.out"
}

recorded_cleanly() {
  trace=$work/$1.root/trace.log
  grep -q 'run 1 exited with status 0' "$work/$1.out" || fail "$1: $(tail -3 "$work/$1.out")"
  ! grep -q 'SET_ERROR' "$trace" || fail "$1: $(grep SET_ERROR "$trace" | head -1)"
  ! grep -q 'skip video frame' "$trace" || fail "$1: frames skipped on a full ring"
}
