// Buzzer, LEDs and alarm outputs: every buzzer and LED change goes through
// BuzzerLedCtrlEx with a BZ_LED_* action.
#pragma once

#include <vector>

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

// Performs a buzzer/LED action. Returns 0.
int BuzzerLedCtrlEx(int id);

// The actions asked for so far, oldest first (until the LED and buzzer
// drivers are in place the actions are only recorded).
std::vector<int> BuzzerLedActions();
void ClearBuzzerLedActions();
