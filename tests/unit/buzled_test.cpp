/*
 * Drives the buzzer and LED control code on a virtual board and checks two records: the shell
 * commands written to the LED trigger files and the patterns the buzzer device received. Off, On
 * and Blink build the expected echo commands, which are joined with + and compared in order. The
 * fixture opens the buzzer before each test and closes it after. forget() clears both records, so
 * a check sees only what the following calls produced. Many tests first send BZ_LED_UNDEFINED,
 * because an action equal to the remembered last one is skipped.
 */
#include "core/buzled.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "board_io.h"
#include "core/orlin.h"
#include "vector_join.h"

namespace {

const std::string kBlueLed = "/sys/class/leds/led0:blue:record";
const std::string kRedLed = "/sys/class/leds/led1:red:overwrite";

using Cmds = std::vector<std::string>;

Cmds Off(const std::string& dir) { return {"echo none > " + dir + "/trigger"}; }
Cmds On(const std::string& dir) { return {"echo default-on > " + dir + "/trigger"}; }
// Trigger comes before the delays, so Blink(kBlueLed, 4000, 1000) expects three commands: timer,
// then 4000 into delay_on, then 1000 into delay_off.
Cmds Blink(const std::string& dir, int on, int off) {
    return {"echo timer > " + dir + "/trigger", "echo " + std::to_string(on) + " > " + dir + "/delay_on",
            "echo " + std::to_string(off) + " > " + dir + "/delay_off"};
}

class BuzLedTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        // A fresh UserConfig leaves triggerSound unset, so event recording stays silent until a
        // test sets it to 1.
        g_usrcfg = UserConfig{};
        ASSERT_EQ(OpenBuzzer(), 0);
    }
    void TearDown() override {
        CloseBuzzer();
        BoardIoTest::TearDown();
    }
    // Clears what was recorded so far.
    void forget() {
        vboard::ClearShellLog();
        // Removing the buzzer log drops the patterns recorded so far, along with the shell log.
        std::filesystem::remove(host("/vboard/buzzer.log"));
    }
};

