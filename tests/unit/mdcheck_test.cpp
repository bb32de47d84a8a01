/*
 * Builds mdt data files and mdx index files byte by byte with the recorder's own serialisers, then
 * runs the checker on them, first in memory and then as files in a temporary tree. Builder writes
 * the same file header to both files. It puts a data header into the mdt before the first video
 * frame, and writes each frame's record into both files, with the payload only in the mdt. The mdx
 * is therefore its header followed by the mdt's records laid end to end. Corruption tests change
 * one field through patch and expect an Error, cut-off tests shorten a file and expect Truncated,
 * and the file tests cover CheckTree, CheckPair and Extract.
 */
#include "tools/mdcheck.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "golden_records.h"
#include "recording/frameidx.h"

namespace {

using golden::Bytes;
using mdcheck::Severity;
namespace fs = std::filesystem;

constexpr time_t kStart = golden::kFirstSec - 99;  // 2013-05-07 09:03:20 UTC

// Appends the record's bytes exactly as they lie in memory, with no conversion.
template <typename T>
void Append(Bytes* out, const T& rec) {
    const auto* p = reinterpret_cast<const uint8_t*>(&rec);
    out->insert(out->end(), p, p + sizeof rec);
}

// Builds an mdt/mdx pair with the recorder's serialisers (whose bytes the
// golden tests pin).
class Builder {
public:
    // TZ is set to UTC0 for the whole process, so localtime_r gives the same broken-down time on
    // every host and the header agrees with the frames' UTC seconds.
    explicit Builder(time_t firstSec = kStart, unsigned seq = 42) {
        setenv("TZ", "UTC0", 1);
        tzset();
        struct tm t;
        localtime_r(&firstSec, &t);
        FILE_HEADER h;
        MakeFileHeader(&h, "mdt", t, seq);
        Append(&mdt, h);
        MakeFileHeader(&h, "mdx", t, seq);
        Append(&mdx, h);
    }
    // A video frame at `us` microseconds after kStart.
    void video(int64_t us, int type, uint32_t size = 300, int recordType = 0, int eventType = 0,
               int eventInfo = 0) {
        VideoBufferElement v{};
        // A time in microseconds splits into whole seconds after kStart and the remainder: 1200000
        // gives kStart + 1 and 200000.
        v.timestamp = {int32_t(kStart + us / 1000000), int32_t(us % 1000000)};
        v.imageWidth = 640;
        v.imageHeight = 480;
        v.frameSize = int32_t(size);
        v.frameType = type;
        v.frameRate = 5;
        v.bitrate = 1000000;
        // The data header goes in only once, while the mdt still holds just the file header, and
        // it is built from this video frame; a recording is therefore expected to open with video.
        if (mdt.size() == sizeof(FILE_HEADER)) {
            DATA_HEADER d;
            MakeDataHeader(&d, 0, v);
            Append(&mdt, d);
        }
        FRAME_INFO fi;
        MakeVideoFrameInfo(&fi, v, 1);
        // The phase fields are set after MakeVideoFrameInfo, so the event tests can choose any
        // record type, event type and event info.
        fi.stAVInfo.wRecordType = uint16_t(recordType);
        fi.wEventType = uint16_t(eventType);
        fi.wEventInfo = uint16_t(eventInfo);
        add(fi, size);
    }
    void audio(int64_t us) {
        AudioBufferElement a{};
        a.timestamp = {int32_t(kStart + us / 1000000), int32_t(us % 1000000)};
        // Every audio block is 800 bytes, the size the truncation messages count against.
        a.frame_size = 800;
        FRAME_INFO fi;
        MakeAudioFrameInfo(&fi, a, 1);
        add(fi, 800);
    }
    // Three seconds at 5 fps, an I-frame per second, two audio blocks
    // behind every video frame.
    static Builder Standard(int recordType = 0, int eventType = 0) {
        // k runs from 0 to 14 in 200 ms steps, so video covers 0 to 2.8 s. Frames 0, 5 and 10 are
        // IDRs and sizes run 200, 213 and so on up to 382. Each frame is followed by audio at the
        // same time and at 100 ms later, which makes 15 video and 30 audio records, 45 in all.
        Builder b;
        for (int k = 0; k < 15; ++k) {
            const int64_t us = k * 200000;
            b.video(us, k % 5 == 0 ? DVIDEOFRAME_IDR : DVIDEOFRAME_P, 200 + k * 13, recordType,
                    eventType);
            b.audio(us);
            b.audio(us + 100000);
        }
        return b;
    }

