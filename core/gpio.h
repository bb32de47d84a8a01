// Edge-driven sysfs GPIO handles: a line exported with its direction and
// edge, its value file kept open for poll(). Nothing in this product opens
// one (the keys are read through the level readers of adckey).
#pragma once

struct GPIO_HANDLE {
    int gpio;           // line number
    int dir;            // 0 in, 1 out
    int value;          // initial output value
    int edge;           // 0 none, 1 falling, 2 rising, 3 both
    int active_signal;  // not used
    int fd;             // the open value file
};

int OpenGpioHandle(GPIO_HANDLE* handle);
void CloseGpioHandle(GPIO_HANDLE* handle);
