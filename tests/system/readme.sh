#!/usr/bin/env bash
# The README as a new user meets it: the demo's scenario it quotes is the
# scenario itself, its table of scenario keys is the launcher's list, and
# the examples of wsboard, mdcheck and fbshot run as written, one after the
# other, in a folder laid out as the source tree (build/dev is this build).
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
readme=$src/README.md

# section TITLE: the indented lines of the README's section TITLE, unindented.
section() {
  awk -v title="$1" '/^## / { in_it = substr($0, 4) == title; next }
    in_it && /^    / { print substr($0, 5) }' "$readme"
}

section 'What the demo shows' >"$work/demo.ini"
diff "$src/vboard/scenarios/demo.ini" "$work/demo.ini" >&2 ||
  fail "the README's demo scenario is not vboard/scenarios/demo.ini"

# The key table against the list (both as "[section] key = example<TAB>meaning").
sed -n 's/^| `\(\[[a-z]*\] [a-z_]*\)` | `\(.*\)` | \(.*\) |$/\1 = \2\t\3/p' "$readme" >"$work/readme-keys"
run_built "$build/wsboard" --help | awk '/^Scenario keys/ { on = 1; next }
  on && /^  \[/ { s = substr($0, 3); i = match(s, /  +/); print substr(s, 1, i - 1) "\t" substr(s, i + RLENGTH) }' \
  >"$work/help-keys"
diff "$work/help-keys" "$work/readme-keys" >&2 || fail "the README's scenario keys differ from wsboard --help"

# The examples need the host's own programs.
if [ ${#prefix[@]} -ne 0 ]; then
  echo "readme: ok (the examples run on the host build only)"
  exit 0
fi
mkdir -p "$work/tree/build"
ln -s "$(cd "$build" && pwd)" "$work/tree/build/dev"
ln -s "$(cd "$src" && pwd)/vboard" "$work/tree/vboard"
{
  section 'Running a scenario with wsboard'
  section 'Checking a card or a recording with mdcheck'
  section 'Looking at the OSD with fbshot'
} >"$work/examples"
(cd "$work/tree" && bash -e "$work/examples" </dev/null >"$work/out" 2>&1) ||
  fail "an example failed: $(tail -5 "$work/out")"
cat "$work/out"
[ "$(grep -c 'ended with a reboot: the recorder could not use the card' "$work/out")" = 3 ] ||
  fail "not three runs ending in a format request"
grep -q '^wsboard: run 4 ended with a reboot$' "$work/out" || fail "run 4 did not record to the DC loss"
grep -q 'normal/.*\.mdt: OK: ' "$work/out" || fail "no normal recording"
[ -s "$work/tree/build/my-video.mp4" ] && [ -s "$work/tree/build/my-tv.png" ] || fail "no video or picture"
echo "readme: ok"
