// The graphics library against the floors it could reach: clears against
// memset/fill of the same bytes, a same-depth blit against memcpy, the
// canvas blend of a 320x240 RGBA picture against the same arithmetic in one
// inlined loop, and the OSD set-up's image loads (115 PNG files of the
// interface's sizes, three blank 320x240 pictures, a canvas clear and the
// 720x480 screen clear) against raw libpng decodes of the same files.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/paths.h"
#include "gxlib/gx.h"
#include "gxlib/gx_internal.h"
#include "gxlib/image.h"
#include "tools/fbshot.h"

namespace {

namespace fs = std::filesystem;

// Magenta at alpha 0, the key colour the canvas and screen are cleared to.
constexpr color_t kKey{255, 0, 255, 0};
constexpr color_t kGrey{100, 120, 140, 255};

// The bytes processed come from the DC's own byte count, so the rate compares directly with
// BM_MemsetScreen.
void BM_GxClearScreen(benchmark::State& state) {
    dc_t* dc = gx_get_buffer_dc(720, 480);
    for (auto _ : state) {
        gx_clear(dc, kKey);
        benchmark::DoNotOptimize(dc->mapped);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * dc->bytes);
    gx_release_dc(dc);
}

// The floor for the screen clear: 720 * 480 two-byte units, 691200 bytes, zeroed with memset.
void BM_MemsetScreen(benchmark::State& state) {
    std::vector<uint16_t> units(720 * 480);
    for (auto _ : state) {
        std::memset(units.data(), 0, units.size() * 2);
        benchmark::DoNotOptimize(units.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(units.size()) * 2);
}

// The corners are inclusive, so 0,0 to 319,239 covers the whole 320x240 DC.
void BM_GxClearArea(benchmark::State& state) {
    dc_t* dc = gx_get_buffer_dc(320, 240);
    for (auto _ : state) {
        gx_clear_area(dc, 0, 0, 319, 239, kGrey);
        benchmark::DoNotOptimize(dc->mapped);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * dc->bytes);
    gx_release_dc(dc);
}

void BM_FillArea(benchmark::State& state) {
    std::vector<uint16_t> units(320 * 240);
    // The grey is packed into 16 bits once, outside the timed loop, so only the fill is measured.
    const uint16_t v = b16_color(kGrey);
    for (auto _ : state) {
        std::fill(units.begin(), units.end(), v);
        benchmark::DoNotOptimize(units.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(units.size()) * 2);
}

void BM_GxBitbltSameDepth(benchmark::State& state) {
    dc_t* a = gx_get_buffer_dc(320, 240);
    dc_t* b = gx_get_buffer_dc(320, 240);
    // The source is filled once; every iteration then copies the same pixels.
    gx_clear(a, kGrey);
    for (auto _ : state) {
        gx_bitblt(b, 0, 0, a, 0, 0, 320, 240);
        benchmark::DoNotOptimize(b->mapped);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * a->bytes);
    gx_release_dc(a);
    gx_release_dc(b);
}

void BM_Memcpy(benchmark::State& state) {
    // 153600 bytes is 320 * 240 at two bytes a pixel, the size of one same-depth blit.
    std::vector<uint8_t> a(153600, 7), b(153600);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}

// A 320x240 RGBA picture of every alpha (a gradient) over a canvas that is
// half key, half grey.
png_t* BlendSource() {
    png_t* png = gx_png_create(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            png->set_pixel(png, x, y, gx_color(x, y, x + y, (x * 255) / 319));
    return png;
}

void BlendCanvas(dc_t* canvas) {
    gx_clear(canvas, kKey);
    // Rows 0 to 119 stay key, rows 120 to 239 become grey.
    gx_clear_area(canvas, 0, 120, 319, 239, kGrey);
}

void BM_GxCanvasBlend(benchmark::State& state) {
    png_t* png = BlendSource();
    dc_t* canvas = gx_get_buffer_dc(320, 240);
    for (auto _ : state) {
        // Blending changes the canvas, so it is restored before each timed blend, outside the
        // timing.
        state.PauseTiming();
        BlendCanvas(canvas);
        state.ResumeTiming();
        gx_bitblt_canvas(canvas, 0, 0, png, 0, 0, 320, 240);
        benchmark::DoNotOptimize(canvas->mapped);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 320 * 240);
    gx_release_dc(canvas);
    gx_png_close(png);
}

// The same pixels as gx_bitblt_canvas, in one loop without operation slots.
void BM_InlineBlend(benchmark::State& state) {
    png_t* png = BlendSource();
    dc_t* canvas = gx_get_buffer_dc(320, 240);
    // The loop works on the canvas's 16-bit units and the picture's RGBA bytes directly, four
    // bytes a pixel.
    auto* units = static_cast<uint16_t*>(canvas->mapped);
    const auto* rgba = static_cast<const uint8_t*>(png->mapped);
    for (auto _ : state) {
        state.PauseTiming();
        BlendCanvas(canvas);
        state.ResumeTiming();
        for (int i = 0; i < 320 * 240; ++i) {
            const uint8_t* s = rgba + size_t(i) * 4;
            const uint8_t a = s[3];
            // Transparent pixels leave the canvas as it is, opaque ones replace it without
            // arithmetic.
            if (a == 0) continue;
            if (a == 255) {
                units[i] = b16_color(color_t{s[0], s[1], s[2], a});
                continue;
            }
            const uint16_t v = units[i];
            uint8_t r = 0, g = 0, b = 0;  // the key and black both blend as black
            // Unpacks RGB565 to 8 bits a channel: 0xFFFF gives 31 << 3 = 248, 63 << 2 = 252 and 31
            // << 3 = 248.
            if (v > 1) r = uint8_t((v >> 11) << 3), g = uint8_t(((v >> 5) & 0x3F) << 2), b = uint8_t((v & 0x1F) << 3);
            units[i] = b16_color(color_t{gx_blend(s[0], r, a), gx_blend(s[1], g, a), gx_blend(s[2], b, a), a});
        }
        benchmark::DoNotOptimize(units);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 320 * 240);
    gx_release_dc(canvas);
    gx_png_close(png);
}

// The interface's images: 115 PNG files of its sizes (icons, buttons,
// popup windows, two 320x240 logos), RGBA with soft edges, under a board
// root of their own.
struct Images {
    std::string root;
    std::vector<std::string> files;  // board paths
    Images() {
        char tmpl[] = "/tmp/wsbench-gx-XXXXXX";
        // mkdtemp fills in the X's with a unique name; without a folder no image can be written,
        // so the run aborts.
        if (!mkdtemp(tmpl)) std::abort();
        root = tmpl;
        // From here board paths resolve under this root: gx_png_open gets the board paths,
        // RawDecode gets them through BoardPath.
        board::setRoot(root);
        fs::create_directories(root + "/home/root/gui/img");
        struct Kind {
            int count, w, h;
        };
        // Count, width and height of each kind; the counts sum to 2 + 6 + 1 + 9 + 29 + 9 + 59 =
        // 115.
        const Kind kinds[] = {{2, 320, 240}, {6, 300, 120}, {1, 120, 27}, {9, 40, 40},
                              {29, 28, 28},  {9, 60, 20},   {59, 20, 20}};
        for (const Kind& k : kinds)
            for (int i = 0; i < k.count; ++i) {
                fbshot::Picture p{k.w, k.h, std::vector<uint8_t>(size_t(k.w) * size_t(k.h) * 4)};
                for (int y = 0; y < k.h; ++y)
                    for (int x = 0; x < k.w; ++x) {
                        uint8_t* px = &p.rgba[(size_t(y) * size_t(k.w) + size_t(x)) * 4];
                        // A two-pixel border at alpha 96 gives each image its soft edge; the
                        // inside is opaque.
                        const bool edge = x < 2 || y < 2 || x >= k.w - 2 || y >= k.h - 2;
                        px[0] = uint8_t(x * 7 + i), px[1] = uint8_t(y * 5), px[2] = uint8_t(i * 40);
                        px[3] = edge ? 96 : 255;
                    }
                // Files are named by their index, 0.png to 114.png.
                const std::string file = "/home/root/gui/img/" + std::to_string(files.size()) + ".png";
                std::string error;
                if (!fbshot::WritePng(root + file, p, &error)) std::abort();
                files.push_back(file);
            }
    }
    // The temporary root is removed when the static Images is destroyed at exit.
    ~Images() { fs::remove_all(root); }
};

Images& TheImages() {
    // Built on first use and shared by both image benchmarks, so both decode the same files and
    // the writing is not timed.
    static Images images;
    return images;
}

void BM_GxOsdSetUp(benchmark::State& state) {
    Images& images = TheImages();
    dc_t* screen = gx_get_buffer_dc(720, 480);
    for (auto _ : state) {
        std::vector<png_t*> loaded;
        // Every iteration opens all files, creates the three blank pictures and a canvas, then
        // releases them all, so allocation and release are timed with the decodes.
        for (const std::string& f : images.files) loaded.push_back(gx_png_open(f.c_str()));
        for (int i = 0; i < 3; ++i) loaded.push_back(gx_png_create(320, 240));
        dc_t* canvas = gx_get_buffer_dc(320, 240);
        gx_clear_area(canvas, 0, 0, 319, 239, kKey);
        gx_clear(screen, kKey);
        benchmark::DoNotOptimize(screen->mapped);
        gx_release_dc(canvas);
        for (png_t* p : loaded) gx_png_close(p);
    }
    gx_release_dc(screen);
}

// One file decoded by libpng alone into one buffer, with the same expansion
// to 8-bit RGB(A); an error ends the benchmark.
void RawDecode(const char* path, std::vector<uint8_t>* pixels, std::vector<png_bytep>* rows) {
    FILE* in = std::fopen(path, "rb");
    png_structp rd = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(rd);
    // The setjmp return point is set before libpng can fail; a libpng error jumps back here and
    // aborts.
    if (!in || !info || setjmp(png_jmpbuf(rd))) std::abort();
    png_init_io(rd, in);
    png_read_info(rd, info);
    // Palettes and low-depth grey expand to 8 bits, 16-bit channels are cut to 8 and grey becomes
    // RGB, so every file ends as 8-bit RGB or RGBA.
    png_set_expand(rd);
    png_set_strip_16(rd);
    png_set_gray_to_rgb(rd);
    png_read_update_info(rd, info);
    // Read after png_read_update_info, so the row size includes the transformations.
    const size_t rowBytes = png_get_rowbytes(rd, info);
    const png_uint_32 h = png_get_image_height(rd, info);
    // The buffers are reused across files and iterations; they only grow when a larger image
    // comes.
    pixels->resize(rowBytes * h);
    rows->resize(h);
    for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = pixels->data() + y * rowBytes;
    png_read_image(rd, rows->data());
    png_read_end(rd, nullptr);
    png_destroy_read_struct(&rd, &info, nullptr);
    std::fclose(in);
}

void BM_RawLibpngDecodes(benchmark::State& state) {
    Images& images = TheImages();
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        for (const std::string& f : images.files) {
            RawDecode(BoardPath(f).c_str(), &pixels, &rows);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
}

}  // namespace

// Without a unit these report in nanoseconds, the library's default.
BENCHMARK(BM_GxClearScreen);
BENCHMARK(BM_MemsetScreen);
BENCHMARK(BM_GxClearArea);
BENCHMARK(BM_FillArea);
BENCHMARK(BM_GxBitbltSameDepth);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_GxCanvasBlend);
BENCHMARK(BM_InlineBlend);
BENCHMARK(BM_GxOsdSetUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLibpngDecodes)->Unit(benchmark::kMillisecond);
