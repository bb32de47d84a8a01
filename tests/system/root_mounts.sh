#!/usr/bin/env bash
# A board root and what the launcher keeps apart from it, reached through a
# second path to the same folder (a bind mount), are refused before anything
# is touched, as through any other path: a root inside a bind mount of the
# seed (the seed would be copied into itself), a seed inside a bind mount of
# the root (it would be deleted with the root's old contents), and a
# scenario given through a bind mount of its root. Making a bind mount takes
# root's privilege (CI runs as root): without it the test says so and is
# skipped.
set -euo pipefail
# In a mount namespace of its own where it may: its mounts end with it,
# whatever ends it.
if [ -z "${WS_OWN_MOUNTS:-}" ] && WS_OWN_MOUNTS=1 unshare --mount --propagation private true 2>/dev/null; then
  WS_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
build=$1 src=$2
source "$src/tests/system/lib/prefix.bash"
work=$(mktemp -d)
mounts=()
cleanup() {
  for m in ${mounts[@]+"${mounts[@]}"}; do umount "$m" || echo "cannot unmount $m"; done
  rm -rf --one-file-system "$work"  # never into a mount still there
}
trap cleanup EXIT
faults=0
fail() { echo "FAIL: $*"; faults=$((faults + 1)); }

# bind FOLDER AT: FOLDER mounted again at AT, unmounted when the test ends.
bind() {
  mkdir -p "$2"
  mount --bind "$1" "$2" 2>"$work/mount.err" || return 1
  mounts+=("$2")
}

mkdir -p "$work/seed/home/root"
echo keep >"$work/seed/home/root/note"
if [ "$(id -u)" != 0 ]; then
  echo "not run as root: a bind mount takes root's privilege"
  exit 77
fi
if ! bind "$work/seed" "$work/seedbind"; then
  echo "no bind mount here: $(cat "$work/mount.err")"
  exit 77
fi
probe=$work/probe
printf '#!/bin/sh\nexec %s "%s" 0\n' "${prefix[*]}" "$build/tests/board_probe" >"$probe"
chmod +x "$probe"
root=$work/root
wsboard --program "$probe" --root "$root" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
bind "$root" "$work/rootbind" || { cat "$work/mount.err"; exit 1; }
mkdir -p "$root/seed"
cp -r "$work/seed/home" "$root/seed/"
printf '[board]\nstart_time = 1367409600\n' >"$root/board.ini"
fingerprint() { (cd "$1" && find . | sort && find . -type f -exec sha1sum {} + | sort); }
seedBefore=$(fingerprint "$work/seed") rootBefore=$(fingerprint "$root")

# refused LINE WSBOARD-OPTIONS...: wsboard ends with 2 and says LINE.
refused() {
  local want=$1 status=0
  shift
  wsboard --program "$probe" "$@" >"$work/out" 2>&1 </dev/null || status=$?
  [ "$status" = 2 ] && [ "$(head -1 "$work/out")" = "$want" ] ||
    fail "$*: status $status, said \"$(head -1 "$work/out")\", want \"$want\""
}
overlap="overlap: wsboard empties the root and copies the seed into it, so neither may be or hold the other"
refused "wsboard: --root $work/seedbind/board and --seed $work/seed $overlap" \
  --root "$work/seedbind/board" --seed "$work/seed"
refused "wsboard: --root $root and --seed $work/rootbind/seed $overlap" \
  --root "$root" --seed "$work/rootbind/seed"
refused "wsboard: --scenario $work/rootbind/board.ini is inside the board root $root, which wsboard empties: move or copy it out of the root" \
  --root "$root" --scenario "$work/rootbind/board.ini"
# A root that holds a mount (here of the seed, named by its own path) is not
# emptied: emptying would reach into the mounted folder.
bind "$work/seed" "$root/seedhere"
refused "wsboard: $root holds a mounted file system at $root/seedhere, which emptying it would reach into: it is left as it is; unmount it or name another folder" \
  --root "$root" --seed "$work/seed"
refused "wsboard: $root holds a mounted file system at $root/seedhere, which emptying it would reach into: it is left as it is; unmount it or name another folder" \
  --root "$root"
umount "$root/seedhere" && unset "mounts[-1]" && rmdir "$root/seedhere"
[ "$(fingerprint "$work/seed")" = "$seedBefore" ] || fail "the seed was changed"
[ "$(fingerprint "$root")" = "$rootBefore" ] || fail "the root was changed"
[ $faults = 0 ] || exit 1
echo "root mounts: ok"
