#define TRACE_TAG "CONFIG__"
#include "core/profile.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "board/trace.h"

pthread_mutex_t wlock = PTHREAD_MUTEX_INITIALIZER;

namespace {

constexpr int kLinePiece = 100;       // one read: 99 characters and the NUL
constexpr size_t kCopyBlock = 8192;   // copyFile2
constexpr size_t kRewriteBlock = 100; // the tail copied back by the writer

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct WLockHold {
    WLockHold() { pthread_mutex_lock(&wlock); }
    ~WLockHold() { pthread_mutex_unlock(&wlock); }
    WLockHold(const WLockHold&) = delete;
    WLockHold& operator=(const WLockHold&) = delete;
};

bool hasBrackets(const char* line) {
    return std::strchr(line, '[') && std::strchr(line, ']');
}

// Reads line pieces until one starts with "[section]"; counts the pieces
// before it. False at the end of the file.
bool findSection(FILE* f, const char* section, long* linesBefore, bool yieldPerLine) {
    const std::string header = std::string("[") + section + "]";
    char line[kLinePiece];
    long n = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, header.c_str(), header.size()) == 0) {
            found = true;
            break;
        }
        ++n;
        if (yieldPerLine) sched_yield();
    }
    if (linesBefore) *linesBefore = n;
    return found;
}

// The first two pieces of a line cut at any of seps, as strtok cuts them
// (leading and repeated separators skipped).
struct Pieces {
    std::string_view first, second;
    bool hasSecond = false;
};

Pieces splitPieces(std::string_view line, const char* seps) {
    Pieces p;
    const size_t a = line.find_first_not_of(seps);
    if (a == std::string_view::npos) return p;
    const size_t b = line.find_first_of(seps, a);
    p.first = line.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a);
    if (b == std::string_view::npos) return p;
    const size_t c = line.find_first_not_of(seps, b);
    if (c == std::string_view::npos) return p;
    const size_t d = line.find_first_of(seps, c);
    p.second = line.substr(c, d == std::string_view::npos ? std::string_view::npos : d - c);
    p.hasSecond = true;
    return p;
}

// Scans the lines after the section header for the line of key: one whose
// first piece equals the key. A line with brackets but without the key text
// is the next section and ends the search. True with the value piece.
bool findKeyValue(FILE* f, const char* key, const char* seps, std::string* value) {
    char line[kLinePiece];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strstr(line, key)) {
            const Pieces p = splitPieces(line, seps);
            if (p.first != key) continue;
            if (!p.hasSecond) return false;
            value->assign(p.second);
            return true;
        }
        if (hasBrackets(line)) return false;
    }
    return false;
}

// Decimal like atoi (leading blanks, a sign, digits up to the first other
// character, no digits give 0), but saturated at the int range, since the
// text comes from a card file.
int parseInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
        v = std::min(v * 10 + (s[i] - '0'), kLimit);
    if (negative) return static_cast<int>(-v);
    return static_cast<int>(std::min(v, static_cast<long long>(INT_MAX)));
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Removes a trailing "\n" or "\r" and, after it, one more before it, so
// "\r\n", "\n" and "\r" all go.
void stripLineEnd(char* s) {
    size_t n = std::strlen(s);
    if (n == 0 || !isLineEnd(s[n - 1])) return;
    s[--n] = '\0';
    if (n > 0 && isLineEnd(s[n - 1])) s[n - 1] = '\0';
}

int copyStream(FILE* in, FILE* out, size_t block) {
    std::unique_ptr<char[]> buf(new char[block]);
    size_t n;
    while ((n = std::fread(buf.get(), 1, block, in)) > 0)
        if (std::fwrite(buf.get(), 1, n, out) != n) return -1;
    return std::ferror(in) ? -1 : 0;
}

