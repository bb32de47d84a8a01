// The AE/AWB thread pass by pass on the virtual camera: the statistics
// engine set up for the read-out of the recording size, the loop closed
// through the sensor and the previewer (the exposure leaves the bright
// default and the white balance reaches the previewer), foreign buffers
// skipped, failed reads counted to one system error, and a stop while the
// thread waits for the capture device. Then the closed loop on a scene whose
// light changes: brightness steps, colour casts, black, burnt-out and
// green-only frames, and the anti-flicker modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "board/h3a.h"
#include "camera_fixture.h"
#include "core/global.h"
#include "core/orlin.h"
#include "media/aewb.h"
#include "vboard/scene.h"

namespace {

class AewbThreadTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        SetDefaultParameter(&g_usrcfg);
        g_brel2a = Brel2aState{};
    }
    void TearDown() override {
        AewbEnd(&st_);
        if (previewer_ >= 0) Previewer_continuous_delete(previewer_);
        g_ipipe_fd = -1;
        stopCapture(fd_);
        CameraTest::TearDown();
    }
    // The capture thread's side: image pipe and capture device up, the
    // thread told to run and that the device streams.
    void startCamera(int resolution) {
        g_usrcfg.resolution = resolution;
        fd_ = startCapture(resolution);
        ASSERT_GE(fd_, 0);
        previewer_ = Previewer_continuous_config(1);
        ASSERT_GE(previewer_, 0);
        g_ipipe_fd = previewer_;
        ctx_.bRunning = 1;
        ctx_.bReady = 1;
    }

    AEWB_CTX ctx_;
    AEWB_STATE st_;
    int fd_ = -1, previewer_ = -1;
};

TEST_F(AewbThreadTest, TheLoopSettlesTheSensorAndSetsTheWhiteBalance) {
    startCamera(2);  // 640 x 480: the 1792 x 1344 read-out
    ASSERT_EQ(AewbStartUp(&st_, &ctx_), 0);
    EXPECT_EQ(st_.bufSize, 6144);
    const int before = vboard::CameraState().exposure;
    const int cnt = g_cnt_aewb.load();
    for (int i = 0; i < 150; ++i) AewbPass(&st_);
    EXPECT_EQ(g_cnt_aewb.load() - cnt, 150);
    // The bright default comes down, and the measured level ends near the
    // algorithm's target.
    EXPECT_LT(vboard::CameraState().exposure, before);
    const double target = g_brel2a.BrightnessTar * 16 / 7;
    EXPECT_NEAR(g_brel2a.giCurOld, target, 0.25 * target);
    EXPECT_TRUE(vboard::PreviewerModuleState(PREV_WB).set);
    EXPECT_EQ(gblGetFatalErrorCode(), 0);
}

TEST_F(AewbThreadTest, FailedReadsGiveOneSystemErrorAndForeignBuffersAreSkipped) {
    startCamera(3);
    ASSERT_EQ(AewbStartUp(&st_, &ctx_), 0);
    injectFault("aew", "foreign 1\n");
    AewbPass(&st_);
    EXPECT_EQ(st_.failedReads, 0);
    injectFault("aew", "read 60\n");
    const int cnt = g_cnt_aewb.load();
    for (int i = 0; i < 60; ++i) AewbPass(&st_);
    EXPECT_EQ(st_.failedReads, 51);  // then it stops reading
    EXPECT_EQ(gblGetFatalErrorCode(), ERROR_CODE_SYSTEM_ERROR);
    EXPECT_EQ(g_cnt_aewb.load() - cnt, 60);  // the liveness counter still moves
}

TEST_F(AewbThreadTest, AStopWhileWaitingForTheCaptureDeviceEndsTheThread) {
    startCamera(3);
    ctx_.bReady = 0;
    ctx_.bRunning = 0;
    EXPECT_EQ(AewbStartUp(&st_, &ctx_), -1);
    EXPECT_EQ(gblGetFatalErrorCode(), 0);  // a stop, not a failure
}

