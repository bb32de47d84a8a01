// Writer: the normal and event streams stepped on the manual clock with the
// test producer; every recording read back with the recording checker.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>
#include <thread>

#include "core/buzled.h"
#include "core/util.h"
#include "recording/trigger.h"
#include "tests/unit/writer_fixture.h"

namespace {

namespace fs = std::filesystem;

class WriterTest : public WriterFixture {
protected:
    // A new run on the same board, for tables of runs: an empty card, the
    // initial run state, empty rings, the clock at 10:03:20.
    void freshRun(int recMode = 3, int power = POWER_STATUS_FULL) {
        fs::remove_all(host("/media/mmcblk0p1"));
        fs::create_directories(host("/media/mmcblk0p1"));
        InitGlobalData();
        gbl.quit = 2;
        gbl.powerStatus = power;
        gbl.file_seq_normal = gbl.file_seq_recsw = gbl.file_seq_gsnr = 1;
        g_usrcfg.recMode = recMode;
        ResetSharedBuffer(&g_VideoBuffer);
        ResetSharedBuffer(&g_AudioBuffer);
        clock_.setWall(At(10, 3, 20));
    }
};

std::string Name(const testprod::RecordedFile& f) {
    return fs::path(f.rec.mdtPath).parent_path().filename().string() + "/" +
           fs::path(f.rec.mdtPath).filename().string();
}

// ---------------------------------------------------------------------------
// Normal stream: the cut on the first I-frame of each new five-minute block.

struct CutCase {
    timeval start, end;
    std::vector<std::string> files;  // hour folder / name of each normal recording
};

TEST_F(WriterTest, NormalFilesAreCutOnTheFirstIFrameOfEachFiveMinuteBlock) {
    const CutCase cases[] = {
        {At(10, 3, 20), At(10, 10, 1),
         {"20130507.10/0000000001_20130507_100320.mdt", "20130507.10/0000000002_20130507_100500.mdt",
          "20130507.10/0000000003_20130507_101000.mdt"}},
        {At(10, 5, 2), At(10, 10, 0, 500000),
         {"20130507.10/0000000001_20130507_100502.mdt", "20130507.10/0000000002_20130507_101000.mdt"}},
        // One frame before the block: a one-frame file.
        {At(10, 4, 59, 966667), At(10, 5, 1),
         {"20130507.10/0000000001_20130507_100459.mdt", "20130507.10/0000000002_20130507_100500.mdt"}},
        {At(10, 59, 30), At(11, 0, 2),
         {"20130507.10/0000000001_20130507_105930.mdt", "20130507.11/0000000002_20130507_110000.mdt"}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.files.front());
        fs::remove_all(host("/media/mmcblk0p1/normal"));
        gbl.file_seq_normal = 1;
        clock_.setWall(c.start);
        start();
        runUntil(c.end);
        finish();
        const auto files = recordings("normal");
        std::vector<std::string> names;
        for (const auto& f : files) {
            names.push_back(Name(f));
            EXPECT_TRUE(f.rec.complete()) << f.rec.summary() << FindingsText(f.rec);
            ASSERT_FALSE(f.rec.frames.empty());
            EXPECT_EQ(f.rec.frames.front().frameType, DVIDEOFRAME_I);
        }
        EXPECT_EQ(names, c.files);
        // Every frame of the run in exactly one normal file.
        EXPECT_EQ(videoCounters("normal"), Range(0, int64_t(producer_->video().size()) - 1));
        EXPECT_EQ(gbl.file_seq_normal, c.files.size() + 1);
    }
}

TEST_F(WriterTest, NormalCutWaitsForTheAudioToReachTheBlock) {
    g_usrcfg.recAudio = 1;
    clock_.setWall(At(10, 4, 50));
    start({.audio = true, .audioLagMs = 300});
    runUntil(At(10, 5, 0, 200000));
    // The I-frame of 10:05:00 waits: the audio has not reached minute 5.
    EXPECT_EQ(recordings("normal").size(), 1u);
    runUntil(At(10, 5, 3));
    finish();
    const auto files = recordings("normal");
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) EXPECT_TRUE(f.rec.complete()) << FindingsText(f.rec);
    // No audio of minute 5 in the old file, and all of it in the new one.
    for (const auto& fr : files[0].rec.frames) EXPECT_LT(fr.timeSec, At(10, 5, 0).tv_sec);
    std::vector<int64_t> audio = files[0].audio;
    audio.insert(audio.end(), files[1].audio.begin(), files[1].audio.end());
    const int64_t first = audioFromSecond(files[0].rec.frames.front().timeSec);
    EXPECT_EQ(audio, Range(first, first + int64_t(audio.size()) - 1));
    EXPECT_GE(audio.size(), 120u);
    EXPECT_EQ(videoCounters("normal"), Range(0, int64_t(producer_->video().size()) - 1));
}

// The microphone starts before the camera: the blocks of the seconds before
// the file's first frame stay out of it (they have no video to go with), the
// blocks from that second on are all in it.
TEST_F(WriterTest, AudioOfTheSecondsBeforeTheFirstFrameIsNotWritten) {
    g_usrcfg.recAudio = 1;
    start({.audio = true, .videoDelayMs = 2500});  // blocks from 10:03:20, frames from 10:03:22.5
    runUntil(At(10, 3, 30));
    finish();
    const auto files = recordings("normal");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].rec.complete()) << FindingsText(files[0].rec);
    for (const auto& fr : files[0].rec.frames) EXPECT_GE(fr.timeSec, At(10, 3, 22).tv_sec);
    ASSERT_FALSE(files[0].audio.empty());
    EXPECT_EQ(files[0].audio, Range(20, 20 + int64_t(files[0].audio.size()) - 1));
    EXPECT_GE(files[0].audio.size(), 70u);
}

TEST_F(WriterTest, CutGoesAheadWhenTheAudioStops) {
    g_usrcfg.recAudio = 1;
    clock_.setWall(At(10, 4, 50));
    start({.audio = true});
    runUntil(At(10, 4, 58));
    producer_->stopAudio();
    runUntil(At(10, 5, 1));
    EXPECT_EQ(recordings("normal").size(), 1u) << "the cut waits a little for the audio";
    runUntil(At(10, 5, 4));
    finish();
    const auto files = recordings("normal");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].rec.header.minute, 5);
    EXPECT_EQ(videoCounters("normal"), Range(0, int64_t(producer_->video().size()) - 1));
    EXPECT_EQ(gbl.fatalErrorCode, 0);
}

