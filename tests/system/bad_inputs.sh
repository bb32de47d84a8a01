#!/usr/bin/env bash
# What a person sees when a program is started wrongly: every bad option,
# scenario or board root gives one clear line and its exit status (wsboard
# 2, the recorder 2, mdcheck 64, ws_bench 2), --help gives the usage and 0,
# and a board root that wsboard did not make is never touched.
set -euo pipefail
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
faults=0
fail() { echo "FAIL: $*"; faults=$((faults + 1)); }

# check STATUS TEXT COMMAND...: the command ends with STATUS and the first
# line it prints (standard error, else standard output) is TEXT (or begins
# with it, when TEXT ends in "*").
check() {
  local want=$1 text=$2 status=0
  shift 2
  "$@" >"$work/stdout" 2>"$work/stderr" </dev/null || status=$?
  local first
  first=$(head -1 "$work/stderr")
  [ -n "$first" ] || first=$(head -1 "$work/stdout")
  [ "$status" = "$want" ] || fail "$*: status $status, want $want ($first)"
  case $text in
    *'*') [[ $first == "${text%\*}"* ]] ;;
    *) [ "$first" = "$text" ] ;;
  esac || fail "$*: said \"$first\", want \"$text\""
}

ws=wsboard
ini() { printf '%b' "$2" >"$work/$1.ini"; }
probe=$work/probe
printf '#!/bin/sh\nexec %s "%s" 0\n' "${prefix[*]}" "$build/tests/board_probe" >"$probe"
chmod +x "$probe"
mkdir -p "$work/seed"
root=$work/root

# ---- wsboard options ------------------------------------------------------
check 0 'usage: wsboard --program PATH [--root DIR] [--scenario FILE] [--seed DIR]' "$ws" --help
grep -q '^  \[card\] size_kib = 7800000 ' "$work/stdout" || fail "--help lists no scenario keys"
check 2 'wsboard: --program is missing (wsboard --help lists the options)' "$ws"
check 2 'wsboard: unknown option "--bogus" (wsboard --help lists the options)' "$ws" --bogus
check 2 'wsboard: unknown option "extra" (wsboard --help lists the options)' "$ws" --program "$probe" extra
check 2 'wsboard: --root needs a value' "$ws" --program "$probe" --root
check 2 "wsboard: --program $work/none: No such file or directory" "$ws" --program "$work/none"
check 2 "wsboard: --program $work: not an executable file" "$ws" --program "$work"
check 2 'wsboard: --root names no folder' "$ws" --program "$probe" --root ""
for n in abc -1 0 1.5 1000000001 1e300; do
  check 2 "wsboard: --max-runs \"$n\" is not a whole number from 1 to 1000000000" \
    "$ws" --program "$probe" --root "$root" --max-runs "$n"
done
for s in soon -3 nan; do
  check 2 "wsboard: --timeout \"$s\" is not a number of seconds (0: none)" \
    "$ws" --program "$probe" --root "$root" --timeout "$s"
done
check 2 "wsboard: $work/none.ini: cannot read: No such file or directory" \
  "$ws" --program "$probe" --root "$root" --scenario "$work/none.ini"
check 2 "wsboard: $work/seed: cannot read: Is a directory" \
  "$ws" --program "$probe" --root "$root" --scenario "$work/seed"
check 2 "wsboard: --seed $work/none: no such folder" \
  "$ws" --program "$probe" --root "$root" --seed "$work/none"
long=$work/$(printf 'd%.0s' $(seq 5000))
check 2 "wsboard: --seed $long: File name too long" "$ws" --program "$probe" --root "$root" --seed "$long"
check 2 'wsboard: --emulator names no command' "$ws" --program "$probe" --root "$root" --emulator ' '
# A seed holds folders and files only: a link is named, and nothing is
# copied (a link to a file or a folder of the host would bring it onto the
# board; a dangling one would fail half-way).
while IFS='|' read -r name target; do
  mkdir -p "$work/seed-$name/vboard/card"
  ln -s "$target" "$work/seed-$name/vboard/card/$name"
  check 2 "wsboard: --seed $work/seed-$name: $work/seed-$name/vboard/card/$name is a link; a seed holds only folders and files" \
    "$ws" --program "$probe" --root "$root" --seed "$work/seed-$name"
