// The capture thread pass by pass on the virtual camera with the fake
// encoder: frames dropped after start, the frame-rate decimation, the IDR
// of each new second, the bit-rate feedback and the HD start halving, an
// encoder failure, a failing dequeue and the test bit rate of the card. The
// video ring is read back directly (no writer runs).
#include <gtest/gtest.h>

#include <map>

#include "camera_fixture.h"
#include "core/global.h"
#include "core/orlin.h"
#include "kit/host.h"
#include "media/capture.h"
#include "media/codecmgr.h"

namespace {

// One encoded frame as the ring holds it.
struct Kept {
    long sec;
    int type;
    unsigned bitrate;
};

class CaptureThreadTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        // Frames wait for the test's passes: the AE/AWB thread's waits move
        // the manual clock too, and a loaded host would make the camera drop.
        write("/board.ini", "[camera]\ndrop_late = 0\n");
        vboard::ResetCamera();
        kit::resetHost();
        kit::setVideoBackend(kit::VideoBackend::Fake);
        kit::logVideoCalls(true);
        SetDefaultParameter(&g_usrcfg);
        gblSetUIMode(UI_MODE_RECORD);
        gblSetPowerStatus(POWER_STATUS_NORMAL);
        ASSERT_EQ(OpenCodecEngine(), 0);  // start-up opens it
    }
    void TearDown() override {
        CaptureShutdown(&st_);
        CloseCodecEngine();
        CameraTest::TearDown();
    }

    // The thread's start with the writer counted as running (this test reads
    // the ring itself): a finished stand-in thread is joined at shutdown.
    void start(int resolution, int fps) {
        g_usrcfg.resolution = resolution;
        g_usrcfg.fps = fps;
        CaptureStart(&st_, &ctx_);
        ASSERT_EQ(pthread_create(&st_.writerId, nullptr, [](void*) -> void* { return nullptr; },
                                 nullptr),
                  0);
        st_.writerStarted = true;
    }
    void passes(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(CapturePass(&st_), 0);
    }
    // Everything the ring holds, consumed.
    std::vector<Kept> drain() {
        std::vector<Kept> out;
        while (auto* v = reinterpret_cast<VideoBufferElement*>(GetCurTail(&g_VideoBuffer, REC_NORMAL))) {
            out.push_back({long(v->timestamp.tv_sec), v->frameType, v->bitrate});
            UpdateNextTail(&g_VideoBuffer, REC_NORMAL, AV_TYPE_VIDEO);
        }
        return out;
    }

    WRITER_CTX ctx_;
    CAPTURE_STATE st_;
};

bool isIdr(int type) { return type == 6 || type == 2; }

TEST_F(CaptureThreadTest, DropDecimationAndAnIdrOnEachNewSecond) {
    for (int fps : {30, 15, 10, 5, 1}) {
        SCOPED_TRACE(fps);
        TearDown();
        SetUp();
        start(2, fps);
        // 15 dropped frames (the first pass also sets up), then four seconds.
        passes(15 + 120);
        const std::vector<Kept> kept = drain();
        ASSERT_FALSE(kept.empty());
        std::map<long, std::vector<int>> perSecond;
        for (const Kept& k : kept) perSecond[k.sec].push_back(k.type);
        const long first = kept.front().sec, last = kept.back().sec;
        ASSERT_GE(last - first, 3);
        for (const auto& [sec, types] : perSecond) {
            if (sec != first) {
                EXPECT_TRUE(isIdr(types.front())) << sec;
            }
            if (sec != first && sec != last) {
                EXPECT_EQ(int(types.size()), fps) << sec;
            }
        }
        // 30 frames a second: every frame after the dropped ones was encoded.
        const int encodes = int(kit::videoCalls().size());
        if (fps == 30) {
            EXPECT_EQ(int(kept.size()), 120);
        }
        EXPECT_GT(encodes, 0);
        int created = 0;
        for (const kit::VideoCall& c : kit::videoCalls())
            if (c.op == kit::Op::VideoCreate) {
                ++created;
                EXPECT_EQ(c.params.maxFrameRate, (fps == 1 ? 4 : fps) * 1000);
            }
        EXPECT_EQ(created, 1);
    }
}

