#define TRACE_TAG "RTCTIME_"
#include "core/rtctime.h"

#include <fcntl.h>
#include <unistd.h>

#include "board/clock.h"
#include "board/paths.h"
#include "board/rtc.h"
#include "board/trace.h"

int rtc_settime(time_t t) {
    const int fd = open(BoardPath("/dev/rtc0").c_str(), O_RDWR);
    DBG("RtcSetTime(%lu)\n", static_cast<unsigned long>(t));
    if (fd < 0) return -1;
    const rtc_time tm = board::RtcTimeFromUtc(t);
    DBG("RTC Write : %04d/%02d/%02d %02d:%02d:%02d....", tm.tm_year, tm.tm_mon, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec);
    int rc = 0;
    if (board::RtcSetTime(fd, tm) != 0) {
        DBG("failed to set rtc\n");
        rc = -1;
    } else {
        DBG("Ok\n");
    }
    close(fd);
    return rc;
}

int rtc_gettime(time_t* t) {
    const int fd = open(BoardPath("/dev/rtc0").c_str(), O_RDWR);
    if (fd < 0) {
        DBG("failed to open()\n");
        return -1;
    }
    rtc_time r{};
    int rc = board::RtcReadTime(fd, &r);
    if (rc != 0) {
        ws_msleep(20);
        rc = board::RtcReadTime(fd, &r);
    }
    close(fd);
    // Nothing was read: no time to hand out.
    if (rc != 0) {
        DBG("failed to read rtc\n");
        return -1;
    }
    DBG("Ok RTC Read : %04d/%02d/%02d %02d:%02d:%02d\n", r.tm_year, r.tm_mon, r.tm_mday,
        r.tm_hour, r.tm_min, r.tm_sec);
    // The clock holds UTC: read as UTC whatever the process time zone.
    if (r.tm_year > 108) {
        *t = board::RtcTimeToUtc(r);
        return 0;
    }
    // A clock that lost its date: 1 January 2009 at the time of day it kept.
    r.tm_year = 109;
    r.tm_mon = 0;
    r.tm_mday = 1;
    *t = board::RtcTimeToUtc(r);
    rtc_settime(*t);
    return 0;
}