// ---------------------------------------------------------------------------
// Event stream.

// Audio more than the cut's wait behind the video: the event recording
// closes without the window's last blocks, which then go nowhere and must
// not hold the event tail (the audio ring would fill and the normal audio
// stop).
TEST_F(WriterTest, EventAudioTooLateForItsClosedRecordingIsDropped) {
    g_usrcfg.recAudio = 1;
    clock_.setWall(At(10, 3, 0));
    start({.audio = true, .audioLagMs = 3000});
    runUntil(At(10, 9, 0), {{At(10, 3, 40), 0x200, 64}});
    EXPECT_EQ(gbl.fatalErrorCode, 0);
    finish();
    const auto events = recordings("gsnr");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].rec.complete()) << FindingsText(events[0].rec);
    EXPECT_FALSE(events[0].audio.empty());
    for (const auto& p : producer_->audio()) EXPECT_FALSE(p.dropped) << p.counter;
}

TEST_F(WriterTest, GsensorTriggerRecordsItsWindowInGsnr) {
    clock_.setWall(At(10, 3, 0));
    start();
    const timeval trigger = At(10, 3, 30, 500000);
    runUntil(At(10, 4, 10), {{trigger, 0x200, 64}});
    finish();
    EXPECT_TRUE(recordings("recsw").empty());
    const auto events = recordings("gsnr");
    ASSERT_EQ(events.size(), 1u);
    const auto& ev = events[0];
    EXPECT_TRUE(ev.rec.complete()) << FindingsText(ev.rec);
    EXPECT_EQ(ev.video, Range(frameAt(At(10, 3, 15)), frameAt(At(10, 3, 46)) - 1));
    int infos = 0;
    for (size_t i = 0; i < ev.rec.frames.size(); ++i) {
        const auto& fr = ev.rec.frames[i];
        const bool post = board::toUs(frameTime(ev.video[i])) >= board::toUs(trigger);
        EXPECT_EQ(fr.recordType, post ? 2 : 1) << i;
        EXPECT_EQ(fr.eventType, 64u);
        infos += fr.eventInfo == 64;
        if (fr.eventInfo) {
            EXPECT_EQ(ev.video[i], frameAt(trigger));
        }
    }
    EXPECT_EQ(infos, 1);
    // The normal file marks the post window.
    const auto normal = recordings("normal");
    ASSERT_EQ(normal.size(), 1u);
    for (size_t i = 0; i < normal[0].rec.frames.size(); ++i) {
        const int64_t t = board::toUs(frameTime(normal[0].video[i]));
        const bool post = t >= board::toUs(trigger) && t <= board::toUs(trigger) + 15000000;
        EXPECT_EQ(normal[0].rec.frames[i].recordType, post ? 2 : 0) << i;
        EXPECT_EQ(normal[0].rec.frames[i].eventType, post ? 64u : 0u) << i;
    }
    // The first LED action of the run shows normal recording: blue blinks 4000/1000.
    const auto log = vboard::ShellLog();
    const auto first = std::find_if(log.begin(), log.end(), [](const std::string& c) {
        return c.find("/sys/class/leds/") != std::string::npos;
    });
    ASSERT_NE(first, log.end());
    EXPECT_EQ(*first, "echo timer > /sys/class/leds/led0:blue:record/trigger");
    EXPECT_EQ(*(first + 1), "echo 4000 > /sys/class/leds/led0:blue:record/delay_on");
    EXPECT_EQ(gbl.checkOverwrite, 1);
}

TEST_F(WriterTest, TriggerChainGivesEventFilesCutAtSixtySeconds) {
    clock_.setWall(At(10, 3, 0));
    start();
    std::vector<Post> posts;
    for (int i = 0; i < 12; ++i) {
        const long t = At(10, 3, 30, 500000).tv_sec + 10 * i;
        posts.push_back({timeval{t, 500000}, 0x300, 0x400});
    }
    runUntil(At(10, 6, 0), posts);
    finish();
    EXPECT_TRUE(recordings("gsnr").empty());
    const auto events = recordings("recsw");
    ASSERT_EQ(events.size(), 3u);
    std::vector<int64_t> all;
    for (const auto& ev : events) {
        EXPECT_TRUE(ev.rec.complete()) << FindingsText(ev.rec);
        EXPECT_EQ(ev.rec.frames.front().frameType, DVIDEOFRAME_I);
        EXPECT_LT(ev.rec.frames.back().timeSec, ev.rec.frames.front().timeSec + 60);
        all.insert(all.end(), ev.video.begin(), ev.video.end());
    }
    EXPECT_EQ(events[1].rec.frames.front().timeSec, At(10, 4, 15).tv_sec);
    // One unbroken window from 15 s before the first trigger to 15 s after the last.
    EXPECT_EQ(all, Range(frameAt(At(10, 3, 15)), frameAt(At(10, 5, 36)) - 1));
}

TEST_F(WriterTest, EventFilesOpenOnIdrFramesInEventOnlyMode) {
    g_usrcfg.recMode = 2;
    clock_.setWall(At(10, 3, 0));
    start({.iType = DVIDEOFRAME_IDR});
    runUntil(At(10, 3, 50), {{At(10, 3, 30), 0x300, 0x400}});
    finish();
    EXPECT_TRUE(recordings("normal").empty());
    const auto events = recordings("recsw");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].rec.complete()) << FindingsText(events[0].rec);
    EXPECT_EQ(events[0].video, Range(frameAt(At(10, 3, 15)), frameAt(At(10, 3, 46)) - 1));
}

TEST_F(WriterTest, NormalOnlyModeRecordsNoEvents) {
    g_usrcfg.recMode = 1;
    start();
    runUntil(At(10, 3, 50), {{At(10, 3, 30), 0x300, 0x400}});
    finish();
    EXPECT_TRUE(recordings("recsw").empty());
    EXPECT_EQ(videoCounters("normal"), Range(0, int64_t(producer_->video().size()) - 1));
}

// ---------------------------------------------------------------------------
// Closing of the run.

struct ClosingCase {
    const char* name;
    int power;
    int stallSec;       // the writer stands still this long after the quit
    timeval lastFrame;  // the last frame the normal file takes
};

