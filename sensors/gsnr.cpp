#define TRACE_TAG "GSNR____"
#include "sensors/gsnr.h"

#include "board/trace.h"

std::atomic<int> gRecMode{0};
std::atomic<int> gTriggerOn{0};
std::atomic<unsigned> g_gpsSpeed{0};
std::atomic<unsigned> g_gpsCnt{0};
std::atomic<int> g_gpsFix{0};
std::atomic<int> g_hystMode{HYST_MODE_LOW};

namespace {

constexpr unsigned kHighSpeedKmh = 20;
constexpr unsigned kLowSpeedKmh = 10;
constexpr unsigned kDecayKmhPerSec = 5;

// CheckHystMode's memory (timer thread only).
unsigned old_gpsCnt = 0;
unsigned cur_gpsSpeed = 0;

}  // namespace

// The speed class is the timer thread's work and traces under its tag.
#undef TRACE_TAG
#define TRACE_TAG "TIMER_____"

int CheckHystMode() {
    const unsigned cnt = g_gpsCnt.load(std::memory_order_relaxed);
    if (cnt != 0) {  // before the first GPS record the speed stays as it is
        const int fix = g_gpsFix.load(std::memory_order_relaxed);
        if (cnt == old_gpsCnt || (fix != 2 && fix != 3))
            cur_gpsSpeed = cur_gpsSpeed > kDecayKmhPerSec ? cur_gpsSpeed - kDecayKmhPerSec : 0;
        else
            cur_gpsSpeed = g_gpsSpeed.load(std::memory_order_relaxed);
        old_gpsCnt = cnt;
    }
    const int mode = g_hystMode.load(std::memory_order_relaxed);
    if (mode == HYST_MODE_LOW && cur_gpsSpeed >= kHighSpeedKmh) {
        g_hystMode.store(HYST_MODE_HIGH, std::memory_order_relaxed);
        DBG("@@@ Changed LOW_SPEED -> HIGH_SPEED\n");
    } else if (mode != HYST_MODE_LOW && cur_gpsSpeed <= kLowSpeedKmh) {
        g_hystMode.store(HYST_MODE_LOW, std::memory_order_relaxed);
        DBG("### Changed HIGH_SPEED -> LOW_SPEED\n");
    }
    return 0;
}
