#!/usr/bin/env bash
# The release variant prints no "D__," line and holds none in its binary; the
# debug variant prints them. The board's programs, where the build links
# them, follow the same rule.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
if [ ! -f "$build/wayscribe-release" ]; then
  echo "no release variant in this build (WS_RELEASE_VARIANT=OFF): the board build checks it"
  exit 77
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for bin in wayscribe-release wayscribe-board-release; do
  [ -f "$build/$bin" ] || continue
  if grep -aq 'D__,' "$build/$bin"; then echo "$bin contains D__, trace text"; exit 1; fi
done
if [ -f "$build/wayscribe-board" ] && ! grep -aq 'D__,' "$build/wayscribe-board"; then
  echo "wayscribe-board holds no D__, trace text"; exit 1
fi
WAYSCRIBE_ROOT=$root run_built "$build/wayscribe-release" 2>"$root/rel.err" || true
if grep -q '^D__,' "$root/rel.err"; then echo "release printed D__ lines"; exit 1; fi
WAYSCRIBE_ROOT=$root run_built "$build/wayscribe" 2>"$root/dbg.err" || true
grep -q '^D__,MAIN____[0-9]\{4\}: ' "$root/dbg.err" || { echo "debug printed no D__,MAIN____ line"; exit 1; }
echo "release trace: ok"