TEST_F(WriterTest, ClosingKeepsFramesUpToTheQuitTimeOnlyWithFullPower) {
    const timeval quit = At(10, 4, 0, 200000);
    const ClosingCase cases[] = {
        {"normal power closes at once", POWER_STATUS_NORMAL, 0, At(10, 4, 0, 199998)},
        {"full power takes the quit second", POWER_STATUS_FULL, 0, At(10, 4, 0, 966666)},
        {"full power for at most 6 s", POWER_STATUS_FULL, 7, At(10, 4, 0, 199998)},
    };
    for (const ClosingCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(host("/media/mmcblk0p1"));
        fs::create_directories(host("/media/mmcblk0p1"));
        clock_.setWall(At(10, 3, 50));
        gbl.quit = 2;
        gbl.powerStatus = c.power;
        start();
        runUntil(quit);
        gbl.quit = 1;
        gbl.tvQuit = quit;
        if (c.stallSec) {
            setNow(timeval{quit.tv_sec + c.stallSec, quit.tv_usec});
            producer_->produceUntil(now());
        }
        runUntil(At(10, 4, 12));
        EXPECT_EQ(g_normal_data_fp.load(), nullptr);
        EXPECT_EQ(g_event_data_fp.load(), nullptr);
        const auto normal = recordings("normal");
        ASSERT_EQ(normal.size(), 1u);
        EXPECT_TRUE(normal[0].rec.complete()) << FindingsText(normal[0].rec);
        EXPECT_EQ(normal[0].video.back(), frameAt(c.lastFrame));
        finish();
    }
}

TEST_F(WriterTest, NothingIsWrittenOnceTheRunIsClosed) {
    start();
    runUntil(At(10, 3, 30));
    const auto before = fs::file_size(recordings("normal")[0].rec.mdtPath);
    gbl.quit = 0;
    runUntil(At(10, 3, 40));
    EXPECT_EQ(g_normal_data_fp.load(), nullptr);
    finish();
    const auto files = recordings("normal");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GE(fs::file_size(files[0].rec.mdtPath), before);
    EXPECT_LT(files[0].rec.frames.back().timeSec, At(10, 3, 30, 1).tv_sec + 1);
}

// ---------------------------------------------------------------------------
// Parking mode and the power-up sequence.

TEST_F(WriterTest, ParkingModeRecordsIFramesOnlyAndResumesAtAnIFrame) {
    start();
    runUntil(At(10, 3, 25));
    gRecMode = 1;
    runUntil(At(10, 3, 30, 500000));
    gRecMode = 0;  // back to driving at a P-frame
    runUntil(At(10, 3, 35));
    finish();
    const auto files = recordings("normal");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].rec.complete());
    std::vector<int64_t> expected = Range(0, frameAt(At(10, 3, 25)) - 1);
    for (int s = 25; s <= 30; ++s) expected.push_back(frameAt(At(10, 3, s)));
    const auto rest = Range(frameAt(At(10, 3, 31)), int64_t(producer_->video().size()) - 1);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(files[0].video, expected);
}

TEST_F(WriterTest, WriterWaitsWhileEmptyAndDropsWhatCameBeforeItStarted) {
    gbl.powerStatus = POWER_STATUS_EMPTY;
    start();
    setNow(At(10, 3, 21));
    producer_->produceUntil(now());  // captured before the writer started
    WRITER_CTX ctx;
    ctx.bRunning = 1;
    clock_.setAutoAdvance(false);
    // The timer thread's part: the power status leaves EMPTY during the
    // writer's third 100 ms wait.
    std::thread powerUp([&] {
        for (int wait = 1; wait <= 3; ++wait) {
            while (g_cnt_writer.load() < wait || clock_.sleepers() == 0) std::this_thread::yield();
            if (wait == 3) gblSetPowerStatus(POWER_STATUS_NORMAL);
            clock_.advanceUs(100000);
        }
    });
    WriterStartUp(w_, &ctx);
    powerUp.join();
    clock_.setAutoAdvance(true);
    EXPECT_EQ(g_cnt_writer.load(), 3) << "liveness counted during the wait";
    const auto* first = reinterpret_cast<VideoBufferElement*>(GetCurTail(&g_VideoBuffer, REC_NORMAL));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->timestamp.tv_sec, At(10, 3, 21).tv_sec);
    EXPECT_EQ(first->timestamp.tv_usec, 0);
    runUntil(At(10, 3, 23));
    finish();
    EXPECT_EQ(videoCounters("normal").front(), frameAt(At(10, 3, 21)));
}

// ---------------------------------------------------------------------------
// Bit-rate feedback from the free video ring.

TEST_F(WriterTest, BitrateStatusFollowsTheFreeRingSpace) {
    struct Case {
        int freeK, before, after;
    };
    const Case cases[] = {{15360, 0, 0}, {15359, 0, 1}, {20480, 1, 1}, {20481, 1, 0}};
    g_usrcfg.recMode = 2;  // the feedback runs in every mode
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeK);
        ResetSharedBuffer(&g_VideoBuffer);
        WRITER_STATE* w = WriterBegin();
        testprod::Producer p({}, now());
        p.produceUntil(now());  // one I-frame at position 0
        // Free space = bufSize - head while the event tail is at 0.
        g_VideoBuffer.head = uint32_t(kVideoRing - c.freeK * 1024);
        gbl.bitrateStatus = c.before;
        WriterPass(w);
        EXPECT_EQ(gbl.bitrateStatus, c.after);
        WriterEnd(w);
    }
}

// ---------------------------------------------------------------------------
// Bad elements, lost streams, files open too long.

TEST_F(WriterTest, InvalidElementsAreSystemErrors) {
    struct Case {
        int type, size, code;
        const char* message;
    };
    const Case cases[] = {{7, 100, WR_ERR_TYPE, "INVALID FRAME TYPE: 7"},
                          {DVIDEOFRAME_I, 0, WR_ERR_SIZE, "INVALID FRAME SIZE: 0bytes"},
                          {DVIDEOFRAME_I, 0x100001, WR_ERR_SIZE, "INVALID FRAME SIZE: 1048577bytes"}};
    for (const Case& c : cases) {
        VideoBufferElement v{};
        v.timestamp = ToTimeVal32(now());
        v.frameType = c.type;
        v.frameSize = c.size;
        TriggerList_t list{};
        Trigger_t trg{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(VideoWrite_normal(&v, &list, &trg), c.code);
        EXPECT_EQ(VideoWrite_event(&v, &list, &trg), c.code);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
    }
    // Through a pass: error 4, and the element stays.
    start();
    testprod::Producer p({.iType = 7}, now());
    p.produceUntil(now());
    WriterPass(w_);
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SYSTEM_ERROR);
    EXPECT_NE(GetCurTail(&g_VideoBuffer, REC_NORMAL), nullptr);
}

