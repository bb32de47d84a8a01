// Feeds arbitrary bytes to the recording checker as an mdt/mdx pair.
// Input: 4 bytes (little-endian) giving the mdt length, one byte choosing
// the folder kind, then the mdt bytes and the mdx bytes.
#include "tools/mdcheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    uint32_t mdtLen;
    std::memcpy(&mdtLen, data, 4);
    const auto folder = static_cast<mdcheck::Folder>(data[4] % 4);
    data += 5;
    size -= 5;
    mdtLen = uint32_t(std::min<size_t>(mdtLen, size));
    // Separate heap copies, so that a read past either file is caught.
    std::vector<uint8_t> mdt(data, data + mdtLen), mdx(data + mdtLen, data + size);
    mdcheck::Options o;
    o.folder = folder;
    o.fileName = "0000000042_20130507_090459.mdt";
    o.hourDir = "20130507.09";
    const bool noIndex = folder == mdcheck::Folder::Unknown && mdx.empty();
    mdcheck::Recording r =
        mdcheck::CheckImage(mdt.data(), mdt.size(), noIndex ? nullptr : mdx.data(), mdx.size(), o);
    (void)r.summary();
    for (const auto& f : r.findings) (void)mdcheck::FormatFinding(r, f);
    return 0;
}
