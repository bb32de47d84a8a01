/*
 * Emulates the board's watchdog, PWM buzzer and RTC as plain files under the board root, answering
 * their ioctl requests in software. Each request first passes admit, which checks that the
 * descriptor is open on the device's board file and then uses up any injected fault. It is then
 * recorded through logLine with a virtual-clock stamp. The RTC's state lives in a file that rtcNow
 * reads and rtcSet rewrites, and one mutex serializes every log write, RTC access and log
 * read-back. SummarizeWatchdogRun and DeviceRequests read the logs back for tests.
 */
#include "vboard/devices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "board/clock.h"
#include "board/paths.h"
#include "board/watchdog.h"
#include "vboard/faults.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

// Every user reads the virtual clock before locking, so the lock covers only the file access.
std::mutex g_mu;  // the log and fault files of all devices

void logLine(const std::string& device, const std::string& what) {
    const timeval now = board::clock().wallNow();
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%lld.%06ld ", static_cast<long long>(now.tv_sec),
                  static_cast<long>(now.tv_usec));
    std::lock_guard<std::mutex> g(g_mu);
    std::error_code ec;
    // The folder is made on every line so that logging works on a fresh board root; a failure only
    // sets ec and is not reported.
    fs::create_directories(BoardPath("/vboard"), ec);
    std::ofstream(BoardPath("/vboard/" + device + ".log"), std::ios::app) << stamp << what << '\n';
}

// Whether fd is open on the board file devPath.
bool isDevice(int fd, const char* devPath) {
    // Device and inode together identify the file, so a descriptor on a copy of the device file,
    // or on any other file, fails with ENOTTY; a descriptor that fstat cannot read fails with
    // EBADF.
    struct stat a{}, b{};
    if (::fstat(fd, &a) != 0) {
        errno = EBADF;
        return false;
    }
    if (::stat(BoardPath(devPath).c_str(), &b) != 0 || a.st_dev != b.st_dev ||
        a.st_ino != b.st_ino) {
        errno = ENOTTY;
        return false;
    }
    return true;
}

// The checks every request goes through; false (errno set) fails it.
bool admit(int fd, const char* devPath, const std::string& device) {
    if (!isDevice(fd, devPath)) return false;
    // An empty word matches only the bare-number lines of <device>.fail, so worded lines are never
    // used up by this check.
    if (TakeFault(device, "")) {
        logLine(device, "failed (injected)");
        errno = EIO;
        return false;
    }
    return true;
}

std::string rtcText(const rtc_time& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// The RTC's time now: the time last set plus the virtual time since then.
rtc_time rtcNow() {
    const int64_t wall = board::clock().wallNow().tv_sec;
    int64_t setTo = 0, setAt = 0;
    std::lock_guard<std::mutex> g(g_mu);
    // Example: the file holding "1000 5000" read at virtual wall second 5060 gives RTC second
    // 1060. A missing or unreadable file falls back to the wall time itself.
    if (std::ifstream(BoardPath("/vboard/rtc")) >> setTo >> setAt) return board::RtcTimeFromUtc(time_t(setTo + wall - setAt));
    return board::RtcTimeFromUtc(time_t(wall));
}

void rtcSet(const rtc_time& t) {
    const int64_t wall = board::clock().wallNow().tv_sec;
    std::lock_guard<std::mutex> g(g_mu);
    // Stores the set time as UTC seconds together with the wall second it was set at, the pair
    // that rtcNow adds the elapsed time to.
    std::ofstream(BoardPath("/vboard/rtc"), std::ios::trunc) << board::RtcTimeToUtc(t) << ' ' << wall << '\n';
}

}  // namespace

bool AdmitRequest(int fd, const char* devPath, const std::string& device) {
    return admit(fd, devPath, device);
}

void LogRequest(const std::string& device, const std::string& what) { logLine(device, what); }

void WatchdogOpened(int) { logLine("watchdog", "open"); }

void WatchdogClosing(int) { logLine("watchdog", "close"); }