TEST_F(WriterTest, TwoMinutesWithoutVideoIsASystemError) {
    start();
    runUntil(At(10, 3, 22));
    const timeval last = now();
    producer_.reset();
    testing::internal::CaptureStderr();
    runUntil(timeval{last.tv_sec + 120, last.tv_usec});
    EXPECT_EQ(gbl.fatalErrorCode, 0);
    runUntil(timeval{last.tv_sec + 121, last.tv_usec});
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "failed to receive normal video data during 2 minutes"),
              std::string::npos);
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SYSTEM_ERROR);
}

// The wall clock goes back while the monotonic time passes the limit: a
// file that would never reach its cut is closed whole and reported.
TEST_F(WriterTest, FileOpenTooLongIsClosedAndReportedAsSystemError) {
    struct Case {
        const char* stream;
        int64_t openUs;  // monotonic time the file stays open
        const char* line;
        int trigger;  // 0: none
    } cases[] = {
        {"normal", 601000000, "NORMAL file closing overtime!! 603", 0},
        {"event", 181000000, "EVENT file closing overtime!! 182", 0x200},  // opened at the trigger
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        freshRun(c.trigger ? 2 : 1);
        start();
        std::vector<Post> posts;
        if (c.trigger) posts.push_back({At(10, 3, 21), c.trigger, 64});
        runUntil(At(10, 3, 22), posts);
        clock_.advanceUs(c.openUs);
        clock_.setWall(At(10, 3, 22, 10000));
        producer_ = std::make_unique<testprod::Producer>(testprod::Config{}, now());
        producer_->produceUntil(now());
        testing::internal::CaptureStderr();
        drain();
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.line), std::string::npos);
        EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SYSTEM_ERROR);
        EXPECT_EQ(g_normal_data_fp.load(), nullptr);
        EXPECT_EQ(g_event_data_fp.load(), nullptr);
        finish();
        EXPECT_EQ(recordings().size(), 1u);
        expectAllComplete();
    }
}

TEST_F(WriterTest, ExhaustedSequenceNumberIsASystemError) {
    gbl.file_seq_normal = 2000000001u;
    start();
    testing::internal::CaptureStderr();
    runUntil(At(10, 3, 21));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "continuous file sequence error : 2000000001"),
              std::string::npos);
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SYSTEM_ERROR);
    EXPECT_TRUE(recordings().empty());
}

// ---------------------------------------------------------------------------
// Card faults.

TEST_F(WriterTest, FailedCreateLeavesNothingOpenOrHalfMade) {
    // The hour folder's name is taken by a file.
    write("/media/mmcblk0p1/normal/20130507.10", "not a folder");
    start();
    testing::internal::CaptureStderr();
    runUntil(At(10, 3, 21));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot open the file : /media/mmcblk0p1/normal/20130507.10/"
                       "0000000001_20130507_100320.mdt"),
              std::string::npos);
    EXPECT_NE(err.find("failed Create_File"), std::string::npos);
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SD_ERROR);
    EXPECT_EQ(g_normal_data_fp.load(), nullptr);
    EXPECT_EQ(read("/media/mmcblk0p1/normal/20130507.10"), "not a folder");
    EXPECT_EQ(gbl.file_seq_normal, 1u);
}

// A recording whose name is on the card already takes the next sequence
// number; what is there stays as it was.
TEST_F(WriterTest, NamesOnTheCardAreNeverOverwritten) {
    const std::string dir = "/media/mmcblk0p1/normal/20130507.10/";
    const std::string seq1 = dir + "0000000001_20130507_100320", seq2 = dir + "0000000002_20130507_100320";
    struct Case {
        const char* name;
        std::vector<std::string> taken;  // files there before the run
        unsigned seq;                    // the new recording's number
    } cases[] = {
        {"the pair", {seq1 + ".mdt", seq1 + ".mdx"}, 2},
        {"only the data file", {seq1 + ".mdt"}, 2},
        {"only the index file", {seq1 + ".mdx"}, 2},
        {"two numbers", {seq1 + ".mdt", seq2 + ".mdx"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(host("/media/mmcblk0p1/normal"));
        for (const std::string& f : c.taken) write(f, "kept " + f);
        gbl.file_seq_normal = 1;
        clock_.setWall(At(10, 3, 20));
        start();
        runUntil(At(10, 3, 23));
        finish();
        for (const std::string& f : c.taken) EXPECT_EQ(read(f), "kept " + f);
        const unsigned seq = c.seq;
        EXPECT_EQ(gbl.file_seq_normal, seq + 1);
        const auto files = recordings("normal");
        size_t mine = 0;
        for (const auto& f : files) {
            if (!f.rec.complete()) continue;
            ++mine;
            EXPECT_EQ(f.rec.header.seq, seq);
        }
        EXPECT_EQ(mine, 1u);
        // Nothing else was made: the files there before and one new pair.
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(host(dir))) entries += e.is_regular_file();
        EXPECT_EQ(entries, c.taken.size() + 2);
    }
}

// A run across a cut and through the end of an event window and of the
// thread, with frames large enough for many card writes, and one card fault
// on the way: what the hook saw and what was whole when the fault struck.
struct FaultRun {
    int writes = 0;  // card writes tried
    int after = 0;   // tried after a fatal fault
    int faults = 0;  // faults injected
    std::vector<std::string> completeAtFault;
    std::string faultFile;           // name of the file whose write failed first
    std::vector<std::string> files;  // path of the file of each card write
    std::string err;        // the trace
};

class WriteFaultTest : public WriterFixture {
protected:
    static constexpr int kShort = -1;  // a write that takes half its bytes

    // The card writes from the n-th on fail in turn with `kinds` (n 0: none).
    // Payload checksums cost time; they are made when `payloads`.
    FaultRun run(int n, std::vector<int> kinds, bool payloads) {
        for (const auto& e : fs::directory_iterator(host("/media/mmcblk0p1"))) fs::remove_all(e);
        InitGlobalData();
        gbl.quit = 2;
        gbl.powerStatus = POWER_STATUS_FULL;
        gbl.file_seq_normal = gbl.file_seq_recsw = gbl.file_seq_gsnr = 1;
        ResetSharedBuffer(&g_VideoBuffer);
        ResetSharedBuffer(&g_AudioBuffer);
        FaultRun r;
        bool fatal = false;
        vboard::SetCardWriteHook([&](int fd, size_t* len) {
            ++r.writes;
            if (fatal) ++r.after;
            r.files.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)));
            if (n == 0 || r.writes < n || size_t(r.writes - n) >= kinds.size()) return 0;
            const int kind = kinds[size_t(r.writes - n)];
            if (r.faults++ == 0) {
                r.faultFile = fs::path(r.files.back()).filename();
                for (const auto& rec : mdcheck::CheckTree(host("/media/mmcblk0p1")))
                    if (rec.complete()) r.completeAtFault.push_back(rec.mdtPath);
            }
            if (kind == kShort) {
                *len = (*len + 1) / 2;
                return 0;
            }
            if (kind == EIO) fatal = true;
            return kind;
        });
        g_usrcfg.recAudio = 1;
        clock_.setWall(At(10, 4, 57));
        testing::internal::CaptureStderr();
        start({.pSize = 20000, .iSize = 80000, .audio = true, .checksums = payloads});
        runUntil(At(10, 5, 5), {{At(10, 4, 58, 500000), 0x300, 0x400}});
        finish();
        r.err = testing::internal::GetCapturedStderr();
        vboard::SetCardWriteHook(nullptr);
        return r;
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Every recording on the card: whether it is whole, and its frames
    // (media type, time, size; a delay may interleave audio otherwise).
    using Frame = std::tuple<int, int64_t, int, uint32_t>;
    std::map<std::string, std::pair<bool, std::vector<Frame>>> card() {
        std::map<std::string, std::pair<bool, std::vector<Frame>>> out;
        for (const auto& rec : mdcheck::CheckTree(host("/media/mmcblk0p1"))) {
            auto& [complete, frames] = out[rec.mdtPath];
            complete = rec.complete();
            EXPECT_TRUE(rec.ok()) << FindingsText(rec);
            for (const auto& f : rec.frames)
                frames.emplace_back(f.mediaType, f.timeSec, f.timeMsec, f.frameSize);
            std::sort(frames.begin(), frames.end());
        }
        return out;
    }

};

