#include "board/rtc.h"

#ifdef WS_TARGET
#include <sys/ioctl.h>
#else
#include "vboard/devices.h"
#endif

namespace board {

rtc_time RtcTimeFromUtc(time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return rtc_time{tm.tm_sec, tm.tm_min,  tm.tm_hour, tm.tm_mday, tm.tm_mon,
                    tm.tm_year, tm.tm_wday, tm.tm_yday, tm.tm_isdst};
}

time_t RtcTimeToUtc(const rtc_time& r) {
    std::tm tm{};
    tm.tm_sec = r.tm_sec;
    tm.tm_min = r.tm_min;
    tm.tm_hour = r.tm_hour;
    tm.tm_mday = r.tm_mday;
    tm.tm_mon = r.tm_mon;
    tm.tm_year = r.tm_year;
    return timegm(&tm);
}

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
