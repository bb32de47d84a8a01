#define TRACE_TAG "CTRL____"
#include "app/ctrl.h"

#include <cstdio>

#include "board/clock.h"
#include "board/faults.h"
#include "board/paths.h"
#include "board/shell.h"
#include "board/trace.h"
#include "core/adckey.h"
#include "core/buzled.h"
#include "core/global.h"
#include "core/orlin.h"
#include "core/util.h"
#include "recording/drivelog.h"
#include "recording/writer.h"
#include "sensors/gsnr.h"

namespace {

constexpr int kDcOffTimeDefaultMs = 1500;
constexpr int kDcOffTimeMinMs = 1000;
constexpr int kDcOffTimeMaxMs = 3000;
constexpr int kRecKeyTriggerType = 0x300;
constexpr int kRecKeyTriggerValue = 0x400;

// The thread's memory between passes.
struct CtrlState {
    int dcOffTime = kDcOffTimeDefaultMs;
    int dc = 0, battery = 0, superCap = 0;  // kept while the ADC is not open
    int lastRecMode = 0;                    // driving
    bool dcOff = false;
    timeval dcOffSince{};  // first pass with the DC input at or below the threshold
};
CtrlState g_ctrl;

// A key press in parking mode returns to driving; a change of mode shows
// its pattern.
void followRecMode(int keyRec, int keyRst) {
    if (g_usrcfg.parking_mode == 1 && gRecMode.load(std::memory_order_relaxed) == 1 &&
        (keyRec || keyRst))
        gRecMode.store(0, std::memory_order_relaxed);
    const int mode = gRecMode.load(std::memory_order_relaxed);
    if (mode == g_ctrl.lastRecMode) return;
    g_ctrl.lastRecMode = mode;
    if (mode == 0) {
        DBG("@@@ [PARKING MODE] -> [DRIVING MODE]\n");
        if (g_usrcfg.recMode == 2)
            BuzzerLedCtrlEx(BZ_LED_EVENT_PRE);
        else if (gTriggerOn.load(std::memory_order_relaxed) == 0)
            BuzzerLedCtrlEx(BZ_LED_NORMAL_REC_ON);
    } else if (mode == 1) {
        DBG("@@@ [DRIVING MODE] -> [PARKING MODE]\n");
        BuzzerLedCtrlEx(BZ_LED_PARKING_MODE);
    }
}

// A posted trigger's pattern, shown once. Taking the flag is one step, so a
// trigger the G-sensor thread posts meanwhile is not lost.
void showNewTrigger() {
    int posted = 1;
    if (gTriggerOn.compare_exchange_strong(posted, 0, std::memory_order_relaxed))
        BuzzerLedCtrlEx(BZ_LED_EVENT_REC_ON);
}

void handleRecKey() {
    if (gblGetGsnrTest() && gblGetGsnrCali()) {
        // The accelerometer driver's offset calibration.
        Shell("echo 1 > /sys/bus/spi/drivers/bma2x2_spi/spi0.0/offset");
        DBG("G-sensor offset calibration done\n");
        return;
    }
    ProcessRecKey();
}

void requestClose(const timeval& now) {
    gblSetQuitTime(now);
    gblSetQuit(1);
}

// Closing ends once no data file and no log file is open.
void checkClosed() {
    if (gblGetQuit() == 1 && !NormalDataFileOpen() && !EventDataFileOpen() &&
        g_log_fd.load(std::memory_order_relaxed) < 0)
        gblSetQuit(0);
}

// A long reset-key press asks to unmount the card and ends the run; during
// the power-up's first seconds it is discarded.
void checkLongReset(int keyRst, const timeval& now) {
    if (keyRst != KEY_RST_LONG) return;
    if (gblGetPowerStatus() == POWER_STATUS_EMPTY) {
        gblClearKeyRst();
        return;
    }
    if (gblGetUmount()) return;  // already asked: the press stays stored
    DBG("############ Try to umount() by long key...........\n");
    BuzzerLedCtrlEx(BZ_LED_SHORT_BEEP_TWICE);
    gblClearKeyRst();
    gblSetUmount(1);
    if (gblGetQuit() == 2) requestClose(now);
}

// DC power lost for the power-off delay ends the run; its return within the
// delay cancels that and has the GPS re-synchronised.
void checkDcInput(const timeval& now) {
    if (g_ctrl.dc > kAdcDcPresent) {
        if (g_ctrl.dcOff) {
            gblSetResetGPS(1);
            DBG("Clear DC OFF...\n");
        }
        g_ctrl.dcOff = false;
        g_ctrl.dcOffSince = timeval{};
        return;
    }
    if (!g_ctrl.dcOff) {
        g_ctrl.dcOff = true;
        g_ctrl.dcOffSince = now;
        DBG("Detect DC OFF at first\n");
    }
    if (DiffMs(g_ctrl.dcOffSince, now) >= g_ctrl.dcOffTime && gblGetQuit() == 2) {
        DBG("Shutdown by DC off.. DelayedOff = %d\n", g_usrcfg.delayedOff);
        requestClose(now);
    }
}

}  // namespace

