/*
 * Turns a buffer of 16-bit units into 8-bit RGBA pictures, and reads and writes those pictures as
 * PNG. Both views share render. It walks each row's visible width, skips any padding up to the
 * stride, and asks a per-view lambda for each colour. That colour is either the unit's widened
 * fields, or a checkerboard (OSD) or colour bars (TV) where the unit is transparent.
 */
#include "tools/fbshot.h"

#include <png.h>

#include <array>

namespace fbshot {

namespace {

using Rgb = std::array<uint8_t, 3>;

// A colour field widened to 8 bits by repeating its bits (31 -> 255).
uint8_t widen(uint16_t unit, const fb_bitfield& f) {
    // Fields of no bits, or of more bits than a unit holds, give 0.
    if (f.length == 0 || f.length > 16) return 0;
    const unsigned v = (unit >> f.offset) & ((1u << f.length) - 1);
    unsigned out = 0;
    // Copies of the field are laid in from the top bit down, each one length bits lower, until 8
    // bits are filled. A 5-bit 31 gives 31<<3 | 31>>2 = 248 | 7 = 255. A field of 8 or more bits
    // takes a single pass.
    for (int s = 8 - int(f.length); s > -int(f.length); s -= int(f.length))
        out |= s >= 0 ? v << s : v >> -s;
    return uint8_t(out);
}

Rgb colourOf(uint16_t unit, const UnitLayout& l) {
    return {widen(unit, l.red), widen(unit, l.green), widen(unit, l.blue)};
}

// Greys whose red no 5-bit field reaches, so the squares stay apart from
// every stored colour.
Rgb checker(int x, int y) {
    return ((x / 8 + y / 8) & 1) ? Rgb{150, 150, 150} : Rgb{200, 200, 200};
}

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue.
Rgb colourBar(int x, int width) {
    static constexpr Rgb kBars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                     {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    // x*7/width maps the row onto the seven bars, so x from 0 to width-1 gives indices 0 to 6;
    // with width 720, x = 719 gives 5033/720 = 6.
    return kBars[size_t(x) * 7 / size_t(width)];
}

template <typename Pixel>
Picture render(const Units& u, Pixel pixel) {
    Picture p;
    p.width = u.width;
    p.height = u.height;
    p.rgba.resize(size_t(u.width) * size_t(u.height) * 4);
    for (int y = 0; y < u.height; ++y) {
        for (int x = 0; x < u.width; ++x) {
            const Rgb c = pixel(u.data[size_t(y) * size_t(u.stride) + size_t(x)], x, y);
            uint8_t* out = &p.rgba[(size_t(y) * size_t(u.width) + size_t(x)) * 4];
            out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = 255;
        }
    }
    return p;
}

}  // namespace

Picture OsdView(const Units& u) {
    return render(u, [&](uint16_t unit, int x, int y) {
        // Only 0x0000 becomes the checkerboard here, whatever key the window uses.
        return unit == 0x0000 ? checker(x, y) : colourOf(unit, u.layout);
    });
}

Picture TvView(const Units& u, const OsdWindow& w) {
    return render(u, [&](uint16_t unit, int x, int) {
        // With the window off every pixel is a bar; with it on, only keyed units equal to its key
        // are. The bars depend on x alone.
        if (!w.on || (w.keyed && unit == w.key)) return colourBar(x, u.width);
        return colourOf(unit, u.layout);
    });
}

long KeyUnits(const Units& u, uint16_t key) {
    long n = 0;
    for (int y = 0; y < u.height; ++y)
        for (int x = 0; x < u.width; ++x) n += u.data[size_t(y) * size_t(u.stride) + size_t(x)] == key;
    return n;
}

bool WritePng(const std::string& path, const Picture& p, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(p.width);
    image.height = png_uint_32(p.height);
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path.c_str(), 0, p.rgba.data(), 0, nullptr)) return true;
    *error = path + ": " + image.message;
    return false;
}

bool ReadPng(const std::string& path, Picture* p, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": " + image.message;
        return false;
    }
    // Set after the header is read, so the finish step converts whatever the file holds to RGBA.
    image.format = PNG_FORMAT_RGBA;
    p->width = int(image.width);
    // The size is stored before decoding, so *p already holds it even when the finish step fails.
    p->height = int(image.height);
    p->rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, p->rgba.data(), 0, nullptr)) return true;
    *error = path + ": " + image.message;
    return false;
}

}  // namespace fbshot