// Every card write of the run in turn, up to one past the last: a fatal
// error (EIO) ends the recording with the SD error, reported once, and
// nothing is written after it; a full card (ENOSPC) is reported as such and
// is not fatal, the other file of the pair that met it is still written out
// and no recording without a frame is left; a busy card (EAGAIN) and a short
// write are recovered from with nothing lost. Files whole before the fault
// stay whole; nothing on the card breaks the format.
TEST_F(WriteFaultTest, EveryCardWriteFailingInTurn) {
    const FaultRun clean = run(0, {}, false);
    ASSERT_EQ(clean.faults, 0);
    ASSERT_GE(clean.writes, 20) << "the run makes enough card writes";
    ASSERT_EQ(recordings("normal").size(), 2u) << "the run crosses a cut";
    ASSERT_EQ(recordings("recsw").size(), 1u);
    const auto cleanCard = card();
    for (int n = 1; n <= clean.writes + 1; ++n) {
        for (const int kind : {EIO, ENOSPC, EAGAIN, int(kShort)}) {
            SCOPED_TRACE("card write " + std::to_string(n) + ": " +
                         (kind == kShort ? std::string("short") : std::strerror(kind)));
            const FaultRun r = run(n, {kind}, kind == kShort);
            ASSERT_EQ(r.faults, n <= clean.writes ? 1 : 0);
            const auto now = card();
            for (const std::string& path : r.completeAtFault)
                EXPECT_TRUE(now.at(path).first) << path << " was whole before the fault";
            if (kind == EIO && r.faults) {
                EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SD_ERROR);
                EXPECT_EQ(Count(r.err, "SET_ERROR 2\n"), 1) << r.err;
                EXPECT_EQ(r.after, 0) << "nothing is written after the failure";
            } else if (kind == ENOSPC && r.faults) {
                EXPECT_EQ(gbl.fatalErrorCode, 0);
                EXPECT_EQ(gbl.nonFatalErrorCode, ERROR_CODE_SD_FULL);
                EXPECT_EQ(Count(r.err, "SET_ERROR 10\n"), 1) << r.err;
                EXPECT_TRUE(gbl.normalFull || gbl.recswFull) << "the folder written is full";
                EXPECT_EQ(gbl.gsnrFull, 0) << "only a folder written to is full";
                for (const auto& rec : mdcheck::CheckTree(host("/media/mmcblk0p1"))) {
                    EXPECT_FALSE(rec.frames.empty()) << rec.mdtPath << " holds no frame";
                    // The index lists every frame of a data file that met the
                    // full card; a data file holds every frame its index
                    // lists when the index met it.
                    if (fs::path(rec.mdtPath).filename() == r.faultFile) {
                        EXPECT_GE(rec.indexRecords, rec.frames.size()) << rec.mdtPath;
                    }
                    if (fs::path(rec.mdxPath).filename() == r.faultFile) {
                        EXPECT_GE(rec.frames.size(), rec.indexRecords) << rec.mdtPath;
                    }
                }
            } else {
                EXPECT_EQ(Count(r.err, "SET_ERROR"), 0) << r.err;
                EXPECT_TRUE(now == cleanCard) << "the same recordings as without the fault";
            }
            if (kind == kShort) {
                for (const auto& f : recordings()) EXPECT_TRUE(f.payloadsIntact) << f.rec.mdtPath;
            }
        }
    }
}

