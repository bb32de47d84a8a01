// Test helper: decodes a raw H.264 stream with ffmpeg and reads back what the
// virtual camera drew into each picture (its frame number).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vboard/framecode.h"

namespace testing_frames {

// The luma planes of every picture of a raw H.264 file of width x height.
inline std::vector<std::vector<uint8_t>> DecodeLuma(const std::string& path, int width,
                                                    int height) {
    std::vector<std::vector<uint8_t>> pictures;
    const std::string cmd =
        "ffmpeg -v error -f h264 -i " + path + " -f rawvideo -pix_fmt gray - 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return pictures;
    std::vector<uint8_t> luma(size_t(width) * size_t(height));
    while (std::fread(luma.data(), 1, luma.size(), p) == luma.size()) pictures.push_back(luma);
    pclose(p);
    return pictures;
}

// The frame number read back from a decoded picture, -1 when unreadable.
inline int32_t FrameNumber(const std::vector<uint8_t>& luma, int width, int height) {
    return vboard::ReadFrameCode(luma.data(), width, width, height);
}

}  // namespace testing_frames
