// G-sensor module: the module's shared words, which the control thread, the
// writer, the GPS thread and the timer thread read or write without a lock,
// and the speed-class update CheckHystMode that the timer thread calls once
// a second.
#pragma once

#include <atomic>

// 0 driving, 1 parking: written by the G-sensor thread (parking decision)
// and the control thread (a key press in parking mode returns to driving).
extern std::atomic<int> gRecMode;
// 1 when a trigger was posted and its LED pattern is still to be shown.
extern std::atomic<int> gTriggerOn;

// Written by the GPS thread only.
extern std::atomic<unsigned> g_gpsSpeed;  // km/h of the last RMC with status A
extern std::atomic<unsigned> g_gpsCnt;    // GPS records decoded since start
extern std::atomic<int> g_gpsFix;         // 3 when the last RMC had status A, else 0

// The speed class (1 low, 2 high); written by CheckHystMode only.
extern std::atomic<int> g_hystMode;

enum {
    HYST_MODE_LOW = 1,
    HYST_MODE_HIGH = 2,
};

// Once a second: follows the GPS speed (or lets it decay by 5 km/h a second
// without new data) and switches the class up at 20 km/h, down at 10.
// Returns 0.
int CheckHystMode();
