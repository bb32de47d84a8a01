// PNG images decoded into image surfaces, blank pictures, gx_open_file. The
// files are made by the chunk writer (png_chunks.h); the fuzz target's seeds
// (tests/fuzz/corpus/png) are some of them, and WS_UPDATE_GOLDENS=1 writes
// them anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "gx_helpers.h"
#include "gxlib/gx_alloc.h"
#include "png_chunks.h"
#include "test_board.h"

namespace {

using namespace pngchunks;

// Wraps the given bytes in a bKGD chunk.
std::string Bkgd(const std::string& data) { return Chunk("bKGD", data); }

// Every valid variant the decoder must take, with what it must give.
struct Variant {
    const char* name;
    std::string file;
    // Per the expected values, variants with alpha or tRNS give 32-bit images and the rest 24-bit.
    int bitsPerPixel;  // 24: three channels, 32: four
    int colors;        // the file's bit depth
    int colorType;
    // The expected background colour. Without bKGD it is opaque black.
    color_t bcolor;
    // Each entry holds a column of row 0 and its expected colour after decoding.
    std::vector<std::pair<int, color_t>> pixels;  // x (row 0) and its colour
};

std::vector<Variant> Variants() {
    // This palette is shared by both palette variants.
    const std::string plte = Chunk("PLTE", std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 9));
    return {
        {"palette with tRNS", File(2, 1, 8, kPalette, {std::string("\x00\x01", 2)},
                                   plte + Chunk("tRNS", std::string("\xFF\x00", 2))),
         32, 8, kPalette, {0, 0, 0, 255}, {{0, {255, 0, 0, 255}}, {1, {0, 255, 0, 0}}}},
        {"palette", File(2, 1, 8, kPalette, {std::string("\x02\x00", 2)}, plte + Bkgd("\x02")),
         24, 8, kPalette, {0, 0, 255, 255}, {{0, {0, 0, 255, 255}}, {1, {255, 0, 0, 255}}}},
        {"16-bit RGB", File(1, 1, 16, kRgb, {U16(0xABCD) + U16(0x0102) + U16(0xFFFF)},
                            Bkgd(U16(0x1234) + U16(0x5678) + U16(0x9ABC))),
         24, 16, kRgb, {0x12, 0x56, 0x9A, 255}, {{0, {0xAB, 0x01, 0xFF, 255}}}},
        {"2-bit grey", File(4, 1, 2, kGrey, {"\x1B"}, Bkgd(U16(3))),  // 0 1 2 3
         24, 2, kGrey, {255, 255, 255, 255},
         {{0, {0, 0, 0, 255}}, {1, {85, 85, 85, 255}}, {3, {255, 255, 255, 255}}}},
        {"1-bit grey", File(2, 1, 1, kGrey, {"\x40"}, Bkgd(U16(1))),
         24, 1, kGrey, {255, 255, 255, 255}, {{0, {0, 0, 0, 255}}, {1, {255, 255, 255, 255}}}},
        {"4-bit grey", File(2, 1, 4, kGrey, {"\x5F"}, Bkgd(U16(5))),
         24, 4, kGrey, {85, 85, 85, 255}, {{0, {85, 85, 85, 255}}, {1, {255, 255, 255, 255}}}},
        {"grey with alpha", File(1, 1, 8, kGreyAlpha, {"\x64\x32"}),
         32, 8, kGreyAlpha, {0, 0, 0, 255}, {{0, {100, 100, 100, 50}}}},
        {"grey with tRNS", File(2, 1, 8, kGrey, {"\x07\x08"}, Chunk("tRNS", U16(7))),
         32, 8, kGrey, {0, 0, 0, 255}, {{0, {7, 7, 7, 0}}, {1, {8, 8, 8, 255}}}},
        {"16-bit grey", File(1, 1, 16, kGrey, {U16(0x8001)}, Bkgd(U16(0xABCD))),
         24, 16, kGrey, {0xAB, 0xAB, 0xAB, 255}, {{0, {0x80, 0x80, 0x80, 255}}}},
        {"RGB", File(1, 1, 8, kRgb, {"\x01\x02\x03"}, Bkgd(U16(0x0010) + U16(2) + U16(3))),
         24, 8, kRgb, {0x10, 2, 3, 255}, {{0, {1, 2, 3, 255}}}},
        {"RGBA", File(1, 1, 8, kRgba, {"\x01\x02\x03\x04"}),
         32, 8, kRgba, {0, 0, 0, 255}, {{0, {1, 2, 3, 4}}}},
    };
}

