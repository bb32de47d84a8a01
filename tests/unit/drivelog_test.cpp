#include "recording/drivelog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "board_io.h"
#include "core/config.h"
#include "nmea_text.h"
#include "trace_lines.h"
#include "recording/storagemgr.h"
#include "vboard/cardwrite.h"

namespace {

namespace fs = std::filesystem;

// Sentences are built with NmeaLine, whose checksum is the virtual
// receiver's, apart from the recorder's code.

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));  // no CR LF: shows up as a bad line
            break;
        }
        out.push_back(text.substr(at, end + 2 - at));
        at = end + 2;
    }
    return out;
}

// Field i of a sentence (0 is "$QVDRL").
std::string Field(const std::string& line, int i) {
    size_t at = 0;
    for (int k = 0; k < i && at != std::string::npos; ++k) at = line.find(',', at) + 1;
    return line.substr(at, line.find(',', at) - at);
}

NQVDRL Record(int x, int y, int z, int hh, int mi, int ss, int dd, int mo, int yyyy) {
    NQVDRL r{};
    r.identity = r.attribute = 1;
    r.gsnr_x = int16_t(x), r.gsnr_y = int16_t(y), r.gsnr_z = int16_t(z);
    r.Hour = uint8_t(hh), r.Minute = uint8_t(mi), r.Second = uint8_t(ss);
    r.Day = uint8_t(dd), r.Month = uint8_t(mo), r.Year = uint16_t(yyyy);
    return r;
}

TEST(DriveLogSentence, RecordsAndHeaders) {
    struct Case {
        NQVDRL rec;
        const char* body;
    };
    const Case cases[] = {
        {Record(12, -40, 1003, 14, 3, 7, 9, 5, 2013), "QVDRL,1,1,12,-40,1003,140307,090513,0,0,,"},
        {Record(-32768, 0, -1, 0, 0, 0, 1, 1, 2000), "QVDRL,1,1,-32768,0,-1,000000,010100,0,0,,"},
        {Record(5, 6, 7, 23, 59, 59, 31, 12, 2049), "QVDRL,1,1,5,6,7,235959,311249,0,0,,"},
    };
    char buf[QVDRL_BUF_SIZE];
    for (const Case& c : cases) {
        ASSERT_EQ(EncodeQVDRL(buf, &c.rec), 1);
        EXPECT_EQ(buf, NmeaLine(c.body));
    }
    EXPECT_EQ(NmeaLine(cases[0].body), "$QVDRL,1,1,12,-40,1003,140307,090513,0,0,,*56\r\n");
    NQVDRL other{};
    other.identity = 2;
    EXPECT_EQ(EncodeQVDRL(buf, &other), 0);

    DrSdID none{};
    ANGLE_INFO flat{};
    EXPECT_EQ(MakeQVDRL3String(buf, &flat, &none), 27);
    EXPECT_STREQ(buf, "$QVDRL3,1,,,0,0,0,0,,,*5F\r\n");
    DrSdID ids{"WS0001", "SD-77", 6, 5};
    ANGLE_INFO tilted{1, -12, 40, -980, 120, 0, 0};
    const int len = MakeQVDRL3String(buf, &tilted, &ids);
    EXPECT_EQ(std::string(buf), NmeaLine("QVDRL3,1,WS0001,SD-77,-12,40,-980,120,,,"));
    EXPECT_EQ(len, int(std::string(buf).size()));
}

TEST(DriveLogQuota, FromTheRetentionSetting) {
    EXPECT_EQ(LogQuota(168), 0x11800000u);
    EXPECT_EQ(LogQuota(744), 0x4D800000u);
    EXPECT_EQ(LogQuota(24), 0x5000000u);
    EXPECT_EQ(LogQuota(0), 0x5000000u);
}

