// The AE/AWB module: the camera's exposure and white-balance loop. Its
// thread configures the H3A statistics engine for 16 x 32 windows, runs one
// step of the 2A algorithm (media/brel_2a.h) per statistics buffer and
// applies the result: shutter and gain through the capture device's
// controls, white balance, colour matrices, edge enhancer, brightness and
// contrast and the noise filters through the previewer's module controls.
// The capture thread starts it, tells it when the capture device streams
// and stops it before every re-configuration and at shutdown.
//
// Also here: the sensor's read-out window (moved one step at a time and
// restored from "/home/root/user_sensor_pos.dat", lines "h_offset = %d" and
// "v_offset = %d"), the anti-flicker entry that start-up calls, the
// previewer's fixed-point converters and the sensor read-out table.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/ipipe.h"
#include "media/brel_2a.h"

inline constexpr char SENSOR_POSITION_FILE[] = "/home/root/user_sensor_pos.dat";

// Base of the statistics buffers in the contiguous block (set by main to
// the block's start; the buffers lie at +0x20000, 32 KiB apart).
extern uint8_t* g_aewb_prt;

// The run and ready flags by which the capture thread (their only writer)
// starts and stops the AE/AWB thread: bRunning while it shall run, bReady
// once the capture device streams. bReady is stored with release and read
// with acquire: it hands over the capture descriptor opened before it.
struct AEWB_CTX {
    std::atomic<int> bRunning{0};
    std::atomic<int> bReady{0};
};
extern AEWB_CTX AewbCtx;

// The last result of the 2A, written after every step (nothing reads it).
extern AEWB_AewbStatus gAeWbStatus;

// The thread body (arg: AEWB_CTX*). Returns nullptr.
void* aewbThread(void* arg);

// The thread in one-pass pieces, for tests. The state holds the engine's
// descriptor, the buffer addresses, the private copy and the failed reads.
struct AEWB_STATE {
    AEWB_CTX* ctx = nullptr;
    int fd = -1;
    uint32_t phys[3] = {};
    const uint8_t* virt[3] = {};
    uint16_t* copy = nullptr;
    int bufSize = 0;
    int failedReads = 0;
};
// Steps 1-6: opens and configures the engine, initialises the 2A, waits for
// the capture device and enables the engine. 0 when the loop shall run; -1
// when the thread ends: a set-up failure (reported as a system error) or a
// stop while it waited.
int AewbStartUp(AEWB_STATE* st, AEWB_CTX* ctx);
// One pass of the loop: one statistics buffer read, run and applied.
void AewbPass(AEWB_STATE* st);
// The end: engine disabled and closed, copy freed.
void AewbEnd(AEWB_STATE* st);

// Applies what the update bits of one 2A result say changed. 0, or -1 at the
// first request that fails (later modules are not applied in this step).
int aewbApplyPrm(const AEWB_AewbStatus* p);

// The anti-flicker mode of the 2A from the setting: 0, 50 or 60 Hz (others
// keep the mode); the resolution code `mode` has no effect.
void aewb_flicker_mode(int FlickerMode, int mode);

// The previewer's fixed-point forms: unsigned 4.9 (integer bits 9-12,
// fraction bits 0-8) and signed 4.8 (bits 8-11 and 0-7).
void U13Q9(int value, ipipe_float_u16* out);
void S12Q8(int value, ipipe_float_s16* out);

// The sensor read-out for a recording size: 1792 x 1344 for 640 x 480 and
// 2176 x 1632, 1920 x 1088 for every other size.
int GetSensorWidth(int width, int height);
int GetSensorHeight(int width, int height);

// The saved sensor window: fills the offsets the file gives (others keep
// their value). 0, or -1 when the file cannot be opened.
int ReadSensorPosition(const char* path, int* hOffset, int* vOffset);

// Moves the read-out window (through the capture device g_capture_fd) to the
// saved offsets, one step at a time. 0, or -1 when the file cannot be read.
int aewb_set_sensor_visible_area();
// Writes the window's current offsets to the position file. 0 or -1. No
// caller in this product.
int aewb_save_sensor_visible_area();

// One step of the read-out window; the new offset is traced. 0 or -1.
int aewb_move_horizontal_left();
int aewb_move_horizontal_right();
int aewb_move_vertical_up();
int aewb_move_vertical_down();

// Copies a rectangle of `height` lines of `width` bytes (a multiple of 4)
// from a packed source into lines `screenOffset` bytes apart. No caller in
// this product.
void VIDEO_fontCopyRect(uint8_t* pD, const uint8_t* pS, int width, int height, int screenOffset);
