// The watchdog driver on the board.
#include "board/watchdog.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "board/paths.h"

// The literal request numbers in watchdog.h are checked here against the kernel's _IOR encoding,
// so a wrong constant fails the board build.
static_assert(WDIOC_SETOPTIONS == _IOR('W', 4, int), "enable request code");
static_assert(WDIOC_KEEPALIVE == _IOR('W', 5, int), "keep-alive request code");

namespace board {

namespace {
// The option is passed by address, as an int the driver reads; any negative ioctl result becomes
// -1.
int request(int fd, unsigned long req, int option) {
    return ::ioctl(fd, req, &option) < 0 ? -1 : 0;
}
}  // namespace

int WatchdogOpen() { return ::open(BoardPath("/dev/watchdog").c_str(), O_RDWR | O_CLOEXEC); }

int WatchdogEnable(int fd) { return request(fd, WDIOC_SETOPTIONS, WDIOS_ENABLECARD); }

int WatchdogKeepAlive(int fd) { return request(fd, WDIOC_KEEPALIVE, 0); }

int WatchdogClose(int fd) { return ::close(fd); }

}  // namespace board
