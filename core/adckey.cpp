// Drives the on-chip ADC through a mapped register block, and handles the sysfs GPIO lines and the
// two keys. Adc_Open must succeed before Adc_Read gives readings; Adc_Close stops conversion and
// also accepts a half-open or closed Adc_t. The key readers keep their press state in file-local
// globals, which RegisterStateReset clears whenever the shared state is renewed. CheckResetPressed
// repeats CheckResetPoll every 100 ms, feeding the watchdog, until the reset key is released after
// being held about 3 s, and then requests a reboot.
#define TRACE_TAG "UTIL__"
#include "core/adckey.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"
#include "board/watchdog.h"
#include "core/buzled.h"
#include "core/gpio.h"
#include "core/global.h"

// Starts closed, with fd -1 and no register map, so Adc_Read reports zeros and -1 until Adc_Open
// succeeds.
Adc_t adc = {-1, nullptr};

namespace {

// Key state of the readers (the control thread's only).
bool g_recPressed = false;
int g_rstPressedUs = 0;

// A fresh shared state starts with both keys released.
void ResetKeyState() {
    g_recPressed = false;
    g_rstPressedUs = 0;
}
// The registration runs during static initialisation, before main.
const bool g_keyStateReset = RegisterStateReset(ResetKeyState);

int writeNumber(const std::string& path, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    return WriteSysfsText(path, text);
}

}  // namespace

int Adc_Open(Adc_t* pAdc, unsigned div, unsigned enable) {
    pAdc->fd = open(BoardPath("/dev/davinci_adc").c_str(), O_RDWR);
    if (pAdc->fd < 0) {
        DBG("failed to open()... %s\n", "/dev/davinci_adc");
        pAdc->fd = -1;
        return -1;
    }
    pAdc->reg = board::AdcMapRegisters(pAdc->fd);
    // On a mapping failure the descriptor is closed again, so the struct is left fully closed.
    if (!pAdc->reg) {
        DBG("Failed to mmap()\n");
        close(pAdc->fd);
        pAdc->fd = -1;
        return -1;
    }
    // The masks keep the channel selection to 8 bits and the divider to 16 bits; ADCTL is written
    // last, after both are set.
    pAdc->reg->CHSEL = enable & 0xFF;
    pAdc->reg->SETDIV = div & 0xFFFF;
    pAdc->reg->ADCTL = 3;
    return 0;
}

int Adc_Read(Adc_t* pAdc, int* dc, int* battery, int* superCap) {
    if (pAdc->fd < 0 || !pAdc->reg) {
        *dc = *battery = *superCap = 0;
        return -1;
    }
    *dc = int(pAdc->reg->ADxDAT[ADC_CH_DC]);
    *battery = int(pAdc->reg->ADxDAT[ADC_CH_BAT]);
    *superCap = int(pAdc->reg->ADxDAT[ADC_CH_SCAP]);
    return 0;
}

void Adc_Close(Adc_t* pAdc) {
    if (pAdc->reg) {
        // Conversion is stopped before the registers are unmapped. reg is cleared even when
        // unmapping fails, so a second close does nothing to the registers.
        pAdc->reg->ADCTL = 0;
        if (board::AdcUnmapRegisters(pAdc->reg) != 0) DBG("Failed to munmap()\n");
        pAdc->reg = nullptr;
    }
    if (pAdc->fd >= 0) close(pAdc->fd);
    pAdc->fd = -1;
}

int OpenGpioHandle2(int gpioNum, int inOut, int value) {
    // An already exported line simply stays exported: the result is not examined.
    if (writeNumber(BoardPath("/sys/class/gpio/export"), gpioNum) == -2) {
        DBG("failed to open GPIO(%d) to export it\n", gpioNum);
        return -1;
    }
    ws_msleep(50);
    // Example: inOut 1 with value 0 writes "low"; inOut 1 with value 5 writes "out"; inOut 0
    // writes "in" whatever value is.
    const char* dir = inOut == 0 ? "in" : value == 1 ? "high" : value == 0 ? "low" : "out";
    if (WriteSysfsText(GpioFilePath(gpioNum, "direction"), dir) == -2) {
        DBG("failed to open GPIO(%d) direction\n", gpioNum);
        return -1;
    }
    ws_msleep(50);
    return 0;
}

