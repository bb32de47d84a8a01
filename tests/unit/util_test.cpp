/*
 * Checks SET_ERROR's handling of each error code, and the thread-name table. The fixture starts
 * every test with the quit flag at 2 and all eight storage flags set, so each report shows what it
 * clears. Each report is checked for its stderr line, the fatal or non-fatal code it stores, the
 * LED commands, the reboot and quit flags, and the format-request count kept in
 * /home/root/do_format.
 */
#include "core/util.h"

#include <gtest/gtest.h>

#include "board_io.h"
#include "core/config.h"

namespace {

class SetErrorTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        // Quit 2 is the baseline: the codes that end the run set it to 1, the others leave it at
        // 2.
        gblSetQuit(2);
        setStorageFlags();
    }
    void setStorageFlags() {
        gblSetNormalFull(1);
        gblSetNormalOverwrite(1);
        gblSetRecswFull(1);
        gblSetRecswOverwrite(1);
        gblSetGsnrFull(1);
        gblSetGsnrOverwrite(1);
        gblSetNormalRecordRestSec(77);
        gblSetPhotoRestNum(5);
    }
    // Sums the eight flags: 8 means a report left them alone, 0 means it cleared all of them.
    int storageFlagsSet() const {
        return gbl.normalFull + gbl.normalOverwrite + gbl.recswFull + gbl.recswOverwrite +
               gbl.gsnrFull + gbl.gsnrOverwrite + (gbl.normalRecordRestSec != 0) +
               (gbl.photoRestNum != 0);
    }
};

// One report from a fresh state: what is stored, what the LEDs show, whether
// the storage flags are cleared, the run ended, the card counted.
TEST_F(SetErrorTest, EachCodeFromAFreshState) {
    // One row per code. Code 1, for example, stores fatal 1, turns blue off and blinks red
    // 500/500, clears the flags, sets reboot and quit to 1 and adds one format request, while
    // codes 10 and 18 only set the non-fatal code.
    struct Case {
        int code;
        int fatal, nonFatal;
        const char* blue;  // nullptr: no LED is touched
        const char* red;
        bool clearsFlags;
        int reboot, quit, counter;
    } cases[] = {
        {0, 0, 0, "on", "on", true, 0, 2, 0},
        {1, 1, 0, "off", "blink 500/500", true, 1, 1, 1},
        {2, 2, 0, "off", "blink 500/500", true, 1, 1, 1},
        {3, 3, 0, "off", "blink 500/500", true, 1, 1, 1},
        {4, 4, 0, "on", "on", true, 1, 1, 0},
        {5, 0, 0, nullptr, nullptr, false, 1, 1, 0},
        {7, 0, 0, nullptr, nullptr, false, 0, 2, 0},
        {10, 0, 10, nullptr, nullptr, false, 0, 2, 0},
        {18, 0, 18, nullptr, nullptr, false, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // TearDown then SetUp gives a fresh board, and SetUp sets the flags again.
        TearDown();  // a fresh board for each case
        SetUp();
        gblSetFatalErrorCode(0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(SET_ERROR(c.code), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("E__,UTIL__"), std::string::npos);
        // The log line must carry the module tag and end with the reported code.
        EXPECT_NE(err.find(": SET_ERROR " + std::to_string(c.code) + "\n"), std::string::npos);
        EXPECT_EQ(gblGetFatalErrorCode(), c.fatal);
        EXPECT_EQ(gbl.nonFatalErrorCode, c.nonFatal);
        if (!c.blue) {
            EXPECT_TRUE(ledCommands().empty());
        } else {
            EXPECT_EQ(blue(), c.blue);
            EXPECT_EQ(red(), c.red);
        }
        EXPECT_EQ(storageFlagsSet(), c.clearsFlags ? 0 : 8);
        EXPECT_EQ(gblGetReboot(), c.reboot);
        EXPECT_EQ(gblGetQuit(), c.quit);
        EXPECT_EQ(GetFormatFlagCount(), c.counter);
    }
}

// A stored 3 survives a later 4, though the LEDs take the pattern of 4 and the count stays at the
// one request added by 3; a stored 4 gives way to 2.
TEST_F(SetErrorTest, MissingOrRemovedCardStaysStoredOtherFatalCodesAreReplaced) {
    SET_ERROR(3);
    SET_ERROR(4);
    EXPECT_EQ(gblGetFatalErrorCode(), 3);
    // The system-trouble pattern replaces the SD-trouble one.
    EXPECT_EQ(blue(), "on");
    EXPECT_EQ(red(), "on");
    EXPECT_EQ(GetFormatFlagCount(), 1);

    gblSetFatalErrorCode(4);
    SET_ERROR(2);
    EXPECT_EQ(gblGetFatalErrorCode(), 2);

    // Code 0 replaces a stored system error, and the run goes on.
    gblSetFatalErrorCode(4);
    gblSetQuit(2);
    gblSetReboot(0);
    SET_ERROR(0);
    EXPECT_EQ(gblGetFatalErrorCode(), 0);
    EXPECT_EQ(gblGetQuit(), 2);
    EXPECT_EQ(gblGetReboot(), 0);
}

// Code 5 sets quit back to 1 after it was reset to 2 and sets reboot, but stores no code and sends
// no LED command.
TEST_F(SetErrorTest, SoftwareWatchdogOnlyEndsTheRun) {
    SET_ERROR(5);
    gblSetQuit(2);
    SET_ERROR(5);
    EXPECT_EQ(gblGetQuit(), 1);
    EXPECT_EQ(gblGetReboot(), 1);
    EXPECT_EQ(gblGetFatalErrorCode(), 0);
    EXPECT_TRUE(ledCommands().empty());
}

// The writer re-reports an SD error on every pass: one run adds one request.
TEST_F(SetErrorTest, FormatRequestCountedOncePerRun) {
    // The count starts at 1 in the file. Ten SD error reports and one SD_NONE together add a
    // single request, leaving 2 in the file.
    write("/home/root/do_format", "1");
    for (int i = 0; i < 10; ++i) SET_ERROR(ERROR_CODE_SD_ERROR);
    SET_ERROR(ERROR_CODE_SD_NONE);
    EXPECT_EQ(GetFormatFlagCount(), 2);
    EXPECT_EQ(read("/home/root/do_format"), "2");
    // The next run counts again.
    InitGlobalData();
    SET_ERROR(ERROR_CODE_SD_REMOVED);
    EXPECT_EQ(GetFormatFlagCount(), 3);
}

// Names follow the thread-type order; the indexes just past either end give null.
TEST(ThreadName, NamesEveryThreadTypeAndNothingElse) {
    const char* names[] = {"Ctrl", "Timer", "Gps",     "Gsnr", "SpeechEnc",
                           "LOG",  "Overwrite", "Capture", "AEWB", "Writer"};
    for (int t = 0; t < NUM_THREAD_TYPE; ++t) EXPECT_STREQ(GetThreadName(t), names[t]);
    EXPECT_EQ(GetThreadName(NUM_THREAD_TYPE), nullptr);
    EXPECT_EQ(GetThreadName(-1), nullptr);
}

}  // namespace
