// Feeds arbitrary bytes, as the card's test language file, to LoadResINI,
// then reads every string and decodes it as the text renderers do.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/paths.h"
#include "board_root.h"
#include "gxlib/font.h"
#include "quiet.h"
#include "ui/resstr.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    QuietFuzzerOutput(argc, argv);
    UseFuzzBoardRoot("lang", "/media/mmcblk0p1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteFuzzFile(BoardPath("/media/mmcblk0p1/language.ini"), data, size);
    if (LoadResINI(LANGUAGE_TEST) < -1) abort();
    for (const RES_STR* r = res_strings; r->res_id > 0; ++r) {
        const char* s = GetResString(r->res_id);
        if (std::strlen(s) >= sizeof r->ld_str) abort();
        gxfont::DecodeText(s, true);
    }
    return 0;
}