// The log thread's passes on the manual clock: each pass's 50 ms sleep moves
// it; the test stands in for the G-sensor thread, publishing each second's
// value at its first pass.
class DriveLogTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        fs::create_directories(host(LOG_DIR));
        gbl.quit = 2;
        gbl.powerStatus = POWER_STATUS_NORMAL;
        gblSetLogQuota(LogQuota(168));
        g_log_fd = -1;
        clock_.setAutoAdvance(true);
    }
    void TearDown() override {
        vboard::SetCardWriteHook(nullptr);
        if (g_log_fd >= 0) Close_log_file(g_log_fd);
        g_log_fd = -1;
        BoardIoTest::TearDown();
    }
    // Local wall time of 9 May 2013 at hh:mm:ss.
    static time_t At(int hh, int mm, int ss) {
        struct tm t {};
        t.tm_year = 113, t.tm_mon = 4, t.tm_mday = 9, t.tm_hour = hh, t.tm_min = mm, t.tm_sec = ss;
        t.tm_isdst = -1;
        return mktime(&t);
    }
    void startAt(time_t sec) {
        clock_.setWall(timeval{sec - 2, 0});  // LogStart sleeps 2 s
        LogStart();
    }
    // Passes until the wall clock reaches `end`; each second's value comes
    // from value(second).
    template <class F>
    void runUntil(time_t end, F value) {
        for (timeval now{}; ws_gettimeofday(&now) == 0 && now.tv_sec < end;) {
            int x, y, z;
            value(now.tv_sec, &x, &y, &z);
            gblSetGsnrLogData(x, y, z, timeval{now.tv_sec, 0});
            LogPass();
        }
    }
    void runUntil(time_t end) {
        runUntil(end, [](time_t s, int* x, int* y, int* z) {
            *x = int(s % 7) - 3, *y = 0, *z = 1000;
        });
    }
    std::vector<std::string> logFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(host(LOG_DIR))) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string logText(const std::string& name) const { return read(std::string(LOG_DIR) + "/" + name); }
    // The hhmmss of each $QVDRL line of a file, checking every line's form.
    std::vector<std::string> seconds(const std::string& name) const {
        std::vector<std::string> out;
        for (const std::string& l : Lines(logText(name))) {
            const size_t star = l.rfind('*');
            EXPECT_TRUE(l.size() > 4 && l[0] == '$' && star != std::string::npos &&
                        l.compare(l.size() - 2, 2, "\r\n") == 0)
                << l;
            if (star == std::string::npos) continue;
            EXPECT_EQ(l, NmeaLine(l.substr(1, star - 1))) << "checksum";
            if (l.rfind("$QVDRL,", 0) == 0) out.push_back(Field(l, 6));
        }
        return out;
    }
    void writeLog(const std::string& name, size_t bytes) const {
        write(std::string(LOG_DIR) + "/" + name, std::string(bytes, 'x'));
    }
};

TEST_F(DriveLogTest, HourlyFilesHoldEverySecondAfterTheirHeader) {
    writeLog("0000000041_20130509_095958.log", 100);  // the last run's file
    startAt(At(10, 59, 57));
    runUntil(At(11, 0, 3));
    EXPECT_EQ(logFiles(), std::vector<std::string>({"0000000041_20130509_095958.log",
                                                    "0000000042_20130509_105957.log",
                                                    "0000000043_20130509_110000.log"}));
    // The second that opens each file is in it, after the header.
    EXPECT_EQ(Lines(logText("0000000042_20130509_105957.log"))[0], "$QVDRL3,1,,,0,0,0,0,,,*5F\r\n");
    EXPECT_EQ(seconds("0000000042_20130509_105957.log"),
              std::vector<std::string>({"105957", "105958", "105959"}));
    EXPECT_EQ(Lines(logText("0000000043_20130509_110000.log"))[0], "$QVDRL3,1,,,0,0,0,0,,,*5F\r\n");
    EXPECT_EQ(seconds("0000000043_20130509_110000.log"),
              std::vector<std::string>({"110000", "110001", "110002"}));
    EXPECT_EQ(g_log_hour, 11);
    EXPECT_EQ(gbl.fatalErrorCode, 0);
    // Log_Size counts what was written.
    EXPECT_EQ(gblGetLogSize(), unsigned(logText("0000000042_20130509_105957.log").size() +
                                        logText("0000000043_20130509_110000.log").size()));

    // Closing: the file is closed and the thread lets go of it.
    gblSetQuit(1);
    LogPass();
    EXPECT_EQ(g_log_fd, -1);
}

TEST_F(DriveLogTest, AllZeroSecondsWriteNothing) {
    startAt(At(12, 0, 0));
    const time_t firstValue = At(12, 0, 5);
    runUntil(At(12, 0, 8), [&](time_t s, int* x, int* y, int* z) {
        *x = *y = 0;
        *z = s >= firstValue && s != firstValue + 1 ? -5 : 0;
    });
    ASSERT_EQ(logFiles(), std::vector<std::string>({"0000000001_20130509_120005.log"}));
    EXPECT_EQ(seconds("0000000001_20130509_120005.log"),
              std::vector<std::string>({"120005", "120007"}));
}

