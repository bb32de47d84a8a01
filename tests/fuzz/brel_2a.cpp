// Feeds arbitrary statistics buffers to the 2A algorithm.
// Input: 6 bytes of set-up, then statistics: every full or partial buffer
// of 6,144 bytes is one frame (zero-padded). Set-up: byte 0 bits 0-1 the
// flicker mode, bits 2-4 how many times (x 8) the last frame is repeated,
// bits 5-7 AE, AWB or both; byte 1 the sensor mode; bytes 2 and 3 the grid
// rows and columns; bytes 4-5 the pixels per window (u16 little-endian).
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/brel_2a.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    g_brel2a = Brel2aState{};
    static const int kFlicker[] = {0, 50, 60, 7};
    static const int kMode[] = {8, 11, 12, 3};
    br2A_FlickerLess(kFlicker[data[0] & 3], 0);
    const int repeats = (data[0] >> 2) & 7;
    const uint16_t aewbMode = uint16_t(1 + ((data[0] >> 5) % 3));  // AE, AWB or both
    const int rows = 4 + data[2] % (AEWB_MAX_WIN_V - 3);
    const int cols = 4 + data[3] % (AEWB_MAX_WIN_H - 3);
    const uint16_t pcw = uint16_t(10 + (data[4] | data[5] << 8) % 65526);
    if (br2A_initAlg(rows, cols, pcw, kMode[data[1] & 3], 0) != 0) __builtin_trap();
    data += 6;
    size -= 6;

    // A heap buffer of exactly one frame, so that a read past it is caught.
    std::vector<uint16_t> frame(AEWB_STATS_BYTES / 2);
    AEWB_AewbStatus out{};
    do {
        const size_t n = size < AEWB_STATS_BYTES ? size : AEWB_STATS_BYTES;
        std::memset(frame.data(), 0, AEWB_STATS_BYTES);
        std::memcpy(frame.data(), data, n);
        br2A_runAlg(frame.data(), &out, aewbMode);
        data += n;
        size -= n;
    } while (size > 0);
    for (int i = 0; i < repeats * 8; ++i) br2A_runAlg(frame.data(), &out, aewbMode);
    return 0;
}
