// Surfaces, pixel back ends, the OSD framebuffer and the error texts.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "gx_helpers.h"
#include "gxlib/gx_alloc.h"
#include "gxlib/gx_text.h"
#include "test_board.h"
#include "vboard/devices.h"
#include "vboard/fb.h"

namespace {

// Writes each byte as two uppercase hex digits and a space, so a failed conversion shows the raw
// input; for example, bytes 0xB1 0xB8 become "B1 B8 ". The 4-byte buffer holds the three
// characters plus snprintf's terminator.
std::string HexOfText(const std::string& bytes) {
    std::string s;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    return s;
}

// Converts a EUC-KR byte string to UTF-8, so the library's texts can be compared with the UTF-8
// literals in this file. The output buffer is three times the input: a one-byte EUC-KR character
// becomes at most one UTF-8 byte, and a two-byte one at most three.
std::string FromEucKr(const char* text) {
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = iconv_open("UTF-8", "EUC-KR");
    EXPECT_NE(cd, iconv_t(-1));
    std::string in(text), out(in.size() * 3, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    // iconv moves src and dst forward and counts down inLeft and outLeft as it converts.
    // size_t(-1) means the input held a sequence it could not convert, and the hex dump then shows
    // which bytes.
    EXPECT_NE(iconv(cd, &src, &inLeft, &dst, &outLeft), size_t(-1)) << HexOfText(text);
    iconv_close(cd);
    // outLeft is the unused tail of the buffer, so the size minus outLeft is the number of bytes
    // written.
    out.resize(out.size() - outLeft);
    return out;
}

// gx_error_string reads the global gx_error_code, so each code from 0 to 16 is set before its text
// is fetched.
TEST(GxTextTest, KoreanTextsAreEucKrOfTheirMeaning) {
    static const char* const kErrors[17] = {
        "에러 없음", "장치가 없음", "접근 권한이 없음", "FBIOGET_VSCREENINFO를 구하지 못함",
        "FBIOGET_FSCREENINFO를 구하지 못함", "프레임 버퍼 메모리 매핑에 실패", "이미지 파일이 없음",
        "이미지 헤더 정보 이상", "이미지 데이터 읽기 이상", "팔레트 정보 이상",
        "칼라 깊이가 표준이 아님", "폰트파일이 없거나 사용할 수 없음", "시그네쳐 에러", "메모리 부족",
        "처리 중 에러 발생", "이미지 처리를 위한 DC 생성에 실패", "파일 이름 오류"};
    for (int code = 0; code < 17; ++code) {
        gx_error_code = code;
        EXPECT_EQ(FromEucKr(gx_error_string()), kErrors[code]) << "code " << code;
    }
    EXPECT_EQ(FromEucKr(gxtext::kNotImplemented), "구현 해야 함");
    EXPECT_EQ(FromEucKr(gxtext::kHlineNotImplemented), "구현해야 함: gx -> ");
    EXPECT_EQ(FromEucKr(gxtext::kNoByteBitblt), "8 bit 이하의 byte_bitblt()를 구현해야 합니다. ");
    EXPECT_EQ(FromEucKr(gxtext::kUnsupportedFormat), "%s는 지원하지 않는 그래픽 포맷입니다.\n");
    // One past the last code yields an empty string rather than a text.
    gx_error_code = 17;
    EXPECT_STREQ(gx_error_string(), "");
}

// The four bytes of color_t lie in red, green, blue, alpha order, so on a little-endian host the
// word reads 0x04030201.
TEST(GxColorTest, PacksFourBytesEachModulo256) {
    const color_t c = gx_color(1, 2, 3, 4);
    uint32_t word;
    std::memcpy(&word, &c, 4);
    EXPECT_EQ(word, 0x04030201u);
    // gx_color keeps the low 8 bits of each argument: 263 gives 7, -1 gives 255, 511 gives 255 and
    // -256 gives 0.
    EXPECT_EQ(gx_color(256 + 7, -1, 511, -256), (color_t{7, 255, 255, 0}));
    color_t a{0, 0, 0, 9};
    // gx_set_alpha clamps instead of wrapping: 300 gives 255 and -4 gives 0.
    for (auto [in, want] : {std::pair{300, 255}, {-4, 0}, {128, 128}}) {
        gx_set_alpha(&a, in);
        EXPECT_EQ(a.alpha, want) << in;
    }
}

TEST(GxSurfaceTest, Rgb565RoundTrips) {
    struct Case {
        color_t in;
        uint16_t unit;
        color_t back;  // alpha is the reader's own, which stays 77
    };
    // Writing keeps the top 5-6-5 bits. For example, green 5 >> 2 = 1, shifted to 0x0020, reads
    // back as 1 << 2 = 4. Blue 8 >> 3 = 1 lands on 0x0001, the unit black itself is written as,
    // while 0x0000 is reserved for the key.
    const Case cases[] = {
        {{255, 0, 255, 0}, 0x0000, {255, 0, 255, 77}},   // the key, whatever its alpha
        {{255, 0, 255, 200}, 0x0000, {255, 0, 255, 77}},
        {{7, 4, 7, 255}, 0x0001, {0, 0, 0, 77}},         // near black is black
        {{0, 5, 0, 255}, 0x0020, {0, 4, 0, 77}},         // not near black
        {{8, 0, 0, 255}, 0x0800, {8, 0, 0, 77}},
        {{255, 255, 255, 255}, 0xFFFF, {248, 252, 248, 77}},  // low bits zero, not repeated
        {{0, 0, 8, 255}, 0x0001, {0, 0, 0, 77}},         // the one colour that collides with black
        {{254, 0, 255, 255}, 0xF81F, {248, 0, 248, 77}}, // next to the key is not the key
    };
    DcPtr dc(gx_get_buffer_dc(1, 1));
    for (const Case& c : cases) {
        gx_set_pixel(dc.get(), 0, 0, c.in);
        EXPECT_EQ(Units(dc.get())[0], c.unit) << int(c.in.red) << "," << int(c.in.green);
        // Alpha starts at 77 to show that gx_get_pixel fills only the three colour bytes.
        color_t back{1, 1, 1, 77};
        gx_get_pixel(dc.get(), 0, 0, &back);
        EXPECT_EQ(back, c.back) << std::hex << c.unit;
    }
}

// The backing memory starts as 0xEE bytes. A 24-bit pixel is written blue, green, red into a
// 4-byte slot and leaves the slot's fourth byte alone. A 32-bit pixel becomes 0x00RRGGBB, dropping
// the alpha.
TEST(GxSurfaceTest, TwentyFourAndThirtyTwoBitLayouts) {
    MemorySurface s24(2, 1, 24, 24, 0xEEEEEEEE);
    MemorySurface s32(2, 1, 32, 32, 0xEEEEEEEE);
    ASSERT_TRUE(s24.dc && s32.dc);
    gx_clear(s24.dc.get(), gx_color(1, 2, 3, 4));
    gx_clear(s32.dc.get(), gx_color(1, 2, 3, 4));
    const uint8_t want24[] = {3, 2, 1, 0xEE, 3, 2, 1, 0xEE};  // byte 3 of a slot untouched
    EXPECT_EQ(std::memcmp(s24.memory.data(), want24, 8), 0);
    EXPECT_EQ(s32.memory, (std::vector<uint32_t>{0x00010203, 0x00010203}));
    color_t c{0, 0, 0, 9};
    gx_get_pixel(s24.dc.get(), 1, 0, &c);
    EXPECT_EQ(c, (color_t{1, 2, 3, 9}));
    gx_get_pixel(s32.dc.get(), 1, 0, &c);
    EXPECT_EQ(c, (color_t{1, 2, 3, 9}));
}

TEST(GxSurfaceTest, BufferSurfaceSizes) {
    // Negative sizes fall back to 320 x 240. At two bytes a pixel, that is 640 bytes a line and
    // 320 * 240 * 2 = 153600 bytes.
    DcPtr d(gx_get_buffer_dc(-1, -1));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 320);
    EXPECT_EQ(d->height, 240);
    EXPECT_EQ(d->bytes_per_line, 640);
    EXPECT_EQ(d->bytes, 153600);
    EXPECT_EQ(d->dots, 76800);
    EXPECT_EQ(d->dc_type, GX_DC_SURFACE);
    EXPECT_EQ(d->colors, 16);
    EXPECT_EQ(d->pen_color, kWhite);
    EXPECT_EQ(d->brush_color, kBlack);
    EXPECT_EQ(d->highlight_color, (color_t{0, 0, 0, 0}));

    // The code is cleared so the check below sees only what this failing call set.
    gx_error_code = 0;
    EXPECT_EQ(gx_get_buffer_dc(100000, 100000), nullptr);  // more than the record can hold
    EXPECT_EQ(gx_error_code, GX_ERR_NO_MEMORY);
    EXPECT_EQ(gx_get_buffer_dc(INT32_MAX, 0), nullptr);
}

// Every public call on a surface without pixels (ASan watches the memory).
TEST(GxSurfaceTest, SurfaceWithoutPixelsDrawsNothing) {
    // Each size has a zero side, so the surface exists but owns no pixel bytes. Every call,
    // including blits in both directions, must leave the 4 x 4 key surface untouched.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {0, 0}}) {
        DcPtr empty(gx_get_buffer_dc(w, h));
        ASSERT_TRUE(empty) << w << "x" << h;
        EXPECT_EQ(empty->bytes, 0);
        DcPtr other = KeySurface(4, 4);
        dc_t* e = empty.get();
        gx_clear(e, kRed);
        gx_set_pixel(e, 0, 0, kRed);
        gx_hline(e, -5, 5, 0, kRed);
        gx_vline(e, 0, -5, 5, kRed);
        gx_clear_area(e, -1, -1, 3, 3, kRed);
        gx_rectangle(e, 0, 0, 3, 3);
        gx_line(e, 0, 0, 3, 2);
        gx_circle(e, 1, 1, 2);
        gx_ellipse(e, 1, 1, 2, 1);
        gx_invrectangle(e, 0, 0, 3, 3);
        gx_bitblt(e, 0, 0, other.get(), 0, 0, 4, 4);
        gx_bitblt(other.get(), 0, 0, e, 0, 0, 4, 4);
        gx_bitblt90(e, other.get());
        gx_bitblt270(other.get(), e);
        gx_bitblt_90(e, 0, 0, other.get(), 0, 0, 4, 4);
        gx_bitblt_270(other.get(), 0, 0, e, 0, 0, 4, 4);
        EXPECT_EQ(Picture(other.get()), Rows({"....", "....", "....", "...."}));
    }
}

