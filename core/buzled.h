// Buzzer, LEDs and alarm outputs: every buzzer and LED change goes through
// BuzzerLedCtrlEx with a BZ_LED_* action; the two alarm outputs for outside
// equipment go through AlarmOut. The buzzer is the PWM device "/dev/pwm3";
// the blue "record" LED, the red "overwrite" LED and the alarm outputs are
// LED-class devices driven by shell commands on their sysfs files.
#pragma once

#include "board/pwm.h"

enum {
    BZ_LED_UNDEFINED = -1,
    BZ_LED_NORMAL_REC_ON = 0,
    BZ_LED_NORMAL_REC_OFF = 1,
    BZ_LED_EVENT_REC_ON = 2,
    BZ_LED_SD_TROUBLE = 3,
    BZ_LED_SYSTEM_TROUBLE = 4,
    BZ_LED_PWROFF = 5,
    BZ_LED_PARKING_MODE = 6,
    BZ_LED_SD_UMOUNT = 7,
    BZ_LED_SHORT_BEEP = 8,
    BZ_LED_SHORT_BEEP_TWICE = 9,
    BZ_LED_SD_FULL = 10,
    BZ_LED_NO_SD = 11,
    BZ_LED_EVENT_PRE = 12,
    BZ_LED_GPS_TEST_OK = 13,
    BZ_LED_GPS_TEST_NG = 14,
    NUM_BZ_LED_ACTION = 15,
};

// Opens and configures the buzzer (a 1500 Hz tone). 0, or -1 when the device
// cannot be opened.
int OpenBuzzer();
void CloseBuzzer();

// Fills a pattern from n times in milliseconds taken as on/off pairs
// (n at most 8).
void MkBuzzerParam(BuzzerParam_t* pParam, int NumRepeat, int IdxRepeatStart, int n, ...);

// start nonzero: plays the pattern; 0: stops the buzzer. 0, or -1 when the
// buzzer is not open.
int BuzzerCtrl(int start, const BuzzerParam_t* pParam);

// Performs a buzzer/LED action. Returns 0. Callable from any thread: each
// action runs whole, never interleaved with another.
int BuzzerLedCtrlEx(int id);

// alarmType 0: output 1, otherwise output 2; onOff 0 switches the output on,
// any other value off. Returns 0.
int AlarmOut(int alarmType, int onOff);
