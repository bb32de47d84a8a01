#include "board/rtc.h"

#ifdef WS_TARGET
#include <sys/ioctl.h>
#else
#include "vboard/devices.h"
#endif

namespace board {

int RtcReadTime(int fd, rtc_time* tm) {
#ifdef WS_TARGET
    return ::ioctl(fd, RTC_RD_TIME, tm) < 0 ? -1 : 0;
#else
    return vboard::RtcIoctl(fd, RTC_RD_TIME, tm);
#endif
}

int RtcSetTime(int fd, const rtc_time& tm) {
#ifdef WS_TARGET
    return ::ioctl(fd, RTC_SET_TIME, &tm) < 0 ? -1 : 0;
#else
    rtc_time copy = tm;
    return vboard::RtcIoctl(fd, RTC_SET_TIME, &copy);
#endif
}

}  // namespace board
