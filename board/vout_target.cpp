// The video display's output devices on the board.
#include "board/vout.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "board/paths.h"

namespace board {

// The board path is mapped through BoardPath before the open.
int VideoOutOpen(const char* devPath) { return ::open(BoardPath(devPath).c_str(), O_RDWR); }

// The driver's result passes through unchanged, so a positive result from a request reaches the
// caller.
int VideoOutIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

void* VideoOutMap(int fd, size_t length, off_t offset) {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    // MAP_FAILED becomes nullptr, the failure value callers test; errno stays as mmap set it.
    return p == MAP_FAILED ? nullptr : p;
}

int VideoOutUnmap(void* addr, size_t length) { return ::munmap(addr, length); }

int VideoOutClose(int fd) { return ::close(fd); }

}  // namespace board
