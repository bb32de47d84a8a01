// Edge-driven sysfs GPIO handles: a line exported with its direction and
// edge, its value file kept open for poll(). Nothing in this product opens
// one (the keys are read through the level readers of adckey).
#pragma once

#include <string>

struct GPIO_HANDLE {
    int gpio;           // line number
    int dir;            // 0 in, 1 out
    int value;          // initial output value
    int edge;           // 0 none, 1 falling, 2 rising, 3 both
    int active_signal;  // not used
    int fd;             // the open value file
};

// The board path of a line's sysfs file, e.g. "/sys/class/gpio/gpio69/value".
std::string GpioFilePath(int gpio, const char* file);
// Writes text into an existing sysfs file, replacing its text as the shell's
// "echo WORD > FILE" does: 0 written, -1 not taken, -2 the file cannot be
// opened. A missing file is never created.
int WriteSysfsText(const std::string& path, const char* text);

int OpenGpioHandle(GPIO_HANDLE* handle);
void CloseGpioHandle(GPIO_HANDLE* handle);
