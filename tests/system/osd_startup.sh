#!/usr/bin/env bash
# The OSD framebuffer on the virtual board: start-up opens and maps it and
# leaves every pixel holding the key colour (the OSD shows only video), the
# shutdown unmaps and closes it; a framebuffer that cannot be opened leaves
# the recorder running without an OSD. Checked with fbshot, which also
# writes the two pictures a person can look at.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

touch "$work/seed/vboard/card/no_power_check"  # a run ends at the DC loss

run_to_dc_loss osd
grep -q '^gx_init\[8\] 720 x 480, bitsperpixel : 16,bytes_per_line 1440, bytes 691200$' "$work/osd.err" ||
  fail "no geometry line"
grep -q '^gx_init\[9\] r 5, g 6, b 5$' "$work/osd.err" || fail "no colour field line"
requests=$(sed 's/^[0-9.]* //' "$r/vboard/fb2.log" | paste -sd,)
[ "$requests" = "open,FBIOGET_FSCREENINFO,FBIOGET_VSCREENINFO,mmap 691200,munmap 691200,close" ] ||
  fail "framebuffer requests: $requests"
"$build/fbshot" --root "$r" --osd "$work/osd.png" --tv "$work/tv.png" >"$work/fbshot.out" ||
  fail "fbshot failed"
grep -q '^fbshot: /dev/fb2 720x480, 16 bits 5-6-5: 345600 of 345600 pixels hold the key' "$work/fbshot.out" ||
  fail "OSD not all key: $(cat "$work/fbshot.out")"
[ -s "$work/osd.png" ] && [ -s "$work/tv.png" ] || fail "no pictures"

# A framebuffer the driver refuses to open: reported, start-up goes on, the
# memory keeps what it held.
mkdir -p "$work/seed/vboard"
echo "open EACCES" >"$work/seed/vboard/fb2.refuse"
run_to_dc_loss noosd
grep -q '^E__,MAIN____[0-9]*: failed to FbOpen(/dev/fb2)$' "$work/noosd.err" || fail "no open failure"
grep -q 'WAYSCRIBE DRIVE RECORDER started' "$work/noosd.err" || fail "start-up did not go on"
"$build/fbshot" --root "$r" >"$work/fbshot.out" || fail "fbshot failed"
grep -q ': 0 of 345600 pixels hold the key' "$work/fbshot.out" || fail "memory changed: $(cat "$work/fbshot.out")"
echo "osd start-up: ok"
