#include "core/rtctime.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "board_io.h"

namespace {

using RtcTest = BoardIoTest;

TEST_F(RtcTest, SetWritesTheBrokenDownUtcTime) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(rtc_settime(1367928299), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The trace shows the raw record fields: years since 1900, month 0-11.
    EXPECT_NE(err.find("D__,RTCTIME_"), std::string::npos);
    EXPECT_NE(err.find(": RtcSetTime(1367928299)\n"), std::string::npos);
    EXPECT_NE(err.find(": RTC Write : 0113/04/07 12:04:59...."), std::string::npos);
    EXPECT_EQ(vboard::DeviceRequests("rtc"), std::vector<std::string>{"set 2013-05-07 12:04:59"});
}

TEST_F(RtcTest, SetFailsWithoutTheDeviceOrWhenTheRequestFails) {
    write("/vboard/rtc.fail", "1");
    EXPECT_EQ(rtc_settime(1367928299), -1);
    EXPECT_EQ(rtc_settime(1367928299), 0);  // the next try succeeds
    std::filesystem::remove(host("/dev/rtc0"));
    EXPECT_EQ(rtc_settime(1367928299), -1);
}

TEST_F(RtcTest, GetReadsTheRunningClock) {
    ASSERT_EQ(rtc_settime(1367928299), 0);
    clock_.advanceUs(61000000);
    time_t t = 0;
    EXPECT_EQ(rtc_gettime(&t), 0);
    EXPECT_EQ(t, 1367928299 + 61);
}

// A clock that lost its date is set to 1 January 2009 at the time of day it
// kept; the date is taken as UTC whatever the process time zone.
TEST_F(RtcTest, GetRepairsAClockBefore2009) {
    const char* oldTz = std::getenv("TZ");
    setenv("TZ", "KST-9", 1);
    tzset();
    ASSERT_EQ(rtc_settime(946730096), 0);  // 2000-01-01 12:34:56 UTC
    time_t t = 0;
    EXPECT_EQ(rtc_gettime(&t), 0);
    EXPECT_EQ(t, 1230813296);  // 2009-01-01 12:34:56 UTC
    EXPECT_EQ(vboard::DeviceRequests("rtc").back(), "set 2009-01-01 12:34:56");
    if (oldTz)
        setenv("TZ", oldTz, 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(RtcTest, GetRetriesOnceAfter20ms) {
    clock_.setAutoAdvance(true);
    write("/vboard/rtc.fail", "1");
    time_t t = 0;
    const int64_t t0 = clock_.monoNowUs();
    EXPECT_EQ(rtc_gettime(&t), 0);
    EXPECT_EQ(clock_.monoNowUs() - t0, 20000);
    EXPECT_EQ(t, 1367409600 + 0);
    // Both reads failing give no time at all.
    write("/vboard/rtc.fail", "2");
    t = 7;
    EXPECT_EQ(rtc_gettime(&t), -1);
    EXPECT_EQ(t, 7);
    std::filesystem::remove(host("/dev/rtc0"));
    EXPECT_EQ(rtc_gettime(&t), -1);
}

}  // namespace
