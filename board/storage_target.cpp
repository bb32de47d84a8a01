// Mounts and card writes on the board.
#include "board/storage.h"

#include <sys/mount.h>
#include <unistd.h>

namespace board {

int Mount(const char* device, const char* target, const char* fstype, unsigned long flags) {
    return ::mount(device, target, fstype, flags, nullptr);
}

int Umount(const char* target) { return ::umount(target); }

ssize_t CardWrite(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }

}  // namespace board
