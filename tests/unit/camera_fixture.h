// Test fixtures for the camera side: CameraBoardTest gives a fresh board with
// its device files and the virtual camera reset; CameraTest adds the 50 MiB
// contiguous block allocated with guard bytes on both sides (g_CMEMBuffer
// points into a larger block), so a test can tell that nothing was written
// outside it, and the capture thread's way of starting the camera.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/camera.h"
#include "app/startup.h"
#include "kit/cmem.h"
#include "kit/host.h"
#include "media/aewb.h"
#include "core/vidparam.h"
#include "media/capdev.h"
#include "media/ipipe.h"
#include "test_board.h"
#include "vboard/accel.h"
#include "vboard/camera.h"
#include "vboard/camera_pipe.h"
#include "vboard/framecode.h"
#include "vboard/inputs.h"

class CameraBoardTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        vboard::MakeBoardFiles(root_);
        vboard::ResetCamera();
        vboard::ReloadAccelerometer();  // at rest: this board has no scenario
        clock_.setAutoAdvance(true);
        openFds_ = openDescriptors();
    }
    void TearDown() override {
        vboard::ResetCamera();
        BoardTest::TearDown();
    }

    static size_t openDescriptors() {
        size_t n = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (readdir(d)) ++n;
            closedir(d);
        }
        return n;
    }
    // Whether every descriptor the test's code opened is closed again.
    bool descriptorsClosed() const { return openDescriptors() == openFds_; }

    // Injects fault words into <root>/vboard/<device>.fail.
    void injectFault(const std::string& device, const std::string& lines) {
        write("/vboard/" + device + ".fail", lines);
    }

    size_t openFds_ = 0;
};

class CameraTest : public CameraBoardTest {
protected:
    static constexpr size_t kGuard = 0x10000;
    static constexpr uint8_t kGuardByte = 0xA5;

    void SetUp() override {
        CameraBoardTest::SetUp();
        ASSERT_EQ(CMEM_init(), 0);
        const CMEM_AllocParams params{0x40000, 0, 1};
        whole_ = static_cast<uint8_t*>(CMEM_alloc(CMEM_BLOCK_SIZE + 2 * kGuard, &params));
        ASSERT_NE(whole_, nullptr);
        std::fill(whole_, whole_ + CMEM_BLOCK_SIZE + 2 * kGuard, kGuardByte);
        g_CMEMBuffer = whole_ + kGuard;
        g_aewb_prt = block();
        g_capture_fd = -1;
    }
    void TearDown() override {
        const CMEM_AllocParams params{0x40000, 0, 1};
        g_CMEMBuffer = nullptr;
        g_aewb_prt = nullptr;
        CMEM_free(whole_, &params);
        CMEM_exit();
        CameraBoardTest::TearDown();
    }

    uint8_t* block() const { return static_cast<uint8_t*>(g_CMEMBuffer); }
    size_t offsetOf(const void* p) const { return size_t(static_cast<const uint8_t*>(p) - block()); }

    // The first byte in [from, to) of the block (offsets may be negative, into
    // the guards) that is not a guard byte; -1 when all are.
    long firstTouched(long from, long to) const {
        for (long i = from; i < to; ++i)
            if (block()[i] != kGuardByte) return i;
        return -1;
    }

    // Sets up the resizer and the frame pool for a resolution of the video
    // tables, opens the capture device and starts streaming, as the capture
    // thread does it. Returns the capture descriptor.
    int startCapture(int resolution) {
        GetImageWidth(resolution, &width_, &height_);
        rszWidth_ = GetRszWidth(1, width_, height_);
        rszHeight_ = GetRszHeight(1, width_, height_);
        resizer_ = Resizer_continuous_config(DISPLAY_WIDTH, DISPLAY_HEIGHT, rszWidth_, rszHeight_);
        EXPECT_GE(resizer_, 0);
        EXPECT_EQ(AssignCMEMBuf(&pool_, width_, height_, DISPLAY_WIDTH, DISPLAY_HEIGHT), 0);
        return initCaptureDevice(&pool_, width_, height_, 1, 15);
    }
    void stopCapture(int fd) {
        if (fd >= 0) cleanupCaptureDevice(fd);
        if (resizer_ >= 0) Resizer_continuous_delete(resizer_);
        resizer_ = -1;
    }

    static v4l2_buffer_ex emptyRecord() {
        v4l2_buffer_ex b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_USERPTR;
        return b;
    }
    // One dequeued frame (the record is zeroed first, as the capture thread
    // does); -1 in the result on failure.
    int dequeue(int fd, v4l2_buffer_ex* b) {
        *b = emptyRecord();
        return board::CameraIoctl(fd, VIDIOC_DQBUF_EX, b);
    }
    int requeue(int fd, v4l2_buffer_ex b) { return board::CameraIoctl(fd, VIDIOC_QBUF_EX, &b); }

    // The frame number drawn into a dequeued capture frame.
    int32_t frameNumber(const v4l2_buffer_ex& b) const {
        return vboard::ReadFrameCode(pool_.pCapBuf[b.index], width_, width_, height_);
    }

    CapBuf_t pool_{};
    int width_ = 0, height_ = 0, rszWidth_ = 0, rszHeight_ = 0;
    int resizer_ = -1;
    uint8_t* whole_ = nullptr;
};
