// The virtual board's ioctl devices: the watchdog, the PWM buzzer and the
// RTC. Each device is a plain file under the board root ("/dev/watchdog",
// "/dev/pwm3", "/dev/rtc0"): a missing file is a device that fails to open.
// A request on a descriptor of another file fails with ENOTTY.
//
// Every request is recorded in <root>/vboard/<device>.log ("watchdog",
// "buzzer", "rtc"), one line per request: the virtual wall time
// "<sec>.<usec>" and what was asked, e.g. "1367409605.000000 keepalive",
// "... pattern 100/300 100/300 repeat 1 from 0", "... set 2013-05-07 12:04:59".
//
// Fault injection: <root>/vboard/<device>.fail holding a number n makes the
// next n requests of that device fail with EIO.
//
// The RTC keeps running from the time last set (<root>/vboard/rtc holds
// "<rtc seconds> <virtual wall seconds when set>"); never set, it reads the
// board's virtual wall time.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "board/pwm.h"
#include "board/rtc.h"

namespace vboard {

void WatchdogOpened(int fd);
void WatchdogClosing(int fd);
int WatchdogIoctl(int fd, unsigned long request, int option);

// value for mode/period/duty, pattern for PWMIOC_SET_PATTERN.
int PwmIoctl(int fd, unsigned long request, unsigned value, const BuzzerParam_t* pattern);

int RtcIoctl(int fd, unsigned long request, rtc_time* tm);

// What the watchdog saw during one run, from the lines its log gained in
// that run. Armed from "enable" until "close" (or, never closed, until the
// run ended at endSec): `firstGap` is the time from the first keep-alive to
// the second (the recorder's start-up), `longestGap` the longest time
// between later keep-alives, `longestUnfed` the longest armed time without
// any request; above the driver's time-out the board would have been reset.
struct WatchdogRun {
    bool armed = false;
    int keepAlives = 0;
    double firstGap = 0;
    double longestGap = 0;
    double longestUnfed = 0;
};
WatchdogRun SummarizeWatchdogRun(std::istream& log, double endSec);

// The checks every request of a device goes through: fd is open on the
// board file devPath, and no failure is injected by <root>/vboard/<device>.fail
// (a failure used up is logged). False, with errno set, fails the request.
bool AdmitRequest(int fd, const char* devPath, const std::string& device);
// Records one request in <root>/vboard/<device>.log.
void LogRequest(const std::string& device, const std::string& what);

// The recorded lines of a device without their time stamps, oldest first.
std::vector<std::string> DeviceRequests(const std::string& device);

}  // namespace vboard