TEST(GxSurfaceTest, UnsupportedDepthsAndStubs) {
    // A 12-bit depth has no back end, so no surface is made.
    MemorySurface twelve(2, 2, 12, 12);
    EXPECT_EQ(twelve.dc, nullptr);

    MemorySurface eight(2, 2, 8, 8, 0x12345678);
    ASSERT_TRUE(eight.dc);
    // On the 8-bit back end, set_pixel and hline only print notices. The expected output is the
    // general notice, the hline notice and the general notice again, and the memory keeps its
    // fill.
    testing::internal::CaptureStdout();
    gx_set_pixel(eight.dc.get(), 0, 0, kRed);
    gx_hline(eight.dc.get(), 0, 1, 0, kRed);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string notice = "\xB1\xB8\xC7\xF6\x20\xC7\xD8\xBE\xDF\x20\xC7\xD4\n";
    EXPECT_EQ(out, notice + "\xB1\xB8\xC7\xF6\xC7\xD8\xBE\xDF \xC7\xD4: gx -> b8_hline\n" + notice);
    EXPECT_EQ(eight.memory, std::vector<uint32_t>(4, 0x12345678));

    // Two 8-bit surfaces: a row copy of bytes, 1 a pixel, 2 a line.
    MemorySurface other(2, 2, 8, 8, 0x9ABCDEF0);
    // With two bytes a line, the 2 x 2 copy moves four bytes, exactly the first word; the second
    // word keeps its fill.
    gx_bitblt(eight.dc.get(), 0, 0, other.dc.get(), 0, 0, 2, 2);
    EXPECT_EQ(eight.memory[0], 0x9ABCDEF0u);
    EXPECT_EQ(eight.memory[1], 0x12345678u);
    // Two 4-bit surfaces: no row copy, a notice.
    MemorySurface four(2, 2, 4, 4), four2(2, 2, 4, 4);
    testing::internal::CaptureStdout();
    // Below 8 bits there is no byte copy; only the notice checked in the EUC-KR test above is
    // printed.
    gx_bitblt(four.dc.get(), 0, 0, four2.dc.get(), 0, 0, 2, 2);
    EXPECT_EQ(FromEucKr(testing::internal::GetCapturedStdout().c_str()),
              "8 bit 이하의 byte_bitblt()를 구현해야 합니다. ");
}

