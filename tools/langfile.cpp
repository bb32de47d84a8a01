/*
 * Converts UTF-8 text to the UTF-16LE line-ended form: a little-endian mark, then each code point
 * as one or two 16-bit units. Line ends are rewritten as CR LF, and conversion stops at the first
 * malformed sequence.
 */
#include "tools/langfile.h"

#include <cstdint>

namespace langfile {
namespace {

void putUnit(std::string* out, uint32_t unit) {
    out->push_back(char(unit & 0xFF));
    out->push_back(char(unit >> 8));
}

// The next code point of s at *at, or -1 for a malformed sequence.
int64_t nextCodePoint(std::string_view s, size_t* at) {
    const auto byte = [&](size_t i) { return uint8_t(s[i]); };
    const uint8_t lead = byte(*at);
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2
                                  : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
    // Rejects bytes that cannot start a sequence, and sequences that run past the end.
    if (extra < 0 || s.size() - *at <= size_t(extra)) return -1;
    static constexpr uint32_t kLeadMask[] = {0x7F, 0x1F, 0x0F, 0x07};
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    uint32_t cp = lead & kLeadMask[extra];
    for (int i = 1; i <= extra; ++i) {
        if ((byte(*at + i) & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (byte(*at + i) & 0x3F);
    }
    // Overlong forms, values above U+10FFFF and surrogates fail even when every byte is well
    // formed; E0 80 80 decodes to 0, below the three-byte minimum 0x800.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return -1;
    *at += extra + 1;
    return cp;
}

}  // namespace

bool FromUtf8(std::string_view utf8, std::string* out, size_t* bad) {
    out->assign("\xFF\xFE");
    for (size_t at = 0; at < utf8.size();) {
        // A CR right before LF is skipped so the LF branch writes one CR LF; a lone CR passes
        // through.
        if (utf8[at] == '\r' && at + 1 < utf8.size() && utf8[at + 1] == '\n') {
            ++at;
            continue;
        }
        if (utf8[at] == '\n') {
            putUnit(out, '\r');
            putUnit(out, '\n');
            ++at;
            continue;
        }
        const size_t start = at;
        const int64_t cp = nextCodePoint(utf8, &at);
        if (cp < 0) {
            if (bad) *bad = start;
            return false;
        }
        if (cp < 0x10000) {
            putUnit(out, uint32_t(cp));
        } else {
            // Above U+FFFF a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D and
            // 0xDE00.
            putUnit(out, 0xD800 + ((uint32_t(cp) - 0x10000) >> 10));
            putUnit(out, 0xDC00 + ((uint32_t(cp) - 0x10000) & 0x3FF));
        }
    }
    return true;
}

}  // namespace langfile
