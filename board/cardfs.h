// The SD card's file system as the storage manager measures it: the card's
// capacity and the space left to the recorder (statfs of the mount point),
// and the bytes a folder's files hold (the drive-log folder). Paths are board
// paths ("/media/mmcblk0p1/log"). On the board these are the real calls; on
// the host the virtual board's card answers them.
#pragma once

#include <cstdint>

namespace board {

// Total bytes of the file system at `path` and the bytes available to an
// unprivileged writer. 0, or -1 with errno set.
int CardStatfs(const char* path, uint64_t* totalBytes, uint64_t* availBytes);

// The summed size of the regular files directly in the folder `path`.
// 0, or -1 with errno set.
int CardFolderSize(const char* path, uint64_t* bytes);

}  // namespace board
