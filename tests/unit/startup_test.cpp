/*
 * Runs the start-up's card, settings and main-loop steps on a simulated board. Each case gets a
 * fresh board through TearDown and SetUp, describes its card in the [card] section of board.ini,
 * and seeds files on the card and in flash. It then calls one step: InitRecorder,
 * ManageConfigFile, SetGlobalConfig, MainLoopPass or ResetSD_Rebuild. Finally it checks the return
 * value, the files, the shell log and whether the card ended mounted.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include "board_io.h"
#include "core/adckey.h"
#include "core/config.h"
#include "core/orlin.h"
#include "core/sdcard.h"
#include "core/util.h"
#include "vboard/card.h"
#include "vboard/scenario.h"

namespace {

// A board with a card as the [card] section says, seeded with card and flash
// files.
class StartupTest : public BoardIoTest {
protected:
    // The mount point is removed before the card is prepared, so nothing mounted by an earlier
    // case leaks in. TZ is set to UTC so that local-time conversions agree with the UTC seconds
    // the tests compare.
    void SetUp() override {
        BoardIoTest::SetUp();
        std::filesystem::remove_all(host("/media/mmcblk0p1"));
        setenv("TZ", "UTC", 1);
        tzset();
        card("");
    }
    // This is also called by hand at the top of each table case, paired with SetUp, so that each
    // case starts from an unmounted, freshly prepared board.
    void TearDown() override {
        _umount(STORAGE_TYPE_SD);
        BoardIoTest::TearDown();
    }
    // An empty section gives the default card, which the matrix shows mounts and is large enough.
    void card(const std::string& section) {
        write("/board.ini", "[card]\n" + section);
        vboard::PrepareCard(root_, vboard::Scenario::Load(host("/board.ini")));
    }
    // The card's folder tree and a settings file, written straight into the
    // card's contents.
    void cardTree(const std::string& setIni = "[SET]\nRESOLUTION=3\n") {
        for (const char* d : {"normal", "recsw", "gsnr", "log", "config", "software"})
            std::filesystem::create_directories(host(std::string("/vboard/card/") + d));
        // An empty setIni leaves the card with no config/set.ini, which is how the settings cases
        // express a missing card copy.
        if (!setIni.empty()) write("/vboard/card/config/set.ini", setIni);
    }
    // A mounted card shows up as a symlink at the mount point.
    bool mounted() const { return std::filesystem::is_symlink(host("/media/mmcblk0p1")); }
    // rfind with position 0 is a prefix test, so any logged command beginning with mkdosfs counts
    // as a format.
    bool formatted() const {
        for (const std::string& c : vboard::ShellLog())
            if (c.rfind("mkdosfs", 0) == 0) return true;
        return false;
    }
};

// The size rows fix the limit exactly: 3499999 KiB returns -4 and 3500000 KiB returns 0. With no
// folders, counter 2 returns -2 and stays 2. Counter 3 formats, returns 0 and resets the counter
// to 0.
TEST_F(StartupTest, CardPreparationMatrix) {
    struct Case {
        const char* name;
        const char* cardSection;
        bool tree;
        const char* counter;  // format counter before, nullptr: none
        bool resetHeld;
        int result;
        bool format;
        const char* counterAfter;  // nullptr: unchanged / absent
    } cases[] = {
        {"too small", "size_kib = 3499999\n", true, nullptr, false, -4, false, nullptr},
        {"smallest size", "size_kib = 3500000\n", true, nullptr, false, 0, false, nullptr},
        {"partition fails, device mounts", "partition_mounts = 0\n", true, nullptr, false, 0,
         false, nullptr},
        {"unmountable", "partition_mounts = 0\ndevice_mounts = 0\n", true, nullptr, false, -2,
         false, nullptr},
        {"no folders", "", false, nullptr, false, -2, false, nullptr},
        {"counter 2", "", false, "2", false, -2, false, "2"},
        {"counter 3 formats", "", false, "3", false, 0, true, "0"},
        {"reset key held formats", "", true, "1", true, 0, true, "0"},
        {"unformatted card formats", "formatted = 0\n", false, "3", false, 0, true, "0"},
        {"format fails", "size_kib = 2999999\n", false, "3", false, -1, true, "3"},
        // Last: once seen missing, the card stays missing for the run.
        {"no card", "inserted = 0\n", true, nullptr, false, -4, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first pass unmounts what SetUp prepared; that is harmless because SetUp immediately
        // prepares again.
        TearDown();
        SetUp();
        card(c.cardSection);
        if (c.tree) cardTree();
        if (c.counter) write("/home/root/do_format", c.counter);
        pressKey(GPIO_NUM_KEY_RESET, c.resetHeld);
        // The SD error is set beforehand so that the check below shows a successful format clears
        // the fatal error.
        gblSetFatalErrorCode(ERROR_CODE_SD_ERROR);
        EXPECT_EQ(InitRecorder(), c.result);
        if (c.format && c.result == 0) {
            EXPECT_TRUE(formatted());
            EXPECT_EQ(gblGetFatalErrorCode(), 0);
            // The format log tells the two triggers apart: "Manual format" when the reset key was
            // held, "Auto format" when the counter forced it.
            EXPECT_NE(read("/home/root/system/format.log").find(c.resetHeld ? "Manual format"
                                                                             : "Auto format"),
                      std::string::npos);
        } else if (!c.format) {
            EXPECT_FALSE(formatted());
        }
        if (c.counterAfter) {
            EXPECT_EQ(read("/home/root/do_format"), c.counterAfter);
        }
        // A zero result must also leave a mounted card that passes the validity check.
        if (c.result == 0) {
            EXPECT_TRUE(mounted());
            EXPECT_EQ(CheckSDValidity(), 0);
        }
    }
}

// The card copy wins whenever it exists and is copied over flash; a flash-only copy is copied to
// the card. A difference only in MAXPANIC leaves flash untouched, and the resolution falls back to
// 3.
TEST_F(StartupTest, SettingsReconciliation) {
    const std::string cardIni = "[SET]\nRESOLUTION=5\nFPS=15\n";
    const std::string flashIni = "[SET]\nRESOLUTION=2\nFPS=10\n";
    struct Case {
        const char* name;
        const char* card;   // nullptr: missing
        const char* flash;  // nullptr: missing
        int resolution;     // g_usrcfg afterwards
        const char* cardAfter;
        const char* flashAfter;  // nullptr: same as card afterwards
    } cases[] = {
        {"card only", cardIni.c_str(), nullptr, 5, cardIni.c_str(), nullptr},
        {"both differ", cardIni.c_str(), flashIni.c_str(), 5, cardIni.c_str(), nullptr},
        {"flash only", nullptr, flashIni.c_str(), 2, flashIni.c_str(), nullptr},
        // maxPanic is not compared: the flash copy stays as it was.
        {"same but maxPanic", "[SET]\nMAXPANIC=5\n", "[SET]\nMAXPANIC=10\n", 3,
         "[SET]\nMAXPANIC=5\n", "[SET]\nMAXPANIC=10\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        cardTree(c.card ? c.card : "");
        // Removing the whole flash folder makes the flash copy missing unless the case writes one.
        std::filesystem::remove_all(host("/home/root/system"));
        if (c.flash) write("/home/root/system/set.ini", c.flash);
        ASSERT_EQ(_mount(STORAGE_TYPE_SD), 0);
        EXPECT_EQ(ManageConfigFile(), 0);
        EXPECT_EQ(g_usrcfg.resolution, c.resolution);
        EXPECT_EQ(read("/media/mmcblk0p1/config/set.ini"), c.cardAfter);
        EXPECT_EQ(read("/home/root/system/set.ini"), c.flashAfter ? c.flashAfter : c.cardAfter);
    }
    // Neither copy: the factory default file on the card and in flash.
    TearDown();
    SetUp();
    cardTree("");
    std::filesystem::remove_all(host("/home/root/system"));
    ASSERT_EQ(_mount(STORAGE_TYPE_SD), 0);
    EXPECT_EQ(ManageConfigFile(), 0);
    const std::string written = read("/media/mmcblk0p1/config/set.ini");
    EXPECT_EQ(written.rfind("[SET]\n", 0), 0u);
    EXPECT_EQ(read("/home/root/system/set.ini"), written);
    // The factory default file is recognised by its recording mode of 3.
    EXPECT_EQ(g_usrcfg.recMode, 3);
}

// The log quota follows logSavingHour: 168 gives 0x11800000, 744 gives 0x4D800000, and 24 and 0
// both give 0x5000000. The lens_test marker on the card turns on lens test mode.
TEST_F(StartupTest, InitialRunStateAndLogQuota) {
    struct Case {
        int hours;
        unsigned quota;
    } cases[] = {{168, 0x11800000u}, {744, 0x4D800000u}, {24, 0x5000000u}, {0, 0x5000000u}};
    write("/vboard/card/lens_test", "");
    ASSERT_EQ(_mount(STORAGE_TYPE_SD), 0);
    for (const Case& c : cases) {
        // Each pass starts from quit 1 to show that SetGlobalConfig moves it to 2.
        gblSetQuit(1);
        g_usrcfg.logSavingHour = c.hours;
        SetGlobalConfig(0);
        EXPECT_EQ(gblGetLogQuota(), c.quota) << c.hours;
        EXPECT_EQ(gblGetQuit(), 2);
        EXPECT_EQ(gblGetRecordMode(), 144);
        EXPECT_EQ(gblGetRecordStatus(), 0x1000);
        EXPECT_EQ(gblGetLensTestMode(), 1);
        EXPECT_EQ(gblGetHideUI(), 0);
    }
}

// quit held at 1 (a file that never closes): the main loop forces 0 once the
// current second is more than 5 past the second it first saw 1, i.e. between
// 5 and 6 s later.
TEST_F(StartupTest, ClosingTimeOutForcesTheEndAfterFiveSeconds) {
    // Starting 0, 0.3 and 0.999 s into a second shows the 5-to-6-second window holds wherever in
    // the second quit first became 1.
    for (int64_t startUs : {0, 300000, 999000}) {
        SCOPED_TRACE(startUs);
        TearDown();
        SetUp();
        clock_.setWall({1367409600, 0});
        clock_.advanceUs(startUs);
        clock_.setAutoAdvance(true);
        gblSetQuit(1);
        const int64_t t0 = clock_.monoNowUs();
        int64_t forced = -1;
        // Each pass advances 50 ms, so 200 passes cap the wait at 10 s. If the loop never forces
        // the end, forced stays -1 and the assertion after it fails.
        for (int pass = 0; pass < 200 && forced < 0; ++pass) {
            clock_.advanceUs(50000);
            if (MainLoopPass()) forced = clock_.monoNowUs();
        }
        ASSERT_GE(forced, 0);
        EXPECT_GE(forced - t0, 5000000);
        EXPECT_LE(forced - t0, 6000000 + 50000 + 300000);  // one pass plus the close sleeps
        EXPECT_EQ(gblGetShutdown(), 1);
    }
}

TEST_F(StartupTest, RunningLoopPassKeepsGoing) {
    // Right after SetGlobalConfig the pass returns 0 and does not shut down. Setting quit to 0
    // makes the next pass return 1 and set shutdown.
    SetGlobalConfig(0);
    EXPECT_EQ(MainLoopPass(), 0);
    EXPECT_EQ(gblGetShutdown(), 0);
    gblSetQuit(0);
    // Auto-advance lets any sleeps on the closing path move the clock instead of stalling.
    clock_.setAutoAdvance(true);
    EXPECT_EQ(MainLoopPass(), 1);
    EXPECT_EQ(gblGetShutdown(), 1);
}

// The format keeps the user's settings and the PC installer.
TEST_F(StartupTest, RebuildKeepsSettingsAndInstaller) {
    const std::string cardIni = "[SET]\nRESOLUTION=5\n";
    const std::string flashIni = "[SET]\nRESOLUTION=2\n";
    struct Case {
        const char* name;
        const char* cardSection;
        bool cardCopy, flashCopy;
        const char* expected;  // nullptr: the default file
    } cases[] = {
        {"card copy", "", true, true, cardIni.c_str()},
        {"flash copy", "", false, true, flashIni.c_str()},
        {"neither", "", false, false, nullptr},
        // A card that does not mount before the format still gets the user's
        // settings from flash, not the defaults.
        {"unmountable card", "formatted = 0\n", true, true, flashIni.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        card(c.cardSection);
        cardTree(c.cardCopy ? cardIni : "");
        write("/vboard/card/pcsw/setup.exe", "installer");
        write("/vboard/card/normal/old.mdt", "old");
        std::filesystem::remove_all(host("/home/root/system"));
        std::filesystem::remove(host("/home/root/set.ini"));
        if (c.flashCopy) write("/home/root/system/set.ini", flashIni);
        // The sequence counters are set to 77 first, so their reset to 1 by the rebuild is
        // visible.
        gbl.file_seq_normal = gbl.file_seq_recsw = gbl.file_seq_gsnr = 77;

        // The rebuild returns 1 on success (0 when mkdosfs fails, as below) and leaves the card
        // unmounted.
        EXPECT_EQ(ResetSD_Rebuild(), 1);
        EXPECT_FALSE(mounted());
        EXPECT_EQ(gbl.file_seq_normal, 1u);
        EXPECT_EQ(gbl.file_seq_gsnr, 1u);
        EXPECT_FALSE(exists("/vboard/card/normal/old.mdt"));
        const std::string restored = read("/vboard/card/config/set.ini");
        if (c.expected) {
            EXPECT_EQ(restored, c.expected);
        } else {
            // The default settings file is recognised by its 30 lines.
            int lines = 0;
            for (char ch : restored) lines += ch == '\n';
            EXPECT_EQ(lines, 30);
        }
        // The installer move from pcsw to software is checked only for the default card. The
        // unformatted card is not expected to keep it.
        if (!c.cardSection[0]) {
            EXPECT_EQ(read("/vboard/card/software/setup.exe"), "installer");
        }
        for (const char* d : {"config", "software", "normal", "gsnr", "recsw", "log"})
            EXPECT_TRUE(std::filesystem::is_directory(host(std::string("/vboard/card/") + d)));
    }
}

// When mkdosfs reports failure, the rebuild returns 0, leaves the card unmounted and deletes
// nothing from it.
TEST_F(StartupTest, RebuildFailsCleanlyWhenTheFormatFails) {
    cardTree();
    vboard::SetShellHandler("mkdosfs", [](const std::vector<std::string>&) { return 1; });
    EXPECT_EQ(ResetSD_Rebuild(), 0);
    vboard::SetShellHandler("mkdosfs", nullptr);
    EXPECT_FALSE(mounted());
    EXPECT_TRUE(exists("/vboard/card/config/set.ini"));  // nothing lost
}

}  // namespace