bool writeAll(FILE* f, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

// Where the writer puts the key line: insert at `insert`, then the old bytes
// from `resume` on. `lineEndFirst` when appending after a last line that has
// no line end (the new line would otherwise run into it).
struct Spot {
    long insert, resume;
    bool lineEndFirst;
};

// The line of the key itself: its text before the first "=" (or, without
// one, ":") is the whole key. A line "ACCSENX=4" is not the line of ACCSEN,
// nor "A=ACCSEN" or "=ACCSEN".
bool isKeyLine(const char* line, const char* key) {
    if (!std::strstr(line, key)) return false;
    const char* sep = std::strchr(line, '=');
    if (!sep) sep = std::strchr(line, ':');
    return sep && std::string_view(line, sep - line) == key;
}

// Scans the section's lines (the header already read) for the key line,
// the next section, a blank LF line or the end of the file.
Spot findKeySpot(FILE* f, const char* key) {
    char line[kLinePiece];
    for (;;) {
        const long at = std::ftell(f);
        if (!std::fgets(line, sizeof line, f)) break;
        if (isKeyLine(line, key)) return {at, std::ftell(f), false};
        if ((!std::strstr(line, key) && hasBrackets(line)) || std::strcmp(line, "\n") == 0)
            return {at, at, false};
    }
    std::fseek(f, 0, SEEK_END);
    const long end = std::ftell(f);
    bool lineEndFirst = false;
    if (end > 0 && std::fseek(f, -1, SEEK_END) == 0) lineEndFirst = std::fgetc(f) != '\n';
    return {end, end, lineEndFirst};
}

int appendSection(FILE* f, bool hadLines, const char* section, const std::string& keyLine) {
    std::string text = hadLines ? "\r\n" : "";
    text += std::string("[") + section + "]\r\n" + keyLine;
    if (std::fseek(f, 0, SEEK_END) != 0 || !writeAll(f, text)) return -1;
    return std::fflush(f) == 0 ? 0 : -1;
}

// A temporary copy of a file, made in the file's own folder under a unique
// name and removed when it goes out of scope.
class TempCopy {
public:
    explicit TempCopy(const char* path) : name_(std::string(path) + ".XXXXXX") {
        const int fd = mkstemp(name_.data());
        if (fd < 0) {
            name_.clear();
            return;
        }
        f_.reset(fdopen(fd, "w+b"));
        if (!f_) ::close(fd);
    }
    ~TempCopy() {
        f_.reset();
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    FILE* get() const { return f_.get(); }

private:
    std::string name_;
    FilePtr f_;
};

// Rewrites the file in place from spot.insert: the key line, then the old
// bytes from spot.resume, read back from a temporary copy. Truncates when
// the file got shorter.
int rewriteFrom(const char* path, const Spot& spot, const std::string& keyLine, long oldSize) {
    TempCopy tmp(path);
    if (!tmp.get()) {
        OUT("error fopen: %s\n", std::strerror(errno));
        return -1;
    }
    {
        FilePtr src(std::fopen(path, "rb"));
        if (!src || copyStream(src.get(), tmp.get(), kCopyBlock) != 0 || std::fflush(tmp.get()) != 0)
            return -1;
    }
    FilePtr out(std::fopen(path, "r+b"));
    if (!out) {
        OUT("error fopen: %s\n", std::strerror(errno));
        return -1;
    }
    const std::string text = (spot.lineEndFirst ? "\r\n" : "") + keyLine;
    if (std::fseek(out.get(), spot.insert, SEEK_SET) != 0 || !writeAll(out.get(), text) ||
        std::fseek(tmp.get(), spot.resume, SEEK_SET) != 0 ||
        copyStream(tmp.get(), out.get(), kRewriteBlock) != 0 || std::fflush(out.get()) != 0)
        return -1;
    const long newSize = std::ftell(out.get());
    if (std::fclose(out.release()) != 0) return -1;
    if (newSize < oldSize && ::truncate(path, newSize) != 0) OUT("Error: truncate()");
    return 0;
}

long fileSize(FILE* f) {
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::rewind(f);
    return size;
}

}  // namespace

int GetPrivateProfileInt2(const char* section, const char* key, int def, const char* path) {
    if (!key || !path) return def;
    FilePtr f(std::fopen(path, "r"));
    if (!f) return def;
    if (section && !findSection(f.get(), section, nullptr, false)) {
        OUT("bsection = 0");
        return def;
    }
    std::string value;
    return findKeyValue(f.get(), key, "=:", &value) ? parseInt(value) : def;
}

int GetPrivateProfileString2(const char* section, const char* key, const char* def, char* buf,
                             int size, const char* path) {
    if (!key || !path || !buf || size <= 0) return -1;
    FilePtr f(std::fopen(path, "r"));
    if (!f) return -1;
    std::string value = def ? def : "";  // a copy: def may be buf itself
    if (section && !findSection(f.get(), section, nullptr, false)) {
        OUT("bsection = 0");
    } else {
        std::string found;
        if (findKeyValue(f.get(), key, "=", &found)) value = found;
    }
    const size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, value.data(), n);
    buf[n] = '\0';
    return static_cast<int>(std::strlen(buf));
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const char* path) {
    WLockHold hold;
    return GetPrivateProfileInt2(section, key, def, path);
}

