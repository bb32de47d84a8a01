// The font engine and the text calls, checked by structure (bounding boxes,
// colour sets, column ranges, counts) rather than by exact glyph shapes,
// which differ between FreeType versions. Fonts: Debian's DejaVu.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gxlib/font.h"
#include "gxlib/text.h"
#include "tests/unit/gx_helpers.h"
#include "tests/unit/test_board.h"

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kUiFont = "/home/root/gui/NanumGothic.ttf";

// Columns and rows of the pixels that hold one unit.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    bool operator==(const Box&) const = default;
};

Box BoxOf(dc_t* dc, uint16_t unit) {
    Box b;
    for (int y = 0; y < dc->height; ++y)
        for (int x = 0; x < dc->width; ++x)
            if (Units(dc)[x + y * dc->width] == unit) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
    return b;
}

std::set<uint16_t> UnitsOf(dc_t* dc) {
    return {Units(dc), Units(dc) + dc->width * dc->height};
}

class FontTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        std::filesystem::create_directories(host("/home/root/gui"));
        std::filesystem::copy_file(kDejaVu, host(kUiFont));
        std::filesystem::copy_file(kDejaVuMono, host("/home/root/gui/mono.ttf"));
    }
    void TearDown() override {
        font_destroy();
        BoardTest::TearDown();
    }
    void open(const char* file = kUiFont) {
        testing::internal::CaptureStdout();
        ASSERT_EQ(font_init(file), 1);
        testing::internal::GetCapturedStdout();
    }
};

TEST(FontDecode, TextForms) {
    using V = std::vector<uint32_t>;
    struct Case {
        std::string text;
        bool utf16;
        V chars;
    } cases[] = {
        {"\\u0041B", false, {0x41, 0x42}},
        {"x\\u004", false, {'x', '\\', 'u', '0', '0', '4'}},  // fewer than six bytes left
        {std::string("\xFF\xFE" "A\0B\0\0\0", 8), true, {'A', 'B'}},
        {std::string("\xFF\xFE" "A\0\\\0", 6), true, {'A', '\\'}},
        {std::string("\xFF\xFE" "A\0", 4), false, {0xFF, 0xFE, 'A'}},  // a form of the renderers only
        {"\xD2\x04" "A", false, {'A'}},
        {"\xE1\x10" "A", false, {'A'}},
        {"\\u00e9\\u00E9", false, {0xE9, 0xE9}},
        {"\\u00G1", false, {0x471}},  // another byte counts with its own value
        {"", false, {}},
    };
    for (const Case& c : cases) {
        std::string padded = c.text + std::string(2, '\0');
        EXPECT_EQ(gxfont::DecodeText(padded.c_str(), c.utf16), c.chars) << c.text;
    }
}

