// Surfaces and pixel back ends, the OSD framebuffer, the error texts.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/fb.h"
#include "board/paths.h"
#include "gxlib/gx.h"
#include "gxlib/gx_alloc.h"
#include "gxlib/gx_internal.h"
#include "gxlib/gx_text.h"

// A pointer of all one bits marks the OSD as not mapped; it differs from null, and
// gx_get_screen_dc refuses both.
uint16_t* const GX_NO_MAPPING = reinterpret_cast<uint16_t*>(~uintptr_t{0});
// The OSD starts closed: descriptor -1, geometry zero, no mapping.
frame_buffer_t gx_fb_osd = {-1, 0, 0, 0, 0, 0, 0, 0, GX_NO_MAPPING};
// Set by failing calls of the library to one of the GX_ERR codes; gx_error_string and
// gx_print_error read it.
int gx_error_code = 0;
// Non-zero selects the TV output in the layer compositor: shifted copies instead of rotated ones.
int gx_fb_idx = 0;

namespace {

// The OSD's geometry whatever the driver reports.
constexpr int kOsdWidth = 720, kOsdHeight = 480;

// Index of pixel (x, y) in pixel units, with a row stride of width rather than bytes_per_line; the
// OSD's line lengths are chosen to match. Example: (10, 2) on a 720-wide surface is unit 1450.
size_t at(const dc_t* dc, int x, int y) { return size_t(x) + size_t(y) * size_t(dc->width); }

// --- 1, 4 and 8 bits: nothing is stored, every operation says so. ----------

void notImplemented() { std::printf("%s\n", gxtext::kNotImplemented); }

// Each stub only prints the not-implemented text; no pixel is read or written, and get_pixel
// leaves c as it was.
void stub_clear(dc_t*, color_t) { notImplemented(); }
void stub_get_pixel(dc_t*, int, int, color_t*) { notImplemented(); }
void stub_set_pixel(dc_t*, int, int, color_t) { notImplemented(); }
void stub_vline(dc_t*, int, int, int, color_t) { notImplemented(); }
template <int Bits>
void stub_hline(dc_t*, int, int, int, color_t) {
    // hline first prints the depth it was called for, then the common text.
    std::printf("%sb%d_hline\n", gxtext::kHlineNotImplemented, Bits);
    notImplemented();
}

// --- 15 and 16 bits: one RGB565 unit per pixel. ------------------------------

uint16_t* units(dc_t* dc) { return static_cast<uint16_t*>(dc->mapped); }

// A run of one unit. The key (0x0000) and white are runs of one byte, which
// memset writes many times faster (the OSD's clear to the key at start-up).
void fill16(uint16_t* p, size_t n, uint16_t v) {
    // Equal high and low bytes mean a byte fill writes the same units: 0x0000 and white's 0xFFFF
    // qualify, while 0x0001 does not and goes through fill_n.
    if ((v >> 8) == (v & 0xFF))
        std::memset(p, v & 0xFF, n * 2);
    else
        std::fill_n(p, n, v);
}

void b16_clear(dc_t* dc, color_t c) {
    // width × height units, packed with no line padding.
    fill16(units(dc), size_t(dc->width) * size_t(dc->height), b16_color(c));
}

void b16_get_pixel(dc_t* dc, int x, int y, color_t* c) {
    const uint16_t v = units(dc)[at(dc, x, y)];
    // Unit 0 is the colour key and reads as magenta (255, 0, 255); unit 1 is the black b16_color
    // writes and reads as 0, 0, 0.
    if (v == 0x0000) {
        c->red = 255, c->green = 0, c->blue = 255;
    } else if (v == 0x0001) {
        c->red = 0, c->green = 0, c->blue = 0;
    } else {  // low bits zero, not replicated
        // Example: 0xF800 reads as red 248, green 0, blue 0.
        c->red = uint8_t((v >> 11) << 3);
        c->green = uint8_t(((v >> 5) & 0x3F) << 2);
        c->blue = uint8_t((v & 0x1F) << 3);
    }
}

void b16_set_pixel(dc_t* dc, int x, int y, color_t c) { units(dc)[at(dc, x, y)] = b16_color(c); }

void b16_hline(dc_t* dc, int x1, int x2, int y, color_t c) {
    // x1..x2 inclusive on row y; nothing here checks that x1 ≤ x2 or that both lie in the row.
    fill16(units(dc) + at(dc, x1, y), size_t(x2 - x1) + 1, b16_color(c));
}

void b16_vline(dc_t* dc, int x, int y1, int y2, color_t c) {
    const uint16_t v = b16_color(c);
    for (int y = y1; y <= y2; ++y) units(dc)[at(dc, x, y)] = v;
}

// --- 24 bits: a 4-byte slot per pixel, blue green red, byte 3 untouched. -----

uint8_t* slot24(dc_t* dc, int x, int y) { return static_cast<uint8_t*>(dc->mapped) + at(dc, x, y) * 4; }

// Bytes 0 to 2 hold blue, green, red; byte 3 keeps whatever it held.
void b24_put(uint8_t* p, color_t c) {
    p[0] = c.blue;
    p[1] = c.green;
    p[2] = c.red;
}

void b24_clear(dc_t* dc, color_t c) {
    // Pixel by pixel, so byte 3 of each slot stays untouched.
    for (int y = 0; y < dc->height; ++y)
        for (int x = 0; x < dc->width; ++x) b24_put(slot24(dc, x, y), c);
}

void b24_get_pixel(dc_t* dc, int x, int y, color_t* c) {
    const uint8_t* p = slot24(dc, x, y);
    c->blue = p[0], c->green = p[1], c->red = p[2];
}

void b24_set_pixel(dc_t* dc, int x, int y, color_t c) { b24_put(slot24(dc, x, y), c); }

void b24_hline(dc_t* dc, int x1, int x2, int y, color_t c) {
    for (int x = x1; x <= x2; ++x) b24_put(slot24(dc, x, y), c);
}

void b24_vline(dc_t* dc, int x, int y1, int y2, color_t c) {
    for (int y = y1; y <= y2; ++y) b24_put(slot24(dc, x, y), c);
}

// --- 32 bits: 0x00RRGGBB per pixel. --------------------------------------------

uint32_t* words(dc_t* dc) { return static_cast<uint32_t*>(dc->mapped); }

// Example: (255, 128, 0) packs to 0x00FF8000; alpha is dropped.
uint32_t b32_color(color_t c) { return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; }

void b32_clear(dc_t* dc, color_t c) {
    std::fill_n(words(dc), size_t(dc->width) * size_t(dc->height), b32_color(c));
}

void b32_get_pixel(dc_t* dc, int x, int y, color_t* c) {
    const uint32_t v = words(dc)[at(dc, x, y)];
    c->red = uint8_t(v >> 16), c->green = uint8_t(v >> 8), c->blue = uint8_t(v);
}

void b32_set_pixel(dc_t* dc, int x, int y, color_t c) { words(dc)[at(dc, x, y)] = b32_color(c); }

void b32_hline(dc_t* dc, int x1, int x2, int y, color_t c) {
    // x2 - x1 + 1 words from (x1, y).
    std::fill_n(words(dc) + at(dc, x1, y), size_t(x2 - x1) + 1, b32_color(c));
}

void b32_vline(dc_t* dc, int x, int y1, int y2, color_t c) {
    const uint32_t v = b32_color(c);
    for (int y = y1; y <= y2; ++y) words(dc)[at(dc, x, y)] = v;
}

// One back end's pixel operations, keyed by a surface's colors value.
struct BackEnd {
    int colors;
    void (*clear)(dc_t*, color_t);
    void (*get_pixel)(dc_t*, int, int, color_t*);
    void (*set_pixel)(dc_t*, int, int, color_t);
    void (*hline)(dc_t*, int, int, int, color_t);
    void (*vline)(dc_t*, int, int, int, color_t);
};

// Searched by set_virtual_func; 15 and 16 share the RGB565 operations, and 1, 4 and 8 get the
// printing stubs.
constexpr BackEnd kBackEnds[] = {
    {1, stub_clear, stub_get_pixel, stub_set_pixel, stub_hline<1>, stub_vline},
    {4, stub_clear, stub_get_pixel, stub_set_pixel, stub_hline<4>, stub_vline},
    {8, stub_clear, stub_get_pixel, stub_set_pixel, stub_hline<8>, stub_vline},
    {15, b16_clear, b16_get_pixel, b16_set_pixel, b16_hline, b16_vline},
    {16, b16_clear, b16_get_pixel, b16_set_pixel, b16_hline, b16_vline},
    {24, b24_clear, b24_get_pixel, b24_set_pixel, b24_hline, b24_vline},
    {32, b32_clear, b32_get_pixel, b32_set_pixel, b32_hline, b32_vline},
};

}  // namespace

