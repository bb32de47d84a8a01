// Maps a resolution setting and frame rate to the encoder's image size, preview size and bit rate
// through two constant tables. It also turns a G-sensor sample by the calibrated camera angle,
// reads the display's video standard into the y factor, and computes an Adler-32 running checksum.
// Only detectVideoStandard has a side effect, which it makes through gblSetYFactor.
#define TRACE_TAG "UTIL__"
#include "core/vidparam.h"

#include <cstdio>
#include <cstring>

#include "board/paths.h"
#include "board/trace.h"

namespace {

struct ImageSize {
    int width, height;
};
// Indexed by resolution - 1, so setting 1 is 320 x 240 and setting 6 is 2176 x 1632.
constexpr ImageSize kImageSize[6] = {{320, 240},   {640, 480},   {1280, 720},
                                     {1440, 1088}, {1920, 1088}, {2176, 1632}};

// Bit rates by resolution row and frame rate column (5, 10, 15, 30, other).
constexpr int kBitRate[4][5] = {
    {0x56000, 0x88000, 0xBA000, 0x150000, 0x2E000},      // 1 and 2
    {0xEC000, 0x172000, 0x1DC000, 0x326000, 0x82000},    // 3
    {0x176000, 0x224000, 0x2BC000, 0x448000, 0xDC000},   // 4
    {0x1EE000, 0x2D2000, 0x398000, 0x600000, 0x126000},  // 5
};

// Any rate other than 5, 10, 15 or 30 falls into the last column; 25 fps gives column 4.
int bitRateColumn(int fps) {
    switch (fps) {
    case 5: return 0;
    case 10: return 1;
    case 15: return 2;
    case 30: return 3;
    default: return 4;
    }
}

}  // namespace

void GetImageWidth(int resolution, int* imageWidth, int* imageHeight) {
    if (resolution < 1 || resolution > 6) return;
    *imageWidth = kImageSize[resolution - 1].width;
    *imageHeight = kImageSize[resolution - 1].height;
}

int GetRszWidth(int connTV, int, int) { return connTV ? 736 : 320; }

int GetRszHeight(int connTV, int width, int) {
    const bool wide = width == 1920 || width == 1280;  // 16:9
    if (wide) return connTV ? 384 : 192;
    return connTV ? 480 : 256;
}

int GetBitRate(int resolution, int fps, int, int testBitrate) {
    if (resolution < 1 || resolution > 5) return 0;
    // Settings 1 and 2 share row 0, and setting n >= 3 uses row n - 2, so setting 5 reads row 3.
    // Setting 6 has no row and returns 0 above.
    const int row = resolution <= 2 ? 0 : resolution - 2;
    const int col = bitRateColumn(fps);
    if (resolution == 5 && col == 3 && testBitrate != 0) return testBitrate;
    return kBitRate[row][col];
}

int AdjCamAngle(const GSnrData_t* G1, GSnrData_t* G2, ANGLE_INFO angleInfo) {
    const float c = angleInfo.cosTheta, s = angleInfo.sinTheta;
    const float sx = float(G1->x), sz = float(G1->z);
    const float rx = c * sx - s * sz;
    const float rz = s * sx + c * sz;
    // The reference is turned the same way. Subtracting it and adding 1000 to z makes a sample
    // equal to the reference come out as (0, 0, 1000).
    const float qx = c * float(angleInfo.refX) - s * float(angleInfo.refZ);
    const float qz = s * float(angleInfo.refX) + c * float(angleInfo.refZ);
    const float ox = qx;
    const float oz = qz - 1000.0f;
    G2->x = int(rx - ox);
    G2->y = G1->y - angleInfo.refY;
    G2->z = int(rz - oz);
    return 0;
}

int detectVideoStandard() {
    FILE* f = std::fopen(BoardPath("/sys/class/davinci_display/ch0/mode").c_str(), "r");
    if (!f) return -1;
    char word[16] = {};
    const int got = std::fscanf(f, "%15s", word);
    std::fclose(f);
    if (got != 1) return -1;
    if (std::strcmp(word, "NTSC") == 0) {
        DBG("NTSC selected\n");
        gblSetYFactor(10);
        return 0;
    }
    if (std::strcmp(word, "PAL") == 0) {
        DBG("PAL selected\n");
        gblSetYFactor(12);
        return 0;
    }
    return -1;
}

uint32_t checksum(const uint8_t* data, size_t len, uint32_t init_val) {
    constexpr uint32_t kMod = 65521;  // largest prime below 2^16
    constexpr size_t kBlock = 5552;   // most bytes before the sums can overflow
    // init_val carries both sums, a in the low 16 bits and b in the high 16 bits, so a result can
    // be passed back to continue.
    uint32_t a = init_val & 0xFFFF, b = init_val >> 16;
    while (len > 0) {
        // Reducing only after blocks of at most 5552 bytes keeps b within 32 bits; 12000 bytes run
        // as 5552, 5552 and 896.
        const size_t n = len < kBlock ? len : kBlock;
        for (size_t i = 0; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= kMod;
        b %= kMod;
        data += n;
        len -= n;
    }
    return (b << 16) | a;
}