// Both files of a pair fail in one close: the index on a full card, then the
// data file written out behind it on a failing one. The failing card decides:
// an SD error, after which nothing is written; two full files stay a full card.
TEST_F(WriteFaultTest, FailingDataFileOutranksAFullIndexInOneClose) {
    const FaultRun clean = run(0, {}, false);
    // The closes: the last write of an index, then the last of its data file.
    const auto last = [&](size_t i) {
        return std::find(clean.files.begin() + long(i) + 1, clean.files.end(), clean.files[i]) ==
               clean.files.end();
    };
    std::vector<int> closes;
    for (size_t i = 0; i + 1 < clean.files.size(); ++i) {
        const fs::path idx = clean.files[i], data = clean.files[i + 1];
        if (idx.extension() == ".mdx" && data == fs::path(idx).replace_extension(".mdt") &&
            last(i) && last(i + 1))
            closes.push_back(int(i) + 1);
    }
    ASSERT_EQ(closes.size(), 3u) << "the cut, the end of the event and the end of the run";
    struct Case {
        int dataKind;
        int fatal, nonFatal;
        const char* reported;
    } cases[] = {
        {EIO, ERROR_CODE_SD_ERROR, 0, "SET_ERROR 2\n"},
        {ENOSPC, 0, ERROR_CODE_SD_FULL, "SET_ERROR 10\n"},
    };
    for (const int n : closes) {
        for (const Case& c : cases) {
            SCOPED_TRACE("close at card write " + std::to_string(n) + ", data " +
                         std::strerror(c.dataKind));
            const FaultRun r = run(n, {ENOSPC, c.dataKind}, false);
            ASSERT_EQ(r.faults, 2);
            EXPECT_EQ(gbl.fatalErrorCode, c.fatal);
            EXPECT_EQ(gbl.nonFatalErrorCode, c.nonFatal);
            EXPECT_EQ(Count(r.err, "SET_ERROR"), 1) << r.err;
            EXPECT_EQ(Count(r.err, c.reported), 1) << r.err;
            if (c.fatal) {
                EXPECT_EQ(r.after, 0) << "nothing is written after the failure";
            }
            card();  // nothing on the card breaks the format
        }
    }
}

TEST_F(WriterTest, CardRemovedMidFileIsReportedAsRemoved) {
    start({.pSize = 20000, .iSize = 80000});
    runUntil(At(10, 3, 40));
    int after = 0;
    vboard::SetCardWriteHook([&](int, size_t*) {
        ++after;
        return EIO;
    });
    fs::remove_all(host("/sys/block/mmcblk0"));
    runUntil(At(10, 3, 50));
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SD_REMOVED);
    EXPECT_EQ(g_normal_data_fp.load(), nullptr);
    const int tries = after;
    finish();
    EXPECT_EQ(after, tries) << "nothing is written after the failure";
    EXPECT_EQ(tries, 1);
    vboard::SetCardWriteHook(nullptr);
    for (const auto& f : recordings()) EXPECT_TRUE(f.rec.ok()) << FindingsText(f.rec);
}

TEST_F(WriterTest, StoredFatalErrorStillClosesFilesWhole) {
    start();
    runUntil(At(10, 3, 40), {{At(10, 3, 30), 0x200, 16}});
    SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    finish();
    EXPECT_EQ(recordings().size(), 2u);
    expectAllComplete();
}

// ---------------------------------------------------------------------------
// dmFileWrite.

class DmFileWriteTest : public WriterFixture {
protected:
    void SetUp() override {
        WriterFixture::SetUp();
        ASSERT_EQ(RecStreamOpen(&st_, host("/media/mmcblk0p1/f").c_str(), pIndexBuffer[0],
                                REC_INDEX_BUFFER_SIZE),
                  0);
    }
    void TearDown() override {
        if (st_.fd >= 0) RecStreamDrop(&st_);
        WriterFixture::TearDown();
    }
    // Writes enough to make the stream go to the file once.
    int writeThrough() { return dmFileWrite(&st_, big_.data(), int(big_.size())); }

    REC_STREAM st_;
    std::vector<uint8_t> big_ = std::vector<uint8_t>(REC_INDEX_BUFFER_SIZE * 2, 0x5A);
};

TEST_F(DmFileWriteTest, BusyCardIsRetriedUpToThirtySeconds) {
    int busy = 3;
    vboard::SetCardWriteHook([&](int, size_t*) { return busy-- > 0 ? EAGAIN : 0; });
    EXPECT_EQ(writeThrough(), int(big_.size()));
    EXPECT_EQ(gbl.fatalErrorCode, 0);

    busy = 1 << 30;
    const int64_t t0 = ws_mono_ms();
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeThrough(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("write() timeout... 30sec"),
              std::string::npos);
    EXPECT_GE(ws_mono_ms() - t0, 30000);
    EXPECT_EQ(st_.err, ETIMEDOUT);
    EXPECT_EQ(writeThrough(), -1) << "nothing more after a failed write";
}

