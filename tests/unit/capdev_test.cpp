// The capture device and the frame pool on the virtual camera: the pool
// layout in the contiguous block, streaming at every resolution of the video
// tables, frame pacing and dropped frames, the set-up failures, the crop,
// the sensor window, the letterbox check and the small frame operations.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "board/clock.h"
#include "camera_fixture.h"
#include "recording/writer.h"
#include "vboard/accel.h"

namespace {

constexpr int64_t kFrameUs = 1000000 / 30;

struct PoolRow {
    int resolution;
    size_t szCapBuf;
    size_t pair;
    size_t ringStart;
    int32_t ringSize;
};
// The layout of the contiguous block at every image size: the capture
// buffer, a capture/preview pair, and where the video ring starts and how
// large it is.
constexpr PoolRow kPoolRows[] = {
    {1, 115200, 645120, 0x493800, 47630336},     {2, 460800, 990720, 0x639600, 45902336},
    {3, 1382400, 1912320, 0xA9E600, 41294336},   {4, 2350080, 2880000, 0xF3BA00, 36455936},
    {5, 3133440, 3663360, 0x12F7E00, 32539136},  {6, 5326848, 5856768, 0x1D6D600, 21572096},
};

TEST_F(CameraTest, PoolPairsAndVideoRingAtEveryResolution) {
    for (const PoolRow& row : kPoolRows) {
        SCOPED_TRACE(row.resolution);
        int w = 0, h = 0;
        GetImageWidth(row.resolution, &w, &h);
        ASSERT_EQ(AssignCMEMBuf(&pool_, w, h, DISPLAY_WIDTH, DISPLAY_HEIGHT), 0);
        EXPECT_EQ(pool_.bufCnt, 5);
        EXPECT_EQ(pool_.szCapBuf, row.szCapBuf);
        EXPECT_EQ(pool_.szPrevBuf, 529920u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(offsetOf(pool_.pCapBuf[i]), CAPTURE_POOL_OFFSET + size_t(i) * row.pair);
            EXPECT_EQ(offsetOf(pool_.pPrevBuf[i]), offsetOf(pool_.pCapBuf[i]) + row.szCapBuf);
            // Cleared to NV12 black.
            EXPECT_EQ(pool_.pCapBuf[i][0], 0);
            EXPECT_EQ(pool_.pCapBuf[i][size_t(w) * h], 0x80);
            EXPECT_EQ(pool_.pPrevBuf[i][529919], 0x80);
        }
        EXPECT_EQ(g_CaptureBuffer, block());
        EXPECT_EQ(offsetOf(g_VideoBuffer.pBufBase), row.ringStart);
        EXPECT_EQ(g_VideoBuffer.bufSize, row.ringSize);
        EXPECT_EQ(g_VideoBuffer.maxEncodeBytes, 0x100000u);
        EXPECT_EQ(g_VideoBuffer.alignByte, 31u);
        EXPECT_EQ(g_VideoBuffer.head.load(), 0u);
    }
    // The layout wrote nothing before the pool, nor outside the block.
    EXPECT_EQ(firstTouched(-long(kGuard), long(CAPTURE_POOL_OFFSET)), -1);
    EXPECT_EQ(firstTouched(long(CMEM_BLOCK_SIZE), long(CMEM_BLOCK_SIZE + kGuard)), -1);
}

TEST_F(CameraTest, LayoutsThatDoNotFitAreRefused) {
    g_CMEMBuffer = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(AssignCMEMBuf(&pool_, 640, 480, DISPLAY_WIDTH, DISPLAY_HEIGHT), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Failed to allocate contiguous memory block."),
              std::string::npos);
    g_CMEMBuffer = whole_ + kGuard;

    // A capture frame too large for the block.
    EXPECT_EQ(AssignCMEMBuf(&pool_, 4096, 4096, DISPLAY_WIDTH, DISPLAY_HEIGHT), -1);
    EXPECT_EQ(pool_.bufCnt, 0);
    // The playback layout needs 58,387,296 bytes at 1920 x 1088: refused
    // without writing; at 640 x 480 it fits.
    EXPECT_EQ(AssignCMEMBufPlayback(&pool_, 1920, 1088, DISPLAY_WIDTH, DISPLAY_HEIGHT), -1);
    EXPECT_EQ(firstTouched(0, long(CMEM_BLOCK_SIZE)), -1);
    ASSERT_EQ(AssignCMEMBufPlayback(&pool_, 640, 480, DISPLAY_WIDTH, DISPLAY_HEIGHT), 0);
    EXPECT_EQ(offsetOf(pool_.pCapBuf[0]), 0u);
    EXPECT_EQ(offsetOf(g_FileBuffer), 5 * 990720u);
    EXPECT_EQ(g_RszBuffer, g_FileBuffer + 0x80000);
    EXPECT_EQ(g_VDecBuffer[1], g_FileBuffer + 0x140000 + 3523616);
    EXPECT_EQ(offsetOf(g_VDecTmpBuffer[1] + 3523616), 5 * 990720u + 0x140000 + 11 * 3523616u);
    EXPECT_LE(offsetOf(g_VDecTmpBuffer[1] + 3523616), CMEM_BLOCK_SIZE);
}

// Every resolution: the device opens, takes the pool and streams; each frame
// comes in its pair with its number, the virtual time it was taken and the
// accelerometer sample of that time, with a clean letterboxed preview; the
// camera writes nothing outside the pool.
TEST_F(CameraTest, StreamsEveryResolutionIntoThePool) {
    write("/board.ini", "[gsensor]\nshock = 0.1:x:1500:0.1\n");  // during the first frames
    vboard::ReloadAccelerometer();
    int shaken = 0;
    for (const PoolRow& row : kPoolRows) {
        SCOPED_TRACE(row.resolution);
        const int fd = startCapture(row.resolution);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(g_capture_fd, fd);
        const vboard::CameraStatus sensor = vboard::CameraState();
        EXPECT_EQ(sensor.exposure, GetExposure(GetStandard(width_, height_)));
        EXPECT_TRUE(sensor.streaming);

        const int64_t startUs = ws_mono_us();
        const timeval startWall = board::clock().wallNow();
        for (uint32_t k = 0; k < 7; ++k) {
            v4l2_buffer_ex b;
            ASSERT_EQ(dequeue(fd, &b), 0);
            EXPECT_EQ(b.sequence, k);
            EXPECT_EQ(b.index, k % 5);
            EXPECT_EQ(b.m.userptr, reinterpret_cast<unsigned long>(pool_.pCapBuf[b.index]));
            EXPECT_EQ(b.length, row.szCapBuf + 529920);
            // Frame k ends (k + 1) frame times after stream-on, which the
            // clock shows now.
            const int64_t endUs = startUs + int64_t(k + 1) * 1000000 / 30;
            EXPECT_EQ(ws_mono_us(), endUs);
            const timeval taken = board::fromUs(board::toUs(startWall) + endUs - startUs);
            EXPECT_EQ(b.timestamp.tv_sec, taken.tv_sec);
            EXPECT_EQ(b.timestamp.tv_usec, taken.tv_usec);
            const GSnrData_t g = vboard::AccelSampleAt(taken);
            EXPECT_EQ(b.GSensor.x, g.x);
            EXPECT_EQ(b.GSensor.y, g.y);
            EXPECT_EQ(b.GSensor.z, g.z);
            shaken += b.GSensor.x == 1500;
            EXPECT_EQ(frameNumber(b), int32_t(k));
            // The preview holds a picture between clean black bands.
            EXPECT_NE(pool_.pPrevBuf[b.index][240 * DISPLAY_WIDTH + 300], 0);
            EXPECT_EQ(VerifyBlackArea(pool_.pPrevBuf[b.index], DISPLAY_WIDTH, DISPLAY_HEIGHT,
                                      rszWidth_, rszHeight_),
                      0);
            ASSERT_EQ(requeue(fd, b), 0);
        }
        stopCapture(fd);
        EXPECT_EQ(g_capture_fd, -1);
        EXPECT_FALSE(vboard::CameraState().streaming);
        EXPECT_EQ(firstTouched(-long(kGuard), long(CAPTURE_POOL_OFFSET)), -1);
        EXPECT_EQ(firstTouched(long(row.ringStart), long(CMEM_BLOCK_SIZE + kGuard)), -1);
        EXPECT_TRUE(descriptorsClosed());
    }
    EXPECT_EQ(shaken, 3);  // the frames taken at 0.1, 0.133 and 0.167 s
}

// On the scaled clock the camera delivers 30 frames per virtual second:
// checked against the time stamps and the virtual time the test saw pass,
// whatever the host's load (frames the test was too slow for are dropped and
// show as gaps in the numbers).
TEST_F(CameraTest, FrameRateOnTheScaledClock) {
    board::ScaledClock scaled(timeval{1367409600, 0}, 20);
    board::setClock(&scaled);
    const int fd = startCapture(2);
    ASSERT_GE(fd, 0);
    v4l2_buffer_ex first;
    ASSERT_EQ(dequeue(fd, &first), 0);
    ASSERT_EQ(requeue(fd, first), 0);
    v4l2_buffer_ex b = first;
    for (int i = 0; i < 45; ++i) {
        const v4l2_buffer_ex before = b;
        ASSERT_EQ(dequeue(fd, &b), 0);
        ASSERT_GT(b.sequence, before.sequence);
        // Stamped on the 30 Hz grid of its frame number.
        const int64_t apart = int64_t(b.timestamp.tv_sec - first.timestamp.tv_sec) * 1000000 +
                              (b.timestamp.tv_usec - first.timestamp.tv_usec);
        EXPECT_NEAR(double(apart), double(b.sequence - first.sequence) * 1e6 / 30, 1.0);
        EXPECT_EQ(frameNumber(b), int32_t(b.sequence));
        ASSERT_EQ(requeue(fd, b), 0);
    }
    // Frames come no faster than the virtual clock: since the first frame was
    // taken, at least the frame times of those after it have passed.
    const int64_t since = board::toUs(board::clock().wallNow()) -
                          (int64_t(first.timestamp.tv_sec) * 1000000 + first.timestamp.tv_usec);
    EXPECT_GE(double(since), double(b.sequence - first.sequence) * 1e6 / 30 - 1);
    stopCapture(fd);
    board::setClock(&clock_);
}

TEST_F(CameraTest, FramesAreDroppedWhileTheProgramHoldsEveryBuffer) {
    const int fd = startCapture(2);
    ASSERT_GE(fd, 0);
    v4l2_buffer_ex held[5];
    for (auto& b : held) ASSERT_EQ(dequeue(fd, &b), 0);
    EXPECT_EQ(held[4].sequence, 4u);
    clock_.setAutoAdvance(false);
    clock_.advanceUs(10 * kFrameUs + kFrameUs / 2);  // frames 5 to 14 find no buffer
    EXPECT_EQ(vboard::CameraState().dropped, 10u);
    ASSERT_EQ(requeue(fd, held[2]), 0);
    clock_.setAutoAdvance(true);
    v4l2_buffer_ex b;
    ASSERT_EQ(dequeue(fd, &b), 0);
    EXPECT_EQ(b.index, 2u);
    EXPECT_EQ(b.sequence, 15u);
    EXPECT_EQ(frameNumber(b), 15);
    EXPECT_EQ(vboard::CameraState().dropped, 10u);
    // With nothing queued a dequeue gives up after a while instead of
    // blocking for ever.
    errno = 0;
    EXPECT_EQ(dequeue(fd, &b), -1);
    EXPECT_EQ(errno, EIO);
    stopCapture(fd);
}

struct InitFailure {
    const char* fault;  // <root>/vboard/camera.fail
    const char* message;
};
const InitFailure kInitFailures[] = {
    {"open 1", "Cannot open /dev/video0"},
    {"notv4l2 1", "/dev/video0 is no V4L2 device"},
    {"querycap 1", "Failed VIDIOC_QUERYCAP on /dev/video0"},
    {"nocapture 1", "/dev/video0 is no video capture device"},
    {"nostreaming 1", "/dev/video0 does not support streaming i/o"},
    {"enuminput 1", "Camera input not found"},
    {"s_input 1", "Failed to set video input to 0"},
    {"g_input 1", "Failed to retrieve video input setting"},
    {"s_std 1", "VIDIOC_S_STD failed on /dev/video0"},
    {"s_ctrl 1", "VIDIOC_S_CTRL failed 5,"},
    {"g_fmt 1", "VIDIOC_G_FMT failed 5,"},
    {"try_fmt 1", "VIDIOC_TRY_FMT failed 5,"},
    {"offer 1", "Failed to set resolution 640 x 480 (1280 x 720)"},
    {"s_fmt 1", "VIDIOC_S_FMT failed 5,"},
    {"cropcap 1", "VIDIOC_CROPCAP failed 5,"},
    {"s_crop 1", "VIDIOC_S_CROP failed 5,"},
    {"reqbufs 1", "VIDIOC_REQBUFS failed on /dev/video0"},
    {"grant 1", "Insufficient buffer memory on /dev/video0"},
    {"qbuf 1", "VIODIC_QBUF failed"},
    {"streamon 1", "VIDIOC_STREAMON failed on /dev/video0"},
};

// Each failed step reports itself, returns -1 and leaves no descriptor open.
TEST_F(CameraTest, EveryFailedSetUpStepClosesTheDevice) {
    ASSERT_EQ(AssignCMEMBuf(&pool_, 640, 480, DISPLAY_WIDTH, DISPLAY_HEIGHT), 0);
    for (const InitFailure& f : kInitFailures) {
        SCOPED_TRACE(f.fault);
        injectFault("camera", std::string(f.fault) + "\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(initCaptureDevice(&pool_, 640, 480, 1, 15), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(f.message), std::string::npos) << err;
        EXPECT_EQ(g_capture_fd, -1);
        EXPECT_TRUE(descriptorsClosed());
        EXPECT_FALSE(vboard::CameraState().streaming);
    }
    // A missing device file fails to open like the injected fault.
    std::filesystem::remove(host("/dev/video0"));
    EXPECT_EQ(initCaptureDevice(&pool_, 640, 480, 1, 15), -1);
}

// Streaming starts only with every pair queued: a pool with a pair missing
// fails the set-up instead of running short of it.
TEST_F(CameraTest, StreamOnNeedsEveryPairQueued) {
    ASSERT_EQ(AssignCMEMBuf(&pool_, 640, 480, DISPLAY_WIDTH, DISPLAY_HEIGHT), 0);
    pool_.pCapBuf[3] = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(initCaptureDevice(&pool_, 640, 480, 1, 15), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("CapBuf[3] is not allocated"), std::string::npos);
    EXPECT_NE(err.find("Insufficient buffer memory on /dev/video0"), std::string::npos);
    EXPECT_FALSE(vboard::CameraState().streaming);
    EXPECT_TRUE(descriptorsClosed());
}

TEST(CaptureTables, StandardAndExposureBySize) {
    const struct {
        int w, h;
        v4l2_std_id standard;
        int exposure;
    } rows[] = {
        {640, 480, CAPTURE_STD_4_3, 200},     {2176, 1632, CAPTURE_STD_4_3, 200},
        {1280, 720, CAPTURE_STD_16_9, 1110},  {1440, 1088, CAPTURE_STD_16_9, 1110},
        {1920, 1088, CAPTURE_STD_16_9, 1110}, {320, 240, CAPTURE_STD_16_9, 1110},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(GetStandard(r.w, r.h), r.standard) << r.w;
        EXPECT_EQ(GetExposure(GetStandard(r.w, r.h)), r.exposure) << r.w;
    }
}

TEST_F(CameraTest, DigitalZoomCropsCentredOnEvenOffsets) {
    const int fd = board::CameraOpen(board::CameraDevice::Capture);
    ASSERT_GE(fd, 0);
    const struct {
        int width, height, zoom;
        v4l2_rect crop;
    } rows[] = {
        {1920, 1088, 1, {0, 0, 1920, 1088}},   {1440, 1088, 1, {240, 0, 1440, 1088}},
        {1920, 1088, 2, {192, 112, 1536, 864}}, {1280, 720, 3, {320, 184, 1280, 720}},
        {1440, 1088, 4, {576, 256, 768, 576}},  {640, 480, 3, {416, 312, 1344, 1008}},
        {2176, 1632, 4, {544, 408, 1088, 816}}, {640, 480, 1, {0, 0, 2176, 1632}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.width << " zoom " << r.zoom);
        v4l2_std_id standard = GetStandard(r.width, r.height);
        ASSERT_EQ(board::CameraIoctl(fd, VIDIOC_S_STD, &standard), 0);
        ASSERT_EQ(SetDigitalZoom(fd, r.width, r.height, r.zoom), 0);
        v4l2_crop c{};
        c.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        ASSERT_EQ(board::CameraIoctl(fd, VIDIOC_G_CROP, &c), 0);
        EXPECT_EQ(c.c.left, r.crop.left);
        EXPECT_EQ(c.c.top, r.crop.top);
        EXPECT_EQ(c.c.width, r.crop.width);
        EXPECT_EQ(c.c.height, r.crop.height);
        // A zoom out of range is no error and leaves the crop alone.
        for (int zoom : {0, 5}) {
            EXPECT_EQ(SetDigitalZoom(fd, r.width, r.height, zoom), 0);
            v4l2_crop again{};
            again.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            board::CameraIoctl(fd, VIDIOC_G_CROP, &again);
            EXPECT_EQ(again.c.left, r.crop.left);
            EXPECT_EQ(again.c.width, r.crop.width);
        }
    }
    board::CameraClose(fd);
}

// The saved sensor window is restored before streaming starts, one step at
// a time; the restore ends even when the window cannot reach the target.
TEST_F(CameraTest, SensorWindowIsRestoredFromTheSavedPosition) {
    const struct {
        const char* file;  // nullptr: no position file
        const char* fault;
        int h, v;
    } rows[] = {
        {nullptr, "", 0, 0},
        {"h_offset = 5\nv_offset = -3\n", "", 5, -3},
        {"# window\nv_offset = 2\n", "", 0, 2},
        {"h_offset = 100\nv_offset = -100\n", "", 32, -32},  // the window's range
        {"h_offset = 5\n", "stuck 1000\n", 0, 0},             // steps taken, window stays
        {"h_offset = 5\n", "g_ctrl 1\n", 0, 0},               // a failed read ends it
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file ? r.file : "no file");
        vboard::ResetCamera();
        std::filesystem::remove(host(SENSOR_POSITION_FILE));
        if (r.file) write(SENSOR_POSITION_FILE, r.file);
        injectFault("camera", r.fault);
        const int fd = startCapture(2);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(vboard::CameraState().hOffset, r.h);
        EXPECT_EQ(vboard::CameraState().vOffset, r.v);
        stopCapture(fd);
    }
}

TEST_F(CameraTest, ReadSensorPositionTakesTheOffsetLinesOnly) {
    write("/home/root/pos.dat", "h_offset = 7\nv_offset = x\nv_offset = -4\n" +
                                    std::string(300, 'h') + "\nh_offsetX = 9\n");
    int h = 1, v = 1;
    EXPECT_EQ(ReadSensorPosition("/home/root/pos.dat", &h, &v), 0);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(v, -4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadSensorPosition("/home/root/none.dat", &h, &v), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed to fopen(/home/root/none.dat)"),
              std::string::npos);
}

// A 736 x 480 preview frame holding a picture of rszHeight lines between
// black bands; `dirty` puts a stray word at byte `at`.
std::vector<uint8_t> PreviewFrame(int rszHeight, long at = -1, uint8_t dirty = 0) {
    std::vector<uint8_t> f(size_t(736) * 480 * 3 / 2, 0);
    std::fill(f.begin() + 736 * 480, f.end(), uint8_t(0x80));
    const int band = (480 - rszHeight) / 2;
    std::fill(f.begin() + band * 736, f.begin() + (band + rszHeight) * 736, uint8_t(120));
    std::fill(f.begin() + 736 * 480 + band * 368, f.begin() + 736 * 480 + (band + rszHeight) * 368,
              uint8_t(100));
    if (at >= 0) f[size_t(at)] = dirty;
    return f;
}

TEST(VerifyBlackArea, FindsDirtyBandsAndClearsTheFrame) {
    constexpr long kChroma = 736 * 480;
    const struct {
        const char* what;
        int rszHeight;
        long at;
        uint8_t value;
        int result;
    } rows[] = {
        {"clean letterbox", 384, -1, 0, 0},
        {"luma word on top band line 4", 384, 4 * 736 + 368, 9, -1},
        {"luma on line 3 is not looked at", 384, 3 * 736 + 368, 9, 0},
        {"luma word in the bottom band", 384, (48 + 384 + 8) * 736 + 369, 1, -1},
        {"chroma word in the top band", 384, kChroma + 2 * 736 + 370, 0x7F, -1},
        {"chroma word in the bottom band", 384, kChroma + (24 + 192) * 736 + 368, 0, -1},
        {"4:3 picture has no bands", 480, 4 * 736 + 368, 9, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> f = PreviewFrame(r.rszHeight, r.at, r.value);
        EXPECT_EQ(VerifyBlackArea(f.data(), 736, 480, 736, r.rszHeight), r.result);
        const int band = (480 - r.rszHeight) / 2;
        if (r.result == 0) {
            // The picture's top two luma lines and first chroma line are blanked.
            EXPECT_EQ(f[size_t(band) * 736 + 735 + 736], 0);
            EXPECT_EQ(f[size_t(band) * 736 + 2 * 736], 120);
            EXPECT_EQ(f[kChroma + size_t(band) * 368 + 735], 0x80);
            EXPECT_EQ(f[kChroma + size_t(band) * 368 + 736], 100);
        } else {
            std::vector<uint8_t> black(f.size(), 0);
            std::fill(black.begin() + kChroma, black.end(), uint8_t(0x80));
            EXPECT_EQ(f, black);
        }
    }
}

TEST(FrameOperations, PlanarConversionAndStaleFrameMarkers) {
    // 4 x 2 NV12: Y 0..7, then Cb Cr pairs (10, 20), (11, 21).
    const uint8_t nv12[12] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 11, 21};
    uint8_t planar[12] = {};
    EXPECT_EQ(convert420sp_to_420p(nv12, planar, 4, 2), 0);
    const uint8_t want[12] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 20, 21};
    EXPECT_EQ(std::memcmp(planar, want, sizeof want), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(convert420sp_to_420p(nullptr, planar, 4, 2), -1);
    EXPECT_EQ(convert420sp_to_420p(nv12, nullptr, 4, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "srcimage is NULLdstimage is NULL");

    uint32_t words[8] = {};
    EXPECT_EQ(IsOldFrame(words, sizeof words), 0);
    EXPECT_EQ(TouchOldFrame(words, sizeof words), 0);
    EXPECT_EQ(words[0], 0xF1F2F3F4u);
    EXPECT_EQ(words[6], 0x1F2F3F4Fu);
    testing::internal::CaptureStderr();
    EXPECT_EQ(IsOldFrame(words, sizeof words), 1);
    words[0] = 0;
    EXPECT_EQ(IsOldFrame(words, sizeof words), 1);  // the end marker alone
    words[6] = 0;
    EXPECT_EQ(IsOldFrame(words, sizeof words), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Found Old Frame, SDF(f1f2f3f4)"),
              std::string::npos);
    // Too small for an end marker: nothing is touched.
    uint32_t one = 7;
    EXPECT_EQ(TouchOldFrame(&one, 4), 0);
    EXPECT_EQ(one, 7u);
}

}  // namespace
