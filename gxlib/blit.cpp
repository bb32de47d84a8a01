// Block transfers: plain and canvas blits with alpha blending of image
// sources, the 90° and 270° rotations for the LCD output, the masked copy.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gxlib/gx.h"
#include "gxlib/gx_internal.h"
#include "gxlib/gx_text.h"

namespace {

bool isKey(color_t c) { return c.red == 255 && c.green == 0 && c.blue == 255; }

// Writes source colour s at a destination pixel already known to be inside:
// opaque sources are copied; image pixels are skipped (alpha 0), copied
// (255) or blended over the destination, which counts as black where it
// holds the key when keyAsBlack is set.
void putPixel(dc_t* dest, int x, int y, color_t s, bool image, bool keyAsBlack) {
    if (!image || s.alpha == 255) return dest->set_pixel(dest, x, y, s);
    if (s.alpha == 0) return;
    color_t d{0, 0, 0, 0};
    dest->get_pixel(dest, x, y, &d);
    if (keyAsBlack && isKey(d)) d = color_t{0, 0, 0, d.alpha};
    dest->set_pixel(dest, x, y,
                    color_t{gx_blend(s.red, d.red, s.alpha), gx_blend(s.green, d.green, s.alpha),
                            gx_blend(s.blue, d.blue, s.alpha), s.alpha});
}

void missingSource(const char* name) { std::fprintf(stderr, "%s : error dc_source\n", name); }

color_t getPixel(dc_t* source, int x, int y) {
    color_t s{0, 0, 0, 255};
    source->get_pixel(source, x, y, &s);
    return s;
}

// A rectangle copied between two surfaces after clipping.
struct Copy {
    int dx, dy, sx, sy, w, h;
};

// Clips one axis of a copy: a negative start on either side moves both
// starts and shortens the run; the run ends at the end of either surface.
// False when nothing is left.
bool clipAxis(int64_t& d, int64_t& s, int64_t& n, int64_t destSize, int64_t sourceSize) {
    if (d < 0) {
        n += d;
        s -= d;
        d = 0;
    }
    if (s < 0) {
        n += s;
        d -= s;
        s = 0;
    }
    if (n <= 0 || d >= destSize || s >= sourceSize) return false;
    n = std::min({n, destSize - d, sourceSize - s});
    return n > 0;
}

bool clip(const dc_t* dest, int dest_x, int dest_y, const dc_t* source, int source_x,
          int source_y, int width, int height, Copy* out) {
    int64_t dx = dest_x, dy = dest_y, sx = source_x, sy = source_y, w = width, h = height;
    if (!clipAxis(dx, sx, w, dest->width, source->width)) return false;
    if (!clipAxis(dy, sy, h, dest->height, source->height)) return false;
    *out = Copy{int(dx), int(dy), int(sx), int(sy), int(w), int(h)};
    return true;
}

// The depths whose rows are copied as bytes: image layouts of 3 or 4 bytes;
// for other surfaces the back ends that store pixels, and 8 bits.
bool rowCopyDepth(const dc_t* dc) {
    if (dc->dc_type == GX_DC_IMAGE) return dc->bits_per_pixel == 24 || dc->bits_per_pixel == 32;
    return dc->colors == 8 || dc->colors == 15 || dc->colors == 16 || dc->colors == 24 ||
           dc->colors == 32;
}

// One memory copy a row. A surface may be copied onto itself: each row is
// moved with memmove, and rows go bottom up when they move down.
void rowCopy(dc_t* dest, dc_t* source, const Copy& c) {
    const size_t px = size_t(gx_pixel_bytes(dest));
    auto* d = static_cast<uint8_t*>(dest->mapped);
    const auto* s = static_cast<const uint8_t*>(source->mapped);
    const bool bottomUp = dest == source && c.dy > c.sy;
    for (int k = 0; k < c.h; ++k) {
        const int i = bottomUp ? c.h - 1 - k : k;
        std::memmove(d + size_t(c.dy + i) * size_t(dest->bytes_per_line) + size_t(c.dx) * px,
                     s + size_t(c.sy + i) * size_t(source->bytes_per_line) + size_t(c.sx) * px,
                     size_t(c.w) * px);
    }
}

void blit(const char* name, dc_t* dest, int dest_x, int dest_y, dc_t* source, int source_x,
          int source_y, int width, int height, bool keyAsBlack) {
    if (!source) return missingSource(name);
    Copy c;
    if (!dest || !clip(dest, dest_x, dest_y, source, source_x, source_y, width, height, &c)) return;
    if (dest->dc_type == source->dc_type && dest->bits_per_pixel == source->bits_per_pixel) {
        if (rowCopyDepth(dest))
            rowCopy(dest, source, c);
        else
            std::printf("%s", gxtext::kNoByteBitblt);
        return;
    }
    const bool image = source->dc_type == GX_DC_IMAGE;
    for (int i = 0; i < c.h; ++i)
        for (int j = 0; j < c.w; ++j)
            putPixel(dest, c.dx + j, c.dy + i, getPixel(source, c.sx + j, c.sy + i), image, keyAsBlack);
}

// Rotating copies. A source pixel (x, y) lands at `to(x, y)` in the
// destination; pixels outside either surface are skipped.
template <typename To>
void rotate(dc_t* dest, dc_t* source, int x0, int y0, int64_t w, int64_t h, To to) {
    const bool image = source->dc_type == GX_DC_IMAGE;
    const int xEnd = int(std::min<int64_t>(x0 + std::max<int64_t>(w, 0), source->width));
    const int yEnd = int(std::min<int64_t>(y0 + std::max<int64_t>(h, 0), source->height));
    for (int y = std::max(y0, 0); y < yEnd; ++y) {
        for (int x = std::max(x0, 0); x < xEnd; ++x) {
            int64_t tx, ty;
            to(x, y, &tx, &ty);
            if (tx < 0 || ty < 0 || tx >= dest->width || ty >= dest->height) continue;
            putPixel(dest, int(tx), int(ty), getPixel(source, x, y), image, false);
        }
    }
}

// The rectangle rotations: the rectangle is cut to what the destination
// can hold; source pixel (source_x + j, source_y + i) lands at to(j, i).
template <typename To>
void rotateRect(const char* name, dc_t* dest, int dest_x, int dest_y, dc_t* source, int source_x,
                int source_y, int width, int height, To to) {
    if (!source) return missingSource(name);
    if (!dest) return;
    const int64_t w = std::min<int64_t>(width, int64_t(dest->height) - dest_y);
    const int64_t h = std::min<int64_t>(height, int64_t(dest->width) - dest_x);
    rotate(dest, source, source_x, source_y, w, h,
           [&](int64_t x, int64_t y, int64_t* tx, int64_t* ty) { to(x - source_x, y - source_y, tx, ty); });
}

}  // namespace

