// The two-key reader on GPIO lines 9 and 10, driven by edges: nothing in
// this product opens it (the control thread polls the level readers of
// adckey instead).
#pragma once

#include <sys/time.h>

#include "core/gpio.h"

enum { KEY_REC = 0, KEY_RESET = 1, NUM_KEY = 2 };

struct GpioStatus {
    int status;  // the last level read: 0 pressed
    timeval tv_HIGH, tv_LOW;
    int PressedTimeMS;
};

struct KeyCmd_t {
    int key;  // bit i: key i
    int PressedTime;
    int ElapsedTime;
};

extern KeyCmd_t KeyCmd;

int OpenKey();
void CloseKey();
// Waits up to 100 ms for an edge on either key, then reads both levels.
// Returns bit i set for each key that reads pressed.
int ReadKeyNonInterruptible();
int isKeyValid(const GpioStatus* pKey);
int GetIdleTime(const timeval* tvCurr);
void ResetKey();
