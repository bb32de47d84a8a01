// Test helpers that look at H.264 streams: the NAL unit types of an access
// unit, and the picture types ffmpeg decodes from a raw stream file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace testing_h264 {

inline std::vector<int> NalTypes(const uint8_t* au, size_t n) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < n; ++i)
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) types.push_back(au[i + 3] & 0x1F);
    return types;
}

// The NAL unit type and the picture type ('I', 'P' or 'B') of the first
// slice of an access unit, read from its slice header's first_mb_in_slice
// and slice_type (Exp-Golomb codes); '?' when there is no slice.
struct SliceInfo {
    int nalType = -1;
    char picture = '?';
};
inline SliceInfo FirstSlice(const uint8_t* au, size_t n) {
    for (size_t i = 0; i + 3 < n; ++i) {
        if (au[i] != 0 || au[i + 1] != 0 || au[i + 2] != 1) continue;
        const int type = au[i + 3] & 0x1F;
        if (type != 1 && type != 5) continue;
        size_t bit = (i + 4) * 8;
        auto readBit = [&] {
            if (bit >= n * 8) return 1;
            const int b = (au[bit / 8] >> (7 - bit % 8)) & 1;
            ++bit;
            return b;
        };
        auto ue = [&] {
            int zeros = 0;
            while (readBit() == 0 && zeros < 32) ++zeros;
            unsigned v = 0;
            for (int k = 0; k < zeros; ++k) v = v << 1 | unsigned(readBit());
            return (1u << zeros) - 1 + v;
        };
        ue();  // first_mb_in_slice
        return {type, "PBI??"[ue() % 5]};
    }
    return {};
}

// Runs a command of the test and returns its standard output.
inline std::string RunCommand(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

// The picture types ffmpeg decodes from a raw H.264 file, one letter per
// frame ("IPPP..."); "!" and the messages when ffmpeg reports any error.
inline std::string DecodedTypes(const std::string& path) {
    int st = -1;
    const std::string errors =
        RunCommand("ffmpeg -v error -f h264 -i " + path + " -f null - 2>&1", &st);
    if (st != 0 || !errors.empty()) return "!" + errors;
    std::string types = RunCommand(
        "ffprobe -v error -f h264 -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 " +
            path,
        &st);
    // One letter per frame (the first line may carry side-data fields).
    std::erase_if(types, [](char c) { return c != 'I' && c != 'P' && c != 'B'; });
    return types;
}

}  // namespace testing_h264
