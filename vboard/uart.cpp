// The virtual board's side of board/uart.h: the read time-out of a raw line
// (VMIN 0, VTIME n) is counted on the program's clock, in small steps, so a
// scaled or manual clock shortens or holds it like every other wait. Other
// line settings (VMIN > 0) and descriptors that are no terminal read as they
// are.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "board/clock.h"
#include "board/uart.h"

namespace board {

namespace {
constexpr int64_t kStepUs = 50000;  // how often the line is looked at while it is silent

// Whether bytes (or a hang-up, which read reports at once) are waiting.
bool lineReady(int fd) {
    pollfd p{fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    return n != 0;
}
}  // namespace

int UartRead(int fd, void* buf, size_t size) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0 || tio.c_cc[VMIN] != 0) return int(::read(fd, buf, size));
    const int64_t timeoutUs = int64_t(tio.c_cc[VTIME]) * 100000;
    const int64_t start = clock().monoNowUs();
    while (!lineReady(fd)) {
        const int64_t left = timeoutUs - (clock().monoNowUs() - start);
        if (left <= 0) return 0;
        clock().sleepUs(left < kStepUs ? left : kStepUs);
    }
    return int(::read(fd, buf, size));
}

}  // namespace board
