// The virtual board's side of the RTC interface: the emulated device in
// devices.cpp.
#include "board/rtc.h"

#include "vboard/devices.h"

namespace board {

int RtcReadTime(int fd, rtc_time* tm) { return vboard::RtcIoctl(fd, RTC_RD_TIME, tm); }

int RtcSetTime(int fd, const rtc_time& tm) {
    rtc_time copy = tm;
    return vboard::RtcIoctl(fd, RTC_SET_TIME, &copy);
}

}  // namespace board
