#!/usr/bin/env bash
# The layers of the code: core/ is what every module uses and includes
# nothing above it (no module's header, nor the program's top level in
# app/); the board's side of the seam includes nothing of the virtual board,
# and the virtual board nothing of the program (it knows the board's
# interface only); and the board's programs, where the build links them, hold no reader of
# the virtual board's clock (its environment variables).
set -euo pipefail
build=$1 src=$2
fail() { echo "FAIL: $*"; exit 1; }

up=$(cd "$src" && grep -nE '#include "(app|media|recording|sensors|display|gxlib|ui)/' core/*.cpp core/*.h) || true
[ -z "$up" ] || fail "core/ includes from above it:"$'\n'"$up"
virtual=$(cd "$src" && grep -nE '#include "vboard/' board/*.cpp board/*.h) || true
[ -z "$virtual" ] || fail "board/ includes the virtual board:"$'\n'"$virtual"
program=$(cd "$src" && grep -nE '#include "(app|core|media|recording|sensors|display|gxlib|ui)/' vboard/*.cpp vboard/*.h) || true
[ -z "$program" ] || fail "vboard/ includes the program:"$'\n'"$program"
for bin in wayscribe-board wayscribe-board-release; do
  [ -f "$build/$bin" ] || continue
  ! grep -aqE 'WAYSCRIBE_(TIME_SCALE|START_TIME|CLOCK_ORIGIN)' "$build/$bin" ||
    fail "$bin reads the virtual board's clock variables"
done
echo "layers: ok"
