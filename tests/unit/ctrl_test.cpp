#include "app/ctrl.h"

#include <gtest/gtest.h>

#include <string>

#include "board_io.h"
#include "core/adckey.h"
#include "core/orlin.h"
#include "recording/drivelog.h"
#include "recording/recstream.h"
#include "recording/writer.h"
#include "sensors/gsnr.h"

namespace {

const std::string kDcOffFile = "/media/mmcblk0p1/dc_off_time.txt";

class CtrlTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        clock_.setAutoAdvance(true);  // each pass's 50 ms sleep moves the clock
        SetDefaultParameter(&g_usrcfg);
        g_usrcfg.useTriggerEvent = 1;
        g_usrcfg.recMode = 1;
        g_usrcfg.alarmOut1 = 0;
        ASSERT_EQ(OpenBuzzer(), 0);
        ASSERT_EQ(Adc_Open(&adc, 0xFFFF, 0x15), 0);
        setDc(1000);
        gblSetQuit(2);
        gblSetPowerStatus(POWER_STATUS_NORMAL);
        gblClearTrigger();
        gRecMode = 0;  // driving, no trigger pattern pending
        gTriggerOn = 0;
        CtrlStart();
    }
    void TearDown() override {
        Adc_Close(&adc);
        CloseBuzzer();
        BoardIoTest::TearDown();
    }

    void setDc(int v) const { vboard::WriteAdc(root_, ADC_CH_DC, uint32_t(v)); }
    void passes(int n) const {
        for (int i = 0; i < n; ++i) CtrlPass();
    }
    timeval now() const {
        timeval tv{};
        ws_gettimeofday(&tv);
        return tv;
    }
    // Holds a key for n polls, then releases it for one.
    void press(int gpio, int polls) const {
        pressKey(gpio, true);
        passes(polls);
        pressKey(gpio, false);
        passes(1);
    }
    void pressRecord() const { press(GPIO_NUM_KEY_RECORD, 1); }
    void longReset() const { press(GPIO_NUM_KEY_RESET, 60); }  // 60 polls: 3 s
    timeval quitTime() const {
        timeval tv{};
        gblGetQuitTime(&tv);
        return tv;
    }
    // Takes the pending trigger as the writer does; false when none.
    bool takeTrigger(int* type = nullptr, int* value = nullptr, int* level = nullptr) const {
        if (!gblCheckNewTrigger()) return false;
        timeval tv{};
        unsigned postType = 0;
        int t = 0, v = 0, l = 0;
        gblGetNewTrigger(&tv, &t, &postType, &v, &l);
        if (type) *type = t;
        if (value) *value = v;
        if (level) *level = l;
        return true;
    }
};

TEST_F(CtrlTest, DcLossClosesTheRunAfterTheDelay) {
    setDc(900);  // 900 is no power
    const timeval first = now();
    passes(30);
    EXPECT_EQ(gblGetQuit(), 2);
    passes(1);  // the pass taken 1500 ms after the first
    EXPECT_EQ(gblGetQuit(), 1);
    EXPECT_EQ(DiffMs(first, quitTime()), 1500);
    EXPECT_EQ(gblGetResetGPS(), 0);
}

TEST_F(CtrlTest, DcReturnWithinTheDelayStartsTheTimingAgain) {
    setDc(850);
    passes(20);
    setDc(901);
    passes(1);
    EXPECT_EQ(gblGetResetGPS(), 1);
    setDc(850);
    passes(30);
    EXPECT_EQ(gblGetQuit(), 2);
    passes(1);
    EXPECT_EQ(gblGetQuit(), 1);
}

TEST_F(CtrlTest, DcLossChangesNothingOnceTheRunIsClosing) {
    g_log_fd = 5;  // a log file still open keeps the run closing
    const timeval requested{1367400000, 0};
    gblSetQuitTime(requested);
    gblSetQuit(1);
    setDc(0);
    passes(40);
    EXPECT_EQ(gblGetQuit(), 1);
    EXPECT_EQ(DiffMs(requested, quitTime()), 0);
    g_log_fd = -1;
}

TEST_F(CtrlTest, WithoutAdcTheDcReadsZero) {
    Adc_Close(&adc);
    passes(31);
    EXPECT_EQ(gblGetQuit(), 1);
}

TEST_F(CtrlTest, PowerOffDelayFromTheCard) {
    struct Case {
        const char* content;  // nullptr: no file
        int ms;
    };
    for (const Case c : {Case{nullptr, 1500}, Case{"999", 1500}, Case{"1000", 1000},
                         Case{"3000", 3000}, Case{"3001", 1500}, Case{"abc", 1500},
                         Case{"", 1500}, Case{"-2000", 1500}, Case{"2500\n", 2500}}) {
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        if (c.content)
            write(kDcOffFile, c.content);
        else
            std::filesystem::remove(host(kDcOffFile));
        EXPECT_EQ(ReadDcOffTime(), c.ms);
    }
}