TEST(GxSurfaceTest, CompatibleCopiesAndToScreen) {
    DcPtr buffer = SurfaceOf({"RG", "B#"});
    DcPtr copy(gx_get_compatible_dc(buffer.get()));
    ASSERT_TRUE(copy);
    // A copy of a 2 x 2 16-bit buffer gets 2 * 2 * 2 = 8 bytes.
    EXPECT_EQ(copy->bytes, 8);
    gx_bitblt(copy.get(), 0, 0, buffer.get(), 0, 0, 2, 2);
    EXPECT_EQ(Picture(copy.get()), Picture(buffer.get()));

    // A copy of an image draws like an image (its colors is a file depth).
    PngPtr image(gx_png_create(2, 1));
    DcPtr imageCopy(gx_get_compatible_dc(image.get()));
    ASSERT_TRUE(imageCopy);
    testing::internal::CaptureStdout();
    // No stub notice and an exact alpha of 4 on reading show that the copy uses the image back
    // end.
    gx_set_pixel(imageCopy.get(), 1, 0, color_t{1, 2, 3, 4});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    color_t c{};
    gx_get_pixel(imageCopy.get(), 1, 0, &c);
    EXPECT_EQ(c, (color_t{1, 2, 3, 4}));

    // To the screen: never more than the smaller of the two.
    DcPtr screen = KeySurface(3, 2);
    // The copy is a flat run of the smaller byte count, not a rectangle. The buffer's 8 bytes fill
    // the first four of the screen's six pixels, so the second row starts with the buffer's fourth
    // pixel. Going the other way, only 8 of the 16 bytes of the 4 x 2 source arrive.
    gx_to_screen_dc(screen.get(), buffer.get());
    EXPECT_EQ(Picture(screen.get()), Rows({"RGB", "#.."}));
    DcPtr big = SurfaceOf({"GGGG", "GGGG"});
    gx_to_screen_dc(buffer.get(), big.get());
    EXPECT_EQ(Picture(buffer.get()), Rows({"GG", "GG"}));
}

