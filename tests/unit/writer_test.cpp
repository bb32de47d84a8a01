// Writer: the normal and event streams stepped on the manual clock with the
// test producer; every recording read back with the recording checker.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "core/buzled.h"
#include "core/util.h"
#include "recording/trigger.h"
#include "tests/unit/writer_fixture.h"

namespace {

namespace fs = std::filesystem;

class WriterTest : public WriterFixture {};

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
    EXPECT_EQ(audio, Range(0, int64_t(audio.size()) - 1));
    EXPECT_GE(audio.size(), 120u);
    EXPECT_EQ(videoCounters("normal"), Range(0, int64_t(producer_->video().size()) - 1));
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

TEST_F(WriterTest, FileOpenTooLongIsClosedAndReportedAsSystemError) {
    start();
    runUntil(At(10, 3, 22));
    // The wall clock goes back while ten minutes pass: the file would never
    // reach its cut.
    clock_.advanceUs(601 * 1000000LL);
    clock_.setWall(At(10, 3, 22, 10000));
    producer_ = std::make_unique<testprod::Producer>(testprod::Config{}, now());
    producer_->produceUntil(now());
    testing::internal::CaptureStderr();
    drain();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("NORMAL file closing overtime!! 603"),
              std::string::npos);
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SYSTEM_ERROR);
    EXPECT_EQ(g_normal_data_fp.load(), nullptr);
    finish();
    expectAllComplete();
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
    // The index file's name is taken by a folder.
    fs::create_directories(host("/media/mmcblk0p1/normal/20130507.10/0000000001_20130507_100320.mdx"));
    start();
    testing::internal::CaptureStderr();
    runUntil(At(10, 3, 21));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot open the file : /media/mmcblk0p1/normal/20130507.10/"
                       "0000000001_20130507_100320.mdx"),
              std::string::npos);
    EXPECT_NE(err.find("failed Create_File"), std::string::npos);
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SD_ERROR);
    EXPECT_EQ(g_normal_data_fp.load(), nullptr);
    EXPECT_FALSE(exists("/media/mmcblk0p1/normal/20130507.10/0000000001_20130507_100320.mdt"));
    EXPECT_EQ(gbl.file_seq_normal, 1u);
}

// Fails every card write from the n-th on with err; counts writes after it.
struct FailFrom {
    int n, err;
    int writes = 0, after = 0;
    int operator()(int, size_t*) {
        ++writes;
        if (writes < n) return 0;
        if (writes > n) ++after;
        return err;
    }
};

TEST_F(WriterTest, WriteErrorsEndTheRunWithReadableFiles) {
    struct Case {
        int err, n;
    };
    const Case cases[] = {{EIO, 1}, {EIO, 2}, {EIO, 5}, {ENOSPC, 1}, {ENOSPC, 3}, {ENOSPC, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.err == EIO ? "EIO" : "ENOSPC") + " at write " +
                     std::to_string(c.n));
        fs::remove_all(host("/media/mmcblk0p1"));
        fs::create_directories(host("/media/mmcblk0p1"));
        InitGlobalData();
        gbl.quit = 2;
        gbl.powerStatus = POWER_STATUS_FULL;
        gbl.file_seq_normal = gbl.file_seq_recsw = gbl.file_seq_gsnr = 1;
        ResetSharedBuffer(&g_VideoBuffer);
        auto fault = std::make_shared<FailFrom>(FailFrom{c.n, c.err});
        vboard::SetCardWriteHook([fault](int fd, size_t* n) { return (*fault)(fd, n); });
        clock_.setWall(At(10, 3, 0));
        start({.pSize = 20000, .iSize = 80000});
        runUntil(At(10, 3, 50), {{At(10, 3, 20), 0x300, 0x400}});
        finish();
        EXPECT_GE(fault->writes, c.n);
        // A full card stops each folder at its own failure: the other pair's
        // recording fails once more.
        EXPECT_EQ(fault->after, c.err == EIO ? 0 : 1) << "nothing is written after the failure";
        if (c.err == EIO) {
            EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SD_ERROR);
        } else {
            EXPECT_EQ(gbl.fatalErrorCode, 0);
            EXPECT_EQ(gbl.nonFatalErrorCode, ERROR_CODE_SD_FULL);
            EXPECT_EQ(gbl.normalFull, 1);
            EXPECT_EQ(gbl.recswFull, 1);
            EXPECT_EQ(gbl.gsnrFull, 0) << "only the folders written to are full";
            EXPECT_EQ(gbl.checkOverwrite, 1);
        }
        for (const auto& f : recordings()) {
            EXPECT_TRUE(f.rec.ok()) << FindingsText(f.rec);
            EXPECT_TRUE(f.payloadsIntact);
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

}  // namespace
