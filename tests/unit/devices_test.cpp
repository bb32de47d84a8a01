// The board's ioctl devices as the virtual board emulates them.
#include "vboard/devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "board/watchdog.h"
#include "board_io.h"

namespace {

using DevicesTest = BoardIoTest;

// The virtual clock starts at a fixed second, so the log stamps are exact; advancing 5,000,000 µs
// shows as a step of exactly 5 s between enable and keepalive.
TEST_F(DevicesTest, WatchdogRecordsEachRequestWithItsVirtualTime) {
    const int fd = board::WatchdogOpen();
    ASSERT_GE(fd, 0);
    // The descriptor is expected to be opened close-on-exec.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(board::WatchdogEnable(fd), 0);
    clock_.advanceUs(5000000);
    EXPECT_EQ(board::WatchdogKeepAlive(fd), 0);
    EXPECT_EQ(board::WatchdogClose(fd), 0);
    EXPECT_EQ(read("/vboard/watchdog.log"),
              "1367409600.000000 open\n"
              "1367409600.000000 enable\n"
              "1367409605.000000 keepalive\n"
              "1367409605.000000 close\n");
}

// Each case gives a log of virtual-time requests and the run's end. The expectations show that
// longestGap counts only the gaps after the first keep-alive gap. longestUnfed also counts the
// first gap and, when no close follows, the time from the last keep-alive to endSec: in the second
// case 100 - 7 = 93.
TEST(WatchdogRun, GapsOfOneRun) {
    struct Case {
        const char* what;
        const char* log;
        double endSec;
        vboard::WatchdogRun want;
    };
    // Orderly run: keep-alives at 10, 14.5, 19.5, 25 and 26 give gaps 4.5, 5, 5.5 and 1, so
    // firstGap is 4.5 and longestGap 5.5; the close at 26 means endSec 99 adds nothing.
    const Case cases[] = {
        {"orderly run", "10.0 open\n10.0 enable\n10.0 keepalive\n14.5 keepalive\n"
                        "19.5 keepalive\n25.0 keepalive\n26.0 keepalive\n26.0 close\n",
         99, {true, 5, 4.5, 5.5, 5.5}},
        {"keep-alives stop, never closed", "0 open\n0 enable\n0 keepalive\n2 keepalive\n"
                                           "7 keepalive\n",
         100, {true, 3, 2, 5, 93}},
        {"closed after a long silence", "0 open\n0 enable\n0 keepalive\n70 keepalive\n70 close\n",
         80, {true, 2, 70, 0, 70}},
        {"never armed", "0 open\n0 close\n", 50, {false, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream log(c.log);
        const vboard::WatchdogRun w = vboard::SummarizeWatchdogRun(log, c.endSec);
        EXPECT_EQ(w.armed, c.want.armed);
        EXPECT_EQ(w.keepAlives, c.want.keepAlives);
        EXPECT_DOUBLE_EQ(w.firstGap, c.want.firstGap);
        EXPECT_DOUBLE_EQ(w.longestGap, c.want.longestGap);
        EXPECT_DOUBLE_EQ(w.longestUnfed, c.want.longestUnfed);
    }
}

TEST_F(DevicesTest, RequestsOnOtherFilesOrMissingDevicesFail) {
    const int other = open(host("/dev/pwm3").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // errno is cleared first so that ENOTTY below can only come from the keep-alive on the PWM
    // descriptor.
    errno = 0;
    EXPECT_EQ(board::WatchdogKeepAlive(other), -1);
    EXPECT_EQ(errno, ENOTTY);
    rtc_time tm{};
    EXPECT_EQ(board::RtcReadTime(other, &tm), -1);
    close(other);
    EXPECT_EQ(board::WatchdogKeepAlive(other), -1);  // closed
    // Without the device node the open fails, and nothing in this test reached the watchdog's
    // request log.
    std::filesystem::remove(host("/dev/watchdog"));
    EXPECT_EQ(board::WatchdogOpen(), -1);
    EXPECT_TRUE(vboard::DeviceRequests("watchdog").empty());
}

TEST_F(DevicesTest, InjectedFaultsFailTheNextRequests) {
    const int fd = board::WatchdogOpen();
    // The count written here makes the next two requests fail; the open before it is logged
    // normally and the third keep-alive succeeds.
    write("/vboard/watchdog.fail", "2");
    EXPECT_EQ(board::WatchdogKeepAlive(fd), -1);
    EXPECT_EQ(board::WatchdogKeepAlive(fd), -1);
    EXPECT_EQ(board::WatchdogKeepAlive(fd), 0);
    board::WatchdogClose(fd);
    EXPECT_EQ(vboard::DeviceRequests("watchdog"),
              (std::vector<std::string>{"open", "failed (injected)", "failed (injected)",
                                        "keepalive", "close"}));
}

TEST_F(DevicesTest, BuzzerRejectsAPatternOfMoreThanFourPairs) {
    const int fd = open(host("/dev/pwm3").c_str(), O_RDWR);
    BuzzerParam_t p{};
    // One pair more than the four a pattern may hold.
    p.size = 5;
    EXPECT_EQ(board::PwmSetPattern(fd, p), -1);
    EXPECT_EQ(board::PwmCommand(fd, 0x7777), -1);
    close(fd);
}

}  // namespace
