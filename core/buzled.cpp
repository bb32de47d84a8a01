#define TRACE_TAG "BUZLED__"
#include "core/buzled.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "board/paths.h"
#include "board/shell.h"
#include "board/trace.h"
#include "core/global.h"
#include "core/orlin.h"

namespace {

constexpr const char* kBlueLed = "/sys/class/leds/led0:blue:record";
constexpr const char* kRedLed = "/sys/class/leds/led1:red:overwrite";
constexpr const char* kAlarmTrigger[2] = {"/sys/class/leds/alarmout1/trigger",
                                          "/sys/class/leds/alarmout2/trigger"};

// What an action does to one LED.
struct Led {
    enum Kind { KEEP, OFF, ON, BLINK } kind;
    int onMs, offMs;
};
constexpr Led kKeep{Led::KEEP, 0, 0};
constexpr Led kOff{Led::OFF, 0, 0};
constexpr Led kOn{Led::ON, 0, 0};
constexpr Led Blink(int onMs, int offMs) { return {Led::BLINK, onMs, offMs}; }

// A beep pattern: n times in milliseconds, on/off pairs.
struct Beep {
    int n;
    int t[4];
};
constexpr Beep kSilent{0, {}};
constexpr Beep kShortBeep{2, {100, 100}};
constexpr Beep kBeepTwice{4, {100, 300, 100, 300}};
constexpr Beep kNoSdBeep{2, {5000, 1000}};
constexpr Beep kLongTone{2, {3000, 1000}};

struct LedAction {
    bool skipWhileFatal;  // keeps the trouble pattern SET_ERROR has shown
    bool outsideMemory;   // always performed; the LED memory stays as it is
    Beep beep;            // sounded first
    Led blue, red;
    bool redFirst;
};

// Indexed by BZ_LED_*. The event beep is sounded apart (it depends on the
// event-sound setting and sounds even when the LEDs already show the event).
constexpr LedAction kActions[NUM_BZ_LED_ACTION] = {
    /* NORMAL_REC_ON    */ {true, false, kSilent, Blink(4000, 1000), kOff, false},
    /* NORMAL_REC_OFF   */ {true, false, kSilent, kOff, kKeep, false},
    /* EVENT_REC_ON     */ {true, false, kSilent, Blink(500, 500), kOff, false},
    /* SD_TROUBLE       */ {false, false, kSilent, kOff, Blink(500, 500), false},
    /* SYSTEM_TROUBLE   */ {false, false, kSilent, kOn, kOn, false},
    /* PWROFF           */ {false, false, kSilent, kOff, kOff, false},
    /* PARKING_MODE     */ {true, false, kSilent, Blink(8000, 1000), kKeep, false},
    /* SD_UMOUNT        */ {false, false, kSilent, kOn, kOff, false},
    /* SHORT_BEEP       */ {true, true, kShortBeep, kKeep, kKeep, false},
    /* SHORT_BEEP_TWICE */ {false, true, kBeepTwice, kKeep, kKeep, false},
    /* SD_FULL          */ {false, false, kSilent, kOff, Blink(2000, 2000), false},
    /* NO_SD            */ {false, true, kNoSdBeep, kOff, Blink(500, 500), false},
    /* EVENT_PRE        */ {true, false, kSilent, Blink(2000, 2000), kOff, false},
    /* GPS_TEST_OK      */ {false, false, kBeepTwice, Blink(500, 500), kOff, false},
    /* GPS_TEST_NG      */ {false, false, kLongTone, kOff, Blink(500, 500), true},
};

// One lock around every whole action and every use of the buzzer, so that
// actions from different threads never interleave their commands and the LED
// memory always names the action the LEDs show.
std::mutex g_buzledMu;
int fd_buzzer = -1;
int g_OldLedStatus = BZ_LED_UNDEFINED;

// Each call builds its command in its own buffer.
void echoInto(const char* word, const char* dir, const char* file) {
    char cmd[128];
    std::snprintf(cmd, sizeof cmd, "echo %s > %s/%s", word, dir, file);
    Shell(cmd);
}

void setLed(const char* dir, const Led& led) {
    switch (led.kind) {
    case Led::KEEP: return;
    case Led::OFF: echoInto("none", dir, "trigger"); return;
    case Led::ON: echoInto("default-on", dir, "trigger"); return;
    case Led::BLINK: {
        char on[16], off[16];
        std::snprintf(on, sizeof on, "%d", led.onMs);
        std::snprintf(off, sizeof off, "%d", led.offMs);
        echoInto("timer", dir, "trigger");
        echoInto(on, dir, "delay_on");
        echoInto(off, dir, "delay_off");
        return;
    }
    }
}

int buzzerCtrlLocked(int start, const BuzzerParam_t* pParam) {
    if (fd_buzzer < 0) {
        ERR("invalid fd_buzzer(%d)\n", fd_buzzer);
        return -1;
    }
    if (!start) return board::PwmCommand(fd_buzzer, PWMIOC_STOP);
    if (board::PwmSetPattern(fd_buzzer, *pParam) != 0) return -1;
    return board::PwmCommand(fd_buzzer, PWMIOC_START);
}

void beepLocked(const Beep& b) {
    if (b.n == 0) return;
    BuzzerParam_t p;
    MkBuzzerParam(&p, 1, 0, b.n, b.t[0], b.t[1], b.t[2], b.t[3]);
    buzzerCtrlLocked(1, &p);
}

void perform(const LedAction& a) {
    beepLocked(a.beep);
    if (a.redFirst) {
        setLed(kRedLed, a.red);
        setLed(kBlueLed, a.blue);
    } else {
        setLed(kBlueLed, a.blue);
        setLed(kRedLed, a.red);
    }
}

}  // namespace

