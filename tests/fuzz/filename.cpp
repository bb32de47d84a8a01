// Feeds arbitrary bytes, as a file name found on the card, to the file-name
// rule of recordings, drive logs and photos.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quiet.h"
#include "recording/storagemgr.h"

// The rule reports names it rejects on standard output.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    QuietFuzzerOutput(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);  // stops at a NUL
    const int seq = IsValidFileName(name.c_str());
    if (seq > 0) {
        // A sequence number comes only from ten leading digits.
        const size_t len = std::strlen(name.c_str());
        if (len < 10) abort();
        for (size_t i = 0; i < 10; ++i)
            if (name[i] < '0' || name[i] > '9') abort();
    } else if (seq == 0 || seq < -3) {
        abort();
    }
    return 0;
}
