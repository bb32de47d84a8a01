// ADC, keys and GPIO: the board's power readings from the on-chip ADC
// (battery, super-capacitor, DC input), the sysfs GPIO lines, the two key
// readers the control thread polls every 50 ms, and the wait for a long
// reset-key press at the end of a run.
#pragma once

#include "board/adc.h"

enum {
    ADC_CH_BAT = 0,   // battery
    ADC_CH_1 = 1,
    ADC_CH_SCAP = 2,  // super-capacitor
    ADC_CH_3 = 3,
    ADC_CH_DC = 4,    // DC input
    ADC_CH_5 = 5,
    NUM_ADC_CH = 6,
};

// DC input readings above this: external power is present.
constexpr int kAdcDcPresent = board::kAdcDcPresent;

// The keys, active low: "0" is pressed.
enum {
    GPIO_NUM_KEY_RECORD = 69,
    GPIO_NUM_KEY_RESET = 70,
};

// Reset-key results (gbl.keyRst).
enum {
    KEY_RST_NONE = 0,
    KEY_RST_SHORT = 50000,
    KEY_RST_LONG = 3000000,
};

struct Adc_t {
    int fd;  // -1 while closed
    volatile DM365_ADC_REG_t* reg;
};
extern Adc_t adc;

// Opens and maps the ADC, enables the channels of the mask `enable` and
// starts continuous conversion with divider `div`. 0 or -1.
int Adc_Open(Adc_t* pAdc, unsigned div, unsigned enable);
// The latest raw readings, without waiting. 0, or -1 (readings 0) when the
// ADC is not open.
int Adc_Read(Adc_t* pAdc, int* dc, int* battery, int* superCap);
void Adc_Close(Adc_t* pAdc);

// Sysfs GPIO: export a line as input (inOut 0) or output ("high" for value
// 1, "low" for 0, "out" otherwise). 0 or -1.
int OpenGpioHandle2(int gpioNum, int inOut, int value);
int CloseGpioHandle2(int gpioNum);
// The line level 0 or 1; -1 when the value file cannot be read or holds no
// number (never taken for "pressed").
int ReadGpioValue(int gpioNum);
int WriteGpioValue(int gpioNum, int on);

// Record key: 1 once per press (a press not yet handled stays reported).
int ReadKeyRec(int* keyRec);
// Reset key: KEY_RST_SHORT or KEY_RST_LONG on release, counted in 50 ms polls;
// a stored result is handed back unread until its consumer clears it.
int ReadKeyRst(int* keyRst);

// Shows the unmounted-card pattern and waits until the reset key has been
// held 3 s and released; then beeps twice, waits 1 s and sets `reboot`.
void CheckResetPressed();
// One 100 ms poll of that wait (pass counts from 1): 1 once the key has been
// held long enough and released, else 0.
int CheckResetPoll(int pass, int* pressedUs);
