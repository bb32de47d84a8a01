// The framebuffer driver's requests on the board.
#include "board/fb.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "board/paths.h"

namespace board {

// The board path is built first, so on the host the same call opens the virtual board's device and
// not the host's own.
int FramebufferOpen(const char* devPath) { return ::open(BoardPath(devPath).c_str(), O_RDWR); }

int FramebufferFixedInfo(int fd, fb_fix_screeninfo* fix) {
    return ::ioctl(fd, FBIOGET_FSCREENINFO, fix) < 0 ? -1 : 0;
}

int FramebufferVarInfo(int fd, fb_var_screeninfo* var) {
    return ::ioctl(fd, FBIOGET_VSCREENINFO, var) < 0 ? -1 : 0;
}

void* FramebufferMap(int fd, size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // mmap reports failure as MAP_FAILED, not null; turning it into nullptr keeps the header's
    // rule for failure.
    return p == MAP_FAILED ? nullptr : p;
}

int FramebufferUnmap(void* addr, size_t bytes) { return ::munmap(addr, bytes); }

int FramebufferClose(int fd) { return ::close(fd); }

}  // namespace board
