// The font engine: the one FreeType face, the text-form decoder and one glyph
// loop that the four renderers and the measurers share.
#include "gxlib/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <semaphore>

#include "board/paths.h"
#include "gxlib/gx_internal.h"

namespace {

// Set by font_init and cleared by font_destroy, together with face below; each failing step of
// font_init releases whatever it had already made, so the two are either both open or both null.
FT_Library library = nullptr;
FT_Face face = nullptr;
// 1 while a face is open. Every access uses relaxed order, so it gives no ordering between
// threads; the drawing lock is what serialises use of the face.
std::atomic<int> font_initialize{0};
constexpr FT_Encoding encoding = FT_ENCODING_UNICODE;
// Constant-initialised: the text calls may take it before any font is open.
std::binary_semaphore sem_gbl_draw{1};
// abovePivot compares a faded glyph value with this. For example, value 255 at fade 128 gives 128,
// which is drawn; value 254 at fade 128 gives 127, which is not.
constexpr int pivot_key = 127;

// FreeType's y axis points up and the text calls count rows down from the top. Placing the pen at
// kFrameRows - y and taking each glyph row as kFrameRows - bitmap_top converts between the two.
constexpr int kFrameRows = 240;    // the pen's vertical frame
constexpr int kRenderWidth = 308;  // font_render's area
constexpr int kAreaWidth = 320;    // the other renderers' and the measurers' area

// ---- text forms -------------------------------------------------------------

int hexDigit(unsigned char b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return b;  // any other byte counts with its own value
}

// Reads characters from a zero-terminated text in one of three forms: escapes, UTF-16LE or single
// bytes. The constructor fixes the start and end offsets and the form; next then yields one code
// per call.
class Decoder {
public:
    Decoder(const char* text, bool utf16) : s_(reinterpret_cast<const unsigned char*>(text)) {
        end_ = std::strlen(text);
        if (end_ < 2) return;
        const unsigned mark = s_[0] | s_[1] << 8;
        // Skips a leading 1234 or 4321 marker. With a marker present, the rest of the text is read
        // byte by byte, even when the UTF-16 form is enabled.
        if (mark == 1234 || mark == 4321) {
            at_ = 2;
        } else if (utf16 && s_[0] == 0xFF && s_[1] == 0xFE) {
            utf16_ = true;
            // For the UTF-16 form, end_ is reset and then advanced over whole 16-bit units. The
            // scan stops at the first zero unit, or at the last whole unit before kTextBytes, so
            // the end no longer depends on strlen.
            at_ = end_ = 2;
            while (end_ + 1 < kTextBytes && (s_[end_] || s_[end_ + 1])) end_ += 2;
        }
    }
    bool next(uint32_t* code) {
        if (at_ >= end_) return false;
        // An escape needs at least six bytes left before end_. If fewer remain, the backslash is
        // taken as an ordinary character, either a byte or a unit.
        if (s_[at_] == '\\' && s_[at_ + 1] == 'u' && end_ - at_ >= 6) {
            uint32_t c = 0;
            for (int i = 2; i < 6; ++i) c = c * 16 + hexDigit(s_[at_ + i]);
            *code = c;
            at_ += 6;
        } else if (utf16_) {
            *code = s_[at_] | s_[at_ + 1] << 8;
            at_ += 2;
        } else {
            *code = s_[at_++];
        }
        return true;
    }

private:
    const unsigned char* s_;
    // Byte offsets into s_. at_ is the next character to read and end_ is one past the last byte
    // to decode.
    size_t at_ = 0, end_ = 0;
    bool utf16_ = false;
};

// ---- glyphs -------------------------------------------------------------------

enum class Load { Mono, Gray, Light };

// A loaded glyph in the frame: its left column and top row, the right and
// bottom edges (exclusive).
struct Placed {
    // Borrows the slot's bitmap. It is only valid until the next glyph is loaded into the face.
    const FT_Bitmap* bitmap;
    int col, row, xMax, yMax;
    bool aboveOrigin;  // bitmap_top > 0
};

struct Pass {
    Load load;
    bool utf16;      // the FF FE form is recognised
    bool stopAtEdge;  // font_render: the glyph that reaches the edge ends the text
    int limit;        // characters, -1 for all
    const char* exText;  // font_render_ex: its messages add the whole text
};

// The value of a bitmap pixel, 0-255, by the bitmap's own pixel mode.
int bitmapValue(const FT_Bitmap& bm, int r, int c) {
    // A negative pitch means the rows are stored bottom up, so row r lies at (rows - 1 - r) *
    // |pitch|. For example, with rows 10 and pitch -4, row 0 begins at byte 36.
    const unsigned char* row = bm.pitch >= 0 ? bm.buffer + r * bm.pitch
                                             : bm.buffer + (int(bm.rows) - 1 - r) * -bm.pitch;
    switch (bm.pixel_mode) {
    // In mono mode each byte packs eight pixels, high bit first. Column 10 is bit 5 of byte 1.
    case FT_PIXEL_MODE_MONO: return (row[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY: return row[c];
    default: return 0;
    }
}

// Loads a character with the pen as translation: 0 loaded, 1 skipped
// (font_render's loads fail silently), -1 failed with its message.
int loadGlyph(uint32_t code, Load load, FT_Vector pen) {
    // The pen becomes the face's translation, so bitmap_left and bitmap_top come out already
    // shifted into frame coordinates.
    FT_Set_Transform(face, nullptr, &pen);
    if (load != Load::Light) {
        const FT_Int32 flags =
            FT_LOAD_RENDER | (load == Load::Mono ? FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO : 0);
        return FT_Load_Char(face, code, flags) ? 1 : 0;
    }
    // The Light path loads by glyph index. It renders only when the slot does not already hold a
    // bitmap, and it reports each failure.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_DEFAULT)) {
        std::fprintf(stderr, "Font Error: Failed to load glyph for character 0x%X\n", code);
        return -1;
    }
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT)) {
        std::fprintf(stderr, "Font Error: Failed to render glyph for character 0x%X\n", code);
        return -1;
    }
    return 0;
}

