// G.711 A-law: a sign bit, a 3-bit segment (the power-of-two range of the
// magnitude) and 4 bits within the segment, with the even bits inverted.
#include "kit/g711.h"

namespace kit {

namespace {
constexpr uint8_t kPositive = 0xD5;  // sign set, even bits inverted
constexpr uint8_t kNegative = 0x55;
}  // namespace

uint8_t ALawEncode(int16_t pcm) {
    int mag = pcm;
    uint8_t mask = kPositive;
    if (mag < 0) {
        mask = kNegative;
        mag = -mag - 1;  // -1 .. -32768 -> 0 .. 32767
    }
    int seg = 0;
    while (seg < 8 && mag > (0xFF << seg)) ++seg;
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    const int shift = seg < 2 ? 4 : seg + 3;
    const int code = (seg << 4) | ((mag >> shift) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

int16_t ALawDecode(uint8_t code) {
    code ^= kNegative;
    const int seg = (code & 0x70) >> 4;
    int mag = (code & 0x0F) << 4;
    mag += seg == 0 ? 8 : 0x108;
    if (seg > 1) mag <<= seg - 1;
    return static_cast<int16_t>((code & 0x80) ? mag : -mag);
}

}  // namespace kit
