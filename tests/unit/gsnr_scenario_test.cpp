// Motion on the virtual accelerometer through the G-sensor thread, the
// trigger mailbox and the writer into an event recording; the test producer
// stands in for the capture thread and stamps each frame with the
// accelerometer's sample at its time, as the camera does.
#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

#include "sensors/gsnr.h"
#include "tests/unit/writer_fixture.h"
#include "vboard/accel.h"

namespace {

class GsnrScenarioTest : public WriterFixture {
protected:
    void SetUp() override {
        WriterFixture::SetUp();
        write("/dev/gsensor", "");
        gbl.uiMode = UI_MODE_RECORD;
    }
    // Scenario seconds count from the clock's start (its monotonic 0).
    timeval scenarioAt(double sec) const {
        return board::fromUs(board::toUs(start_) + int64_t(sec * 1e6));
    }
    double scenarioSec(const timeval& t) const {
        return double(board::toUs(t) - board::toUs(start_)) / 1e6;
    }
    timeval trigger() const {
        timeval t{};
        gblGetPrevTriggerTime(&t);
        return t;
    }
    // The video frame records of the one gsnr recording.
    std::vector<mdcheck::FrameRecord> gsnrVideo(std::vector<int64_t>* counters) {
        const auto g = recordings("gsnr");
        EXPECT_EQ(g.size(), 1u);
        EXPECT_TRUE(recordings("recsw").empty());
        std::vector<mdcheck::FrameRecord> video;
        if (g.size() != 1) return video;
        *counters = g[0].video;
        for (const auto& fr : g[0].rec.frames)
            if (fr.mediaType == 1) video.push_back(fr);
        return video;
    }
    double frameSec(const mdcheck::FrameRecord& fr) const {
        return scenarioSec(timeval{fr.timeSec, fr.timeMsec * 1000});
    }

    const timeval start_ = At(10, 3, 20);  // the fixture's clock at monotonic 0
};

TEST_F(GsnrScenarioTest, ShockBecomesAGsensorRecordingAroundIt) {
    // A shock between two frames, short enough that its end (once the
    // rings are full again) is no second shock.
    constexpr double kShock = 25.01, kShockEnd = 25.31;
    write("/board.ini", "[gsensor]\nshock = 25.01:x:1000:0.3\n");
    vboard::ReloadAccelerometer();
    start({.gsnrAt = vboard::AccelSampleAt});
    ASSERT_EQ(GSnrStart(), 0);
    // In lock step: each pass sleeps 50 ms and reads the set completed in
    // it, then the frames of those 50 ms are made and written.
    while (board::toUs(now()) < board::toUs(scenarioAt(45))) {
        GSnrPass();
        runUntil(now());
    }
    GSnrEnd();
    finish();

    // Simple X needs 4 samples of 600 mG: the 4th sample of the shock, 5 of
    // the set at 25.0 s (samples 50/9 ms apart).
    const timeval t = trigger();
    EXPECT_EQ(board::toUs(t), board::toUs(scenarioAt(25)) + 5 * 50000 / 9);
    EXPECT_EQ(gTriggerOn.load(), 1);
    expectAllComplete();
    std::vector<int64_t> counters;
    const auto video = gsnrVideo(&counters);
    // From preSec before to postSec after the trigger's second, and its
    // frames carry the shock's samples, only within the shock.
    EXPECT_EQ(counters, Range(frameAt(timeval{t.tv_sec - 15, 0}), frameAt(timeval{t.tv_sec + 16, 0}) - 1));
    int shocked = 0;
    for (const auto& fr : video) {
        EXPECT_EQ(fr.eventType, 64u);
        const double sec = frameSec(fr);
        const bool inShock = sec >= kShock && sec < kShockEnd;
        shocked += inShock;
        EXPECT_EQ(fr.gx, inShock ? 1000 : 0) << "frame at " << sec << " s";
        EXPECT_EQ(fr.gz, 1000);
    }
    EXPECT_EQ(shocked, 9);  // 30 frames a second
    const auto shell = vboard::ShellLog();
    EXPECT_EQ(std::count(shell.begin(), shell.end(),
                         "echo default-on > /sys/class/leds/alarmout1/trigger"),
              1);
}

TEST_F(GsnrScenarioTest, ThreadsOnAScaledClock) {
    // The board tilts for good: whenever a loaded host lets the G-sensor
    // thread see it, it is one event, and the event's window is cut around
    // the time it was detected.
    constexpr double kTilt = 25.01;
    write("/board.ini", "[gsensor]\ntilt = 25.01:x:1000:0\n");
    board::ScaledClock scaled(start_, 10);
    board::setClock(&scaled);
    vboard::ReloadAccelerometer();
    WRITER_CTX ctx;
    ctx.bRunning = 1;
    pthread_t writer, gsensor;
    ASSERT_EQ(pthread_create(&writer, nullptr, writerThread, &ctx), 0);
    while (g_cnt_writer.load() == 0) std::this_thread::yield();
    timeval now;
    ws_gettimeofday(&now);
    ASSERT_LT(scenarioSec(now), 20) << "writer start took too long";
    producer_ = std::make_unique<testprod::Producer>(testprod::Config{.gsnrAt = vboard::AccelSampleAt},
                                                     timeval{now.tv_sec + 1, 0});
    std::atomic<bool> stop{false};
    std::thread producer([&] { producer_->run(stop); });
    ASSERT_EQ(pthread_create(&gsensor, nullptr, GSnrThread, nullptr), 0);

    SleepUntil(scenarioAt(50));
    const timeval quit = scenarioAt(50);
    gblSetQuitTime(quit);
    gblSetQuit(1);
    SleepUntil(scenarioAt(58));
    gblSetShutdown(1);
    pthread_join(gsensor, nullptr);
    stop = true;
    producer.join();
    ctx.bRunning = 0;
    pthread_join(writer, nullptr);
    board::setClock(&clock_);

    const timeval t = trigger();
    ASSERT_GE(scenarioSec(t), kTilt) << "no trigger";
    expectAllComplete();
    std::vector<int64_t> counters;
    const auto video = gsnrVideo(&counters);
    ASSERT_FALSE(counters.empty());
    // Up to postSec after the trigger's second, from at most preSec before
    // it; a trigger the writer took late has lost the oldest frames.
    const int64_t last = frameAt(timeval{t.tv_sec + 16, 0}) - 1;
    EXPECT_EQ(counters, Range(counters.front(), last));
    EXPECT_GE(counters.front(), frameAt(timeval{t.tv_sec - 15, 0}));
    EXPECT_LE(counters.front(), frameAt(t));
    for (const auto& fr : video) {
        EXPECT_EQ(fr.eventType, 64u);
        EXPECT_EQ(fr.gx, frameSec(fr) >= kTilt ? 1000 : 0) << "frame at " << frameSec(fr) << " s";
    }
}

}  // namespace
