// The hardware clock "/dev/rtc0": holds UTC as a broken-down time, read and
// written with the RTC driver's two requests.
#pragma once

#include <ctime>

// The RTC driver's time record (the fields of struct tm, UTC).
struct rtc_time {
    int tm_sec, tm_min, tm_hour;
    int tm_mday;
    int tm_mon;   // 0-11
    int tm_year;  // years since 1900
    int tm_wday, tm_yday, tm_isdst;
};
static_assert(sizeof(rtc_time) == 0x24, "the request numbers encode a 36-byte record");

inline constexpr unsigned long RTC_RD_TIME = 0x80247009;
inline constexpr unsigned long RTC_SET_TIME = 0x4024700A;

namespace board {

// The record of a UTC time and back (timegm, never the process time zone).
rtc_time RtcTimeFromUtc(time_t t);
time_t RtcTimeToUtc(const rtc_time& r);

// RTC_RD_TIME into tm. 0 or -1.
int RtcReadTime(int fd, rtc_time* tm);
// RTC_SET_TIME from tm. 0 or -1.
int RtcSetTime(int fd, const rtc_time& tm);

}  // namespace board
