/*
 * Opens, arms, feeds and closes the watchdog for either build. On the board each request is a real
 * ioctl that carries its option by address. On the host the virtual board's WatchdogIoctl answers
 * the request and is told of each open and close.
 */
#include "board/watchdog.h"

#include <fcntl.h>
#include <unistd.h>

#include "board/paths.h"

#ifdef WS_TARGET
#include <sys/ioctl.h>
#else
#include "vboard/devices.h"
#endif

namespace board {

namespace {
int request(int fd, unsigned long req, int option) {
#ifdef WS_TARGET
    return ::ioctl(fd, req, &option) < 0 ? -1 : 0;
#else
    return vboard::WatchdogIoctl(fd, req, option);
#endif
}
}  // namespace

int WatchdogOpen() {
    const int fd = ::open(BoardPath("/dev/watchdog").c_str(), O_RDWR);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFD);
    // A failed F_GETFD leaves the flag unset, yet the descriptor is still returned.
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
#ifndef WS_TARGET
    vboard::WatchdogOpened(fd);
#endif
    return fd;
}

int WatchdogEnable(int fd) { return request(fd, WDIOC_SETOPTIONS, WDIOS_ENABLECARD); }

int WatchdogKeepAlive(int fd) { return request(fd, WDIOC_KEEPALIVE, 0); }

int WatchdogClose(int fd) {
#ifndef WS_TARGET
    vboard::WatchdogClosing(fd);
#endif
    return ::close(fd);
}

}  // namespace board