// Broken files and their codes.
struct Broken {
    const char* name;
    std::string file;
    int code;
};

std::vector<Broken> BrokenFiles() {
    // A 2 by 2 8-bit RGB header, with two rows of 6 bytes each (two pixels of three channels).
    const std::string ihdr = Ihdr(2, 2, 8, kRgb);
    const std::string rows = Idat({std::string(6, '\x10'), std::string(6, '\x20')});
    return {
        {"text", "not a picture at all\n", GX_ERR_SIGNATURE},
        {"seven bytes", kSignature.substr(0, 7), GX_ERR_SIGNATURE},
        {"header cut short", kSignature + ihdr.substr(0, 13), GX_ERR_IMAGE_HEADER},
        {"header with a bad CRC", kSignature + Chunk("IHDR", ihdr.substr(8, 13), false) + rows + Iend(),
         GX_ERR_IMAGE_HEADER},
        {"zero width", kSignature + Ihdr(0, 2, 8, kRgb) + rows + Iend(), GX_ERR_IMAGE_HEADER},
        {"data that does not inflate", kSignature + ihdr + Chunk("IDAT", "\x78\x9c garbage!") + Iend(),
         GX_ERR_PROCESSING},
        {"data cut short", kSignature + ihdr + rows.substr(0, rows.size() - 6), GX_ERR_PROCESSING},
        {"huge header", kSignature + Ihdr(100000, 100000, 8, kRgba) + rows + Iend(), GX_ERR_NO_MEMORY},
        {"one pixel too wide", kSignature + Ihdr(4097, 1, 8, kRgb) + rows + Iend(), GX_ERR_NO_MEMORY},
    };
}

class GxImageTest : public BoardTest {
protected:
    // Writes a file on the board and returns its board path.
    std::string put(const std::string& name, const std::string& bytes) {
        // Files go under /img/ on the test board. A repeated name replaces the earlier file.
        write("/img/" + name, bytes);
        return "/img/" + name;
    }
};

TEST_F(GxImageTest, DecodesEveryVariant) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.name);
        // This presets a stale code, so a failed open that sets none shows 5 in the message.
        gx_error_code = 5;
        PngPtr png(gx_png_open(put("v.png", v.file).c_str()));
        ASSERT_TRUE(png) << "code " << gx_error_code;
        EXPECT_EQ(png->dc_type, GX_DC_IMAGE);
        EXPECT_EQ(png->bits_per_pixel, v.bitsPerPixel);
        // Images use 3 or 4 bytes a pixel whatever the file's bit depth.
        EXPECT_EQ(png->bytes_per_line, png->width * v.bitsPerPixel / 8);
        EXPECT_EQ(png->bytes, png->bytes_per_line * png->height);
        EXPECT_EQ(png->colors, v.colors);
        EXPECT_EQ(png->color_type, v.colorType);
        EXPECT_EQ(png->dots, 0);
        EXPECT_EQ(png->bcolor, v.bcolor);
        // A decoded image starts with a white pen.
        EXPECT_EQ(png->pen_color, kWhite);
        for (const auto& [x, want] : v.pixels) {
            // A sentinel colour, so a read that writes nothing fails.
            color_t c{9, 9, 9, 9};
            gx_get_pixel(png.get(), x, 0, &c);
            EXPECT_EQ(c, want) << "x " << x;
        }
    }
}

