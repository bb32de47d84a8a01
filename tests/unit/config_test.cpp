/*
 * Tests the configuration helpers on files reached through BoardTest's host path mapping and its
 * read, write and exists helpers. It covers a format counter stored as bare text, the language and
 * time-offset INI, time.ini parsed as local time with range checks, the firmware version and its
 * copy on the card, and format logs. It also covers the identifier files, config file removal and
 * the TZ string SetupTimezone builds. The fixture fixes TZ to UTC, so results depend on no host
 * setting.
 */
#include "core/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "test_board.h"

namespace {

class ConfigTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        // The card's config folder exists at the start of every test.
        std::filesystem::create_directories(host("/media/mmcblk0p1/config"));
        setenv("TZ", "UTC", 1);  // mktime and localtime_r follow TZ
        tzset();
    }
};

constexpr const char* kLanguage = "/home/root/system/language.ini";

TEST_F(ConfigTest, FormatCounterReadsAddsAndClears) {
    EXPECT_EQ(GetFormatFlagCount(), 0);  // missing
    AddFormatFlagCount();
    EXPECT_EQ(read("/home/root/do_format"), "1");
    write("/home/root/do_format", "2");
    AddFormatFlagCount();
    // The counter is rewritten as a bare number: 2 is read and 3 written.
    EXPECT_EQ(read("/home/root/do_format"), "3");  // no line end
    EXPECT_EQ(GetFormatFlagCount(), 3);
    ClearFormatFlagCount();
    EXPECT_EQ(read("/home/root/do_format"), "0");
    // Non-numeric text reads as 0, and an empty file also counts from 0, so adding to it gives 1.
    write("/home/root/do_format", "garbage");
    EXPECT_EQ(GetFormatFlagCount(), 0);
    write("/home/root/do_format", "");
    AddFormatFlagCount();
    EXPECT_EQ(GetFormatFlagCount(), 1);
}

