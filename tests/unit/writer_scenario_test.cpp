// Writer scenarios: the writer thread with the test producer on a scaled
// clock, and power cuts (a child process running the writer killed at random
// moments). Every file on the card is read back with the recording checker.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "tests/unit/writer_fixture.h"

namespace {

namespace fs = std::filesystem;

class WriterScenarioTest : public WriterFixture {};

TEST_F(WriterScenarioTest, DualModeRunWithAudioTriggersAndClosingOnFullPower) {
    board::ScaledClock scaled(At(10, 3, 50), 50);
    board::setClock(&scaled);
    g_usrcfg.recAudio = 1;
    WRITER_CTX ctx;
    ctx.bRunning = 1;
    pthread_t writer;
    ASSERT_EQ(pthread_create(&writer, nullptr, writerThread, &ctx), 0);
    // The first frame comes on the next whole second after the writer is in
    // its loop (it drops what was captured before it started).
    while (g_cnt_writer.load() == 0) std::this_thread::yield();
    timeval now;
    ws_gettimeofday(&now);
    ASSERT_LT(now.tv_sec, At(10, 4, 50).tv_sec) << "writer start took too long";
    producer_ = std::make_unique<testprod::Producer>(
        testprod::Config{.audio = true, .audioLagMs = 300}, timeval{now.tv_sec + 1, 0});
    std::atomic<bool> stop{false};
    std::thread producer([&] { producer_->run(stop); });

    // Each trigger carries the time it is posted at, as the sensors' do (a
    // loaded host may wake this thread late).
    const auto postAt = [](timeval t, int type, int value) {
        SleepUntil(t);
        timeval now;
        ws_gettimeofday(&now);
        gblSetNewTrigger(now, type, value, 1);
        return now.tv_sec;
    };
    const time_t gsnrSec = postAt(At(10, 5, 10, 500000), 0x200, 16);
    const time_t recswSec = postAt(At(10, 7, 40, 500000), 0x300, 0x400);
    // The closing request too carries the time it is posted at.
    SleepUntil(At(10, 10, 20, 500000));
    timeval quit;
    ws_gettimeofday(&quit);
    gblSetQuitTime(quit);
    gblSetQuit(1);
    SleepUntil(timeval{quit.tv_sec + 9, 0});
    stop = true;
    producer.join();
    ctx.bRunning = 0;
    pthread_join(writer, nullptr);
    board::setClock(&clock_);

    expectAllComplete();
    for (const auto& p : producer_->video()) ASSERT_FALSE(p.dropped) << p.counter;
    // Normal: cut at 10:05 and 10:10, every frame up to the end of the quit
    // second in exactly one file.
    const auto normal = recordings("normal");
    ASSERT_EQ(normal.size(), 3u);
    EXPECT_EQ(normal[1].rec.header.minute, 5);
    EXPECT_EQ(normal[2].rec.header.minute, 10);
    EXPECT_EQ(videoCounters("normal"), Range(0, frameAt(timeval{quit.tv_sec + 1, 0}) - 1));
    // Audio follows the same road, behind the video of its second.
    std::vector<int64_t> audio;
    for (const auto& f : normal) audio.insert(audio.end(), f.audio.begin(), f.audio.end());
    ASSERT_FALSE(audio.empty());
    const int64_t first = audioFromSecond(normal[0].rec.frames.front().timeSec);
    EXPECT_EQ(audio, Range(first, first + int64_t(audio.size()) - 1));
    // One event file per trigger, from preSec before to postSec after it.
    const auto g = recordings("gsnr"), r = recordings("recsw");
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(r.size(), 1u);
    const auto window = [this](time_t sec) {
        return Range(frameAt(timeval{sec - 15, 0}), frameAt(timeval{sec + 16, 0}) - 1);
    };
    EXPECT_EQ(g[0].video, window(gsnrSec));
    EXPECT_EQ(r[0].video, window(recswSec));
    EXPECT_EQ(g[0].rec.frames.front().eventType, 16u);
    EXPECT_FALSE(g[0].audio.empty());
    EXPECT_EQ(gbl.fatalErrorCode, 0);
}

TEST_F(WriterScenarioTest, PowerCutLeavesClosedFilesWholeAndOpenFilesReadable) {
    g_usrcfg.recAudio = 1;
    std::mt19937 rng(20130507);
    for (int cut = 0; cut < 25; ++cut) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        fs::remove_all(host("/media/mmcblk0p1"));
        fs::create_directories(host("/media/mmcblk0p1"));
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!freopen("/dev/null", "w", stderr)) _exit(1);
            recordWithTriggersUntilKilled(At(10, 3, 20));
        }
        // Cut at a random moment once the child has begun recording.
        const std::string firstFile = "/media/mmcblk0p1/normal/20130507.10/0000000001_20130507_100320.mdt";
        for (int i = 0; i < 10000 && !exists(firstFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 120));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before the cut";

        // Per folder: every recording but the newest was closed and is whole;
        // the newest may end in a cut-off record.
        std::map<std::string, std::vector<testprod::RecordedFile>> byFolder;
        for (auto& f : recordings())
            byFolder[fs::path(f.rec.mdtPath).parent_path().parent_path().filename()].push_back(
                std::move(f));
        ASSERT_FALSE(byFolder["normal"].empty());
        for (const auto& [folder, files] : byFolder) {
            for (size_t i = 0; i < files.size(); ++i) {
                const auto& rec = files[i].rec;
                if (i + 1 < files.size())
                    EXPECT_TRUE(rec.complete()) << FindingsText(rec);
                else
                    EXPECT_TRUE(rec.ok()) << FindingsText(rec);
                EXPECT_TRUE(files[i].payloadsIntact) << rec.mdtPath;
            }
        }
        std::vector<int64_t> normal;
        for (const auto& f : byFolder["normal"])
            normal.insert(normal.end(), f.video.begin(), f.video.end());
        EXPECT_EQ(normal, Range(0, int64_t(normal.size()) - 1)) << "no gap, no duplicate";
    }
}

}  // namespace
