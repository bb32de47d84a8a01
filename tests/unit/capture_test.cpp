// The capture thread pass by pass on the virtual camera with the fake
// encoder: frames dropped after start, the frame-rate decimation, the IDR
// of each new second (and of the next kept frame when the ring was full),
// the encoder reset every 60th second, the bit-rate feedback and the HD
// start halving, the G-sensor sample of each frame, the blanked top lines,
// an encoder failure, a failing dequeue and the test bit rate of the card.
// The video ring is read back directly (no writer runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "camera_fixture.h"
#include "core/global.h"
#include "core/orlin.h"
#include "kit/host.h"
#include "media/capture.h"
#include "media/codecmgr.h"
#include "tests/unit/trace_lines.h"

namespace {

// One encoded frame as the ring holds it.
struct Kept {
    long sec;
    int type;
    unsigned bitrate;
    GSnrData_t gsnr;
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
    // Passes up to the last frame of a second: the next one starts a new second.
    void passesToTheEndOfASecond() {
        do passes(1);
        while (st_.frameCnt != 29);
    }
    // Everything the ring holds, consumed.
    std::vector<Kept> drain() {
        std::vector<Kept> out;
        while (auto* v = reinterpret_cast<VideoBufferElement*>(GetCurTail(&g_VideoBuffer, REC_NORMAL))) {
            out.push_back({long(v->timestamp.tv_sec), v->frameType, v->bitrate, v->gsnrData});
            UpdateNextTail(&g_VideoBuffer, REC_NORMAL, AV_TYPE_VIDEO);
        }
        return out;
    }
    // A ring with no room (its tails just ahead of the head, an empty ring
    // otherwise) for as long as it is blocked; nothing is drained meanwhile.
    void blockRing(bool on) {
        const uint32_t head = g_VideoBuffer.head.load();
        g_VideoBuffer.tail_event = g_VideoBuffer.tail_normal = on ? head + 1 : head;
    }
    // The capture buffers the camera holds (queued or filled), of those granted.
    static std::pair<size_t, uint32_t> buffersWithTheCamera() {
        auto& p = vboard::cam::pipe();
        std::lock_guard<std::mutex> g(p.mu);
        return {p.queue.size() + p.done.size(), p.granted};
    }
    // The capture buffer requeued last: the frame the last pass handled.
    uint8_t* lastHandledFrame() {
        auto& p = vboard::cam::pipe();
        std::lock_guard<std::mutex> g(p.mu);
        return p.queue.empty() ? nullptr : st_.pool.pCapBuf[p.queue.back()];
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

// A full ring on a new second keeps the IDR request: the next kept frame of
// that second is forced ("FORCE I").
TEST_F(CaptureThreadTest, AFullRingOnANewSecondForcesTheNextKeptFrame) {
    start(2, 10);
    passes(15);
    passesToTheEndOfASecond();
    drain();
    testing::internal::CaptureStderr();
    blockRing(true);
    passes(1);  // the new second's first frame finds no room
    blockRing(false);
    EXPECT_EQ(st_.pendingIdr, 1);
    passes(3);  // frames 1 and 2 are not kept at 10 fps, frame 3 is
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountTraceLines(err, "D__,CAPTURE_####: skip video frame[2]"), 1) << err;
    EXPECT_EQ(CountTraceLines(err, "D__,CAPTURE_####: ------------------- FORCE I"), 1) << err;
    EXPECT_EQ(st_.pendingIdr, 0);
    const std::vector<Kept> kept = drain();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(isIdr(kept[0].type));
}

// Every 60th new second of capture time the encoder is reset with the
// recording's width, height, bit rate and frame rate, before that second's
// forced IDR frame.
TEST_F(CaptureThreadTest, TheEncoderIsResetOnEvery60thNewSecond) {
    start(2, 10);
    passes(15 + 1);  // the first handled frame
    const long first = st_.lastSec;
    std::vector<Kept> kept = drain();
    while (st_.lastSec < first + 61) {
        passes(1);
        const std::vector<Kept> more = drain();
        kept.insert(kept.end(), more.begin(), more.end());
    }
    // The calls: the reset, and how many frames were encoded before it.
    std::vector<kit::VideoCall> resets;
    size_t before = 0;
    for (const kit::VideoCall& c : kit::videoCalls()) {
        if (c.op == kit::Op::Reset) resets.push_back(c);
        if (c.op == kit::Op::Process && resets.empty()) ++before;
    }
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].dyn.inputWidth, 640);
    EXPECT_EQ(resets[0].dyn.inputHeight, 480);
    EXPECT_EQ(resets[0].dyn.targetBitRate, GetBitRate(2, 10, g_usrcfg.videoQuality, 0));
    EXPECT_EQ(resets[0].dyn.targetFrameRate, 10000);
    ASSERT_LT(before, kept.size());
    EXPECT_EQ(kept[before].sec, first + 60);
    EXPECT_EQ(kept[before - 1].sec, first + 59);
    EXPECT_TRUE(isIdr(kept[before].type));
}

