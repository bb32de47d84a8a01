// The virtual board's side of the mount interface: the emulated card in
// card.cpp.
#include "board/storage.h"

#include "vboard/card.h"

namespace board {

int Mount(const char* device, const char* target, const char* fstype, unsigned long flags) {
    return vboard::CardMount(device, target, fstype, flags);
}

int Umount(const char* target) { return vboard::CardUmount(target); }

}  // namespace board
