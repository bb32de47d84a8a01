// The capture thread: turns the camera into encoded video. It starts the
// recording writer and the AE/AWB thread, builds the image pipe and the
// capture device on the contiguous frame pool, and per captured frame drops
// the first frames after a set-up, keeps one frame in 30/fps, stamps it with
// its G-sensor sample and the latest GPS data and hands it to EncodeVideo,
// which writes it into the video ring. The first kept frame of every new
// second is forced to an IDR frame; the bit rate follows the writer's
// ring-space feedback and the power status (HD recordings start at half
// rate while the supercapacitor charges).
//
// Test markers on the card: "test_gsnr" (G-sensor test mode), "cali_gsnr"
// (calibration mode) and "bitrate.txt" (one decimal test bit rate, which
// switches the bit-rate feedback off).
#pragma once

#include <pthread.h>

#include "board/camera.h"
#include "media/capdev.h"
#include "recording/writer.h"

inline constexpr char TEST_BITRATE_FILE[] = "/media/mmcblk0p1/bitrate.txt";

// The test bit rate of a "bitrate.txt": the number it holds, or 8,388,608
// when it is unreadable or outside 1,048,576..25,165,824; 0 when the file
// cannot be opened.
int ReadTestBitrate(const char* path);

// The thread's state, private to it; in one record so that a test can run
// the loop pass by pass.
struct CAPTURE_STATE {
    int captureFd = -1, previewerFd = -1, resizerFd = -1;
    int frameRate = 0, nextFrameRate = 0;
    int bitrate = 0, nextBitrate = 0;
    int width = 0, height = 0;
    bool sizeChanged = true;
    int DisplayWidth = DISPLAY_WIDTH, DisplayHeight = DISPLAY_HEIGHT;
    int RszWidth = 0, RszHeight = 0;
    CapBuf_t pool{};
    int uiMode = -1;
    int dropCnt = 15;
    int frameCnt = 0;
    long lastSec = 0;       // seconds of the last handled frame, 0 before the first
    long lastGsnrSec = 0;   // last second whose G-sensor value was published
    int resetSecCnt = 0;    // new seconds towards the encoder reset
    int pendingIdr = 0;
    bool encoderFailed = false;
    bool dequeueFailing = false;  // reported; quiet until a dequeue succeeds
    int testBitrate = 0;
    int bitrateStatus = 0;
    int powerStatus = 0;  // POWER_STATUS_EMPTY
    bool hdHalved = false;
    bool gsnrTest = false;
    WRITER_CTX* writerCtx = nullptr;
    pthread_t writerId{};
    bool writerStarted = false;
    pthread_t aewbId{};
    bool aewbStarted = false;
};

// The writer's run flag; the capture thread owns it.
extern WRITER_CTX g_writerCtx;

// The thread body (argument unused). Returns nullptr.
void* captureThread(void* arg);

// The thread in one-pass pieces, for tests.
// Start: the trace and the card's test markers.
void CaptureStart(CAPTURE_STATE* st, WRITER_CTX* writerCtx);
// One pass of the loop. 0 to go on; -1 after a set-up failure (reported; the
// caller runs the shutdown and the thread ends).
int CapturePass(CAPTURE_STATE* st);
// The shutdown: the AE/AWB thread stopped and joined, the devices and
// encoders closed, the writer stopped and joined.
void CaptureShutdown(CAPTURE_STATE* st);
