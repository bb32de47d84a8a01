// G.711 A-law companding: one byte per 16-bit sample.
#pragma once

#include <cstdint>

namespace kit {

uint8_t ALawEncode(int16_t pcm);
int16_t ALawDecode(uint8_t code);

}  // namespace kit