color_t gx_color(int red, int green, int blue, int alpha) {
    // Each value is cut to its low 8 bits: 256 gives 0, -1 gives 255.
    return color_t{uint8_t(red), uint8_t(green), uint8_t(blue), uint8_t(alpha)};
}

uint16_t b16_color(color_t c) {
    // Magenta is the only colour stored as 0x0000, since every other colour that would pack to 0
    // is caught by the next test.
    if (c.red == 255 && c.green == 0 && c.blue == 255) return 0x0000;  // the colour key
    // Example: (7, 3, 7) would pack to 0 and read as the key, so it is stored as 0x0001; green 4
    // is included too although it would pack to 0x0020.
    if (c.red <= 7 && c.green <= 4 && c.blue <= 7) return 0x0001;      // black, apart from the key
    // 5-6-5 packing of the top bits: (255, 128, 0) gives 0xF800 | 0x0400 = 0xFC00.
    return uint16_t((c.red >> 3) << 11 | (c.green >> 2) << 5 | (c.blue >> 3));
}

// Installs the back end whose colors matches and returns 0. With no match it releases dc through
// its own release_dc and returns -1, so release_dc must be set before the call and dc must not be
// used after -1.
int set_virtual_func(dc_t* dc, int colors) {
    for (const BackEnd& b : kBackEnds) {
        if (b.colors != colors) continue;
        dc->clear = b.clear;
        dc->get_pixel = b.get_pixel;
        dc->set_pixel = b.set_pixel;
        dc->hline = b.hline;
        dc->vline = b.vline;
        return 0;
    }
    dc->release_dc(dc);
    return -1;
}