void gx_bitblt(dc_t* dest, int dest_x, int dest_y, dc_t* source, int source_x, int source_y,
               int width, int height) {
    blit("gx_bitblt", dest, dest_x, dest_y, source, source_x, source_y, width, height, false);
}

void gx_bitblt_canvas(dc_t* dest, int dest_x, int dest_y, dc_t* source, int source_x,
                      int source_y, int width, int height) {
    blit("gx_bitblt_canvas", dest, dest_x, dest_y, source, source_x, source_y, width, height, true);
}

// The source's top edge becomes the destination's left edge, read bottom to top.
void gx_bitblt90(dc_t* dest, dc_t* source) {
    if (!dest || !source) return;
    const int64_t H = dest->height;
    rotate(dest, source, 0, 0, std::min(source->width, dest->height),
           std::min(source->height, dest->width), [H](int64_t x, int64_t y, int64_t* tx, int64_t* ty) {
               *tx = y;
               *ty = H - 1 - x;
           });
}

// The source's top edge becomes the destination's right edge, read top to bottom.
void gx_bitblt270(dc_t* dest, dc_t* source) {
    if (!dest || !source) return;
    const int64_t W = dest->width;
    rotate(dest, source, 0, 0, std::min(source->width, dest->height),
           std::min(source->height, dest->width), [W](int64_t x, int64_t y, int64_t* tx, int64_t* ty) {
               *tx = W - 1 - y;
               *ty = x;
           });
}

// A source rectangle rotated as gx_bitblt90 does, placed by (dest_x, dest_y)
// in the rotated frame.
void gx_bitblt_90(dc_t* dest, int dest_x, int dest_y, dc_t* source, int source_x, int source_y,
                  int width, int height) {
    rotateRect("gx_bitblt_90", dest, dest_x, dest_y, source, source_x, source_y, width, height,
               [=](int64_t j, int64_t i, int64_t* tx, int64_t* ty) {
                   *tx = int64_t(dest_x) + i;
                   *ty = int64_t(dest->height) - 1 - dest_y - j;
               });
}

void gx_bitblt_270(dc_t* dest, int dest_x, int dest_y, dc_t* source, int source_x, int source_y,
                   int width, int height) {
    rotateRect("gx_bitblt_270", dest, dest_x, dest_y, source, source_x, source_y, width, height,
               [=](int64_t j, int64_t i, int64_t* tx, int64_t* ty) {
                   *tx = int64_t(dest->width) - 1 - dest_x - i;
                   *ty = int64_t(dest_y) + j;
               });
}

// Copies a source unit where the mask holds the colour's 16-bit form. All
// three must be 16-bit surfaces of one width (they share the unit index);
// the rectangle is cut to them.
void gx_bitblt_mask(dc_t* dest, dc_t* source, dc_t* mask, color_t c, int left, int top,
                    int width, int height) {
    if (!dest || !source || !mask) return;
    for (const dc_t* dc : {dest, source, mask})
        if (dc->bits_per_pixel != 16 || dc->dc_type != GX_DC_SURFACE || dc->width != dest->width)
            return;
    const int rows = std::min({dest->height, source->height, mask->height});
    int64_t x0 = left, y0 = top, x1 = int64_t(left) + width, y1 = int64_t(top) + height;
    x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, dest->width), y1 = std::min<int64_t>(y1, rows);
    const uint16_t k = b16_color(c);
    auto* d = static_cast<uint16_t*>(dest->mapped);
    const auto* s = static_cast<const uint16_t*>(source->mapped);
    const auto* m = static_cast<const uint16_t*>(mask->mapped);
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) {
            const size_t i = size_t(x + y * dest->width);
            if (m[i] == k) d[i] = s[i];
        }
}