// Images from files of any bit depth hold 8-bit channels: two of them copy
// row by row (no blending between images).
TEST_F(GxImageTest, ImagesOfSmallDepthsCopyRows) {
    // Both images come from the same 2-bit grey file.
    const std::string grey2 = put("g2.png", File(4, 1, 2, kGrey, {"\x1B"}));
    PngPtr a(gx_png_open(grey2.c_str())), b(gx_png_open(grey2.c_str()));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->colors, 2);
    testing::internal::CaptureStdout();
    // Image-to-image blits copy rows with nothing printed. Destination column 3 gets source column
    // 2, level 2, so 2·85 = 170.
    gx_bitblt(b.get(), 1, 0, a.get(), 0, 0, 3, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    color_t c{};
    gx_get_pixel(b.get(), 3, 0, &c);
    EXPECT_EQ(c, (color_t{170, 170, 170, 255}));  // a's pixel 2
}

TEST_F(GxImageTest, GammaOnlyWhenTheFileGivesOne) {
    struct Case {
        const char* what;
        std::string extra;
        std::vector<uint8_t> want;
    };
    // gAMA stores gamma times 100000. Only a gamma other than the display's changes the samples:
    // at 1.0, 128 becomes 186. A missing gAMA leaves them as they are.
    const Case cases[] = {
        {"gamma 1.0", Chunk("gAMA", U32(100000)), {186, 136, 228, 59}},
        {"gamma 1/2.2 (what the display has)", Chunk("gAMA", U32(45455)), {128, 64, 200, 10}},
        {"no gamma", "", {128, 64, 200, 10}},
    };
    for (const Case& c : cases) {
        PngPtr png(gx_png_open(put("g.png", File(4, 1, 8, kGrey, {"\x80\x40\xC8\x0A"}, c.extra)).c_str()));
        ASSERT_TRUE(png) << c.what;
        for (int x = 0; x < 4; ++x) {
            color_t got{};
            gx_get_pixel(png.get(), x, 0, &got);
            EXPECT_EQ(got.red, c.want[size_t(x)]) << c.what << " x " << x;
        }
    }
}

TEST_F(GxImageTest, BrokenFilesHaveTheirCodes) {
    gx_error_code = 0;
    // A missing file sets its own code before any decoding.
    EXPECT_EQ(gx_png_open("/img/missing.png"), nullptr);
    EXPECT_EQ(gx_error_code, GX_ERR_NO_IMAGE_FILE);
    // Captured only to keep the decoder library's messages out of the log, then discarded.
    testing::internal::CaptureStderr();  // libpng's own messages
    for (const Broken& b : BrokenFiles()) {
        gx_error_code = 0;
        EXPECT_EQ(gx_png_open(put("x.png", b.file).c_str()), nullptr) << b.name;
        EXPECT_EQ(gx_error_code, b.code) << b.name;
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(GxImageTest, OutOfMemoryAtEachAllocation) {
    const std::string path = put("ok.png", Variants()[0].file);
    // Allocation fails after 0, 1 or 2 successes. Each failure must surface as the memory code.
    for (int after = 0; after < 3; ++after) {
        gx_error_code = 0;
        gx_fail_allocations_after(after);
        EXPECT_EQ(gx_png_open(path.c_str()), nullptr) << after;
        // The limit is lifted before the next open.
        gx_fail_allocations_after(-1);
        EXPECT_EQ(gx_error_code, GX_ERR_NO_MEMORY) << after;
    }
    // After the failed attempts, the same file opens normally.
    PngPtr png(gx_png_open(path.c_str()));
    EXPECT_TRUE(png);
}

TEST_F(GxImageTest, BlankPicture) {
    PngPtr png(gx_png_create(2, 1));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->colors, 8);
    EXPECT_EQ(png->color_type, 6);
    EXPECT_EQ(png->bits_per_pixel, 32);
    EXPECT_EQ(png->bcolor, kBlack);
    // A new picture starts with all bytes zero, so every pixel is transparent black.
    const auto* bytes = static_cast<const uint8_t*>(png->mapped);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, 0));
    gx_clear(png.get(), gx_color(1, 2, 3, 4));
    // gx_clear writes each pixel's bytes in red, green, blue, alpha order.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
    // A negative width is refused with the memory code.
    EXPECT_EQ(gx_png_create(-1, 4), nullptr);
    EXPECT_EQ(gx_error_code, GX_ERR_NO_MEMORY);
}

