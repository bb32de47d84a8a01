#include "vboard/scene.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace vboard {

namespace {

constexpr int kSpan = 4096;  // scene units across (and down) the whole sensor
constexpr int kMask = kSpan - 1;
constexpr double kPi = 3.14159265358979323846;
// How far the scene slides per frame, in scene units.
constexpr int kSlideX = 24, kSlideY = 8, kSlideU = 16, kSlideV = 12;

// The scene: value a[x] + b[y] (0..1022, mean about 511), and a colour
// texture tu[x] (blue-yellow) and tv[y] (red-green) around neutral. All are
// periodic over the span, so the sliding never shows a seam.
struct Tables {
    uint16_t a[kSpan], b[kSpan];
    int16_t tu[kSpan], tv[kSpan];
};

double wave(int i, double cycles, double phase) {
    return std::sin(2 * kPi * cycles * i / kSpan + phase);
}

const Tables& tables() {
    static const Tables t = [] {
        Tables m{};
        for (int i = 0; i < kSpan; ++i) {
            m.a[i] = uint16_t(std::lround(256 + 190 * wave(i, 1, 0) + 55 * wave(i, 3, 1)));
            m.b[i] = uint16_t(std::lround(255 + 150 * wave(i, 1, 2) + 80 * wave(i, 5, 0)));
            m.tu[i] = int16_t(std::lround(22 * wave(i, 2, 0.5)));
            m.tv[i] = int16_t(std::lround(18 * wave(i, 3, 2.5)));
        }
        return m;
    }();
    return t;
}

// How a frame shows the scene: the luma and chroma slopes per scene unit
// (Q10) at the exposure's mean level, and the colour texture's gain (Q8).
struct Tone {
    int y, u, v, texture;
};

// The raw signal per scene unit of each colour: light, exposure and the
// sensor's response.
void rawPerUnit(const SensorSettings& s, const SceneLight& light, double out[3]) {
    const double e = ExposureFactor(s.lines, s.gain) * std::max(light.brightness, 0.0);
    for (int i = 0; i < 3; ++i) out[i] = e * std::max(light.colour[i], 0.0) * kSensorResponse[i];
}

// Past this many times white the whole picture has burnt out.
constexpr double kBurntOut = 255;

Tone toneFor(const SensorSettings& s, const SceneLight& light) {
    double raw[3];
    rawPerUnit(s, light, raw);
    // The gamma-encoded mean level of each colour. The colours stop at white
    // (an over-exposed picture is white, not tinted); the luma goes on
    // rising, so that ever more of the picture clips.
    double c[3], level[3];
    for (int i = 0; i < 3; ++i) {
        const double linear = 0.5 * raw[i] * s.wb[i];
        c[i] = 255.0 * std::pow(std::min(1.0, linear), 1 / 2.2);
        level[i] = 255.0 * std::pow(std::min(kBurntOut, linear), 1 / 2.2);
    }
    const double y = 0.299 * level[0] + 0.587 * level[1] + 0.114 * level[2];
    const double u = -0.169 * c[0] - 0.331 * c[1] + 0.5 * c[2];
    const double v = 0.5 * c[0] - 0.419 * c[1] - 0.081 * c[2];
    const double perUnit = 1024.0 / 511;
    return {int(std::lround(y * perUnit)), int(std::lround(u * perUnit)),
            int(std::lround(v * perUnit)), int(std::lround(std::min(1.5, y / 128) * 256))};
}

int clamp8(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// One luma line: (a[x] + b) x slope, clamped. Worked in blocks of 16 so the
// compiler turns each block into vector operations.
// (a + b) x slope >> 10 in 16 bits: (a + b) << 6 fits, and the high half
// of its product with the slope is the result.
uint8_t lumaOf(uint16_t a, uint16_t b, uint16_t slope) {
    const auto scaled = uint16_t((a + b) << 6);
    const auto v = uint16_t((uint32_t(scaled) * slope) >> 16);
    return uint8_t(v > 255 ? 255 : v);
}

void lumaLine(uint8_t* __restrict out, const uint16_t* __restrict a, uint16_t b, uint16_t slope,
              int n) {
    int x = 0;
    for (; x + 16 <= n; x += 16)
        for (int k = 0; k < 16; ++k) out[x + k] = lumaOf(a[x + k], b, slope);
    for (; x < n; ++x) out[x] = lumaOf(a[x], b, slope);
}

// One interleaved chroma line of n Cb/Cr pairs, likewise in blocks.
static_assert(std::endian::native == std::endian::little, "pairs are stored Cb first");
void chromaLine(uint8_t* __restrict out, const uint32_t* __restrict a, const int32_t* __restrict tex,
                int b, const Tone& tone, int cr, int n) {
    auto pair = [&](int x) {
        const int v = int(a[x]) + b;
        const int cb = clamp8(128 + (v * tone.u >> 10) + tex[x]);
        return uint16_t(cb | clamp8(cr + (v * tone.v >> 10)) << 8);
    };
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        uint16_t pairs[8];
        for (int k = 0; k < 8; ++k) pairs[k] = pair(x + k);
        std::memcpy(out + 2 * x, pairs, sizeof pairs);
    }
    for (; x < n; ++x) {
        const uint16_t p = pair(x);
        std::memcpy(out + 2 * x, &p, sizeof p);
    }
}

// Scene unit of picture column (row) i of n over [start, start + extent).
int unitOf(int i, int n, double start, double extent) {
    return int(std::floor((start + (i + 0.5) * extent / n) * kSpan));
}

}  // namespace

