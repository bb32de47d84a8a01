#define TRACE_TAG "TIMER_____"
#include "app/timer.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include "board/clock.h"
#include "board/trace.h"
#include "board/watchdog.h"
#include "core/buzled.h"
#include "core/global.h"
#include "core/orlin.h"
#include "app/startup.h"
#include "core/util.h"
#include "recording/writer.h"
#include "sensors/gsnr.h"

namespace {

constexpr int kChecksPerKeepAlive = 5;  // seconds between keep-alives and checks
constexpr int kFailedChecksToReboot = 24;  // two minutes of failed checks
constexpr int kPowerNormalTick = 45;
constexpr int kPowerFullTick = 105;
constexpr int kMainThread = -1;

// The counters of the liveness check in the order of its CAUTION line, each
// with the thread that moves it (the capture thread starts the writer and
// AE/AWB threads).
struct Watched {
    std::atomic<int>* counter;
    int thread;
};
constexpr Watched kWatched[] = {
    {&g_cnt_main, kMainThread},           {&g_cnt_ctrl, THREAD_TYPE_CTRL},
    {&g_cnt_cap, THREAD_TYPE_CAPTURE},    {&g_cnt_gps, THREAD_TYPE_GPS},
    {&g_cnt_gnsr, THREAD_TYPE_GSNR},      {&g_cnt_writer, THREAD_TYPE_CAPTURE},
    {&g_cnt_speech_enc, THREAD_TYPE_SPEECH_ENC}, {&g_cnt_log, THREAD_TYPE_LOG},
    {&g_cnt_aewb, THREAD_TYPE_CAPTURE},
};
constexpr int kNumWatched = int(std::size(kWatched));

// TimerSecond's memory.
int g_snapshot[kNumWatched];
int g_secondCount = 0;
int g_failedChecks = 0;

// CheckPowerStatus's count of its calls.
int g_powerTicks = 0;

// TimerThread's memory: the wall second and the monotonic time of the last
// tick, and the seconds alarm output 1 has been on.
time_t g_lastSec = 0;
int64_t g_lastTickMonoUs = 0;
int g_alarm1OnSec = 0;

// A counter whose thread is not part of the program cannot move; only the
// threads the program runs are judged.
bool watched(const Watched& w) { return w.thread == kMainThread || ThreadInProgram(w.thread); }

void keepAlive() {
    if (fd_wdt < 0) return;
    board::WatchdogKeepAlive(fd_wdt);
    DBG("watchdog update\n");
}

// Whether a liveness check may still judge in this wake-up: the seconds a
// late wake-up catches up on come at once, and a second check among them
// would see counters that had no time to move.
bool g_mayJudge = true;

// The liveness check of the fifth second: every watched counter must have
// moved since the last check.
void checkLiveness() {
    if (!g_mayJudge) return;
    g_mayJudge = false;
    int diff[kNumWatched];
    bool allMoved = true;
    for (int i = 0; i < kNumWatched; ++i) {
        const int now = kWatched[i].counter->load(std::memory_order_relaxed);
        diff[i] = now - g_snapshot[i];
        g_snapshot[i] = now;
        if (diff[i] == 0 && watched(kWatched[i])) allMoved = false;
    }
    if (allMoved) {
        g_failedChecks = 0;
        return;
    }
    DBG("CAUTION: main:%d ctrl:%d cap:%d gps:%d gnsr:%d writer:%d speech_enc:%d log:%d aewb:%d\n",
        diff[0], diff[1], diff[2], diff[3], diff[4], diff[5], diff[6], diff[7], diff[8]);
    // Not reset by the report: every further failed check reports again.
    if (++g_failedChecks >= kFailedChecksToReboot) {
        ERR("Thread blocked during 2 minutes... reboot!!\n");
        SET_ERROR(ERROR_CODE_SW_WDT);
    }
}

// Alarm output 1 stays on for its set seconds: switched off at the
// (alarmOut1 + 2)-th second after it went on. The count is cleared only when
// the output goes off.
void alarmOut1Second() {
    if (g_usrcfg.alarmOut1 == 0 || gblGetAlarm1On() != 1) return;
    if (++g_alarm1OnSec <= g_usrcfg.alarmOut1 + 1) return;
    AlarmOut(0, 1);
    gblSetAlarm1On(0);
    g_alarm1OnSec = 0;
    DBG("ALARM 1 OUT OFF\n");
}

int ringPos(const std::atomic<uint32_t>& pos) { return int(pos.load(std::memory_order_relaxed)); }

}  // namespace