TEST_F(CtrlTest, ClosedOnceNoFileIsOpen) {
    REC_STREAM normal, event;
    g_log_fd = 7;
    g_normal_data_fp = &normal;
    g_event_data_fp = &event;
    gblSetQuit(1);
    // Each open file holds the closing: the drive log, then each recording.
    for (int step = 0; step < 3; ++step) {
        passes(3);
        EXPECT_EQ(gblGetQuit(), 1) << step;
        if (step == 0) g_log_fd = -1;
        if (step == 1) g_normal_data_fp = nullptr;
        if (step == 2) g_event_data_fp = nullptr;
    }
    passes(1);
    EXPECT_EQ(gblGetQuit(), 0);
}

TEST_F(CtrlTest, LongResetPress) {
    struct Case {
        int power, quit, umount;
        int quitAfter, umountAfter, keyRstAfter;
        bool beep;
    };
    const Case cases[] = {
        // Ignored while the power-up is EMPTY, and discarded.
        {POWER_STATUS_EMPTY, 2, 0, 2, 0, KEY_RST_NONE, false},
        {POWER_STATUS_NORMAL, 2, 0, 1, 1, KEY_RST_NONE, true},
        {POWER_STATUS_FULL, 1, 0, 1, 1, KEY_RST_NONE, true},  // already closing
        // Unmount already asked: the press stays stored.
        {POWER_STATUS_NORMAL, 1, 1, 1, 1, KEY_RST_LONG, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "power " << c.power << " quit " << c.quit << " umount "
                                        << c.umount);
        InitGlobalData();
        BuzzerLedCtrlEx(BZ_LED_UNDEFINED);
        vboard::ClearShellLog();
        std::filesystem::remove(host("/vboard/buzzer.log"));
        g_log_fd = 1;  // keeps "closing" from becoming "closed"
        gblSetPowerStatus(c.power);
        gblSetQuit(c.quit);
        gblSetUmount(c.umount);
        longReset();
        EXPECT_EQ(gblGetQuit(), c.quitAfter);
        EXPECT_EQ(gblGetUmount(), c.umountAfter);
        EXPECT_EQ(gblGetKeyRst(), c.keyRstAfter);
        EXPECT_EQ(beeps(), c.beep ? std::vector<std::string>{"100/300 100/300"}
                                  : std::vector<std::string>{});
        if (c.quit == 2 && c.quitAfter == 1) {
            EXPECT_NE(quitTime().tv_sec, 0);
        }
    }
    g_log_fd = -1;
}

TEST_F(CtrlTest, ShortResetPressIsStoredForItsConsumer) {
    press(GPIO_NUM_KEY_RESET, 5);
    EXPECT_EQ(gblGetKeyRst(), KEY_RST_SHORT);
    passes(3);  // handed back unread, not handled here
    EXPECT_EQ(gblGetKeyRst(), KEY_RST_SHORT);
    gblClearKeyRst();  // the G-sensor thread consumes it
    passes(3);
    EXPECT_EQ(gblGetKeyRst(), KEY_RST_NONE);
}

TEST_F(CtrlTest, StoredResultIsNeverWrittenBack) {
    // The pass reads the stored short press; its consumer clears it before
    // the pass stores its results: the press must not come back.
    gblSetKey(0, KEY_RST_SHORT);
    int keyRst = 0;
    ReadKeyRst(&keyRst);
    ASSERT_EQ(keyRst, KEY_RST_SHORT);
    gblClearKeyRst();
    gblSetNewKey(0, KEY_RST_NONE);  // what the pass stores for a result it read
    EXPECT_EQ(gblGetKeyRst(), KEY_RST_NONE);
    gblSetNewKey(0, KEY_RST_LONG);  // a new result fills an empty slot only
    gblSetNewKey(0, KEY_RST_SHORT);
    EXPECT_EQ(gblGetKeyRst(), KEY_RST_LONG);
}

// The same through a pass: the G-sensor thread consumes the short press
// while the pass runs its LED commands, between the pass's read of the key
// and its store; the press does not come back.
TEST_F(CtrlTest, ShortPressConsumedDuringAPassDoesNotComeBack) {
    press(GPIO_NUM_KEY_RESET, 5);
    ASSERT_EQ(gblGetKeyRst(), KEY_RST_SHORT);
    vboard::SetShellHandler("echo", [](const std::vector<std::string>&) {
        gblClearKeyRst();
        return 0;
    });
    gTriggerOn = 1;  // the pass shows the event pattern
    CtrlPass();
    vboard::SetShellHandler("echo", nullptr);
    EXPECT_EQ(gblGetKeyRst(), KEY_RST_NONE);
    passes(3);
    EXPECT_EQ(gblGetKeyRst(), KEY_RST_NONE);
}