TEST_F(GxImageTest, OpenFileDrawsPngFilesOnly) {
    put("a.PNG", File(1, 1, 8, kRgba, {std::string("\xFF\x00\x00\x80", 4)}));
    DcPtr dc = KeySurface(2, 1);
    testing::internal::CaptureStdout();
    gx_error_code = 3;
    // The extension is matched regardless of case. Success returns 0 and clears the earlier code.
    EXPECT_EQ(gx_open_file(dc.get(), "/img/a.PNG"), 0);
    EXPECT_EQ(gx_error_code, 0);
    // The 1 by 1 image's half-transparent red blends over magenta, and column 1 keeps the key.
    EXPECT_EQ(Units(dc.get())[0], 0xF80F);  // blended over magenta
    EXPECT_EQ(Units(dc.get())[1], 0x0000);
    // Neither a name with no extension nor a null name prints anything.
    EXPECT_EQ(gx_open_file(dc.get(), "png"), GX_ERR_FILE_NAME);
    EXPECT_EQ(gx_open_file(dc.get(), nullptr), GX_ERR_FILE_NAME);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    EXPECT_EQ(gx_open_file(dc.get(), "/img/a.bmp"), GX_ERR_FILE_NAME);
    // Another extension is refused with a message on stdout that begins with that extension.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "bmp\xB4\xC2 \xC1\xF6\xBF\xF8\xC7\xCF\xC1\xF6 \xBE\xCA\xB4\xC2 \xB1\xD7\xB7\xA1\xC7\xC8 "
              "\xC6\xF7\xB8\xCB\xC0\xD4\xB4\xCF\xB4\xD9.\n");

    // A file that does not decode is reported and is the result.
    testing::internal::CaptureStdout();
    // A .png that fails to open returns the decoder's code. The message has a fixed prefix and
    // ends with the path in parentheses.
    EXPECT_EQ(gx_open_file(dc.get(), "/img/none.png"), GX_ERR_NO_IMAGE_FILE);
    EXPECT_EQ(gx_error_code, GX_ERR_NO_IMAGE_FILE);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, 12), "[gx error:6]");
    EXPECT_EQ(out.substr(out.size() - 17), " (/img/none.png)\n");
}

// The fuzz target's seed corpus (tests/fuzz/corpus/png) holds these
// fixtures; WS_UPDATE_GOLDENS=1 writes them anew.
TEST(GxImageSeeds, FuzzSeedsAreTheFixtures) {
    const std::filesystem::path dir = std::filesystem::path(WS_TEST_DATA) / "../../fuzz/corpus/png";
    std::vector<std::pair<std::string, std::string>> seeds;
    for (const Variant& v : Variants()) seeds.emplace_back(v.name, v.file);
    for (const Broken& b : BrokenFiles()) seeds.emplace_back(b.name, b.file);
    // Spaces and slashes become underscores, so "palette with tRNS" is stored as
    // "palette_with_tRNS".
    for (auto& [name, bytes] : seeds) {
        for (char& ch : name)
            if (ch == ' ' || ch == '/') ch = '_';
        const std::filesystem::path path = dir / name;
        // Without the variable the test only checks that each seed exists, and never writes.
        if (std::getenv("WS_UPDATE_GOLDENS")) {
            std::filesystem::create_directories(dir);
            // The seed is written in binary and truncated, so it matches the fixture byte for
            // byte.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        }
        EXPECT_TRUE(std::filesystem::exists(path)) << path << " (WS_UPDATE_GOLDENS=1 writes it)";
    }
}

}  // namespace
