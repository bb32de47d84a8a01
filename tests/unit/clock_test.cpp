/*
 * Checks the board's test clocks and the clock switch. A ManualClock moves only through advanceUs,
 * or through its own sleeps and waits when auto-advance is on. A ScaledClock runs its virtual time
 * a fixed factor faster than real time. setClock decides which clock the ws_ time calls read. Wall
 * and monotonic time are read separately, and setting the wall time leaves the monotonic reading
 * alone.
 */
#include "board/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ManualClock, MovesOnlyWhenTold) {
    board::ManualClock c({1000, 0});
    const int64_t m0 = c.monoNowUs();
    // The real 5 ms sleep shows that neither reading follows the host clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(c.wallNow().tv_sec, 1000);
    EXPECT_EQ(c.monoNowUs(), m0);
    // 1500000 us is 1 s and 500000 us, so the wall time goes from 1000.0 to 1001.5.
    c.advanceUs(1500000);
    EXPECT_EQ(c.wallNow().tv_sec, 1001);
    EXPECT_EQ(c.wallNow().tv_usec, 500000);
    EXPECT_EQ(c.monoNowUs(), m0 + 1500000);
    // Setting the wall time jumps the calendar, not the monotonic time.
    c.setWall({5000, 0});
    EXPECT_EQ(c.wallNow().tv_sec, 5000);
    EXPECT_EQ(c.monoNowUs(), m0 + 1500000);
}

TEST(ManualClock, SleeperWakesWhenAnotherThreadAdvancesPastItsDeadline) {
    board::ManualClock c({0, 0});
    std::atomic<bool> woke{false};
    std::thread t([&] {
        c.sleepUs(100000);
        woke = true;
    });
    while (c.sleepers() == 0) std::this_thread::yield();
    c.advanceUs(99999);
    // After 99999 us the deadline is still one microsecond away; the 20 ms real pause gives a
    // wrongly woken thread time to set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke.load());
    c.advanceUs(1);
    t.join();
    EXPECT_TRUE(woke.load());
}

TEST(ManualClock, AutoAdvanceLetsASleepMoveTheClock) {
    board::ManualClock c({0, 0});
    c.setAutoAdvance(true);
    // With auto-advance a sleep moves the clock by its length instead of blocking, and the
    // monotonic time of a clock built at wall {0, 0} starts at 0.
    c.sleepUs(250000);
    EXPECT_EQ(c.monoNowUs(), 250000);
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(mu);
    // The predicate never holds, so waitFor runs its full 2000000 us and returns false, leaving
    // the clock at 250000 + 2000000 or later.
    EXPECT_FALSE(c.waitFor(lk, cv, 2000000, [] { return false; }));
    EXPECT_GE(c.monoNowUs(), 2250000);
}

TEST(ScaledClock, AdvancesAtItsFactor) {
    board::ScaledClock c({1000, 0}, 20.0);
    const int64_t before = c.monoNowUs();
    const timeval w0 = c.wallNow();
    const int64_t m0 = c.monoNowUs();
    const auto r0 = std::chrono::steady_clock::now();
    c.sleepUs(1000000);  // one virtual second: 50 ms real
    const double real =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    const int64_t virt = c.monoNowUs() - m0;
    EXPECT_GE(virt, 1000000);
    // At factor 20, 200 ms of real overrun on a busy host shows as 4000000 virtual microseconds.
    EXPECT_LT(virt, 1000000 + 20 * 200000);  // generous for a loaded machine
    EXPECT_GE(real, 0.045);
    EXPECT_LT(real, 0.5);
    // The wall clock moves with the monotonic one: its span lies between the
    // monotonic spans read inside and around it (a loaded host may stop this
    // thread between any two reads).
    const int64_t wall = board::toUs(c.wallNow()) - board::toUs(w0);
    const int64_t around = c.monoNowUs() - before;
    EXPECT_GE(wall, virt - 2);
    EXPECT_LE(wall, around + 2);
    c.setWall({50000, 0});
    EXPECT_EQ(c.wallNow().tv_sec, 50000);
}

TEST(ScaledClock, TimedWaitLastsItsScaledLength) {
    board::ScaledClock c({0, 0}, 10.0);
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(mu);
    const int64_t m0 = c.monoNowUs();
    EXPECT_FALSE(c.waitFor(lk, cv, 500000, [] { return false; }));
    EXPECT_GE(c.monoNowUs() - m0, 500000);
}

TEST(ClockSelection, TheRecorderCallsUseTheInstalledClock) {
    board::ManualClock c({1367409600, 250000});
    board::setClock(&c);
    timeval tv{};
    ws_gettimeofday(&tv);
    EXPECT_EQ(tv.tv_sec, 1367409600);
    EXPECT_EQ(ws_time(nullptr), 1367409600);
    c.setAutoAdvance(true);
    // The manual clock's monotonic time starts at 0 while its wall time does not, so 1500 ms of
    // auto-advanced sleep reads as exactly 1500 from ws_mono_ms.
    ws_msleep(1500);
    EXPECT_EQ(ws_mono_ms(), 1500);
    timeval set{1400000000, 0};
    ws_settimeofday(&set);
    EXPECT_EQ(ws_time(nullptr), 1400000000);
    // With no clock installed the calls read the host clock, which is past the 1400000000 the
    // manual clock was last set to.
    board::setClock(nullptr);
    EXPECT_GT(ws_time(nullptr), 1700000000);
}

}  // namespace