TEST_F(FontTest, OpenOnceMissingFileAndNoFont) {
    DcPtr dc = KeySurface(320, 240);
    int w = 7, h = 7;
    // Nothing open: every renderer and measurer gives 0 and draws nothing.
    EXPECT_EQ(font_render("A", 10, 30, 1, 16, dc.get()), 0);
    EXPECT_EQ(font_render_ex("A", 10, 30, 255, 16, dc.get()), 0);
    EXPECT_EQ(font_render_pos("A", 10, 30, 255, 16, dc.get(), 0, 1), 0);
    EXPECT_EQ(font_render_m("A", 10, 30, 255, 16, dc.get(), 1), 0);
    EXPECT_EQ(font_render_size("A", 16, 0, &w, &h), 0);
    EXPECT_EQ(font_render_size_m("A", 16, 0, &w, &h, 1), 0);
    EXPECT_EQ(font_string_size("A", 16, &w, &h), 0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(UnitsOf(dc.get()), std::set<uint16_t>{0});

    testing::internal::CaptureStderr();
    EXPECT_EQ(font_init("/home/root/gui/none.ttf"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Font Error: Failed to load font /home/root/gui/none.ttf\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(font_init(kUiFont), 1);
    EXPECT_EQ(font_init("/home/root/gui/mono.ttf"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "font_init : /home/root/gui/NanumGothic.ttf\n");
}

TEST_F(FontTest, HardAndBlendedGlyphs) {
    open();
    DcPtr hard = KeySurface(320, 240), soft = KeySurface(320, 240);
    hard->pen_color = soft->pen_color = kWhite;
    EXPECT_EQ(font_render("Wayscribe", 10, 40, 0, 24, hard.get()), 0);
    EXPECT_EQ(UnitsOf(hard.get()), (std::set<uint16_t>{0x0000, 0xFFFF}));
    EXPECT_EQ(font_render("Wayscribe", 10, 40, 1, 24, soft.get()), 0);
    // Any other fade draws as 1 (draw_text_ex passes 255).
    DcPtr fade255 = KeySurface(320, 240);
    fade255->pen_color = kWhite;
    font_render("Wayscribe", 10, 40, 255, 24, fade255.get());
    EXPECT_EQ(Picture(fade255.get()), Picture(soft.get()));
    const std::set<uint16_t> units = UnitsOf(soft.get());
    EXPECT_GT(units.size(), 4u);  // anti-aliased edges
    // White over the key blends against black: every edge is a grey, never
    // a tint of magenta.
    for (uint16_t u : units) {
        if (u == 0x0000 || u == 0x0001) continue;  // the key, and black
        const int r = u >> 11, g = (u >> 5) & 0x3F, b = u & 0x1F;
        EXPECT_EQ(r, b) << std::hex << u;
        EXPECT_LE(std::abs(g / 2 - r), 1) << std::hex << u;
    }
    // Both have the same extent (within a pixel of anti-aliasing).
    const Box h = BoxOf(hard.get(), 0xFFFF), s = BoxOf(soft.get(), 0xFFFF);
    EXPECT_NEAR(h.left, s.left, 1);
    EXPECT_NEAR(h.right, s.right, 2);
}

TEST_F(FontTest, FontRenderStopsBeforeColumn308AndInsideSmallSurfaces) {
    open();
    DcPtr dc = KeySurface(320, 240);
    dc->pen_color = kWhite;
    testing::internal::CaptureStdout();
    font_render(std::string(40, 'W').c_str(), 0, 30, 0, 20, dc.get());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("x_max = "), 0u);
    EXPECT_NE(out.find(", ww = 308\n"), std::string::npos);
    EXPECT_EQ(out.find("x_max", 1), std::string::npos) << out;
    const Box b = BoxOf(dc.get(), 0xFFFF);
    EXPECT_LT(b.right, 308);
    EXPECT_GT(b.right, 250);

    // A surface smaller than the area is never written outside (ASan).
    DcPtr small = KeySurface(28, 28);
    small->pen_color = kWhite;
    testing::internal::CaptureStdout();
    font_render("Wg", -4, 24, 1, 40, small.get());
    testing::internal::GetCapturedStdout();
    EXPECT_GT(BoxOf(small.get(), 0xFFFF).count, 0);
}

TEST_F(FontTest, HighlightCoversOnlyItsCharacters) {
    open("/home/root/gui/mono.ttf");
    DcPtr dc = KeySurface(320, 240);
    dc->pen_color = kWhite;
    dc->highlight_color = kRed;
    // Fixed advance: the left columns of characters 2 and 5 bound 2..4.
    int from = 0, to = 0, h = 0;
    ASSERT_EQ(font_render_size("0123456", 20, 3, &from, &h), 1);
    ASSERT_EQ(font_render_size("0123456", 20, 6, &to, &h), 1);
    EXPECT_GT(font_render_pos("0123456", 10, 40, 255, 20, dc.get(), 2, 3), 20);
    const Box red = BoxOf(dc.get(), 0xF800), white = BoxOf(dc.get(), 0xFFFF);
    EXPECT_GE(red.left, 10 + from);
    EXPECT_LT(red.right, 10 + to);
    // The pen colour on both sides of the highlight.
    EXPECT_LT(white.left, 10 + from);
    EXPECT_GE(white.right, 10 + to);

    DcPtr none = KeySurface(320, 240);
    none->pen_color = kWhite;
    none->highlight_color = kRed;
    font_render_pos("0123456", 10, 40, 255, 20, none.get(), -1, 3);
    EXPECT_EQ(BoxOf(none.get(), 0xF800).count, 0);
}

TEST_F(FontTest, MeasurersAgreeWithWhatIsDrawn) {
    open();
    int right = 0, bLeft = 0, depth = 0, h = 0;
    ASSERT_EQ(font_render_size("AB", 24, 0, &right, &depth), 1);
    ASSERT_EQ(font_render_size("AB", 24, 2, &bLeft, &h), 1);
    EXPECT_LT(bLeft, right);
    DcPtr ab = KeySurface(320, 240), a = KeySurface(320, 240);
    ab->pen_color = a->pen_color = kWhite;
    EXPECT_EQ(font_render_m("AB", 0, 40, 255, 24, ab.get(), 2), 40);
    EXPECT_EQ(font_render_m("ABC", 0, 40, 255, 24, a.get(), 1), 40);  // A only
    const Box box = BoxOf(ab.get(), 0xFFFF);
    EXPECT_LE(box.right + 1, right);
    EXPECT_GE(box.right + 1, right - 2);
    EXPECT_EQ(box.bottom + 1, 40 + depth);  // A and B end on the baseline
    // B's own pixels start at its measured column.
    int bMin = 1 << 30;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (Units(ab.get())[x + 320 * y] && !Units(a.get())[x + 320 * y]) bMin = std::min(bMin, x);
    EXPECT_GE(bMin, bLeft);
    EXPECT_LE(bMin, bLeft + 1);

    // Empty text: 0 x 0; the byte measurer adds a column per character.
    int w = 9;
    h = 9;
    EXPECT_EQ(font_render_size("", 24, 0, &w, &h), 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    int w1 = 0, w2 = 0;
    EXPECT_EQ(font_string_size("A", 24, &w1, &h), 1);
    EXPECT_EQ(font_string_size("AA", 24, &w2, &h), 1);
    EXPECT_EQ(w2, 2 * w1);
    EXPECT_GT(h, 10);
}

TEST_F(FontTest, UnicodeFormsDrawTheSameAsBytes) {
    open();
    DcPtr bytes = KeySurface(320, 240), escaped = KeySurface(320, 240), utf16 = KeySurface(320, 240);
    for (dc_t* dc : {bytes.get(), escaped.get(), utf16.get()}) dc->pen_color = kWhite;
    font_render("AB", 5, 40, 1, 24, bytes.get());
    font_render("\\u0041\\u0042", 5, 40, 1, 24, escaped.get());
    font_render("\xFF\xFE" "A\0B\0\0", 5, 40, 1, 24, utf16.get());
    EXPECT_GT(BoxOf(bytes.get(), 0xFFFF).count, 20);
    EXPECT_EQ(Picture(bytes.get()), Picture(escaped.get()));
    EXPECT_EQ(Picture(bytes.get()), Picture(utf16.get()));
}

// ---- the text calls -------------------------------------------------------------

TEST(TextPlace, Alignment) {
    struct Case {
        int align, width, w, at;
    } cases[] = {{0, 100, 40, 30}, {0, 100, 41, 29}, {0, 100, 120, 0}, {2, 100, 40, 60},
                 {2, 100, 100, 0}, {1, 100, 40, 0},  {7, 100, 40, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(text_place(c.align, 10, c.width, c.w), 10 + c.at) << c.align << " " << c.w;
}

TEST_F(FontTest, DrawTextPlacesTheTextInItsBox) {
    open();
    int w = 0, h = 0;
    ASSERT_EQ(font_render_size("AB", 20, 0, &w, &h), 1);
    Box boxes[3];
    const int aligns[3] = {1, 0, 2};
    for (int i = 0; i < 3; ++i) {
        DcPtr dc = KeySurface(320, 240);
        EXPECT_EQ(Draw_Text(0, 10, 30, 100, 0, "AB", dc.get(), 20, 0, kWhite, kRed, aligns[i]), 20);
        boxes[i] = BoxOf(dc.get(), 0xFFFF);
    }
    EXPECT_EQ(boxes[1].left - boxes[0].left, (100 - w) / 2);
    EXPECT_EQ(boxes[2].left - boxes[0].left, 100 - w);
    EXPECT_EQ(boxes[0].bottom + 1, 30 + 20);  // baseline y + font_size
}

TEST_F(FontTest, BorderIsDrawnUnderThePen) {
    open();
    DcPtr plain = KeySurface(320, 240), bordered = KeySurface(320, 240);
    // Thresholded glyphs (no blending), so the outline's own pixels stay red.
    Draw_Text_Pos(10, 30, 200, 0, "Hi", plain.get(), 24, 0, kWhite, kRed, kGreen, 1, 5, 1);
    Draw_Text_Pos(10, 30, 200, 0, "Hi", bordered.get(), 24, 1, kWhite, kRed, kGreen, 1, 5, 1);
    const Box body = BoxOf(plain.get(), 0xFFFF), red = BoxOf(bordered.get(), 0xF800);
    EXPECT_EQ(BoxOf(bordered.get(), 0xFFFF), body);  // the text on top, unchanged
    EXPECT_EQ(red.left, body.left - 1);
    EXPECT_EQ(red.right, body.right + 1);
    EXPECT_EQ(red.top, body.top - 1);
    EXPECT_EQ(red.bottom, body.bottom + 1);
    EXPECT_EQ(bordered->pen_color, kWhite);
    EXPECT_EQ(bordered->highlight_color, kGreen);
}

TEST_F(FontTest, Utf16TextIsConvertedFirst) {
    open();
    DcPtr bytes = KeySurface(320, 240), utf16 = KeySurface(320, 240);
    Draw_Text(1, 10, 30, 200, 0, "AB", bytes.get(), 20, 0, kWhite, kRed, 0);
    const char text[] = "\xFF\xFE" "A\0B\0\0";
    Draw_Text(1, 10, 30, 200, 0, text, utf16.get(), 20, 0, kWhite, kRed, 0);
    EXPECT_GT(BoxOf(bytes.get(), 0xFFFF).count, 20);
    EXPECT_EQ(Picture(bytes.get()), Picture(utf16.get()));
}

TEST_F(FontTest, LongTextsAreCut) {
    open();
    // Heap copies of exact size: ASan sees any read past them.
    const std::string longText(2000, 'i');
    std::vector<char> text(longText.begin(), longText.end());
    text.push_back(0);
    DcPtr dc = KeySurface(320, 240);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The result: the deepest glyph bottom, the lower outline's baseline.
    EXPECT_EQ(Draw_Text_M(0, 10, 320, 0, text.data(), dc.get(), 12, 1, kWhite, kRed, 1, 5000),
              10 + 12 + 1);
    // Glyphs beyond the 320-pixel area are cut, each with its message.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Font Error: x_max is not valid data( "), 0u) << err.substr(0, 200);
    EXPECT_NE(err.find("/320)\n"), std::string::npos);
    testing::internal::GetCapturedStdout();

    std::vector<char> units(1202, 0);
    for (int i = 0; i < 600; ++i) units[2 * i] = 'a';
    char target[1024];
    std::memset(target, 0x55, sizeof target);
    convertUnicode(units.data(), target);
    EXPECT_EQ(std::string(target, 12), "\\u0061\\u0061");
    EXPECT_EQ(std::string(target + 1014, 6), "\\u0061");
    EXPECT_EQ(std::string(target + 1020, 4), std::string(4, '\x55'));
}

TEST(TextCount, Strlenuni) {
    struct Case {
        std::vector<char> text;  // exactly these bytes on the heap
        int count;
    } cases[] = {
        {{'\xFF', '\xFE', 'A', 0, 'B', 0, 0, 0}, 2},
        {{'\\', 'u', '0', '0', '4', '1', 'B', 0}, 2},
        {{'a', 'b', 'c', 0}, 3},
        {{'\\', 'u', '0', 0}, 3},
        {{'\xD2', '\x04', 'x', 0}, 1},
    };
    for (const Case& c : cases) {
        std::vector<char> heap(c.text);
        EXPECT_EQ(STRLENUNI(heap.data()), c.count) << heap.data();
    }
}

// A UTF-16 text without a zero unit ends at the last whole unit of the
// longest text the calls hold: bytes past it (here a sentinel that would
// count as two more characters) are never read, and a text of an odd
// number of bytes that fills a buffer stays inside it (ASan).
TEST_F(FontTest, Utf16TextsEndInsideTheirBytes) {
    std::vector<char> text(kTextBytes + 8, 0);
    text[0] = '\xFF';
    text[1] = '\xFE';
    std::fill(text.begin() + 2, text.begin() + kTextBytes - 1, 'a');  // 1023 bytes, odd
    std::fill(text.begin() + kTextBytes, text.begin() + kTextBytes + 4, 'b');
    EXPECT_EQ(STRLENUNI(text.data()), int(kTextBytes - 2) / 2);
    EXPECT_EQ(gxfont::DecodeText(text.data(), true).size(), (kTextBytes - 2) / 2);

    std::vector<char> exact(text.begin(), text.begin() + kTextBytes);  // nothing after the text
    open();
    DcPtr dc = KeySurface(320, 240);
    dc->pen_color = kWhite;
    testing::internal::CaptureStdout();
    EXPECT_EQ(STRLENUNI(exact.data()), int(kTextBytes - 2) / 2);
    font_render(exact.data(), 0, 30, 1, 16, dc.get());
    draw_text(0, 30, 16, exact.data(), dc.get(), 1);
    Draw_Text(1, 0, 10, 300, 0, exact.data(), dc.get(), 16, 0, kWhite, kRed, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(BoxOf(dc.get(), 0xFFFF).count, 20);
}

TEST_F(FontTest, FallbackFontAndMissingFonts) {
    DcPtr dc = KeySurface(320, 240);
    // No font open and no fallback file: nothing drawn, the font error shown.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Draw_Text(0, 10, 30, 100, 0, "AB", dc.get(), 20, 0, kWhite, kRed, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Font Error: Failed to load font /software/arial.ttf\n");
    EXPECT_EQ(UnitsOf(dc.get()), std::set<uint16_t>{0});

    testing::internal::CaptureStderr();
    EXPECT_EQ(Draw_Text(0, 10, 30, 100, 0, "AB", nullptr, 20, 0, kWhite, kRed, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Draw_Text(0, 10, 30, 100, 0, nullptr, dc.get(), 20, 0, kWhite, kRed, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Font Error: string is not valid\n");

    // With the fallback file the text is measured and drawn in it.
    std::filesystem::create_directories(host("/software"));
    std::filesystem::copy_file(kDejaVu, host("/software/arial.ttf"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Draw_Text(0, 10, 30, 100, 0, "AB", dc.get(), 20, 0, kWhite, kRed, 0), 20);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "font_init : /software/arial.ttf\n");
    EXPECT_GT(BoxOf(dc.get(), 0xFFFF).count, 20);
}

}  // namespace