// Every creator, with its allocations failing one after the other: none
// made, code 13, nothing leaked (LeakSanitizer).
TEST(GxSurfaceTest, CreatorsFailCleanlyWithoutMemory) {
    DcPtr source(gx_get_buffer_dc(4, 4));
    frame_buffer_t fb{-1, 4, 4, 16, 32, 16, 8, 16, Units(source.get())};
    struct Creator {
        const char* name;
        std::function<bool()> make;  // true when made (and released again)
    };
    const Creator creators[] = {
        {"buffer", [] { DcPtr d(gx_get_buffer_dc(4, 4)); return bool(d); }},
        {"screen", [&] { DcPtr d(gx_get_screen_dc(fb)); return bool(d); }},
        {"compatible", [&] { DcPtr d(gx_get_compatible_dc(source.get())); return bool(d); }},
        {"image", [] { PngPtr p(gx_png_create(4, 4)); return bool(p); }},
        {"layer", [&] { LayerPtr l(gx_layer_create(source.get(), 0, 0, 4, 4)); return bool(l); }},
    };
    for (const Creator& c : creators) {
        // after is the number of allocations allowed to succeed before the first failure. It grows
        // until the creator succeeds, so every allocation is made to fail once.
        int after = 0;
        for (;; ++after) {
            // Cleared before each attempt, so a code left by the previous attempt cannot pass the
            // check.
            gx_error_code = 0;
            gx_fail_allocations_after(after);
            const bool made = c.make();
            // Failure injection is switched off at once, so the checks and the next loop step
            // allocate normally.
            gx_fail_allocations_after(-1);
            if (made) break;
            // A layer without its canvas says so; everything else is memory.
            const bool canvas = std::string(c.name) == "layer" && after >= 2;
            EXPECT_EQ(gx_error_code, canvas ? GX_ERR_NO_CANVAS : GX_ERR_NO_MEMORY)
                << c.name << " after " << after;
        }
        // A creator that succeeded at the first try would have tested no failure path at all.
        EXPECT_GT(after, 0) << c.name;
    }
}

