/*
 * Unit tests for the SD card layer on a virtual board whose card is described by the [card]
 * section of board.ini. Each test rewrites that section and prepares the card from it. It then
 * checks the size read from /proc/partitions, the latched presence flag, formatting, mounting with
 * its fallback, folder validity and the full summary. The card counts as mounted while
 * /media/mmcblk0p1 is a symlink. Tests share globals such as g_usrcfg and the full flags set
 * through the gblSet calls.
 */
#include "core/sdcard.h"

#include <gtest/gtest.h>

#include "core/orlin.h"
#include "core/util.h"
#include "test_board.h"
#include "vboard/card.h"
#include "vboard/scenario.h"

namespace {

class SdCardTest : public BoardTest {
protected:
    // Removing the mount point first means every test starts unmounted. card("") then writes an
    // empty [card] section, so the card has whatever the scenario loader gives an empty section.
    void SetUp() override {
        BoardTest::SetUp();
        std::filesystem::remove_all(host("/media/mmcblk0p1"));
        card("");
    }
    // A card as board.ini's [card] section says.
    void card(const std::string& cardSection) {
        // The section goes through board.ini and Scenario::Load as a board would read it, and
        // PrepareCard builds the card under root_ from the loaded scenario.
        write("/board.ini", "[card]\n" + cardSection);
        vboard::PrepareCard(root_, vboard::Scenario::Load(host("/board.ini")));
    }
    // After _umount nothing is left at the mount point, which is why files written there while
    // mounted are no longer visible.
    bool mounted() const { return std::filesystem::is_symlink(host("/media/mmcblk0p1")); }
};

TEST_F(SdCardTest, SizeComesFromThePartitionTable) {
    struct Case {
        // Each case replaces /proc/partitions, or removes it when partitions is nullptr.
        // GetSDSizeK must give the #blocks of the first line whose name contains mmcblk0p1; that
        // is why mmcblk0p10 wins in the second case. It gives 0 with no such line or an empty
        // file, and 524288 with no file at all.
        const char* partitions;  // nullptr: no table
        unsigned size;
    } cases[] = {
        {"major minor  #blocks  name\n\n 179 0 7822336 mmcblk0\n 179 1 7818240 mmcblk0p1\n",
         7818240},
        {"major minor  #blocks  name\n\n 179 0 7822336 mmcblk0\n 179 10 5000 mmcblk0p10\n"
         " 179 1 4000000 mmcblk0p1\n",
         5000},  // the first name that contains mmcblk0p1
        {"major minor  #blocks  name\n\n 179 0 7822336 mmcblk0\n", 0},
        {"", 0},
        {nullptr, 524288},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(host("/proc/partitions"));
        if (c.partitions) write("/proc/partitions", c.partitions);
        EXPECT_EQ(GetSDSizeK(), c.size) << (c.partitions ? c.partitions : "(none)");
    }
    // A line with an over-long word is passed over whole: the words of the
    // next line keep their places, so the card does not read as too small.
    for (size_t len : {31u, 32u, 100u, 500u}) {
        write("/proc/partitions",
              std::string(len, 'x') + " 1 2 3\n 179 0 3504096 mmcblk0\n 179 1 3500000 mmcblk0p1\n");
        EXPECT_EQ(GetSDSizeK(), 3500000u) << len;
    }
}

// ISSDDevice reports 1 while /sys/block/mmcblk0 exists. Once a call has seen the folder missing,
// it keeps returning 0 even after the folder is recreated.
TEST_F(SdCardTest, PresenceIsLatchedOnceTheCardWasSeenMissing) {
    EXPECT_EQ(ISSDDevice(), 1);
    std::filesystem::remove_all(host("/sys/block/mmcblk0"));
    EXPECT_EQ(ISSDDevice(), 0);
    std::filesystem::create_directories(host("/sys/block/mmcblk0"));
    EXPECT_EQ(ISSDDevice(), 0);
}

// The size check comes before mkdosfs. At 2999999 KiB no shell command runs at all. At 3000000 one
// mkdosfs runs and empties the card, so the normal folder is gone. A mkdosfs handler returning 1
// makes FormatSD return -1, and the handler is cleared again afterwards.
TEST_F(SdCardTest, FormatNeedsMoreThan2999999KiBAndASuccessfulMkdosfs) {
    card("size_kib = 2999999\n");
    EXPECT_EQ(FormatSD(), -1);
    EXPECT_TRUE(vboard::ShellLog().empty());

    card("size_kib = 3000000\n");
    write("/vboard/card/normal/old.mdt", "x");
    EXPECT_EQ(FormatSD(), 0);
    EXPECT_EQ(vboard::ShellLog(),
              std::vector<std::string>{"mkdosfs -F 32 -s 64 -n QTXVOL1 /dev/mmcblk0p1"});
    EXPECT_FALSE(exists("/vboard/card/normal"));

    vboard::SetShellHandler("mkdosfs", [](const std::vector<std::string>&) { return 1; });
    EXPECT_EQ(FormatSD(), -1);
    vboard::SetShellHandler("mkdosfs", nullptr);
}

// The partition is tried first, then the whole device, with one "failed to mount()" per failed
// try. partition_mounts = 0 costs one error but still succeeds. Both counts at 0, or no card
// inserted, give -1 after two errors. Each success is unmounted, so the next case and the final
// _umount start with nothing mounted.
TEST_F(SdCardTest, MountFallsBackToTheWholeDevice) {
    struct Case {
        const char* cardSection;
        int result;
        int mountErrors;  // "failed to mount()" lines
    } cases[] = {
        {"", 0, 0},
        {"partition_mounts = 0\n", 0, 1},
        {"partition_mounts = 0\ndevice_mounts = 0\n", -1, 2},
        {"inserted = 0\n", -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cardSection);
        card(c.cardSection);
        testing::internal::CaptureStderr();
        EXPECT_EQ(_mount(STORAGE_TYPE_SD), c.result);
        const std::string err = testing::internal::GetCapturedStderr();
        size_t n = 0;
        // Each search restarts one past the previous hit, so every occurrence is counted once.
        for (size_t p = err.find("failed to mount()"); p != std::string::npos;
             p = err.find("failed to mount()", p + 1))
            ++n;
        EXPECT_EQ(int(n), c.mountErrors) << err;
        EXPECT_EQ(mounted(), c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(_umount(STORAGE_TYPE_SD), 0);
        }
    }
    EXPECT_EQ(_umount(STORAGE_TYPE_SD), -1);  // not mounted
    EXPECT_EQ(_mount(STORAGE_TYPE_UNKNOWN), -1);
}

// set.ini written through the mount point disappears after _umount and returns after a new _mount.
// CheckSDValidity fails while unmounted and passes once mounted again.
TEST_F(SdCardTest, FilesAreVisibleOnlyWhileMounted) {
    ASSERT_EQ(_mount(STORAGE_TYPE_SD), 0);
    EXPECT_EQ(MountCheck(), 1);
    ASSERT_EQ(MakeFsSDTree(), 0);
    write("/media/mmcblk0p1/config/set.ini", "[SET]\n");
    ASSERT_EQ(_umount(STORAGE_TYPE_SD), 0);
    EXPECT_EQ(MountCheck(), 0);
    EXPECT_FALSE(exists("/media/mmcblk0p1/config/set.ini"));
    EXPECT_EQ(CheckSDValidity(), -1);
    ASSERT_EQ(_mount(STORAGE_TYPE_SD), 0);
    EXPECT_EQ(read("/media/mmcblk0p1/config/set.ini"), "[SET]\n");
    EXPECT_EQ(CheckSDValidity(), 0);
}

TEST_F(SdCardTest, ValidityNeedsEveryFolderAndASettingsFile) {
    ASSERT_EQ(_mount(STORAGE_TYPE_SD), 0);
    const char* folders[] = {"normal", "recsw", "gsnr", "log", "config"};
    // For each required folder the card is emptied, rebuilt and given a settings file, checked
    // valid, then stripped of just that folder and checked invalid.
    for (const char* missing : folders) {
        SCOPED_TRACE(missing);
        std::filesystem::remove_all(host("/vboard/card"));
        std::filesystem::create_directories(host("/vboard/card"));
        ASSERT_EQ(MakeFsSDTree(), 0);
        write("/media/mmcblk0p1/config/set.ini", "[SET]\n");
        EXPECT_EQ(CheckSDValidity(), 0);
        std::filesystem::remove_all(host(std::string("/media/mmcblk0p1/") + missing));
        EXPECT_EQ(CheckSDValidity(), -1);
    }
    std::filesystem::remove_all(host("/vboard/card"));
    std::filesystem::create_directories(host("/vboard/card"));
    ASSERT_EQ(MakeFsSDTree(), 0);
    // A directory named set.ini is refused, while the empty regular file written below passes, so
    // only the kind of entry matters, not its content.
    std::filesystem::create_directories(host("/media/mmcblk0p1/config/set.ini"));
    EXPECT_EQ(CheckSDValidity(), -1);  // a folder is no settings file
    std::filesystem::remove_all(host("/media/mmcblk0p1/config/set.ini"));
    write("/media/mmcblk0p1/config/set.ini", "");
    std::filesystem::remove_all(host("/media/mmcblk0p1/software"));
    EXPECT_EQ(CheckSDValidity(), 0);  // the installer folder is not needed
}

// The menu's format while recording, with no settings file on the card or in
// flash: the card gets the factory settings, the running ones stay.
TEST_F(SdCardTest, FormatWithoutSettingsFileWritesDefaultsAndKeepsTheRunningSettings) {
    ASSERT_EQ(_mount(STORAGE_TYPE_SD), 0);
    ASSERT_EQ(MakeFsSDTree(), 0);
    UserConfig defaults;
    SetDefaultParameter(&defaults);
    g_usrcfg = defaults;
    g_usrcfg.resolution = 5;
    g_usrcfg.recAudio = 0;
    const UserConfig running = g_usrcfg;

    // The rebuild returns 1 and leaves g_usrcfg equal to the running settings, resolution 5 and
    // audio off. The card is mounted again before set.ini is read back.
    ASSERT_EQ(ResetSD_Rebuild(), 1);
    EXPECT_TRUE(g_usrcfg == running);
    ASSERT_EQ(_mount(STORAGE_TYPE_SD), 0);
    UserConfig onCard = running;  // read over them: the settings that differ come from the file
    ASSERT_EQ(ReadConfigFile(&onCard, 0), 0);
    EXPECT_TRUE(onCard == defaults);
}

// No full flag gives 0. Normal full alone gives 2 at resolution 5 and 30 fps, but 0 at 15 fps or
// at resolution 4. All three full give 1 at resolution 3 and 2 at resolution 5. Gsnr and recsw
// without normal give 0.
TEST_F(SdCardTest, FullSummary) {
    struct Case {
        int normal, gsnr, recsw, resolution, fps, result;
    } cases[] = {
        {0, 0, 0, 5, 30, 0}, {1, 0, 0, 5, 30, 2}, {1, 0, 0, 5, 15, 0}, {1, 0, 0, 4, 30, 0},
        {1, 1, 1, 3, 30, 1}, {1, 1, 1, 5, 30, 2}, {0, 1, 1, 5, 30, 0},
    };
    for (const Case& c : cases) {
        gblSetNormalFull(c.normal);
        gblSetGsnrFull(c.gsnr);
        gblSetRecswFull(c.recsw);
        g_usrcfg.resolution = c.resolution;
        g_usrcfg.fps = c.fps;
        EXPECT_EQ(ISSDFull(), c.result) << c.normal << c.gsnr << c.recsw << " " << c.resolution
                                        << "@" << c.fps;
    }
}

}  // namespace