// A pass late by more than a second finds a later value than the next; the
// seconds between are traced as going without one.
TEST_F(DriveLogTest, SecondsWithoutAValueAreTraced) {
    startAt(At(12, 0, 0));
    runUntil(At(12, 0, 2));
    testing::internal::CaptureStderr();
    gblSetGsnrLogData(1, 2, 1000, timeval{At(12, 0, 4), 0});
    LogPass();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountTraceLines(err, "D__,LOG_____####: 2 s without a G-sensor value before 120004"),
              1)
        << err;
    EXPECT_EQ(seconds(logFiles().at(0)), std::vector<std::string>({"120000", "120001", "120004"}));
}

TEST_F(DriveLogTest, NothingIsWrittenWhilePoweringUpClosingOrAfterAFatalError) {
    startAt(At(12, 0, 0));
    gbl.powerStatus = POWER_STATUS_EMPTY;
    runUntil(At(12, 0, 2));
    gbl.powerStatus = POWER_STATUS_NORMAL;
    gbl.fatalErrorCode = ERROR_CODE_SYSTEM_ERROR;
    runUntil(At(12, 0, 4));
    gbl.fatalErrorCode = 0;
    gbl.quit = 1;
    runUntil(At(12, 0, 6));
    EXPECT_TRUE(logFiles().empty());
}

TEST_F(DriveLogTest, GpsSetsOncePerTimeStampWhileAFileIsOpen) {
    startAt(At(12, 0, 0));
    GpsBuffer b{};
    NmeaData_t& n = b.nmea;
    n.gga.Hour = n.rmc.Hour = 3, n.gga.Minute = n.rmc.Minute = 0, n.gga.Second = n.rmc.Second = 1;
    n.gga.Latitude = n.rmc.Latitude = 3731.1234;
    n.gga.Longitude = n.rmc.Longitude = 12702.5678;
    n.rmc.Status = 'A';
    n.rmc.Day = 9, n.rmc.Month = 5, n.rmc.Year = 2013;
    // Before any file: remembered, not written.
    b.timestamp = timeval{At(12, 0, 0), 300000};
    gblSetGPSLogData(&b);
    runUntil(At(12, 0, 2), [](time_t, int* x, int* y, int* z) { *x = *y = *z = 0; });
    // A file opens at 12:00:02; the set of 12:00:02.3 is written once however
    // many passes see it, a later set with the same second not at all.
    n.gga.Second = n.rmc.Second = 3;
    b.timestamp = timeval{At(12, 0, 2), 300000};
    gblSetGPSLogData(&b);
    runUntil(At(12, 0, 3));
    b.timestamp = timeval{At(12, 0, 2), 900000};
    n.gga.Second = n.rmc.Second = 4;
    gblSetGPSLogData(&b);
    runUntil(At(12, 0, 4));
    ASSERT_EQ(logFiles().size(), 1u);
    std::vector<std::string> gps;
    for (const std::string& l : Lines(logText(logFiles()[0])))
        if (l.rfind("$GP", 0) == 0) gps.push_back(l.substr(0, 14));
    EXPECT_EQ(gps, std::vector<std::string>({"$GPGGA,030003,", "$GPRMC,030003,"}));
    seconds(logFiles()[0]);  // every line's form and checksum
}

