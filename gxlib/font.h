// The text machinery over FreeType: one face open for the process, the
// drawing lock that serialises every use of it, the decoder of the text
// forms, four glyph renderers and three measurers.
//
// Text forms (a zero-terminated byte string): a leading marker (1234 or 4321
// as a little-endian 16-bit number) is skipped; "\uXXXX" (six bytes) is one
// character; in the forms marked UTF-16, a text that begins FF FE is UTF-16LE
// up to its first zero unit, or up to the last whole unit of its first
// kTextBytes bytes; any other byte is one character.
//
// The pen works in a frame of 240 rows: (x, y) is the left end of the
// baseline, y counted from the top. Renderers and measurers must be called
// with the drawing lock held; with no font open they return 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gxlib/gx.h"

// The longest text the text calls hold (their work buffers): a UTF-16 text
// without a zero unit ends at the last whole unit inside it, so a text of an
// odd number of bytes in such a buffer is never read past the buffer.
inline constexpr size_t kTextBytes = 1024;

// Opens the font file (a board path): 1, or 0 with a message on standard
// error. Returns 1 at once when a font is open.
int font_init(const char* file);
void font_destroy();

void thread_mutex_draw_lock();
void thread_mutex_draw_unlock();

// Renderers: font_height is the pixel size. font_render (forms: escape,
// UTF-16, byte) stops the text at the 308th column and returns 0; fade 0
// draws hard-edged glyphs, any other fade anti-aliased ones blended over the
// surface. The others set pixels whose value x fade / 255 passes their test
// and return the deepest glyph bottom row (0 on a glyph failure).
int font_render(const char* text, int x, int y, int fade, int font_height, dc_t* dc);
int font_render_ex(const char* text, int x, int y, int fade, int font_height, dc_t* dc);
// Characters pos .. pos + hilight_cnt - 1 (from 0) in the highlight colour.
int font_render_pos(const char* text, int x, int y, int fade, int font_height, dc_t* dc,
                    int pos, int hilight_cnt);
// Only the first txt_length characters.
int font_render_m(const char* text, int x, int y, int fade, int font_height, dc_t* dc,
                  int txt_length);

// Measurers: 1, or 0 on a glyph failure (outputs then untouched). width gets
// the right edge of the last glyph, or with pos >= 1 the left column of the
// pos-th character (from 1); height the bottom row of that glyph below the
// baseline. An empty text measures 0 x 0.
int font_render_size(const char* text, int font_height, int pos, int* width, int* height);
int font_render_size_m(const char* text, int font_height, int pos, int* width, int* height,
                       int txt_length);
// Every byte one character at font_height points, 100 dpi: the sum of the
// glyph widths + 1, and the tallest glyph.
int font_string_size(const char* text, int font_height, int* width, int* height);

namespace gxfont {

// The characters of a text as the renderers decode it (utf16: the form
// that begins FF FE is recognised).
std::vector<uint32_t> DecodeText(const char* text, bool utf16);

}  // namespace gxfont