TEST_F(DmFileWriteTest, SlowWriteIsReported) {
    vboard::SetCardWriteHook([&](int, size_t*) {
        clock_.advanceUs(2500000);
        return 0;
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(dmFileWrite(&st_, big_.data(), REC_INDEX_BUFFER_SIZE + 1),
              int(REC_INDEX_BUFFER_SIZE + 1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("dmFileWrite(), write(2500>=2000)"),
              std::string::npos);
}

TEST_F(DmFileWriteTest, SizesAndClosedRun) {
    EXPECT_EQ(dmFileWrite(nullptr, big_.data(), 10), -1);
    EXPECT_EQ(dmFileWrite(&st_, big_.data(), 0), -1);
    EXPECT_EQ(dmFileWrite(&st_, big_.data(), -5), -1);
    std::vector<uint8_t> huge(0x100000, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dmFileWrite(&st_, huge.data(), int(huge.size())), int(huge.size()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid frame size ............1048576"),
              std::string::npos);
    const uint64_t size = fs::file_size(host("/media/mmcblk0p1/f"));
    EXPECT_GE(size, huge.size() - REC_INDEX_BUFFER_SIZE);
    gbl.quit = 0;
    EXPECT_EQ(writeThrough(), int(big_.size()));
    EXPECT_EQ(fs::file_size(host("/media/mmcblk0p1/f")), size) << "quit 0 writes nothing";
}

TEST_F(WriterTest, RecordBuffersAreNotFreedUnderAnOpenFile) {
    start();
    runUntil(At(10, 3, 22));
    ASSERT_NE(g_normal_data_fp.load(), nullptr);
    CloseRecordBuffer();
    EXPECT_EQ(g_normal_data_fp.load(), nullptr);
    EXPECT_EQ(pDataBuffer[0], nullptr);
    CloseRecordBuffer();  // twice is harmless
    ASSERT_EQ(OpenRecordBuffer(), 0);
}

// ---------------------------------------------------------------------------
// Closing a recording, the closing run, the marks, the LEDs, the flags.

std::string PathOfFd(int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

// Other threads take a set stream pointer for a recording still being
// written: it stays set until the last byte of the file went to the card.
TEST_F(WriterTest, OpenRecordingStaysVisibleUntilItsLastByteIsOnTheCard) {
    int normalWrites = 0, eventWrites = 0, hidden = 0;
    vboard::SetCardWriteHook([&](int fd, size_t*) {
        const std::string path = PathOfFd(fd);
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".mdt") != 0) return 0;
        const bool normal = path.find("/normal/") != std::string::npos;
        (normal ? normalWrites : eventWrites)++;
        if ((normal ? g_normal_data_fp : g_event_data_fp).load() == nullptr) ++hidden;
        return 0;
    });
    clock_.setWall(At(10, 4, 50));
    start();
    runUntil(At(10, 5, 20), {{At(10, 4, 52), 0x200, 64}});  // a cut, an event window
    finish();
    EXPECT_GE(normalWrites, 2);
    EXPECT_GE(eventWrites, 1);
    EXPECT_EQ(hidden, 0) << "a recording was written with its pointer cleared";
    expectAllComplete();
}

// While the run closes with full power, an event file still ends before its
// 60th second, and no new one opens.
TEST_F(WriterTest, ClosingRunCutsEventFilesAtSixtySeconds) {
    clock_.setWall(At(10, 3, 0));
    start();
    std::vector<Post> chain;
    for (int i = 0; i < 6; ++i) chain.push_back({timeval{At(10, 3, 20).tv_sec + 10 * i, 500000}, 0x300, 0x400});
    const timeval quit = At(10, 4, 3, 500000);
    runUntil(quit, chain);
    ASSERT_NE(g_event_data_fp.load(), nullptr);
    gbl.tvQuit = quit;
    gbl.quit = 1;
    runUntil(At(10, 4, 12));
    finish();
    const auto events = recordings("recsw");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].rec.complete()) << FindingsText(events[0].rec);
    const auto& frames = events[0].rec.frames;
    EXPECT_EQ(frames.front().timeSec, At(10, 3, 5).tv_sec);
    EXPECT_EQ(frames.back().timeSec, At(10, 4, 4).tv_sec) << "cut before 10:04:05";
}

// The mark of a post window lands on the first post-event frame that is
// written, also when the stream could not write the frames before it.
TEST_F(WriterTest, PostWindowMarkLandsOnTheFirstFrameWritten) {
    struct Case {
        const char* what;
        int recMode;
        int* full;  // the folder flag that refuses the stream's frames for a while
        const char* folder;
    } cases[] = {
        {"normal file", 1, &gbl.normalFull, "normal"},
        {"event file", 2, &gbl.recswFull, "recsw"},
    };
    const timeval trigger = At(10, 3, 30, 500000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshRun(c.recMode);
        *c.full = 1;
        start();
        runUntil(At(10, 3, 33), {{trigger, 0x300, 0x400}});
        *c.full = 0;
        runUntil(At(10, 3, 40));
        finish();
        const auto files = recordings(c.folder);
        ASSERT_EQ(files.size(), 1u);
        const auto& f = files[0];
        EXPECT_TRUE(f.rec.complete()) << FindingsText(f.rec);
        ASSERT_FALSE(f.video.empty());
        EXPECT_EQ(f.video.front(), frameAt(At(10, 3, 34))) << "the first I-frame after it";
        EXPECT_EQ(f.rec.frames.front().recordType, 2);
        EXPECT_EQ(f.rec.frames.front().eventInfo, 0x400u) << "the mark on the first frame written";
        int marks = 0;
        for (const auto& fr : f.rec.frames) marks += fr.eventInfo != 0;
        EXPECT_EQ(marks, 1);
    }
}

// A trigger during another's post window takes over at its own time; each
// post window's first frame carries its own value, in the normal and the
// event file alike.
TEST_F(WriterTest, EachTriggerMarksTheFirstFrameOfItsPostWindow) {
    struct Case {
        const char* what;
        timeval second;  // the second trigger (a shock after a braking)
        size_t eventFiles;
    } cases[] = {
        {"inside the first window", At(10, 3, 36, 200000), 1},
        {"after the first window", At(10, 4, 20, 200000), 2},
    };
    const timeval first = At(10, 3, 30, 500000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshRun();
        start();
        runUntil(At(10, 4, 40), {{first, 0x200, 16}, {c.second, 0x200, 64}});
        finish();
        const std::map<int64_t, unsigned> expected = {{frameAt(first), 16u}, {frameAt(c.second), 64u}};
        for (const char* folder : {"normal", "gsnr"}) {
            SCOPED_TRACE(folder);
            std::map<int64_t, unsigned> marks;
            const auto files = recordings(folder);
            for (const auto& f : files) {
                EXPECT_TRUE(f.rec.complete()) << FindingsText(f.rec);
                size_t v = 0;
                for (const auto& fr : f.rec.frames) {
                    if (fr.mediaType != 1) continue;
                    if (fr.eventInfo) marks[f.video[v]] = fr.eventInfo;
                    ++v;
                }
            }
            EXPECT_EQ(marks, expected);
            if (std::string(folder) == "gsnr") {
                EXPECT_EQ(files.size(), c.eventFiles);
            }
        }
    }
}

// The event file while the run closes: without full power it closes at
// once; with it, the frames of the window still come, pre-event frames
// carrying 0, for at most 6 s after the quit.
TEST_F(WriterTest, EventFilesOfAClosingRun) {
    struct Case {
        int power;
        bool framesAfterQuit;
    } cases[] = {{POWER_STATUS_NORMAL, false}, {POWER_STATUS_FULL, true}};
    const timeval t1 = At(10, 3, 30, 500000), t2 = At(10, 3, 50, 500000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.power);
        freshRun(3, c.power);
        start();
        runUntil(At(10, 3, 45), {{t1, 0x300, 0x400}});
        // The event stream lags behind: by the time it reaches the end of the
        // first window, a second trigger has come and the run closes.
        setNow(t2);
        producer_->produceUntil(now());
        gblSetNewTrigger(t2, 0x300, 0x400, 1);
        gbl.tvQuit = t2;
        gbl.quit = 1;
        testing::internal::CaptureStderr();
        runUntil(At(10, 3, 59));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_event_data_fp.load(), nullptr);
        EXPECT_EQ(gbl.recswRecording, 0);
        finish();
        const auto events = recordings("recsw");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].rec.complete()) << FindingsText(events[0].rec);
        const auto& frames = events[0].rec.frames;
        if (!c.framesAfterQuit) {
            EXPECT_LE(board::toUs(frameTime(events[0].video.back())), board::toUs(At(10, 3, 45)))
                << "nothing after the quit";
            EXPECT_EQ(err.find("over 6 sec"), std::string::npos);
            continue;
        }
        EXPECT_NE(err.find("CLOSE EVENT... over 6 sec"), std::string::npos);
        int pre0 = 0, post = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const int64_t t = board::toUs(frameTime(events[0].video[i]));
            if (t < board::toUs(At(10, 3, 45, 500000))) continue;  // the first window
            if (t < board::toUs(t2)) {
                EXPECT_EQ(frames[i].recordType, 1) << i;
                EXPECT_EQ(frames[i].eventType, 0u) << "pre-event frame of a closing run";
                ++pre0;
            } else {
                EXPECT_EQ(frames[i].recordType, 2) << i;
                EXPECT_EQ(frames[i].eventType, 0x400u);
                ++post;
            }
        }
        EXPECT_GT(pre0, 100);
        EXPECT_GT(post, 100);
        EXPECT_LE(frames.back().timeSec, t2.tv_sec + 6) << "at most 6 s after the quit";
    }
}

