// Fixture of the writer tests: a board with a card, both rings, the stream
// buffers, settings for dual recording, and a manual clock that the test
// producer and the writer's passes are stepped on.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/global.h"
#include "core/orlin.h"
#include "recording/recstream.h"
#include "recording/writer.h"
#include "sensors/gsnr.h"
#include "tests/unit/test_board.h"
#include "tests/unit/test_producer.h"
#include "vboard/card.h"
#include "vboard/cardwrite.h"

// 2013-05-07 10:03:20 UTC.
inline constexpr long kT0 = 1367921000;
inline timeval At(int hour, int minute, int second, int usec = 0) {
    return timeval{kT0 - (10 * 3600 + 3 * 60 + 20) + hour * 3600 + minute * 60 + second, usec};
}

class WriterFixture : public BoardTest {
protected:
    static constexpr int32_t kVideoRing = 24 * 1024 * 1024;

    void SetUp() override {
        BoardTest::SetUp();
        WriterResetState();
        setenv("TZ", "UTC", 1);
        tzset();
        std::filesystem::create_directories(root_ + "/sys/block/mmcblk0");
        SetDefaultParameter(&g_usrcfg);
        g_usrcfg.recMode = 3;
        g_usrcfg.recAudio = 0;
        g_usrcfg.preSec = g_usrcfg.postSec = 15;
        g_usrcfg.password = 1234;
        video_.assign(size_t(kVideoRing) / 8, 0);
        audio_.assign(size_t(AUDIO_RING_SIZE) / 8, 0);
        SetupSharedBuffer(&g_VideoBuffer, video_.data(), kVideoRing, VIDEO_MAX_ENCODE_BYTES,
                          RING_ALIGN_BYTE);
        SetupSharedBuffer(&g_AudioBuffer, audio_.data(), AUDIO_RING_SIZE, AUDIO_MAX_ENCODE_BYTES,
                          RING_ALIGN_BYTE);
        ASSERT_EQ(OpenRecordBuffer(), 0);
        gbl.quit = 2;
        gbl.powerStatus = POWER_STATUS_FULL;
        gbl.file_seq_normal = gbl.file_seq_recsw = gbl.file_seq_gsnr = 1;
        gRecMode = 0;
        clock_.setAutoAdvance(true);
        clock_.setWall(At(10, 3, 20));
    }
    void TearDown() override {
        if (w_) WriterEnd(w_);
        vboard::SetCardWriteHook(nullptr);
        CloseRecordBuffer();
        BoardTest::TearDown();
    }

    timeval now() {
        timeval tv;
        ws_gettimeofday(&tv);
        return tv;
    }
    void setNow(timeval t) {
        const int64_t d = board::toUs(t) - board::toUs(now());
        if (d > 0) clock_.advanceUs(d);
    }

    void start(const testprod::Config& c = {}) {
        producer_ = std::make_unique<testprod::Producer>(c, now());
        w_ = WriterBegin();
    }
    // Passes until one finds no work (or a fatal error idles the writer).
    void drain() {
        for (int i = 0; i < 100000 && gblGetFatalErrorCode() == 0; ++i)
            if (WriterPass(w_) == 0) return;
    }
    // A trigger the record key or the G-sensor posts at its time.
    struct Post {
        timeval t;
        int type, value;
    };
    // Steps the clock to each frame and block due before `end`, producing
    // and writing as it goes; posts the triggers when their time comes.
    void runUntil(timeval end, std::vector<Post> posts = {}) {
        const int64_t endUs = board::toUs(end);
        for (;;) {
            const int64_t due = producer_ ? producer_->nextDueUs() : endUs + 1;
            const int64_t next = std::min(due, endUs);
            for (auto it = posts.begin(); it != posts.end();) {
                if (board::toUs(it->t) > next) {
                    ++it;
                    continue;
                }
                setNow(it->t);
                gblSetNewTrigger(it->t, it->type, it->value, 1);
                drain();
                it = posts.erase(it);
            }
            setNow(board::fromUs(next));
            if (producer_) producer_->produceUntil(now());
            drain();
            if (next >= endUs) return;
        }
    }
    // The child of a power-cut test: records from `from` with audio and a
    // trigger every 20 s, the G-sensor's and the record key's in turn
    // (windows overlap: event files are cut at 60 s), for an hour of
    // recorder time, long after it was killed.
    [[noreturn]] void recordWithTriggersUntilKilled(timeval from) {
        start({.pSize = 3000, .iSize = 12000, .audio = true});
        for (int sec = 1; sec < 3600; ++sec) {
            const timeval t{from.tv_sec + sec, 0};
            const bool key = sec % 40 == 10;
            std::vector<Post> posts;
            if (sec % 20 == 10) posts.push_back({t, key ? 0x300 : 0x200, key ? 0x400 : 64});
            runUntil(t, posts);
        }
        _exit(0);
    }
    // Closes the files as the end of the thread does.
    void finish() {
        WriterEnd(w_);
        w_ = nullptr;
    }

    std::vector<testprod::RecordedFile> recordings(const std::string& folder = "") {
        return testprod::ReadRecordings(host("/media/mmcblk0p1/" + folder));
    }
    // Every recording on the card is complete and its payloads intact.
    void expectAllComplete() {
        for (const auto& f : recordings()) {
            EXPECT_TRUE(f.rec.complete()) << f.rec.summary() << FindingsText(f.rec);
            EXPECT_TRUE(f.payloadsIntact) << f.rec.mdtPath;
        }
    }
    static std::string FindingsText(const mdcheck::Recording& rec) {
        std::string s;
        for (const auto& f : rec.findings) s += "\n  " + mdcheck::FormatFinding(rec, f);
        return s;
    }
    // The video counters of a folder's files, in order.
    std::vector<int64_t> videoCounters(const std::string& folder) {
        std::vector<int64_t> all;
        for (const auto& f : recordings(folder)) all.insert(all.end(), f.video.begin(), f.video.end());
        return all;
    }
    // The counter of the produced frame at (or first after) time t.
    int64_t frameAt(timeval t) const {
        for (const auto& p : producer_->video())
            if (board::toUs(p.t) >= board::toUs(t)) return p.counter;
        return -1;
    }
    timeval frameTime(int64_t counter) const { return producer_->video()[size_t(counter)].t; }
    // The counter of the first produced audio block of second `sec` or later
    // (the blocks of earlier seconds go into no file that starts at `sec`).
    int64_t audioFromSecond(int64_t sec) const {
        for (const auto& p : producer_->audio())
            if (p.t.tv_sec >= sec) return p.counter;
        return -1;
    }

    std::vector<uint64_t> video_, audio_;
    std::unique_ptr<testprod::Producer> producer_;
    WRITER_STATE* w_ = nullptr;
};

// Sleeps on the board clock until virtual time t (threads on a scaled clock).
inline void SleepUntil(timeval t) {
    timeval now;
    ws_gettimeofday(&now);
    const int64_t us = board::toUs(t) - board::toUs(now);
    if (us > 0) ws_usleep(us);
}

// The counters first..last, in order.
inline std::vector<int64_t> Range(int64_t first, int64_t last) {
    std::vector<int64_t> v;
    for (int64_t i = first; i <= last; ++i) v.push_back(i);
    return v;
}