// Cuts one edge of a placed glyph to the area, with its message.
void cutEdge(int* edge, int limit, const char* name, const char* exText) {
    // An edge at or inside the limit is left alone. A larger one is clamped to the limit and a
    // message is printed, with the whole text appended for font_render_ex.
    if (*edge <= limit) return;
    if (exText)
        std::fprintf(stderr, "Font Error: %s is not valid data( %d/%d) %s\n", name, *edge, limit,
                     exText);
    else
        std::fprintf(stderr, "Font Error: %s is not valid data( %d/%d)\n", name, *edge, limit);
    *edge = limit;
}

// The one glyph loop: decodes, loads and places every character from the
// baseline start (x, y) and hands it to glyph(placed, index), which returns
// false to end the text. False when a glyph failure ended the call.
template <typename Glyph>
bool forEachGlyph(const char* text, int x, int y, const Pass& pass, Glyph glyph) {
    Decoder decoder(text, pass.utf16);
    // The pen is in 26.6 fixed point. For x 10 and y 200 it is (640, 2560), which puts the
    // baseline 40 rows above the frame bottom.
    FT_Vector pen{FT_Pos(x) * 64, FT_Pos(kFrameRows - y) * 64};
    uint32_t code;
    for (int n = 0; (pass.limit < 0 || n < pass.limit) && decoder.next(&code);) {
        const int loaded = loadGlyph(code, pass.load, pen);
        if (loaded < 0) return false;
        // A skipped character neither advances the pen nor counts in n. The next character is
        // drawn at the same place, and the character limit and the highlight indexes count only
        // drawn glyphs.
        if (loaded > 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        Placed g{&slot->bitmap, slot->bitmap_left, kFrameRows - slot->bitmap_top, 0, 0,
                 slot->bitmap_top > 0};
        g.xMax = g.col + int(slot->bitmap.width);
        g.yMax = g.row + int(slot->bitmap.rows);
        // With stopAtEdge, the first glyph whose right edge reaches column 308 ends the text, and
        // it is not drawn itself.
        if (pass.stopAtEdge && g.xMax >= kRenderWidth) {
            std::printf("x_max = %d, ww = %d\n", g.xMax, kRenderWidth);
            return true;
        }
        if (!pass.stopAtEdge) {
            cutEdge(&g.xMax, kAreaWidth, "x_max", pass.exText);
            cutEdge(&g.yMax, kFrameRows, "y_max", pass.exText);
        }
        // When the callback ends the text, the loop still returns true. Only a load failure
        // returns false.
        if (!glyph(g, n)) return true;
        pen.x += slot->advance.x;
        pen.y += slot->advance.y;
        ++n;
    }
    return true;
}

// Also sets the face's pixel size, clamping a negative height to 0. It is false when no font is
// open or when FreeType rejects the size.
bool ready(int font_height) {
    return font_initialize.load(std::memory_order_relaxed) && face &&
           FT_Set_Pixel_Sizes(face, FT_UInt(std::max(font_height, 0)),
                              FT_UInt(std::max(font_height, 0))) == 0;
}

// The renderers that set whole pixels through gx_set_pixel.
template <typename Colour>
int renderSet(const char* text, int x, int y, int fade, int font_height, dc_t* dc,
              const Pass& pass, bool (*passes)(long long), Colour colour) {
    if (!dc || !text || !ready(font_height)) return 0;
    int deepest = 0;
    const bool ok = forEachGlyph(text, x, y, pass, [&](const Placed& g, int n) {
        const color_t c = colour(n);
        for (int row = g.row; row < g.yMax; ++row)
            for (int col = g.col; col < g.xMax; ++col)
                if (passes(bitmapValue(*g.bitmap, row - g.row, col - g.col) * (long long)fade / 255))
                    gx_set_pixel(dc, col, row, c);
        // Only glyphs whose top lies above the frame's bottom row count towards the returned
        // depth. The result is the largest bottom edge among them.
        if (g.aboveOrigin) deepest = std::max(deepest, g.yMax);
        return true;
    });
    return ok ? deepest : 0;
}

bool abovePivot(long long v) { return v > pivot_key; }
bool nonZero(long long v) { return v != 0; }

bool isKey(color_t c) { return c.red == 255 && c.green == 0 && c.blue == 255; }

int measure(const char* text, int font_height, int pos, int* width, int* height, int limit) {
    if (!text || !ready(font_height)) return 0;
    int w = 0, h = 0;
    const Pass pass{Load::Light, false, false, limit, nullptr};
    // Draws from frame (0, 0), so the baseline falls on row 0 and yMax is the glyph's bottom row
    // below the baseline. h keeps the value from the last glyph placed.
    const bool ok = forEachGlyph(text, 0, 0, pass, [&](const Placed& g, int n) {
        h = g.yMax;
        // With pos 3, the callback stops at n == 2. width becomes that glyph's left column, and
        // height its bottom row.
        if (pos >= 1 && n + 1 == pos) {
            w = g.col;
            return false;
        }
        w = g.xMax;
        return true;
    });
    if (!ok) return 0;
    if (width) *width = w;
    if (height) *height = h;
    return 1;
}

}  // namespace