int TimerSecond() {
    CheckHystMode();
    DBG("V(%d, %d, %d), A(%d, %d, %d)\n", ringPos(g_VideoBuffer.head),
        ringPos(g_VideoBuffer.tail_normal), ringPos(g_VideoBuffer.tail_event),
        ringPos(g_AudioBuffer.head), ringPos(g_AudioBuffer.tail_normal),
        ringPos(g_AudioBuffer.tail_event));
    if (++g_secondCount < kChecksPerKeepAlive) return 0;
    g_secondCount = 0;
    // The keep-alive does not depend on the verdict: a blocked thread ends
    // the run through SET_ERROR, not through a watchdog reset.
    keepAlive();
    checkLiveness();
    return 0;
}

void CheckPowerStatus() {
    const int n = ++g_powerTicks;
    const int status = gblGetPowerStatus();
    if (n >= kPowerFullTick) {
        if (status == POWER_STATUS_FULL) return;
        DBG("@@@@@@@@@@@ CHANGE POWER SEQ: NORMAL => FULL\n");
        gblSetPowerStatus(POWER_STATUS_FULL);
    } else if (n >= kPowerNormalTick) {
        if (status == POWER_STATUS_NORMAL) return;
        DBG("@@@@@@@@@@@ CHANGE POWER SEQ: EMPTY => NORMAL\n");
        gblSetPowerStatus(POWER_STATUS_NORMAL);
    } else if (status != POWER_STATUS_EMPTY) {
        gblSetPowerStatus(POWER_STATUS_EMPTY);
    }
}

namespace {

// The wall second and the monotonic time of one wake-up, read together
// before its work: the time the work takes (a slow command, a loaded core)
// is then caught up by the next wake-up like a late wake-up.
struct Instant {
    time_t sec;
    int64_t monoUs;
};

Instant readInstant() {
    const time_t sec = ws_time(nullptr);
    return {sec, ws_mono_us()};
}

void noteTick(const Instant& at) {
    g_lastSec = at.sec;
    g_lastTickMonoUs = at.monoUs;
}

// The seconds a change of the wall-clock second stands for: every second
// that really passed since the last tick, so that a late wake-up (a loaded
// board) never stretches the keep-alive period; but one for a jump of the
// clock (the GPS time sets it), whatever its size. Between two instants e
// seconds apart the clock crosses at most floor(e) + 1 second boundaries;
// more than that, or a step back, is a jump.
int ticksFor(const Instant& now) {
    const int64_t wallSec = int64_t(now.sec) - int64_t(g_lastSec);
    const int64_t mostSec = (now.monoUs - g_lastTickMonoUs) / 1000000 + 1;
    return wallSec >= 1 && wallSec <= mostSec ? int(wallSec) : 1;
}

}  // namespace

void TimerStart() {
    // The thread's memory starts fresh with the thread.
    std::fill(std::begin(g_snapshot), std::end(g_snapshot), 0);
    g_secondCount = g_failedChecks = g_powerTicks = g_alarm1OnSec = 0;
    noteTick(readInstant());
    DBG("Entering TimerThread main loop.\n");
}

int TimerPoll() {
    // With a fatal code stored nothing happens, in particular no keep-alive,
    // and its seconds are not counted.
    if (gblGetFatalErrorCode() != 0) {
        ws_msleep(100);
        noteTick(readInstant());
        return 0;
    }
    ws_msleep(100);
    const Instant now = readInstant();
    if (now.sec == g_lastSec) return 0;
    const int ticks = ticksFor(now);
    g_mayJudge = true;
    for (int i = 0; i < ticks; ++i) {
        if (TimerSecond() < 0) {
            ERR("failed TimerSecond()\n");
            SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
            return 0;
        }
        CheckPowerStatus();
        alarmOut1Second();
    }
    noteTick(now);
    return ticks;
}

void* TimerThread(void*) {
    TimerStart();
    while (!gblGetShutdown()) TimerPoll();
    DBG("%s() Thread Terminated\n", "TimerThread");
    return nullptr;
}
