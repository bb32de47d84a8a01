// Image surfaces: PNG files decoded into memory, and blank RGBA pictures.
// An image surface is a drawing surface (dc_type 3) whose pixels carry their
// own alpha, which the blits blend; it is used wherever a dc_t is.
#pragma once

#include "gxlib/gx.h"

// The surface fields, then the file's background colour (bKGD, alpha 255;
// black when the file gives none) and its PNG colour type (0 grey, 2 RGB,
// 3 palette, 4 grey with alpha, 6 RGB with alpha).
struct png_t : dc_t {
    color_t bcolor;
    int color_type;
};

// Decodes a PNG file (a board path) into 8 bits a channel: RGB (3 bytes a
// pixel, reads give alpha 255) or RGBA. None on failure, with gx_error_code
// 6 (no file), 12 (not PNG), 7 (bad header), 14 (bad data) or 13 (memory, or
// an image too large for the board: more than 4096 pixels a side).
png_t* gx_png_open(const char* file_name);
// A blank RGBA picture, every pixel transparent black.
png_t* gx_png_create(int width, int height);
void gx_png_close(png_t* png);
// Draws a PNG file into dc at (0, 0), blending its alpha: 0, or the code of
// the failure (16 for a name that is not "*.png", any case).
int gx_open_file(dc_t* dc, const char* file_name);
