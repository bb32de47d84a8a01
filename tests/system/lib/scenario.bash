# Shared by the scenario tests of the whole recorder on the virtual board.
# Source with the build and source folders set in $build and $src.
#
#   seed_card DIR     a card with the folder tree and config/set.ini, and the
#                     flash copy of set.ini (the board starts recording)
#   run_board NAME SCENARIO [wsboard options...]
#                     runs wsboard on a fresh board under $work/NAME; leaves
#                     its output in NAME.out, the trace in NAME.err and the
#                     virtual seconds the run lasted in NAME.sec
#   count FILE TEXT   lines of FILE holding TEXT
#   fail MESSAGE      reports and ends the test
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

count() { grep -cF -- "$2" "$1" || true; }

seed_card() {
  local dir=$1
  mkdir -p "$dir/vboard/card/config" "$dir/home/root/system"
  for d in normal recsw gsnr log; do mkdir -p "$dir/vboard/card/$d"; done
  cp "$src/tests/unit/data/set_ini_defaults.golden" "$dir/vboard/card/config/set.ini"
  cp "$src/tests/unit/data/set_ini_defaults.golden" "$dir/home/root/system/set.ini"
}

run_board() {
  local name=$1 scenario=$2
  shift 2
  local scale start end
  scale=$(sed -n 's/^time_scale *= *//p' "$scenario")
  start=$(date +%s.%N)
  "$build/wsboard" --root "$work/$name.root" --scenario "$scenario" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" || fail "$name: wsboard ended with $?"
  end=$(date +%s.%N)
  # An upper bound of the virtual time the run took (the board's clock
  # starts after the launcher made the board).
  awk -v a="$start" -v b="$end" -v s="$scale" 'BEGIN { printf "%.1f\n", (b - a) * s }' \
    >"$work/$name.sec"
  cat "$work/$name.out"
}