TEST_F(DriveLogTest, TheOldestFilesGoWhenTheFolderReachesItsQuota) {
    writeLog("0000000001_20130501_100000.log", 400);
    writeLog("0000000002_20130501_110000.log", 400);
    writeLog("0000000003_20130501_120000.log", 400);
    writeLog("0000000004_20130501_130000.log", 400);
    writeLog("0000000000_20130501_090000.log", 400);  // sequence 0: not a log of ours
    writeLog("notes.txt", 400);
    gblSetLogSize(2400);
    gblSetLogQuota(1700);
    startAt(At(12, 0, 0));
    runUntil(At(12, 0, 1));
    EXPECT_EQ(logFiles(), std::vector<std::string>({"0000000000_20130501_090000.log",
                                                    "0000000003_20130501_120000.log",
                                                    "0000000004_20130501_130000.log",
                                                    "0000000005_20130509_120000.log", "notes.txt"}));
    EXPECT_EQ(gblGetLogSize(), 1600u + unsigned(logText("0000000005_20130509_120000.log").size()));

    // Below the quota nothing goes; with nothing left to remove the folder
    // stays over it, which is traced but not an error.
    EXPECT_EQ(CheckLogDir(), 1);
    gblSetLogQuota(100);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DskRemoveLogFile(LOG_DIR, 100, 100000), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("still over quota"), std::string::npos);
    EXPECT_EQ(logFiles(), std::vector<std::string>({"0000000000_20130501_090000.log", "notes.txt"}));
    // A run that starts closing stops the removal.
    writeLog("0000000009_20130501_130000.log", 400);
    gbl.quit = 1;
    EXPECT_EQ(DskRemoveLogFile(LOG_DIR, 100, 100000), 0);
    EXPECT_TRUE(exists(std::string(LOG_DIR) + "/0000000009_20130501_130000.log"));
    gbl.quit = 2;
    fs::remove_all(host(LOG_DIR));
    EXPECT_EQ(DskRemoveLogFile(LOG_DIR, 100, 100000), -1);
}

TEST_F(DriveLogTest, NextSequenceNumberFromTheFolder) {
    EXPECT_EQ(GetNextLogSeq(), 0);
    writeLog("0000000007_20130501_100000.log", 10);
    writeLog("0000000003_20130501_090000.log", 10);
    writeLog("9999_bad.log", 10);
    fs::create_directories(host(std::string(LOG_DIR) + "/0000000099_20130501_100000.log"));
    writeLog("zz.txt", 10);
    // Names at or past the last number are no logs of ours: passed over.
    writeLog("2000000000_20130501_100000.log", 10);
    writeLog("2147483647_20130501_100000.log", 10);
    EXPECT_EQ(GetNextLogSeq(), 8);
    fs::remove_all(host(LOG_DIR));
    EXPECT_EQ(GetNextLogSeq(), -1);
    // The thread cannot read the folder: an SD error.
    startAt(At(12, 0, 0));
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SD_ERROR);
}

// Sequence numbers running out are no card fault: the log stops for the
// run (traced once) and nothing counts toward formatting the card.
TEST_F(DriveLogTest, UsedUpNumbersEndTheLogWithoutACardFault) {
    writeLog("1999999999_20130501_100000.log", 10);
    startAt(At(10, 59, 58));
    testing::internal::CaptureStderr();
    runUntil(At(11, 0, 3));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logFiles(), std::vector<std::string>({"1999999999_20130501_100000.log",
                                                    "2000000000_20130509_105958.log"}));
    EXPECT_EQ(gbl.fatalErrorCode, 0);
    EXPECT_EQ(err.find("SET_ERROR"), std::string::npos) << err;
    size_t traced = 0;
    for (size_t at = 0; (at = err.find("no log file number left", at)) != std::string::npos; ++at)
        ++traced;
    EXPECT_EQ(traced, 1u);
}

// A full card takes the recordings' card-full path: the file is closed (one
// that got no header removed), the overwrite check is asked for, and a new
// file opens only after it ran. Not an SD error, so nothing counts toward
// formatting the card.
TEST_F(DriveLogTest, AFullCardWaitsForTheOverwriteCheck) {
    startAt(At(12, 0, 0));
    runUntil(At(12, 0, 2));
    ASSERT_EQ(logFiles(), std::vector<std::string>({"0000000001_20130509_120000.log"}));
    int writes = 0;
    vboard::SetCardWriteHook([&](int, size_t*) { return ++writes, ENOSPC; });
    runUntil(At(12, 0, 3));
    EXPECT_EQ(writes, 1) << "a full card is not tried again";
    EXPECT_EQ(g_log_fd, -1);
    EXPECT_EQ(gbl.fatalErrorCode, 0);
    EXPECT_EQ(gbl.nonFatalErrorCode, ERROR_CODE_SD_FULL);
    EXPECT_EQ(gbl.checkOverwrite, 1);
    runUntil(At(12, 0, 6));
    EXPECT_EQ(writes, 1) << "no new file before the overwrite check";
    // The check ran, the card is still full: the new file gets no header
    // and does not stay.
    gbl.checkOverwrite = 0;
    runUntil(At(12, 0, 7));
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(logFiles(), std::vector<std::string>({"0000000001_20130509_120000.log"}));
    EXPECT_EQ(gbl.checkOverwrite, 1);
    // Room again: the log resumes.
    vboard::SetCardWriteHook(nullptr);
    gbl.checkOverwrite = 0;
    runUntil(At(12, 0, 9));
    EXPECT_EQ(logFiles(), std::vector<std::string>({"0000000001_20130509_120000.log",
                                                    "0000000003_20130509_120007.log"}));
    EXPECT_EQ(seconds("0000000003_20130509_120007.log"),
              std::vector<std::string>({"120007", "120008"}));
    EXPECT_EQ(gbl.fatalErrorCode, 0);
    EXPECT_EQ(GetFormatFlagCount(), 0);
}

