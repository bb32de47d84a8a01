// The camera input: the capture device "/dev/video0" (input, standard,
// exposure, NV12 format, crop, user-pointer buffers, streaming) and the
// layout of the 50 MiB contiguous block (statistics buffers, audio ring, the
// pool of five capture frames each followed by its preview frame, and the
// video ring in the rest). Also small frame operations: the letterbox check
// of a preview frame, NV12 to planar conversion, stale-frame markers and the
// layout of a playback set-up (the last three have no caller).
//
// Frames are NV12 with lines of pitch bytes (the width rounded up to 32): a
// luma plane of pitch x height bytes and an interleaved chroma plane of half
// that.
#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>

// The contiguous block and its layout, as byte offsets from its start.
inline constexpr size_t CMEM_BLOCK_SIZE = 0x3200000;  // 50 MiB
inline constexpr size_t AEWB_BUFFER_OFFSET = 0x20000;  // three 32 KiB statistics buffers
inline constexpr size_t AEWB_BUFFER_STRIDE = 0x8000;
inline constexpr size_t AUDIO_RING_OFFSET = 0x80000;    // 1 MiB
inline constexpr size_t CAPTURE_POOL_OFFSET = 0x180000;  // then the video ring

inline constexpr int CAPTURE_BUFFER_COUNT = 5;
inline constexpr int DISPLAY_WIDTH = 736;  // the preview frame
inline constexpr int DISPLAY_HEIGHT = 480;

// The frame pool: pair i is capture frame pCapBuf[i] followed by preview
// frame pPrevBuf[i]; the capture driver fills a pair per queued buffer.
struct CapBuf_t {
    uint8_t* pCapBuf[CAPTURE_BUFFER_COUNT];
    size_t szCapBuf;  // bytes of one capture frame
    uint8_t* pPrevBuf[CAPTURE_BUFFER_COUNT];
    size_t szPrevBuf;  // bytes of one preview frame
    int bufCnt;        // pairs laid out
};
using PCapBuf_t = CapBuf_t*;

extern int g_capture_fd;            // -1 while closed
extern uint8_t* g_CaptureBuffer;    // the pool's base: the block's start
// The playback layout (no caller in this product).
extern uint8_t* g_FileBuffer;
extern uint8_t* g_RszBuffer;
extern uint8_t* g_VDecBuffer[9];
extern uint8_t* g_VDecTmpBuffer[2];

// Opens and configures the capture device for a laid-out pool and starts
// streaming. Returns the descriptor (also in g_capture_fd) or -1, with the
// device closed and g_capture_fd -1. dropCnt has no effect.
int initCaptureDevice(PCapBuf_t pCapBuf, int captureWidth, int captureHeight, int zoom,
                      int dropCnt);
// Stops streaming and closes the descriptor.
void cleanupCaptureDevice(int fd);
// Restores the sensor window, queues every pair of the pool and starts
// streaming. 0, or -1 when not every pair could be queued or streaming fails.
int CaptureStreamOn(int fd, PCapBuf_t pCapBuf, int dropCnt);
int CaptureStreamOff(int fd);  // 0 or -1

v4l2_std_id GetStandard(int width, int height);
int GetExposure(v4l2_std_id standard);  // sensor lines at start
// Crops the sensor for zoom 1-4 (others leave the crop alone). 0 or -1.
int SetDigitalZoom(int fd, int captureWidth, int captureHeight, int zoom);

// Lays the pool out from CAPTURE_POOL_OFFSET of g_CMEMBuffer, clears every
// frame to black and lays the video ring g_VideoBuffer into the rest of the
// block. 0, or -1 without a block or when the layout does not fit it.
int AssignCMEMBuf(PCapBuf_t pCapBuf, int imageWidth, int imageHeight, int DisplayWidth,
                  int DisplayHeight);
// The playback layout from the block's start (no caller). 0 or -1.
int AssignCMEMBufPlayback(PCapBuf_t pCapBuf, int imageWidth, int imageHeight, int DisplayWidth,
                          int DisplayHeight);

// Checks the black bands above and below a letterboxed picture in a preview
// frame after blanking the picture's top lines: 0 when clean, -1 when a band
// was dirty (the whole frame has then been cleared to black).
int VerifyBlackArea(uint8_t* virtp, int DisplayWidth, int DisplayHeight, int RszWidth,
                    int RszHeight);

// NV12 to planar 4:2:0 without pitch padding (no caller). 0 or -1.
int convert420sp_to_420p(const uint8_t* srcimage, uint8_t* dstimage, int width, int height);
// Stale-frame markers at the first word and at word szBuf/4 - 2 (no caller).
int IsOldFrame(uint32_t* pBuf, unsigned szBuf);
int TouchOldFrame(uint32_t* pBuf, unsigned szBuf);
