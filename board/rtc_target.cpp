// The RTC driver's requests on the board.
#include "board/rtc.h"

#include <sys/ioctl.h>

static_assert(RTC_RD_TIME == _IOR('p', 0x09, rtc_time), "read request code");
static_assert(RTC_SET_TIME == _IOW('p', 0x0A, rtc_time), "set request code");

namespace board {

int RtcReadTime(int fd, rtc_time* tm) { return ::ioctl(fd, RTC_RD_TIME, tm) < 0 ? -1 : 0; }

int RtcSetTime(int fd, const rtc_time& tm) { return ::ioctl(fd, RTC_SET_TIME, &tm) < 0 ? -1 : 0; }

}  // namespace board