done <<'LINKS'
file|/etc/passwd
folder|/etc
dangling|/nonexistent/ws-seed-target
LINKS
mkfifo "$work/seed-fifo"
mkdir -p "$work/seed-special" && mv "$work/seed-fifo" "$work/seed-special/fifo"
check 2 "wsboard: --seed $work/seed-special: $work/seed-special/fifo is not a file or folder; a seed holds only those" \
  "$ws" --program "$probe" --root "$root" --seed "$work/seed-special"
check 2 'wsboard: --emulator ws-no-such-emulator: no such command' \
  "$ws" --program "$build/tests/board_probe" --root "$root" --emulator 'ws-no-such-emulator -cpu x'

# ---- scenario files: file, line and key ---------------------------------
while IFS='|' read -r name text message; do
  ini "$name" "$text"
  check 2 "wsboard: $work/$name.ini:$message" "$ws" --program "$probe" --root "$root" \
    --scenario "$work/$name.ini"
done <<'CASES'
scale0|[board]\ntime_scale = 0\n|2: [board] time_scale: "0" is not a number above 0 and at most 1000
scaleneg|[board]\ntime_scale = -4\n|2: [board] time_scale: "-4" is not a number above 0 and at most 1000
scalehigh|[board]\ntime_scale = 1e9\n|2: [board] time_scale: "1e9" is not a number above 0 and at most 1000
binary|\x7fELF\x02\x01\x00\x00\x1b[2J\x07\x00\n|1: "\x7FELF\x02\x01\x00\x00\x1B[2J\x07\x00" is not key = value
long|[adc]\ndc = 0:1000, 60:lots-and-lots-and-lots-and-lots-and-lots-and-lots-and-lots\n|2: [adc] dc: "60:lots-and-lots-and-lots-and-lots-and-lots-and-lots-and-lot"... is not second:value (second 0 or more, value a whole number from 0 to 1023)
size|[card]\nsize_kib = -1\n|2: [card] size_kib: "-1" is not a whole number from 1 to 2147483647
key|[adc]\ndc = 0:1000\nbatery = 0:900\n|3: [adc] unknown key "batery"; keys of [adc]: dc, battery, supercap
header|; a drive\n[adc\ndc = 0:1000\n|2: malformed section header "[adc"
section|[sonar]\n|1: unknown section [sonar]; sections: board, card, adc, keys, watchdog*
timeline|[adc]\ndc = 0:1000, 60:lots\n|2: [adc] dc: "60:lots" is not second:value (second 0 or more, value a whole number from 0 to 1023)
nul|[board]\nstart_time = 1367409600\0junk\n|2: [board] start_time: "1367409600\x00junk" is not a whole number from 0 to 4102444799
CASES
# The scenario and the files it names are read with it, whole, before
# anything is made: regular files of a bounded size (a device or a FIFO
# never ends), each checked by the reader the board uses, a fault naming the
# user's file and line. An endless scenario is refused at once (the time
# limit only keeps a regression from hanging the suite).
check 2 'wsboard: /dev/zero: not a regular file' \
  timeout 60 "${prefix[@]}" "$build/wsboard" --program "$probe" --root "$root" --scenario /dev/zero --timeout 2
{ echo '[board]'; head -c 1048576 /dev/zero | tr '\0' ';'; echo; } >"$work/big.ini"
check 2 "wsboard: $work/big.ini: larger than 1 MiB" "$ws" --program "$probe" --root "$root" --scenario "$work/big.ini"
printf 'second,x,y,z\n0,0,0,1000\n10,nan,0,1000\n' >"$work/nan.csv"
printf 'RIFF\0\0\0\0AVI LIST' >"$work/bad.wav"
printf '\xEF\xBB\xBF0,0,0,1000\n' >"$work/bom.csv"
while IFS='|' read -r name text message; do
  ini "$name" "$text"
  check 2 "wsboard: $work/$name.ini:2: $message" "$ws" --program "$probe" --root "$root" \
    --scenario "$work/$name.ini"
done <<CASES
nmeazero|[gps]\nnmea = /dev/zero\n|[gps] nmea: /dev/zero: not a regular file
csvnan|[gsensor]\ncsv = nan.csv\n|[gsensor] csv: $work/nan.csv:3: "10,nan,0,1000" is not second,x,y,z (numbers in mG, the second 0 or more)
csvbom|[gsensor]\ncsv = bom.csv\n|[gsensor] csv: $work/bom.csv:1: "\xEF\xBB\xBF0,0,0,1000" is not second,x,y,z (numbers in mG, the second 0 or more)
badwav|[mic]\nwav = bad.wav\n|[mic] wav: $work/bad.wav: not a RIFF WAVE file
CASES
# Nothing was made for a bad input.
[ ! -e "$root" ] || fail "a bad input made the board root"

# A scenario in which DC never returns gets a time-out of its own.
ini nodc '[board]\ntime_scale = 20\n[adc]\ndc = 0:1000, 40:850\n'
check 0 'wsboard: the DC input never comes back after second 40, so the recorder would wait for power forever: each run is stopped after 35 s of real time (--timeout sets another limit)' \
  "$ws" --program "$probe" --root "$root" --scenario "$work/nodc.ini"

# ---- the board root --------------------------------------------------------
# A folder that wsboard did not make is refused and left as it was.
mkdir -p "$work/home/docs"
echo keep >"$work/home/docs/letter"
check 2 "wsboard: $work/home holds files that wsboard did not make: it is left as it is; name a new or empty folder" \
  "$ws" --program "$probe" --root "$work/home"
[ "$(cat "$work/home/docs/letter")" = keep ] || fail "the foreign folder was changed"
[ "$(ls -A "$work/home")" = docs ] || fail "the foreign folder gained files: $(ls -A "$work/home")"
echo text >"$work/file"
check 2 "wsboard: $work/file is not a folder; name a new or empty folder" \
  "$ws" --program "$probe" --root "$work/file"
ln -s "$work/home" "$work/link"
check 2 "wsboard: $work/link is a link; name the folder itself" "$ws" --program "$probe" --root "$work/link"
check 2 "wsboard: cannot create the board root $work/file/sub: Not a directory" \
  "$ws" --program "$probe" --root "$work/file/sub"
# An empty folder is taken; a root wsboard made is emptied for the next run.
mkdir "$work/empty"
ini plain '[board]\nstart_time = 1367409600\n'
check 0 "wsboard: run 1 on $work/empty, virtual time 1367409600, scale 1" \
  "$ws" --program "$probe" --root "$work/empty" --scenario "$work/plain.ini" --seed "$work/seed"
touch "$work/empty/stale"
check 0 "wsboard: run 1 on $work/empty, virtual time 1367409600, scale 1" \
  "$ws" --program "$probe" --root "$work/empty" --scenario "$work/plain.ini"
[ -f "$work/empty/.wsboard-root" ] || fail "no marker in the board root"
[ ! -e "$work/empty/stale" ] || fail "the board root was not emptied"
# The root is emptied and the seed copied into it: a root that is, holds or
# lies inside the seed is refused before anything is touched, links and ".."
# seen through. The seed here lies in a root wsboard made, which would be
# emptied first.
check 0 "wsboard: run 1 on $work/nest, virtual time 1367409600, scale 1" \
  "$ws" --program "$probe" --root "$work/nest" --scenario "$work/plain.ini"
mkdir -p "$work/nest/seed/home/root"
echo keep >"$work/nest/seed/home/root/note"
ln -s seed "$work/nest/seedlink"
while IFS='|' read -r r s; do
  check 2 "wsboard: --root $work/nest/$r and --seed $work/nest/$s overlap: wsboard empties the root and copies the seed into it, so neither may be or hold the other" \
    "$ws" --program "$probe" --root "$work/nest/$r" --seed "$work/nest/$s"
done <<'APART'
seed/board|seed
seedlink/board|seed
seed/home/|seedlink
x/../seed|seed/
.|seed
..|seedlink/home
APART
[ "$(cd "$work/nest/seed" && find . | sort | tr '\n' ' ')" = '. ./home ./home/root ./home/root/note ' ] ||
  fail "a root overlapping the seed changed the seed: $(cd "$work/nest/seed" && find .)"
# Nothing the run reads or runs may lie in the root, which is emptied first:
# the board's own board.ini edited and given again, a scenario and its CSV
# kept beside the board, the program or the emulator (also through a link in
# the root) are named, and every file is left as it was.
own=$work/own
check 0 "wsboard: run 1 on $own, virtual time 1367409600, scale 1" \
  "$ws" --program "$probe" --root "$own" --scenario "$work/plain.ini"
echo 'time_scale = 2' >>"$own/board.ini"
printf '0,0,0,1000\n' >"$own/drive.csv"
printf '[gsensor]\ncsv = drive.csv\n' >"$own/drive.ini"
printf '[gsensor]\ncsv = own/drive.csv\n' >"$work/owncsv.ini"
cp "$probe" "$own/probe"
cp "$probe" "$own/emu"
ln -s "$probe" "$own/probelink"
fingerprint() { (cd "$own" && find . | sort && find . -type f -exec sha1sum {} + | sort); }
before=$(fingerprint)
out=", which wsboard empties: move or copy it out of the root"
check 2 "wsboard: --scenario $own/board.ini is inside the board root $own$out" \
  "$ws" --program "$probe" --root "$own" --scenario "$own/board.ini"
check 2 "wsboard: --scenario $own/drive.ini is inside the board root $own$out" \
  "$ws" --program "$probe" --root "$own" --scenario "$own/drive.ini"
check 2 "wsboard: the scenario's [gsensor] csv $own/drive.csv is inside the board root $own$out" \
  "$ws" --program "$probe" --root "$own" --scenario "$work/owncsv.ini"
for p in probe probelink; do
  check 2 "wsboard: --program $own/$p is inside the board root $own$out" \
    "$ws" --program "$own/$p" --root "$own"
done
check 2 "wsboard: --emulator $own/emu is inside the board root $own$out" \
  "$ws" --program "$build/tests/board_probe" --root "$own" --emulator "$own/emu -x"
[ "$(fingerprint)" = "$before" ] || fail "a root holding an input was changed"
# The probe may raise its priority as the recorder does on the board, unless
# the scenario takes that away (root only: others never may).
if [ "$(id -u)" = 0 ]; then
  [ "$(cat "$work/empty/priority")" = raised ] || fail "priority not raised by default"
fi

# ---- the recorder ------------------------------------------------------------
check 0 'usage: wayscribe' run_built "$build/wayscribe" --help
check 2 'wayscribe: unknown option "--bogus" (it takes none; see wayscribe --help)' \
  run_built "$build/wayscribe" --bogus
# Without a board root it refuses to start and touches nothing of the host.
check 2 'wayscribe: no board root: WAYSCRIBE_ROOT is not set.' env -u WAYSCRIBE_ROOT "${prefix[@]}" "$build/wayscribe"
grep -q 'start it with wsboard' "$work/stderr" || fail "the recorder does not say how to run it"
check 2 'wayscribe: no board root: WAYSCRIBE_ROOT=board is not the absolute path of a folder.' \
  env WAYSCRIBE_ROOT=board "${prefix[@]}" "$build/wayscribe"
check 2 'wayscribe: no board root: WAYSCRIBE_ROOT=/tmp/.. is the host'"'"'s own root.' \
  env WAYSCRIBE_ROOT=/tmp/.. "${prefix[@]}" "$build/wayscribe"

# ---- the tools ---------------------------------------------------------------
check 0 'usage: mdcheck [-q] [--video FILE] [--audio FILE] PATH...' run_built "$build/mdcheck" --help
check 64 'mdcheck: unknown option "--bogus" (mdcheck --help lists the options)' run_built "$build/mdcheck" --bogus "$work"
check 64 'mdcheck: --video needs a file (mdcheck --help lists the options)' run_built "$build/mdcheck" "$work" --video
check 64 'mdcheck: no recording or folder to check (mdcheck --help lists the options)' run_built "$build/mdcheck"
check 64 "mdcheck: $work/none: no such file or folder" run_built "$build/mdcheck" "$work" "$work/none"
check 0 'usage: fbshot [--root DIR] [--device PATH] [--osd FILE] [--tv FILE] [--video FILE]' run_built "$build/fbshot" --help
check 64 'fbshot: unknown option "--bogus" (fbshot --help lists the options)' run_built "$build/fbshot" --bogus
check 64 'fbshot: --tv needs a value (fbshot --help lists the options)' run_built "$build/fbshot" --tv
check 64 'fbshot: no board root: WAYSCRIBE_ROOT is not set; give --root DIR' env -u WAYSCRIBE_ROOT "${prefix[@]}" "$build/fbshot"
check 64 "fbshot: no board root: $work/none is not a folder" run_built "$build/fbshot" --root "$work/none"
# A root that cannot be examined is a usage error too: a name too long, a
# folder that may not be searched (root may search any).
check 64 "fbshot: no board root: $long: File name too long" run_built "$build/fbshot" --root "$long"
if [ "$(id -u)" != 0 ]; then
  mkdir -p "$work/shut/root"
  chmod 000 "$work/shut"
  check 64 "fbshot: no board root: $work/shut/root: Permission denied" run_built "$build/fbshot" --root "$work/shut/root"
  chmod 755 "$work/shut"
fi
# The framebuffer is read by the rule the launcher reads its inputs by: a
# regular file, opened without waiting, of which no more than the frame
# (720x480, 2 bytes a pixel) is read, and it must lie in the board root,
# links and ".." seen through. A link to a device, a FIFO or a --device that
# leaves the root is refused at once (the time limit only keeps a regression
# from hanging the suite or filling the memory).
fb=$work/fbroot
mkdir -p "$fb/dev" "$fb/mem"
shot() { timeout 10 "${prefix[@]}" "$build/fbshot" --root "$fb" "$@"; }
truncate -s 1T "$fb/mem/fb2"  # memory far beyond the frame (a sparse file)
ln -s ../mem/fb2 "$fb/dev/fb2"
check 0 'fbshot: /dev/fb2 720x480, 16 bits 5-6-5: 345600 of 345600 pixels hold the key (transparent)' shot
head -c 100 /dev/zero >"$fb/mem/fb2"
check 1 "fbshot: /dev/fb2: no 720x480 framebuffer under $fb" shot
ln -sfn /dev/zero "$fb/dev/fb2"
check 1 "fbshot: /dev/fb2 leads outside the board root $fb (to /dev/zero)" shot
head -c $((720 * 480 * 2)) /dev/zero >"$work/host-file"
check 1 "fbshot: /../host-file leads outside the board root $fb (to $(realpath "$work")/host-file)" \
  shot --device /../host-file
rm "$fb/dev/fb2" && mkfifo "$fb/dev/fb2"
check 1 "fbshot: $(realpath "$fb")/dev/fb2: not a regular file" shot
if [ -x "$build/ws_bench" ]; then
  check 0 'usage: ws_bench [--benchmark_filter=REGEX] [other --benchmark_* options]' run_built "$build/ws_bench" --help
  check 2 'ws_bench: unknown option "--bogus" (ws_bench --help lists the options)' run_built "$build/ws_bench" --bogus
fi

[ $faults = 0 ] || exit 1
echo "bad inputs: ok"
