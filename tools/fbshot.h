// fbshot: pictures of a 16-bit OSD framebuffer (or any 16-bit surface) that
// a person can look at and a test can compare, written as PNG.
//
// Two views:
//   OSD  the memory as stored: each unit's colour fields widened to 8 bits
//        (bits repeated), key units (0x0000, which the OSD window shows as
//        transparent) as a grey checkerboard of 8-pixel squares whose greys
//        no unit can produce;
//   TV   what the composite output shows: the OSD window over the video,
//        for which a still of colour bars stands in. With keying on, key
//        units let the video through; with the window off only the video
//        shows.
// The command line (fbshot_main.cpp) reads the virtual board's framebuffer.
#pragma once

#include <linux/fb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fbshot {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel, rows without gaps
    bool operator==(const Picture&) const = default;
};

// Where a unit keeps its colours.
struct UnitLayout {
    fb_bitfield red, green, blue;
};
inline constexpr UnitLayout kRgb565 = {{11, 5, 0}, {5, 6, 0}, {0, 5, 0}};

// A picture's worth of units: `stride` units from one row to the next.
struct Units {
    const uint16_t* data;
    int width, height, stride;
    UnitLayout layout = kRgb565;
};

// The OSD window as the display driver was told to show it.
struct OsdWindow {
    bool on = true;
    bool keyed = true;
    uint16_t key = 0x0000;
};

Picture OsdView(const Units& u);
Picture TvView(const Units& u, const OsdWindow& window);
// How many units hold the key.
long KeyUnits(const Units& u, uint16_t key = 0x0000);

// 8-bit RGBA PNG files. False (with a message in *error) on failure.
bool WritePng(const std::string& path, const Picture& p, std::string* error);
bool ReadPng(const std::string& path, Picture* p, std::string* error);

}  // namespace fbshot