int ReadDcOffTime() {
    int ms = kDcOffTimeDefaultMs;
    if (FILE* f = std::fopen(BoardPath("/media/mmcblk0p1/dc_off_time.txt").c_str(), "r")) {
        int v = 0;
        // A file without a number keeps the default.
        if (std::fscanf(f, "%d", &v) == 1 && v >= kDcOffTimeMinMs && v <= kDcOffTimeMaxMs) ms = v;
        std::fclose(f);
    }
    DBG("@@@@@@@@@@@@@@@@@ dcOffTime = %dmsec\n", ms);
    return ms;
}

int ProcessRecKey() {
    gblClearKeyRec();
    if (gblGetFatalErrorCode() != 0) return 0;
    const bool recswFull = gblGetRecswFull() != 0;
    bool allowed = g_usrcfg.useTriggerEvent && !recswFull;
    if (g_usrcfg.recMode == 3)  // dual: an event needs the normal recording going
        allowed = allowed && (gblGetNormalFull() || NormalDataFileOpen());
    if (g_usrcfg.useTriggerEvent && recswFull) {
        ERR("failed gblGetRecswFull() %d\n", int(recswFull));
        SET_ERROR(ERROR_CODE_RECSW_FULL);
        gblSetAlarmSound(ALARM_SOUND_ERROR);
        return 0;
    }
    if (!allowed || gblGetQuit() != 2 || gblCheckNewTrigger()) return 0;
    timeval now{}, prev{};
    ws_gettimeofday(&now);
    gblGetPrevTriggerTime(&prev);
    if (now.tv_sec <= prev.tv_sec) return 0;  // one trigger per second
    if (g_usrcfg.alarmOut1 != 0 && gblGetAlarm1On() == 0) {
        gblSetAlarm1On(1);
        AlarmOut(0, 0);
        DBG("ALARM 1 OUT ON\n");
    }
    gblSetAlarmSound(ALARM_SOUND_EVENT);
    gTriggerOn.store(1, std::memory_order_relaxed);
    gblSetPrevTriggerTime(now);
    DBG("URGENT Trigger\n");
    gblSetNewTrigger(now, kRecKeyTriggerType, kRecKeyTriggerValue, 0);
    return 0;
}

void CtrlStart() {
    DBG("Entering control main loop.\n");
    g_ctrl = CtrlState{};  // the thread's memory starts fresh with the thread
    g_ctrl.dcOffTime = ReadDcOffTime();
}

int CtrlPass() {
    LivenessTick(g_cnt_ctrl);
    timeval now{};
    ws_gettimeofday(&now);  // the pass's time, taken before the sleep
    ws_msleep(50);

    if (adc.fd >= 0) Adc_Read(&adc, &g_ctrl.dc, &g_ctrl.battery, &g_ctrl.superCap);
    int keyRec = 0, keyRst = 0;
    ReadKeyRec(&keyRec);
    // A result already stored is handed back unread; only one produced by
    // this pass is stored below.
    const bool rstStored = gblGetKeyRst() != KEY_RST_NONE;
    ReadKeyRst(&keyRst);

    followRecMode(keyRec, keyRst);
    showNewTrigger();
    if (keyRec) {
        keyRec = 0;
        handleRecKey();
    }
    gblSetAD(g_ctrl.dc, g_ctrl.battery, g_ctrl.superCap);
    gblSetNewKey(keyRec, rstStored ? KEY_RST_NONE : keyRst);

    checkClosed();
    checkLongReset(keyRst, now);
    checkDcInput(now);
    return 0;
}

void* ctrlThread(void*) {
    CtrlStart();
    while (!gblGetShutdown()) {
        // A scenario can make this thread stand still to exercise the
        // liveness check (never on the board).
        if (board::ThreadStalled("ctrl")) {
            ws_msleep(50);
            continue;
        }
        CtrlPass();
    }
    DBG("%s() Thread Terminated\n", "ctrlThread");
    return nullptr;
}
