// The virtual camera's own behaviour: the frame number blocks, pictures and
// statistics that answer exposure, gain and white balance, the statistics
// engine's buffers and time-outs, and the devices used from two threads at
// once as the capture and AE/AWB threads will.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <cerrno>
#include <thread>

#include "board/clock.h"
#include "board/h3a.h"
#include "camera_fixture.h"
#include "media/brel_2a.h"
#include "vboard/scene.h"

namespace {

TEST(FrameCode, ReadsBackWhatWasDrawnAtEveryWidth) {
    for (int width : {320, 640, 1280, 1440, 1920, 2176}) {
        const int height = 240;
        std::vector<uint8_t> f(size_t(width) * height * 3 / 2, 0);
        vboard::RenderScene(f.data(), f.data() + size_t(width) * height, width, width, height, {},
                            7, {});
        for (uint32_t n : {0u, 1u, 5u, 123456u, 0xFFFFFu, 0x100005u}) {
            SCOPED_TRACE(testing::Message() << width << " " << n);
            vboard::DrawFrameCode(f.data(), f.data() + size_t(width) * height, width, width, n);
            EXPECT_EQ(vboard::ReadFrameCode(f.data(), width, width, height),
                      int32_t(n % vboard::kFrameCodeModulo));
        }
        // One block turned over (the first block of the last code drawn is
        // dark), or no blocks at all, read as no number.
        const vboard::FrameCodeLayout l = vboard::FrameCodeLayoutFor(width);
        for (int row = 0; row < l.side / 2; ++row)
            std::fill_n(f.data() + size_t(l.top + l.side / 4 + row) * width + l.left + l.side / 4,
                        l.side / 2, uint8_t(235));
        EXPECT_EQ(vboard::ReadFrameCode(f.data(), width, width, height), -1) << width;
        std::fill(f.begin(), f.end(), uint8_t(0));
        EXPECT_EQ(vboard::ReadFrameCode(f.data(), width, width, height), -1);
        std::fill(f.begin(), f.end(), uint8_t(255));
        EXPECT_EQ(vboard::ReadFrameCode(f.data(), width, width, height), -1);
    }
}

// The mean of one plane's bytes over the lower half of a picture (away from
// the frame number), every `step`-th byte from `first`.
double LowerHalfMean(const uint8_t* plane, int pitch, int lines, int first, int step) {
    double sum = 0;
    int n = 0;
    for (int y = lines / 2; y < lines; ++y)
        for (int x = first; x < pitch; x += step, ++n) sum += plane[size_t(y) * pitch + x];
    return sum / n;
}

class VirtualCameraTest : public CameraTest {
protected:
    // The next frame's mean luma, Cb and Cr (lower half).
    struct Means {
        double y, cb, cr;
    };
    Means nextFrame(int fd) {
        v4l2_buffer_ex b;
        EXPECT_EQ(dequeue(fd, &b), 0);
        const uint8_t* f = pool_.pCapBuf[b.index];
        const uint8_t* c = f + size_t(width_) * height_;
        const Means m{LowerHalfMean(f, width_, height_, 0, 1),
                      LowerHalfMean(c, width_, height_ / 2, 0, 2),
                      LowerHalfMean(c, width_, height_ / 2, 1, 2)};
        EXPECT_EQ(requeue(fd, b), 0);
        return m;
    }
    static int setControl(int fd, uint32_t id, int value) {
        v4l2_control c{id, value};
        return board::CameraIoctl(fd, VIDIOC_S_CTRL, &c);
    }
    // The white-balance module's gains (unsigned 4.9: 512 is 1).
    static int setWhiteBalance(int previewer, int r, int g, int b) {
        auto gain = [](int v) { return ipipe_float_u16{uint8_t(v >> 9), uint16_t(v & 511)}; };
        prev_wb wb{};
        wb.gain_r = gain(r);
        wb.gain_gr = wb.gain_gb = gain(g);
        wb.gain_b = gain(b);
        prev_control c{};
        std::snprintf(c.version, sizeof c.version, "%s", PREV_MODULE_VERSION);
        c.module_id = PREV_WB;
        c.len = sizeof wb;
        c.param = &wb;
        return board::CameraIoctl(previewer, PREV_S_CONTROL, &c);
    }