TEST_F(ConfigTest, FormatCounterThatCannotBeWrittenIsReported) {
    // With /home/root gone the write fails; the failure is traced, since AddFormatFlagCount
    // returns nothing.
    std::filesystem::remove_all(host("/home/root"));
    testing::internal::CaptureStderr();
    AddFormatFlagCount();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("E__,CONFIG__"), std::string::npos);
    EXPECT_NE(err.find(": Can't write /home/root/do_format 1\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ConfigTest, LanguageFile) {
    // With no file both reads give -1, and removing the missing file still returns 0.
    EXPECT_EQ(ReadLanguageINI(), -1);
    EXPECT_EQ(ReadTimeOffsetINI(), -1);
    EXPECT_EQ(RemoveLocalizationINI(), 0);
    EXPECT_EQ(WriteLocalizationINI(2, 540), 0);
    // Both keys are written under a [SET] section with CR LF line ends.
    EXPECT_EQ(read(kLanguage), "[SET]\r\nLANGUAGE=2\r\nTIMEOFFSET=540\r\n");
    EXPECT_EQ(ReadLanguageINI(), 2);
    EXPECT_EQ(ReadTimeOffsetINI(), 540);
    EXPECT_EQ(WriteTimeOffsetINI(-1), 0);
    EXPECT_EQ(ReadTimeOffsetINI(), -1);  // reads like a missing file
    EXPECT_EQ(WriteLanguageINI(0), 0);
    EXPECT_EQ(read(kLanguage), "[SET]\r\nLANGUAGE=0\r\nTIMEOFFSET=-1\r\n");
    write(kLanguage, "[SET]\n");
    EXPECT_EQ(ReadLanguageINI(), 0);  // key missing
    EXPECT_EQ(RemoveLocalizationINI(), 0);
    EXPECT_FALSE(exists(kLanguage));
}

struct TimeCase {
    const char* what;
    const char* file;  // nullptr: no time.ini
    int rc;
    time_t t;
};

TEST_F(ConfigTest, TimeFile) {
    // Each case writes time.ini or removes it, then expects either 0 with the parsed time or -1
    // with the output untouched. Only years 2009 to 2049 are accepted, and impossible dates such
    // as 30 February or hour 24 are rejected rather than normalised.
    const TimeCase cases[] = {
        {"valid", "[SET]\nUTCTIME=2013.05.01;12:00:00\n", 0, 1367409600},
        {"valid, CR LF", "[SET]\r\nUTCTIME=2013.05.01;12:00:00\r\n", 0, 1367409600},
        {"leap day", "[SET]\nUTCTIME=2012.02.29;00:00:00\n", 0, 1330473600},
        {"the sentinel", "[SET]\nUTCTIME=2008.01.01;00:00:00\n", -1, 0},
        {"no UTCTIME", "[SET]\nOTHER=1\n", -1, 0},
        {"no file", nullptr, -1, 0},
        {"half a time", "[SET]\nUTCTIME=2013.05\n", -1, 0},
        {"garbage", "[SET]\nUTCTIME=garbage\n", -1, 0},
        {"year before 2009", "[SET]\nUTCTIME=2008.12.31;23:59:59\n", -1, 0},
        {"last second of 2049", "[SET]\nUTCTIME=2049.12.31;23:59:59\n", 0, 2524607999},
        {"year after 2049", "[SET]\nUTCTIME=2050.01.01;00:00:00\n", -1, 0},
        {"month 13", "[SET]\nUTCTIME=2013.13.01;00:00:00\n", -1, 0},
        {"30 February", "[SET]\nUTCTIME=2013.02.30;00:00:00\n", -1, 0},
        {"hour 24", "[SET]\nUTCTIME=2013.05.01;24:00:00\n", -1, 0},
        {"second 60", "[SET]\nUTCTIME=2013.05.01;12:00:60\n", -1, 0},
    };
    for (const TimeCase& c : cases) {
        std::filesystem::remove(host("/media/mmcblk0p1/config/time.ini"));
        if (c.file) write("/media/mmcblk0p1/config/time.ini", c.file);
        // 77 marks the output, so a failed read can be shown to leave it unchanged.
        time_t t = 77;
        EXPECT_EQ(ReadTimeConfigFile(&t), c.rc) << c.what;
        EXPECT_EQ(t, c.rc == 0 ? c.t : 77) << c.what;
    }
}

TEST_F(ConfigTest, TimeFileFollowsTheProcessTimeZone) {
    // At UTC-9 (nine hours ahead) the same text gives a time 9 * 3600 s earlier, because the
    // UTCTIME value is read as local time.
    setenv("TZ", "UTC-9", 1);
    tzset();
    write("/media/mmcblk0p1/config/time.ini", "[SET]\nUTCTIME=2013.05.01;12:00:00\n");
    time_t t = 0;
    ASSERT_EQ(ReadTimeConfigFile(&t), 0);
    EXPECT_EQ(t, 1367409600 - 9 * 3600);
}

TEST_F(ConfigTest, FirmwareVersion) {
    // The version is the first line of /version, cut to 39 characters so the 40-byte buffer keeps
    // its terminator. An empty or missing /version fails, and so does CreateVersionFile.
    char ver[40] = "";
    EXPECT_EQ(GetFirmwareVersion(ver), -1);
    EXPECT_EQ(CreateVersionFile(), -1);
    write("/version", "");
    EXPECT_EQ(GetFirmwareVersion(ver), -1);
    write("/version", std::string(50, '9') + "\n");
    ASSERT_EQ(GetFirmwareVersion(ver), 0);
    EXPECT_EQ(std::string(ver), std::string(39, '9'));

    write("/version", "WS-1.2.3\nbuilt today\n");
    ASSERT_EQ(GetFirmwareVersion(ver), 0);
    EXPECT_STREQ(ver, "WS-1.2.3");
    const std::string card = "/media/mmcblk0p1/config/version.ini";
    EXPECT_EQ(CmpFirmwareVersion("WS-1.2.3", card.c_str()), -1);  // missing
    ASSERT_EQ(CreateVersionFile(), 0);
    EXPECT_EQ(read(card), "[INFO]\nWS-1.2.3\n");
    EXPECT_EQ(CmpFirmwareVersion("WS-1.2.3", card.c_str()), 0);
    EXPECT_EQ(CmpFirmwareVersion("WS-1.2.4", card.c_str()), -1);

    // The same version: the file is left as it is.
    write(card, "[INFO]\nWS-1.2.3\nkept\n");
    ASSERT_EQ(CreateVersionFile(), 0);
    EXPECT_EQ(read(card), "[INFO]\nWS-1.2.3\nkept\n");
    // Another version, or a file with one word only: rewritten.
    for (const char* old : {"[INFO]\nWS-1.2.2\n", "WS-1.2.3\n"}) {
        write(card, old);
        ASSERT_EQ(CreateVersionFile(), 0);
        EXPECT_EQ(read(card), "[INFO]\nWS-1.2.3\n") << old;
    }
}

TEST_F(ConfigTest, FormatLog) {
    clock_.setWall(timeval{1367409600 + 3723, 0});  // 2013-05-01 13:02:03 UTC
    ASSERT_EQ(WriteFormatLog2Flash(1), 0);
    EXPECT_EQ(read("/home/root/system/format.log"), "[GMT] 2013/05/01 13:02:03 Auto format\n");
    EXPECT_EQ(WriteFormatLog2SD(), 0);
    EXPECT_EQ(read("/media/mmcblk0p1/config/format.log"), "[GMT] 2013/05/01 13:02:03 Auto format\n");

    setenv("TZ", "UTC-9", 1);  // local time, although the line says GMT
    tzset();
    ASSERT_EQ(WriteFormatLog2Flash(0), 0);
    EXPECT_EQ(read("/home/root/system/format.log"), "[GMT] 2013/05/01 22:02:03 Manual format\n");

    // With the flash folder gone the flash log can't be written. WriteFormatLog2SD still returns 0
    // but leaves no log on the card.
    std::filesystem::remove_all(host("/home/root/system"));
    EXPECT_EQ(WriteFormatLog2Flash(1), -1);
    std::filesystem::remove(host("/media/mmcblk0p1/config/format.log"));
    EXPECT_EQ(WriteFormatLog2SD(), 0);
    EXPECT_FALSE(exists("/media/mmcblk0p1/config/format.log"));
}

struct IdCase {
    const char* what;
    std::string file;  // empty: no file
    int rc;
    std::string id;
};

TEST_F(ConfigTest, IdentifierFiles) {
    // The key is matched in any case and the value runs to the line end. Only the first 128 bytes
    // are searched, so with 120 spaces and "sdid=" taking 125, just 3 digits remain. Values over
    // 30 characters are cut to 30.
    const IdCase cases[] = {
        {"plain", "SDID=Ab12", 4, "Ab12"},
        {"any case, value keeps its case", "xx\nsdId=Ab12\r\nmore", 4, "Ab12"},
        {"40 characters cut to 30", "sdid=" + std::string(40, 'Q') + "\n", 30, std::string(30, 'Q')},
        {"empty value", "sdid=\n", 0, ""},
        {"no key", "drid=1234\n", -1, ""},
        {"key beyond 128 bytes", std::string(130, ' ') + "sdid=1", -1, ""},
        {"value cut by the 128 bytes", std::string(120, ' ') + "sdid=123456", 3, "123"},
        {"no file", "", -1, ""},
    };
    for (const IdCase& c : cases) {
        // InitGlobalData clears the stored identifier, so a failed read shows as length 0.
        InitGlobalData();
        std::filesystem::remove(host("/media/mmcblk0p1/config/sdid.ini"));
        if (!c.file.empty()) write("/media/mmcblk0p1/config/sdid.ini", c.file);
        // ReadSdidFile only returns 0 or -1; the length comes back through gblGetSDID.
        EXPECT_EQ(ReadSdidFile(), c.rc < 0 ? -1 : 0) << c.what;
        char id[30];
        int len = -1;
        gblGetSDID(id, &len);
        EXPECT_EQ(len, c.rc < 0 ? 0 : c.rc) << c.what;
        EXPECT_EQ(std::string(id, len), c.id) << c.what;
    }
    write("/media/mmcblk0p1/config/drid.ini", "DRID=XY-77\n");
    // ReadDridFile returns the length it read: 5 for XY-77.
    EXPECT_EQ(ReadDridFile(), 5);
    char id[30];
    int len = 0;
    gblGetDRID(id, &len);
    EXPECT_EQ(std::string(id, len), "XY-77");
}

TEST_F(ConfigTest, DridInfo) {
    char id[30];
    int len = -1;
    // The buffer is filled with 'z' to show that a missing file still succeeds, with length 0 and
    // all 30 bytes zeroed.
    std::memset(id, 'z', sizeof id);
    ASSERT_EQ(GetDridInfo(id, &len), 0);  // no file
    EXPECT_EQ(len, 0);
    EXPECT_EQ(std::string(id, sizeof id), std::string(30, '\0'));

    ASSERT_EQ(SetDridInfo("AB-1234", 7), 0);
    // Stored as the length, a space, the identifier and a newline.
    EXPECT_EQ(read("/media/mmcblk0p1/config/drid_info.txt"), "7 AB-1234\n");
    ASSERT_EQ(GetDridInfo(id, &len), 0);
    EXPECT_EQ(len, 7);
    EXPECT_STREQ(id, "AB-1234");

    // A 30-byte identifier without a terminator is written by its length.
    char full[30];
    std::memset(full, 'F', sizeof full);
    // A length of 99 is capped at the 30-byte size.
    ASSERT_EQ(SetDridInfo(full, 99), 0);
    EXPECT_EQ(read("/media/mmcblk0p1/config/drid_info.txt"), "30 " + std::string(30, 'F') + "\n");

    // Lengths read back are held to 0..30, and a line without an identifier gives an empty string.
    struct {
        const char* file;
        int len;
        const char* id;
    } reads[] = {{"500 abc\n", 30, "abc"}, {"-5 abc\n", 0, "abc"}, {"7\n", 0, ""},
                 {"x\n", 0, ""}, {"", 0, ""}};
    for (const auto& r : reads) {
        write("/media/mmcblk0p1/config/drid_info.txt", r.file);
        ASSERT_EQ(GetDridInfo(id, &len), 0) << r.file;
        EXPECT_EQ(len, r.len) << r.file;
        EXPECT_STREQ(id, r.id) << r.file;
    }
    std::filesystem::remove_all(host("/media/mmcblk0p1/config"));
    // With the config folder gone the file can't be written, and SetDridInfo returns -1.
    EXPECT_EQ(SetDridInfo("A", 1), -1);
}

TEST_F(ConfigTest, RemoveConfigFiles) {
    // With nothing to remove the call still returns 0.
    EXPECT_EQ(RemoveConfigFiles(), 0);
    write("/media/mmcblk0p1/config/time.ini", "[SET]\n");
    write("/media/mmcblk0p1/clear_angle", "");
    EXPECT_EQ(RemoveConfigFiles(), 0);
    EXPECT_FALSE(exists("/media/mmcblk0p1/config/time.ini"));
    EXPECT_FALSE(exists("/media/mmcblk0p1/clear_angle"));
    // A marker that cannot be removed (a folder that is not empty).
    write("/media/mmcblk0p1/clear_angle/x", "");
    // This failure is reported on stdout, not stderr.
    testing::internal::CaptureStdout();
    EXPECT_EQ(RemoveConfigFiles(), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  ": fail to remove(/media/mmcblk0p1/clear_angle)\n"),
              std::string::npos);
}

