// uiimages DIR: draws every image the UI's three layers load ("/home/root/gui/img/"
// on the board) into DIR as 8-bit RGBA PNG files. The file names come from
// the layers' own tables; each image is a plain shape in a colour of its own
// (so tests and people can tell icons apart), the digit strip is drawn from
// small bitmaps and the resolution strip as labelled bands.
//
// Sizes: a name ending "_WxH.png" is W wide and H high, except the popup
// frames ("popup_background_HxW.png"); the others are in kUnsized.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "tools/fbshot.h"
#include "ui/gui.h"

namespace {

using fbshot::Picture;

struct Rgba {
    uint8_t r, g, b, a;
};

struct Size {
    int w = 0, h = 0;
};

struct Unsized {
    const char* prefix;
    Size size;
};

constexpr Unsized kUnsized[] = {
    {"number.png", {160, 16}},   {"resolution.png", {80, 80}}, {"81_event_beep.png", {20, 20}},
    {"cursor1.png", {250, 32}},  {"cursor2.png", {220, 32}},   {"cursor3.png", {190, 32}},
    {"window1_", {300, 160}},    {"window2_", {250, 160}},     {"window3_", {220, 160}},
    {"background.png", {320, 240}},
};

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

Size sizeOf(const std::string& name) {
    for (const Unsized& u : kUnsized)
        if (startsWith(name, u.prefix)) return u.size;
    Size s;
    const size_t us = name.rfind('_');
    if (us == std::string::npos || std::sscanf(name.c_str() + us + 1, "%dx%d.png", &s.w, &s.h) != 2)
        return {};
    if (startsWith(name, "popup_background_")) std::swap(s.w, s.h);
    return s;
}

// --- Pictures ---------------------------------------------------------------

Picture blank(Size s) {
    Picture p;
    p.width = s.w;
    p.height = s.h;
    p.rgba.assign(size_t(s.w) * s.h * 4, 0);  // transparent
    return p;
}

void put(Picture& p, int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
    uint8_t* q = &p.rgba[(size_t(y) * p.width + x) * 4];
    q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
}

void fill(Picture& p, int x1, int y1, int x2, int y2, Rgba c) {  // inclusive
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) put(p, x, y, c);
}

void frame(Picture& p, int x1, int y1, int x2, int y2, int t, Rgba c) {
    fill(p, x1, y1, x2, y1 + t - 1, c);
    fill(p, x1, y2 - t + 1, x2, y2, c);
    fill(p, x1, y1, x1 + t - 1, y2, c);
    fill(p, x2 - t + 1, y1, x2, y2, c);
}

Rgba scaled(Rgba c, double f) {
    return {uint8_t(c.r * f), uint8_t(c.g * f), uint8_t(c.b * f), c.a};
}

// 3x5 glyphs, rows top to bottom, three bits each (left bit first).
struct Glyph {
    char c;
    uint8_t rows[5];
};
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}},
    {'3', {7, 1, 7, 1, 7}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}},
    {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}}, {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'/', {1, 1, 2, 4, 4}},
    {'x', {0, 5, 2, 5, 0}}, {'A', {2, 5, 7, 5, 5}}, {'P', {6, 5, 6, 4, 4}},
    {'M', {5, 7, 7, 5, 5}}, {'V', {5, 5, 5, 5, 2}}, {'G', {3, 4, 5, 5, 3}},
    {'H', {5, 5, 7, 5, 5}}, {'D', {6, 5, 5, 5, 6}}, {'.', {0, 0, 0, 0, 2}},
};
constexpr int kGlyphScale = 2;

// Draws c with its top left at (x, y), each bit a 2x2 block.
void glyph(Picture& p, char c, int x, int y, Rgba colour) {
    for (const Glyph& g : kGlyphs) {
        if (g.c != c) continue;
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (g.rows[row] & (4 >> col))
                    fill(p, x + col * kGlyphScale, y + row * kGlyphScale,
                         x + col * kGlyphScale + kGlyphScale - 1,
                         y + row * kGlyphScale + kGlyphScale - 1, colour);
    }
}

void label(Picture& p, const char* text, int x, int y, Rgba colour) {
    for (; *text; ++text, x += 4 * kGlyphScale) glyph(p, *text, x, y, colour);
}

constexpr Rgba kWhite{255, 255, 255, 255};