// No element for more than two minutes on a stream the recording mode
// records is a system error, with the stream's own line; a stream the mode
// does not record may stay empty. Without a trigger an event tail holds its
// last preSec seconds back for a window that may come: its two minutes run
// from when it let them go.
TEST_F(WriterTest, TwoMinutesWithoutDataOnARecordedStream) {
    struct Case {
        int recMode, recAudio;
        bool stopVideo, stopAudio;
        const char* line;  // nullptr: no error
        int heldSec;       // the tail holds its elements this long
    } cases[] = {
        {1, 0, true, false, "failed to receive normal video data during 2 minutes", 0},
        {1, 1, false, true, "failed to receive normal audio data during 2 minutes", 0},
        {2, 0, true, false, "failed to receive event video data during 2 minutes", 15},
        {2, 1, false, true, "failed to receive event audio data during 2 minutes", 15},
        {1, 0, false, true, nullptr, 15},  // audio not recorded
        {2, 0, false, true, nullptr, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "no error");
        freshRun(c.recMode);
        g_usrcfg.recAudio = c.recAudio;
        start({.audio = true});
        runUntil(timeval{now().tv_sec + 2, 0});
        const int64_t lastUs = board::toUs(now()) + c.heldSec * 1000000LL;
        if (c.stopAudio) producer_->stopAudio();
        if (c.stopVideo) producer_->stopVideo();
        testing::internal::CaptureStderr();
        runUntil(board::fromUs(lastUs + 119000000));
        EXPECT_EQ(gbl.fatalErrorCode, 0);
        runUntil(board::fromUs(lastUs + 122000000));
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.line) {
            EXPECT_NE(err.find(c.line), std::string::npos) << err.substr(0, 2000);
            EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SYSTEM_ERROR);
        } else {
            EXPECT_EQ(err.find("during 2 minutes"), std::string::npos);
            EXPECT_EQ(gbl.fatalErrorCode, 0);
        }
        finish();
    }
}

// The blue LED through a run: normal recording, event-only recording,
// parking mode, and the closed run.
TEST_F(WriterTest, LedSequence) {
    struct Case {
        const char* what;
        int recMode, parking;
        bool closeWithQuit0;
        std::vector<std::string> blue;  // trigger (and blink period) of each change
    } cases[] = {
        {"dual mode", 3, 0, false, {"timer 4000", "none"}},
        {"event only", 2, 0, false, {"timer 2000", "none"}},
        // The event file's end shows the normal-file pattern, parking or not.
        {"parking", 3, 1, false, {"timer 8000", "timer 4000", "none"}},
        {"closed run", 1, 0, true, {"timer 4000", "none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshRun(c.recMode);
        gRecMode = c.parking;
        BuzzerLedCtrlEx(BZ_LED_UNDEFINED);  // forget the LED state of the case before
        vboard::ClearShellLog();
        start();
        runUntil(At(10, 3, 40), {{At(10, 3, 22), 0x300, 0x400}});
        if (c.closeWithQuit0) {
            gbl.quit = 0;
            runUntil(At(10, 3, 41));
        }
        finish();
        gRecMode = 0;
        std::vector<std::string> blue;
        const std::string dir = "/sys/class/leds/led0:blue:record/";
        const auto log = vboard::ShellLog();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i] == "echo none > " + dir + "trigger") blue.push_back("none");
            if (log[i] == "echo timer > " + dir + "trigger" && i + 1 < log.size())
                blue.push_back("timer " + log[i + 1].substr(5, log[i + 1].find(' ', 5) - 5));
        }
        EXPECT_EQ(blue, c.blue);
    }
}

// gsnrRecording / recswRecording say which kind of event is recorded, for
// as long as its event file is open.
TEST_F(WriterTest, RecordingFlagsFollowTheEventFile) {
    struct Case {
        int type, value;
        int gsnr, recsw;
    } cases[] = {{0x200, 64, 1, 0}, {0x300, 0x400, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        freshRun();
        start();
        runUntil(At(10, 3, 40), {{At(10, 3, 30), c.type, c.value}});
        EXPECT_NE(g_event_data_fp.load(), nullptr);
        EXPECT_EQ(gbl.gsnrRecording, c.gsnr);
        EXPECT_EQ(gbl.recswRecording, c.recsw);
        runUntil(At(10, 3, 50));
        EXPECT_EQ(g_event_data_fp.load(), nullptr);
        EXPECT_EQ(gbl.gsnrRecording, 0);
        EXPECT_EQ(gbl.recswRecording, 0);
        finish();
    }
}

#ifndef NDEBUG
// Laying or resetting a ring while the writer runs its passes is a fault.
TEST_F(WriterTest, RingsAreNotResetUnderARunningWriter) {
    start();
    EXPECT_EQ(WriterState(), WRITER_WAITING);
    ResetSharedBuffer(&g_VideoBuffer);  // allowed while it waits
    WriterPass(w_);
    EXPECT_EQ(WriterState(), WRITER_RUNNING);
    EXPECT_DEATH(ResetSharedBuffer(&g_VideoBuffer), "reset only while the writer holds none");
    EXPECT_DEATH(SetupSharedBuffer(&g_AudioBuffer, audio_.data(), AUDIO_RING_SIZE,
                                   AUDIO_MAX_ENCODE_BYTES, RING_ALIGN_BYTE),
                 "laid only while the writer holds none");
    finish();
    EXPECT_EQ(WriterState(), WRITER_STOPPED);
    ResetSharedBuffer(&g_VideoBuffer);
}
#endif

}  // namespace