dc_t* gx_new_record(size_t recordBytes) {
    // recordBytes lets a larger record such as png_t start zeroed too; mapped is null and dc_type
    // 0 until the creator sets them.
    auto* dc = static_cast<dc_t*>(gx_calloc(1, recordBytes));
    if (!dc) {
        gx_error_code = GX_ERR_NO_MEMORY;
        return nullptr;
    }
    dc->pen_color = gx_color(255, 255, 255, 255);
    dc->brush_color = gx_color(0, 0, 0, 255);
    return dc;
}

// For surfaces whose pixels live elsewhere, such as the mapped OSD.
void gx_release_record(dc_t* dc) { gx_free(dc); }

void gx_release_pixels_and_record(dc_t* dc) {
    gx_free(dc->mapped);
    gx_free(dc);
}

dc_t* gx_get_screen_dc(frame_buffer_t fb) {
    // fb is a copy; a closed OSD (the sentinel) or a null map gives no surface, without setting
    // gx_error_code.
    if (fb.mapped == GX_NO_MAPPING || !fb.mapped) return nullptr;  // not open
    dc_t* dc = gx_new_record(sizeof(dc_t));
    if (!dc) return nullptr;
    dc->dc_type = GX_DC_SURFACE;
    dc->width = fb.width;
    dc->height = fb.height;
    dc->dots = fb.dots;
    dc->bytes = fb.bytes;
    dc->colors = fb.colors;
    dc->bytes_per_line = fb.bytes_per_line;
    dc->bits_per_pixel = fb.bits_per_pixel;
    dc->mapped = fb.mapped;
    // The record only: the pixels are the framebuffer mapping, which gx_close unmaps.
    dc->release_dc = gx_release_record;
    // A colors value with no back end, 12 for instance, releases the record and returns null.
    return set_virtual_func(dc, fb.colors) == 0 ? dc : nullptr;
}