int CloseGpioHandle2(int gpioNum) {
    if (writeNumber(BoardPath("/sys/class/gpio/unexport"), gpioNum) == -2) {
        DBG("Cannot open GPIO to unexport it\n");
        return -1;
    }
    return 0;
}

int ReadGpioValue(int gpioNum) {
    const int fd = open(GpioFilePath(gpioNum, "value").c_str(), O_RDONLY);
    if (fd < 0) {
        DBG("failed to open GPIO(%d) value\n", gpioNum);
        return -1;
    }
    char buf[16] = {};
    // At most 15 bytes are read, so the zeroed last byte stays as the terminator for atoi.
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    // An empty or failed read is no level at all: taken as 0 it would read
    // as a pressed key (and a reset key "held at start" formats the card).
    if (n <= 0 || !std::isdigit(static_cast<unsigned char>(buf[0]))) return -1;
    return std::atoi(buf);
}

int WriteGpioValue(int gpioNum, int on) {
    // Any nonzero result from writeNumber, -2 included, maps to -1.
    return writeNumber(GpioFilePath(gpioNum, "value"), on) == 0 ? 0 : -1;
}

int ReadKeyRec(int* keyRec) {
    *keyRec = gblGetKeyRec();
    // A failed read (-1) counts as released, because only 0 means pressed.
    const bool pressed = ReadGpioValue(GPIO_NUM_KEY_RECORD) == 0;
    int edge = 0;
    if (pressed != g_recPressed) {
        g_recPressed = pressed;
        edge = pressed ? 1 : 0;
    }
    // A pending key from the shared state wins. Otherwise edge is 1 only on the poll where the key
    // goes from released to pressed: line readings 1,0,0,1 give 0,1,0,0.
    if (*keyRec == 0) *keyRec = edge;
    return 0;
}

int ReadKeyRst(int* keyRst) {
    *keyRst = gblGetKeyRst();
    // While a stored result waits to be cleared, the line is not read and the press counter does
    // not advance.
    if (*keyRst != KEY_RST_NONE) return 0;
    if (ReadGpioValue(GPIO_NUM_KEY_RESET) == 0) {
        g_rstPressedUs += 50000;  // one 50 ms poll
        return 0;
    }
    // Decided on release: one pressed poll (50000 us) already gives SHORT, and 60 polls (3000000
    // us) or more give LONG; a release with no pressed polls gives nothing.
    if (g_rstPressedUs >= KEY_RST_LONG) {
        *keyRst = KEY_RST_LONG;
        DBG("@@@@@@@@@@@ RESET LONG_KEY\n");
    } else if (g_rstPressedUs >= KEY_RST_SHORT) {
        *keyRst = KEY_RST_SHORT;
        DBG("@@@@@@@@@@@ RESET SHORT_KEY\n");
    }
    g_rstPressedUs = 0;
    return 0;
}

int CheckResetPoll(int pass, int* pressedUs) {
    ws_msleep(100);
    // Pass 101, then every 101st pass (about 10 s of 100 ms polls), sends the watchdog a
    // keep-alive when it is open.
    if (pass % 101 == 0 && fd_wdt >= 0) {
        board::WatchdogKeepAlive(fd_wdt);
        DBG("watchdog update\n");
    }
    if (ReadGpioValue(GPIO_NUM_KEY_RESET) == 0) {
        *pressedUs += 100000;
        return 0;
    }
    // It takes at least 30 pressed polls (3000000 us) before the release; an earlier release
    // starts the count again from 0.
    if (*pressedUs > 2999999) return 1;
    *pressedUs = 0;
    return 0;
}

void CheckResetPressed() {
    DBG("CheckResetPressed\n");
    BuzzerLedCtrlEx(BZ_LED_SD_UMOUNT);
    int pressedUs = 0;
    // The loop has no other exit: without a long enough press it keeps polling.
    for (int pass = 1; !CheckResetPoll(pass, &pressedUs); ++pass) {
    }
    BuzzerLedCtrlEx(BZ_LED_SHORT_BEEP_TWICE);
    ws_sleep(1);
    gblSetReboot(1);
}
