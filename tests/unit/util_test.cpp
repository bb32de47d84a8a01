#include "core/util.h"

#include <gtest/gtest.h>

#include "core/buzled.h"
#include "core/config.h"
#include "test_board.h"

namespace {

class SetErrorTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        ClearBuzzerLedActions();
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
    int storageFlagsSet() const {
        return gbl.normalFull + gbl.normalOverwrite + gbl.recswFull + gbl.recswOverwrite +
               gbl.gsnrFull + gbl.gsnrOverwrite + (gbl.normalRecordRestSec != 0) +
               (gbl.photoRestNum != 0);
    }
};

// One report from a fresh state: what is stored, which LED action is asked
// for, whether the storage flags are cleared, the run ended, the card counted.
TEST_F(SetErrorTest, EachCodeFromAFreshState) {
    struct Case {
        int code;
        int fatal, nonFatal;
        int led;  // BZ_LED_UNDEFINED: none
        bool clearsFlags;
        int reboot, quit, counter;
    } cases[] = {
        {0, 0, 0, BZ_LED_SYSTEM_TROUBLE, true, 0, 2, 0},
        {1, 1, 0, BZ_LED_SD_TROUBLE, true, 1, 1, 1},
        {2, 2, 0, BZ_LED_SD_TROUBLE, true, 1, 1, 1},
        {3, 3, 0, BZ_LED_SD_TROUBLE, true, 1, 1, 1},
        {4, 4, 0, BZ_LED_SYSTEM_TROUBLE, true, 1, 1, 0},
        {5, 0, 0, BZ_LED_UNDEFINED, false, 1, 1, 0},
        {7, 0, 0, BZ_LED_UNDEFINED, false, 0, 2, 0},
        {10, 0, 10, BZ_LED_UNDEFINED, false, 0, 2, 0},
        {18, 0, 18, BZ_LED_UNDEFINED, false, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SetUp();
        gblSetFatalErrorCode(0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(SET_ERROR(c.code), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("E__,UTIL__"), std::string::npos);
        EXPECT_NE(err.find(": SET_ERROR " + std::to_string(c.code) + "\n"), std::string::npos);
        EXPECT_EQ(gblGetFatalErrorCode(), c.fatal);
        EXPECT_EQ(gbl.nonFatalErrorCode, c.nonFatal);
        const std::vector<int> leds = BuzzerLedActions();
        if (c.led == BZ_LED_UNDEFINED)
            EXPECT_TRUE(leds.empty());
        else
            EXPECT_EQ(leds, std::vector<int>{c.led});
        EXPECT_EQ(storageFlagsSet(), c.clearsFlags ? 0 : 8);
        EXPECT_EQ(gblGetReboot(), c.reboot);
        EXPECT_EQ(gblGetQuit(), c.quit);
        EXPECT_EQ(GetFormatFlagCount(), c.counter);
        TearDown();
    }
}

TEST_F(SetErrorTest, MissingOrRemovedCardStaysStoredOtherFatalCodesAreReplaced) {
    SET_ERROR(3);
    SET_ERROR(4);
    EXPECT_EQ(gblGetFatalErrorCode(), 3);
    EXPECT_EQ(BuzzerLedActions(), (std::vector<int>{BZ_LED_SD_TROUBLE, BZ_LED_SYSTEM_TROUBLE}));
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

TEST_F(SetErrorTest, SoftwareWatchdogOnlyEndsTheRun) {
    SET_ERROR(5);
    gblSetQuit(2);
    SET_ERROR(5);
    EXPECT_EQ(gblGetQuit(), 1);
    EXPECT_EQ(gblGetReboot(), 1);
    EXPECT_EQ(gblGetFatalErrorCode(), 0);
    EXPECT_TRUE(BuzzerLedActions().empty());
}

// The writer re-reports an SD error on every pass: one run adds one request.
TEST_F(SetErrorTest, FormatRequestCountedOncePerRun) {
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

TEST(ThreadName, NamesEveryThreadTypeAndNothingElse) {
    const char* names[] = {"Ctrl", "Timer", "Gps",     "Gsnr", "SpeechEnc",
                           "LOG",  "Overwrite", "Capture", "AEWB", "Writer"};
    for (int t = 0; t < NUM_THREAD_TYPE; ++t) EXPECT_STREQ(GetThreadName(t), names[t]);
    EXPECT_EQ(GetThreadName(NUM_THREAD_TYPE), nullptr);
    EXPECT_EQ(GetThreadName(-1), nullptr);
}

}  // namespace
