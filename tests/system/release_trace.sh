#!/usr/bin/env bash
# The release variant prints no "D__," line and holds none in its binary; the
# debug variant prints them.
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
if grep -aq 'D__,' "$build/wayscribe-release"; then
  echo "release binary contains D__, trace text"; exit 1
fi
WAYSCRIBE_ROOT=$root "$build/wayscribe-release" 2>"$root/rel.err" || true
if grep -q '^D__,' "$root/rel.err"; then echo "release printed D__ lines"; exit 1; fi
WAYSCRIBE_ROOT=$root "$build/wayscribe" 2>"$root/dbg.err" || true
grep -q '^D__,MAIN____[0-9]\{4\}: ' "$root/dbg.err" || { echo "debug printed no D__,MAIN____ line"; exit 1; }
echo "release trace: ok"