// gx_init against the virtual /dev/fb2.
class GxInitTest : public BoardTest {
protected:
    // The virtual framebuffer device is created under root_ before each test. stderr is captured
    // because gx_init writes trace lines there.
    void SetUp() override {
        BoardTest::SetUp();
        vboard::MakeFramebufferDevice(root_);
        testing::internal::CaptureStderr();  // the trace lines
    }
    // Closing here leaves the OSD unopened for the next test, whatever this one did. The captured
    // stderr is then discarded.
    void TearDown() override {
        gx_close();
        testing::internal::GetCapturedStderr();
        BoardTest::TearDown();
    }
    // The virtual device reads each line of fb2.refuse and refuses the request it names.
    void refuse(const std::string& request) { write("/vboard/fb2.refuse", request + "\n"); }
};

TEST_F(GxInitTest, EachStepThatFailsHasItsCode) {
    struct Case {
        const char* what;
        const char* refusal;  // a line of fb2.refuse, or nullptr
        bool removeDevice;
        int code;
        std::vector<std::string> requests;
    };
    // The steps run in the order open, FSCREENINFO, VSCREENINFO, mmap. Any failure after open is
    // followed by close. The fixed-info step fails with 4 and the variable-info step with 3.
    const Case cases[] = {
        {"no device", nullptr, true, 1, {}},
        {"open refused", "open EACCES", false, 2, {"open refused (EACCES)"}},
        {"fixed info refused", "FBIOGET_FSCREENINFO", false, 4,
         {"open", "FBIOGET_FSCREENINFO refused (EIO)", "close"}},
        {"variable info refused", "FBIOGET_VSCREENINFO", false, 3,
         {"open", "FBIOGET_FSCREENINFO", "FBIOGET_VSCREENINFO refused (EIO)", "close"}},
        {"mapping refused", "mmap ENOMEM", false, 5,
         {"open", "FBIOGET_FSCREENINFO", "FBIOGET_VSCREENINFO", "mmap refused (ENOMEM)", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The request log and the refusals are removed, and the device is made again, so each case
        // starts from a fresh device.
        std::filesystem::remove(host("/vboard/fb2.log"));
        std::filesystem::remove(host("/vboard/fb2.refuse"));
        vboard::MakeFramebufferDevice(root_);
        if (c.refusal) refuse(c.refusal);
        if (c.removeDevice) std::filesystem::remove(host("/dev/fb2"));
        gx_error_code = 0;
        EXPECT_EQ(gx_init(1, "/dev/fb2", 1), c.code);
        EXPECT_EQ(gx_error_code, c.code);
        // Whichever step fails, the framebuffer record is left unopened and unmapped.
        EXPECT_EQ(gx_fb_osd.fd, -1);
        EXPECT_EQ(gx_fb_osd.mapped, GX_NO_MAPPING);
        EXPECT_EQ(vboard::DeviceRequests("fb2"), c.requests);
    }
}

TEST_F(GxInitTest, OpensTheOsdOnceAndClosesItOnce) {
    gx_error_code = 7;
    ASSERT_EQ(gx_init(1, "/dev/fb2", 1), 0);
    EXPECT_EQ(gx_error_code, 0);
    EXPECT_GE(gx_fb_osd.fd, 0);
    EXPECT_EQ(gx_fb_osd.width, 720);
    EXPECT_EQ(gx_fb_osd.height, 480);
    // At 720 x 480 and 16 bits: 345600 pixels, 1440 bytes a line and 691200 bytes in all.
    EXPECT_EQ(gx_fb_osd.dots, 345600);
    EXPECT_EQ(gx_fb_osd.bytes_per_line, 1440);
    EXPECT_EQ(gx_fb_osd.bytes, 691200);
    EXPECT_EQ(gx_fb_osd.bits_per_pixel, 16);
    EXPECT_EQ(gx_fb_osd.colors, 16);
    const int fd = gx_fb_osd.fd;
    uint16_t* const mapped = gx_fb_osd.mapped;
    EXPECT_EQ(mapped[0], 0xFFFF);  // what the device held

    gx_error_code = 9;
    // A second init returns -1 and leaves both the record and the error code as they were.
    EXPECT_EQ(gx_init(1, "/dev/fb2", 1), -1);  // already open: nothing changes
    EXPECT_EQ(gx_error_code, 9);
    EXPECT_EQ(gx_fb_osd.fd, fd);
    EXPECT_EQ(gx_fb_osd.mapped, mapped);

    // The screen surface writes through to the device's memory.
    DcPtr screen(gx_get_screen_dc(gx_fb_osd));
    ASSERT_TRUE(screen);
    gx_clear(screen.get(), kKey);
    gx_set_pixel(screen.get(), 719, 479, kRed);
    screen.reset();
    gx_close();
    // The second close makes no further request: the log below holds one munmap and one close.
    gx_close();
    EXPECT_EQ(gx_fb_osd.fd, -1);
    EXPECT_EQ(gx_fb_osd.mapped, GX_NO_MAPPING);
    EXPECT_EQ(gx_get_screen_dc(gx_fb_osd), nullptr);  // a closed framebuffer has no surface
    const std::string memory = read("/dev/fb2");
    ASSERT_EQ(memory.size(), 691200u);
    // The key is stored as 0x0000. The last pixel, at offset 479 * 1440 + 719 * 2 = 691198, holds
    // red 0xF800 as the little-endian bytes 00 F8.
    EXPECT_EQ(memory.substr(0, 4), std::string(4, '\0'));
    EXPECT_EQ(memory.substr(691198), std::string("\x00\xF8", 2));
    EXPECT_EQ(vboard::DeviceRequests("fb2"),
              (std::vector<std::string>{"open", "FBIOGET_FSCREENINFO", "FBIOGET_VSCREENINFO",
                                        "mmap 691200", "munmap 691200", "close"}));
}

TEST_F(GxInitTest, DepthDecidesTheBackEndAndTheMapping) {
    // 5-5-5: the 15-bit code, the same back end.
    fb_var_screeninfo var = vboard::FramebufferVar("/dev/fb2");
    // The fb_bitfield values are offset, length, msb_right. Green at offset 5 and red at 10, both
    // 5 bits wide, make a 5-5-5 layout, reported as colors 15.
    var.green = {5, 5, 0};
    var.red = {10, 5, 0};
    vboard::SetFramebufferVar("/dev/fb2", var);
    ASSERT_EQ(gx_init(1, "/dev/fb2", 1), 0);
    EXPECT_EQ(gx_fb_osd.colors, 15);
    gx_close();

    // 32 bits: 4-byte slots, so a line is 2880 bytes and the map twice as
    // long; a device with too little memory cannot be mapped.
    var.bits_per_pixel = 32;
    vboard::SetFramebufferVar("/dev/fb2", var);
    // 720 * 4 = 2880 bytes a line and 2880 * 480 = 1382400 in all, but the device file holds only
    // 691200 bytes, so the mapping fails until it is rewritten at full size.
    EXPECT_EQ(gx_init(1, "/dev/fb2", 1), GX_ERR_MMAP);
    write("/dev/fb2", std::string(720 * 480 * 4, '\0'));
    ASSERT_EQ(gx_init(1, "/dev/fb2", 1), 0);
    EXPECT_EQ(gx_fb_osd.colors, 32);
    EXPECT_EQ(gx_fb_osd.bytes_per_line, 2880);
    EXPECT_EQ(gx_fb_osd.bytes, 1382400);
    DcPtr screen(gx_get_screen_dc(gx_fb_osd));
    gx_clear(screen.get(), gx_color(1, 2, 3, 0));
    screen.reset();
    gx_close();
    // The last 32-bit pixel reads back as the bytes blue, green, red, 0.
    EXPECT_EQ(read("/dev/fb2").substr(1382396), std::string("\x03\x02\x01\x00", 4));
}

TEST_F(GxInitTest, PrintErrorAfterARefusedOpen) {
    refuse("open EACCES");
    ASSERT_EQ(gx_init(1, "/dev/fb2", 1), 2);
    testing::internal::CaptureStdout();
    // gx_print_error returns the current code and prints it in brackets, followed by that code's
    // text and the argument in parentheses.
    EXPECT_EQ(gx_print_error("x"), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[gx error:2]\xC1\xA2\xB1\xD9\x20\xB1\xC7\xC7\xD1\xC0\xCC\x20\xBE\xF8\xC0\xBD (x)\n");
}

}  // namespace
