// Draw_Text against its floor: bare FreeType loads and renders of the same
// characters, once (what one draw needs) and six times (a bordered draw
// measures once and renders five times; the library keeps no glyph cache).
// 20 characters at 16 pixels, DejaVu Sans, onto a 320x240 canvas.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "board/paths.h"
#include "gxlib/font.h"
#include "gxlib/gx.h"
#include "gxlib/text.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kText = "CONFIRM DELETE 12:34";  // 20 characters
constexpr color_t kWhite{255, 255, 255, 255};
constexpr color_t kBlack{0, 0, 0, 255};

// The font opened for the library under a board root of its own.
struct OpenFont {
    OpenFont() {
        char tmpl[] = "/tmp/ws-text-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        root = tmpl;
        board::setRoot(root);
        fs::create_directories(root + "/home/root/gui");
        fs::copy_file(kFont, root + "/home/root/gui/NanumGothic.ttf");
        // font_init's line would land among the results.
        std::fflush(stdout);
        const int saved = dup(1), null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (!font_init("/home/root/gui/NanumGothic.ttf")) std::abort();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(null);
    }
    ~OpenFont() {
        font_destroy();
        fs::remove_all(root);
    }
    std::string root;
};

void BM_TextDrawText(benchmark::State& state) {
    static OpenFont font;
    dc_t* dc = gx_get_buffer_dc(320, 240);
    for (auto _ : state)
        benchmark::DoNotOptimize(Draw_Text(1, 10, 100, 300, 0, kText, dc, 16, int(state.range(0)),
                                           kWhite, kBlack, 0));
    gx_release_dc(dc);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::strlen(kText)));
}
BENCHMARK(BM_TextDrawText)->Arg(0)->Arg(1)->ArgName("border");

void BM_TextRawFreeType(benchmark::State& state) {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, kFont, 0, &face)) std::abort();
    FT_Set_Pixel_Sizes(face, 16, 16);
    for (auto _ : state)
        for (int pass = 0; pass < state.range(0); ++pass)
            for (const char* p = kText; *p; ++p) {
                FT_Load_Char(face, FT_ULong(*p), FT_LOAD_RENDER);
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::strlen(kText)));
}
BENCHMARK(BM_TextRawFreeType)->Arg(1)->Arg(6)->ArgName("passes");

}  // namespace