dc_t* gx_get_buffer_dc(int width, int height) {
    // Negative sides mean the default 320 × 240; zero stays zero.
    if (width < 0) width = 320;
    if (height < 0) height = 240;
    const int64_t line = int64_t(width) * 2;
    const int64_t bytes = line * height;
    // Example: 320 × 240 gives 640-byte lines and 153,600 bytes; a width of 2,000,000,000 gives a
    // 4,000,000,000-byte line and is refused.
    if (line > INT_MAX || bytes > INT_MAX) {  // beyond what the record can describe
        gx_error_code = GX_ERR_NO_MEMORY;
        return nullptr;
    }
    dc_t* dc = gx_new_record(sizeof(dc_t));
    if (!dc) return nullptr;
    // A surface without pixels is valid: it has no memory and draws nothing.
    if (bytes > 0 && !(dc->mapped = gx_malloc(size_t(bytes)))) {
        gx_free(dc);
        gx_error_code = GX_ERR_NO_MEMORY;
        return nullptr;
    }
    dc->dc_type = GX_DC_SURFACE;
    dc->width = width;
    dc->height = height;
    // width · height cannot overflow: once bytes passed the check it is at most half of INT_MAX.
    dc->dots = width * height;
    dc->bytes = int(bytes);
    dc->colors = 16;
    dc->bytes_per_line = int(line);
    dc->bits_per_pixel = 16;
    dc->release_dc = gx_release_pixels_and_record;
    // 16 always has a back end, so dc stays valid without a check; the pixels are left as
    // gx_malloc returned them.
    set_virtual_func(dc, 16);
    return dc;
}

// A new surface of the source's type, geometry and byte size with its own uninitialised memory; no
// pixel is copied, and the record is a plain dc_t even for an image source.
dc_t* gx_get_compatible_dc(dc_t* source) {
    if (!source) return nullptr;
    dc_t* dc = gx_new_record(sizeof(dc_t));
    if (!dc) return nullptr;
    if (source->bytes > 0 && !(dc->mapped = gx_malloc(size_t(source->bytes)))) {
        gx_free(dc);
        gx_error_code = GX_ERR_NO_MEMORY;
        return nullptr;
    }
    dc->dc_type = source->dc_type;
    dc->width = source->width;
    dc->height = source->height;
    dc->colors = source->colors;
    dc->dots = source->dots;
    dc->bits_per_pixel = source->bits_per_pixel;
    dc->bytes_per_line = source->bytes_per_line;
    dc->bytes = source->bytes;
    dc->release_dc = gx_release_pixels_and_record;
    // An 8-bit PNG, for one, has colors 8, which the table would map to the printing stubs.
    if (source->dc_type == GX_DC_IMAGE) {
        // An image's colors is its file's bit depth, not a back end: the copy
        // takes the source's own pixel operations.
        dc->clear = source->clear;
        dc->get_pixel = source->get_pixel;
        dc->set_pixel = source->set_pixel;
        dc->hline = source->hline;
        dc->vline = source->vline;
        return dc;
    }
    // On -1 the copy has already released its memory and record itself.
    return set_virtual_func(dc, source->colors) == 0 ? dc : nullptr;
}

void gx_release_dc(dc_t* dc) {
    // Each surface is freed the way its creator set up.
    if (dc) dc->release_dc(dc);
}

// A raw byte copy with no format conversion, so both surfaces must share a pixel layout; a missing
// surface or memory on either side does nothing.
void gx_to_screen_dc(dc_t* screen, dc_t* buffer) {
    if (!screen || !buffer || !screen->mapped || !buffer->mapped) return;
    const int n = std::min(screen->bytes, buffer->bytes);  // never past the buffer
    if (n > 0) std::memcpy(screen->mapped, buffer->mapped, size_t(n));
}

