// For the receiver protocols' fuzz targets: hands the input to a decoder as
// the port's owner would, in reads of exactly their bytes (a copy, so the
// sanitizers see any read past one): whole reads of up to 4096 bytes, or
// reads of 1..maxRead bytes chosen from the seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Decode>
void FeedInReads(const uint8_t* data, size_t size, uint32_t seed, size_t maxRead, Decode decode) {
    uint32_t state = seed;
    for (size_t at = 0; at < size;) {
        size_t n = 4096;
        if (maxRead) {
            state = state * 1103515245u + 12345u;
            n = 1 + (state >> 8) % maxRead;
        }
        if (n > size - at) n = size - at;
        std::vector<unsigned char> read(data + at, data + at + n);
        decode(read.data(), int(read.size()));
        at += n;
    }
}
