#define TRACE_TAG "OVERWRITE_____"
#include "recording/overwrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"
#include "core/buzled.h"
#include "core/config.h"
#include "core/global.h"
#include "core/orlin.h"
#include "core/sdcard.h"
#include "recording/storagemgr.h"

namespace {

constexpr int64_t kFatalIdleMs = 100;
constexpr int64_t kLongestPollUs = 100000;  // how late a shutdown is seen at most
constexpr int kPeriodSec = 60;
constexpr const char* kTimeIni = "/media/mmcblk0p1/config/time.ini";

// The thread's state: the second last seen, the seconds counted towards the
// next periodic run, whether the first overwrite ran, the card-full latch.
time_t g_lastSec = 0;
int g_count = 0;
bool g_firstDone = false;
bool g_fullShown = false;

// The work follows the wall clock's seconds, so a poll sleeps until the next
// one begins rather than looking every few milliseconds (each wake-up costs
// more than the look).
int64_t untilNextSecondUs() {
    timeval now{};
    ws_gettimeofday(&now);
    return std::min<int64_t>(1000000 - now.tv_usec, kLongestPollUs);
}

void RunPolicy() {
    SetDiskSize();
    DoOverwrite();
}

}  // namespace

int SDFullCheck() {
    if (ISSDFull() != 0 && !g_fullShown) {
        BuzzerLedCtrlEx(BZ_LED_SD_FULL);
        g_fullShown = true;
    }
    return 0;
}

void FirstOverwrite() {
    RunPolicy();
    CreateVersionFile();
    WriteFormatLog2SD();
    if (!BoardFileExists(kTimeIni)) return;
    if (std::remove(BoardPath(kTimeIni).c_str()) == 0)
        DBG("REMOVE (%s)\n", kTimeIni);
    else
        ERR("fail to remove(%s)\n", kTimeIni);
}

void OverwriteStart() {
    g_lastSec = ws_time(nullptr);
    g_count = 0;
    g_firstDone = false;
    g_fullShown = false;
    DBG("Entering overwriteThread main loop.\n");
    const bool noEvents = !g_usrcfg.normalOverwrite && !g_usrcfg.useTriggerEvent;
    const bool noneOverwrites =
        !g_usrcfg.normalOverwrite && !g_usrcfg.recswOverwrite && !g_usrcfg.gsnrOverwrite;
    if (noEvents || noneOverwrites) RunPolicy();
}

int OverwritePoll() {
    if (gblGetFatalErrorCode() != 0) {
        ws_msleep(kFatalIdleMs);
        return 0;
    }
    ws_usleep(untilNextSecondUs());
    const int quit = gblGetQuit();
    if (quit == 0 || quit == 1) return 0;
    int ran = 0;
    const time_t now = ws_time(nullptr);
    if (now != g_lastSec) {
        SDFullCheck();
        if (gblGetCheckOverwrite()) {  // an event recording was closed
            gblSetCheckOverwrite(0);
            RunPolicy();
            g_count = 0;
            ran = 1;
        }
        if (!g_firstDone && gblGetPowerStatus() > POWER_STATUS_EMPTY) {
            FirstOverwrite();
            g_firstDone = true;
            g_count = 0;
            ran = 1;
        }
        ++g_count;
    }
    g_lastSec = now;
    if (g_count >= kPeriodSec) {
        RunPolicy();
        g_count = 0;
        ran = 1;
    }
    return ran;
}

void* overwriteThread(void*) {
    OverwriteStart();
    while (!gblGetShutdown()) OverwritePoll();
    DBG("%s() Thread Terminated\n", "overwriteThread");
    return nullptr;
}
