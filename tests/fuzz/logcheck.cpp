// Feeds arbitrary bytes to the drive-log checker: once as the text of a
// well-named file, once with the first bytes (up to a line end) as the name.
#include "tools/logcheck.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    for (const auto& log : {mdcheck::CheckLogText(in, "0000000042_20130509_105957.log"),
                            mdcheck::CheckLogText(in.substr(in.find('\n') + 1),
                                                  in.substr(0, in.find('\n')))}) {
        (void)log.summary();
        for (const auto& f : log.findings) (void)mdcheck::FormatFinding(log, f);
    }
    return 0;
}
