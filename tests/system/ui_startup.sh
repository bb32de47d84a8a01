#!/usr/bin/env bash
# The on-screen interface on the virtual board: the launcher places the
# generated images; start-up loads every one of them as a hidden item of its
# layer, reports no image failure and leaves the OSD fully transparent; the
# shutdown releases the screen surface and the framebuffer. A card marker
# "no_ui" builds the same layers, disabled.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/scenario.bash"

touch "$work/seed/vboard/card/no_power_check"  # a run ends at the DC loss

run_to_dc_loss ui
[ "$(ls "$r/home/root/gui/img" | grep -c '\.png$')" = 113 ] || fail "images placed: $(ls "$r/home/root/gui/img" | wc -l)"
grep -q '^D__,WP_MENU__[0-9]*: layer items: display 31, setting 74, popup 14$' "$work/ui.err" ||
  fail "layer items: $(grep 'layer items' "$work/ui.err")"
! grep -q 'gx error' "$work/ui.out" "$work/ui.err" || fail "an image failed: $(grep -h 'gx error' "$work/ui.out" "$work/ui.err" | head -3)"
! grep -q 'error : gx_get_screen_dc' "$work/ui.err" || fail "no screen surface"
run_built "$build/fbshot" --root "$r" >"$work/fbshot.out" || fail "fbshot failed"
grep -q ': 345600 of 345600 pixels hold the key' "$work/fbshot.out" || fail "OSD not transparent: $(cat "$work/fbshot.out")"
# The window requests between the mapping and its release are the OSD
# start-up's own test; here the mapping is released and the device closed.
requests=$(sed 's/^[0-9.]* //' "$r/vboard/fb2.log" | paste -sd,)
[[ "$requests" == open,FBIOGET_FSCREENINFO,FBIOGET_VSCREENINFO,"mmap 691200",*,"munmap 691200",close ]] ||
  fail "framebuffer requests: $requests"

# no_ui: the layers exist, disabled; the OSD stays transparent.
touch "$work/seed/vboard/card/no_ui"
run_to_dc_loss noui
grep -q 'layer items: display 31, setting 74, popup 14$' "$work/noui.err" || fail "no_ui: layers not built"
run_built "$build/fbshot" --root "$r" >"$work/fbshot.out" || fail "fbshot failed"
grep -q ': 345600 of 345600 pixels hold the key' "$work/fbshot.out" || fail "no_ui: OSD not transparent"
echo "ui start-up: ok"