TEST_F(AewbThreadTest, AnEngineThatCannotBeSetUpIsASystemError) {
    startCamera(3);
    injectFault("aew", "1\n");
    EXPECT_EQ(AewbStartUp(&st_, &ctx_), -1);
    EXPECT_EQ(gblGetFatalErrorCode(), ERROR_CODE_SYSTEM_ERROR);
}

// ---- the loop closed through the thread on a changing scene ----------------

// The AE/AWB thread pass by pass on a still scene (a parked car before a
// wall) whose light the test changes: the 1280 x 720 recording size, so the
// 1920 x 1088 read-out and sensor mode 8 (1125 lines a frame).
class AewbLoopTest : public AewbThreadTest {
protected:
    static constexpr int kDeadBand = 8;  // errors the exposure does not step for
    static constexpr int kSteady = 5;
    static constexpr int kMaxLines = 1124;  // the frame's length less one
    // The dead band is about 8 % either side of the target, so two settled
    // states may hold the picture up to about a fifth apart.
    static constexpr double kSettledSpread = 0.25;

    void startLoop(int flickerHz = 0) {
        aewb_flicker_mode(flickerHz, 3);
        startCamera(3);
        vboard::SetSceneStill(true);
        ASSERT_EQ(AewbStartUp(&st_, &ctx_), 0);
    }
    void light(double brightness, double r = 1, double g = 1, double b = 1) {
        light_ = {brightness, {r, g, b}};
        vboard::SetSceneLight(light_);
    }
    // What the sensor makes of the light: exposure times brightness, the
    // same whenever the loop holds the picture at the same level.
    double signal() const {
        const vboard::CameraStatus c = vboard::CameraState();
        return vboard::ExposureFactor(c.exposure, c.gain) * light_.brightness;
    }
    // Runs passes until the measured level has stayed within the dead band
    // around the target, with the sensor untouched, for kSteady passes. The
    // passes it took to get there, or -1 when maxPasses were not enough.
    int settle(int maxPasses) {
        vboard::CameraStatus last = vboard::CameraState();
        int steady = 0;
        for (int pass = 1; pass <= maxPasses; ++pass) {
            AewbPass(&st_);
            const vboard::CameraStatus now = vboard::CameraState();
            const bool still = now.exposure == last.exposure && now.gain == last.gain;
            steady = still && std::abs(g_brel2a.giErrOld) <= kDeadBand ? steady + 1 : 0;
            last = now;
            if (steady == kSteady) return pass - kSteady;
        }
        return -1;
    }
    // The white-balance module as the previewer holds it.
    static prev_wb whiteBalance() {
        prev_wb wb{};
        const vboard::PreviewerModule m = vboard::PreviewerModuleState(PREV_WB);
        EXPECT_TRUE(m.set);
        if (m.param.size() == sizeof wb) std::memcpy(&wb, m.param.data(), sizeof wb);
        return wb;
    }
    static double gainOf(const ipipe_float_u16& g) { return g.integer + g.decimal / 512.0; }
    // How far the picture's red and blue stand from grey (1: none) after the
    // light, the sensor and the white balance.
    double residualCast(int colour) const {
        const prev_wb wb = whiteBalance();
        const double gains[3] = {gainOf(wb.gain_r), (gainOf(wb.gain_gr) + gainOf(wb.gain_gb)) / 2,
                                 gainOf(wb.gain_b)};
        auto out = [&](int c) { return light_.colour[c] * vboard::kSensorResponse[c] * gains[c]; };
        return out(colour) / out(1);
    }
    static bool sameWhiteBalance(const prev_wb& a, const prev_wb& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }

    vboard::SceneLight light_;
};

