/*
 * Tests the recording index code. The file, data and frame-info headers built by MakeFileHeader,
 * MakeDataHeader, MakeVideoFrameInfo and MakeAudioFrameInfo are compared byte for byte against
 * golden records, and the golden mdt/mdx pair is passed through the mdcheck checker. Every
 * FrameIdxTest starts in UTC, so the local-time fields are fixed; one test switches zones to check
 * the offset and DST fields. The directory and file name builders and mkDirR are checked last,
 * with mkDirR running on the BoardTest fixture, where board paths are reached on disk through
 * host().
 */
#include "recording/frameidx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "golden_records.h"
#include "test_board.h"
#include "tools/mdcheck.h"

namespace {

using golden::Bytes;

// Copies the whole object representation, padding included, so a golden comparison covers every
// byte of sizeof.
template <typename T>
Bytes BytesOf(const T& rec) {
    const auto* p = reinterpret_cast<const uint8_t*>(&rec);
    return Bytes(p, p + sizeof rec);
}

// Setting TZ alone does not change the zone localtime_r uses; tzset reads it again so the next
// conversion follows it.
void SetTz(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

struct tm Local(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    return tm;
}

// These values are the source of the golden records, so changing any of them changes the bytes the
// golden comparisons expect.
VideoBufferElement GoldenVideo() {
    VideoBufferElement v{};
    v.timestamp = {int32_t(golden::kFirstSec), 999900};
    v.imageWidth = 1280;
    v.imageHeight = 720;
    v.codecType = DCODEC_H264;
    v.frameSize = 1000;
    v.frameType = DVIDEOFRAME_IDR;
    v.frameRate = 30;
    v.gsnrData = {-1024, 12, 1003};
    v.bitrate = 6291456;
    v.gpsData = {3723.2475, -12158.3416, -5, 88, 270, 2013, 5, 7, 9, 4, 58, 3};
    return v;
}

AudioBufferElement GoldenAudio() {
    AudioBufferElement a{};
    a.timestamp = {int32_t(golden::kFirstSec), 100000};
    a.frame_size = 800;
    return a;
}

class FrameIdxTest : public ::testing::Test {
protected:
    // A fixed zone keeps the local date and hour in the headers and names the same on any host.
    void SetUp() override { SetTz("UTC0"); }
};

TEST_F(FrameIdxTest, FileHeadersMatchTheGoldenBytes) {
    FILE_HEADER h;
    MakeFileHeader(&h, "mdt", Local(golden::kFirstSec), 42);
    EXPECT_EQ(BytesOf(h), golden::kMdtFileHeader);
    MakeFileHeader(&h, "mdx", Local(golden::kFirstSec), 42);
    EXPECT_EQ(BytesOf(h), golden::kMdxFileHeader);
    // Sequence numbers above 65535 keep their low 16 bits: 70000 -> 4464.
    MakeFileHeader(&h, "mdt", Local(golden::kFirstSec), 70000);
    // Bytes 20 and 21 hold the sequence number low byte first: 70000 is 0x11170, its low 16 bits
    // are 0x1170, so 0x70 then 0x11.
    EXPECT_EQ(BytesOf(h).at(20), 0x70);
    EXPECT_EQ(BytesOf(h).at(21), 0x11);
}

TEST_F(FrameIdxTest, DataHeaderMatchesTheGoldenBytes) {
    DATA_HEADER h;
    MakeDataHeader(&h, 1234, GoldenVideo());
    EXPECT_EQ(BytesOf(h), golden::kDataHeader);
}

TEST_F(FrameIdxTest, VideoFrameInfoMatchesTheGoldenBytes) {
    FRAME_INFO fi;
    MakeVideoFrameInfo(&fi, GoldenVideo(), 1);
    // The offset, record type and event fields are set to the values the golden record holds
    // before the comparison, which covers them too.
    fi.stStremInfo.dwFrameOffset = MDT_FIRST_RECORD + sizeof(FRAME_INFO);
    fi.stAVInfo.wRecordType = DRECORD_POST;
    fi.wEventType = 64;
    fi.wEventInfo = 64;
    EXPECT_EQ(BytesOf(fi), golden::kVideoFrameInfo);
}

TEST_F(FrameIdxTest, AudioFrameInfoMatchesTheGoldenBytes) {
    FRAME_INFO fi;
    MakeAudioFrameInfo(&fi, GoldenAudio(), 1);
    fi.stStremInfo.dwFrameOffset = 1504;
    EXPECT_EQ(BytesOf(fi), golden::kAudioFrameInfo);
}

TEST_F(FrameIdxTest, TheCheckerAcceptsTheGoldenRecording) {
    const Bytes mdt = golden::Mdt(), mdx = golden::Mdx();
    mdcheck::Options o;
    o.folder = mdcheck::Folder::Normal;
    o.fileName = "0000000042_20130507_090459.mdt";
    o.hourDir = "20130507.09";
    const mdcheck::Recording r =
        mdcheck::CheckImage(mdt.data(), mdt.size(), mdx.data(), mdx.size(), o);
    // Each checker finding becomes its own failure, so a mismatch names the part of the recording
    // at fault.
    for (const auto& f : r.findings) ADD_FAILURE() << mdcheck::FormatFinding(r, f);
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.videoFrames(), 1u);
    EXPECT_EQ(r.audioFrames(), 1u);
    // 1234 is the same value the data-header test passes to MakeDataHeader.
    EXPECT_EQ(r.password, 1234u);
}

// Time fields of a frame record in three zones (packed fields are read by
// value: "+field"), and the conversions of the
// frame's values into record fields.
TEST_F(FrameIdxTest, LocalTimeFieldsFollowTheZone) {
    struct Case {
        const char* tz;
        int32_t sec;
        uint32_t offset;
        uint8_t dst;
    };
    // The offset is the zone's seconds east of UTC, stored unsigned: CEST at +2 h gives 7200, CET
    // 3600, and EST at -5 h wraps to 0xFFFFB9B0.
    const Case cases[] = {
        {"UTC0", 1367917499, 0, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1372680000, 7200, 1},  // 2013-07-01, summer
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1357041600, 3600, 0},  // 2013-01-01, winter
        {"EST5", 1367917499, 0xFFFFB9B0, 0},                  // -18000
    };
    for (const Case& c : cases) {
        // The zone is set before each record is built, so MakeVideoFrameInfo reads that case's
        // zone.
        SetTz(c.tz);
        FRAME_INFO fi;
        VideoBufferElement v = GoldenVideo();
        v.timestamp.tv_sec = c.sec;
        MakeVideoFrameInfo(&fi, v, 0);
        EXPECT_EQ(+fi.stStremInfo.dwTimeOffset, c.offset) << c.tz;
        EXPECT_EQ(+fi.stStremInfo.byIsDst, c.dst) << c.tz;
    }
}