double ExposureFactor(int lines, uint32_t gainWord) {
    const double analogue = 1 + double((gainWord >> 16) & 0xFF) / 16;
    const double agc = double(gainWord & 0xFFFF) / 128;
    return std::max(lines, 0) / 1125.0 * analogue * agc;
}

void RenderScene(uint8_t* luma, uint8_t* chroma, int pitch, int width, int height,
                 const SensorArea& area, uint32_t frame, const SensorSettings& s,
                 const SceneLight& light) {
    const Tables& t = tables();
    const Tone tone = toneFor(s, light);
    const int sx = int(frame * kSlideX & kMask), sy = int(frame * kSlideY & kMask);
    const int su = int(frame * kSlideU & kMask), sv = int(frame * kSlideV & kMask);

    // One row and one column of the scene for this frame; every pixel is
    // then a sum, a multiply and a clamp.
    thread_local std::vector<uint16_t> rowA, colB;
    thread_local std::vector<uint32_t> rowA2;
    thread_local std::vector<int32_t> rowU, colV;
    rowA.resize(size_t(width));
    rowA2.resize(size_t(width / 2));
    rowU.resize(size_t(width / 2));
    colB.resize(size_t(height));
    colV.resize(size_t(height / 2));
    for (int x = 0; x < width; ++x) {
        const int ux = unitOf(x, width, area.left, area.width);
        rowA[size_t(x)] = t.a[(ux + sx) & kMask];
        if (x % 2) continue;
        rowA2[size_t(x / 2)] = rowA[size_t(x)];
        rowU[size_t(x / 2)] = t.tu[(ux + su) & kMask] * tone.texture >> 8;
    }
    for (int y = 0; y < height; ++y) {
        const int uy = unitOf(y, height, area.top, area.height);
        colB[size_t(y)] = t.b[(uy + sy) & kMask];
        if (y % 2 == 0) colV[size_t(y / 2)] = t.tv[(uy + sv) & kMask] * tone.texture >> 8;
    }
    for (int y = 0; y < height; ++y)
        lumaLine(luma + size_t(y) * size_t(pitch), rowA.data(), colB[size_t(y)],
                 uint16_t(tone.y), width);
    for (int y = 0; y < height / 2; ++y)
        chromaLine(chroma + size_t(y) * size_t(pitch), rowA2.data(), rowU.data(),
                   int(colB[size_t(2 * y)]), tone, 128 + colV[size_t(y)], width / 2);
}

size_t StatisticsBytes(const aew_configuration& cfg) {
    const size_t windows = size_t(cfg.window_config.hz_cnt) * cfg.window_config.vt_cnt;
    return (windows + AEWB_GROUP_WINDOWS - 1) / AEWB_GROUP_WINDOWS * AEWB_GROUP_WORDS * 2;
}