// The scene's light goes to twice, half and an eighth (into the gain range)
// of its first level and back: the first pass moves the exposure the right
// way, and within two seconds of frames the level is back in the dead band
// around the target with the sensor's signal where it was.
TEST_F(AewbLoopTest, BrightnessChangesAreFollowedAndSettle) {
    startLoop();
    light(1);
    ASSERT_GE(settle(300), 0) << "the bright default never settled";
    const double level = signal();
    EXPECT_LT(vboard::CameraState().exposure, 400);
    for (double brightness : {2.0, 0.5, 0.125, 1.0}) {
        SCOPED_TRACE(brightness);
        const double before = vboard::ExposureFactor(vboard::CameraState().exposure,
                                                     vboard::CameraState().gain);
        const bool brighter = brightness > light_.brightness;
        light(brightness);
        AewbPass(&st_);
        const vboard::CameraStatus first = vboard::CameraState();
        const double after = vboard::ExposureFactor(first.exposure, first.gain);
        EXPECT_TRUE(brighter ? after < before : after > before) << before << " -> " << after;
        const int passes = settle(60);
        EXPECT_GE(passes, 0);
        EXPECT_NEAR(signal() / level, 1.0, kSettledSpread);
        const vboard::CameraStatus c = vboard::CameraState();
        if (brightness < 0.2) {
            // Past the longest shutter the gain makes up the rest.
            EXPECT_EQ(c.exposure, kMaxLines);
            EXPECT_GT(c.gain, 128u);
        } else {
            EXPECT_LT(c.exposure, kMaxLines);
            EXPECT_EQ(c.gain, 128u);
        }
    }
    EXPECT_EQ(gblGetFatalErrorCode(), 0);
}

struct CastCase {
    const char* name;
    double r, g, b;
    bool corrected;
};

class AewbCastTest : public AewbLoopTest, public testing::WithParamInterface<CastCase> {};

