// The text drawing calls: one implementation behind the four boxed calls.
#include "gxlib/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr int kTextBuffer = int(kTextBytes);
constexpr int kMaxEscapes = 170;  // six bytes each in 1024

// The text copied into a zeroed buffer, at most limit bytes: up to its zero
// byte, or (utf16) for the FF FE form up to its zero unit.
void copyText(char* buf, const char* text, size_t limit, bool utf16) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    // The FF FE mark itself is a nonzero unit and is copied. n moves a whole unit at a time, so FF
    // FE 41 00 00 00 stops at n = 4 and copies four bytes; the terminator comes from the zeroed
    // buffer.
    if (utf16 && s[0] == 0xFF && s[1] == 0xFE) {
        while (n + 1 < limit && (s[n] || s[n + 1])) n += 2;
    } else {
        // strnlen stops at limit, so with limit one below the buffer size the last byte stays
        // zero.
        n = strnlen(text, limit);
    }
    std::memcpy(buf, text, n);
}

template <typename Render>
int drawCopy(const char* text, Render render) {
    // Returns 0 when text is null or font_init fails; a negative render result also becomes 0.
    if (!font_init(kFallbackFont) || !text) return 0;
    char buf[kTextBuffer] = {};
    copyText(buf, text, kTextBuffer - 1, false);
    return std::max(render(buf), 0);
}

enum class Kind { Plain, Ex, M, Pos };

// Carries the arguments of one boxed call; the fields its kind does not use are zero.
struct Box {
    Kind kind;
    int font_type;
    int x, y, width;
    const char* text;
    dc_t* dc;
    int font_size, border_size;
    color_t pen_color, border_color, highlight_color;
    int align, txt_length, pos, hilight_cnt;
};

// Takes the drawing lock for this one draw only. The border passes get -1 here in place of b.pos.
int drawOnce(const Box& b, const char* text, int x, int y, int pos) {
    thread_mutex_draw_lock();
    int r = 0;
    switch (b.kind) {
    case Kind::Plain: r = draw_text(x, y, b.font_size, text, b.dc, b.font_type); break;
    case Kind::Ex: r = draw_text_ex(x, y, b.font_size, text, b.dc); break;
    case Kind::M: r = draw_text_m(x, y, b.font_size, text, b.dc, b.txt_length); break;
    case Kind::Pos: r = draw_text_pos(x, y, b.font_size, text, b.dc, pos, b.hilight_cnt); break;
    }
    thread_mutex_draw_unlock();
    return r;
}

int drawBoxed(const Box& b) {
    if (!b.dc) return 0;
    if (!b.text) {
        std::fprintf(stderr, "Font Error: string is not valid\n");
        return 0;
    }
    char text[kTextBuffer] = {};
    thread_mutex_draw_lock();
    // The limit is two below the buffer size, so the zeroed tail always leaves a whole zero unit
    // after UTF-16 text, even when it is cut short.
    copyText(text, b.text, kTextBuffer - 2, true);
    if (static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
        char escapes[kTextBuffer] = {};
        convertUnicode(text + 2, escapes);
        std::memcpy(text, escapes, kTextBuffer);
    }
    // The fallback font is opened before measuring, so a missing UI font
    // falls back for every text, not only for those drawn after another.
    int w = 0;
    // The measure call depends on the kind: M measures with txt_length, and every other kind uses
    // font_render_size.
    const bool measured =
        font_init(kFallbackFont) &&
        (b.kind == Kind::M ? font_render_size_m(text, b.font_size, 0, &w, nullptr, b.txt_length)
                           : font_render_size(text, b.font_size, 0, &w, nullptr));
    // The lock is released before drawing because drawOnce takes it again for each draw.
    thread_mutex_draw_unlock();
    if (!measured) return 0;

    // For example, align 0, x 10, width 100 and w 40 give 10 + 30 = 40.
    const int place = text_place(b.align, b.x, b.width, w);
    // y is the top of the box, and the text's baseline is one font height below it.
    const int baseline = b.y + b.font_size;
    int result = b.font_size;
    if (b.kind == Kind::Pos) b.dc->highlight_color = b.highlight_color;
    if (b.border_size != 0) {
        b.dc->pen_color = b.border_color;
        const int s = b.border_size;
        // Four copies are drawn in the border colour, offset diagonally by s. For s = 2 the
        // offsets are (-2,-2), (2,-2), (-2,2) and (2,2).
        for (const auto& [dx, dy] : {std::pair{-s, -s}, {s, -s}, {-s, s}, {s, s}})
            result = std::max(result, drawOnce(b, text, place + dx, baseline + dy, -1));
    }
    // The text is drawn last, in its own colour over the border. The dc keeps this pen colour
    // after the call returns.
    b.dc->pen_color = b.pen_color;
    return std::max(result, drawOnce(b, text, place, baseline, b.pos));
}

}  // namespace

