// Runs the capture thread as a loop of passes over one CAPTURE_STATE: CaptureStart resets it,
// CapturePass repeats until shutdown or a set-up failure, and CaptureShutdown tears down. Each
// pass follows the UI mode, lets setUp reopen whatever is closed (encoder, resizer, previewer,
// AE/AWB thread, capture device), then dequeues one frame. After the drop count is spent, the
// frame is blanked, stamped, encoded and requeued. Closed devices are marked by descriptors of -1,
// and a changed rate or size is marked by next* values or sizeChanged; setUp tests both.
#define TRACE_TAG "CAPTURE_"
#include "media/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"
#include "core/global.h"
#include "core/orlin.h"
#include "core/util.h"
#include "core/vidparam.h"
#include "media/aewb.h"
#include "media/codecmgr.h"
#include "media/ipipe.h"

// The writer's context, handed by captureThread to CaptureStart and from there to writerThread.
WRITER_CTX g_writerCtx;

namespace {

constexpr int kMinTestBitrate = 0x100000;
constexpr int kMaxTestBitrate = 0x1800000;
constexpr int kDefaultTestBitrate = 0x800000;
// Frames dropped after entering record mode or reopening the capture device; it is set only when
// at most four remain, so the initial 15 is not cut short.
constexpr int kDropAgain = 5;
constexpr int kIdleMs = 100;
constexpr int kShutdownSleepMs = 200;
// A failed dequeue is retried after this pause, not at once: the loop must
// not spin on one core while the writer closes its files.
constexpr int kDequeueRetryMs = 20;
// New seconds counted by encode; every 60th sends the encoder an XDM_RESET through Venc1Reset.
constexpr int kSecondsPerEncoderReset = 60;

const char* why() { return std::strerror(errno); }

// Resolution codes 3 to 5 take the HD bit-rate rules in adjustBitrate.
bool isHd(int resolution) { return resolution >= 3 && resolution <= 5; }

// The test bit rate is passed along; it is 0 unless a test file was read.
int fullBitrate(const CAPTURE_STATE& st) {
    return GetBitRate(g_usrcfg.resolution, g_usrcfg.fps, g_usrcfg.videoQuality, st.testBitrate);
}

// Both values are set, so setUp's comparison sees no change and nothing is reopened for a bit-rate
// change made here.
void setBitrate(CAPTURE_STATE* st, int bitrate) { st->bitrate = st->nextBitrate = bitrate; }

// Runs on every UI mode change but starts the writer once; after a failed create writerStarted
// stays false, so the next mode change tries again.
void startWriter(CAPTURE_STATE* st) {
    if (st->writerStarted) return;
    st->writerCtx->bRunning.store(1, std::memory_order_relaxed);
    if (pthread_create(&st->writerId, nullptr, writerThread, st->writerCtx) != 0) {
        ERR("Failed to pthread_create()... %s() thread\n", "writerThread");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
        return;
    }
    st->writerStarted = true;
}

// The AE/AWB thread stopped and joined: it never uses a device closed after it.
void stopAewb(CAPTURE_STATE* st) {
    // The flag is cleared before the join so the thread can leave its loop; with no thread started
    // only the flag changes.
    AewbCtx.bRunning.store(0, std::memory_order_relaxed);
    if (!st->aewbStarted) return;
    pthread_join(st->aewbId, nullptr);
    st->aewbStarted = false;
}

// Every descriptor ends at -1, which setUp takes as closed and reopens; g_ipipe_fd is kept equal
// to the previewer's.
void closeDevices(CAPTURE_STATE* st) {
    if (st->captureFd >= 0) cleanupCaptureDevice(st->captureFd);
    st->captureFd = -1;
    if (st->previewerFd >= 0) Previewer_continuous_delete(st->previewerFd);
    st->previewerFd = g_ipipe_fd = -1;
    if (st->resizerFd >= 0) Resizer_continuous_delete(st->resizerFd);
    st->resizerFd = -1;
}

// Step 2: a change of the UI mode; entering record mode prepares the next
// configuration.
void uiModeChanged(CAPTURE_STATE* st, int mode) {
    DBG("UIMode %d -> %d\n", st->uiMode, mode);
    startWriter(st);
    if (mode == UI_MODE_RECORD) {
        // Activation lets CapturePass get past its idle check.
        if (!gblGetThreadActivation(THREAD_CAPTURE)) gblSetThreadActivation(THREAD_CAPTURE);
        // Without the ring lock: the writer idles until the power is up.
        g_VideoBuffer.head.store(0, std::memory_order_relaxed);
        g_VideoBuffer.tail_event.store(0, std::memory_order_relaxed);
        g_VideoBuffer.tail_normal.store(0, std::memory_order_relaxed);
        gblSetResetGsnrTrgTime(1);
        gblSetPrevTriggerTime(timeval{0, 0});
        int w = 0, h = 0;
        GetImageWidth(g_usrcfg.resolution, &w, &h);
        st->nextBitrate = fullBitrate(*st);
        st->nextFrameRate = g_usrcfg.fps;
        // The pool is laid out again by setUp only after a size change.
        if (w != st->width || h != st->height) {
            st->sizeChanged = true;
            st->width = w;
            st->height = h;
        }
        // The next setUp then opens a fresh encoder, which InitVideoEncoder skips while one
        // exists.
        CloseVideoEncoder();
        if (st->dropCnt <= 4) st->dropCnt = kDropAgain;
    }
    st->uiMode = mode;
}

// The -1 makes CapturePass end the thread's loop.
int setUpFailed(const char* what) {
    ERR("failed to %s()\n", what);
    SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    return -1;
}

// Steps 4-10: a re-configuration when rate or size changed, then whatever
// is closed is opened. 0, or -1 on a set-up failure.
int setUp(CAPTURE_STATE* st) {
    // Initially sizeChanged is true, so the first setUp always takes this branch; later, for
    // example, a change from 30 to 15 fps tears down and rebuilds everything.
    if (st->nextFrameRate != st->frameRate || st->nextBitrate != st->bitrate || st->sizeChanged) {
        stopAewb(st);
        closeDevices(st);
        CloseVideoEncoder();
        st->frameRate = st->nextFrameRate;
        st->bitrate = st->nextBitrate;
        DBG("@@@@ Recording Resolution: %dX%d, framerate: %d, bitrate: %d\n", st->width,
            st->height, st->frameRate, st->bitrate);
        st->RszWidth = GetRszWidth(1, st->width, st->height);
        st->RszHeight = GetRszHeight(1, st->width, st->height);
    }
    const int encoderRate = st->frameRate == 1 ? 4 : st->frameRate;
    // Opens an encoder only when none exists, so this costs nothing on most passes.
    if (InitVideoEncoder(encoderRate, st->width, st->height, st->bitrate) < 0)
        return setUpFailed("InitVideoEncoder");
    if (st->resizerFd < 0) {
        st->resizerFd = Resizer_continuous_config(st->DisplayWidth, st->DisplayHeight,
                                                  st->RszWidth, st->RszHeight);
        if (st->resizerFd < 0) return setUpFailed("Resizer_continuous_config");
    }
    if (st->previewerFd < 0) {
        st->previewerFd = Previewer_continuous_config(1);
        if (st->previewerFd < 0) return setUpFailed("Previewer_continuous_config");
        g_ipipe_fd = st->previewerFd;
    }
    // bReady is held at 0 until the end of setUp, after every device below is open.
    if (!st->aewbStarted) {
        AewbCtx.bRunning.store(1, std::memory_order_relaxed);
        AewbCtx.bReady.store(0, std::memory_order_relaxed);
        if (pthread_create(&st->aewbId, nullptr, aewbThread, &AewbCtx) != 0) {
            ERR("Failed to pthread_create()... %s thread\n", GetThreadName(THREAD_TYPE_AEWB));
            SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
            return -1;
        }
        st->aewbStarted = true;
    }
    if (st->captureFd < 0) {
        // AssignCMEMBuf clears every frame and relays the video ring, so it runs only after a size
        // change; sizeChanged stays set on failure and the next pass retries.
        if (st->sizeChanged) {
            if (AssignCMEMBuf(&st->pool, st->width, st->height, DISPLAY_WIDTH, DISPLAY_HEIGHT) < 0)
                return setUpFailed("AssignCMEMBuf");
            st->sizeChanged = false;
        }
        st->captureFd = initCaptureDevice(&st->pool, st->width, st->height, 1, st->dropCnt);
        if (st->captureFd < 0) return setUpFailed("initCaptureDevice");
        if (st->dropCnt <= 4) st->dropCnt = kDropAgain;
    }
    // Release: the AE/AWB thread reads g_capture_fd and g_ipipe_fd after this.
    AewbCtx.bReady.store(1, std::memory_order_release);
    return 0;
}

// A failed requeue is reported, but the pass still returns 0.
void requeue(const CAPTURE_STATE& st, v4l2_buffer_ex* b) {
    if (board::CameraIoctl(st.captureFd, VIDIOC_QBUF_EX, b) < 0) {
        ERR("VIDIOC_QBUF failed (%s)\n", why());
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    }
}

// Step 15: the top lines of the capture frame become black.
void blankTop(uint8_t* frame, int width, int height) {
    // Example: at 1920x1080, 4 luma lines (7,680 bytes) become 0 and 2 chroma lines (3,840 bytes
    // from offset 2,073,600) become 0x80, the neutral chroma value.
    const int lumaLines = width > 1280 ? 4 : 2;
    std::memset(frame, 0, size_t(lumaLines) * size_t(width));
    std::memset(frame + size_t(width) * size_t(height), 0x80, size_t(lumaLines / 2) * size_t(width));
}

// Step 16: the record of one kept frame.
void fillElement(CAPTURE_STATE* st, const v4l2_buffer_ex& b, CaptureBufferElement* ce) {
    *ce = CaptureBufferElement{};
    ce->ch = 0;
    ce->timestamp = timeval{time_t(b.timestamp.tv_sec), suseconds_t(b.timestamp.tv_usec)};
    ce->imageWidth = st->width;
    ce->imageHeight = st->height;
    ce->bitrate = unsigned(st->bitrate);
    ce->bufSize = int(st->pool.szCapBuf);
    ce->frameRate = st->frameRate;
    const GSnrData_t raw{b.GSensor.x, b.GSensor.y, b.GSensor.z};
    ANGLE_INFO angle{};
    gblGetAngleInfo(&angle);
    // With angle adjustment on, the sample is rotated by AdjCamAngle; otherwise it is copied as
    // read.
    if (angle.adjust)
        AdjCamAngle(&raw, &ce->gsnrData, angle);
    else
        ce->gsnrData = raw;
    gblGetGPSData(&ce->gpsData);
    const long sec = long(b.timestamp.tv_sec);
    // In G-sensor test mode the value is published once per second of frame time; lastGsnrSec
    // moves on either way.
    if (sec != st->lastGsnrSec && st->gsnrTest)
        gblSetGsnrValue(ce->gsnrData.x, ce->gsnrData.y, ce->gsnrData.z);
    st->lastGsnrSec = sec;
}

// Steps 18-20: the bit rate from the writer's feedback and the power status.
// A change here reaches the encoder with the next forced IDR frame.
void adjustBitrate(CAPTURE_STATE* st) {
    // A test bit rate switches the writer's feedback off; with feedback, a nonzero status halves
    // the rate, for example 8,000,000 to 4,000,000.
    if (st->testBitrate == 0) {
        const int status = gblGetBitrateStatus();
        if (status != st->bitrateStatus) {
            DBG("@@@@ Chagned the bitrateStatus: %d -> %d\n", st->bitrateStatus, status);
            st->bitrateStatus = status;
            setBitrate(st, status ? fullBitrate(*st) / 2 : fullBitrate(*st));
        }
    }
    const bool hd = isHd(g_usrcfg.resolution);
    // hdHalved is never cleared here, so an HD recording is halved once per capture state.
    if (hd && !st->hdHalved) {
        st->hdHalved = true;
        setBitrate(st, fullBitrate(*st) / 2);
    }
    const int power = gblGetPowerStatus();
    // Only a change away from POWER_STATUS_EMPTY restores the full HD rate; powerStatus starts at
    // that value.
    if (power != st->powerStatus) {
        if (st->powerStatus == POWER_STATUS_EMPTY && hd) {
            DBG("@@@@@@ REVERT BITRATE: %d -> %d\n", st->bitrate, fullBitrate(*st));
            setBitrate(st, fullBitrate(*st));
        }
        st->powerStatus = power;
    }
}

// Step 22: the frame encoded as the decimation and the new second say.
// false after an encoder failure.
bool encode(CAPTURE_STATE* st, CaptureBufferElement* ce, const v4l2_buffer_ex& b) {
    const long sec = long(b.timestamp.tv_sec);
    uint8_t* frame = st->pool.pCapBuf[b.index];
    int result = ENCODE_VIDEO_OK;
    // Example at frameRate 10: 30/10 = 3, so each second encodes frame 0 with an IDR request, then
    // frames 3, 6 and so on. frameCnt is 0 only on a new second, because CapturePass resets it.
    if (st->lastSec != 0 && sec != st->lastSec) {
        if (++st->resetSecCnt >= kSecondsPerEncoderReset) {
            st->resetSecCnt = 0;
            Venc1Reset(st->width, st->height, st->bitrate, st->frameRate);
        }
        // The request stays pending until EncodeVideo confirms an IDR, so later kept frames of the
        // second ask again.
        st->pendingIdr = 1;
        result = EncodeVideo(ce, frame, int(b.index), 1, st->bitrate);
    } else if (st->lastSec == 0) {
        result = EncodeVideo(ce, frame, int(b.index), 0, st->bitrate);
    } else if (st->frameCnt % (30 / st->frameRate) == 0) {
        if (st->pendingIdr) DBG("------------------- FORCE I\n");
        result = EncodeVideo(ce, frame, int(b.index), st->pendingIdr, st->bitrate);
    }
    // A ring-full frame is skipped but still moves lastSec; after any other failure lastSec is
    // left and encoding stops for good.
    if (result == ENCODE_VIDEO_FORCED_IDR) {
        st->pendingIdr = 0;
    } else if (result == ENCODE_VIDEO_RING_FULL) {
        DBG("skip video frame[%d] !!!!!!!!!!!!!, time:%lu\n", result, (unsigned long)ws_time(nullptr));
    } else if (result != ENCODE_VIDEO_OK) {
        DBG("@@@@ VIDEO ENCODING failure!!!! reboot!!!!\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
        st->encoderFailed = true;
        return false;
    }
    st->lastSec = sec;
    return true;
}

}  // namespace

int ReadTestBitrate(const char* path) {
    std::FILE* f = std::fopen(BoardPath(path).c_str(), "r");
    // CaptureStart stores this 0, which leaves the bit-rate feedback on.
    if (!f) return 0;
    int value = 0;
    if (std::fscanf(f, "%d", &value) != 1 || value < kMinTestBitrate || value > kMaxTestBitrate)
        value = kDefaultTestBitrate;
    std::fclose(f);
    return value;
}

void CaptureStart(CAPTURE_STATE* st, WRITER_CTX* writerCtx) {
    *st = CAPTURE_STATE{};
    st->writerCtx = writerCtx;
    DBG("%s()\n", "captureThread");
    if (BoardFileExists("/media/mmcblk0p1/test_gsnr")) {
        DBG("@@@@@@@ G SENSOR TEST MODE START!!!! \n\n\n");
        st->gsnrTest = true;
        gblSetGsnrTest(1);
    }
    if (BoardFileExists("/media/mmcblk0p1/cali_gsnr")) {
        DBG("@@@@@@@ G SENSOR CALIBRATION MODE START!!!! \n\n\n");
        gblSetGsnrCali(1);
    }
    if (BoardFileExists(TEST_BITRATE_FILE)) {
        st->testBitrate = ReadTestBitrate(TEST_BITRATE_FILE);
        DBG("@@@@@@@ TEST BITRATES of 1080PHD 30fps is %d bit/sec!!!! \n\n\n", st->testBitrate);
    }
}

int CapturePass(CAPTURE_STATE* st) {
    LivenessTick(g_cnt_cap);
    const int mode = gblGetUIMode();
    if (mode != st->uiMode) uiModeChanged(st, mode);
    // Until record mode activates capture, a pass only sleeps 100 ms.
    if (!gblGetThreadActivation(THREAD_CAPTURE)) {
        ws_msleep(kIdleMs);
        return 0;
    }
    if (setUp(st) < 0) return -1;

    v4l2_buffer_ex b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_USERPTR;
    if (board::CameraIoctl(st->captureFd, VIDIOC_DQBUF_EX, &b) < 0) {
        // Reported once per run of failures; retried after a short pause.
        if (!st->dequeueFailing) {
            ERR("VIDIOC_DQBUF failed (%s)\n", why());
            SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
            st->dequeueFailing = true;
        }
        ws_msleep(kDequeueRetryMs);
        return 0;
    }
    st->dequeueFailing = false;
    // Dropped frames go straight back to the driver, without statistics or encoding.
    if (st->dropCnt > 0) {
        --st->dropCnt;
        requeue(*st, &b);
        return 0;
    }
    ++st->frameCnt;
    // The count restarts on each new second of driver timestamps, compared with the second encode
    // last stored.
    if (long(b.timestamp.tv_sec) != st->lastSec) st->frameCnt = 0;
    // The result is not used; a dirty preview frame has already been cleared by VerifyBlackArea.
    VerifyBlackArea(st->pool.pPrevBuf[b.index], DISPLAY_WIDTH, DISPLAY_HEIGHT, st->RszWidth,
                    st->RszHeight);
    blankTop(st->pool.pCapBuf[b.index], st->width, st->height);
    CaptureBufferElement ce;
    fillElement(st, b, &ce);
    // Returns at once once the engine is open; a failure ends the thread like a set-up failure.
    if (OpenCodecEngine() < 0) return setUpFailed("OpenCodecEngine");
    adjustBitrate(st);
    // After an encoder failure frames are only dequeued and requeued; the
    // failing frame's buffer goes back too, so the pool stays whole.
    if (!st->encoderFailed) encode(st, &ce, b);
    requeue(*st, &b);
    return 0;
}

void CaptureShutdown(CAPTURE_STATE* st) {
    // The writer is told to stop first but joined last, after the devices and encoders are closed
    // and a 200 ms pause.
    if (st->writerCtx) st->writerCtx->bRunning.store(0, std::memory_order_relaxed);
    // The AE/AWB thread is joined before the devices it uses are closed.
    stopAewb(st);
    closeDevices(st);
    CloseVideoEncoder();
    ClosePhotoEncoder();
    ws_msleep(kShutdownSleepMs);
    if (st->writerStarted) pthread_join(st->writerId, nullptr);
    st->writerStarted = false;
    gblClearThreadActivation(THREAD_CAPTURE);
    DBG("%s() Thread Terminated\n", "captureThread");
}

// The state lives on this thread's stack, so no other thread reaches it.
void* captureThread(void*) {
    CAPTURE_STATE st;
    CaptureStart(&st, &g_writerCtx);
    while (!gblGetShutdown())
        if (CapturePass(&st) < 0) break;
    CaptureShutdown(&st);
    return nullptr;
}
