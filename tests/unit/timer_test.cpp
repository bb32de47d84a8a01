#include "app/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "board/watchdog.h"
#include "board_io.h"
#include "core/buzled.h"
#include "core/orlin.h"
#include "app/startup.h"

namespace {

class TimerTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        clock_.setAutoAdvance(true);  // each 100 ms poll moves the clock
        fd_wdt = board::WatchdogOpen();
        ASSERT_GE(fd_wdt, 0);
        gblSetQuit(2);
        TimerStart();
    }
    void TearDown() override {
        vboard::SetShellHandler("echo", nullptr);
        board::WatchdogClose(fd_wdt);
        fd_wdt = -1;
        BoardIoTest::TearDown();
    }

    // Polls until the next second's work has run; every watched thread
    // makes progress in that second unless it is stalled.
    void tick(bool ctrlStalled = false) {
        moveCounters(ctrlStalled);
        for (int poll = 0; poll < 20; ++poll)
            if (TimerPoll()) return;
        FAIL() << "no tick within 2 s";
    }
    void moveCounters(bool ctrlStalled = false) {
        for (auto* c : {&g_cnt_main, &g_cnt_cap, &g_cnt_gps, &g_cnt_gnsr, &g_cnt_writer,
                        &g_cnt_speech_enc, &g_cnt_log, &g_cnt_aewb})
            LivenessTick(*c);
        if (!ctrlStalled) LivenessTick(g_cnt_ctrl);
    }
    void ticks(int n, bool ctrlStalled = false) {
        for (int i = 0; i < n; ++i) tick(ctrlStalled);
    }

    int keepAlives() const {
        const auto r = vboard::DeviceRequests("watchdog");
        return int(std::count(r.begin(), r.end(), "keepalive"));
    }
};

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST_F(TimerTest, PowerUpSequenceCountsTicks) {
    testing::internal::CaptureStderr();
    ticks(44);
    EXPECT_EQ(gblGetPowerStatus(), POWER_STATUS_EMPTY);
    tick();
    EXPECT_EQ(gblGetPowerStatus(), POWER_STATUS_NORMAL);
    ticks(59);
    EXPECT_EQ(gblGetPowerStatus(), POWER_STATUS_NORMAL);
    tick();
    EXPECT_EQ(gblGetPowerStatus(), POWER_STATUS_FULL);
    ticks(5);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(err, "CHANGE POWER SEQ: EMPTY => NORMAL"), 1);
    EXPECT_EQ(countOf(err, "CHANGE POWER SEQ: NORMAL => FULL"), 1);
    EXPECT_EQ(countOf(err, "CAUTION"), 0);
}

TEST_F(TimerTest, KeepAliveEveryFifthTick) {
    ticks(4);
    EXPECT_EQ(keepAlives(), 0);
    tick();
    EXPECT_EQ(keepAlives(), 1);
    ticks(15);
    EXPECT_EQ(keepAlives(), 4);
}

TEST_F(TimerTest, FatalCodeFreezesEverything) {
    ticks(50);
    ASSERT_EQ(keepAlives(), 10);
    gblSetFatalErrorCode(ERROR_CODE_SD_ERROR);
    for (int poll = 0; poll < 1200; ++poll) EXPECT_EQ(TimerPoll(), 0);  // two minutes
    EXPECT_EQ(keepAlives(), 10);
    EXPECT_EQ(gblGetPowerStatus(), POWER_STATUS_NORMAL);
    EXPECT_EQ(gblGetReboot(), 0);  // no liveness verdict either

    // Only its own ticks count: 55 more are needed for FULL.
    gblClearFatalErrorCode();
    ticks(54);
    EXPECT_EQ(gblGetPowerStatus(), POWER_STATUS_NORMAL);
    tick();
    EXPECT_EQ(gblGetPowerStatus(), POWER_STATUS_FULL);
}

TEST_F(TimerTest, ClockJumpGivesOneTick) {
    ticks(3);
    timeval tv{};
    ws_gettimeofday(&tv);
    tv.tv_sec += 3600;
    ws_settimeofday(&tv);
    int work = 0;
    for (int poll = 0; poll < 9; ++poll) work += TimerPoll();
    EXPECT_EQ(work, 1);
    ticks(1);  // the fifth tick: the first keep-alive
    EXPECT_EQ(keepAlives(), 1);
}

// A loaded board wakes the thread late: every second that passed still
// counts, so the keep-alive comes every fifth second and the power-up
// sequence keeps time. The liveness checks among the seconds caught up on
// come at once: only the first judges, the others would see no time.
TEST_F(TimerTest, LateWakeUpsLoseNoSecond) {
    testing::internal::CaptureStderr();
    const time_t start = ws_time(nullptr);
    int counted = 0;
    for (const int64_t lateUs : {0, 1300000, 0, 2500000, 400000, 4900000, 0, 9000000, 100000,
                                 30000000}) {
        moveCounters();
        clock_.advanceUs(lateUs);
        counted += TimerPoll();
        const int passed = int(ws_time(nullptr) - start);
        ASSERT_EQ(counted, passed) << "after a wake-up " << lateUs << " us late";
        EXPECT_EQ(keepAlives(), passed / 5);
    }
    EXPECT_EQ(gblGetPowerStatus(), POWER_STATUS_NORMAL);  // 45 to 104 seconds
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "CAUTION"), 0);
}

