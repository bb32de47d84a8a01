// The PWM driver's requests on the board.
#include "board/pwm.h"

#include <sys/ioctl.h>

// The pattern request's number holds the size of a pointer; on the board's
// 32-bit kernel that is 4 bytes.
static_assert(sizeof(void*) != 4 || PWMIOC_SET_PATTERN == _IOW('p', 0x0F, void*),
              "pattern request code");

namespace board {

int PwmSetValue(int fd, unsigned long request, unsigned value) {
    return ::ioctl(fd, request, value) < 0 ? -1 : 0;
}

int PwmSetPattern(int fd, const BuzzerParam_t& param) {
    return ::ioctl(fd, PWMIOC_SET_PATTERN, &param) < 0 ? -1 : 0;
}

int PwmCommand(int fd, unsigned long request) { return ::ioctl(fd, request, 0) < 0 ? -1 : 0; }

}  // namespace board