    // The statistics engine configured as the AE/AWB thread does for a
    // 1920 x 1088 read-out: 16 x 32 windows of 116 x 32 from (32, 32),
    // samples every 8 pixels (60 per window).
    int openStatistics(aew_configuration* cfg) {
        const int fd = board::CameraOpen(board::CameraDevice::Statistics);
        EXPECT_GE(fd, 0);
        *cfg = aew_configuration{};
        cfg->alaw_enable = H3A_AEW_DISABLE;
        cfg->out_format = AEW_OUT_SUM_ONLY;
        cfg->saturation_limit = 600;
        cfg->window_config = {116, 32, 32, 32, 16, 32, 8, 8};
        cfg->blackwindow_config = {2, 0};
        for (int i = 0; i < 3; ++i)
            cfg->aewb_buf[i] =
                uint32_t(CMEM_getPhys(g_aewb_prt + AEWB_BUFFER_OFFSET + size_t(i) * AEWB_BUFFER_STRIDE));
        return fd;
    }
    // Sums of one statistics buffer over all windows: Gr, R, B, Gb and the
    // unsaturated samples.
    struct Sums {
        uint64_t gr = 0, r = 0, b = 0, gb = 0, unsat = 0;
    };
    static Sums sumWindows(const uint16_t* buf, int windows) {
        Sums s;
        for (int n = 0; n < windows; ++n) {
            const uint16_t* group = buf + n / AEWB_GROUP_WINDOWS * AEWB_GROUP_WORDS;
            const uint16_t* w = group + n % AEWB_GROUP_WINDOWS * 4;
            s.gr += w[0];
            s.r += w[1];
            s.b += w[2];
            s.gb += w[3];
            s.unsat += group[AEWB_GROUP_COUNTS + n % AEWB_GROUP_WINDOWS];
        }
        return s;
    }
    // The statistics engine configured and enabled, and the camera streaming
    // 1280 x 720 with `lines` of exposure.
    void startMeasuring(int lines, int* stats, int* fd) {
        aew_configuration cfg;
        *stats = openStatistics(&cfg);
        ASSERT_EQ(board::CameraIoctl(*stats, AEW_S_PARAM, &cfg), 6144);
        ASSERT_EQ(board::CameraIoctl(*stats, AEW_ENABLE, nullptr), 0);
        *fd = startCapture(3);
        ASSERT_GE(*fd, 0);
        ASSERT_EQ(setControl(*fd, CAPTURE_CID_EXPOSURE, lines), 0);
    }
    Sums readStatistics(int fd) {
        uint32_t phys = 0;
        EXPECT_EQ(board::CameraRead(fd, &phys, sizeof phys), ssize_t(sizeof phys));
        const auto* buf = static_cast<const uint16_t*>(kit::CmemPhysToVirt(phys, 6144));
        EXPECT_NE(buf, nullptr);
        return buf ? sumWindows(buf, 512) : Sums{};
    }
};

TEST_F(VirtualCameraTest, ExposureBrightensAndWhiteBalanceTints) {
    const int fd = startCapture(3);
    ASSERT_GE(fd, 0);
    const int previewer = Previewer_continuous_config(1);
    ASSERT_GE(previewer, 0);
    ASSERT_EQ(setControl(fd, CAPTURE_CID_EXPOSURE, 150), 0);
    const Means dark = nextFrame(fd);
    // The driver's white balance makes the scene grey.
    EXPECT_NEAR(dark.cb, 128, 3);
    EXPECT_NEAR(dark.cr, 128, 3);
    ASSERT_EQ(setControl(fd, CAPTURE_CID_EXPOSURE, 600), 0);
    const Means bright = nextFrame(fd);
    EXPECT_GT(bright.y, dark.y + 30);
    // Analogue gain code 16 doubles the signal: as bright as twice the lines.
    ASSERT_EQ(setControl(fd, CAPTURE_CID_EXPOSURE, 300), 0);
    ASSERT_EQ(setControl(fd, CAPTURE_CID_GAIN, 0x10100080), 0);
    EXPECT_NEAR(nextFrame(fd).y, bright.y, 2);
    ASSERT_EQ(setControl(fd, CAPTURE_CID_GAIN, 0x80), 0);

    // More red gain turns the picture red, more blue gain blue.
    ASSERT_EQ(setWhiteBalance(previewer, 2 * 676, 512, 768), 0);
    const Means red = nextFrame(fd);
    EXPECT_GT(red.cr, bright.cr + 10);
    ASSERT_EQ(setWhiteBalance(previewer, 676, 512, 2 * 768), 0);
    EXPECT_GT(nextFrame(fd).cb, bright.cb + 10);

    Previewer_continuous_delete(previewer);
    stopCapture(fd);
}

TEST_F(VirtualCameraTest, StatisticsFollowTheExposureInTheLayoutOfTheEngine) {
    aew_configuration cfg;
    const int stats = openStatistics(&cfg);
    ASSERT_EQ(board::CameraIoctl(stats, AEW_S_PARAM, &cfg), 6144);
    ASSERT_EQ(board::CameraIoctl(stats, AEW_ENABLE, nullptr), 0);
    // No frames yet: a read gives up after 100 ms of virtual time.
    int64_t start = ws_mono_us();
    uint32_t phys = 0;
    EXPECT_EQ(board::CameraRead(stats, &phys, sizeof phys), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(ws_mono_us() - start, 100000);

    const int fd = startCapture(3);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(setControl(fd, CAPTURE_CID_EXPOSURE, 200), 0);
    // One buffer per frame, round robin over the three.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(board::CameraRead(stats, &phys, sizeof phys), 4);
        EXPECT_EQ(phys, cfg.aewb_buf[i % 3]);
    }
    const Sums low = readStatistics(stats);
    EXPECT_EQ(low.unsat, 512u * 60);  // nothing near saturation
    EXPECT_EQ(low.gr, low.gb);
    EXPECT_NEAR(double(low.r) / double(low.gr), 1 / 1.32, 0.02);  // the sensor's colour response
    EXPECT_NEAR(double(low.b) / double(low.gr), 1 / 1.5, 0.02);
    ASSERT_EQ(setControl(fd, CAPTURE_CID_EXPOSURE, 400), 0);
    const Sums twice = readStatistics(stats);
    EXPECT_NEAR(double(twice.gr) / double(low.gr), 2.0, 0.02);
    // A long exposure saturates: fewer unsaturated samples, sums held at
    // the limit.
    ASSERT_EQ(setControl(fd, CAPTURE_CID_EXPOSURE, 1124), 0);
    ASSERT_EQ(setControl(fd, CAPTURE_CID_GAIN, 0x30300080), 0);
    const Sums burnt = readStatistics(stats);
    EXPECT_LT(burnt.unsat, 512u * 60 / 4);
    EXPECT_LE(burnt.gr, 512u * 60 * 600);
    EXPECT_GT(burnt.gr, 512u * 60 * 590);

    // Once streaming stops, reads time out instead of waiting for ever.
    stopCapture(fd);
    start = ws_mono_us();
    EXPECT_EQ(board::CameraRead(stats, &phys, sizeof phys), -1);
    EXPECT_EQ(ws_mono_us() - start, 100000);
    EXPECT_EQ(board::CameraIoctl(stats, AEW_DISABLE, nullptr), 0);
    EXPECT_EQ(board::CameraClose(stats), 0);
}

TEST_F(VirtualCameraTest, StatisticsEngineRefusesBadParametersAndCanMisbehave) {
    aew_configuration cfg;
    const int stats = openStatistics(&cfg);
    aew_configuration bad = cfg;
    bad.aewb_buf[1] = 0x1000;  // not contiguous memory
    EXPECT_EQ(board::CameraIoctl(stats, AEW_S_PARAM, &bad), -1);
    EXPECT_EQ(errno, EFAULT);
    bad = cfg;
    bad.window_config.hz_cnt = 17;  // wider than the sensor
    EXPECT_EQ(board::CameraIoctl(stats, AEW_S_PARAM, &bad), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(board::CameraIoctl(stats, AEW_ENABLE, nullptr), -1);  // not configured

    ASSERT_EQ(board::CameraIoctl(stats, AEW_S_PARAM, &cfg), 6144);
    ASSERT_EQ(board::CameraIoctl(stats, AEW_ENABLE, nullptr), 0);
    const int fd = startCapture(5);
    ASSERT_GE(fd, 0);
    injectFault("aew", "foreign 1\nread 1\n");
    uint32_t phys = 0;
    EXPECT_EQ(board::CameraRead(stats, &phys, sizeof phys), -1);  // the read fails
    ASSERT_EQ(board::CameraRead(stats, &phys, sizeof phys), 4);
    EXPECT_NE(phys, cfg.aewb_buf[0]);
    EXPECT_NE(phys, cfg.aewb_buf[1]);
    EXPECT_NE(phys, cfg.aewb_buf[2]);
    ASSERT_EQ(board::CameraRead(stats, &phys, sizeof phys), 4);
    EXPECT_EQ(phys, cfg.aewb_buf[0]);
    stopCapture(fd);
    board::CameraClose(stats);
}

// The light on the scene acts like the world outside: statistics scale with
// its brightness and its colour before any white balance, a black or burnt
// picture still carries its frame number, and a still scene gives the same
// sums frame after frame.
TEST_F(VirtualCameraTest, TheLightOnTheSceneReachesStatisticsAndPictures) {
    int stats = -1, fd = -1;
    ASSERT_NO_FATAL_FAILURE(startMeasuring(200, &stats, &fd));
    vboard::SetSceneStill(true);
    const Sums white = readStatistics(stats);
    const Sums again = readStatistics(stats);
    EXPECT_EQ(again.gr, white.gr);
    EXPECT_EQ(again.r, white.r);

    vboard::SetSceneLight({2.0, {1, 1, 1}});
    const Sums twice = readStatistics(stats);
    EXPECT_NEAR(double(twice.gr) / double(white.gr), 2.0, 0.01);
    EXPECT_NEAR(double(twice.r) / double(white.r), 2.0, 0.01);
    vboard::SetSceneLight({1.0, {1.25, 1, 0.8}});  // warm light
    const Sums warm = readStatistics(stats);
    EXPECT_NEAR(double(warm.gr) / double(white.gr), 1.0, 0.01);
    EXPECT_NEAR(double(warm.r) / double(white.r), 1.25, 0.01);
    EXPECT_NEAR(double(warm.b) / double(white.b), 0.8, 0.01);
    vboard::SetSceneLight({1.0, {0, 1, 0}});  // green only
    const Sums green = readStatistics(stats);
    EXPECT_EQ(green.r + green.b, 0u);
    EXPECT_EQ(green.gr, white.gr);

    // Pictures: a black night and a burnt-out scene, the frame number
    // readable in both.
    struct Case {
        double brightness;
        double lumaMin, lumaMax;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{1000, 254, 255}}) {
        SCOPED_TRACE(c.brightness);
        vboard::SetSceneLight({c.brightness, {1, 1, 1}});
        const int64_t setAt = board::toUs(board::clock().wallNow());
        v4l2_buffer_ex b;
        // Past the frames taken before the light changed.
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(dequeue(fd, &b), 0);
            if (b.timestamp.tv_sec * int64_t(1000000) + b.timestamp.tv_usec > setAt) break;
            ASSERT_EQ(requeue(fd, b), 0);
        }
        EXPECT_EQ(frameNumber(b), int32_t(b.sequence));
        const double y = LowerHalfMean(pool_.pCapBuf[b.index], width_, height_, 0, 1);
        EXPECT_GE(y, c.lumaMin);
        EXPECT_LE(y, c.lumaMax);
        ASSERT_EQ(requeue(fd, b), 0);
    }
    stopCapture(fd);
    board::CameraClose(stats);
}

