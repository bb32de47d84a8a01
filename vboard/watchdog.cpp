// The virtual board's side of the watchdog interface: the emulated device
// (devices.cpp) logs the opening, every request and the closing.
#include "board/watchdog.h"

#include <fcntl.h>
#include <unistd.h>

#include "board/paths.h"
#include "vboard/devices.h"

namespace board {

int WatchdogOpen() {
    const int fd = ::open(BoardPath("/dev/watchdog").c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) vboard::WatchdogOpened(fd);
    return fd;
}

int WatchdogEnable(int fd) { return vboard::WatchdogIoctl(fd, WDIOC_SETOPTIONS, WDIOS_ENABLECARD); }

int WatchdogKeepAlive(int fd) { return vboard::WatchdogIoctl(fd, WDIOC_KEEPALIVE, 0); }

int WatchdogClose(int fd) {
    vboard::WatchdogClosing(fd);
    return ::close(fd);
}

}  // namespace board
