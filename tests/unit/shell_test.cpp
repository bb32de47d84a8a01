/*
 * Tests the board's Shell emulation, which knows a few command forms: echo into a file, cp -f and
 * -rf, mkdosfs on the card partition, sync and reboot -f. It runs them under the board root and
 * returns 0 on success, 1 on failure and 127 for any other text. Every command is appended to the
 * shell log.
 */
#include "board/shell.h"

#include <gtest/gtest.h>

#include "test_board.h"

namespace {

using ShellTest = BoardTest;

TEST_F(ShellTest, EchoWritesTheWordAndALineEndUnderTheBoardRoot) {
    EXPECT_EQ(Shell("echo none > /sys/class/leds/alarmout1/trigger"), 0);
    EXPECT_EQ(read("/sys/class/leds/alarmout1/trigger"), "none\n");
    EXPECT_EQ(Shell("echo 500 > /sys/class/leds/alarmout1/delay_on"), 0);
    EXPECT_EQ(read("/sys/class/leds/alarmout1/delay_on"), "500\n");
    // A missing device folder makes the command fail, as on the board.
    EXPECT_EQ(Shell("echo 1 > /sys/bus/spi/drivers/bma2x2_spi/spi0.0/offset"), 1);
}

TEST_F(ShellTest, CopyFileIntoAFolderOrOntoAFile) {
    write("/media/mmcblk0p1/config/set.ini", "[SET]\nFPS=30\n");
    EXPECT_EQ(Shell("cp -f /media/mmcblk0p1/config/set.ini /home/root/"), 0);
    EXPECT_EQ(read("/home/root/set.ini"), "[SET]\nFPS=30\n");
    EXPECT_EQ(Shell("cp -rf /home/root/set.ini /home/root/system/set.ini"), 0);
    EXPECT_EQ(read("/home/root/system/set.ini"), "[SET]\nFPS=30\n");
    EXPECT_EQ(Shell("cp -f /media/mmcblk0p1/software/setup.exe /home/root/"), 1);
}

// mkdosfs needs /sys/block/mmcblk0 as its inserted card. It then empties /vboard/card and writes
// the -n label, with a line end, to /vboard/card.label.
TEST_F(ShellTest, MkdosfsEmptiesTheCardAndKeepsTheLabel) {
    write("/vboard/card/normal/a.mdt", "x");
    EXPECT_EQ(Shell("mkdosfs -F 32 -s 64 -n QTXVOL1 /dev/mmcblk0p1"), 1);  // no card inserted
    std::filesystem::create_directories(host("/sys/block/mmcblk0"));
    EXPECT_EQ(Shell("mkdosfs -F 32 -s 64 -n QTXVOL1 /dev/mmcblk0p1"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(host("/vboard/card")));
    EXPECT_EQ(read("/vboard/card.label"), "QTXVOL1\n");
}

TEST_F(ShellTest, UnknownFormsAnswer127AndEverythingIsRecorded) {
    // Most entries are near-misses of known forms: a relative echo target, cp without a
    // destination, mkdosfs on another device, sync with an argument.
    const char* unknown[] = {"rm -rf /", "echo hello",        "cp a b",    "mkdosfs /dev/sda",
                             "reboot",   "sync now",          "",          "ls /media",
                             "cp -f /a", "echo x > relative", "halt -f"};
    for (const char* cmd : unknown) EXPECT_EQ(Shell(cmd), 127) << cmd;
    EXPECT_EQ(Shell("sync"), 0);
    const auto log = vboard::ShellLog();
    ASSERT_EQ(log.size(), std::size(unknown) + 1);
    EXPECT_EQ(log.back(), "sync");
    EXPECT_EQ(log.front(), "rm -rf /");
}

struct RebootRequested {};

// A set handler is run for the reboot, and here it throws to show the call. Without a handler the
// process exits with kRebootExitStatus, which only a death test can observe.
TEST_F(ShellTest, RebootNeverReturns) {
    board::setRebootHandler([] { throw RebootRequested{}; });
    EXPECT_THROW(Shell("reboot -f"), RebootRequested);
    board::setRebootHandler(nullptr);
    EXPECT_EXIT(Shell("reboot -f"), testing::ExitedWithCode(board::kRebootExitStatus), "");
}

}  // namespace
