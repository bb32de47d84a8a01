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
#include "board_root.h"
#include "quiet.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    QuietFuzzerOutput(argc, argv);

    UseFuzzBoardRoot("ini", "/media/mmcblk0p1/config");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string ini = BoardPath("/media/mmcblk0p1/config/set.ini");
    WriteFuzzFile(ini, data, size);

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