int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                            int size, const char* path) {
    int n;
    {
        WLockHold hold;
        n = GetPrivateProfileString2(section, key, def, buf, size, path);
    }
    if (n < 0) return n;  // buf untouched: nothing to show
    OUT("szVal %s\n", buf);
    stripLineEnd(buf);
    OUT("szVal %s\n", buf);
    return n;
}

namespace nolock {
int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                            int size, const char* path) {
    const int n = GetPrivateProfileString2(section, key, def, buf, size, path);
    if (n >= 0) stripLineEnd(buf);
    return n;
}
}  // namespace nolock

int WritePrivateProfile(const char* section, const char* key, const char* value, const char* path) {
    if (!section || !key || !value || !path) return -1;
    OUT("szSection:%s szEntry:%s szVal:%s\n", section, key, value);
    FilePtr f(std::fopen(path, "r+"));
    if (!f) f.reset(std::fopen(path, "w+"));
    if (!f) return -1;
    const long oldSize = fileSize(f.get());
    const std::string keyLine = std::string(key) + "=" + value + "\r\n";
    long lines = 0;
    if (!findSection(f.get(), section, &lines, true)) {
        const int rc = appendSection(f.get(), lines > 0, section, keyLine);
        return std::fclose(f.release()) == 0 ? rc : -1;
    }
    const Spot spot = findKeySpot(f.get(), key);
    f.reset();
    return rewriteFrom(path, spot, keyLine, oldSize);
}

int WritePrivateProfileInt(const char* section, const char* key, int value, const char* path) {
    char text[30];
    std::snprintf(text, sizeof text, "%d", value);
    WLockHold hold;
    return WritePrivateProfile(section, key, text, path);
}

int initPrivateProfile() { return pthread_mutex_init(&wlock, nullptr); }

int cleanPrivateProfile() { return pthread_mutex_destroy(&wlock); }

int copyFile2(const char* src, const char* dst) {
    if (::access(src, F_OK) != 0) {
        OUT("Does not exist %s - %s\n", src, std::strerror(errno));
        return -1;
    }
    FilePtr in(std::fopen(src, "rb"));
    if (!in) {
        OUT("Cannot open %s - %s\n", src, std::strerror(errno));
        return -1;
    }
    FilePtr out(std::fopen(dst, "wb"));
    if (!out) {
        OUT("Cannot open %s - %s\n", dst, std::strerror(errno));
        return -1;
    }
    if (copyStream(in.get(), out.get(), kCopyBlock) != 0) return -1;
    if (std::fclose(out.release()) != 0) return -1;
    ::sync();
    return 0;
}
