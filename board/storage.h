// Mounting and unmounting file systems (the SD card). On the board these are
// the mount(2) and umount(2) calls; on the host the virtual board's card
// answers them. Paths are board paths as on the board ("/dev/mmcblk0p1").
// The writes of recordings to the card: board/cardwrite.h.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Cards are larger than 2 GiB: the board build uses a 64-bit off_t
// (_FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) == 8, "off_t must be 64-bit");

namespace board {

// 0, or -1 with errno set.
int Mount(const char* device, const char* target, const char* fstype, unsigned long flags);
int Umount(const char* target);

}  // namespace board
