// Feeds arbitrary bytes, as an INI file, to the INI readers and writer and,
// as the card's set.ini, to ReadConfigFile.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "board/paths.h"
#include "core/orlin.h"
#include "core/profile.h"
#include "quiet.h"

namespace {

std::string g_root;

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
}

void removeRoot() { std::filesystem::remove_all(g_root); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    QuietFuzzerOutput(argc, argv);

    // Every run rewrites set.ini with an fsync: on a memory file system
    // that costs nothing, on a disk it would dominate the run.
    char shm[] = "/dev/shm/wsfuzz-ini-XXXXXX";
    char tmp[] = "/tmp/wsfuzz-ini-XXXXXX";
    char* tmpl = mkdtemp(shm) ? shm : tmp;
    if (tmpl == tmp && !mkdtemp(tmp)) abort();
    g_root = tmpl;
    board::setRoot(g_root);
    std::filesystem::create_directories(g_root + "/media/mmcblk0p1/config");
    atexit(removeRoot);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string ini = g_root + "/media/mmcblk0p1/config/set.ini";
    writeFile(ini, data, size);

    UserConfig cfg;
    SetDefaultParameter(&cfg);
    ReadConfigFile(&cfg, 0);

    // ReadConfigFile covers both readers in section SET; the rest: no
    // section, a key made of a separator, a buffer shorter than the value.
    for (const char* section : {"SET", static_cast<const char*>(nullptr)}) {
        for (const char* key : {"UTCTIME", "="}) {
            GetPrivateProfileInt(section, key, -1, ini.c_str());
            char small[4];
            GetPrivateProfileString(section, key, "d", small, sizeof small, ini.c_str());
        }
    }

    // The writer on the same bytes, then the readers on what it made.
    const char* value = size > 0 && data[0] & 1 ? "12345678901234567890" : "1";
    if (WritePrivateProfile("SET", "ACCSEN", value, ini.c_str()) != 0) abort();
    ReadConfigFile(&cfg, 0);
    return 0;
}
