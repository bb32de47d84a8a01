// The virtual board's framebuffer device and fbshot's pictures of it.
#include <gtest/gtest.h>

#include <cerrno>

#include "board/fb.h"
#include "test_board.h"
#include "tools/fbshot.h"
#include "vboard/devices.h"
#include "vboard/fb.h"

namespace {

class FbDeviceTest : public BoardTest {
protected:
    // Runs the board's own setup first, then creates the framebuffer device that each test opens
    // as /dev/fb2.
    void SetUp() override {
        BoardTest::SetUp();
        vboard::MakeFramebufferDevice(root_);
    }
};

TEST_F(FbDeviceTest, FreshOsdHoldsUnclearedMemory) {
    // 691200 bytes is 720 x 480 pixels at 16 bits each, and 1440 is one row of 720 two-byte
    // pixels; a fresh device holds 0xff in every byte.
    EXPECT_EQ(read("/dev/fb2"), std::string(691200, '\xff'));
    const int fd = board::FramebufferOpen("/dev/fb2");
    ASSERT_GE(fd, 0);
    fb_fix_screeninfo fix{};
    fb_var_screeninfo var{};
    ASSERT_EQ(board::FramebufferFixedInfo(fd, &fix), 0);
    ASSERT_EQ(board::FramebufferVarInfo(fd, &var), 0);
    EXPECT_EQ(fix.smem_len, 691200u);
    EXPECT_EQ(fix.line_length, 1440u);
    EXPECT_EQ(var.xres, 720u);
    EXPECT_EQ(var.yres_virtual, 480u);
    EXPECT_EQ(var.bits_per_pixel, 16u);
    EXPECT_EQ(var.red.offset, 11u);
    EXPECT_EQ(var.green.length, 6u);
    EXPECT_EQ(var.vmode & FB_VMODE_INTERLACED, unsigned(FB_VMODE_INTERLACED));

    // The memory is the file, shared; a longer mapping than it is refused.
    errno = 0;
    // A mapping one byte longer than smem_len fails with EINVAL; the full length maps.
    EXPECT_EQ(board::FramebufferMap(fd, 691201), nullptr);
    EXPECT_EQ(errno, EINVAL);
    auto* units = static_cast<uint16_t*>(board::FramebufferMap(fd, 691200));
    ASSERT_NE(units, nullptr);
    // Unit 1 covers bytes 2 and 3; after unmapping, the file holds 0x1234 with the low byte first,
    // so writes through the mapping land in the file.
    units[1] = 0x1234;
    EXPECT_EQ(board::FramebufferUnmap(units, 691200), 0);
    EXPECT_EQ(read("/dev/fb2").substr(2, 2), "\x34\x12");

    // The board's usual fault file fails the next request.
    write("/vboard/fb2.fail", "1");
    // The fault file fails exactly one request with EIO: the call after it succeeds again, and the
    // request log records "failed (injected)" in its place.
    errno = 0;
    EXPECT_EQ(board::FramebufferVarInfo(fd, &var), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(board::FramebufferVarInfo(fd, &var), 0);
    EXPECT_EQ(board::FramebufferClose(fd), 0);
    errno = 0;
    // After the close, the same descriptor gives EBADF.
    EXPECT_EQ(board::FramebufferVarInfo(fd, &var), -1);  // closed
    EXPECT_EQ(errno, EBADF);
    // The log holds every request in order, including the injected failure; the call on the closed
    // descriptor adds nothing after "close".
    EXPECT_EQ(vboard::DeviceRequests("fb2"),
              (std::vector<std::string>{"open", "FBIOGET_FSCREENINFO", "FBIOGET_VSCREENINFO",
                                        "mmap 691200", "munmap 691200", "failed (injected)",
                                        "FBIOGET_VSCREENINFO", "close"}));
}

TEST_F(FbDeviceTest, RefusalsByRequestWithTheirErrno) {
    // Each line of the refuse file names a request with an optional errno: 22 gives EINVAL, and a
    // bare "mmap" is refused with EIO.
    write("/vboard/fb2.refuse", "FBIOGET_VSCREENINFO 22\nmmap\n");
    const int fd = board::FramebufferOpen("/dev/fb2");
    ASSERT_GE(fd, 0);
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    EXPECT_EQ(board::FramebufferFixedInfo(fd, &fix), 0);
    // Unlike the fault file, a refusal holds on every call.
    for (int i = 0; i < 2; ++i) {  // every time, not once
        errno = 0;
        EXPECT_EQ(board::FramebufferVarInfo(fd, &var), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(board::FramebufferMap(fd, 16), nullptr);
    EXPECT_EQ(errno, EIO);
    board::FramebufferClose(fd);
    // Entry 2 follows "open" and "FBIOGET_FSCREENINFO".
    EXPECT_EQ(vboard::DeviceRequests("fb2")[2], "FBIOGET_VSCREENINFO refused (EINVAL)");
}

TEST_F(FbDeviceTest, VariableInformationIsKeptOnTheBoard) {
    fb_var_screeninfo var = vboard::FramebufferVar("/dev/fb2");
    var.xres = 721;
    var.bits_per_pixel = 32;
    var.blue = {0, 8, 0};
    var.vmode = 0;
    // The variable information is stored on the board; fields left unchanged, such as yres at 480,
    // read back as before.
    vboard::SetFramebufferVar("/dev/fb2", var);
    const fb_var_screeninfo back = vboard::FramebufferVar("/dev/fb2");
    EXPECT_EQ(back.xres, 721u);
    EXPECT_EQ(back.bits_per_pixel, 32u);
    EXPECT_EQ(back.blue.length, 8u);
    EXPECT_EQ(back.vmode, 0u);
    EXPECT_EQ(back.yres, 480u);
}

// In OsdView, unit 0x0000 is the key and is shown as grey 200; blue 1 of 31 scales to 8, and red
// 0xF800 gives (255, 0, 0).
TEST(FbshotTest, ViewsOfTheOsd) {
    // Key, red, white, black (0x0001, which the display shows as (0, 0, 8)).
    const uint16_t rgb565[] = {0x0000, 0xF800, 0xFFFF, 0x0001};
    const fbshot::Units u{rgb565, 4, 1, 4};
    const fbshot::Picture osd = fbshot::OsdView(u);
    EXPECT_EQ(osd.width, 4);
    EXPECT_EQ(std::vector<uint8_t>(osd.rgba.begin(), osd.rgba.end()),
              (std::vector<uint8_t>{200, 200, 200, 255, 255, 0, 0, 255, 255, 255, 255, 255, 0, 0, 8, 255}));
    // Only the first unit equals the key.
    EXPECT_EQ(fbshot::KeyUnits(u), 1);

    const uint16_t rgb555[] = {0x7C00, 0x03E0, 0x001F, 0x0000};
    // Each channel is given as {offset, length, ...}, so red takes bits 10 to 14, and 0x7C00 gives
    // red 31, which scales to 255.
    const fbshot::Units u555{rgb555, 4, 1, 4, fbshot::UnitLayout{{10, 5, 0}, {5, 5, 0}, {0, 5, 0}}};
    const fbshot::Picture p555 = fbshot::OsdView(u555);
    EXPECT_EQ(std::vector<uint8_t>(p555.rgba.begin(), p555.rgba.begin() + 12),
              (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}));

    // On the TV: keyed, the key shows the bars (white on the left); not
    // keyed, the key is black; window off, only the bars.
    const fbshot::Picture keyed = fbshot::TvView(u, fbshot::OsdWindow{});
    // The keyed key shows the first bar at 191 grey, while red stays opaque.
    EXPECT_EQ(std::vector<uint8_t>(keyed.rgba.begin(), keyed.rgba.begin() + 8),
              (std::vector<uint8_t>{191, 191, 191, 255, 255, 0, 0, 255}));
    const fbshot::Picture plain = fbshot::TvView(u, fbshot::OsdWindow{true, false, 0});
    EXPECT_EQ(std::vector<uint8_t>(plain.rgba.begin(), plain.rgba.begin() + 4),
              (std::vector<uint8_t>{0, 0, 0, 255}));
    const fbshot::Picture off = fbshot::TvView(u, fbshot::OsdWindow{false, true, 0});
    EXPECT_EQ(std::vector<uint8_t>(off.rgba.begin() + 4, off.rgba.begin() + 8),
              (std::vector<uint8_t>{191, 191, 0, 255}));  // the second bar, yellow
}

TEST_F(FbDeviceTest, PicturesRoundTripThroughPng) {
    // Three by two RGBA pixels take 24 bytes, here 0, 10, … 230.
    fbshot::Picture p{3, 2, {}};
    for (int i = 0; i < 24; ++i) p.rgba.push_back(uint8_t(i * 10));
    std::string error;
    ASSERT_TRUE(fbshot::WritePng(host("/p.png"), p, &error)) << error;
    fbshot::Picture back;
    ASSERT_TRUE(fbshot::ReadPng(host("/p.png"), &back, &error)) << error;
    EXPECT_EQ(back, p);
    // A missing file fails, and the error names the path.
    EXPECT_FALSE(fbshot::ReadPng(host("/none.png"), &back, &error));
    EXPECT_NE(error.find("none.png"), std::string::npos);
}

}  // namespace
