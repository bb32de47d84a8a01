/*
 * Gives the program one swappable source of wall time, monotonic time and sleeping, chosen at run
 * time through an atomic pointer that starts on the real clock. RealClock passes each call to the
 * system. ScaledClock runs time from a steady-clock origin multiplied by a factor, with a settable
 * wall offset. ManualClock moves only when advanced, or on each sleep when auto-advance is on. The
 * ws_ functions at the end send their callers through whichever clock is selected, so one setClock
 * call changes them all.
 */
#include "board/clock.h"

#include <cerrno>

namespace board {

int64_t toUs(const timeval& tv) { return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec; }

// C++ division truncates toward zero, so -1500000 gives -1 s and -500000 us; the correction turns
// that into -2 s and 500000 us, keeping tv_usec in 0..999999.
timeval fromUs(int64_t us) {
    timeval tv{};
    tv.tv_sec = time_t(us / 1000000);
    tv.tv_usec = suseconds_t(us % 1000000);
    if (tv.tv_usec < 0) {
        tv.tv_usec += 1000000;
        tv.tv_sec -= 1;
    }
    return tv;
}

namespace {

// Zero or negative spans return at once. On EINTR nanosleep leaves the time still to sleep in ts,
// which the loop passes back in, so signals never shorten the sleep.
void realSleepUs(int64_t us) {
    if (us <= 0) return;
    timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

RealClock g_realClock;
// setClock's release store pairs with clock()'s acquire load, so a clock set up before it is
// published is seen whole by other threads.
std::atomic<Clock*> g_clock{&g_realClock};

}  // namespace

// ---- real --------------------------------------------------------------

timeval RealClock::wallNow() {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    return tv;
}

int RealClock::setWall(const timeval& tv) { return ::settimeofday(&tv, nullptr); }

int64_t RealClock::monoNowUs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void RealClock::sleepUs(int64_t us) { realSleepUs(us); }

bool RealClock::waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                        int64_t timeoutUs, const std::function<bool()>& pred) {
    return cv.wait_for(lk, std::chrono::microseconds(timeoutUs), pred);
}

// ---- scaled ------------------------------------------------------------

ScaledClock::ScaledClock(const timeval& start, double factor,
                         std::chrono::steady_clock::time_point origin)
    : origin_(origin),
      factor_(factor > 0 ? factor : 1.0),
      wallOffsetUs_(toUs(start)) {}

int64_t ScaledClock::realElapsedUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 origin_)
        .count();
}

timeval ScaledClock::wallNow() {
    // Scaled outside the lock; only the offset needs mu_. With factor 2 and 3 s of real time
    // elapsed, the wall reads 6 s past the start.
    const int64_t virt = int64_t(double(realElapsedUs()) * factor_);
    std::lock_guard<std::mutex> g(mu_);
    return fromUs(wallOffsetUs_ + virt);
}

int ScaledClock::setWall(const timeval& tv) {
    const int64_t virt = int64_t(double(realElapsedUs()) * factor_);
    std::lock_guard<std::mutex> g(mu_);
    // The offset is chosen so that wallNow at this instant returns tv; monotonic time is left
    // untouched.
    wallOffsetUs_ = toUs(tv) - virt;
    return 0;
}

int64_t ScaledClock::monoNowUs() { return int64_t(double(realElapsedUs()) * factor_); }

// A virtual span of 1 s at factor 10 sleeps 100 ms of real time.
void ScaledClock::sleepUs(int64_t us) { realSleepUs(int64_t(double(us) / factor_)); }

bool ScaledClock::waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                          int64_t timeoutUs, const std::function<bool()>& pred) {
    return cv.wait_for(lk, std::chrono::microseconds(int64_t(double(timeoutUs) / factor_)), pred);
}

// ---- manual ------------------------------------------------------------

ManualClock::ManualClock(const timeval& start) : wallUs_(toUs(start)) {}

timeval ManualClock::wallNow() {
    std::lock_guard<std::mutex> g(mu_);
    return fromUs(wallUs_);
}

int ManualClock::setWall(const timeval& tv) {
    std::lock_guard<std::mutex> g(mu_);
    wallUs_ = toUs(tv);
    return 0;
}

int64_t ManualClock::monoNowUs() {
    std::lock_guard<std::mutex> g(mu_);
    return monoUs_;
}

void ManualClock::sleepUs(int64_t us) {
    std::unique_lock<std::mutex> lk(mu_);
    if (us <= 0) return;
    // With auto-advance on, a sleep moves both clocks forward by the span at once and wakes the
    // other sleepers.
    if (autoAdvance_) {
        monoUs_ += us;
        wallUs_ += us;
        moved_.notify_all();
        return;
    }
    const int64_t deadline = monoUs_ + us;
    ++sleepers_;
    // Waits until advanceUs reaches the deadline or auto-advance is switched on; sleepers_ counts
    // the threads waiting here.
    moved_.wait(lk, [&] { return monoUs_ >= deadline || autoAdvance_; });
    --sleepers_;
}

bool ManualClock::waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                          int64_t timeoutUs, const std::function<bool()>& pred) {
    // The deadline is in this clock's monotonic time. mu_ is taken here while the caller's lock is
    // held.
    const int64_t deadline = monoNowUs() + timeoutUs;
    while (!pred()) {
        if (monoNowUs() >= deadline) return false;
        // The caller's condition and this clock's moves are signalled apart:
        // look again every real millisecond.
        cv.wait_for(lk, std::chrono::milliseconds(1));
        bool advance = false;
        {
            std::lock_guard<std::mutex> g(mu_);
            advance = autoAdvance_;
        }
        // When auto-advance is on and the condition is still false, the clock jumps straight to
        // the deadline, so the next pass returns false instead of waiting out the timeout in real
        // time.
        if (advance && !pred()) {
            const int64_t left = deadline - monoNowUs();
            if (left > 0) advanceUs(left);
        }
    }
    return true;
}

void ManualClock::advanceUs(int64_t us) {
    std::lock_guard<std::mutex> g(mu_);
    // Non-positive amounts leave the time unchanged but still wake sleepers to check again.
    if (us > 0) {
        monoUs_ += us;
        wallUs_ += us;
    }
    moved_.notify_all();
}

void ManualClock::setAutoAdvance(bool on) {
    std::lock_guard<std::mutex> g(mu_);
    autoAdvance_ = on;
    moved_.notify_all();
}

int ManualClock::sleepers() {
    std::lock_guard<std::mutex> g(mu_);
    return sleepers_;
}

// ---- selection ---------------------------------------------------------

Clock& clock() { return *g_clock.load(std::memory_order_acquire); }

// Null selects the real clock again.
void setClock(Clock* c) { g_clock.store(c ? c : &g_realClock, std::memory_order_release); }

}  // namespace board

int ws_gettimeofday(struct timeval* tv) {
    *tv = board::clock().wallNow();
    return 0;
}

int ws_settimeofday(const struct timeval* tv) { return board::clock().setWall(*tv); }

time_t ws_time(time_t* t) {
    const time_t now = board::clock().wallNow().tv_sec;
    if (t) *t = now;
    return now;
}

int64_t ws_mono_us() { return board::clock().monoNowUs(); }
// Truncates toward zero: 1999 us reads as 1 ms.
int64_t ws_mono_ms() { return board::clock().monoNowUs() / 1000; }
void ws_usleep(int64_t us) { board::clock().sleepUs(us); }
void ws_msleep(int64_t ms) { board::clock().sleepUs(ms * 1000); }
void ws_sleep(unsigned s) { board::clock().sleepUs(int64_t(s) * 1000000); }
