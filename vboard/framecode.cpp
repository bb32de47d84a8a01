#include "vboard/framecode.h"

#include <algorithm>
#include <cstring>

namespace vboard {

namespace {

constexpr int kColumns = 12, kRows = 2, kBits = kColumns * kRows;
constexpr int kNumberBits = 20;
constexpr uint8_t kDark = 16, kBright = 235;

// 4-bit check of the number: the sum of its five nibbles, so that any single
// misread bit changes it; flipped so that an all-dark or all-bright strip
// never reads as a valid code.
uint32_t check(uint32_t number) {
    uint32_t sum = 0;
    for (int i = 0; i < kNumberBits; i += 4) sum += (number >> i) & 0xF;
    return (sum & 0xF) ^ 0xA;
}

uint32_t codeWord(uint32_t number) {
    number %= kFrameCodeModulo;
    return number << 4 | check(number);
}

}  // namespace

FrameCodeLayout FrameCodeLayoutFor(int width) {
    return {std::clamp((width / 16) & ~15, 16, 64), 16, 16};
}

void DrawFrameCode(uint8_t* luma, uint8_t* chroma, int pitch, int width, uint32_t number) {
    const FrameCodeLayout l = FrameCodeLayoutFor(width);
    const uint32_t word = codeWord(number);
    for (int bit = 0; bit < kBits; ++bit) {
        const uint8_t level = (word >> (kBits - 1 - bit)) & 1 ? kBright : kDark;
        const int x = l.left + (bit % kColumns) * l.side;
        const int y = l.top + (bit / kColumns) * l.side;
        for (int row = 0; row < l.side; ++row)
            std::memset(luma + size_t(y + row) * pitch + x, level, size_t(l.side));
    }
    for (int row = l.top / 2; row < (l.top + kRows * l.side) / 2; ++row)
        std::memset(chroma + size_t(row) * pitch + l.left, 0x80, size_t(kColumns * l.side));
}

int32_t ReadFrameCode(const uint8_t* luma, int pitch, int width, int height) {
    const FrameCodeLayout l = FrameCodeLayoutFor(width);
    if (width < l.left + kColumns * l.side || height < l.top + kRows * l.side) return -1;
    uint32_t word = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        // The mean of the block's central half, away from edge ringing.
        const int x = l.left + (bit % kColumns) * l.side + l.side / 4;
        const int y = l.top + (bit / kColumns) * l.side + l.side / 4;
        unsigned sum = 0;
        for (int row = 0; row < l.side / 2; ++row)
            for (int col = 0; col < l.side / 2; ++col) sum += luma[size_t(y + row) * pitch + x + col];
        const unsigned mean = sum / unsigned(l.side / 2 * l.side / 2);
        word = word << 1 | (mean > (kDark + kBright) / 2 ? 1u : 0u);
    }
    const uint32_t number = word >> 4;
    return (word & 0xF) == check(number) ? int32_t(number) : -1;
}

}  // namespace vboard