int WatchdogIoctl(int fd, unsigned long request, int option) {
    if (!admit(fd, "/dev/watchdog", "watchdog")) return -1;
    // Only keep-alive and enabling are accepted; admit has already run, so a refused request has
    // still used up an injected fault.
    if (request == WDIOC_KEEPALIVE) {
        logLine("watchdog", "keepalive");
        return 0;
    }
    if (request == WDIOC_SETOPTIONS && option == WDIOS_ENABLECARD) {
        logLine("watchdog", "enable");
        return 0;
    }
    errno = EINVAL;
    return -1;
}

int PwmIoctl(int fd, unsigned long request, unsigned value, const BuzzerParam_t* pattern) {
    if (!admit(fd, "/dev/pwm3", "buzzer")) return -1;
    std::ostringstream what;
    switch (request) {
    case PWMIOC_SET_MODE: what << "mode " << value; break;
    case PWMIOC_SET_PERIOD: what << "period " << value; break;
    case PWMIOC_SET_DUTY: what << "duty " << value; break;
    case PWMIOC_START: what << "start"; break;
    case PWMIOC_STOP: what << "stop"; break;
    case PWMIOC_SET_PATTERN:
        // A null pattern or a size outside 0 to 4 fails with EINVAL, and nothing is logged.
        if (!pattern || pattern->size < 0 || pattern->size > 4) {
            errno = EINVAL;
            return -1;
        }
        what << "pattern";
        for (int i = 0; i < pattern->size; ++i)
            what << ' ' << pattern->OnTime[i] << '/' << pattern->OffTime[i];
        what << " repeat " << pattern->NumRepeat << " from " << pattern->IdxRepeatStart;
        break;
    default: errno = EINVAL; return -1;
    }
    logLine("buzzer", what.str());
    return 0;
}

int RtcIoctl(int fd, unsigned long request, rtc_time* tm) {
    if (!admit(fd, "/dev/rtc0", "rtc")) return -1;
    if (request == RTC_RD_TIME) {
        *tm = rtcNow();
        logLine("rtc", "read " + rtcText(*tm));
        return 0;
    }
    if (request == RTC_SET_TIME) {
        rtcSet(*tm);
        logLine("rtc", "set " + rtcText(*tm));
        return 0;
    }
    errno = EINVAL;
    return -1;
}

WatchdogRun SummarizeWatchdogRun(std::istream& log, double endSec) {
    WatchdogRun run;
    double last = 0, lastKeepAlive = 0;  // the armed watchdog's last request
    for (std::string line; std::getline(log, line);) {
        std::istringstream in(line);
        double t = 0;
        std::string what;
        if (!(in >> t >> what)) continue;
        // A second enable while armed is ignored; lines before the first enable, and "open" lines,
        // never count.
        if (what == "enable" && !run.armed) {
            run.armed = true;
            last = t;
            continue;
        }
        if (!run.armed || (what != "keepalive" && what != "close")) continue;
        run.longestUnfed = std::max(run.longestUnfed, t - last);
        last = t;
        if (what == "close") return run;
        // Example: enable at 10, keep-alives at 11, 12 and 15, and a close at 16 give firstGap 1
        // (11 to 12), longestGap 3 (12 to 15) and longestUnfed 3; the close returns at once, so
        // later lines are not read.
        if (++run.keepAlives == 2)
            run.firstGap = t - lastKeepAlive;
        else if (run.keepAlives > 2)
            run.longestGap = std::max(run.longestGap, t - lastKeepAlive);
        lastKeepAlive = t;
    }
    // If the watchdog was never closed, the time from the last request to endSec also counts as
    // unfed.
    if (run.armed) run.longestUnfed = std::max(run.longestUnfed, endSec - last);
    return run;
}

std::vector<std::string> DeviceRequests(const std::string& device) {
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<std::string> lines;
    std::ifstream in(BoardPath("/vboard/" + device + ".log"));
    for (std::string line; std::getline(in, line);) {
        // Drops everything up to the first space, which is the time stamp; a line with no space is
        // kept whole.
        const auto sp = line.find(' ');
        lines.push_back(sp == std::string::npos ? line : line.substr(sp + 1));
    }
    return lines;
}

}  // namespace vboard
