// The drawing calls: colours, pixels, lines, rectangles, circles, ellipses,
// clears. Each clips to the surface before it calls the back end, and none
// calls a back end on a surface without pixels.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "gxlib/gx.h"
#include "gxlib/gx_internal.h"

namespace {

bool inside(const dc_t* dc, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < dc->width && y < dc->height;
}

// The corners of a rectangle in order: (x1, y1) top left.
void order(int& x1, int& y1, int& x2, int& y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
}

void edges(dc_t* dc, int x1, int y1, int x2, int y2, color_t c) {
    gx_hline(dc, x1, x2, y1, c);
    gx_hline(dc, x1, x2, y2, c);
    gx_vline(dc, x1, y1, y2, c);
    gx_vline(dc, x2, y1, y2, c);
}

// One span of a disc or an ellipse: filled with the brush (fill pass) or
// only its two end pixels in the pen (outline pass).
void span(dc_t* dc, int64_t x1, int64_t x2, int64_t y, bool fill) {
    if (y < INT32_MIN || y > INT32_MAX) return;
    const int64_t lo = std::max<int64_t>(x1, INT32_MIN), hi = std::min<int64_t>(x2, INT32_MAX);
    if (fill) {
        gx_hline(dc, int(lo), int(hi), int(y), dc->brush_color);
        return;
    }
    if (inside(dc, x1, y)) gx_set_pixel(dc, int(x1), int(y), dc->pen_color);
    if (inside(dc, x2, y)) gx_set_pixel(dc, int(x2), int(y), dc->pen_color);
}

// The midpoint circle of one pass.
void circlePass(dc_t* dc, int64_t cx, int64_t cy, int64_t radius, bool fill) {
    int64_t x = 0, y = radius, d = 3 - 2 * radius;
    auto spans = [&] {
        span(dc, cx - x, cx + x, cy + y, fill);
        span(dc, cx - x, cx + x, cy - y, fill);
        span(dc, cx - y, cx + y, cy + x, fill);
        span(dc, cx - y, cx + y, cy - x, fill);
    };
    while (x < y) {
        spans();
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
    if (x == y) spans();
}

// The largest radius of an ellipse: its maths (2·a²·b and the decision
// value) stays inside 64 bits up to 2^20, some 1400 times the largest
// surface; a larger ellipse is not drawn.
constexpr int64_t kMaxEllipseRadius = int64_t(1) << 20;

// The two-region midpoint ellipse of one pass (64-bit: a²·b overflows int
// for radii above about a thousand).
void ellipsePass(dc_t* dc, int64_t cx, int64_t cy, int64_t a, int64_t b, bool fill) {
    const int64_t a2 = a * a, b2 = b * b;
    int64_t x = 0, y = b, px = 0, py = 2 * a2 * b;
    int64_t d = b2 - a2 * b + a2 / 4;
    auto spans = [&] {
        span(dc, cx - x, cx + x, cy + y, fill);
        span(dc, cx - x, cx + x, cy - y, fill);
    };
    while (px < py) {
        spans();
        if (d > 0) {
            --y;
            py -= 2 * a2;
            d -= py;
        }
        ++x;
        px += 2 * b2;
        d += b2 + px;
    }
    d += 3 * (a2 - b2) / 2 - (px + py) / 2;
    while (y >= 0) {
        spans();
        if (d < 0) {
            ++x;
            px += 2 * b2;
            d += px;
        }
        --y;
        py -= 2 * a2;
        d += a2 - py;
    }
}

}  // namespace

void gx_pen_color(dc_t* dc, color_t c) {
    if (dc) dc->pen_color = c;
}

void gx_brush_color(dc_t* dc, color_t c) {
    if (dc) dc->brush_color = c;
}

void gx_set_alpha(color_t* c, int alpha) {
    if (c) c->alpha = uint8_t(std::clamp(alpha, 0, 255));
}

void gx_get_pixel(dc_t* dc, int x, int y, color_t* c) {
    if (dc && c && inside(dc, x, y)) dc->get_pixel(dc, x, y, c);
}

void gx_set_pixel(dc_t* dc, int x, int y, color_t c) {
    if (dc && inside(dc, x, y)) dc->set_pixel(dc, x, y, c);
}

void gx_clear(dc_t* dc, color_t c) {
    if (dc && !gx_empty(dc)) dc->clear(dc, c);
}

// A run wholly outside the surface draws nothing; one partly inside is cut
// at the edges.
void gx_hline(dc_t* dc, int x1, int x2, int y, color_t c) {
    if (!dc || gx_empty(dc) || y < 0 || y >= dc->height) return;
    if (x1 > x2) std::swap(x1, x2);
    if (x2 < 0 || x1 >= dc->width) return;
    dc->hline(dc, std::max(x1, 0), std::min(x2, dc->width - 1), y, c);
}

void gx_vline(dc_t* dc, int x, int y1, int y2, color_t c) {
    if (!dc || gx_empty(dc) || x < 0 || x >= dc->width) return;
    if (y1 > y2) std::swap(y1, y2);
    if (y2 < 0 || y1 >= dc->height) return;
    dc->vline(dc, x, std::max(y1, 0), std::min(y2, dc->height - 1), c);
}

void gx_move_to(dc_t* dc, int x, int y) {
    if (!dc) return;
    dc->coor_x = x;
    dc->coor_y = y;
}

void gx_line_to(dc_t* dc, int x, int y) {
    if (!dc) return;
    const int x0 = dc->coor_x, y0 = dc->coor_y;
    dc->coor_x = x;
    dc->coor_y = y;
    const color_t c = dc->pen_color;
    if (x0 == x) return gx_vline(dc, x0, y0, y, c);
    if (y0 == y) return gx_hline(dc, x0, x, y0, c);
    // Bresenham, the error starting at half the major distance.
    int64_t dx = std::llabs(int64_t(x) - x0), dy = std::llabs(int64_t(y) - y0);
    const int sx = x > x0 ? 1 : -1, sy = y > y0 ? 1 : -1;
    int64_t px = x0, py = y0;
    const bool xMajor = dy <= dx;
    int64_t& major = xMajor ? px : py;
    int64_t& minor = xMajor ? py : px;
    const int64_t majorEnd = xMajor ? x : y;
    const int majorStep = xMajor ? sx : sy, minorStep = xMajor ? sy : sx;
    const int64_t dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    int64_t err = dMajor / 2;
    if (inside(dc, px, py)) dc->set_pixel(dc, int(px), int(py), c);
    while (major != majorEnd) {
        major += majorStep;
        err += dMinor;
        if (err >= dMajor) {
            minor += minorStep;
            err -= dMajor;
        }
        if (inside(dc, px, py)) dc->set_pixel(dc, int(px), int(py), c);
    }
}

void gx_line(dc_t* dc, int x1, int y1, int x2, int y2) {
    gx_move_to(dc, x1, y1);
    gx_line_to(dc, x2, y2);
}

void gx_clear_area(dc_t* dc, int x1, int y1, int x2, int y2, color_t c) {
    if (!dc) return;
    order(x1, y1, x2, y2);
    // Only the rows inside can draw anything.
    for (int y = std::max(y1, 0); y <= std::min(y2, dc->height - 1); ++y) gx_hline(dc, x1, x2, y, c);
    edges(dc, x1, y1, x2, y2, c);
}

void gx_fill_rectangle(dc_t* dc, int x1, int y1, int x2, int y2, color_t c) {
    gx_clear_area(dc, x1, y1, x2, y2, c);
}

void gx_rectangle(dc_t* dc, int x1, int y1, int x2, int y2) {
    if (!dc) return;
    order(x1, y1, x2, y2);
    if (dc->brush_color.alpha != 0)
        for (int y = std::max(y1, 0); y <= std::min(y2, dc->height - 1); ++y)
            gx_hline(dc, x1, x2, y, dc->brush_color);
    if (dc->pen_color.alpha != 0) edges(dc, x1, y1, x2, y2, dc->pen_color);
}

void gx_circle(dc_t* dc, int cx, int cy, int radius) {
    if (!dc || radius == 0) return;
    if (dc->brush_color.alpha != 0) circlePass(dc, cx, cy, radius, true);
    if (dc->pen_color.alpha != 0) circlePass(dc, cx, cy, radius, false);
}

void gx_ellipse(dc_t* dc, int cx, int cy, int width, int height) {
    if (!dc || width == 0 || height == 0) return;
    if (std::llabs(width) > kMaxEllipseRadius || std::llabs(height) > kMaxEllipseRadius) return;
    if (dc->brush_color.alpha != 0) ellipsePass(dc, cx, cy, width, height, true);
    if (dc->pen_color.alpha != 0) ellipsePass(dc, cx, cy, width, height, false);
}

void gx_invrectangle(dc_t* dc, int x1, int y1, int x2, int y2) {
    if (!dc) return;
    order(x1, y1, x2, y2);
    for (int y = std::max(y1, 0); y <= std::min(y2, dc->height - 1); ++y) {
        for (int x = std::max(x1, 0); x <= std::min(x2, dc->width - 1); ++x) {
            color_t c{0, 0, 0, 0};
            dc->get_pixel(dc, x, y, &c);
            c.red = uint8_t(255 - c.red);
            c.green = uint8_t(255 - c.green);
            c.blue = uint8_t(255 - c.blue);
            dc->set_pixel(dc, x, y, c);
        }
    }
}
