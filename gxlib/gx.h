// The graphics library's base: colours, drawing surfaces (dc_t) with their
// per-depth pixel back ends, the OSD framebuffer, the library's error codes,
// and the public drawing calls (pixels, lines, shapes, clears and blits).
//
// A surface is a small polymorphic record: `release_dc` belongs to whoever
// made it, the other five operation slots are the pixel back end chosen by
// its depth. Back ends do not clip; every public call below clips first.
// The library has no thread of its own and no lock: a surface is used by
// one thread at a time.
#pragma once

#include <cstdint>

// One colour: red, green, blue, alpha in this order (passed by value as the
// word red | green << 8 | blue << 16 | alpha << 24). Alpha 255 is opaque; a
// pen or brush colour with alpha 0 is no colour at all.
struct color_t {
    uint8_t red, green, blue, alpha;
};
static_assert(sizeof(color_t) == 4, "a colour is one 32-bit word");

inline bool operator==(color_t a, color_t b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// dc_type: screen and buffer surfaces, image surfaces (per-pixel alpha).
inline constexpr uint8_t GX_DC_SURFACE = 1;
inline constexpr uint8_t GX_DC_IMAGE = 3;

struct dc_t {
    uint8_t dc_type;
    int width, height;
    int dots;  // width x height (0 for image surfaces)
    int bytes;  // size of the pixel memory
    int colors;  // depth code that chose the back end (image surfaces: file bit depth)
    int bytes_per_line;
    int bits_per_pixel;
    int coor_x, coor_y;  // current position of gx_move_to / gx_line_to
    color_t pen_color;
    color_t brush_color;
    color_t highlight_color;
    void* mapped;  // the pixel memory
    void (*release_dc)(dc_t* dc);
    void (*clear)(dc_t* dc, color_t c);
    void (*get_pixel)(dc_t* dc, int x, int y, color_t* c);
    void (*set_pixel)(dc_t* dc, int x, int y, color_t c);
    void (*hline)(dc_t* dc, int x1, int x2, int y, color_t c);  // x1 <= x2, inclusive
    void (*vline)(dc_t* dc, int x, int y1, int y2, color_t c);  // y1 <= y2, inclusive
};

// The opened OSD framebuffer.
struct frame_buffer_t {
    int fd;
    int width, height, dots, bytes, colors, bytes_per_line, bits_per_pixel;
    uint16_t* mapped;
};

// `mapped` of a framebuffer that is not mapped (all bits set).
extern uint16_t* const GX_NO_MAPPING;

extern frame_buffer_t gx_fb_osd;  // closed: fd -1, mapped GX_NO_MAPPING
extern int gx_error_code;         // the last failure, 0-16
extern int gx_fb_idx;             // output kind for the layers: non-zero TV, 0 LCD

// Error codes (gx_error_code).
enum {
    GX_ERR_NONE = 0,
    GX_ERR_NO_DEVICE = 1,
    GX_ERR_ACCESS = 2,
    GX_ERR_VSCREENINFO = 3,
    GX_ERR_FSCREENINFO = 4,
    GX_ERR_MMAP = 5,
    GX_ERR_NO_IMAGE_FILE = 6,
    GX_ERR_IMAGE_HEADER = 7,
    GX_ERR_IMAGE_DATA = 8,
    GX_ERR_PALETTE = 9,
    GX_ERR_COLOR_DEPTH = 10,
    GX_ERR_FONT = 11,
    GX_ERR_SIGNATURE = 12,
    GX_ERR_NO_MEMORY = 13,
    GX_ERR_PROCESSING = 14,
    GX_ERR_NO_CANVAS = 15,
    GX_ERR_FILE_NAME = 16,
};

// --- Surfaces ---------------------------------------------------------------

color_t gx_color(int red, int green, int blue, int alpha);  // each taken modulo 256

// Installs the back end for `colors` (1, 4, 8, 15, 16, 24, 32) into the five
// operation slots. Any other value releases the surface: returns -1, and the
// surface is gone.
int set_virtual_func(dc_t* dc, int colors);

// The RGB565 unit of a colour: the key (255, 0, 255) is 0x0000, near black
// 0x0001, anything else 5-6-5.
uint16_t b16_color(color_t c);

dc_t* gx_get_screen_dc(frame_buffer_t fb);   // over the framebuffer's memory
dc_t* gx_get_buffer_dc(int width, int height);  // 16-bit, negative sizes: 320 x 240
dc_t* gx_get_compatible_dc(dc_t* source);
void gx_release_dc(dc_t* dc);
void gx_to_screen_dc(dc_t* screen, dc_t* buffer);

// Opens and maps the OSD framebuffer into gx_fb_osd: 0, -1 when it is
// already open, else the error code 1-5. `idx` and `interlaced` are unused.
int gx_init(int idx, const char* dev_name, int interlaced);
void gx_close();

const char* gx_error_string();                // EUC-KR text of gx_error_code
int gx_print_error(const char* remark);       // "[gx error:%d]%s (%s)\n" on stdout

// --- Drawing ----------------------------------------------------------------

void gx_pen_color(dc_t* dc, color_t c);
void gx_brush_color(dc_t* dc, color_t c);
void gx_set_alpha(color_t* c, int alpha);  // clamped to 0-255

void gx_get_pixel(dc_t* dc, int x, int y, color_t* c);
void gx_set_pixel(dc_t* dc, int x, int y, color_t c);
void gx_clear(dc_t* dc, color_t c);

void gx_hline(dc_t* dc, int x1, int x2, int y, color_t c);
void gx_vline(dc_t* dc, int x, int y1, int y2, color_t c);
void gx_move_to(dc_t* dc, int x, int y);
void gx_line_to(dc_t* dc, int x, int y);
void gx_line(dc_t* dc, int x1, int y1, int x2, int y2);

void gx_clear_area(dc_t* dc, int x1, int y1, int x2, int y2, color_t c);
void gx_fill_rectangle(dc_t* dc, int x1, int y1, int x2, int y2, color_t c);
void gx_rectangle(dc_t* dc, int x1, int y1, int x2, int y2);
void gx_circle(dc_t* dc, int cx, int cy, int radius);
// Radii width and height; nothing for a radius of 0 or beyond 2^20.
void gx_ellipse(dc_t* dc, int cx, int cy, int width, int height);
void gx_invrectangle(dc_t* dc, int x1, int y1, int x2, int y2);

// --- Blits ------------------------------------------------------------------

void gx_bitblt(dc_t* dest, int dest_x, int dest_y, dc_t* source, int source_x, int source_y,
               int width, int height);
// As gx_bitblt, but a key-coloured destination pixel counts as black when an
// image pixel is blended over it.
void gx_bitblt_canvas(dc_t* dest, int dest_x, int dest_y, dc_t* source, int source_x,
                      int source_y, int width, int height);
void gx_bitblt90(dc_t* dest, dc_t* source);
void gx_bitblt270(dc_t* dest, dc_t* source);
void gx_bitblt_90(dc_t* dest, int dest_x, int dest_y, dc_t* source, int source_x, int source_y,
                  int width, int height);
void gx_bitblt_270(dc_t* dest, int dest_x, int dest_y, dc_t* source, int source_x, int source_y,
                   int width, int height);
void gx_bitblt_mask(dc_t* dest, dc_t* source, dc_t* mask, color_t c, int left, int top,
                    int width, int height);
