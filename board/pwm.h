// The PWM buzzer "/dev/pwm3": a tone generator configured once (mode,
// period, duty in ticks of its 24 MHz clock) that then plays on/off
// patterns by itself, timed by the driver.
#pragma once

// The driver's pattern record: up to four on/off pairs in milliseconds,
// `size` pairs used, played NumRepeat times (repeats start at pair
// IdxRepeatStart).
struct BuzzerParam_t {
    int OnTime[4];
    int OffTime[4];
    int size;
    int IdxRepeatStart;
    int NumRepeat;
};

// PWM driver requests. The pattern request carries a pointer to the record;
// the size in its number is that of a 32-bit pointer, as the driver defines it.
inline constexpr unsigned long PWMIOC_SET_MODE = 0x40047001;
inline constexpr unsigned long PWMIOC_SET_PERIOD = 0x40047002;
inline constexpr unsigned long PWMIOC_SET_DUTY = 0x40047003;
inline constexpr unsigned long PWMIOC_SET_PATTERN = 0x4004700F;
inline constexpr unsigned long PWMIOC_START = 0x700D;
inline constexpr unsigned long PWMIOC_STOP = 0x700E;

namespace board {

// Mode, period or duty (the value itself is the argument). 0 or -1.
int PwmSetValue(int fd, unsigned long request, unsigned value);
// Hands a pattern to the driver. 0 or -1.
int PwmSetPattern(int fd, const BuzzerParam_t& param);
// Starts (PWMIOC_START) or stops (PWMIOC_STOP) playing. 0 or -1.
int PwmCommand(int fd, unsigned long request);

}  // namespace board