int font_init(const char* file) {
    if (font_initialize.load(std::memory_order_relaxed)) return 1;
    if (FT_Init_FreeType(&library)) {
        std::fprintf(stderr, "Font Error: Failed to intialize freetype library\n");
        library = nullptr;
        return 0;
    }
    // The file name is resolved by BoardPath before FreeType opens it. A null name fails with the
    // message "(null)".
    if (!file || FT_New_Face(library, BoardPath(file).c_str(), 0, &face)) {
        std::fprintf(stderr, "Font Error: Failed to load font %s\n", file ? file : "(null)");
        face = nullptr;
        FT_Done_FreeType(library);
        library = nullptr;
        return 0;
    }
    if (FT_Select_Charmap(face, encoding)) {
        std::fprintf(stderr, "Font Error: Invalid charmap [%d]\n", int(encoding));
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        face = nullptr;
        library = nullptr;
        return 0;
    }
    font_initialize.store(1, std::memory_order_relaxed);
    std::printf("%s : %s\n", "font_init", file);
    return 1;
}

void font_destroy() {
    if (!font_initialize.load(std::memory_order_relaxed)) return;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    face = nullptr;
    library = nullptr;
    font_initialize.store(0, std::memory_order_relaxed);
}

// A binary semaphore is not recursive. Calling lock twice on one thread without an unlock in
// between blocks that thread.
void thread_mutex_draw_lock() { sem_gbl_draw.acquire(); }
void thread_mutex_draw_unlock() { sem_gbl_draw.release(); }