// Every action from a neutral state: the LED commands in their order and the
// patterns played.
TEST_F(BuzLedTest, ActionTable) {
    struct Case {
        int id;
        Cmds cmds;
        std::vector<std::string> beeps;
    } cases[] = {
        {BZ_LED_NORMAL_REC_ON, Blink(kBlueLed, 4000, 1000) + Off(kRedLed), {}},
        {BZ_LED_NORMAL_REC_OFF, Off(kBlueLed), {}},
        {BZ_LED_EVENT_REC_ON, Blink(kBlueLed, 500, 500) + Off(kRedLed), {}},
        {BZ_LED_SD_TROUBLE, Off(kBlueLed) + Blink(kRedLed, 500, 500), {}},
        {BZ_LED_SYSTEM_TROUBLE, On(kBlueLed) + On(kRedLed), {}},
        {BZ_LED_PWROFF, Off(kBlueLed) + Off(kRedLed), {}},
        {BZ_LED_PARKING_MODE, Blink(kBlueLed, 8000, 1000), {}},
        {BZ_LED_SD_UMOUNT, On(kBlueLed) + Off(kRedLed), {}},
        {BZ_LED_SHORT_BEEP, {}, {"100/100"}},
        {BZ_LED_SHORT_BEEP_TWICE, {}, {"100/300 100/300"}},
        {BZ_LED_SD_FULL, Off(kBlueLed) + Blink(kRedLed, 2000, 2000), {}},
        {BZ_LED_NO_SD, Off(kBlueLed) + Blink(kRedLed, 500, 500), {"5000/1000"}},
        {BZ_LED_EVENT_PRE, Blink(kBlueLed, 2000, 2000) + Off(kRedLed), {}},
        {BZ_LED_GPS_TEST_OK, Blink(kBlueLed, 500, 500) + Off(kRedLed), {"100/300 100/300"}},
        {BZ_LED_GPS_TEST_NG, Blink(kRedLed, 500, 500) + Off(kBlueLed), {"3000/1000"}},
        {NUM_BZ_LED_ACTION, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Resetting the remembered action keeps the case from being skipped as a repeat, and
        // forget() then discards the reset's own commands.
        BuzzerLedCtrlEx(BZ_LED_UNDEFINED);
        forget();
        EXPECT_EQ(BuzzerLedCtrlEx(c.id), 0);
        EXPECT_EQ(ledCommands(), c.cmds);
        EXPECT_EQ(beeps(), c.beeps);
    }
}

// A pattern is handed over, then started; it plays once from the first pair.
TEST_F(BuzLedTest, BeepHandsOverThePatternThenStartsIt) {
    forget();
    BuzzerLedCtrlEx(BZ_LED_GPS_TEST_NG);
    // Each pattern is on/off pairs in milliseconds, played once from pair 0, and "start" must
    // follow the pattern.
    EXPECT_EQ(vboard::DeviceRequests("buzzer"), (Cmds{"pattern 3000/1000 repeat 1 from 0", "start"}));
}

TEST_F(BuzLedTest, RepeatedActionRunsOnceButSoundsAlwaysSound) {
    for (int id = 0; id < NUM_BZ_LED_ACTION; ++id) {
        SCOPED_TRACE(id);
        BuzzerLedCtrlEx(BZ_LED_UNDEFINED);
        forget();
        BuzzerLedCtrlEx(id);
        const Cmds firstCmds = ledCommands();
        const auto firstBeeps = beeps();
        forget();
        BuzzerLedCtrlEx(id);
        // Only these three actions repeat their output; any other repeated id must produce no
        // commands and no beeps.
        const bool always = id == BZ_LED_SHORT_BEEP || id == BZ_LED_SHORT_BEEP_TWICE || id == BZ_LED_NO_SD;
        EXPECT_EQ(ledCommands(), always ? firstCmds : Cmds{});
        EXPECT_EQ(beeps(), always ? firstBeeps : std::vector<std::string>{});
    }
}

TEST_F(BuzLedTest, NoCardLeavesTheLedMemoryAlone) {
    BuzzerLedCtrlEx(BZ_LED_NO_SD);
    forget();
    // NO_SD left the memory neutral, so SD_TROUBLE is not a repeat and runs in full.
    BuzzerLedCtrlEx(BZ_LED_SD_TROUBLE);
    EXPECT_EQ(ledCommands(), Off(kBlueLed) + Blink(kRedLed, 500, 500));
    // The memory still names the action before NO_SD.
    BuzzerLedCtrlEx(BZ_LED_NO_SD);
    forget();
    // The memory now holds SD_TROUBLE, since NO_SD did not replace it, so this call counts as a
    // repeat.
    BuzzerLedCtrlEx(BZ_LED_SD_TROUBLE);
    EXPECT_TRUE(ledCommands().empty());
}

TEST_F(BuzLedTest, FatalCodeKeepsTheTroublePattern) {
    BuzzerLedCtrlEx(BZ_LED_SD_TROUBLE);
    gblSetFatalErrorCode(ERROR_CODE_SD_ERROR);
    forget();
    // With the SD fatal code set, each of these actions, and the event beep below, is dropped, and
    // the LEDs keep what SD_TROUBLE set.
    for (int id : {BZ_LED_NORMAL_REC_ON, BZ_LED_NORMAL_REC_OFF, BZ_LED_EVENT_REC_ON,
                   BZ_LED_PARKING_MODE, BZ_LED_EVENT_PRE, BZ_LED_SHORT_BEEP})
        BuzzerLedCtrlEx(id);
    g_usrcfg.triggerSound = 1;
    BuzzerLedCtrlEx(BZ_LED_EVENT_REC_ON);
    EXPECT_TRUE(ledCommands().empty());
    EXPECT_TRUE(beeps().empty());
    EXPECT_EQ(blue(), "off");
    EXPECT_EQ(red(), "blink 500/500");

    // The skipped action is remembered: repeating it after the code is
    // cleared still does nothing.
    BuzzerLedCtrlEx(BZ_LED_NORMAL_REC_ON);
    gblClearFatalErrorCode();
    // The dropped NORMAL_REC_ON still became the remembered action, so after the code is cleared
    // this call is a repeat and writes nothing.
    BuzzerLedCtrlEx(BZ_LED_NORMAL_REC_ON);
    EXPECT_TRUE(ledCommands().empty());

    // Patterns not skipped still run with a fatal code.
    gblSetFatalErrorCode(ERROR_CODE_SYSTEM_ERROR);
    BuzzerLedCtrlEx(BZ_LED_SHORT_BEEP_TWICE);
    BuzzerLedCtrlEx(BZ_LED_SYSTEM_TROUBLE);
    // Only the second short-beep pattern is recorded, because forget() was last called before the
    // fatal code was set, and the suppressed short beep added nothing.
    EXPECT_EQ(beeps(), std::vector<std::string>{"100/300 100/300"});
    EXPECT_EQ(blue(), "on");
    EXPECT_EQ(red(), "on");
}

TEST_F(BuzLedTest, EventBeepFollowsTheSettingAndSoundsOnEveryEvent) {
    BuzzerLedCtrlEx(BZ_LED_EVENT_REC_ON);
    EXPECT_TRUE(beeps().empty());
    g_usrcfg.triggerSound = 1;
    BuzzerLedCtrlEx(BZ_LED_EVENT_REC_ON);
    BuzzerLedCtrlEx(BZ_LED_EVENT_REC_ON);
    // Each event beeps, but the LED commands appear once, because the second call is a repeat.
    EXPECT_EQ(beeps(), (std::vector<std::string>{"100/100", "100/100"}));
    EXPECT_EQ(ledCommands(), Blink(kBlueLed, 500, 500) + Off(kRedLed));
}

TEST_F(BuzLedTest, GpsTestModeRunsOnlyTheGpsTestPatterns) {
    gblSetGPSTest2(1);
    // In GPS test mode every id below BZ_LED_GPS_TEST_OK is ignored, LEDs and beeps alike.
    for (int id = 0; id < BZ_LED_GPS_TEST_OK; ++id) BuzzerLedCtrlEx(id);
    EXPECT_TRUE(ledCommands().empty());
    EXPECT_TRUE(beeps().empty());
    BuzzerLedCtrlEx(BZ_LED_GPS_TEST_OK);
    EXPECT_EQ(ledCommands(), Blink(kBlueLed, 500, 500) + Off(kRedLed));
    EXPECT_EQ(beeps(), std::vector<std::string>{"100/300 100/300"});
}

TEST_F(BuzLedTest, AlarmOutputs) {
    struct Case {
        int type, onOff;
        const char* output;
        const char* trigger;
    } cases[] = {
        {0, 0, "alarmout1", "on"}, {0, 1, "alarmout1", "off"}, {1, 1, "alarmout2", "off"},
        {1, 0, "alarmout2", "on"}, {7, 0, "alarmout2", "on"},  {0, -3, "alarmout1", "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "," << c.onOff);
        EXPECT_EQ(AlarmOut(c.type, c.onOff), 0);
        EXPECT_EQ(led(c.output), c.trigger);
    }
    // The first case shows that "on" is written as the default-on trigger.
    EXPECT_EQ(vboard::ShellLog().front(), "echo default-on > /sys/class/leds/alarmout1/trigger");
}

TEST_F(BuzLedTest, OpenConfiguresA1500HzToneAtHalfDuty) {
    // Opening the device sets the mode, then the period, then a duty of half the period (7992 of
    // 15984).
    EXPECT_EQ(vboard::DeviceRequests("buzzer"), (Cmds{"mode 1", "period 15984", "duty 7992"}));
    BuzzerParam_t p;
    MkBuzzerParam(&p, 1, 0, 2, 100, 100);
    // Control value 0 ends with "stop", whatever pattern is passed.
    EXPECT_EQ(BuzzerCtrl(0, &p), 0);
    EXPECT_EQ(vboard::DeviceRequests("buzzer").back(), "stop");
}

TEST_F(BuzLedTest, WithoutTheDeviceBeepsFailAndLedsStillWork) {
    CloseBuzzer();
    // Removing the device node makes the open fail, so the later beep reports an invalid
    // descriptor while the LED part still runs.
    std::filesystem::remove(host("/dev/pwm3"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenBuzzer(), -1);
    BuzzerLedCtrlEx(BZ_LED_GPS_TEST_NG);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("E__,BUZLED__"), std::string::npos);
    EXPECT_NE(err.find(": failed to open(/dev/pwm3)\n"), std::string::npos);
    EXPECT_NE(err.find(": invalid fd_buzzer(-1)\n"), std::string::npos);
    EXPECT_EQ(red(), "blink 500/500");
    EXPECT_EQ(blue(), "off");
    BuzzerParam_t p{};
    EXPECT_EQ(BuzzerCtrl(1, &p), -1);
}

TEST(MkBuzzerParam, PairsSizeAndRepeat) {
    BuzzerParam_t p;
    // Repeat 3, start index 1 and six values give three on/off pairs: on 10, 30, 50 and off 20,
    // 40, 60. The unused fourth slot stays 0.
    MkBuzzerParam(&p, 3, 1, 6, 10, 20, 30, 40, 50, 60);
    EXPECT_EQ(p.size, 3);
    EXPECT_EQ(p.NumRepeat, 3);
    EXPECT_EQ(p.IdxRepeatStart, 1);
    EXPECT_EQ((std::vector<int>(p.OnTime, p.OnTime + 3)), (std::vector<int>{10, 30, 50}));
    EXPECT_EQ((std::vector<int>(p.OffTime, p.OffTime + 3)), (std::vector<int>{20, 40, 60}));
    EXPECT_EQ(p.OnTime[3], 0);
    // More than four pairs are cut to four.
    MkBuzzerParam(&p, 1, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    EXPECT_EQ(p.size, 4);
    EXPECT_EQ(p.OffTime[3], 8);
}

// Two threads driving different actions at once: the commands run as whole
// actions, one after the other, never interleaved.
TEST_F(BuzLedTest, ConcurrentActionsNeverInterleave) {
    // Each command takes a while, as shell commands do on the board.
    vboard::SetShellHandler("echo", [this](const std::vector<std::string>& w) {
        // The delay widens the window in which two threads could interleave their commands.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        // In "echo X > path", word 1 is the value and word 3 is the target file.
        std::ofstream(host(w[3]), std::ios::trunc) << w[1] << '\n';
        return 0;
    });
    auto drive = [](int a, int b) {
        for (int i = 0; i < 50; ++i) {
            BuzzerLedCtrlEx(a);
            BuzzerLedCtrlEx(b);
        }
    };
    std::thread t1(drive, BZ_LED_SD_TROUBLE, BZ_LED_NORMAL_REC_ON);
    std::thread t2(drive, BZ_LED_SYSTEM_TROUBLE, BZ_LED_PWROFF);
    t1.join();
    t2.join();
    // Restores the default echo handling for later tests.
    vboard::SetShellHandler("echo", nullptr);

    const Cmds actions[] = {Off(kBlueLed) + Blink(kRedLed, 500, 500), Blink(kBlueLed, 4000, 1000) + Off(kRedLed),
                            On(kBlueLed) + On(kRedLed), Off(kBlueLed) + Off(kRedLed)};
    const Cmds log = ledCommands();
    ASSERT_FALSE(log.empty());
    // Consumes the log in whole actions; any position where no action matches completely means
    // commands from two actions were mixed.
    for (size_t i = 0; i < log.size();) {
        const Cmds* whole = nullptr;
        for (const Cmds& a : actions)
            if (log.size() - i >= a.size() && std::equal(a.begin(), a.end(), log.begin() + long(i)))
                whole = &a;
        ASSERT_NE(whole, nullptr) << "interleaved at command " << i << ": " << log[i];
        i += whole->size();
    }
}

}  // namespace
