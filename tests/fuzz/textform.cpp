// Feeds arbitrary bytes, as a text held in the text calls' work buffer, to
// the text-form decoder: the marker, "\uXXXX" escapes and the UTF-16LE form
// that begins FF FE. The buffer is a heap block of exactly kTextBytes bytes,
// so a read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gxlib/font.h"
#include "gxlib/text.h"
#include "quiet.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    QuietFuzzerOutput(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(kTextBytes, 0);
    std::memcpy(text.data(), data, size < kTextBytes - 1 ? size : kTextBytes - 1);
    const size_t bytes = std::strlen(text.data());
    const bool utf16 = bytes >= 2 && text[0] == '\xFF' && text[1] == '\xFE';

    // Never more characters than the text has bytes (units for UTF-16).
    const size_t plain = gxfont::DecodeText(text.data(), false).size();
    const size_t chars = gxfont::DecodeText(text.data(), true).size();
    if (plain > bytes) abort();
    if (chars > (utf16 ? kTextBytes / 2 : bytes)) abort();
    if (STRLENUNI(text.data()) != int(chars)) abort();

    // The boxed calls' conversion: whole escapes, at most 170, each one
    // character again.
    if (utf16) {
        std::vector<char> escapes(kTextBytes, 0);
        convertUnicode(text.data() + 2, escapes.data());
        const size_t n = std::strlen(escapes.data());
        if (n % 6 != 0 || n > 1020) abort();
        if (gxfont::DecodeText(escapes.data(), false).size() != n / 6) abort();
    }
    return 0;
}