int OpenBuzzer() {
    std::lock_guard<std::mutex> g(g_buzledMu);
    fd_buzzer = open(BoardPath("/dev/pwm3").c_str(), O_RDWR);
    if (fd_buzzer < 0) {
        ERR("failed to open(%s)\n", "/dev/pwm3");
        return -1;
    }
    // A 1500 Hz tone at half duty, in ticks of the PWM's 24 MHz clock.
    const unsigned period = (1000000 / 1500) * 24;
    board::PwmSetValue(fd_buzzer, PWMIOC_SET_MODE, 1);
    board::PwmSetValue(fd_buzzer, PWMIOC_SET_PERIOD, period);
    board::PwmSetValue(fd_buzzer, PWMIOC_SET_DUTY, period / 2);
    return 0;
}

void CloseBuzzer() {
    std::lock_guard<std::mutex> g(g_buzledMu);
    if (fd_buzzer >= 0) close(fd_buzzer);
    fd_buzzer = -1;
}

void MkBuzzerParam(BuzzerParam_t* pParam, int NumRepeat, int IdxRepeatStart, int n, ...) {
    *pParam = BuzzerParam_t{};
    if (n > 8) n = 8;
    va_list ap;
    va_start(ap, n);
    for (int i = 0; 2 * i < n; ++i) {
        pParam->OnTime[i] = va_arg(ap, int);
        if (2 * i + 1 < n) pParam->OffTime[i] = va_arg(ap, int);
    }
    va_end(ap);
    pParam->size = n / 2;
    pParam->NumRepeat = NumRepeat;
    pParam->IdxRepeatStart = IdxRepeatStart;
}

int BuzzerCtrl(int start, const BuzzerParam_t* pParam) {
    std::lock_guard<std::mutex> g(g_buzledMu);
    return buzzerCtrlLocked(start, pParam);
}

int BuzzerLedCtrlEx(int id) {
    std::lock_guard<std::mutex> g(g_buzledMu);
    if (gblGetGPSTest2() && id != BZ_LED_GPS_TEST_OK && id != BZ_LED_GPS_TEST_NG) return 0;
    const bool known = id >= 0 && id < NUM_BZ_LED_ACTION;
    const bool fatal = gblGetFatalErrorCode() != 0;
    if (known && kActions[id].outsideMemory) {
        if (!(fatal && kActions[id].skipWhileFatal)) perform(kActions[id]);
        return 0;
    }
    if (id == BZ_LED_EVENT_REC_ON && g_usrcfg.triggerSound == 1 && !fatal) beepLocked(kShortBeep);
    if (id == g_OldLedStatus) return 0;
    // Remembered even when skipped below, so the trouble pattern is not
    // replaced by a repeat of the action that was skipped.
    g_OldLedStatus = id;
    if (!known || (fatal && kActions[id].skipWhileFatal)) return 0;
    perform(kActions[id]);
    return 0;
}

int AlarmOut(int alarmType, int onOff) {
    char cmd[96];
    std::snprintf(cmd, sizeof cmd, "echo %s > %s", onOff == 0 ? "default-on" : "none",
                  kAlarmTrigger[alarmType == 0 ? 0 : 1]);
    Shell(cmd);
    return 0;
}