TEST_F(DriveLogTest, CreateReportsStatusApartFromTheDescriptor) {
    int seq = 2000000001, fd = 7;
    EXPECT_EQ(Create_log_file(At(12, 0, 0), &seq, &fd), LOG_CREATE_EXHAUSTED);
    EXPECT_EQ(fd, -1);
    seq = 5;
    gbl.quit = 1;
    EXPECT_EQ(Create_log_file(At(12, 0, 0), &seq, &fd), LOG_CREATE_CLOSING);
    EXPECT_EQ(fd, -1);
    gbl.quit = 2;
    ASSERT_EQ(Create_log_file(At(13, 4, 5), &seq, &fd), LOG_CREATE_OK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(seq, 6);
    EXPECT_EQ(g_log_hour, 13);
    EXPECT_EQ(Close_log_file(fd), 0);
    EXPECT_TRUE(exists(std::string(LOG_DIR) + "/0000000005_20130509_130405.log"));
}

TEST_F(DriveLogTest, AFailedCreateIsOneSdErrorWithoutAHeaderWrite) {
    startAt(At(12, 0, 0));
    fs::remove_all(host(LOG_DIR));
    int writes = 0;
    vboard::SetCardWriteHook([&](int, size_t*) { return ++writes, 0; });
    testing::internal::CaptureStderr();
    runUntil(At(12, 0, 1));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SD_ERROR);
    EXPECT_EQ(g_log_fd, -1);
    size_t reports = 0;
    for (size_t at = 0; (at = err.find("SET_ERROR", at)) != std::string::npos; ++at) ++reports;
    EXPECT_EQ(reports, 1u) << err;
    EXPECT_NE(err.find("cannot open the gsnr log file"), std::string::npos);
}

TEST_F(DriveLogTest, WritesAreRetriedAndAFailedWriteClosesTheFile) {
    startAt(At(12, 0, 0));
    // Two refused attempts, then a short one: the text still arrives whole.
    int calls = 0;
    vboard::SetCardWriteHook([&](int, size_t* n) {
        ++calls;
        if (calls <= 2) return EAGAIN;
        if (calls == 3) *n = 5;
        return 0;
    });
    testing::internal::CaptureStderr();
    runUntil(At(12, 0, 1));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("@@@ failed to write log cnt:1 size:(0 / 27)"), std::string::npos) << err;
    EXPECT_NE(err.find("@@@ failed to write log cnt:3 size:(5 / 27) short write"), std::string::npos);
    EXPECT_NE(err.find("@@@ succeed to write log after retry 3"), std::string::npos);
    const std::string name = logFiles().at(0);
    EXPECT_EQ(Lines(logText(name))[0], "$QVDRL3,1,,,0,0,0,0,,,*5F\r\n");
    EXPECT_EQ(seconds(name), std::vector<std::string>({"120000"}));

    // A card that refuses every attempt: closed, an SD error.
    vboard::SetCardWriteHook([](int, size_t*) { return EIO; });
    testing::internal::CaptureStderr();
    runUntil(At(12, 0, 2));
    const std::string err2 = testing::internal::GetCapturedStderr();
    EXPECT_NE(err2.find("cannot write gsnr log file : ret[-1], size["), std::string::npos) << err2;
    EXPECT_EQ(g_log_fd, -1);
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SD_ERROR);
    EXPECT_EQ(seconds(name), std::vector<std::string>({"120000"}));
}

}  // namespace