TEST_F(FrameIdxTest, FieldConversions) {
    VideoBufferElement v = GoldenVideo();
    v.timestamp = {-1, 999999};  // a 32-bit time before 1970 stays negative
    v.frameType = DVIDEOFRAME_P;
    v.gpsData.gpsFix = 2;
    v.gpsData.alt = 70000;
    FRAME_INFO fi;
    MakeVideoFrameInfo(&fi, v, 0);
    EXPECT_EQ(+fi.stStremInfo.TimeSec, -1);
    // 999999 microseconds become 999 milliseconds: the value is cut, not rounded up to 1000.
    EXPECT_EQ(+fi.stStremInfo.wTimeMsec, 999);
    EXPECT_EQ(+fi.stAVInfo.byVideoFrameType, DVIDEOFRAME_P);
    EXPECT_EQ(+fi.stGps.byValid, 0);
    // 70000 does not fit 16 bits, so the altitude keeps 0x1170, that is 4464.
    EXPECT_EQ(+fi.stGps.wAltitude, 70000 & 0xFFFF);
}

TEST_F(FrameIdxTest, NamesFromTheFirstFrame) {
    const struct tm t = Local(golden::kFirstSec);
    // The folder is the root for its kind plus the local date and hour as YYYYMMDD.HH; the file
    // name adds the sequence number as ten zero-padded digits, the date, the time and the
    // extension.
    const std::string dir = MakeRecordDirName(NORMAL_DIR, t);
    EXPECT_EQ(dir, "/media/mmcblk0p1/normal/20130507.09");
    EXPECT_EQ(MakeRecordFileName(dir, 42, t, "mdt"),
              "/media/mmcblk0p1/normal/20130507.09/0000000042_20130507_090459.mdt");
    // Unlike the file header, the name keeps the whole sequence number 70000.
    EXPECT_EQ(MakeRecordFileName(MakeRecordDirName(GSNR_DIR, t), 70000, t, "mdx"),
              "/media/mmcblk0p1/gsnr/20130507.09/0000070000_20130507_090459.mdx");
}

class MkDirRTest : public BoardTest {};

TEST_F(MkDirRTest, CreatesEveryMissingFolder) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mkDirR("/media/mmcblk0p1/normal/20130507.09"), 0);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find(": make dir /media/mmcblk0p1/normal\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(": make dir /media/mmcblk0p1/normal/20130507.09\n"), std::string::npos);
    EXPECT_EQ(trace.find("make dir /media\n"), std::string::npos);  // existed already
    struct stat st;
    ASSERT_EQ(stat(host("/media/mmcblk0p1/normal/20130507.09").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // New folders get permission bits 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A trailing slash on a path that exists in full still returns 0.
    EXPECT_EQ(mkDirR("/media/mmcblk0p1/normal/20130507.09/"), 0);  // all there
}

TEST_F(MkDirRTest, FailsWhereAFileStandsInTheWay) {
    // A regular file sits where a folder is needed; mkDirR gives -1 and names that component in
    // its trace.
    write("/media/mmcblk0p1/normal", "not a folder");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mkDirR("/media/mmcblk0p1/normal/20130507.09"), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  ": Failed to mkdir(/media/mmcblk0p1/normal)\n"),
              std::string::npos);
    // An existing path that is a file, not a folder, also gives -1.
    EXPECT_EQ(mkDirR("/media/mmcblk0p1/normal"), -1);
}

// Sixteen levels push the path past 127 characters; the last level must still be made.
TEST_F(MkDirRTest, LongPathsAreNotCutShort) {
    std::string path = "/media/mmcblk0p1";
    for (int i = 0; i < 16; ++i) path += "/folder_" + std::to_string(i);
    ASSERT_GT(path.size(), 127u);
    EXPECT_EQ(mkDirR(path.c_str()), 0);
    EXPECT_TRUE(exists(path));
}

}  // namespace