TEST_F(CtrlTest, RecordKeyPostsOneTriggerPerSecond) {
    clock_.setWall(timeval{1367409600, 0});
    pressRecord();
    int type = 0, value = 0, level = -1;
    ASSERT_TRUE(takeTrigger(&type, &value, &level));
    EXPECT_EQ(type, 0x300);
    EXPECT_EQ(value, 0x400);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(gblGetAlarmSound(), ALARM_SOUND_EVENT);
    // The pass after the press shows the event pattern once.
    EXPECT_EQ(blue(), "blink 500/500");
    EXPECT_EQ(gTriggerOn.load(), 0);

    pressRecord();  // the same second
    EXPECT_FALSE(takeTrigger());
    clock_.advanceUs(1000000);
    pressRecord();
    EXPECT_TRUE(takeTrigger());
}

TEST_F(CtrlTest, RecordKeyWhenAllowed) {
    struct Case {
        const char* what;
        int recMode, useTriggerEvent, normalFull, fatal, quit, pending;
        bool normalOpen, posted;
    };
    const Case cases[] = {
        {"event recording", 2, 1, 0, 0, 2, 0, false, true},
        {"events off", 1, 0, 0, 0, 2, 0, false, false},
        {"dual, no normal file open", 3, 1, 0, 0, 2, 0, false, false},
        {"dual, normal file open", 3, 1, 0, 0, 2, 0, true, true},
        {"dual, normal folder full", 3, 1, 1, 0, 2, 0, false, true},
        {"fatal code stored", 2, 1, 0, ERROR_CODE_SD_ERROR, 2, 0, false, false},
        {"closing", 2, 1, 0, 0, 1, 0, false, false},
        {"trigger pending", 2, 1, 0, 0, 2, 1, false, false},
    };
    REC_STREAM stream;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InitGlobalData();
        gTriggerOn = 0;
        g_usrcfg.recMode = c.recMode;
        g_usrcfg.useTriggerEvent = c.useTriggerEvent;
        gblSetNormalFull(c.normalFull);
        gblSetFatalErrorCode(c.fatal);
        gblSetQuit(c.quit);
        gblClearTrigger();
        if (c.pending) gblSetNewTrigger(now(), 0x200, 64, 3);
        g_normal_data_fp = c.normalOpen ? &stream : nullptr;
        clock_.advanceUs(1000000);
        ProcessRecKey();
        EXPECT_EQ(gTriggerOn.load(), c.posted ? 1 : 0);
        int type = 0;
        const bool taken = takeTrigger(&type);
        EXPECT_EQ(taken && type == 0x300, c.posted);
    }
}

TEST_F(CtrlTest, RecordKeyWithTheRecswFolderFullIsAnErrorEachTime) {
    gblSetRecswFull(1);
    for (int press = 0; press < 2; ++press) {
        gblSetNonFatalErrorCode(0);
        gblClearAlarmSound();
        clock_.advanceUs(1000000);
        ProcessRecKey();
        EXPECT_EQ(gbl.nonFatalErrorCode, ERROR_CODE_RECSW_FULL);
        EXPECT_EQ(gblGetAlarmSound(), ALARM_SOUND_ERROR);
        EXPECT_FALSE(takeTrigger());
    }
}

TEST_F(CtrlTest, RecordKeySwitchesAlarmOutputOneOn) {
    g_usrcfg.alarmOut1 = 5;
    clock_.advanceUs(1000000);
    ProcessRecKey();
    EXPECT_EQ(gblGetAlarm1On(), 1);
    EXPECT_EQ(led("alarmout1"), "on");
}

TEST_F(CtrlTest, GsensorCalibrationTestTakesTheRecordKey) {
    gblSetGsnrTest(1);
    gblSetGsnrCali(1);
    pressRecord();
    EXPECT_FALSE(takeTrigger());
    const auto log = vboard::ShellLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "echo 1 > /sys/bus/spi/drivers/bma2x2_spi/spi0.0/offset"),
              log.end());
}

TEST_F(CtrlTest, ParkingModeFollowsTheModeAndKeys) {
    g_usrcfg.parking_mode = 1;
    g_usrcfg.useTriggerEvent = 0;  // the record key posts no event here
    gRecMode = 1;
    passes(1);
    EXPECT_EQ(blue(), "blink 8000/1000");
    press(GPIO_NUM_KEY_RECORD, 1);  // any key returns to driving
    EXPECT_EQ(gRecMode.load(), 0);
    EXPECT_EQ(blue(), "blink 4000/1000");

    g_usrcfg.recMode = 2;  // event recording only
    gRecMode = 1;
    passes(1);
    press(GPIO_NUM_KEY_RESET, 2);
    EXPECT_EQ(gRecMode.load(), 0);
    EXPECT_EQ(blue(), "blink 2000/2000");
}

TEST_F(CtrlTest, WithoutParkingSettingKeysKeepTheMode) {
    g_usrcfg.parking_mode = 0;
    gRecMode = 1;
    pressRecord();
    EXPECT_EQ(gRecMode.load(), 1);
}

}  // namespace
