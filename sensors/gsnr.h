// G-sensor module: the G-sensor thread, which reads the sets of nine samples
// that "/dev/gsensor" completes every 50 ms, corrects them by the calibrated camera angle,
// publishes one value a second for the drive log, decides between parking
// and driving and runs the trigger detection (sensors/gsnrtrig.h); the
// camera-angle calibration on a short press of the reset key with its file
// angle_info.ini; the module's shared words, which the control thread, the
// writer, the GPS thread and the timer thread read or write without a lock;
// and the speed-class update CheckHystMode that the timer thread calls once
// a second.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>

#include "board/gsensor.h"
#include "core/global.h"

// Kinds of event, axes and sensitivity levels (level 1, index 0, is the
// least sensitive).
enum { SHOCK = 0, ACCELBRAKE1 = 1, ACCELBRAKE2 = 2, STEERING = 3, NUM_ACC = 4 };
enum { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2, NUM_AXIS = 3 };
enum {
    DFT_TRG_LEVEL_1 = 0,
    DFT_TRG_LEVEL_2,
    DFT_TRG_LEVEL_3,
    DFT_TRG_LEVEL_4,
    DFT_TRG_LEVEL_5,
    DFT_TRG_LEVEL_6,
    DFT_TRG_LEVEL_7,
    DFT_TRG_LEVEL_8,
    DFT_TRG_LEVEL_9,
    NUM_DFT_TRG_LEVEL
};

// A G-sensor event posted into the trigger mailbox.
inline constexpr int GSNR_TRIGGER_TYPE = 0x200;

// Value of axis AXIS_* of sample i of a read.
inline int16_t& GSnrValue(gsnr_read_t* rd, int axis, int i) {
    return axis == AXIS_X ? rd->x[i] : axis == AXIS_Y ? rd->y[i] : rd->z[i];
}
inline int16_t GSnrValue(const gsnr_read_t* rd, int axis, int i) {
    return GSnrValue(const_cast<gsnr_read_t*>(rd), axis, i);
}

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
// Puts the speed class and its memory back as at process start (low, no
// speed, no GPS record seen), for tests that run it many times in one process.
void ResetHystMode();

// ---------------------------------------------------------------------------
// The G-sensor thread.

// The open device, -1 while closed.
extern int g_fd_gsnr;

// Thread body: 50 ms passes until shutdown; ends at once without a device.
// Returns nullptr.
void* GSnrThread(void* arg);

// Opens the device and starts its sampling timer. 0, or -1 (traced, the
// device closed again).
int gsnr_init();
// The thread's start: the device, the test file save_g_value.txt, the
// clear_angle marker and the calibration. 0, or -1 without a device.
int GSnrStart();
// The driver's read request (board::GsensorRead; tests give a stand-in).
using GSnrReadFn = int (*)(int fd, gsnr_read_t* rd);
// One pass: liveness, 50 ms sleep, then GSnrProcessRead for each set the
// driver has pending, oldest first: at most GSNR_KEPT_SETS + 1 sets, and
// none after a repeat of the last set taken. Returns 0.
int GSnrPass(GSnrReadFn read = board::GsensorRead);
// Everything a pass does with a read it got: correction, the per-second log
// value, save_g_value.txt, parking, the gated trigger detection and the
// continuous test trigger. The read's values are corrected in place.
// Returns 0.
int GSnrProcessRead(gsnr_read_t* rd);
// The thread's end: timer stopped, test file and device closed.
void GSnrEnd();

// ---------------------------------------------------------------------------
// Parking mode: decided from the averages of a trigger set's rings.

struct TRIGGER_CONTEXT;

// Counts of consecutive samples per axis and the mode seen at the last call.
struct PARKING_STATE {
    unsigned cnt[NUM_AXIS];
    int oldRecMode;
};

// The new mode (0 driving, 1 parking) after the nine samples of gAccNew:
// parking after 30000 consecutive samples within 50 milli-g of the average
// on any one axis, driving after 5 consecutive samples beyond it.
int CheckParkingMode(PARKING_STATE* ps, const TRIGGER_CONTEXT* pTriggerContext,
                     const gsnr_read_t* gAccNew, int recMode);

// ---------------------------------------------------------------------------
// Camera-angle calibration.

struct vector_t {
    int16_t x, z;
};

// Angle of (x, z) from the vertical (0, 1000) in degrees, negative for x < 0.
float CalcAngle(int16_t x, int16_t z);
float CalcScalar(vector_t v);
float CalcInnerProduct(vector_t a, vector_t b);

// "/home/root/system/angle_info.ini": one line "%d, %d, %d, %d, %d, %f, %f"
// (adjust, camAngle, refX, refY, refZ, cosTheta, sinTheta). 0 or -1.
int ReadAngleInfo(ANGLE_INFO* info);
int WriteAngleInfo(const ANGLE_INFO* info);