TEST_F(CaptureThreadTest, WriterFeedbackHalvesAndRestoresTheRateWithoutReconfiguring) {
    start(2, 10);
    const unsigned full = unsigned(GetBitRate(2, 10, g_usrcfg.videoQuality, 0));
    passes(15 + 40);
    gblSetBitrateStatus(1);
    passes(60);
    gblSetBitrateStatus(0);
    passes(60);
    const std::vector<Kept> kept = drain();
    // The element carries the rate in force; the halved rate shows from the
    // frame after the feedback and the full rate is back after it cleared.
    std::vector<unsigned> rates;
    for (const Kept& k : kept)
        if (rates.empty() || rates.back() != k.bitrate) rates.push_back(k.bitrate);
    EXPECT_EQ(rates, (std::vector<unsigned>{full, full / 2, full}));
    int created = 0;
    for (const kit::VideoCall& c : kit::videoCalls()) created += c.op == kit::Op::VideoCreate;
    EXPECT_EQ(created, 1);
}

TEST_F(CaptureThreadTest, TestBitrateSwitchesTheFeedbackOff) {
    write(TEST_BITRATE_FILE, "2000000\n");
    start(2, 10);
    EXPECT_EQ(st_.testBitrate, 2000000);
    passes(15 + 40);
    gblSetBitrateStatus(1);
    passes(40);
    for (const Kept& k : drain()) EXPECT_EQ(k.bitrate, unsigned(GetBitRate(2, 10, g_usrcfg.videoQuality, 0)));
}

TEST_F(CaptureThreadTest, HdStartsAtHalfRateUntilThePowerIsUp) {
    gblSetPowerStatus(POWER_STATUS_EMPTY);
    start(4, 5);
    const unsigned full = unsigned(GetBitRate(4, 5, g_usrcfg.videoQuality, 0));
    passes(15 + 45);
    gblSetPowerStatus(POWER_STATUS_NORMAL);
    passes(45);
    std::vector<unsigned> rates;
    for (const Kept& k : drain())
        if (rates.empty() || rates.back() != k.bitrate) rates.push_back(k.bitrate);
    // The first frame's record still carries the rate it was set up with.
    EXPECT_EQ(rates, (std::vector<unsigned>{full, full / 2, full}));
}

TEST_F(CaptureThreadTest, AnEncoderFailureStopsEncodingOnceAndCaptureGoesOn) {
    start(2, 30);
    passes(15 + 10);
    kit::failNext(kit::Op::Process);
    passes(30);
    EXPECT_EQ(gblGetFatalErrorCode(), ERROR_CODE_SYSTEM_ERROR);
    EXPECT_TRUE(st_.encoderFailed);
    const size_t calls = kit::videoCalls().size();
    // Frames are still dequeued and requeued, none encoded.
    passes(30);
    EXPECT_EQ(kit::videoCalls().size(), calls);
    EXPECT_EQ(int(drain().size()), 10);
}

TEST_F(CaptureThreadTest, AFailedDequeueIsReportedOnceAndRetriedAfterAPause) {
    start(2, 30);
    passes(1);  // set up
    injectFault("camera", "dqbuf 3\n");
    const int64_t before = ws_mono_us();
    passes(3);
    EXPECT_GE(ws_mono_us() - before, 3 * 20000);
    EXPECT_TRUE(st_.dequeueFailing);
    EXPECT_EQ(gblGetFatalErrorCode(), ERROR_CODE_SYSTEM_ERROR);
    passes(1);
    EXPECT_FALSE(st_.dequeueFailing);
}

TEST_F(CaptureThreadTest, TestBitrateFileValues) {
    const struct {
        const char* text;
        int want;
    } cases[] = {{"500000", 8388608}, {"2000000", 2000000}, {"abc", 8388608},
                 {"30000000", 8388608}, {"1048576", 1048576}, {"25165824", 25165824}};
    for (const auto& c : cases) {
        write(TEST_BITRATE_FILE, c.text);
        EXPECT_EQ(ReadTestBitrate(TEST_BITRATE_FILE), c.want) << c.text;
    }
    EXPECT_EQ(ReadTestBitrate("/media/mmcblk0p1/missing.txt"), 0);
}

}  // namespace