// The scenario's [camera] timelines light the frames by their own time.
TEST_F(VirtualCameraTest, TheScenarioLightsTheSceneFromItsSeconds) {
    write("/board.ini", "[camera]\nstill = 1\nbrightness = 0:100, 2:300\nlight_blue = 2:50\n");
    vboard::ResetCamera();
    int stats = -1, fd = -1;
    ASSERT_NO_FATAL_FAILURE(startMeasuring(200, &stats, &fd));  // nothing saturates at 3x
    const Sums before = readStatistics(stats);
    ASSERT_LT(ws_mono_us(), 2000000);  // scenario seconds are the manual clock's
    clock_.advanceUs(2100000 - ws_mono_us());  // the latest frame ends after 2 s
    const Sums after = readStatistics(stats);
    EXPECT_NEAR(double(after.gr) / double(before.gr), 3.0, 0.03);
    EXPECT_NEAR(double(after.b) / double(before.b), 1.5, 0.015);
    stopCapture(fd);
    board::CameraClose(stats);
}

// The loop the AE/AWB thread will run, closed by hand: the virtual camera's
// statistics go through the 2A algorithm, whose exposure, gain and white
// balance go back to the sensor and the previewer. Started on the bright
// default exposure, the measured level settles around the algorithm's
// target (following the sliding scene within its dead band and slow steps),
// with a grey picture neither dark nor burnt.
TEST_F(VirtualCameraTest, TheTwoAAlgorithmSettlesTheExposure) {
    g_brel2a = Brel2aState{};
    const int fd = startCapture(3);  // 1280 x 720: the 1920 x 1088 read-out, sensor mode 8
    ASSERT_GE(fd, 0);
    const int previewer = Previewer_continuous_config(1);
    aew_configuration cfg;
    const int stats = openStatistics(&cfg);
    ASSERT_EQ(board::CameraIoctl(stats, AEW_S_PARAM, &cfg), 6144);
    ASSERT_EQ(board::CameraIoctl(stats, AEW_ENABLE, nullptr), 0);
    ASSERT_EQ(br2A_initAlg(32, 16, 60, 8, 0), 0);
    std::vector<uint16_t> copy(6144 / 2);
    int lines = 0;
    std::vector<int> levels;  // measured, once settled
    for (int step = 0; step < 200; ++step) {
        uint32_t phys = 0;
        ASSERT_EQ(board::CameraRead(stats, &phys, sizeof phys), 4);
        std::memcpy(copy.data(), kit::CmemPhysToVirt(phys, 6144), 6144);
        AEWB_AewbStatus st{};
        br2A_runAlg(copy.data(), &st, AEWB_MODE_AE | AEWB_MODE_AWB);
        if (step >= 50) levels.push_back(g_brel2a.giCurOld);
        if (st.update & AEWB_UPD_GAIN_SHUTTER) {
            lines = st.exposureTimeInUsec & 0xFFFF;
            ASSERT_EQ(setControl(fd, CAPTURE_CID_GAIN, st.sensorGain), 0);
            ASSERT_EQ(setControl(fd, CAPTURE_CID_EXPOSURE, lines), 0);
        }
        if (st.update & AEWB_UPD_WB_GAIN) {
            ASSERT_EQ(setWhiteBalance(previewer, st.gainR, (st.gainGr + st.gainGb) / 2, st.gainB),
                      0);
        }
    }
    const double target = g_brel2a.BrightnessTar * 16 / 7;
    const double mean = std::accumulate(levels.begin(), levels.end(), 0.0) / double(levels.size());
    EXPECT_NEAR(mean, target, 10);
    EXPECT_GT(*std::min_element(levels.begin(), levels.end()), 0.75 * target);
    EXPECT_LT(*std::max_element(levels.begin(), levels.end()), 1.25 * target);
    EXPECT_LT(lines, 400);
    Means m{};
    for (int i = 0; i < 6; ++i) m = nextFrame(fd);  // past the frames taken before
    EXPECT_GT(m.y, 60);
    EXPECT_LT(m.y, 160);
    EXPECT_NEAR(m.cb, 128, 6);
    EXPECT_NEAR(m.cr, 128, 6);
    board::CameraClose(stats);
    Previewer_continuous_delete(previewer);
    stopCapture(fd);
}

