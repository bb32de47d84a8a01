/*
 * Tests the settings record's code against the set.ini copies on the virtual board: the factory
 * and menu defaults, reading files over the defaults, range repairs and the derived event window,
 * the report of size, quality and rate, writing, a round trip, a writer killed mid-write, and
 * which fields CompareConfig counts. Each read starts from defaults(), so a case lists only the
 * fields a file changes. same() then compares whole records byte by byte, so a change the case
 * does not list still fails it. Read type 0 takes the card copy and type 1 the flash copy.
 */
#include "core/orlin.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_board.h"

namespace {

// Board paths given as they are to the fixture's write and read; WriteConfigFile writes the card
// copy.
constexpr const char* kCard = "/media/mmcblk0p1/config/set.ini";
constexpr const char* kFlash = "/home/root/system/set.ini";

// The 0x5a fill comes first so that a field SetDefaultParameter leaves unset keeps a fixed byte
// pattern; every call then yields identical bytes, which same() relies on.
UserConfig defaults() {
    UserConfig c;
    std::memset(&c, 0x5a, sizeof c);  // every field must be set
    SetDefaultParameter(&c);
    return c;
}

// Compares every byte of the record, including bytes that no single field check would look at.
bool same(const UserConfig& a, const UserConfig& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class OrlinTest : public BoardTest {
protected:
    // The config directory must exist for WriteConfigFile to open the card file; WriteFailures
    // removes it to make the write fail.
    void SetUp() override {
        BoardTest::SetUp();
        std::filesystem::create_directories(host("/media/mmcblk0p1/config"));
    }
    // The card's set.ini read over the factory defaults.
    UserConfig readCard(int* rc = nullptr) {
        // ReadConfigFile's result is passed out through rc when asked for; on a missing file the
        // record stays as the defaults.
        UserConfig c = defaults();
        const int r = ReadConfigFile(&c, 0);
        if (rc) *rc = r;
        return c;
    }
    // Writes the card file first and expects the read to succeed, so a case that cannot be parsed
    // still counts as a successful read.
    UserConfig readCard(const std::string& content) {
        write(kCard, content);
        int rc = -1;
        UserConfig c = readCard(&rc);
        EXPECT_EQ(rc, 0);
        return c;
    }
};

// A sample of SetDefaultParameter's values; the whole record is compared through defaults() in the
// tests below.
TEST_F(OrlinTest, FactoryDefaults) {
    const UserConfig c = defaults();
    EXPECT_EQ(c.recMode, 3);
    EXPECT_EQ(c.resolution, 3);
    EXPECT_EQ(c.fps, 5);
    EXPECT_EQ(c.accSen, 1);
    EXPECT_EQ(c.accSenX, 4);
    EXPECT_STREQ(c.vehicleID, "");
    EXPECT_EQ(c.logSavingHour, 168);
    EXPECT_EQ(c.alarmOut1, 5);
    EXPECT_EQ(c.beepErrorSec, -1);
    EXPECT_EQ(c.threshold_z, 800);
    EXPECT_EQ(c.hz_y, 7);
    EXPECT_EQ(c.maxPanic, 10);
    EXPECT_EQ(c.useTriggerEvent, 1);
    EXPECT_EQ(c.preSec, 15);
    EXPECT_EQ(c.postSec, 15);
    EXPECT_EQ(c.photoResolution, 6);
    EXPECT_EQ(c.dstStart.month, 1);
    EXPECT_EQ(c.dstEnd.week, 1);
    EXPECT_EQ(c.playBackVolume, 4);
    EXPECT_EQ(c.operationSound, 1);
    EXPECT_EQ(c.playAudio, 1);
    EXPECT_EQ(c.timeOffset, 0);
    EXPECT_EQ(c.dateFormat, DATE_YMD);
}

// SetDefaultParameterTmp gives a different set from the factory one, for example fps 30 against 5
// and maxPanic 0 against 10.
TEST_F(OrlinTest, MenuDefaults) {
    UserConfig c;
    std::memset(&c, 0x5a, sizeof c);
    SetDefaultParameterTmp(&c);
    EXPECT_EQ(c.recMode, 0);  // not a valid mode; the menu is unreachable
    EXPECT_EQ(c.fps, 30);
    EXPECT_EQ(c.recAudio, 1);
    EXPECT_EQ(c.accSen, 11);
    EXPECT_EQ(c.accSenZ, 5);
    EXPECT_EQ(c.triggerSound, 1);
    EXPECT_EQ(c.maxPanic, 0);
    EXPECT_EQ(c.alarmOut1, 0);
    EXPECT_EQ(c.useTriggerEvent, 1);
    EXPECT_EQ(c.preSec, 15);
    EXPECT_EQ(c.postSec, 15);
    EXPECT_EQ(c.photoResolution, 6);
    EXPECT_EQ(c.dstStart.month, 1);
}

// A pointer to an int32_t member, so one table can name any integer field; the loop applies it
// with .* to build the expected record.
struct FieldIs {
    int32_t UserConfig::*field;
    int32_t value;
};

struct FileCase {
    const char* what;
    std::string file;
    std::vector<FieldIs> changed;  // every other field keeps its default
    // Expected identifier text; it is also written into the expected record before the byte
    // comparison.
    const char* vehicleID;
};

// Fixture files read over the factory defaults.
TEST_F(OrlinTest, ReadsFixtureFiles) {
    // Longer than the 99-character piece the reader takes at a time, so the value spans more than
    // one piece.
    const std::string longId(120, 'V');
    // In the normal case preSec and postSec become 10 though the file names neither: they are
    // derived from RECORDTYPE 3, RESOLUTION 4 and FPS 15. RECORDTYPE 3 equals the default, so
    // recMode is not listed. In the repaired case only fps is listed, because ALARMOUT1,
    // ALARMOUT2, RESOLUTION and VIDEOQUALITY are repaired to their factory values while a bad FPS
    // becomes 30, not the default 5. ACCSENXY does not count as ACCSENX, and a value too large for
    // int32 is clamped to INT32_MAX or INT32_MIN.
    const FileCase cases[] = {
        {"normal",
         "[SET]\nRECORDTYPE=3\nRESOLUTION=4\nVIDEOQUALITY=1\nFPS=15\nRECAUDIO=1\nTRIGGERSOUND=1\n"
         "PARKMODE=1\nPASSWORD=1234\nNORMALOVERWRITE=0\nRECSWOVERWRITE=0\nGSNROVERWRITE=0\n"
         "ACCSEN=3\nACCSENX=5\nACCSENY=6\nACCSENZ=7\nVEHICLEID=12GA3456\nGPSRECTIME=744\n"
         "AUTOFORMAT=0\nALARMOUT1=30\nALARMOUT2=1\nSELFADJ=0\nBEEPERROR=5\nGSSPEED=1\n"
         "GSCUSTOM=1\nTHRESHOLD_X=500\nTHRESHOLD_Y=550\nTHRESHOLD_Z=900\nHZ_X=1\nHZ_Y=2\n"
         "HZ_Z=3\nMAXPANIC=20\n",
         {{&UserConfig::resolution, 4},     {&UserConfig::videoQuality, 1},
          {&UserConfig::fps, 15},           {&UserConfig::recAudio, 1},
          {&UserConfig::triggerSound, 1},   {&UserConfig::parking_mode, 1},
          {&UserConfig::password, 1234},    {&UserConfig::normalOverwrite, 0},
          {&UserConfig::recswOverwrite, 0}, {&UserConfig::gsnrOverwrite, 0},
          {&UserConfig::accSen, 3},         {&UserConfig::accSenX, 5},
          {&UserConfig::accSenY, 6},        {&UserConfig::accSenZ, 7},
          {&UserConfig::logSavingHour, 744}, {&UserConfig::autoFormat, 0},
          {&UserConfig::alarmOut1, 30},     {&UserConfig::alarmOut2, 1},
          {&UserConfig::selfAdj, 0},        {&UserConfig::beepErrorSec, 5},
          {&UserConfig::gsSpeed, 1},        {&UserConfig::gsCustom, 1},
          {&UserConfig::threshold_x, 500},  {&UserConfig::threshold_y, 550},
          {&UserConfig::threshold_z, 900},  {&UserConfig::hz_x, 1},
          {&UserConfig::hz_y, 2},           {&UserConfig::hz_z, 3},
          {&UserConfig::maxPanic, 20},      {&UserConfig::preSec, 10},
          {&UserConfig::postSec, 10}},
         "12GA3456"},
        {"only the header", "[SET]\n", {}, ""},
        {"empty file", "", {}, ""},
        {"missing keys", "[SET]\nFPS=15\nHZ_Z=9\n", {{&UserConfig::fps, 15}, {&UserConfig::hz_z, 9}},
         ""},
        {"out-of-range values repaired",
         "[SET]\nALARMOUT1=-1\nALARMOUT2=7\nRESOLUTION=6\nVIDEOQUALITY=2\nFPS=7\n",
         {{&UserConfig::fps, 30}},
         ""},
        {"line longer than a piece",
         "[SET]\nVEHICLEID=" + longId + "\nFPS=10\n", {{&UserConfig::fps, 10}},
         // the first 99-character piece holds 89 characters of the value,
         // cut to the field's 59
         "VVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVV"},
        {"duplicate keys: the first wins", "[SET]\nFPS=15\nFPS=10\nFPS=1\n",
         {{&UserConfig::fps, 15}}, ""},
        {"ACCSEN and ACCSENX", "[SET]\nACCSENX=7\nACCSENXY=8\nACCSEN=2\n",
         {{&UserConfig::accSen, 2}, {&UserConfig::accSenX, 7}}, ""},
        {"CR LF", "[SET]\r\nFPS=1\r\nVEHICLEID=CAR 7\r\nPASSWORD=77\r\n",
         {{&UserConfig::fps, 1}, {&UserConfig::password, 77}}, "CAR 7"},
        {"other sections", "[GPS]\nFPS=10\n[SET]\nRECAUDIO=1\n[X]\nFPS=15\n",
         {{&UserConfig::recAudio, 1}}, ""},
        {"numbers beyond int", "[SET]\nPASSWORD=99999999999999\nGSSPEED=-99999999999\n",
         {{&UserConfig::password, INT32_MAX}, {&UserConfig::gsSpeed, INT32_MIN}}, ""},
        {"garbage", "\x01\x02[SET\n==\n:::\n[SET]\nFPS\nFPS=abc\n",
         {{&UserConfig::fps, 30}}, ""},  // FPS 0 is repaired to 30
    };
    // The expected record is the defaults plus the listed changes plus the identifier. The
    // whole-record check catches any change that is not listed; the per-field checks then name the
    // field that differs.
    for (const FileCase& c : cases) {
        const UserConfig got = readCard(c.file);
        UserConfig want = defaults();
        for (const FieldIs& f : c.changed) want.*f.field = f.value;
        std::snprintf(want.vehicleID, sizeof want.vehicleID, "%s", c.vehicleID);
        EXPECT_TRUE(same(got, want)) << c.what;
        for (const FieldIs& f : c.changed) EXPECT_EQ(got.*f.field, f.value) << c.what;
        EXPECT_STREQ(got.vehicleID, c.vehicleID) << c.what;
    }
}

// A missing file returns -1 for both types and leaves every field as it was, even the non-default
// fps 77, so the reader does not reset the record before opening the file.
TEST_F(OrlinTest, MissingFileLeavesRecordAlone) {
    UserConfig c = defaults();
    c.fps = 77;
    const UserConfig before = c;
    EXPECT_EQ(ReadConfigFile(&c, 0), -1);
    EXPECT_EQ(ReadConfigFile(&c, 1), -1);
    EXPECT_TRUE(same(c, before));
}

// Different FPS values in the two copies show which file each type reads.
TEST_F(OrlinTest, TypeChoosesTheCopy) {
    write(kCard, "[SET]\nFPS=15\n");
    write(kFlash, "[SET]\nFPS=10\n");
    UserConfig card = defaults(), flash = defaults();
    ASSERT_EQ(ReadConfigFile(&card, 0), 0);
    ASSERT_EQ(ReadConfigFile(&flash, 1), 0);
    EXPECT_EQ(card.fps, 15);
    EXPECT_EQ(flash.fps, 10);
}

// The inputs are recMode, resolution and fps as written to the file. The expected results are
// useTriggerEvent, preSec, postSec and the final fps.
struct DeriveCase {
    int recMode, resolution, fps;
    int use, pre, post, fpsAfter;
};

// The event window is derived from the values as read, before the rate is
// repaired; "prepared" values are 1/15/15 from the defaults, or 7/7/7 here.
TEST_F(OrlinTest, DerivesEventWindow) {
    // Examples: 3/5@30 turns events off (0/0/0); 2/5@30 gives 1/15/15; 3/5@15 gives 1/10/10.
    // 3/5@20 leaves the prepared 7/7/7 untouched and then repairs the rate to 30, which shows the
    // window is derived from 20 before the repair.
    const DeriveCase cases[] = {
        {1, 5, 30, 0, 0, 0, 30}, {1, 2, 5, 0, 0, 0, 5},    {2, 5, 30, 1, 15, 15, 30},
        {3, 5, 30, 0, 0, 0, 30}, {3, 5, 15, 1, 10, 10, 15}, {3, 5, 10, 1, 10, 10, 10},
        {3, 4, 30, 1, 10, 10, 30}, {3, 4, 10, 1, 10, 10, 10}, {3, 5, 5, 7, 7, 7, 5},
        {3, 4, 1, 7, 7, 7, 1},   {3, 5, 20, 7, 7, 7, 30},   {3, 2, 30, 1, 15, 15, 30},
        {3, 3, 5, 1, 15, 15, 5}, {0, 5, 15, 1, 10, 10, 15},
    };
    for (const DeriveCase& d : cases) {
        write(kCard, "[SET]\nRECORDTYPE=" + std::to_string(d.recMode) + "\nRESOLUTION=" +
                         std::to_string(d.resolution) + "\nFPS=" + std::to_string(d.fps) + "\n");
        UserConfig c = defaults();
        // Values the reader never picks, so a case that derives nothing shows up as 7/7/7.
        c.useTriggerEvent = c.preSec = c.postSec = 7;
        ASSERT_EQ(ReadConfigFile(&c, 0), 0);
        const std::string what = std::to_string(d.recMode) + "/" + std::to_string(d.resolution) +
                                 "@" + std::to_string(d.fps);
        EXPECT_EQ(c.useTriggerEvent, d.use) << what;
        EXPECT_EQ(c.preSec, d.pre) << what;
        EXPECT_EQ(c.postSec, d.post) << what;
        EXPECT_EQ(c.fps, d.fpsAfter) << what;
    }
}

struct RangeCase {
    const char* line;
    int32_t UserConfig::*field;
    int32_t expected;
};

// ALARMOUT1 is kept from 0 to 43200. 43201 is stored as 1879048192, the value the round trip
// writes back. 43202 and -1 become 5. ALARMOUT2 keeps 1 and turns 7 or -1 into 0. RESOLUTION keeps
// 2 and 5 and turns 1 or 6 into 3. FPS keeps 1 and turns 0 or 20 into 30.
TEST_F(OrlinTest, RepairsRanges) {
    const RangeCase cases[] = {
        {"ALARMOUT1=0", &UserConfig::alarmOut1, 0},
        {"ALARMOUT1=43200", &UserConfig::alarmOut1, 43200},
        {"ALARMOUT1=43201", &UserConfig::alarmOut1, 1879048192},
        {"ALARMOUT1=43202", &UserConfig::alarmOut1, 5},
        {"ALARMOUT1=-1", &UserConfig::alarmOut1, 5},
        {"ALARMOUT2=1", &UserConfig::alarmOut2, 1},
        {"ALARMOUT2=7", &UserConfig::alarmOut2, 0},
        {"ALARMOUT2=-1", &UserConfig::alarmOut2, 0},
        {"RESOLUTION=1", &UserConfig::resolution, 3},
        {"RESOLUTION=2", &UserConfig::resolution, 2},
        {"RESOLUTION=5", &UserConfig::resolution, 5},
        {"RESOLUTION=6", &UserConfig::resolution, 3},
        {"VIDEOQUALITY=1", &UserConfig::videoQuality, 1},
        {"VIDEOQUALITY=2", &UserConfig::videoQuality, 3},
        {"FPS=1", &UserConfig::fps, 1},
        {"FPS=0", &UserConfig::fps, 30},
        {"FPS=20", &UserConfig::fps, 30},
        {"BEEPERROR=-5", &UserConfig::beepErrorSec, -5},  // not validated
    };
    for (const RangeCase& r : cases)
        EXPECT_EQ(readCard(std::string("[SET]\n") + r.line + "\n").*r.field, r.expected) << r.line;
}

// An invalid value is reported as it was read (FPS 20), although the record then holds the
// repaired one; a valid value is reported by its meaning, such as 1920x1080 or LOW.
TEST_F(OrlinTest, ReportsSizeQualityAndRate) {
    write(kCard, "[SET]\nRESOLUTION=5\nVIDEOQUALITY=2\nFPS=20\n");
    testing::internal::CaptureStderr();
    readCard();
    const std::string err = testing::internal::GetCapturedStderr();
    // The tag the reader's trace lines carry.
    EXPECT_NE(err.find("D__,CONFIG__"), std::string::npos) << err;
    EXPECT_NE(err.find(": VIDEO RESOLUTION: 1920x1080\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": Invalid videoQuality: 2\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": Invalid FPS: 20\n"), std::string::npos) << err;
    write(kCard, "[SET]\nRESOLUTION=6\nVIDEOQUALITY=1\nFPS=15\n");
    testing::internal::CaptureStderr();
    readCard();
    const std::string err2 = testing::internal::GetCapturedStderr();
    EXPECT_NE(err2.find(": Invalid resolution: 6\n"), std::string::npos) << err2;
    EXPECT_NE(err2.find(": VIDEO QUALITY: LOW\n"), std::string::npos) << err2;
    EXPECT_NE(err2.find(": FPS: 15\n"), std::string::npos) << err2;
}

// The written defaults must match the golden file byte for byte.
TEST_F(OrlinTest, WritesDefaultsAsTheGoldenFile) {
    const UserConfig c = defaults();
    ASSERT_EQ(WriteConfigFile(&c), 0);
    std::ifstream golden(std::string(WS_TEST_DATA) + "/set_ini_defaults.golden", std::ios::binary);
    std::stringstream expected;
    expected << golden.rdbuf();
    // Guards against a missing or unreadable golden file, which would otherwise compare against
    // empty text.
    ASSERT_FALSE(expected.str().empty());
    EXPECT_EQ(read(kCard), expected.str());
    // No temporary file with the .tmp suffix may remain beside set.ini after a successful write.
    EXPECT_FALSE(exists(std::string(kCard) + ".tmp"));
}

TEST_F(OrlinTest, WriteThenReadKeepsEveryWrittenField) {
    UserConfig out = defaults();
    // Counting up from 1000 gives every listed field its own value, so two keys read into each
    // other's fields would not pass.
    int32_t v = 1000;
    out.resolution = 5;
    out.videoQuality = 1;
    out.fps = 15;
    for (int32_t* f : {&out.recAudio, &out.triggerSound, &out.parking_mode, &out.password,
                       &out.normalOverwrite, &out.recswOverwrite, &out.gsnrOverwrite, &out.accSen,
                       &out.accSenX, &out.accSenY, &out.accSenZ, &out.logSavingHour,
                       &out.autoFormat, &out.selfAdj, &out.beepErrorSec, &out.gsSpeed,
                       &out.gsCustom, &out.threshold_x, &out.threshold_y, &out.threshold_z,
                       &out.hz_x, &out.hz_y, &out.hz_z})
        *f = v++;
    out.alarmOut1 = 1879048192;  // "on for the run" survives a rewrite
    out.alarmOut2 = 1;
    std::snprintf(out.vehicleID, sizeof out.vehicleID, "%s", "12GA3456 test");
    out.recMode = 1;
    out.maxPanic = 99;
    ASSERT_EQ(WriteConfigFile(&out), 0);

    const std::string text = read(kCard);
    // 30 lines ending in LF only; RECORDTYPE and MAXPANIC are not among the written keys.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 30);
    EXPECT_EQ(text.find("RECORDTYPE"), std::string::npos);
    EXPECT_EQ(text.find("MAXPANIC"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);

    UserConfig in = defaults();
    // Values set before the read show that fields not in the file keep the reader's own values;
    // with recMode 2 the window derives as 1/15/15.
    in.recMode = 2;
    in.maxPanic = 33;
    ASSERT_EQ(ReadConfigFile(&in, 0), 0);
    UserConfig want = out;
    want.recMode = 2;  // not written: the reader's values stay
    want.maxPanic = 33;
    want.useTriggerEvent = 1;  // derived: event-only mode
    want.preSec = 15;
    want.postSec = 15;
    EXPECT_TRUE(same(in, want));
}

// 70 characters in, the first 59 kept.
TEST_F(OrlinTest, VehicleIdIsCutTo59) {
    const std::string id(70, 'A');
    EXPECT_EQ(std::string(readCard("[SET]\nVEHICLEID=" + id + "\n").vehicleID), id.substr(0, 59));
}

// The password must round-trip while neither stream shows its digits; the report prints the
// PASSWORD key with nothing after it.
TEST_F(OrlinTest, PasswordNeverPrinted) {
    UserConfig c = defaults();
    c.password = 987654;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(WriteConfigFile(&c), 0);
    UserConfig back = defaults();
    ASSERT_EQ(ReadConfigFile(&back, 0), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(back.password, 987654);
    EXPECT_EQ(out.find("987654"), std::string::npos) << out;
    EXPECT_EQ(err.find("987654"), std::string::npos) << err;
    EXPECT_NE(err.find("PASSWORD:\n"), std::string::npos) << err;
}

// A null record fails; so does a card whose config directory is missing, with an error line naming
// the file.
TEST_F(OrlinTest, WriteFailures) {
    EXPECT_EQ(WriteConfigFile(nullptr), -1);
    std::filesystem::remove_all(host("/media/mmcblk0p1/config"));
    const UserConfig c = defaults();
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteConfigFile(&c), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  ": Error : File open /media/mmcblk0p1/config/set.ini\n"),
              std::string::npos);
}

// A power cut in the middle of a settings write: the writer is killed at
// random points, over and over; the file left behind always reads as the
// old or the new settings, never as a truncated mix.
TEST_F(OrlinTest, KilledWriteLeavesOldOrNewSettings) {
    // Both differ from the defaults that an empty or cut file reads as.
    UserConfig a = defaults();
    // Each of a and b changes at least one field away from the defaults, so a file cut to nothing
    // cannot read as either of them.
    a.resolution = 4;
    a.hz_z = 8;
    UserConfig b = defaults();
    b.resolution = 5;
    b.fps = 15;
    b.password = 4242;
    b.hz_z = 9;
    std::snprintf(b.vehicleID, sizeof b.vehicleID, "%s", "AFTER");
    // Write and read back, giving the record each file actually reads as, derived fields included.
    const auto readBack = [this](const UserConfig& cfg) {
        EXPECT_EQ(WriteConfigFile(&cfg), 0);
        return readCard();
    };
    const UserConfig readA = readBack(a);
    const UserConfig readB = readBack(b);
    ASSERT_FALSE(same(readA, readB));

    // Real time, because the child writes on its own schedule, not on the board's clock.
    board::RealClock real;
    // A fixed seed makes the kill points the same on every run; they fall 0 to 3000 microseconds
    // after the fork.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Silences the child's trace output so the test's output is not flooded.
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            // Alternates b and a with no end; the child only stops when it is killed.
            for (int i = 0;; ++i) WriteConfigFile(i % 2 ? &a : &b);
        }
        real.sleepUs(delayUs(rng));
        // SIGKILL cannot be caught, so the writer stops wherever it is, with no cleanup.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // After every kill a complete card file must be there, never a missing one.
        ASSERT_TRUE(exists(kCard)) << "round " << round;
        const UserConfig now = readCard();
        EXPECT_TRUE(same(now, readA) || same(now, readB))
            << "round " << round << ": " << read(kCard);
    }
}

