// The card's file-system figures on the board.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>

#include "board/cardfs.h"
#include "board/paths.h"

namespace board {

int CardStatfs(const char* path, uint64_t* totalBytes, uint64_t* availBytes) {
    struct statfs st {};
    if (::statfs(BoardPath(path).c_str(), &st) != 0) return -1;
    *totalBytes = uint64_t(st.f_blocks) * uint64_t(st.f_bsize);
    *availBytes = uint64_t(st.f_bavail) * uint64_t(st.f_bsize);
    return 0;
}

// The platform's FAT folder-size request is a kernel extension; a kernel
// without it answers the same request number (the read-directory request)
// with a directory entry, whose first word is no size at all. The folder's
// files are summed instead, which every kernel answers correctly.
int CardFolderSize(const char* path, uint64_t* bytes) {
    DIR* dir = ::opendir(BoardPath(path).c_str());
    if (!dir) return -1;
    uint64_t sum = 0;
    int err = 0;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            err = errno;  // 0 at the end of the folder
            break;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // removed while we looked
            err = errno;
            break;
        }
        if (S_ISREG(st.st_mode)) sum += uint64_t(st.st_size);
    }
    ::closedir(dir);
    if (err != 0) {
        errno = err;
        return -1;
    }
    *bytes = sum;
    return 0;
}

}  // namespace board
