/*
 * Decodes PNG files with libpng into 8-bit RGB or RGBA memory and makes blank RGBA pictures, both
 * as image surfaces whose pixel operations useLayout picks by channel count. gx_png_open opens the
 * file, checks the 8-byte signature itself and hands the stream to decode. decode reads the
 * header, refuses sides above kMaxSide, sets libpng's expansion transforms, then reads every row
 * into one block that becomes the surface's mapped memory. Allocations go through gx_alloc, and
 * the failure paths free what they took and leave their code in gx_error_code. gx_open_file
 * decodes, blits the picture onto another surface at (0, 0) and closes it.
 */
#include "gxlib/image.h"

#include <png.h>
#include <strings.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/paths.h"
#include "gxlib/gx_alloc.h"
#include "gxlib/gx_internal.h"
#include "gxlib/gx_text.h"

namespace {

// The largest image the board decodes: 4096 pixels a side (64 MiB of RGBA).
// A header beyond it is refused before anything is allocated for it.
constexpr png_uint_32 kMaxSide = 4096;

// Address of pixel (x, y): y lines of bytes_per_line bytes, then x pixels of `channels` bytes, in
// size_t so the product leaves int range safely; nothing is bounds-checked. Example: (2, 1) of an
// RGB image with 30-byte lines is byte 30 + 6 = 36.
uint8_t* pixelAt(dc_t* dc, int x, int y, int channels) {
    return static_cast<uint8_t*>(dc->mapped) + size_t(y) * size_t(dc->bytes_per_line) +
           size_t(x) * size_t(channels);
}

// --- Three channels: red, green, blue; reads give alpha 255. -----------------

void ch3_put(uint8_t* p, color_t c) {
    // File order red, green, blue, as libpng writes 8-bit RGB rows; the colour's alpha is dropped.
    p[0] = c.red;
    p[1] = c.green;
    p[2] = c.blue;
}

// Walks width × height packed 3-byte pixels as one run, which matches decode's lines of exactly
// width · 3 bytes, libpng's row size for 8-bit RGB.
void ch3_clear(dc_t* dc, color_t c) {
    auto* p = static_cast<uint8_t*>(dc->mapped);
    for (size_t i = 0, n = size_t(dc->width) * size_t(dc->height); i < n; ++i) ch3_put(p + i * 3, c);
}

void ch3_get_pixel(dc_t* dc, int x, int y, color_t* c) {
    const uint8_t* p = pixelAt(dc, x, y, 3);
    *c = color_t{p[0], p[1], p[2], 255};
}

void ch3_set_pixel(dc_t* dc, int x, int y, color_t c) { ch3_put(pixelAt(dc, x, y, 3), c); }

// x1..x2 inclusive; nothing is drawn when x1 > x2, and the same holds for y1..y2 in vline.
void ch3_hline(dc_t* dc, int x1, int x2, int y, color_t c) {
    for (int x = x1; x <= x2; ++x) ch3_put(pixelAt(dc, x, y, 3), c);
}

void ch3_vline(dc_t* dc, int x, int y1, int y2, color_t c) {
    for (int y = y1; y <= y2; ++y) ch3_put(pixelAt(dc, x, y, 3), c);
}

// --- Four channels: red, green, blue, alpha. --------------------------------

void ch4_clear(dc_t* dc, color_t c) {
    // The colour's four bytes are copied as they lie in memory, so each 4-byte slot holds red,
    // green, blue, alpha in color_t's field order, which is libpng's RGBA order.
    auto* p = static_cast<color_t*>(dc->mapped);
    for (size_t i = 0, n = size_t(dc->width) * size_t(dc->height); i < n; ++i)
        std::memcpy(p + i, &c, 4);
}

// Returns the stored alpha, unlike the 3-channel reads that always give 255.
void ch4_get_pixel(dc_t* dc, int x, int y, color_t* c) { std::memcpy(c, pixelAt(dc, x, y, 4), 4); }

void ch4_set_pixel(dc_t* dc, int x, int y, color_t c) { std::memcpy(pixelAt(dc, x, y, 4), &c, 4); }

void ch4_hline(dc_t* dc, int x1, int x2, int y, color_t c) {
    for (int x = x1; x <= x2; ++x) std::memcpy(pixelAt(dc, x, y, 4), &c, 4);
}

void ch4_vline(dc_t* dc, int x, int y1, int y2, color_t c) {
    for (int y = y1; y <= y2; ++y) std::memcpy(pixelAt(dc, x, y, 4), &c, 4);
}

// Any count other than 4 takes the 3-channel operations. bits_per_pixel 24 or 32 makes
// gx_pixel_bytes, which divides it by 8 for image surfaces, give 3 or 4.
void useLayout(png_t* png, int channels) {
    const bool rgba = channels == 4;
    png->clear = rgba ? ch4_clear : ch3_clear;
    png->get_pixel = rgba ? ch4_get_pixel : ch3_get_pixel;
    png->set_pixel = rgba ? ch4_set_pixel : ch3_set_pixel;
    png->hline = rgba ? ch4_hline : ch3_hline;
    png->vline = rgba ? ch4_vline : ch3_vline;
    png->bits_per_pixel = rgba ? 32 : 24;
}

// gx_new_record zeroes the record, so mapped is null and the sides 0 until decode or gx_png_create
// fill them; release_dc frees pixels and record, as gx_png_close does.
png_t* newImage() {
    auto* png = static_cast<png_t*>(gx_new_record(sizeof(png_t)));
    if (!png) return nullptr;
    png->dc_type = GX_DC_IMAGE;
    png->bcolor = gx_color(0, 0, 0, 255);
    png->release_dc = gx_release_pixels_and_record;
    return png;
}

// The background colour of the file's bKGD chunk, alpha 255.
color_t backgroundOf(png_structp rd, png_infop info, int bitDepth, int colorType) {
    png_color_16p bg = nullptr;
    if (!png_get_valid(rd, info, PNG_INFO_bKGD) || !png_get_bKGD(rd, info, &bg) || !bg)
        return gx_color(0, 0, 0, 255);
    // 16-bit samples keep their high byte: 0xFFFF becomes 255.
    if (bitDepth == 16) return gx_color(bg->red >> 8, bg->green >> 8, bg->blue >> 8, 255);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0 && bitDepth < 8) {
        // Low-depth grey is scaled to 0..255: 1 bit gives 0 or 255, 2 bits times 85 (3 gives 255),
        // 4 bits times 17 (15 gives 255).
        const int v = bitDepth == 1 ? (bg->gray ? 255 : 0) : bitDepth == 2 ? bg->gray * 85 : bg->gray * 17;
        return gx_color(v, v, v, 255);
    }
    // Every other file, 8-bit ones included, takes the low byte of red, green and blue.
    return gx_color(bg->red & 0xFF, bg->green & 0xFF, bg->blue & 0xFF, 255);
}

