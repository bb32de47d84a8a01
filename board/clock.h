// The one clock of the program. Every read of the time, every sleep and every
// timed wait of the recorder goes through here, so that the same code runs on
// the board's real clock, on a scaled virtual clock (whole-program runs on the
// host) and on a manual clock that a unit test sets and advances.
//
// Wall time is calendar time (file names, five-minute cuts, hourly logs).
// Monotonic time measures durations ("open for longer than 600 s").
#pragma once

#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <atomic>
#include <functional>
#include <mutex>

// Dates run to 2049: the board build uses a 64-bit time_t (_TIME_BITS=64).
static_assert(sizeof(time_t) >= 8, "time_t must outlast 2038");

namespace board {

class Clock {
public:
    virtual ~Clock() = default;
    virtual timeval wallNow() = 0;
    virtual int setWall(const timeval& tv) = 0;  // 0 or -1, like settimeofday
    virtual int64_t monoNowUs() = 0;
    virtual void sleepUs(int64_t us) = 0;
    // Waits on cv (whose mutex lk holds) until pred() is true or timeoutUs of
    // clock time have passed. Returns pred().
    virtual bool waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                         int64_t timeoutUs, const std::function<bool()>& pred) = 0;
};

// The board's own clock: the real system calls.
class RealClock final : public Clock {
public:
    timeval wallNow() override;
    int setWall(const timeval& tv) override;
    int64_t monoNowUs() override;
    void sleepUs(int64_t us) override;
    bool waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, int64_t timeoutUs,
                 const std::function<bool()>& pred) override;
};

// Virtual time = start + factor x real elapsed time since `origin` (by
// default the clock's creation); sleeps and waits last 1/factor of their
// virtual length. Setting the wall time shifts only the wall clock, as
// settimeofday does on the board.
class ScaledClock final : public Clock {
public:
    ScaledClock(const timeval& start, double factor,
                std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now());
    timeval wallNow() override;
    int setWall(const timeval& tv) override;
    int64_t monoNowUs() override;
    void sleepUs(int64_t us) override;
    bool waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, int64_t timeoutUs,
                 const std::function<bool()>& pred) override;
    double factor() const { return factor_; }

private:
    int64_t realElapsedUs() const;
    const std::chrono::steady_clock::time_point origin_;
    const double factor_;
    std::mutex mu_;
    int64_t wallOffsetUs_;  // wall microseconds at origin (changed by setWall)
};

// Time moves only when a test says so. A sleeping thread wakes once another
// thread has advanced the clock past its deadline; with auto-advance on, a
// sleep moves the clock itself (for single-threaded tests of code that sleeps).
class ManualClock final : public Clock {
public:
    explicit ManualClock(const timeval& start = {1367409600, 0});
    timeval wallNow() override;
    int setWall(const timeval& tv) override;
    int64_t monoNowUs() override;
    void sleepUs(int64_t us) override;
    bool waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, int64_t timeoutUs,
                 const std::function<bool()>& pred) override;
    void advanceUs(int64_t us);
    void setAutoAdvance(bool on);
    int sleepers();  // threads blocked in sleepUs right now

private:
    std::mutex mu_;
    std::condition_variable moved_;
    int64_t monoUs_ = 0;
    int64_t wallUs_;
    bool autoAdvance_ = false;
    int sleepers_ = 0;
};

// The clock in use. Defaults to the real clock; a test or the virtual board
// installs another before any thread starts.
Clock& clock();
void setClock(Clock* c);  // nullptr restores the real clock

// The clock of a run, chosen at start-up. On the board the real clock stays
// (board/clock_target.cpp). On the virtual board (vboard/clock.cpp) it comes
// from the environment its launcher sets: WAYSCRIBE_TIME_SCALE (factor,
// default 1) and WAYSCRIBE_START_TIME (wall seconds at start);
// WAYSCRIBE_CLOCK_ORIGIN (steady-clock nanoseconds) is the real instant of
// that start when the virtual board started the clock before the program.
// Without the first two, the real clock stays.
void setClockFromEnvironment();

int64_t toUs(const timeval& tv);
timeval fromUs(int64_t us);

}  // namespace board

// The calls the recorder's own code uses in place of the system's.
int ws_gettimeofday(struct timeval* tv);
int ws_settimeofday(const struct timeval* tv);
time_t ws_time(time_t* t);
int64_t ws_mono_us();
int64_t ws_mono_ms();
void ws_usleep(int64_t us);
void ws_msleep(int64_t ms);
void ws_sleep(unsigned s);