int font_render(const char* text, int x, int y, int fade, int font_height, dc_t* dc) {
    if (!dc || !text || gx_empty(dc) || !ready(font_height)) return 0;
    const Pass pass{fade == 0 ? Load::Mono : Load::Gray, true, true, -1, nullptr};
    // Glyph pixels are clipped to the surface, and also to 308 columns and 240 rows, whichever is
    // smaller.
    const int right = std::min(kRenderWidth, dc->width), bottom = std::min(kFrameRows, dc->height);
    const color_t pen = dc->pen_color;
    forEachGlyph(text, x, y, pass, [&](const Placed& g, int) {
        for (int row = std::max(g.row, 0); row < std::min(g.yMax, bottom); ++row)
            for (int col = std::max(g.col, 0); col < std::min(g.xMax, right); ++col) {
                const int v = bitmapValue(*g.bitmap, row - g.row, col - g.col);
                if (v == 0) continue;
                // A full-coverage pixel is set to the opaque pen colour without reading the
                // surface. Partial coverage reads the surface pixel back and blends over it.
                if (v == 255) {
                    dc->set_pixel(dc, col, row, color_t{pen.red, pen.green, pen.blue, 255});
                    continue;
                }
                color_t d;
                dc->get_pixel(dc, col, row, &d);
                // A key-coloured pixel on the surface blends as black but keeps its own alpha. The
                // blended pixel takes the coverage as its alpha.
                if (isKey(d)) d = color_t{0, 0, 0, d.alpha};
                const uint8_t a = uint8_t(v);
                dc->set_pixel(dc, col, row,
                              color_t{gx_blend(pen.red, d.red, a), gx_blend(pen.green, d.green, a),
                                      gx_blend(pen.blue, d.blue, a), a});
            }
        return true;
    });
    // Always returns 0, whether the text was drawn, cut short, or ended by a failure.
    return 0;
}

int font_render_ex(const char* text, int x, int y, int fade, int font_height, dc_t* dc) {
    if (!dc) return 0;
    const color_t pen = dc->pen_color;
    return renderSet(text, x, y, fade, font_height, dc, Pass{Load::Light, true, false, -1, text},
                     abovePivot, [&](int) { return pen; });
}

int font_render_pos(const char* text, int x, int y, int fade, int font_height, dc_t* dc, int pos,
                    int hilight_cnt) {
    if (!dc) return 0;
    const color_t pen = dc->pen_color, highlight = dc->highlight_color;
    return renderSet(text, x, y, fade, font_height, dc, Pass{Load::Light, false, false, -1, nullptr},
                     nonZero, [&](int n) {
                         // With pos 2 and hilight_cnt 3, characters 2, 3 and 4 take the highlight
                         // colour. A negative pos highlights nothing.
                         return pos >= 0 && n >= pos && n - pos < hilight_cnt ? highlight : pen;
                     });
}

int font_render_m(const char* text, int x, int y, int fade, int font_height, dc_t* dc,
                  int txt_length) {
    if (!dc) return 0;
    const color_t pen = dc->pen_color;
    return renderSet(text, x, y, fade, font_height, dc,
                     Pass{Load::Light, true, false, std::max(txt_length, 0), nullptr}, nonZero,
                     [&](int) { return pen; });
}

int font_render_size(const char* text, int font_height, int pos, int* width, int* height) {
    return measure(text, font_height, pos, width, height, -1);
}

int font_render_size_m(const char* text, int font_height, int pos, int* width, int* height,
                       int txt_length) {
    return measure(text, font_height, pos, width, height, std::max(txt_length, 0));
}

int font_string_size(const char* text, int font_height, int* width, int* height) {
    if (!text || !font_initialize.load(std::memory_order_relaxed) || !face) return 0;
    // Sets the size in points at 100 dpi instead of in pixels, and clears any translation left
    // over from the renderers.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::max(font_height, 0)) * 64, 100, 100)) return 0;
    FT_Set_Transform(face, nullptr, nullptr);
    int w = 0, h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (loadGlyph(*p, Load::Light, FT_Vector{0, 0}) < 0) return 0;
        // Each glyph adds its bitmap width plus one column. For example, widths 5 and 6 give a
        // total of 13.
        w += int(face->glyph->bitmap.width) + 1;
        h = std::max(h, int(face->glyph->bitmap.rows));
    }
    if (width) *width = w;
    if (height) *height = h;
    return 1;
}

namespace gxfont {

// Collects, in order, every code that the renderers' decoder would yield for this text and form.
std::vector<uint32_t> DecodeText(const char* text, bool utf16) {
    std::vector<uint32_t> out;
    Decoder decoder(text, utf16);
    for (uint32_t c; decoder.next(&c);) out.push_back(c);
    return out;
}

}  // namespace gxfont