// The digit strip: "0123456789:/xAPM", one 10x16 cell each.
Picture digitStrip(Size s) {
    Picture p = blank(s);
    const char* cells = "0123456789:/xAPM";
    for (int i = 0; cells[i]; ++i) glyph(p, cells[i], i * 10 + 2, 3, kWhite);
    return p;
}

// The resolution strip: one 80x16 band per resolution index 2-6.
Picture resolutionStrip(Size s) {
    static const char* const kLabels[] = {"VGA", "720P", "1080P", "1080HD", "3.5M"};
    static const Rgba kBands[] = {
        {40, 90, 160, 255}, {40, 140, 70, 255}, {150, 60, 40, 255}, {130, 50, 140, 255}, {150, 120, 30, 255}};
    Picture p = blank(s);
    for (int i = 0; i < 5; ++i) {
        fill(p, 0, i * 16, 79, i * 16 + 15, kBands[i]);
        label(p, kLabels[i], 4, i * 16 + 3, kWhite);
    }
    return p;
}

// A colour of its own for the k-th image: hues spread by the golden angle,
// the 16-bit OSD value checked against those handed out before.
Rgba colourOf(int k, std::set<uint16_t>& used) {
    for (int step = 0;; ++step) {
        const double h = std::fmod((k + step * 0.37) * 0.618033988749895, 1.0) * 6.0;
        const double v = 0.55 + 0.4 * ((k / 7 + step) % 3) / 2.0;
        const double s = 0.85;
        const double f = h - std::floor(h);
        const double pv = v * (1 - s), qv = v * (1 - s * f), tv = v * (1 - s * (1 - f));
        double r = v, g = tv, b = pv;
        switch (int(h)) {
        case 1: r = qv, g = v, b = pv; break;
        case 2: r = pv, g = v, b = tv; break;
        case 3: r = pv, g = qv, b = v; break;
        case 4: r = tv, g = pv, b = v; break;
        case 5: r = v, g = pv, b = qv; break;
        default: break;
        }
        const Rgba c{uint8_t(r * 255), uint8_t(g * 255), uint8_t(b * 255), 255};
        const uint16_t unit = uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
        if (unit > 1 && used.insert(unit).second) return c;
    }
}

Picture draw(const std::string& name, Size s, Rgba c) {
    if (name == "number.png") return digitStrip(s);
    if (name == "resolution.png") return resolutionStrip(s);
    Picture p = blank(s);
    const int r = s.w - 1, b = s.h - 1;
    if (startsWith(name, "popup_background_") || name == "background.png") {
        fill(p, 0, 0, r, b, scaled(c, 0.35));  // a dark panel that white text reads on
        frame(p, 0, 0, r, b, 2, c);
    } else if (startsWith(name, "77_") || startsWith(name, "78_")) {  // the logos
        fill(p, 0, 0, r, b, scaled(c, 0.25));
        fill(p, s.w / 4, s.h / 3, 3 * s.w / 4, 2 * s.h / 3, c);
    } else if (startsWith(name, "cursor")) {
        fill(p, 0, 0, r, b, Rgba{c.r, c.g, c.b, 160});  // a row highlight the text shows through
    } else if (startsWith(name, "window")) {
        frame(p, 0, 0, r, b, 2, c);  // a list frame, open inside
    } else {  // an icon or a button
        fill(p, 1, 1, r - 1, b - 1, c);
        frame(p, 1, 1, r - 1, b - 1, 1, scaled(c, 0.5));
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: uiimages DIR\n");
        return 64;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    struct Table {
        const LayerImage* rows;
        int count;
    };
    const Table tables[] = {{kDisplayImages, kDisplayImageCount},
                            {kPopupImages, kPopupImageCount},
                            {kSettingImages, kSettingImageCount}};
    std::set<std::string> written;
    std::set<uint16_t> used;
    for (const Table& t : tables)
        for (int i = 0; i < t.count; ++i) {
            if (!t.rows[i].file || !written.insert(t.rows[i].file).second) continue;
            const std::string name = t.rows[i].file;
            const Size s = sizeOf(name);
            if (s.w <= 0 || s.h <= 0) {
                std::fprintf(stderr, "uiimages: no size for %s\n", name.c_str());
                return 1;
            }
            std::string error;
            const Rgba c = colourOf(int(written.size()), used);
            if (!fbshot::WritePng((dir / name).string(), draw(name, s, c), &error)) {
                std::fprintf(stderr, "uiimages: %s\n", error.c_str());
                return 1;
            }
        }
    std::printf("uiimages: %zu images in %s\n", written.size(), dir.c_str());
    return 0;
}
