// Feeds arbitrary bytes, as the card's test language file, to LoadResINI,
// then reads every string and decodes it as the text renderers do.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "board/paths.h"
#include "gxlib/font.h"
#include "quiet.h"
#include "ui/resstr.h"

namespace {

std::string g_root;

void removeRoot() { std::filesystem::remove_all(g_root); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    QuietFuzzerOutput(argc, argv);
    char shm[] = "/dev/shm/wsfuzz-lang-XXXXXX";
    char tmp[] = "/tmp/wsfuzz-lang-XXXXXX";
    char* tmpl = mkdtemp(shm) ? shm : tmp;
    if (tmpl == tmp && !mkdtemp(tmp)) abort();
    g_root = tmpl;
    board::setRoot(g_root);
    std::filesystem::create_directories(g_root + "/media/mmcblk0p1");
    atexit(removeRoot);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen((g_root + "/media/mmcblk0p1/language.ini").c_str(), "wb");
    if (!f) abort();
    if (size && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
    if (LoadResINI(LANGUAGE_TEST) < -1) abort();
    for (const RES_STR* r = res_strings; r->res_id > 0; ++r) {
        const char* s = GetResString(r->res_id);
        if (std::strlen(s) >= sizeof r->ld_str) abort();
        gxfont::DecodeText(s, true);
    }
    return 0;
}