// Each frame carries its G-sensor sample, corrected by the camera angle once
// it is calibrated; with the card's test_gsnr marker the first frame of each
// second publishes it as the test value.
TEST_F(CaptureThreadTest, GsensorSampleRotatedAndPublishedInTestMode) {
    for (const bool testMode : {false, true}) {
        SCOPED_TRACE(testMode ? "test_gsnr" : "no marker");
        TearDown();
        SetUp();
        if (testMode) write("/media/mmcblk0p1/test_gsnr", "");
        // A calibration that only takes the reference's offsets off.
        ANGLE_INFO angle{1, 0, 100, 50, 1000, 1.0f, 0.0f};
        gblSetAngleInfo(&angle);
        start(2, 10);
        passes(15 + 45);
        for (const Kept& k : drain()) {
            EXPECT_EQ(k.gsnr.x, -100);
            EXPECT_EQ(k.gsnr.y, -50);
            EXPECT_EQ(k.gsnr.z, 1000);
        }
        int x = 0, y = 0, z = 0;
        gblGetGsnrValue(&x, &y, &z);
        EXPECT_EQ(std::vector<int>({x, y, z}),
                  testMode ? std::vector<int>({-100, -50, 1000}) : std::vector<int>({0, 0, 0}));
        angle.adjust = 0;  // uncalibrated: the sample as measured
        gblSetAngleInfo(&angle);
        passes(3);
        for (const Kept& k : drain()) EXPECT_EQ(std::vector<int>({k.gsnr.x, k.gsnr.y, k.gsnr.z}),
                                                std::vector<int>({0, 0, 1000}));
    }
}

// The top lines of every handled capture frame are blanked: luma black,
// chroma neutral; 4 and 2 lines above a width of 1280, else 2 and 1.
TEST_F(CaptureThreadTest, TopLinesOfEachFrameAreBlanked) {
    const struct {
        int resolution, width, height, lumaLines;
    } cases[] = {{2, 640, 480, 2}, {3, 1280, 720, 2}, {4, 1440, 1088, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        TearDown();
        SetUp();
        start(c.resolution, 30);
        passes(15 + 2);
        const uint8_t* frame = lastHandledFrame();
        ASSERT_NE(frame, nullptr);
        const size_t w = size_t(c.width), luma = w * size_t(c.lumaLines);
        const uint8_t* chroma = frame + w * size_t(c.height);
        const size_t chromaBytes = luma / 2;
        EXPECT_EQ(std::count(frame, frame + luma, 0), long(luma));
        EXPECT_EQ(std::count(chroma, chroma + chromaBytes, 0x80), long(chromaBytes));
        // The scene below them is untouched.
        EXPECT_LT(std::count(frame + luma, frame + luma + w, 0), long(w));
        EXPECT_LT(std::count(chroma + chromaBytes, chroma + chromaBytes + w, 0x80), long(w));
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
    // Frames are still dequeued and requeued, none encoded; the failing
    // frame's buffer went back too, so the camera has every buffer.
    passes(30);
    EXPECT_EQ(kit::videoCalls().size(), calls);
    EXPECT_EQ(int(drain().size()), 10);
    const auto [withCamera, granted] = buffersWithTheCamera();
    EXPECT_EQ(withCamera, size_t(granted));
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
