#!/usr/bin/env bash
# The recording checker's command line: a card holding the golden recording
# (the fuzz seed: 5 bytes of header, the mdt, the mdx), its exit statuses,
# and the extraction of the video and audio data.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed=$src/tests/fuzz/corpus/mdcheck/golden-1
dir=$work/card/normal/20130507.09
mkdir -p "$dir"
name=$dir/0000000042_20130507_090459
head -c $((5 + 2304)) "$seed" | tail -c 2304 > "$name.mdt"
tail -c +6 "$seed" | tail -c +2305 > "$name.mdx"

run_built "$build/mdcheck" "$work/card" > "$work/out"
grep -q "090459.mdt: OK: 1 video, 1 audio frames, 09:04:59 to 09:04:59" "$work/out"

run_built "$build/mdcheck" -q --video "$work/v.h264" --audio "$work/a.alaw" "$name.mdx" > "$work/out"
test "$(stat -c %s "$work/v.h264")" = 1000
test "$(stat -c %s "$work/a.alaw")" = 800
grep -q "v.h264: 1 video frames" "$work/out"

# The data file alone: its index is missing (status 3), the data are whole.
mv "$name.mdx" "$work/mdx"
status=0; run_built "$build/mdcheck" "$work/card" > "$work/out" || status=$?
test $status = 3
grep -q "090459.mdt: NO INDEX mdx: no index file" "$work/out"
grep -q "090459.mdt: NO INDEX: 1 video, 1 audio frames" "$work/out"
mv "$work/mdx" "$name.mdx"

# A data file cut off inside its last frame: truncated (status 2).
truncate -s 2200 "$name.mdt"
status=0; run_built "$build/mdcheck" "$work/card" > "$work/out" || status=$?
test $status = 2
grep -q "TRUNCATED mdt@1387: last frame's data cut short: 696 of 800 bytes" "$work/out"

# A broken file header: wrong (status 1).
printf '\xF3' | dd of="$name.mdt" bs=1 seek=3 conv=notrunc status=none
status=0; run_built "$build/mdcheck" "$name.mdt" > "$work/out" || status=$?
test $status = 1
grep -q "ERROR mdt@0: file header identifier 0xF3EF00AA, expected 0xF2EF00AA" "$work/out"

# A data file that is not a file says so, at once (a FIFO is not waited on).
mkfifo "$work/fifo.mdt"
status=0; timeout 20 "${prefix[@]}" "$build/mdcheck" "$work/fifo.mdt" > "$work/out" || status=$?
test $status = 1
grep -q "fifo.mdt: ERROR mdt: cannot read the data file: not a regular file" "$work/out"

status=0; run_built "$build/mdcheck" 2>/dev/null || status=$?
test $status = 64
echo "mdcheck ok"