// The rule, not a copy of the code's list: the settings from resolution to
// beepErrorSec (the vehicle identifier as text among them) and the event
// window (useTriggerEvent to postSec) are compared; recMode, the G-sensor
// tuning from gsSpeed to maxPanic and every setting after postSec are not.
// Every 32-bit word of the record is changed in turn.
TEST_F(OrlinTest, CompareConfig) {
    // A record always compares equal with itself.
    const UserConfig base = defaults();
    EXPECT_EQ(CompareConfig(&base, &base), 0);
    const auto within = [](size_t o, size_t first, size_t last) { return o >= first && o <= last; };
    const size_t id = offsetof(UserConfig, vehicleID);
    // Changes one 4-byte word at a time by adding 1. Words inside vehicleID are skipped because
    // the text is tested below as a string.
    for (size_t o = 0; o + sizeof(int32_t) <= sizeof(UserConfig); o += sizeof(int32_t)) {
        if (within(o, id, id + sizeof base.vehicleID - 1)) continue;  // the text, below
        UserConfig other = base;
        int32_t word;
        // memcpy reads and writes the word without treating the record as an int32_t array.
        std::memcpy(&word, reinterpret_cast<char*>(&other) + o, sizeof word);
        ++word;
        std::memcpy(reinterpret_cast<char*>(&other) + o, &word, sizeof word);
        // Both ranges include the word at their last field's offset.
        const bool compared =
            within(o, offsetof(UserConfig, resolution), offsetof(UserConfig, beepErrorSec)) ||
            within(o, offsetof(UserConfig, useTriggerEvent), offsetof(UserConfig, postSec));
        // -1 means the records differ in a compared field, 0 that they match.
        EXPECT_EQ(CompareConfig(&base, &other), compared ? -1 : 0) << "the word at byte " << o;
    }
    // The identifier as text: what follows its end does not count.
    UserConfig a = base, b = base;
    std::snprintf(b.vehicleID, sizeof b.vehicleID, "%s", "X");
    EXPECT_EQ(CompareConfig(&a, &b), -1);
    // Equal up to the terminator, different after it: the identifier compares as a C string.
    std::memcpy(a.vehicleID, "AB\0one", 7);
    std::memcpy(b.vehicleID, "AB\0two", 7);
    EXPECT_EQ(CompareConfig(&a, &b), 0);
}

}  // namespace
