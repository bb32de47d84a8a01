// The virtual board's side of the PWM buzzer interface: the emulated device
// in devices.cpp.
#include "board/pwm.h"

#include "vboard/devices.h"

namespace board {

int PwmSetValue(int fd, unsigned long request, unsigned value) {
    return vboard::PwmIoctl(fd, request, value, nullptr);
}

int PwmSetPattern(int fd, const BuzzerParam_t& param) {
    return vboard::PwmIoctl(fd, PWMIOC_SET_PATTERN, 0, &param);
}

int PwmCommand(int fd, unsigned long request) { return vboard::PwmIoctl(fd, request, 0, nullptr); }

}  // namespace board
