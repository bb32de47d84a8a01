// For fuzz targets that read their input as a board file: a board root of
// their own in a temporary folder, removed at exit, and the file writer.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/paths.h"

// Makes the root (wsfuzz-<name>-XXXXXX) and the board folder `dir` in it.
// Runs that rewrite files with an fsync cost nothing on a memory file system
// and would be dominated by it on a disk: /dev/shm when there is one, else
// /tmp.
inline void UseFuzzBoardRoot(const char* name, const char* dir) {
    static std::string root;
    std::string tmpl;
    for (const char* base : {"/dev/shm", "/tmp"}) {
        tmpl = std::string(base) + "/wsfuzz-" + name + "-XXXXXX";
        if (mkdtemp(tmpl.data())) break;
        if (std::string(base) == "/tmp") abort();
    }
    root = tmpl;
    board::setRoot(root);
    std::filesystem::create_directories(root + dir);
    atexit([] { std::filesystem::remove_all(root); });
}

inline void WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
}
