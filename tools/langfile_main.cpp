// langfile: a UI language file from its UTF-8 source.
//
//   langfile SOURCE OUTPUT
//
// Writes OUTPUT as the loader reads it: byte-order mark FF FE, UTF-16LE,
// lines ended by CR LF. Exit status: 0 done, 1 unreadable or invalid source
// or unwritable output, 64 usage.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/langfile.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: langfile SOURCE OUTPUT\n");
        return 64;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "langfile: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string source{std::istreambuf_iterator<char>(in), {}};
    std::string file;
    size_t bad = 0;
    if (!langfile::FromUtf8(source, &file, &bad)) {
        std::fprintf(stderr, "langfile: %s: not UTF-8 at byte %zu\n", argv[1], bad);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << file;
    out.close();
    if (!out) {
        std::fprintf(stderr, "langfile: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
