// The virtual board's side of the mount and card-write interface: the
// emulated card in card.cpp.
#include "board/storage.h"

#include "vboard/card.h"

namespace board {

int Mount(const char* device, const char* target, const char* fstype, unsigned long flags) {
    return vboard::CardMount(device, target, fstype, flags);
}

int Umount(const char* target) { return vboard::CardUmount(target); }

ssize_t CardWrite(int fd, const void* buf, size_t n) { return vboard::CardWrite(fd, buf, n); }

}  // namespace board