struct ZoneCase {
    int offset, dst;
    DST_STR start, end;
    const char* tz;
};

TEST_F(ConfigTest, SetupTimezone) {
    const DST_STR d = {1, 1, 0, 0};
    // POSIX TZ reverses the sign, so 540 minutes east becomes UTC-9:00 and -210 becomes UTC3:30.
    // With DST on, a second name one hour further east follows, then the start and end rules as M
    // month.week.day/hour, with the fields written as given. Offsets are clamped to -720..840
    // minutes.
    const ZoneCase cases[] = {
        {540, 0, d, d, "UTC-9:00"},
        {330, 0, d, d, "UTC-5:30"},
        {-210, 0, d, d, "UTC3:30"},
        {0, 0, d, d, "UTC0:00"},
        {-570, 0, d, d, "UTC9:30"},
        {540, 1, d, d, "UTC-9:00UTC-10:00,M1.1.0/0,M1.1.0/0"},
        {60, 1, {3, 5, 0, 2}, {10, 5, 0, 3}, "UTC-1:00UTC-2:00,M3.5.0/2,M10.5.0/3"},
        // Offsets beyond UTC-12:00 and UTC+14:00 are clamped.
        {INT_MIN, 0, d, d, "UTC12:00"},
        {100000, 0, d, d, "UTC-14:00"},
        {840, 1, {INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
         "UTC-14:00UTC-15:00,M-2147483648.-2147483648.-2147483648/-2147483648,"
         "M2147483647.2147483647.2147483647/2147483647"},
    };
    for (const ZoneCase& c : cases) {
        ASSERT_EQ(SetupTimezone(c.offset, c.dst, c.start, c.end), 0);
        EXPECT_STREQ(getenv("TZ"), c.tz) << c.offset;
    }
    SetupTimezone(540, 0, d, d);
    time_t t = 1367409600;
    tm lt{};
    localtime_r(&t, &lt);
    EXPECT_EQ(lt.tm_hour, 21);  // 12:00 UTC is 21:00 at UTC+9
}

}  // namespace
