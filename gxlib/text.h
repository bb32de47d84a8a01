// The calls with which the UI writes text into a surface. The boxed calls
// (Draw_Text and its variants) measure a text, place it in a box (centred,
// right or left), optionally outline it in a border colour, and draw it,
// holding the drawing lock around every use of the font; they also take
// UTF-16LE text (beginning FF FE, ending at a zero unit). The draw_text calls
// below them open the fallback font when none is open and hand a private
// copy of the text to a renderer; their callers hold the drawing lock.
#pragma once

#include "gxlib/font.h"
#include "gxlib/gx.h"

// Opened by the draw_text calls when no font is open.
inline constexpr const char* kFallbackFont = "/software/arial.ttf";

// (x, y) is the left end of the baseline; height the font height in pixels.
int draw_text(int x, int y, int height, const char* text, dc_t* dc, int font_type);
int draw_text_ex(int x, int y, int height, const char* text, dc_t* dc);
int draw_text_pos(int x, int y, int height, const char* text, dc_t* dc, int pos, int hilight_cnt);
int draw_text_m(int x, int y, int height, const char* text, dc_t* dc, int txt_length);

// align: 0 centre, 2 right, anything else left. The baseline row is
// y + font_size; height is not used. Result: the largest of font_size and
// the draws' results, 0 when nothing could be measured.
int Draw_Text(int font_type, int x, int y, int width, int height, const char* text, dc_t* dc,
              int font_size, int border_size, color_t pen_color, color_t border_color, int align);
int Draw_Text_ex(int x, int y, int width, int height, const char* text, dc_t* dc, int font_size,
                 int border_size, color_t pen_color, color_t border_color, int align);
int Draw_Text_M(int x, int y, int width, int height, const char* text, dc_t* dc, int font_size,
                int border_size, color_t pen_color, color_t border_color, int align,
                int txt_length);
int Draw_Text_Pos(int x, int y, int width, int height, const char* text, dc_t* dc, int font_size,
                  int border_size, color_t pen_color, color_t border_color,
                  color_t highlight_color, int align, int pos, int hilight_cnt);

// The left column of a text w wide in a box at x, width wide.
int text_place(int align, int x, int width, int w);

// Writes a "\uXXXX" escape for every 16-bit unit (low byte first) of source
// up to its zero unit, at most 170 (1020 bytes); no terminator.
void convertUnicode(const char* source, char* target);

// The number of characters of a text, counted as the renderers decode it.
int STRLENUNI(const char* text);