// Opens and maps the OSD framebuffer into gx_fb_osd; the first and third parameters are unused,
// and progress is traced to stderr as numbered steps.
int gx_init(int, const char* dev_name, int) {
    static const char* const kName = "gx_init";
    std::fprintf(stderr, "%s[%d]\n", kName, 1);
    std::fprintf(stderr, "%s[%d]\n", kName, 2);
    // A second call while open returns -1 and leaves gx_error_code as it was.
    if (gx_fb_osd.fd >= 0) return -1;  // already open
    std::fprintf(stderr, "%s[%d]\n", kName, 3);
    gx_fb_osd.fd = -1;
    gx_fb_osd.mapped = GX_NO_MAPPING;
    std::fprintf(stderr, "%s[%d]\n", kName, 4);
    if (!dev_name || !BoardFileExists(dev_name)) return gx_error_code = GX_ERR_NO_DEVICE;
    gx_fb_osd.fd = board::FramebufferOpen(dev_name);
    if (gx_fb_osd.fd < 0) return gx_error_code = GX_ERR_ACCESS;
    std::fprintf(stderr, "%s[%d]\n", kName, 5);
    fb_fix_screeninfo fix{};
    fb_var_screeninfo var{};
    if (board::FramebufferFixedInfo(gx_fb_osd.fd, &fix) != 0) {
        // Failures after the open go through gx_close, which closes the descriptor and resets fd
        // to -1 so a later gx_init can try again.
        gx_close();
        return gx_error_code = GX_ERR_FSCREENINFO;
    }
    if (board::FramebufferVarInfo(gx_fb_osd.fd, &var) != 0) {
        gx_close();
        return gx_error_code = GX_ERR_VSCREENINFO;
    }
    std::fprintf(stderr, "%s[%d]\n", kName, 6);
    const int bpp = int(var.bits_per_pixel);
    // At 16 bits the channel lengths tell the layouts apart: 5 + 6 + 5 gives colors 16, 5 + 5 + 5
    // gives 15; other depths keep bits_per_pixel.
    const int colors = bpp == 16 ? int(var.red.length + var.green.length + var.blue.length) : bpp;
    // The geometry is fixed whatever the driver reports. A line holds the
    // back end's slots: 2 bytes a pixel (the board's 16-bit OSD: 1440 bytes),
    // 4 for the 24- and 32-bit back ends, so no back end reaches past the map.
    gx_fb_osd.width = kOsdWidth;
    gx_fb_osd.height = kOsdHeight;
    gx_fb_osd.dots = kOsdWidth * kOsdHeight;
    // Example: 32 bits maps 2880 × 480 = 1,382,400 bytes, 16 bits maps 691,200.
    gx_fb_osd.bytes_per_line = kOsdWidth * (colors == 24 || colors == 32 ? 4 : 2);
    gx_fb_osd.bytes = gx_fb_osd.bytes_per_line * kOsdHeight;
    gx_fb_osd.bits_per_pixel = bpp;
    std::fprintf(stderr, "%s[%d]\n", kName, 7);
    // Exactly bytes are mapped, the size gx_close later unmaps.
    void* mapped = board::FramebufferMap(gx_fb_osd.fd, size_t(gx_fb_osd.bytes));
    if (!mapped) {
        gx_close();
        return gx_error_code = GX_ERR_MMAP;
    }
    gx_fb_osd.mapped = static_cast<uint16_t*>(mapped);
    std::fprintf(stderr, "%s[%d] %d x %d, bitsperpixel : %d,bytes_per_line %d, bytes %d\n", kName,
                 8, gx_fb_osd.width, gx_fb_osd.height, gx_fb_osd.bits_per_pixel,
                 gx_fb_osd.bytes_per_line, gx_fb_osd.bytes);
    // colors is stored only once the map exists.
    gx_fb_osd.colors = colors;
    std::fprintf(stderr, "%s[%d] r %d, g %d, b %d\n", kName, 9, int(var.red.length),
                 int(var.green.length), int(var.blue.length));
    std::fprintf(stderr, "%s[%d]\n", kName, 10);
    gx_error_code = GX_ERR_NONE;
    return 0;
}

void gx_close() {
    // Unmaps with gx_init's byte count and restores the sentinel, so calling again unmaps nothing.
    if (gx_fb_osd.mapped != GX_NO_MAPPING) {
        board::FramebufferUnmap(gx_fb_osd.mapped, size_t(gx_fb_osd.bytes));
        gx_fb_osd.mapped = GX_NO_MAPPING;
    }
    if (gx_fb_osd.fd >= 0) board::FramebufferClose(gx_fb_osd.fd);
    gx_fb_osd.fd = -1;
}

const char* gx_error_string() {
    const int n = int(std::size(gxtext::kErrors));
    // Codes outside the kErrors table, negative ones included, give an empty text.
    return gx_error_code >= 0 && gx_error_code < n ? gxtext::kErrors[gx_error_code] : "";
}

int gx_print_error(const char* remark) {
    // A null remark prints as empty parentheses; the code is returned unchanged.
    std::printf("[gx error:%d]%s (%s)\n", gx_error_code, gx_error_string(), remark ? remark : "");
    return gx_error_code;
}