// The capture thread dequeues while the AE/AWB thread reads statistics and
// sets the sensor through the same devices, on the scaled clock.
TEST_F(VirtualCameraTest, CaptureAndTheExposureLoopShareTheDevices) {
    board::ScaledClock scaled(timeval{1367409600, 0}, 20);
    board::setClock(&scaled);
    aew_configuration cfg;
    const int stats = openStatistics(&cfg);
    ASSERT_EQ(board::CameraIoctl(stats, AEW_S_PARAM, &cfg), 6144);
    ASSERT_EQ(board::CameraIoctl(stats, AEW_ENABLE, nullptr), 0);
    const int fd = startCapture(3);
    ASSERT_GE(fd, 0);
    std::atomic<bool> running{true};
    std::atomic<int> steps{0};
    std::thread loop([&] {
        for (int lines = 100; running.load(); lines = lines % 1000 + 50) {
            uint32_t phys = 0;
            if (board::CameraRead(stats, &phys, sizeof phys) == 4) ++steps;
            setControl(fd, CAPTURE_CID_EXPOSURE, lines);
        }
    });
    uint32_t last = 0;
    for (int i = 0; i < 40; ++i) {
        v4l2_buffer_ex b;
        ASSERT_EQ(dequeue(fd, &b), 0);
        EXPECT_EQ(frameNumber(b), int32_t(b.sequence));
        if (i > 0) {
            EXPECT_GT(b.sequence, last);
        }
        last = b.sequence;
        ASSERT_EQ(requeue(fd, b), 0);
    }
    running = false;
    loop.join();
    EXPECT_GT(steps.load(), 0);
    stopCapture(fd);
    board::CameraClose(stats);
    board::setClock(&clock_);
}

}  // namespace
