// Mounts on the board.
#include "board/storage.h"

#include <sys/mount.h>

namespace board {

int Mount(const char* device, const char* target, const char* fstype, unsigned long flags) {
    return ::mount(device, target, fstype, flags, nullptr);
}

int Umount(const char* target) { return ::umount(target); }

}  // namespace board
