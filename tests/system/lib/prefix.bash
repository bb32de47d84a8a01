# The program prefix of the system tests. ctest calls each script with the
# build and source folders, then the words that run a program of the build:
# none on the host, the emulator in the board build ("qemu-arm -cpu arm926
# -L SYSROOT"). Source from a script's top level, after build=$1 src=$2.
#
#   run_built PROGRAM ARGS...   runs a program of the build
#   wsboard ARGS...             runs the launcher, which runs the program it
#                               starts (--program) the same way
#   prefix                      the words themselves (an array)
#   slowdown                    how many times slower a program runs through
#                               the prefix: scaled-clock scenarios divide
#                               their time scale by it, so the program's
#                               threads keep the same real time per virtual
#                               second as on the host
#
# Checks that look at a binary itself (its bytes) read "$build/PROGRAM".
prefix=("${@:3}")
slowdown=1
[ ${#prefix[@]} -eq 0 ] || slowdown=4

run_built() { "${prefix[@]}" "$@"; }

wsboard() {
  if [ ${#prefix[@]} -eq 0 ]; then
    "$build/wsboard" "$@"
  else
    run_built "$build/wsboard" --emulator "${prefix[*]}" "$@"
  fi
}
