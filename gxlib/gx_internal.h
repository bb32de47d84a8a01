// Shared between the graphics library's own files; not for its callers.
#pragma once

#include <cstddef>

#include "gxlib/gx.h"

// A new surface record with the creators' defaults (position 0, pen white,
// brush black, no highlight), or nullptr with gx_error_code 13.
dc_t* gx_new_record(size_t recordBytes);

// Release operations of the creators: the record only (the pixels belong to
// someone else), or the pixels and the record.
void gx_release_record(dc_t* dc);
void gx_release_pixels_and_record(dc_t* dc);

// Whether a surface has no pixel to draw on (its back end must not be called).
inline bool gx_empty(const dc_t* dc) { return dc->width <= 0 || dc->height <= 0; }

// Bytes one pixel takes in a surface's memory: the 24-bit back end keeps
// 4-byte slots, every other layout bits_per_pixel / 8.
inline int gx_pixel_bytes(const dc_t* dc) {
    return dc->dc_type != GX_DC_IMAGE && dc->colors == 24 ? 4 : dc->bits_per_pixel / 8;
}

// One channel of an image pixel of alpha a over d: s·a + d·(255 - a),
// divided by 255 and rounded half up, in 16-bit steps.
inline uint8_t gx_blend(uint8_t s, uint8_t d, uint8_t a) {
    const unsigned c = unsigned(s) * a + unsigned(d) * (255u - a) + 128u;
    return uint8_t((c + (c >> 8)) >> 8);
}