// The time a wake-up's own work takes (here a slow command switching alarm
// output 1 off) is caught up like a late wake-up: the next wake-up counts
// every second that passed, and the keep-alive keeps its five-second period.
TEST_F(TimerTest, SecondsInsideTheTimersOwnWorkAreCaughtUp) {
    constexpr int64_t kSlowUs = 3000000;
    vboard::SetShellHandler("echo", [this](const std::vector<std::string>& w) {
        if (w.size() == 4 && w[1] == "none" && w[3].find("alarmout1") != std::string::npos)
            clock_.advanceUs(kSlowUs);
        return 0;
    });
    g_usrcfg.alarmOut1 = 1;
    gblSetAlarm1On(1);
    const time_t start = ws_time(nullptr);
    int counted = 0;
    while (gblGetAlarm1On() == 1) {
        moveCounters();
        counted += TimerPoll();
    }
    ASSERT_GE(ws_time(nullptr) - start, counted + kSlowUs / 1000000) << "the command took no time";
    // From the next wake-up on, every second that passed has been counted.
    while (ws_time(nullptr) - start < 12) {
        moveCounters();
        counted += TimerPoll();
        const int passed = int(ws_time(nullptr) - start);
        ASSERT_EQ(counted, passed);
        EXPECT_EQ(keepAlives(), passed / 5);
    }
}

TEST_F(TimerTest, StalledThreadEndsTheRunAtTheTwentyFourthFailedCheck) {
    testing::internal::CaptureStderr();
    ticks(5, true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(err, "CAUTION: main:5 ctrl:0 "), 1);
    EXPECT_EQ(gblGetQuit(), 2);

    ticks(22 * 5, true);  // 23 failed checks
    EXPECT_EQ(gblGetQuit(), 2);
    EXPECT_EQ(gblGetReboot(), 0);
    testing::internal::CaptureStderr();
    ticks(5, true);  // the 24th
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(err, "Thread blocked during 2 minutes... reboot!!"), 1);
    EXPECT_EQ(gblGetQuit(), 1);
    EXPECT_EQ(gblGetReboot(), 1);
    EXPECT_EQ(keepAlives(), 24);  // the verdict does not stop the keep-alives

    testing::internal::CaptureStderr();
    ticks(5, true);  // every further failed check reports again
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(err, "Thread blocked during 2 minutes"), 1);
}

TEST_F(TimerTest, OneGoodCheckClearsTheFailedCount) {
    // A thread standing still for a while (the capture thread re-configuring)
    // is tolerated: the count starts again after a check where all moved.
    ticks(23 * 5, true);
    ticks(5);
    ticks(23 * 5, true);
    EXPECT_EQ(gblGetReboot(), 0);
    EXPECT_EQ(gblGetQuit(), 2);
}

TEST_F(TimerTest, LivenessCheckRunsWithoutWatchdog) {
    board::WatchdogClose(fd_wdt);
    fd_wdt = -1;
    ticks(24 * 5, true);
    EXPECT_EQ(gblGetReboot(), 1);
}

TEST_F(TimerTest, CounterOfAThreadNotInTheProgramIsNotJudged) {
    // The counters of the worker threads that the liveness check may watch.
    const struct {
        int thread;
        std::atomic<int>* counter;
    } counters[] = {
        {THREAD_TYPE_CTRL, &g_cnt_ctrl},         {THREAD_TYPE_GPS, &g_cnt_gps},
        {THREAD_TYPE_GSNR, &g_cnt_gnsr},         {THREAD_TYPE_SPEECH_ENC, &g_cnt_speech_enc},
        {THREAD_TYPE_LOG, &g_cnt_log},           {THREAD_TYPE_CAPTURE, &g_cnt_cap},
        {THREAD_TYPE_CAPTURE, &g_cnt_writer},    {THREAD_TYPE_CAPTURE, &g_cnt_aewb},
    };
    int absent = -1;
    for (const auto& c : counters)
        if (!ThreadInProgram(c.thread)) absent = c.thread;
    if (absent < 0) GTEST_SKIP() << "every watched thread is part of the program";
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) {
        LivenessTick(g_cnt_main);
        for (const auto& c : counters)
            if (c.thread != absent) LivenessTick(*c.counter);
        while (!TimerPoll()) {
        }
    }
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "CAUTION"), 0);
}

TEST_F(TimerTest, AlarmOutputOneGoesOffAtTheSetTimePlusTwo) {
    struct Case {
        int alarmOut1;
        int offAtTick;  // 0: never
    };
    for (const Case c : {Case{5, 7}, Case{1, 3}, Case{0, 0}}) {
        SCOPED_TRACE(c.alarmOut1);
        g_usrcfg.alarmOut1 = c.alarmOut1;
        AlarmOut(0, 0);
        gblSetAlarm1On(1);
        for (int t = 1; t <= 20; ++t) {
            tick();
            const bool off = c.offAtTick != 0 && t >= c.offAtTick;
            ASSERT_EQ(led("alarmout1"), off ? "off" : "on") << "tick " << t;
            ASSERT_EQ(gblGetAlarm1On(), off ? 0 : 1) << "tick " << t;
        }
        gblSetAlarm1On(0);
    }
}

}  // namespace
