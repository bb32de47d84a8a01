#define TRACE_TAG "UTIL__"
#include "core/util.h"

#include <atomic>

#include "board/trace.h"
#include "core/buzled.h"
#include "core/config.h"
#include "core/global.h"

namespace {

// One bad episode of the card makes the writer, the log and the overwrite
// threads report SD errors again and again; only the first report of a run
// counts toward the automatic format of the next start, so that the card is
// formatted only after repeated failed runs, never after a single one.
std::atomic<bool> g_formatRequested{false};


void clearStorageFlags() {
    gblSetNormalFull(0);
    gblSetNormalOverwrite(0);
    gblSetRecswFull(0);
    gblSetRecswOverwrite(0);
    gblSetGsnrFull(0);
    gblSetGsnrOverwrite(0);
    gblSetNormalRecordRestSec(0);
    gblSetPhotoRestNum(0);
}

void endRun() {
    gblSetReboot(1);
    gblSetQuit(1);
}

}  // namespace

void ResetFormatRequestLatch() { g_formatRequested.store(false); }
static const bool g_formatLatchReset = RegisterStateReset(ResetFormatRequestLatch);

int SET_ERROR(int code) {
    ERR("SET_ERROR %d\n", code);
    switch (code) {
    case ERROR_CODE_SD_NONE:
    case ERROR_CODE_SD_ERROR:
    case ERROR_CODE_SD_REMOVED:
        gblStoreFatalErrorCode(code);
        BuzzerLedCtrlEx(BZ_LED_SD_TROUBLE);
        clearStorageFlags();
        if (!g_formatRequested.exchange(true)) AddFormatFlagCount();
        endRun();
        break;
    case ERROR_CODE_SYSTEM_ERROR:
        gblStoreFatalErrorCode(code);
        BuzzerLedCtrlEx(BZ_LED_SYSTEM_TROUBLE);
        clearStorageFlags();
        endRun();
        break;
    case ERROR_CODE_SW_WDT:
        endRun();
        break;
    case ERROR_CODE_CLEAR:
        gblStoreFatalErrorCode(code);
        BuzzerLedCtrlEx(BZ_LED_SYSTEM_TROUBLE);
        clearStorageFlags();
        break;
    default:
        if (code >= ERROR_CODE_SD_FULL && code <= ERROR_CODE_RECSW_FULL)
            gblSetNonFatalErrorCode(code);
        break;
    }
    return 0;
}

const char* GetThreadName(int type) {
    static constexpr const char* kNames[NUM_THREAD_TYPE] = {
        "Ctrl", "Timer", "Gps", "Gsnr", "SpeechEnc", "LOG", "Overwrite", "Capture", "AEWB", "Writer",
    };
    if (type < 0 || type >= NUM_THREAD_TYPE) return nullptr;
    return kNames[type];
}
