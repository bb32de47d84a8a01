/*
 * Sends the buzzer's requests to the kernel driver in WS_TARGET builds and otherwise to the
 * virtual board's PWM handler, whose result is returned unchanged.
 */
#include "board/pwm.h"

#ifdef WS_TARGET
#include <sys/ioctl.h>
#else
#include "vboard/devices.h"
#endif

namespace board {

int PwmSetValue(int fd, unsigned long request, unsigned value) {
#ifdef WS_TARGET
    return ::ioctl(fd, request, value) < 0 ? -1 : 0;
#else
    return vboard::PwmIoctl(fd, request, value, nullptr);
#endif
}

int PwmSetPattern(int fd, const BuzzerParam_t& param) {
#ifdef WS_TARGET
    return ::ioctl(fd, PWMIOC_SET_PATTERN, &param) < 0 ? -1 : 0;
#else
    // The host call takes the record by pointer in its last argument, with 0 as the value.
    return vboard::PwmIoctl(fd, PWMIOC_SET_PATTERN, 0, &param);
#endif
}

int PwmCommand(int fd, unsigned long request) {
#ifdef WS_TARGET
    return ::ioctl(fd, request, 0) < 0 ? -1 : 0;
#else
    return vboard::PwmIoctl(fd, request, 0, nullptr);
#endif
}

}  // namespace board