// A colour cast in the light: corrected when the estimate lies in the grey
// zone and both red and blue are off by more than the adoption threshold;
// otherwise the white balance stays as it was.
TEST_P(AewbCastTest, IsCorrectedAsFarAsTheAdoptionRuleAllows) {
    const CastCase& c = GetParam();
    startLoop();
    light(1);
    ASSERT_GE(settle(300), 0);
    const prev_wb neutral = whiteBalance();
    light(1, c.r, c.g, c.b);
    prev_wb last = neutral;
    int lastChange = 0;
    constexpr int kPasses = 400;
    for (int pass = 1; pass <= kPasses; ++pass) {
        AewbPass(&st_);
        const prev_wb now = whiteBalance();
        if (!sameWhiteBalance(now, last)) lastChange = pass;
        last = now;
    }
    if (c.corrected) {
        EXPECT_GT(lastChange, 0);
        EXPECT_LT(lastChange, kPasses - 100) << "the white balance was still moving";
        EXPECT_NEAR(residualCast(0), 1.0, 0.03);
        EXPECT_NEAR(residualCast(2), 1.0, 0.03);
    } else {
        EXPECT_EQ(lastChange, 0);
        EXPECT_TRUE(sameWhiteBalance(last, neutral));
    }
    EXPECT_EQ(gblGetFatalErrorCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Casts, AewbCastTest,
    testing::Values(
        // Both colours off by more than 30: adopted at once.
        CastCase{"Warm", 1.25, 1, 0.8, true},
        // Both off by more than 15: adopted after six steady steps.
        CastCase{"Cool", 0.85, 1, 1.2, true},
        // Only blue off: never adopted (both colours must be off).
        CastCase{"BlueOnly", 1, 1, 0.85, false},
        // So blue a light that the estimate leaves the grey zone: rejected.
        CastCase{"DeepBlue", 1, 1, 2, false}),
    [](const testing::TestParamInfo<CastCase>& i) { return std::string(i.param.name); });

struct DegenerateCase {
    const char* name;
    double brightness, r, g, b;
    int direction;  // how the exposure goes: +1 up, -1 down
};

class AewbDegenerateTest : public AewbLoopTest,
                           public testing::WithParamInterface<DegenerateCase> {};

// Black, burnt-out and green-only frames through the thread: no crash, no
// error, the liveness counter moves, the exposure goes the way the metering
// says, and the white balance a warm cast had been corrected to stays; once
// the light is back the loop settles again.
TEST_P(AewbDegenerateTest, KeepTheLastGoodWhiteBalance) {
    const DegenerateCase& c = GetParam();
    startLoop();
    light(1, 1.25, 1, 0.8);
    ASSERT_GE(settle(300), 0);
    for (int pass = 0; pass < 300; ++pass) AewbPass(&st_);
    const prev_wb good = whiteBalance();
    ASSERT_NEAR(residualCast(0), 1.0, 0.03);
    const RGB2RGB_MATRIX matrix = g_brel2a.brel_rgb_rgb1;
    const double before = signal();
    const int cnt = g_cnt_aewb.load();

    light(c.brightness, c.r, c.g, c.b);
    for (int pass = 0; pass < 90; ++pass) {
        AewbPass(&st_);
        ASSERT_TRUE(sameWhiteBalance(whiteBalance(), good)) << "pass " << pass;
    }
    EXPECT_EQ(g_cnt_aewb.load() - cnt, 90);
    if (c.direction > 0) {
        EXPECT_GT(vboard::ExposureFactor(vboard::CameraState().exposure,
                                         vboard::CameraState().gain),
                  before);
    } else {
        EXPECT_EQ(vboard::CameraState().exposure, 10);  // the shortest shutter
    }
    EXPECT_EQ(std::memcmp(&matrix, &g_brel2a.brel_rgb_rgb1, sizeof matrix), 0);

    light(1, 1.25, 1, 0.8);
    EXPECT_GE(settle(120), 0);
    EXPECT_NEAR(signal() / before, 1.0, kSettledSpread);
    EXPECT_TRUE(sameWhiteBalance(whiteBalance(), good));
    EXPECT_EQ(gblGetFatalErrorCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, AewbDegenerateTest,
    testing::Values(DegenerateCase{"Black", 0, 1.25, 1, 0.8, +1},
                    DegenerateCase{"Burnt", 1000, 1.25, 1, 0.8, -1},
                    DegenerateCase{"GreenOnly", 1, 0, 1, 0, +1}),
    [](const testing::TestParamInfo<DegenerateCase>& i) { return std::string(i.param.name); });

struct FlickerCase {
    int hz;
    int capLines;      // the longest shutter in a dim scene
    double periodMs;   // the flicker's half period the cap stands on (0: none)
};

class AewbFlickerTest : public AewbLoopTest, public testing::WithParamInterface<FlickerCase> {};

// The anti-flicker mode as start-up sets it: a bright scene's shutter is the
// same in every mode; in a dim one the shutter stops at the mode's cap (in
// 50 Hz light two 10 ms half periods, in 60 Hz and without a mode the whole
// frame, four 8.33 ms half periods) and the gain makes up the rest.
TEST_P(AewbFlickerTest, CapsTheShutterInADimScene) {
    const FlickerCase& c = GetParam();
    startLoop(c.hz);
    light(1);
    ASSERT_GE(settle(300), 0);
    const double level = signal();
    EXPECT_LT(vboard::CameraState().exposure, c.capLines);
    light(0.125);
    ASSERT_GE(settle(120), 0);
    const vboard::CameraStatus dim = vboard::CameraState();
    EXPECT_EQ(dim.exposure, c.capLines);
    EXPECT_GT(dim.gain, 128u);
    EXPECT_NEAR(signal() / level, 1.0, kSettledSpread);
    if (c.periodMs > 0) {
        // Within a line of whole half periods: 1125 lines a frame, 30 frames
        // a second.
        const double periodLines = c.periodMs / (1000.0 / 30 / 1125);
        const double whole = std::round(dim.exposure / periodLines) * periodLines;
        EXPECT_LE(std::abs(dim.exposure - whole), 1.0 + 1e-9) << whole << " lines";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AewbFlickerTest,
                         testing::Values(FlickerCase{0, 1124, 0}, FlickerCase{50, 674, 10.0},
                                         FlickerCase{60, 1124, 1000.0 / 120}),
                         [](const testing::TestParamInfo<FlickerCase>& i) {
                             return "Hz" + std::to_string(i.param.hz);
                         });

}  // namespace
