// The AE/AWB thread pass by pass on the virtual camera: the statistics
// engine set up for the read-out of the recording size, the loop closed
// through the sensor and the previewer (the exposure leaves the bright
// default and the white balance reaches the previewer), foreign buffers
// skipped, failed reads counted to one system error, and a stop while the
// thread waits for the capture device.
#include <gtest/gtest.h>

#include "board/h3a.h"
#include "camera_fixture.h"
#include "core/global.h"
#include "core/orlin.h"
#include "media/aewb.h"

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

}  // namespace
