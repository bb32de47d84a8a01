#include "board/storage.h"

#include <unistd.h>

#ifdef WS_TARGET
#include <sys/mount.h>
#else
#include "vboard/card.h"
#endif

namespace board {

int Mount(const char* device, const char* target, const char* fstype, unsigned long flags) {
#ifdef WS_TARGET
    return ::mount(device, target, fstype, flags, nullptr);
#else
    return vboard::CardMount(device, target, fstype, flags);
#endif
}

int Umount(const char* target) {
#ifdef WS_TARGET
    return ::umount(target);
#else
    return vboard::CardUmount(target);
#endif
}

}  // namespace board