// Sets the transforms that bring every colour type to 8 bits a channel, RGB or RGBA: palette to
// RGB, low-depth grey to 8 bits, a tRNS chunk to a full alpha channel, 16 bits stripped to 8, grey
// copied to RGB. They take effect at png_read_update_info.
void expandTo8BitRgb(png_structp rd, png_infop info, int bitDepth, int colorType) {
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(rd);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0 && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(rd);
    if (png_get_valid(rd, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(rd);
    if (bitDepth == 16) png_set_strip_16(rd);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(rd);
    // Gamma correction for a screen gamma of 2.2, only when the file has a gAMA chunk.
    double fileGamma = 0;
    if (png_get_valid(rd, info, PNG_INFO_gAMA) && png_get_gAMA(rd, info, &fileGamma))
        png_set_gamma(rd, 2.2, fileGamma);
}

// The decode proper. libpng reports errors by longjmp back here, so nothing
// in this function has a destructor, and every local changed after setjmp
// is volatile. Returns 0 or the error code; on success the pixels belong to
// png.
int decode(FILE* f, png_t* png) {
    png_structp rd = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!rd) return GX_ERR_NO_MEMORY;
    png_infop info = png_create_info_struct(rd);
    if (!info) {
        png_destroy_read_struct(&rd, nullptr, nullptr);
        return GX_ERR_NO_MEMORY;
    }
    // Changed to GX_ERR_PROCESSING once png_read_info has parsed the header.
    volatile int failure = GX_ERR_IMAGE_HEADER;  // what an error raised now means
    // Both buffers start null so the handler can free them whatever step the error comes from;
    // gx_free of null does nothing.
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    // Non-zero when libpng jumps back on an error: the handler frees the buffers and both libpng
    // structs and returns the code of the current stage.
    if (setjmp(png_jmpbuf(rd))) {
        gx_free(rows);
        gx_free(pixels);
        png_destroy_read_struct(&rd, &info, nullptr);
        return failure;
    }
    png_init_io(rd, f);
    // The caller has already read the 8 signature bytes from f, so libpng must not expect them.
    png_set_sig_bytes(rd, 8);
    png_read_info(rd, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(rd, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    png->width = int(width);  // libpng keeps both below 2^31
    png->height = int(height);
    // An image's colors is the file's bit depth, not a back-end number.
    png->colors = bitDepth;
    png->color_type = colorType;
    failure = GX_ERR_PROCESSING;
    int result = 0;
    size_t rowBytes = 0;
    int channels = 0;
    // Example: a 5000 × 100 file is refused with GX_ERR_NO_MEMORY after only its header is read;
    // 4096 × 4096 passes.
    if (width > kMaxSide || height > kMaxSide) {
        result = GX_ERR_NO_MEMORY;  // refused before anything is allocated for it
    } else {
        // Taken from the file's own depth and colour type, before the transforms change what
        // libpng reports.
        png->bcolor = backgroundOf(rd, info, bitDepth, colorType);
        expandTo8BitRgb(rd, info, bitDepth, colorType);
        png_read_update_info(rd, info);
        rowBytes = png_get_rowbytes(rd, info);
        channels = png_get_channels(rd, info);
        if (channels != 3 && channels != 4) {
            result = GX_ERR_PROCESSING;
        } else {
            // At most 4096 lines of 4096 × 4 bytes: 16384 × 4096 = 67,108,864 bytes, which also
            // fits the int fields set below.
            pixels = static_cast<uint8_t*>(gx_malloc(rowBytes * height));
            rows = static_cast<png_bytep*>(gx_malloc(sizeof(png_bytep) * height));
            if (!pixels || !rows) result = GX_ERR_NO_MEMORY;
        }
    }
    // Ordinary failures after setjmp release the same things as the handler, without a jump.
    if (result != 0) {
        gx_free(rows);
        gx_free(pixels);
        png_destroy_read_struct(&rd, &info, nullptr);
        return result;
    }
    // Each row pointer points into the single pixel block, rowBytes apart.
    for (png_uint_32 i = 0; i < height; ++i) rows[i] = pixels + i * rowBytes;
    png_read_image(rd, rows);
    // rows is freed and nulled before png_read_end, so an error raised there does not free it
    // again in the handler.
    gx_free(rows);
    rows = nullptr;
    png_read_end(rd, nullptr);
    png->bytes_per_line = int(rowBytes);
    png->bytes = int(rowBytes * height);
    // png takes the pixels only after png_read_end, so an error there frees them in the handler
    // while png still has no mapped memory.
    png->mapped = pixels;
    useLayout(png, channels);
    png_destroy_read_struct(&rd, &info, nullptr);
    return 0;
}

// A null name opens nothing; a name starting with '/' goes through BoardPath, any other is opened
// as given, in binary mode.
FILE* openImageFile(const char* name) {
    if (!name) return nullptr;
    return std::fopen(name[0] == '/' ? BoardPath(name).c_str() : name, "rb");
}

}  // namespace

// The record made first is released on each failure, and the file is closed whether decode
// succeeded or not.
png_t* gx_png_open(const char* file_name) {
    png_t* png = newImage();
    if (!png) return nullptr;
    FILE* f = openImageFile(file_name);
    if (!f) {
        gx_png_close(png);
        gx_error_code = GX_ERR_NO_IMAGE_FILE;
        return nullptr;
    }
    png_byte sig[8];
    int result = GX_ERR_SIGNATURE;
    // A short read or a mismatching signature keeps GX_ERR_SIGNATURE and skips decode.
    if (std::fread(sig, 1, sizeof sig, f) == sizeof sig && png_sig_cmp(sig, 0, sizeof sig) == 0)
        result = decode(f, png);
    std::fclose(f);
    if (result != 0) {
        gx_png_close(png);
        gx_error_code = result;
        return nullptr;
    }
    return png;
}

png_t* gx_png_create(int width, int height) {
    // int64_t keeps width · 4 · height exact: 40000 × 20000 gives 3,200,000,000 bytes, above
    // INT32_MAX, and is refused before any allocation.
    const int64_t line = int64_t(width) * 4, bytes = line * height;
    if (width < 0 || height < 0 || line > INT32_MAX || bytes > INT32_MAX) {
        gx_error_code = GX_ERR_NO_MEMORY;
        return nullptr;
    }
    png_t* png = newImage();
    if (!png) return nullptr;
    // A zero side allocates nothing and leaves mapped null; gx_calloc zeroes the pixels, which is
    // transparent black.
    if (bytes > 0 && !(png->mapped = gx_calloc(size_t(bytes), 1))) {
        gx_free(png);
        gx_error_code = GX_ERR_NO_MEMORY;
        return nullptr;
    }
    png->width = width;
    png->height = height;
    png->colors = 8;
    png->color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    png->bytes_per_line = int(line);
    png->bytes = int(bytes);
    useLayout(png, 4);
    return png;
}

void gx_png_close(png_t* png) {
    if (!png) return;
    gx_free(png->mapped);
    gx_free(png);
}

int gx_open_file(dc_t* dc, const char* file_name) {
    const size_t n = file_name ? std::strlen(file_name) : 0;
    // A null name or one of three characters or fewer is refused with GX_ERR_FILE_NAME.
    if (n <= 3) return gx_error_code = GX_ERR_FILE_NAME;
    // The extension is just the last three characters, compared in any case.
    const char* ext = file_name + n - 3;
    if (strcasecmp(ext, "png") != 0) {
        std::printf(gxtext::kUnsupportedFormat, ext);
        return gx_error_code = GX_ERR_FILE_NAME;
    }
    png_t* png = gx_png_open(file_name);
    if (!png) {
        // Reported, and the failure is the result (a failed decode is no success).
        gx_print_error(file_name);
        return gx_error_code;
    }
    gx_bitblt(dc, 0, 0, png, 0, 0, png->width, png->height);
    gx_png_close(png);
    // gx_error_code ends as GX_ERR_NONE whatever the blit left in it.
    return gx_error_code = GX_ERR_NONE;
}