    // Writes `bytes` at `field` of record j in the mdt and, when `index`,
    // in the mdx too.
    void patch(size_t j, size_t field, const Bytes& bytes, bool index = true) {
        // records.at throws for a record that does not exist. In the mdx, records follow the
        // 36-byte file header at 117 bytes each with no payload, so record 5 starts at 36 + 5 ×
        // 117 = 621. Passing index false makes the two files disagree.
        std::memcpy(&mdt[records.at(j) + field], bytes.data(), bytes.size());
        if (index) std::memcpy(&mdx[36 + j * 117 + field], bytes.data(), bytes.size());
    }

    Bytes mdt, mdx;
    std::vector<size_t> records;  // mdt offsets of the records
    std::vector<Bytes> payloads;  // video data in order

private:
    void add(FRAME_INFO& fi, uint32_t size) {
        // The offset is taken before the record is appended, and dwFrameOffset points just past
        // the record, where its payload begins.
        records.push_back(mdt.size());
        fi.stStremInfo.dwFrameOffset = uint32_t(mdt.size() + sizeof fi);
        Append(&mdt, fi);
        Append(&mdx, fi);
        Bytes data(size);
        // The payload bytes depend on the record count, so frames carry different data and
        // Extract's output can be compared byte for byte.
        for (uint32_t i = 0; i < size; ++i) data[i] = uint8_t(records.size() * 31 + i);
        // Only video payloads are kept, in order, because the extract test compares against video
        // alone.
        if (fi.stStremInfo.byMediaType == DMEDIATYPE_VIDEO) payloads.push_back(data);
        mdt.insert(mdt.end(), data.begin(), data.end());
    }
};

// Options that match the standard recording: the name carries sequence 42 and the start time the
// default Builder writes, and the hour folder agrees with that time.
mdcheck::Options NormalFile() {
    mdcheck::Options o;
    o.folder = mdcheck::Folder::Normal;
    o.fileName = "0000000042_20130507_090320.mdt";
    o.hourDir = "20130507.09";
    return o;
}

// Without the index, the mdx pointer is null while its size is still passed.
mdcheck::Recording Check(const Builder& b, const mdcheck::Options& o = NormalFile(),
                         bool withIndex = true) {
    return mdcheck::CheckImage(b.mdt.data(), b.mdt.size(), withIndex ? b.mdx.data() : nullptr,
                               b.mdx.size(), o);
}

// Formats each finding on its own line, for the failure output of the assertions.
std::string Findings(const mdcheck::Recording& r) {
    std::string s;
    for (const auto& f : r.findings) s += mdcheck::FormatFinding(r, f) + "\n";
    return s;
}

// True when some finding has severity s and its message contains text.
bool Has(const mdcheck::Recording& r, Severity s, const std::string& text) {
    for (const auto& f : r.findings)
        if (f.severity == s && f.message.find(text) != std::string::npos) return true;
    return false;
}

// Little-endian bytes of v, least significant first: 0x100001 gives 01 00 10 00.
Bytes Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST(MdCheck, AWellFormedRecordingIsComplete) {
    const Builder b = Builder::Standard();
    const mdcheck::Recording r = Check(b);
    EXPECT_TRUE(r.complete()) << Findings(r);
    EXPECT_EQ(r.videoFrames(), 15u);
    EXPECT_EQ(r.audioFrames(), 30u);
    // indexRecords counts all 45 records, audio as well as video.
    EXPECT_EQ(r.indexRecords, 45u);
    EXPECT_EQ(r.width, 640);
    // The frames span 0 to 2.8 s after the start, so the summary shows whole seconds from :20 to
    // :22.
    EXPECT_EQ(r.summary(), "OK: 15 video, 30 audio frames, 09:03:20 to 09:03:22");
}

// Files that break the format, each with the message that says why.
TEST(MdCheck, CorruptedFilesAreRejected) {
    struct Case {
        const char* what;
        std::function<void(Builder&, mdcheck::Options&)> corrupt;
        const char* message;
    };
    // Each case breaks one thing in a fresh standard recording or in its options, and its message
    // must appear inside some Error finding. Patches made with index true change the mdx as well,
    // so only the intended check fires and not the data-index comparison.
    const Case cases[] = {
        {"bad file header identifier", [](Builder& b, auto&) { b.mdt[3] = 0xF3; },
         "file header identifier 0xF3EF00AA, expected 0xF2EF00AA"},
        {"wrong extension in the header", [](Builder& b, auto&) { b.mdt[24] = 'x'; },
         "extension \"mdx\", expected \"mdt\""},
        {"mdx header of another recording", [](Builder& b, auto&) { b.mdx[20] = 43; },
         "index file header names another recording"},
        {"bad data header", [](Builder& b, auto&) { b.mdt[36 + 132] = 2; },
         "channel count 2, expected 1"},
        {"wrong frame offset", [](Builder& b, auto&) { b.patch(3, 9, Le32(b.records[3] + 118)); },
         "frame offset"},
        {"frame size past the end, index intact",
         [](Builder& b, auto&) { b.patch(44, 13, Le32(2000), false); },
         "index record 44 differs from the data file's record"},
        {"frame size running into the next record",
         [](Builder& b, auto&) { b.patch(2, 13, Le32(900)); }, "record identifier"},
        {"frame size above the maximum", [](Builder& b, auto&) { b.patch(3, 13, Le32(0x100001)); },
         "video frame size 1048577 outside 1..1048576"},
        {"index ahead of data, not continuing it",
         [](Builder& b, auto&) { b.mdx.insert(b.mdx.end(), b.mdx.end() - 117, b.mdx.end()); },
         "does not continue the data file"},
        {"index differs from the data", [](Builder& b, auto&) { b.mdx[36 + 5 * 117 + 84] ^= 1; },
         "index record 5 differs"},
        {"first frame a P-frame", [](Builder& b, auto&) { b.patch(0, 37, {3}); },
         "first frame is not a video I-frame"},
        {"video time going back",
         [](Builder& b, auto&) { b.patch(6, 17, Le32(uint32_t(kStart - 1))); },
         "video time goes back"},
        {"audio ahead of the video",
         [](Builder& b, auto&) { b.patch(2, 17, Le32(uint32_t(kStart + 1))); },
         "audio block of second"},
        {"reserved field set", [](Builder& b, auto&) { b.patch(3, 100, {1}); },
         "reserved field at record byte 97"},
        {"unknown event type",
         [](Builder& b, auto&) {
             // Two bytes at record byte 90 set event type 5, which the checker does not know.
             b.patch(3, 90, {5, 0});
         },
         "event type 5 unknown"},
        {"audio with G-sensor data", [](Builder& b, auto&) { b.patch(1, 84, {1}); },
         "audio record field at byte 45"},
        {"header time not the first frame's",
         [](Builder& b, auto&) {
             // Both headers get the same change, so the index header still names this recording
             // and only the header time disagrees with the first frame.
             b.mdt[18] = 19;
             b.mdx[18] = 19;
         },
         "first frame at local 2013-05-07 09:03:20, file header says 2013-05-07 09:03:19"},
        {"name of another recording",
         [](Builder&, mdcheck::Options& o) { o.fileName = "0000000043_20130507_090320.mdt"; },
         "name says"},
        {"name in the wrong hour folder",
         [](Builder&, mdcheck::Options& o) { o.hourDir = "20130507.10"; },
         "hour folder \"20130507.10\" does not match"},
        {"garbage after the last record",
         [](Builder& b, auto&) {
             // Three stray bytes after the last complete record count as an Error, not as a cut
             // record.
             b.mdt.insert(b.mdt.end(), {1, 2, 3});
         },
         "3 bytes after the last record are not a record"},
        // A time no 32-bit clock gives, with a time offset that would carry
        // it past the largest 64-bit value (in the data and the index alike).
        {"time beyond 32 bits",
         [](Builder& b, auto&) {
             // Read little-endian, the eight bytes at record byte 17 are 0x7FFFFFFFFFFFFFF0, which
             // is 9223372036854775792, the value the message quotes.
             b.patch(0, 17, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
             b.patch(0, 27, Le32(0x7FFFFFFF));
         },
         "time 9223372036854775792 s is not a 32-bit time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Builder b = Builder::Standard();
        mdcheck::Options o = NormalFile();
        c.corrupt(b, o);
        const mdcheck::Recording r = Check(b, o);
        // Corruption makes ok() false, and the summary then starts with "ERROR: ".
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(Has(r, Severity::Error, c.message)) << Findings(r);
        EXPECT_EQ(r.summary().rfind("ERROR: ", 0), 0u);
    }
}

// What a power cut leaves: reported as truncation, never as corruption.
TEST(MdCheck, CutOffFilesAreReportedAsTruncation) {
    struct Case {
        const char* what;
        std::function<void(Builder&)> cut;
        const char* message;
        size_t frames;
    };
    // Each case cuts a standard recording and gives how many frames the checker should still
    // accept. The last record is 800 bytes of audio, so cutting 100 leaves 700 of 800 and 44 whole
    // frames. Resizing to 100 keeps the 36-byte header and 64 of the 234 data-header bytes.
    const Case cases[] = {
        {"last frame's data cut", [](Builder& b) { b.mdt.resize(b.mdt.size() - 100); },
         "last frame's data cut short: 700 of 800 bytes", 44},
        {"last record cut", [](Builder& b) { b.mdt.resize(b.records[44] + 50); },
         "last record cut short: 50 of 117 bytes", 44},
        {"data cut at a record boundary, index complete",
         [](Builder& b) { b.mdt.resize(b.records[40]); },
         "index lists 5 frames beyond the end of the data file", 40},
        {"data cut, index ahead", [](Builder& b) { b.mdt.resize(b.records[30] + 200); },
         "index lists 15 frames beyond", 30},
        {"index behind", [](Builder& b) { b.mdx.resize(36 + 20 * 117); },
         "index holds 20 of the data file's 45 records", 45},
        {"index with a partial record", [](Builder& b) { b.mdx.resize(b.mdx.size() - 17); },
         "index ends with a partial record (100 of 117 bytes)", 45},
        {"index empty", [](Builder& b) { b.mdx.clear(); }, "empty file", 45},
        {"data file empty",
         [](Builder& b) {
             // The mdt is emptied while the mdx keeps its 36-byte file header, so the data file is
             // empty and no frames are found.
             b.mdt.clear();
             b.mdx.resize(36);
         },
         "empty file", 0},
        {"data header cut", [](Builder& b) { b.mdt.resize(100); },
         "data header cut short: 64 of 234 bytes", 0},
        {"file header only", [](Builder& b) { b.mdt.resize(36); },
         "data header cut short: 0 of 234 bytes", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Builder b = Builder::Standard();
        c.cut(b);
        const mdcheck::Recording r = Check(b);
        // Truncation keeps ok() true while complete() is false.
        EXPECT_TRUE(r.ok()) << Findings(r);
        EXPECT_FALSE(r.complete());
        EXPECT_TRUE(Has(r, Severity::Truncated, c.message)) << Findings(r);
        EXPECT_EQ(r.frames.size(), c.frames);
    }
    // A missing index file is its own kind: the data file is whole.
    const mdcheck::Recording noIndex = Check(Builder::Standard(), NormalFile(), false);
    // With no index, there is a NoIndex finding and no Truncated one, and the summary leads with
    // NO INDEX while still counting the frames.
    EXPECT_TRUE(noIndex.ok());
    EXPECT_FALSE(noIndex.complete());
    EXPECT_TRUE(Has(noIndex, Severity::NoIndex, "no index file")) << Findings(noIndex);
    EXPECT_EQ(noIndex.count(Severity::Truncated), 0u) << Findings(noIndex);
    EXPECT_EQ(noIndex.summary().rfind("NO INDEX: 15 video, 30 audio frames", 0), 0u)
        << noIndex.summary();
}

// A case with a null error must come out complete; headerSec lets a file begin later than kStart,
// so that its header agrees with its first frame.
TEST(MdCheck, FileKindRules) {
    struct Case {
        const char* what;
        mdcheck::Folder folder;
        std::function<void(Builder&)> build;
        const char* error;  // nullptr: complete
        time_t headerSec = kStart;
    };
    // Three pre-event seconds, then post-event ones, the first marked.
    auto eventFile = [](int eventType, int seconds) {
        // One I-frame per second. Seconds 0 to 2 have record type 1 and the rest record type 2,
        // and only second 3, the first post-event frame, carries the event type as event info.
        // With 60 seconds the last frame is at 59 s; with 61 one lands at 60 s and is refused.
        return [=](Builder& b) {
            for (int s = 0; s < seconds; ++s)
                b.video(s * 1000000LL, DVIDEOFRAME_I, 100, s < 3 ? 1 : 2, eventType,
                        s == 3 ? eventType : 0);
        };
    };
    // Phase fields of a normal file: {record type, event type, event info} per frame.
    using Phases = std::vector<std::array<int, 3>>;
    // Frames 200 ms apart, the first an I-frame and the rest P-frames, each with the given record
    // type, event type and event info.
    auto phases = [](Phases p) {
        return [=](Builder& b) {
            for (size_t k = 0; k < p.size(); ++k)
                b.video(int64_t(k) * 200000, k == 0 ? DVIDEOFRAME_I : DVIDEOFRAME_P, 100, p[k][0],
                        p[k][1], p[k][2]);
        };
    };
    const Case cases[] = {
        {"G-sensor event file", mdcheck::Folder::Gsnr, eventFile(64, 60), nullptr},
        {"record-key event file", mdcheck::Folder::Recsw, eventFile(0x400, 10), nullptr},
        {"event file of 61 seconds", mdcheck::Folder::Gsnr, eventFile(64, 61),
         "frame 60 s after the first frame of an event file"},
        {"recsw file opened by a shock", mdcheck::Folder::Recsw, eventFile(64, 5),
         "recsw file opened by event 64"},
        {"gsnr file opened by the record key", mdcheck::Folder::Gsnr, eventFile(0x400, 5),
         "gsnr file opened by event 1024"},
        {"normal record in an event file", mdcheck::Folder::Gsnr,
         [](Builder& b) { b.video(0, DVIDEOFRAME_I, 100, 0, 0); },
         "normal record type in an event file"},
        {"pre-event record in a normal file", mdcheck::Folder::Normal,
         [](Builder& b) { b.video(0, DVIDEOFRAME_I, 100, 1, 64); },
         "pre-event record type in a normal file"},
        {"normal file past the five-minute boundary", mdcheck::Folder::Normal,
         [](Builder& b) {
             b.video(99000000, DVIDEOFRAME_I);   // 09:04:59
             b.video(100000000, DVIDEOFRAME_P);  // 09:05:00, a P-frame: no cut yet
             b.video(100200000, DVIDEOFRAME_I);  // 09:05:00.2: should have cut
         },
         "I-frame at 09:05:00 should have opened a new file", kStart + 99},
        {"normal file up to the boundary", mdcheck::Folder::Normal,
         [](Builder& b) {
             // The same file without the I-frame after the boundary stays within its five minutes
             // and is complete.
             b.video(99000000, DVIDEOFRAME_I);
             b.video(100000000, DVIDEOFRAME_P);
         },
         nullptr, kStart + 99},
        // The phase fields.
        {"post window in a normal file", mdcheck::Folder::Normal,
         phases({{0, 0, 0}, {2, 16, 16}, {2, 16, 0}, {0, 0, 0}, {2, 64, 64}}), nullptr},
        {"a file that opens inside a post window", mdcheck::Folder::Normal,
         phases({{2, 16, 0}, {2, 16, 0}}), nullptr},
        {"post window without its mark", mdcheck::Folder::Normal,
         phases({{0, 0, 0}, {2, 16, 0}}),
         "first post-event frame after a normal-phase frame carries no event info"},
        {"event type outside a window", mdcheck::Folder::Normal, phases({{0, 16, 0}}),
         "event type 16 on a normal-phase frame"},
        {"post frame without an event type", mdcheck::Folder::Normal,
         phases({{2, 0, 0}}), "post-event frame without an event type"},
        {"mark on a normal-phase frame", mdcheck::Folder::Normal, phases({{0, 0, 64}}),
         "event info 64 on a frame of record type 0, event type 0"},
        {"mark that is not the event type", mdcheck::Folder::Normal,
         phases({{0, 0, 0}, {2, 16, 64}}), "event info 64 on a frame of record type 2, event type 16"},
        {"mark on a pre-event frame", mdcheck::Folder::Gsnr, phases({{1, 64, 64}}),
         "event info 64 on a frame of record type 1"},
        {"pre-event frames of a closing run carry 0", mdcheck::Folder::Gsnr,
         phases({{1, 0, 0}, {2, 64, 64}}), nullptr},
        {"post window after pre-event frames without its mark", mdcheck::Folder::Gsnr,
         phases({{1, 64, 0}, {2, 64, 0}}),
         "first post-event frame after a pre-event frame carries no event info"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The Builder takes the case's header second, and the options set only the folder.
        Builder b(c.headerSec);
        c.build(b);
        mdcheck::Options o;
        o.folder = c.folder;
        const mdcheck::Recording r = Check(b, o);
        if (c.error)
            EXPECT_TRUE(Has(r, Severity::Error, c.error)) << Findings(r);
        else
            EXPECT_TRUE(r.complete()) << Findings(r);
    }
}

// 500 I-frames of 50 bytes, 100 ms apart, each with a byte set at record offset 101, give 500
// faults. The findings stop at 51, one of them the Warning that more were left out.
TEST(MdCheck, ManyFaultsAreCapped) {
    Builder b;
    for (int k = 0; k < 500; ++k) b.video(k * 100000LL, DVIDEOFRAME_I, 50);
    for (int k = 0; k < 500; ++k) b.patch(size_t(k), 101, {1});
    const mdcheck::Recording r = Check(b, mdcheck::Options{});
    EXPECT_FALSE(r.ok());
    EXPECT_LE(r.findings.size(), 51u);
    EXPECT_TRUE(Has(r, Severity::Warning, "more findings not shown"));
}

// Each test gets its own directory under /tmp, which is removed with everything in it afterwards.
class MdCheckFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mdcheck-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }
    // Creates any missing folders before writing the file.
    void put(const std::string& rel, const Bytes& bytes) {
        const fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void putPair(const std::string& relNoExt, const Builder& b) {
        put(relNoExt + ".mdt", b.mdt);
        put(relNoExt + ".mdx", b.mdx);
    }
    fs::path root_;
};

TEST_F(MdCheckFiles, ACardIsCheckedRecordingByRecording) {
    const Builder good = Builder::Standard();
    putPair("normal/20130507.09/0000000042_20130507_090320", good);
    // The same pair in an hour folder that does not match the hour in its name.
    putPair("normal/20130507.10/0000000042_20130507_090320", good);  // wrong hour folder
    Builder event = Builder::Standard(2, 64);
    putPair("gsnr/20130507.09/0000000042_20130507_090320", event);
    // An index on its own, with no .mdt beside it.
    put("recsw/20130507.09/0000000007_20130507_090000.mdx", good.mdx);  // no data file
    // The log file is not a recording and is not counted, so the tree yields 4 results.
    put("log/0000000001_20130507_090000.log", {'$'});

    const auto recs = mdcheck::CheckTree(root_.string());
    // Results come in path order: gsnr, then the two normal hour folders in order, then recsw.
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_TRUE(recs[0].complete()) << Findings(recs[0]);  // gsnr
    EXPECT_EQ(recs[0].folder, mdcheck::Folder::Gsnr);
    EXPECT_TRUE(recs[1].complete()) << Findings(recs[1]);  // normal/...09
    EXPECT_TRUE(Has(recs[2], Severity::Error, "hour folder"));
    EXPECT_TRUE(Has(recs[3], Severity::Error, "index file without its data file"));

    // A single pair, named by either file.
    const auto byIndex =
        mdcheck::CheckPair((root_ / "normal/20130507.09/0000000042_20130507_090320.mdx").string());
    // CheckPair accepts the .mdx name and finds the data file beside it.
    EXPECT_TRUE(byIndex.complete()) << Findings(byIndex);
    // A pair whose data file is missing is not ok.
    EXPECT_EQ(mdcheck::CheckPair((root_ / "missing.mdt").string()).ok(), false);
}

// A data file that cannot be read says why, when checked and when its
// frames are extracted: never the error of some earlier call.
TEST_F(MdCheckFiles, AnUnreadableDataFileSaysWhy) {
    // A directory and a symlink to /dev/null both carry the .mdt name but cannot be read as data
    // files, and missing.mdt does not exist at all.
    fs::create_directory(root_ / "folder.mdt");
    fs::create_symlink("/dev/null", root_ / "null.mdt");
    const struct {
        const char* name;
        std::string why;
    } cases[] = {
        {"missing.mdt", "No such file or directory"},
        {"folder.mdt", "Is a directory"},
        {"null.mdt", "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rec = mdcheck::CheckPair((root_ / c.name).string());
        EXPECT_TRUE(Has(rec, Severity::Error, "cannot read the data file: " + c.why)) << Findings(rec);
        std::string error;
        // Extract returns -1 for such a record, and its error gives the path and the same reason,
        // so the reason comes from this file and not from an earlier call.
        EXPECT_EQ(mdcheck::Extract(rec, 1, stdout, &error), -1);
        EXPECT_EQ(error, rec.mdtPath + ": " + c.why);
    }
}

TEST_F(MdCheckFiles, ExtractWritesTheFramesInOrder) {
    const Builder b = Builder::Standard();
    putPair("normal/20130507.09/0000000042_20130507_090320", b);
    const auto rec =
        mdcheck::CheckPair((root_ / "normal/20130507.09/0000000042_20130507_090320.mdt").string());
    ASSERT_TRUE(rec.complete()) << Findings(rec);

    const std::string out = (root_ / "video.h264").string();
    std::FILE* f = std::fopen(out.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string error;
    // Extract returns 15, one per video frame, and the file must equal all video payloads joined
    // in order, with no audio.
    EXPECT_EQ(mdcheck::Extract(rec, 1, f, &error), 15);
    std::fclose(f);
    Bytes expected;
    for (const Bytes& p : b.payloads) expected.insert(expected.end(), p.begin(), p.end());
    std::ifstream in(out, std::ios::binary);
    const Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, expected);
}

}  // namespace
