// The OSD window control and the video output selection on the virtual
// board: the start-up's requests and what the TV then shows, the window
// calls with refused requests, the handle family, the sysfs files.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "board/fb.h"
#include "board_io.h"
#include "app/startup.h"
#include "display/osd.h"
#include "gxlib/gx.h"
#include "tools/fbshot.h"
#include "vboard/fb.h"
#include "trace_lines.h"

namespace {

namespace fs = std::filesystem;
using Requests = std::vector<std::string>;

// Board paths of display channel 0's sysfs files, which SelectVideoOutput writes; filesystem calls
// reach them through host().
constexpr char kOutput[] = "/sys/class/davinci_display/ch0/output";
constexpr char kMode[] = "/sys/class/davinci_display/ch0/mode";

class OsdTest : public BoardIoTest {
protected:
    // The fixture's own open adds "open" to fb2's request log; requests() drops that first entry.
    void SetUp() override {
        BoardIoTest::SetUp();
        fd_ = board::FramebufferOpen("/dev/fb2");
        ASSERT_GE(fd_, 0);
    }
    // Closes only while the test still owns the descriptor; the start-up test sets fd_ to -1 after
    // closing it itself.
    void TearDown() override {
        if (fd_ >= 0) board::FramebufferClose(fd_);
        BoardIoTest::TearDown();
    }
    // The framebuffer's requests after the open.
    Requests requests() const {
        Requests r = vboard::DeviceRequests("fb2");
        // Drops the fixture's own "open" so a test sees only the requests its calls made.
        r.erase(r.begin());
        return r;
    }
    int fd_ = -1;
};

// The start-up's framebuffer steps: exactly the window, zoom, size and
// keying requests in their order, the composite output selected, and a TV
// picture of nothing but the video (every OSD pixel keyed away).
TEST_F(OsdTest, StartUpShowsOnlyTheVideo) {
    // Closes the fixture's descriptor and deletes the log, so the log then holds only
    // InitFrameBuffer's requests, starting from its own open.
    board::FramebufferClose(fd_);
    fd_ = -1;
    fs::remove(host("/vboard/fb2.log"));
    ASSERT_EQ(InitFrameBuffer(), 0);
    // 720 x 480 units of 2 bytes each is 691200, the mapped size. The pixels are copied before
    // gx_close unmaps them.
    std::vector<uint16_t> units(size_t(720) * 480);
    std::memcpy(units.data(), gx_fb_osd.mapped, units.size() * 2);
    gx_close();
    // The window is switched off around the zoom, size and first blend request and off again
    // around a second blend request, each time turned back on afterwards, before the unmap and
    // close.
    EXPECT_EQ(vboard::DeviceRequests("fb2"),
              (Requests{"open", "FBIOGET_FSCREENINFO", "FBIOGET_VSCREENINFO", "mmap 691200",
                        "FBIO_ENABLE_DISABLE_WIN 0", "FBIO_SETZOOM 0 1 1", "FBIOGET_VSCREENINFO",
                        "FBIOPUT_VSCREENINFO 720x480 virtual 720x480 bpp 16 vmode 0 nonstd 0",
                        "FBIO_SET_BITMAP_BLEND_FACTOR 0 1 0", "FBIO_ENABLE_DISABLE_WIN 1",
                        "FBIO_ENABLE_DISABLE_WIN 0", "FBIO_SET_BITMAP_BLEND_FACTOR 0 1 0",
                        "FBIO_ENABLE_DISABLE_WIN 1", "munmap 691200", "close"}));
    // The start-up selects the composite output in NTSC.
    EXPECT_EQ(read(kOutput), "COMPOSITE\n");
    EXPECT_EQ(read(kMode), "NTSC\n");

    // After the size request the interlace bit is clear, while the bit depth and the green field
    // length are kept as the driver set them.
    const fb_var_screeninfo var = vboard::FramebufferVar("/dev/fb2");
    EXPECT_EQ(var.vmode & FB_VMODE_INTERLACED, 0u) << "progressive";
    EXPECT_EQ(var.bits_per_pixel, 16u) << "the driver's other fields kept";
    EXPECT_EQ(var.green.length, 6u);

    const vboard::FramebufferWindow w = vboard::FramebufferWindowState("/dev/fb2");
    const fbshot::Units u{units.data(), 720, 480, 720};
    // With the window on and keyed, the TV view must equal the view with no OSD at all, so every
    // OSD pixel holds the key value.
    const fbshot::Picture tv = fbshot::TvView(u, fbshot::OsdWindow{w.on, w.keyed, uint16_t(w.key)});
    EXPECT_TRUE(w.on && w.keyed);
    EXPECT_EQ(tv, fbshot::TvView(u, fbshot::OsdWindow{false, false, 0})) << "only the colour bars";
}

// The blend request with value 1 is framed by the window being switched off and then on; it leaves
// the window unkeyed with factor 6.
TEST_F(OsdTest, TransparencyFramedByTheWindowSwitch) {
    EXPECT_EQ(gx_SetTransparency(fd_, 1), 0);
    EXPECT_EQ(requests(), (Requests{"FBIO_ENABLE_DISABLE_WIN 0", "FBIO_SET_BITMAP_BLEND_FACTOR 0 0 6",
                                    "FBIO_ENABLE_DISABLE_WIN 1"}));
    const vboard::FramebufferWindow w = vboard::FramebufferWindowState("/dev/fb2");
    EXPECT_TRUE(w.on);
    EXPECT_FALSE(w.keyed);
    EXPECT_EQ(w.bf, 6u);
}

// A refused blend step stops the call with the window left off.
TEST_F(OsdTest, RefusedBlendLeavesTheWindowOff) {
    // The virtual device refuses each request listed in the .refuse file with the error given.
    write("/vboard/fb2.refuse", "FBIO_SET_BITMAP_BLEND_FACTOR EPERM\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(gx_SetTransparency(fd_, 0), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(HasTraceLine(err, R"(E__,DISPLAY_####: Failed FBIO_SET_BITMAP_BLEND_FACTOR (Operation not permitted))"))
        << err;
    // The window is off because the disable request came before the refused blend and no enable
    // followed.
    EXPECT_FALSE(vboard::FramebufferWindowState("/dev/fb2").on);
    EXPECT_EQ(requests().back(), "FBIO_SET_BITMAP_BLEND_FACTOR refused (EPERM)");
}

// A refused size is reported and fails the call, yet the keying is still
// set; a refused read of the size stops at once.
TEST_F(OsdTest, SetFbReportsARefusedSize) {
    // The refused size fails the call, yet the blend request is still sent, and no window on/off
    // request is made.
    write("/vboard/fb2.refuse", "FBIOPUT_VSCREENINFO EINVAL\n");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(gx_SetFb(fd_, 0, 1, 720, 480, 1), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(HasTraceLine(err, R"(E__,DISPLAY_####: Failed FBIOPUT_VSCREENINFO (Invalid argument))"));
    // With the last argument 1 the stdout line shows vmode 1, the interlaced bit.
    EXPECT_NE(out.find("] fbvar.vmode 1\n"), std::string::npos) << "the interlaced bit set: " << out;
    EXPECT_EQ(requests(), (Requests{"FBIOGET_VSCREENINFO", "FBIOPUT_VSCREENINFO refused (EINVAL)",
                                    "FBIO_SET_BITMAP_BLEND_FACTOR 0 1 0"}))
        << "the window's on/off state untouched";

    // A refusal with no error name is reported as EIO; a refused read of the size ends the call
    // before the size or blend request.
    write("/vboard/fb2.refuse", "FBIOGET_VSCREENINFO\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(gx_SetFb(fd_, 0, 0, 720, 480, 0), -1);
    EXPECT_TRUE(HasTraceLine(testing::internal::GetCapturedStderr(),
                        R"(E__,DISPLAY_####: Failed FBIOGET_VSCREENINFO (Input/output error))"));
    EXPECT_EQ(requests().back(), "FBIOGET_VSCREENINFO refused (EIO)");
}

// Descriptor -1 stands for a closed one; no request reaches fb2's log.
TEST_F(OsdTest, ClosedDescriptor) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(gx_FbZoom(-1, 1, 1), -1);
    EXPECT_EQ(gx_SetFb(-1, 0, 0, 720, 480, 0), -1);
    EXPECT_EQ(gx_CloseFb(-1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "those three fail silently";
    testing::internal::CaptureStderr();
    EXPECT_EQ(gx_FbEnableDisable(-1, 1), -1);
    EXPECT_EQ(TraceLines(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{"E__,DISPLAY_####: Failed FBIO_ENABLE_DISABLE_WIN "});
    EXPECT_EQ(requests(), Requests{});
}

// CloseFb sends the keyed blend and switches the window off, with no unmap or close; the
// descriptor stays open for TearDown.
TEST_F(OsdTest, CloseFbKeysAndSwitchesOffOnly) {
    EXPECT_EQ(gx_FbZoom(fd_, 2, 0), 0);
    EXPECT_EQ(gx_CloseFb(fd_), 0);
    EXPECT_EQ(requests(), (Requests{"FBIO_SETZOOM 0 2 0", "FBIO_SET_BITMAP_BLEND_FACTOR 0 1 0",
                                    "FBIO_ENABLE_DISABLE_WIN 0"}));
}

// The open of /dev/fb1 fails with a trace line; FbClose of a null handle returns 0.
TEST_F(OsdTest, HandleFamily) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(FbOpen("/dev/fb1", 0), nullptr);
    EXPECT_TRUE(HasTraceLine(testing::internal::GetCapturedStderr(),
                        R"(E__,DISPLAY_####: Unable to open /dev/fb1.)"));
    EXPECT_EQ(FbClose(nullptr), 0);

    // When the map is refused, the open closes the device without an munmap.
    write("/vboard/fb2.refuse", "mmap ENOMEM\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(FbOpen("/dev/fb2", 0), nullptr);
    EXPECT_TRUE(HasTraceLine(testing::internal::GetCapturedStderr(), R"(E__,DISPLAY_####: mmap failed:)"));
    EXPECT_EQ(requests(), (Requests{"open", "FBIOGET_FSCREENINFO", "mmap refused (ENOMEM)", "close"}))
        << "nothing unmapped that was never mapped";
    fs::remove(host("/vboard/fb2.refuse"));

    PFb_t fb = FbOpen("/dev/fb2", 1);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->szbuf, 691200u);
    EXPECT_STREQ(fb->devName, "/dev/fb2");
    // Clears the log so the list below holds only the calls from FbSet on.
    fs::remove(host("/vboard/fb2.log"));

    // A width of 721 gives a virtual width of 736. The log shows the first call switching the
    // window off before its size request, and the second, with 720, switching it on after; 736 and
    // nonstd 1 stay. FbClear sends no request.
    EXPECT_EQ(FbSet(fb, 0, 721, 480, 16, 1), 0);
    EXPECT_EQ(fb->m_VarInfo.xres_virtual, 736u);
    EXPECT_EQ(fb->m_VarInfo.xres, 721u);
    EXPECT_EQ(fb->m_VarInfo.nonstd, 1u);
    EXPECT_EQ(FbSet(fb, 1, 720, 480, 16, 0), 0);
    EXPECT_EQ(FbSetTransparency(fb, 3), 0);
    EXPECT_EQ(FbClear(fb), 0);
    EXPECT_EQ(vboard::DeviceRequests("fb2"),
              (Requests{"FBIO_ENABLE_DISABLE_WIN 0", "FBIOGET_VSCREENINFO",
                        "FBIOPUT_VSCREENINFO 721x480 virtual 736x480 bpp 16 vmode 1 nonstd 1",
                        "FBIOGET_VSCREENINFO",
                        "FBIOPUT_VSCREENINFO 720x480 virtual 736x480 bpp 16 vmode 0 nonstd 1",
                        "FBIO_ENABLE_DISABLE_WIN 1", "FBIO_SET_BITMAP_BLEND_FACTOR 0 1 3"}));
    // Swaps in -1 so FbZoom fails, then puts the real descriptor back so FbClose can close it.
    const int fd = fb->fd;
    fb->fd = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(FbZoom(fb, 1, 1), -1);
    EXPECT_EQ(TraceLines(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{"E__,DISPLAY_####: Failed FBIO_SETZOOM "});
    fb->fd = fd;
    EXPECT_EQ(FbClose(fb), 0);
    // After FbClose the device memory must hold the repeated 4-byte pattern the assertion names,
    // from start to end.
    const std::string memory = read("/dev/fb2");
    for (size_t i = 0; i < memory.size(); i += 4)
        ASSERT_EQ(memory.substr(i, 4), std::string("\x80\x10\x80\x10", 4)) << "UYVY black at " << i;
    EXPECT_EQ(vboard::DeviceRequests("fb2").back(), "close");
}

// The display's output files: the first line of a file, cut to the buffer,
// and no descriptor left open on any path.
TEST_F(OsdTest, ReadSysFs) {
    // Counts this process's open descriptors; the iterator's own descriptor is counted in both
    // calls, so equal counts mean nothing was left open.
    const auto openFiles = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = openFiles();
    // 8 bytes hold 7 characters and the terminator, so "COMPOSITE-LONG" reads as "COMPOSI". Only
    // the first line is taken, so "LCD\nNEXT" reads as "LCD".
    char val[8];
    write("/sys/x", "COMPOSITE-LONG\nNEXT");
    EXPECT_EQ(readSysFs("/sys/x", val, sizeof val), 0);
    EXPECT_STREQ(val, "COMPOSI");
    write("/sys/x", "LCD\nNEXT");
    EXPECT_EQ(readSysFs("/sys/x", val, sizeof val), 0);
    EXPECT_STREQ(val, "LCD");

    // An empty file fails with a read error and a missing one with an open error.
    write("/sys/x", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(readSysFs("/sys/x", val, sizeof val), -1);
    EXPECT_EQ(readSysFs("/sys/none", val, sizeof val), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(HasTraceLine(err, R"(E__,DISPLAY_####: Failed to read sysfs variable from /sys/x)"));
    EXPECT_TRUE(HasTraceLine(err, R"(E__,DISPLAY_####: Failed to open /sys/none for reading)"));
    EXPECT_EQ(openFiles(), before);
}

// The two files written, by the order the files were closed after writing.
struct Selection {
    int result;
    std::vector<std::string> written;  // file names in order
};
// IN_CLOSE_WRITE records each file closed after being written, in close order. The non-blocking
// read returns -1 when no event is queued, so the loop is skipped and the list stays empty.
Selection selectWatched(const std::string& dir, const char* output) {
    const int in = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(in, dir.c_str(), IN_CLOSE_WRITE);
    Selection s{SelectVideoOutput(output), {}};
    alignas(inotify_event) char buf[4096];
    const ssize_t n = ::read(in, buf, sizeof buf);
    for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        s.written.push_back(e->name);
        // Each event is the header followed by a name field whose length is len.
        at += ssize_t(sizeof(inotify_event) + e->len);
    }
    ::close(in);
    return s;
}

TEST_F(OsdTest, SelectVideoOutput) {
    struct Case {
        const char* current;  // nullptr: no output file
        const char* output;
        int result;
        std::vector<std::string> written;
        const char* outputAfter;
        const char* modeAfter;
    };
    const std::vector<std::string> both = {"output", "mode"};
    // The same output writes nothing and leaves the mode at PAL. A switch to COMPOSITE writes the
    // output, then NTSC. An empty or unknown name selects LCD at 240x320. A missing output file
    // fails with -1, yet the mode is still written.
    const Case cases[] = {
        {"COMPOSITE\n", "COMPOSITE", 0, {}, "COMPOSITE\n", "PAL\n"},
        {"LCD\n", "COMPOSITE", 0, both, "COMPOSITE\n", "NTSC\n"},
        {"COMPOSITE\n", "", 0, both, "LCD\n", "240x320\n"},
        {"COMPOSITE\n", "HDMI", 0, both, "LCD\n", "240x320\n"},
        {nullptr, "COMPOSITE", -1, {"mode"}, nullptr, "NTSC\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current ? c.current : "(none)") + " -> " + c.output);
        if (c.current)
            write(kOutput, c.current);
        else
            fs::remove(host(kOutput));
        // Reset for every case so that a write of the mode is visible.
        write(kMode, "PAL\n");
        testing::internal::CaptureStderr();
        const Selection s = selectWatched(host("/sys/class/davinci_display/ch0"), c.output);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.written, c.written) << "the output before the mode";
        EXPECT_EQ(exists(kOutput) ? read(kOutput) : "(none)", c.outputAfter ? c.outputAfter : "(none)");
        EXPECT_EQ(read(kMode), c.modeAfter);
        // No write at all is reported as the output already being set.
        if (c.written.empty()) {
            EXPECT_TRUE(HasTraceLine(err, R"(D__,DISPLAY_####: Video Output is already set to COMPOSITE)"));
        }
        if (!c.current) {
            EXPECT_TRUE(HasTraceLine(err, R"(E__,DISPLAY_####: Failed to write COMPOSITE to )"
                                     R"(/sys/class/davinci_display/ch0/output (No such file or directory))"))
                << err;
        }
    }
}

}  // namespace