bool SceneStatistics(uint16_t* buf, size_t words, const aew_configuration& cfg, int readoutWidth,
                     int readoutHeight, int hOffset, int vOffset, uint32_t frame,
                     const SensorSettings& s, const SceneLight& light) {
    const aew_window& w = cfg.window_config;
    const size_t need = StatisticsBytes(cfg) / 2;
    if (need > words || readoutWidth <= 0 || readoutHeight <= 0 || w.hz_line_incr == 0 ||
        w.vt_line_incr == 0)
        return false;
    std::fill(buf, buf + need, uint16_t(0));
    const Tables& t = tables();
    const int sx = int(frame * kSlideX & kMask), sy = int(frame * kSlideY & kMask);
    double raw[3];
    rawPerUnit(s, light, raw);
    int64_t k[3];  // raw sample per scene value, Q16; past 1023 for any value it only clips
    for (int i = 0; i < 3; ++i) k[i] = std::llround(std::min(raw[i], 1024.0) * 65536);
    const int64_t sat = cfg.saturation_limit;
    const uint32_t across = (w.width + w.hz_line_incr - 1) / w.hz_line_incr;
    const uint32_t down = (w.height + w.vt_line_incr - 1) / w.vt_line_incr;
    auto store = [&](uint64_t sum) { return uint16_t(std::min<uint64_t>(sum >> cfg.sum_shift, 0xFFFF)); };

    // A sample's raw colours, clipped at the saturation limit, by scene value
    // (a[x] + b[y] stays below 2048), and whether none was clipped.
    struct Raw {
        uint32_t r, g, b, unsat;
    };
    thread_local std::vector<Raw> rawOf;
    rawOf.resize(2048);
    for (int64_t v = 0; v < 2048; ++v) {
        int64_t raw[3];
        for (int c = 0; c < 3; ++c) raw[c] = std::min<int64_t>(1023, v * k[c] >> 16);
        rawOf[size_t(v)] = {uint32_t(std::min(raw[0], sat)), uint32_t(std::min(raw[1], sat)),
                            uint32_t(std::min(raw[2], sat)),
                            raw[0] <= sat && raw[1] <= sat && raw[2] <= sat ? 1u : 0u};
    }
    // The scene's column values of every sample column, once per frame.
    thread_local std::vector<int32_t> columnA;
    columnA.resize(size_t(w.hz_cnt) * across);
    for (uint32_t col = 0; col < w.hz_cnt; ++col)
        for (uint32_t i = 0; i < across; ++i) {
            const int64_t xs = int64_t(w.hz_start + col * w.width + i * w.hz_line_incr) + hOffset;
            columnA[size_t(col) * across + i] = t.a[(xs * kSpan / readoutWidth + sx) & kMask];
        }
    size_t n = 0;
    for (uint32_t row = 0; row < w.vt_cnt; ++row) {
        for (uint32_t col = 0; col < w.hz_cnt; ++col, ++n) {
            uint64_t gr = 0, r = 0, b = 0, unsat = 0;
            const int32_t* a = columnA.data() + size_t(col) * across;
            for (uint32_t j = 0; j < down; ++j) {
                const int64_t ys = int64_t(w.vt_start + row * w.height + j * w.vt_line_incr) + vOffset;
                const int32_t bv = t.b[(ys * kSpan / readoutHeight + sy) & kMask];
                for (uint32_t i = 0; i < across; ++i) {
                    const Raw& x = rawOf[size_t(a[i] + bv)];
                    r += x.r;
                    gr += x.g;
                    b += x.b;
                    unsat += x.unsat;
                }
            }
            uint16_t* group = buf + n / AEWB_GROUP_WINDOWS * AEWB_GROUP_WORDS;
            uint16_t* sums = group + n % AEWB_GROUP_WINDOWS * 4;
            sums[0] = store(gr);  // Gr
            sums[1] = store(r);
            sums[2] = store(b);
            sums[3] = store(gr);  // Gb: the same green as Gr in this scene
            group[AEWB_GROUP_COUNTS + n % AEWB_GROUP_WINDOWS] = uint16_t(std::min<uint64_t>(unsat, 0xFFFF));
        }
    }
    return true;
}

}  // namespace vboard
