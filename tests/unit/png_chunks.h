// Writes PNG files chunk by chunk (zlib's compress and crc32), so tests can
// make every valid variant they need and exactly the broken files they
// mean: a wrong CRC, a cut header, image data that does not inflate.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pngchunks {

inline const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

// Colour types.
enum { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

inline std::string U32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
inline std::string U16(uint16_t v) { return {char(v >> 8), char(v)}; }

// A chunk: length, type, data, CRC (spoilt when goodCrc is false).
inline std::string Chunk(const std::string& type, const std::string& data, bool goodCrc = true) {
    const std::string body = type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    if (!goodCrc) crc ^= 1;
    return U32(uint32_t(data.size())) + body + U32(uint32_t(crc));
}

inline std::string Ihdr(uint32_t width, uint32_t height, int depth, int colorType) {
    return Chunk("IHDR", U32(width) + U32(height) + char(depth) + char(colorType) +
                             std::string(3, '\0'));  // deflate, no filter method, no interlace
}

// Image data from rows of packed samples (each row gets filter type 0).
inline std::string Idat(const std::vector<std::string>& rows) {
    std::string raw;
    for (const std::string& r : rows) raw += '\0' + r;
    std::vector<Bytef> packed(compressBound(uLong(raw.size())));
    uLongf n = uLongf(packed.size());
    compress(packed.data(), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    return Chunk("IDAT", std::string(reinterpret_cast<const char*>(packed.data()), n));
}

inline std::string Iend() { return Chunk("IEND", ""); }

// A whole file: the chunks in `extra` stand between IHDR and IDAT.
inline std::string File(uint32_t width, uint32_t height, int depth, int colorType,
                        const std::vector<std::string>& rows, const std::string& extra = "") {
    return kSignature + Ihdr(width, height, depth, colorType) + extra + Idat(rows) + Iend();
}

}  // namespace pngchunks
