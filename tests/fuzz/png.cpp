// Feeds arbitrary bytes, as a PNG file, to the image decoder, and draws a
// decoded image (blended) onto a small 16-bit surface.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "board/paths.h"
#include "gxlib/gx.h"
#include "gxlib/image.h"

namespace {

std::string g_root;

void removeRoot() { std::filesystem::remove_all(g_root); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // libpng's warnings of every run would swamp the log: let libFuzzer
    // close the program's standard output and error (its own reports stay).
    static std::vector<char*> args(*argv, *argv + *argc);
    static char quiet[] = "-close_fd_mask=3";
    args.push_back(quiet);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();

    char tmpl[] = "/tmp/wsfuzz-png-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_root = tmpl;
    board::setRoot(g_root);
    atexit(removeRoot);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen((g_root + "/image.png").c_str(), "wb");
    if (!f) abort();
    if (size && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
    png_t* png = gx_png_open("/image.png");
    if (!png) return 0;
    dc_t* dc = gx_get_buffer_dc(16, 16);
    gx_clear(dc, gx_color(255, 0, 255, 0));
    gx_bitblt_canvas(dc, -3, -3, png, 0, 0, png->width, png->height);
    gx_release_dc(dc);
    gx_png_close(png);
    return 0;
}
