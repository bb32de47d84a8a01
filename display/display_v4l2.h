// The V4L2 video display plane: NV12 display buffers queued to the output
// device ("/dev/video2" or "/dev/video3", board/vout.h) and a display thread
// that copies the latest offered source frame into each buffer the driver
// hands back, with the EDMA copy service (straight for the 736-wide TV
// frame, turned for a portrait LCD). A producer offers frames through a
// one-slot mailbox. Nothing creates the plane in this product; the capture
// device uses its frame clearing.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

inline constexpr int kMaxDisplayBuffers = 32;

// A set of display buffers in contiguous memory.
struct Display_v4l2_buf_t {
    int numDisBufs;  // buffers allocated
    uint8_t* displaybufs[kMaxDisplayBuffers];
    uint32_t szDisBufs[kMaxDisplayBuffers];
};
using PDisplay_v4l2_buf_t = Display_v4l2_buf_t*;

struct Display_Handle_t {
    int fd = -1;      // the output device, -1 until opened
    int started = 0;  // 1 while streaming
    int numDisBufs = 0;  // buffers queued at creation
    uint8_t* displaybufs[kMaxDisplayBuffers] = {};  // every buffer in use (mapped ones too)
    uint32_t szDisBufs[kMaxDisplayBuffers] = {};
    int width = 0, height = 0;  // the display size
    PDisplay_v4l2_buf_t userbuf = nullptr;  // user-pointer buffers, or none (driver-mapped)
    pthread_t ThreadId = 0;  // the display thread, 0 when none
    // Shared by the display thread and the producer without a lock.
    std::atomic<int> bRunning{0};
    std::atomic<int> CntClearAll{0};  // coming buffers to show black
    std::atomic<uint8_t*> DisplaySrcBuf{nullptr};  // the pending source frame
    bool copyFailed = false;  // display thread only: a failed copy was reported
};
using PDisplay_Handle_t = Display_Handle_t*;

// Up to 32 buffers (cnt capped) of one NV12 frame of maxwidth x maxheight
// with lines rounded up to 32 bytes; the set holds the buffers made before
// the first failed allocation. nullptr when the set itself cannot be made.
PDisplay_v4l2_buf_t Display_v4l2_alloc(int maxwidth, int maxheight, int cnt);
void Display_v4l2_free(PDisplay_v4l2_buf_t buf);

// Opens and configures the device, queues the buffers (the set's in
// user-pointer mode, 3 driver-mapped ones without a set), starts streaming
// and the display thread. nullptr on any failure, with everything released.
PDisplay_Handle_t Display_v4l2_create(const char* displayDevice, int width, int height,
                                      PDisplay_v4l2_buf_t userbuf);
// Joins the thread (never call it from the display thread), stops
// streaming, unmaps, closes, frees. 0, or minus the number of failures.
int Display_v4l2_delete(PDisplay_Handle_t hDisplay);

int Display_v4l2_streamon(PDisplay_Handle_t hDisplay);
int Display_v4l2_streamoff(PDisplay_Handle_t hDisplay);
// The output format: NV12, pitch width rounded up to 32, field order of
// GetFieldInfo. 0 or -1.
int Display_v4l2_config(int fd, int width, int height);
// V4L2_FIELD_INTERLACED for height 480, else V4L2_FIELD_NONE.
int GetFieldInfo(int width, int height);

// Fills an NV12 frame whose lines are exactly `width` bytes with black:
// width x height bytes of 0 (luma), then width x height / 2 bytes of 0x80
// (chroma). Returns 0.
int Display_v4l2_clear(uint8_t* buf, int width, int height);

// Offers a source frame: taken when no frame is pending, else dropped.
int Display_v4l2_Update(PDisplay_Handle_t hDisplay, uint8_t* buf);
// The next three buffers shown are black.
int Display_v4l2_clear_all(PDisplay_Handle_t hDisplay);

// The display thread, and its one pass: one buffer shown (or a 50 ms wait
// with nothing to show). The pass returns 0 to go on, -1 when the driver
// failed (a system error is reported) and the thread must end.
void* DisplayThread(void* hDisplay);
int DisplayPass(PDisplay_Handle_t hDisplay);