int draw_text(int x, int y, int height, const char* text, dc_t* dc, int font_type) {
    return drawCopy(text, [&](const char* t) { return font_render(t, x, y, font_type, height, dc); });
}

int draw_text_ex(int x, int y, int height, const char* text, dc_t* dc) {
    // The same as draw_text, with font type 255 fixed.
    return drawCopy(text, [&](const char* t) { return font_render(t, x, y, 255, height, dc); });
}

int draw_text_pos(int x, int y, int height, const char* text, dc_t* dc, int pos, int hilight_cnt) {
    return drawCopy(text, [&](const char* t) {
        return font_render_pos(t, x, y, 255, height, dc, pos, hilight_cnt);
    });
}

int draw_text_m(int x, int y, int height, const char* text, dc_t* dc, int txt_length) {
    return drawCopy(text,
                    [&](const char* t) { return font_render_m(t, x, y, 255, height, dc, txt_length); });
}

// highlight_color, txt_length, pos and hilight_cnt are zero; Draw_Text is the only boxed call that
// passes its own font_type.
int Draw_Text(int font_type, int x, int y, int width, int /*height*/, const char* text, dc_t* dc,
              int font_size, int border_size, color_t pen_color, color_t border_color, int align) {
    return drawBoxed(Box{Kind::Plain, font_type, x, y, width, text, dc, font_size, border_size,
                         pen_color, border_color, {}, align, 0, 0, 0});
}

int Draw_Text_ex(int x, int y, int width, int /*height*/, const char* text, dc_t* dc, int font_size,
                 int border_size, color_t pen_color, color_t border_color, int align) {
    return drawBoxed(Box{Kind::Ex, 0, x, y, width, text, dc, font_size, border_size, pen_color,
                         border_color, {}, align, 0, 0, 0});
}

int Draw_Text_M(int x, int y, int width, int /*height*/, const char* text, dc_t* dc, int font_size,
                int border_size, color_t pen_color, color_t border_color, int align,
                int txt_length) {
    return drawBoxed(Box{Kind::M, 0, x, y, width, text, dc, font_size, border_size, pen_color,
                         border_color, {}, align, txt_length, 0, 0});
}

int Draw_Text_Pos(int x, int y, int width, int /*height*/, const char* text, dc_t* dc, int font_size,
                  int border_size, color_t pen_color, color_t border_color,
                  color_t highlight_color, int align, int pos, int hilight_cnt) {
    return drawBoxed(Box{Kind::Pos, 0, x, y, width, text, dc, font_size, border_size, pen_color,
                         border_color, highlight_color, align, 0, pos, hilight_cnt});
}

int text_place(int align, int x, int width, int w) {
    // A text as wide as the box or wider starts at x for every align. With align 2, x 10, width
    // 100 and w 40 it starts at 70.
    if (align == 0 && width > w) return x + (width - w) / 2;
    if (align == 2 && width > w) return x + width - w;
    return x;
}

void convertUnicode(const char* source, char* target) {
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    for (int n = 0; n < kMaxEscapes && (s[2 * n] || s[2 * n + 1]); ++n) {
        char escape[7];
        std::snprintf(escape, sizeof escape, "\\u%02X%02X", s[2 * n + 1], s[2 * n]);
        std::memcpy(target + 6 * n, escape, 6);
    }
}

int STRLENUNI(const char* text) {
    // A null text counts as 0 characters.
    return text ? int(gxfont::DecodeText(text, true).size()) : 0;
}
