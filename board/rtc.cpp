// The RTC record's conversions, the same on the board and the virtual board.
#include "board/rtc.h"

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

}  // namespace board
