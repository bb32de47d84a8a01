// Helpers of the graphics library's tests: surfaces that release
// themselves, small 16-bit surfaces shown as rows of characters, surfaces of
// other depths over test memory, seeded random pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gxlib/gx.h"
#include "gxlib/image.h"
#include "gxlib/layer.h"

struct DcRelease {
    void operator()(dc_t* dc) const { gx_release_dc(dc); }
};
struct PngRelease {
    void operator()(png_t* png) const { gx_png_close(png); }
};
struct LayerRelease {
    void operator()(layer_t* layer) const { gx_layer_close(layer); }
};
using DcPtr = std::unique_ptr<dc_t, DcRelease>;
using PngPtr = std::unique_ptr<png_t, PngRelease>;
using LayerPtr = std::unique_ptr<layer_t, LayerRelease>;

inline constexpr color_t kKey{255, 0, 255, 0};
inline constexpr color_t kWhite{255, 255, 255, 255};
inline constexpr color_t kRed{255, 0, 0, 255};
inline constexpr color_t kGreen{0, 255, 0, 255};
inline constexpr color_t kBlue{0, 0, 255, 255};
inline constexpr color_t kBlack{0, 0, 0, 255};

inline uint16_t* Units(dc_t* dc) { return static_cast<uint16_t*>(dc->mapped); }

// A 16-bit buffer surface, every pixel the key.
inline DcPtr KeySurface(int width, int height) {
    DcPtr dc(gx_get_buffer_dc(width, height));
    if (dc) gx_clear(dc.get(), kKey);
    return dc;
}

// The legend of the pictures: '.' key, '#' white, 'R' red, 'G' green,
// 'B' blue, 'K' black, '?' any other unit.
inline char UnitChar(uint16_t u) {
    switch (u) {
    case 0x0000: return '.';
    case 0xFFFF: return '#';
    case 0xF800: return 'R';
    case 0x07E0: return 'G';
    case 0x001F: return 'B';
    case 0x0001: return 'K';
    default: return '?';
    }
}

inline uint16_t CharUnit(char c) {
    switch (c) {
    case '#': return 0xFFFF;
    case 'R': return 0xF800;
    case 'G': return 0x07E0;
    case 'B': return 0x001F;
    case 'K': return 0x0001;
    default: return 0x0000;
    }
}

// A 16-bit surface as rows of legend characters, one line a row.
inline std::string Picture(dc_t* dc) {
    std::string s;
    for (int y = 0; y < dc->height; ++y) {
        for (int x = 0; x < dc->width; ++x) s += UnitChar(Units(dc)[x + y * dc->width]);
        s += '\n';
    }
    return s;
}

inline std::string Rows(std::initializer_list<const char*> rows) {
    std::string s;
    for (const char* r : rows) s += std::string(r) + '\n';
    return s;
}

// A 16-bit surface drawn from rows of legend characters.
inline DcPtr SurfaceOf(std::initializer_list<const char*> rows) {
    const int h = int(rows.size()), w = int(std::strlen(*rows.begin()));
    DcPtr dc(gx_get_buffer_dc(w, h));
    int y = 0;
    for (const char* r : rows) {
        for (int x = 0; x < w; ++x) Units(dc.get())[x + y * w] = CharUnit(r[x]);
        ++y;
    }
    return dc;
}

// A surface of any depth over memory of the test (4-byte slots a pixel,
// which every back end fits in).
struct MemorySurface {
    std::vector<uint32_t> memory;
    DcPtr dc;
    MemorySurface(int width, int height, int colors, int bitsPerPixel, uint32_t fill = 0)
        : memory(size_t(width) * size_t(height), fill) {
        frame_buffer_t fb{};
        fb.width = width;
        fb.height = height;
        fb.dots = width * height;
        fb.colors = colors;
        fb.bits_per_pixel = bitsPerPixel;
        fb.bytes_per_line = width * (colors == 24 || colors == 32 ? 4 : bitsPerPixel / 8);
        fb.bytes = fb.bytes_per_line * height;
        fb.mapped = reinterpret_cast<uint16_t*>(memory.data());
        dc.reset(gx_get_screen_dc(fb));
    }
};

// Random 16-bit units into a surface.
inline void FillRandom(dc_t* dc, std::mt19937& rng) {
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    for (int i = 0; i < dc->width * dc->height; ++i) Units(dc)[i] = uint16_t(unit(rng));
}

// Random RGBA pixels into an image, alpha drawn from `alphas`.
inline void FillRandomRgba(png_t* png, std::mt19937& rng, std::vector<uint8_t> alphas) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<size_t> pick(0, alphas.size() - 1);
    for (int y = 0; y < png->height; ++y)
        for (int x = 0; x < png->width; ++x)
            png->set_pixel(png, x, y,
                           color_t{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)),
                                   alphas[pick(rng)]});
}
