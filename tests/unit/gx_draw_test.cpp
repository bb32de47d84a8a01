// The drawing calls and blits, on small 16-bit surfaces shown as rows of
// characters ('.' key, '#' white, 'R' red, 'G' green, 'B' blue, 'K' black).
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "gx_helpers.h"
#include "gxlib/gx_internal.h"

namespace {

// One drawing case: a label streamed into the failure message, the calls to make on a fresh
// surface, and the whole picture those calls must leave, in the legend's rows.
struct Shape {
    const char* what;
    std::function<void(dc_t*)> draw;
    std::string want;
};

// Each shape gets its own key surface of w by h, so no case sees pixels left by an earlier one,
// and a mismatch names the case by its label.
void ExpectShapes(int w, int h, const std::vector<Shape>& shapes) {
    for (const Shape& s : shapes) {
        DcPtr dc = KeySurface(w, h);
        s.draw(dc.get());
        EXPECT_EQ(Picture(dc.get()), s.want) << s.what;
    }
}

// Runs are clipped to the surface, and a run's ends may come in either order. For example, hline
// from -3 to 9 on a 6-wide surface keeps columns 0 to 5, vline from row 1 to -4 keeps rows 0 and
// 1, and the rectangle with corners (4,2) and (1,1) fills x 1 to 4 on rows 1 and 2.
TEST(GxDrawTest, RunsAreCutAtTheEdgesAndNothingOutsideIsDrawn) {
    ExpectShapes(6, 3, {
        {"hline inside, ends in any order", [](dc_t* d) { gx_hline(d, 4, 1, 1, kRed); },
         Rows({"......", ".RRRR.", "......"})},
        {"hline over both edges", [](dc_t* d) { gx_hline(d, -3, 9, 0, kRed); },
         Rows({"RRRRRR", "......", "......"})},
        {"hline wholly left", [](dc_t* d) { gx_hline(d, -10, -5, 1, kRed); },
         Rows({"......", "......", "......"})},
        {"hline wholly right", [](dc_t* d) { gx_hline(d, 6, 9, 1, kRed); },
         Rows({"......", "......", "......"})},
        {"hline on a row outside", [](dc_t* d) { gx_hline(d, 0, 5, 3, kRed); },
         Rows({"......", "......", "......"})},
        {"vline over the top", [](dc_t* d) { gx_vline(d, 2, 1, -4, kBlue); },
         Rows({"..B...", "..B...", "......"})},
        {"vline wholly below", [](dc_t* d) { gx_vline(d, 2, 3, 8, kBlue); },
         Rows({"......", "......", "......"})},
        {"clear area partly outside", [](dc_t* d) { gx_clear_area(d, 3, -2, 9, 1, kGreen); },
         Rows({"...GGG", "...GGG", "......"})},
        {"clear area wholly above", [](dc_t* d) { gx_clear_area(d, 1, -5, 4, -1, kGreen); },
         Rows({"......", "......", "......"})},
        {"fill rectangle, corners swapped", [](dc_t* d) { gx_fill_rectangle(d, 4, 2, 1, 1, kGreen); },
         Rows({"......", ".GGGG.", ".GGGG."})},
        {"pixels outside", [](dc_t* d) {
             // Column -1, column 6 and row 3 all lie just outside a 6 by 3 surface, so these
             // pixels are dropped.
             gx_set_pixel(d, -1, 0, kRed);
             gx_set_pixel(d, 6, 0, kRed);
             gx_set_pixel(d, 0, 3, kRed);
             // (5,2) is the last column of the last row, the only one of the four points inside.
             gx_set_pixel(d, 5, 2, kRed);
         },
         Rows({"......", "......", ".....R"})},
    });
}

// Reversing a line's ends gives the same pixels for the first two pairs, but not for "flat
// right-up" against "flat left-down" or "steep up-right" against "steep down-left". So the
// direction decides which pixel a half-way step picks. (0,0) to (3,1) steps x from 0 to 3 and
// lands on (0,0), (1,0), (2,1) and (3,1).
TEST(GxDrawTest, LinesInEveryOctant) {
    // Each line sets a white pen first, since the expected '#' pixels are drawn in the pen colour.
    auto line = [](int x1, int y1, int x2, int y2) {
        return [=](dc_t* d) {
            gx_pen_color(d, kWhite);
            gx_line(d, x1, y1, x2, y2);
        };
    };
    ExpectShapes(5, 5, {
        {"flat right-down", line(0, 0, 3, 1), Rows({"##...", "..##.", ".....", ".....", "....."})},
        {"flat left-up", line(3, 1, 0, 0), Rows({"##...", "..##.", ".....", ".....", "....."})},
        {"steep down-right", line(0, 0, 1, 3), Rows({"#....", "#....", ".#...", ".#...", "....."})},
        {"steep up-left", line(1, 3, 0, 0), Rows({"#....", "#....", ".#...", ".#...", "....."})},
        {"flat right-up", line(0, 4, 4, 2), Rows({".....", ".....", "...##", ".##..", "#...."})},
        {"flat left-down", line(4, 2, 0, 4), Rows({".....", ".....", "....#", "..##.", "##..."})},
        {"steep up-right", line(1, 4, 3, 0), Rows({"...#.", "...#.", "..#..", "..#..", ".#..."})},
        {"steep down-left", line(3, 0, 1, 4), Rows({"...#.", "..#..", "..#..", ".#...", ".#..."})},
        {"diagonal", line(0, 0, 4, 4), Rows({"#....", ".#...", "..#..", "...#.", "....#"})},
        {"vertical", line(2, 4, 2, 1), Rows({".....", "..#..", "..#..", "..#..", "..#.."})},
        {"from outside", line(-3, 1, 2, 1), Rows({".....", "###..", ".....", ".....", "....."})},
    });
    // No pen is set here, so a fresh surface draws in white. Each gx_line_to starts where the
    // previous call ended. The corner (3,1) belongs to both segments, and the current position
    // finishes at the last end point.
    DcPtr d = KeySurface(5, 5);
    gx_move_to(d.get(), 1, 1);
    gx_line_to(d.get(), 3, 1);
    gx_line_to(d.get(), 3, 3);
    EXPECT_EQ(d->coor_x, 3);
    EXPECT_EQ(d->coor_y, 3);
    EXPECT_EQ(Picture(d.get()), Rows({".....", ".###.", "...#.", "...#.", "....."}));
}

// The pen outlines and the brush fills. A colour whose alpha is 0 turns its part off.
TEST(GxDrawTest, ShapesWithPenAndBrush) {
    auto paint = [](color_t pen, color_t brush, std::function<void(dc_t*)> f) {
        return [=](dc_t* d) {
            gx_pen_color(d, pen);
            gx_brush_color(d, brush);
            f(d);
        };
    };
    // The channels are non-zero but alpha is 0. The "outline only" and "fill only" cases then show
    // that alpha alone decides whether pen or brush draws.
    const color_t none{1, 2, 3, 0};
    // Corners (1,1) and (4,3) are inclusive: the outline takes rows 1 and 3 and columns 1 and 4,
    // and only (2,2) and (3,2) are left for the brush.
    auto rect = [](dc_t* d) { gx_rectangle(d, 1, 1, 4, 3); };
    // Radius 1 puts the outline on the four neighbours of (2,2) and leaves only the centre for the
    // brush. Radius 0, or an ellipse 0 wide, draws nothing at all.
    auto circle1 = [](dc_t* d) { gx_circle(d, 2, 2, 1); };
    ExpectShapes(6, 5, {
        {"rectangle filled and outlined", paint(kWhite, kRed, rect),
         Rows({"......", ".####.", ".#RR#.", ".####.", "......"})},
        {"rectangle outline only", paint(kWhite, none, rect),
         Rows({"......", ".####.", ".#..#.", ".####.", "......"})},
        {"rectangle fill only", paint(none, kRed, rect),
         Rows({"......", ".RRRR.", ".RRRR.", ".RRRR.", "......"})},
        {"rectangle without colours", paint(none, none, rect),
         Rows({"......", "......", "......", "......", "......"})},
        {"circle r1 fill and outline", paint(kWhite, kRed, circle1),
         Rows({"......", "..#...", ".#R#..", "..#...", "......"})},
        {"circle r1 outline only", paint(kWhite, none, circle1),
         Rows({"......", "..#...", ".#.#..", "..#...", "......"})},
        {"circle r0", paint(kWhite, kRed, [](dc_t* d) { gx_circle(d, 2, 2, 0); }),
         Rows({"......", "......", "......", "......", "......"})},
        {"circle r2", paint(kWhite, kRed, [](dc_t* d) { gx_circle(d, 2, 2, 2); }),
         Rows({".###..", "#RRR#.", "#RRR#.", "#RRR#.", ".###.."})},
        {"ellipse 2x1", paint(kWhite, kRed, [](dc_t* d) { gx_ellipse(d, 2, 2, 2, 1); }),
         Rows({"......", ".###..", "#RRR#.", ".###..", "......"})},
        {"ellipse 0 wide", paint(kWhite, kRed, [](dc_t* d) { gx_ellipse(d, 2, 2, 0, 1); }),
         Rows({"......", "......", "......", "......", "......"})},
    });
}

// Large ellipses: a²·b beyond 32 bits still draws its edge; the maths
// holds in 64 bits up to radii of 2^20, and a larger ellipse draws nothing
// (UBSan: no overflow on the way).
TEST(GxDrawTest, LargeEllipseOverflowsNothing) {
    // cy is the centre row, a and b the radii, and the centre column is fixed at 4. An 8 by 2
    // surface shows only the top of each ellipse. In the first case a²·b is 40000²·3000, about
    // 4.8·10^12, beyond 32 bits, yet the top edge at row 0 is still white over a red row.
    const struct {
        int cy, a, b;
        std::string want;
    } cases[] = {
        {3000, 40000, 3000, Rows({"########", "RRRRRRRR"})},  // its top edge
        {1 << 20, 1 << 20, 1 << 20, Rows({"########", "RRRRRRRR"})},
        {3000000, 3000000, 3000000, Rows({"........", "........"})},
        {3000, 3000, 3000000, Rows({"........", "........"})},
    };
    for (const auto& c : cases) {
        DcPtr d = KeySurface(8, 2);
        gx_pen_color(d.get(), kWhite);
        gx_brush_color(d.get(), kRed);
        // With cy equal to b, the top of the ellipse falls on row 0. This holds for the 2^20 case
        // too, the largest radius that still draws.
        gx_ellipse(d.get(), 4, c.cy, c.a, c.b);
        EXPECT_EQ(Picture(d.get()), c.want) << c.a << " x " << c.b;
    }
}

// A surface without pixels never reaches its back end, whatever the run.
int g_backEndCalls = 0;
TEST(GxDrawTest, LinesOnASurfaceWithoutPixelsCallNoBackEnd) {
    // One case has zero width and one zero height, so any run passed to the back end would be out
    // of range.
    for (auto [w, h] : {std::pair{0, 3}, std::pair{6, 0}}) {
        // Even a surface with no pixels is made (the assert checks it), so its hooks can be
        // replaced.
        DcPtr d(gx_get_buffer_dc(w, h));
        ASSERT_TRUE(d);
        g_backEndCalls = 0;
        // The replacement hooks capture nothing, so they reach the count through the global. None
        // of the three calls below may reach either hook.
        d->hline = [](dc_t*, int, int, int, color_t) { ++g_backEndCalls; };
        d->vline = [](dc_t*, int, int, int, color_t) { ++g_backEndCalls; };
        gx_hline(d.get(), -5, 5, 1, kRed);
        gx_vline(d.get(), 1, -5, 5, kRed);
        gx_fill_rectangle(d.get(), -5, -5, 5, 5, kRed);
        EXPECT_EQ(g_backEndCalls, 0) << w << " x " << h;
    }
}

TEST(GxDrawTest, InvertedRectangleKeepsAlpha) {
    DcPtr d = SurfaceOf({".RK", "#G."});
    // Corners (2,1) and (-4,0) clip to the whole 3 by 2 surface. Inversion works on colours, not
    // units: the key, magenta, becomes green, and black 'K' becomes white.
    gx_invrectangle(d.get(), 2, 1, -4, 0);
    // Red becomes cyan; green (0, 252, 0) becomes (255, 3, 255), which is not the key.
    EXPECT_EQ(Picture(d.get()), Rows({"G?#", "K?G"}));
    // Unit 4 is the second row's green, inverted to (255,3,255). It is stored as an ordinary
    // colour unit, not turned into the key unit 0x0000.
    EXPECT_EQ(Units(d.get())[4], 0xF81F);
    PngPtr image(gx_png_create(1, 1));
    image->set_pixel(image.get(), 0, 0, color_t{10, 20, 30, 40});
    // On an RGBA image each channel becomes 255 minus itself, and alpha 40 stays as it was: 10
    // becomes 245, 20 becomes 235, 30 becomes 225.
    gx_invrectangle(image.get(), 0, 0, 0, 0);
    color_t c{};
    gx_get_pixel(image.get(), 0, 0, &c);
    EXPECT_EQ(c, (color_t{245, 235, 225, 40}));
}

// Every partial alpha is checked against every source and destination byte. For s 255, d 0, a 128:
// (32640 + 127) / 255 = 128. Alphas 0 and 255 are left out.
TEST(GxBlendTest, RoundsHalfUpForEveryAlpha) {
    for (int a = 1; a <= 254; ++a)
        for (int s = 0; s <= 255; ++s)
            for (int d = 0; d <= 255; ++d) {
                const int exact = (s * a + d * (255 - a) + 127) / 255;  // (x + 127) / 255: half up
                if (gx_blend(uint8_t(s), uint8_t(d), uint8_t(a)) != exact)
                    FAIL() << "a " << a << " s " << s << " d " << d;
            }
}

// Each pixel takes a different path. For red at alpha 128 over black, red = 128, giving
// 0x00800000. Black at alpha 1 over white gives (255·254 + 127) / 255 = 254 per channel. Alpha 0
// leaves the white alone, and alpha 255 copies the pixel exactly.
TEST(GxBlitTest, ImagePixelsBlendByTheirAlpha) {
    PngPtr image(gx_png_create(4, 1));
    const color_t src[4] = {{255, 0, 0, 128}, {0, 0, 0, 1}, {9, 9, 9, 0}, {7, 8, 9, 255}};
    for (int x = 0; x < 4; ++x) image->set_pixel(image.get(), x, 0, src[x]);
    // This is a 32-bit surface filled with white, with one slot per pixel in test memory.
    MemorySurface dest(4, 1, 32, 32, 0x00FFFFFF);
    dest.memory[0] = 0;  // red 0 under the half-transparent red
    gx_bitblt(dest.dc.get(), 0, 0, image.get(), 0, 0, 4, 1);
    EXPECT_EQ(dest.memory, (std::vector<uint32_t>{0x00800000, 0x00FEFEFE, 0x00FFFFFF, 0x00070809}));
}

// The canvas blit blends over the key as if it were black, while the plain blit blends over
// magenta.
TEST(GxBlitTest, CanvasBlitCountsTheKeyAsBlack) {
    PngPtr image(gx_png_create(1, 1));
    image->set_pixel(image.get(), 0, 0, color_t{255, 0, 0, 128});
    DcPtr canvas = KeySurface(1, 1), plain = KeySurface(1, 1);
    gx_bitblt_canvas(canvas.get(), 0, 0, image.get(), 0, 0, 1, 1);
    gx_bitblt(plain.get(), 0, 0, image.get(), 0, 0, 1, 1);
    // Red 128 over black is (128,0,0), and 128 >> 3 = 16 in the red field gives 0x8000.
    EXPECT_EQ(Units(canvas.get())[0], 0x8000);  // (128, 0, 0)
    // Over magenta, blue is (255·127 + 127) / 255 = 127, and 127 >> 3 = 15 gives 0x000F. Red stays
    // 255, giving 0xF80F.
    EXPECT_EQ(Units(plain.get())[0], 0xF80F);   // blended with magenta: (255, 0, 127)
}

// The destination and source rectangles clip against both surfaces. Clipping on one side moves the
// start on the other.
TEST(GxBlitTest, ClippingOfBothSurfaces) {
    // Each case gives the destination corner, the source corner and the size, then the expected
    // picture.
    struct Case {
        const char* what;
        int dx, dy, sx, sy, w, h;
        std::string want;
    };
    // The source's columns are R G B # R G B #, its rows alike shifted.
    const Case cases[] = {
        {"inside", 1, 0, 0, 0, 3, 1, Rows({".RGB..", "......", "......"})},
        {"dest_x -5, width 5: nothing", -5, 0, 0, 0, 5, 1, Rows({"......", "......", "......"})},
        {"dest_x -5, width 8: columns 5-7 at 0-2", -5, 0, 0, 0, 8, 1, Rows({"GB#...", "......", "......"})},
        {"source_x -2 moves the destination", 0, 1, -2, 0, 4, 1, Rows({"......", "..RG..", "......"})},
        {"source_x beyond the source: nothing", 0, 0, 8, 0, 3, 1, Rows({"......", "......", "......"})},
        {"cut at the destination's corner", 4, 1, 0, 0, 9, 9, Rows({"......", "....RG", "....GB"})},
        {"cut at the source's end", 0, 2, 6, 1, 9, 1, Rows({"......", "......", "#R...."})},
        {"dest below", 0, 3, 0, 0, 3, 3, Rows({"......", "......", "......"})},
        {"negative width", 0, 0, 0, 0, -3, 1, Rows({"......", "......", "......"})},
    };
    // Row 1 is row 0 shifted left by one.
    DcPtr source = SurfaceOf({"RGB#RGB#", "GB#RGB#R"});
    for (const Case& c : cases) {
        DcPtr d = KeySurface(6, 3);
        // For "dest_x -5, width 8", source columns 0 to 7 would land on -5 to 2, so only source
        // columns 5 to 7 (G B #) reach columns 0 to 2. For "source_x -2", the first two source
        // columns do not exist, so R and G land at columns 2 and 3.
        gx_bitblt(d.get(), c.dx, c.dy, source.get(), c.sx, c.sy, c.w, c.h);
        EXPECT_EQ(Picture(d.get()), c.want) << c.what;
    }
    // A source with no pixels copies nothing into a valid destination.
    DcPtr empty(gx_get_buffer_dc(0, 0)), d = KeySurface(2, 1);
    gx_bitblt(d.get(), 0, 0, empty.get(), 0, 0, 2, 1);
    EXPECT_EQ(Picture(d.get()), Rows({".."}));
}

TEST(GxBlitTest, MissingSourceIsReported) {
    DcPtr d = KeySurface(2, 1);
    // With no source, each blit names itself on stderr and leaves the destination as it was.
    testing::internal::CaptureStderr();
    gx_bitblt(d.get(), 0, 0, nullptr, 0, 0, 2, 1);
    gx_bitblt_canvas(d.get(), 0, 0, nullptr, 0, 0, 2, 1);
    gx_bitblt_90(d.get(), 0, 0, nullptr, 0, 0, 2, 1);
    gx_bitblt_270(d.get(), 0, 0, nullptr, 0, 0, 2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "gx_bitblt : error dc_source\ngx_bitblt_canvas : error dc_source\n"
              "gx_bitblt_90 : error dc_source\ngx_bitblt_270 : error dc_source\n");
    EXPECT_EQ(Picture(d.get()), Rows({".."}));
}

TEST(GxBlitTest, SurfaceCopiedOntoItself) {
    DcPtr d = SurfaceOf({"RGB.", "#K..", "....", "...."});
    // The destination row 2 must get the old row 1, "#K.". If rows were copied top down, row 1
    // would already hold "RGB" and row 2 would end as ".#RG", so the overlap must not read rows
    // already written.
    gx_bitblt(d.get(), 1, 1, d.get(), 0, 0, 3, 2);  // down and right, overlapping
    EXPECT_EQ(Picture(d.get()), Rows({"RGB.", "#RGB", ".#K.", "...."}));
    // Row 0 gets row 1's columns 1 to 3, and row 1 gets row 2's columns 1 to 3. Column 3 of row 1
    // keeps the B written by the first copy.
    gx_bitblt(d.get(), 0, 0, d.get(), 1, 1, 3, 2);  // back up and left
    EXPECT_EQ(Picture(d.get()), Rows({"RGB.", "#K.B", ".#K.", "...."}));
}

TEST(GxBlitTest, TwentyFourBitRowsCopyWholeSlots) {
    // At a depth of 24, each pixel is a 4-byte slot in the helper's memory layout.
    MemorySurface a(3, 2, 24, 24, 0), b(3, 2, 24, 24, 0xEEEEEEEE);
    // Every slot holds a distinct value, so a slot's source is easy to trace.
    for (int i = 0; i < 6; ++i) a.memory[size_t(i)] = 0x00010203u * uint32_t(i + 1);
    // The 2 by 1 block lands at (1,1), which is slot 1·3 + 1 = 4, followed by slot 5.
    gx_bitblt(b.dc.get(), 1, 1, a.dc.get(), 0, 0, 2, 1);
    // The whole slot is copied, its top byte included: the 0xEE bytes of b are replaced in full.
    EXPECT_EQ(b.memory[4], a.memory[0]);
    EXPECT_EQ(b.memory[5], a.memory[1]);
    // Slot 3, just left of the block, keeps its fill.
    EXPECT_EQ(b.memory[3], 0xEEEEEEEEu);
}

// The row copy and the per-pixel path clip alike and copy the same colours:
// a 16-bit picture copied row by row into a 16-bit surface and pixel by
// pixel into a 32-bit one reads back the same (one unit, 0x0020, reads as
// a near-black colour and is stored back as black).
TEST(GxBlitTest, RowCopyMatchesPerPixelCopy) {
    // A fixed seed makes a failing round repeat. The ranges include corners off every side of
    // either surface, and sizes of zero and below.
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> pos(-12, 20), size(-2, 24);
    for (int round = 0; round < 200; ++round) {
        DcPtr source(gx_get_buffer_dc(13, 9)), rows(gx_get_buffer_dc(17, 11));
        FillRandom(source.get(), rng);
        FillRandom(rows.get(), rng);
        MemorySurface pixels(17, 11, 32, 32);
        // The 32-bit copy starts from the same picture as rows, made by the per-pixel path.
        gx_bitblt(pixels.dc.get(), 0, 0, rows.get(), 0, 0, 17, 11);
        const int dx = pos(rng), dy = pos(rng), sx = pos(rng), sy = pos(rng), w = size(rng), h = size(rng);
        // 16 bits to 16 bits goes through the row copy, and 16 to 32 bits goes through the
        // per-pixel path, both with the same rectangle.
        gx_bitblt(rows.get(), dx, dy, source.get(), sx, sy, w, h);
        gx_bitblt(pixels.dc.get(), dx, dy, source.get(), sx, sy, w, h);
        for (int i = 0; i < 17 * 11; ++i) {
            color_t c{};
            gx_get_pixel(pixels.dc.get(), i % 17, i / 17, &c);
            const uint16_t unit = Units(rows.get())[i];
            // b16_color turns the colour read back into its 16-bit unit. Unit 0x0020 comes back as
            // black's unit 0x0001.
            ASSERT_EQ(b16_color(c), unit == 0x0020 ? 0x0001 : unit)
                << "round " << round << " pixel " << i << " blit " << dx << "," << dy << " from "
                << sx << "," << sy << " size " << w << "x" << h;
        }
    }
}

TEST(GxRotateTest, WholeSurfaceCorners) {
    DcPtr source = KeySurface(320, 240);
    gx_set_pixel(source.get(), 0, 0, kRed);
    gx_set_pixel(source.get(), 319, 0, kGreen);
    DcPtr r90 = KeySurface(240, 320), r270 = KeySurface(240, 320);
    // A 90° turn takes source (0,0) to (0,319) and source (319,0) to (0,0). A 270° turn takes them
    // to (239,0) and (239,319).
    gx_bitblt90(r90.get(), source.get());
    gx_bitblt270(r270.get(), source.get());
    color_t c{};
    gx_get_pixel(r90.get(), 0, 319, &c);
    EXPECT_EQ(b16_color(c), 0xF800);
    gx_get_pixel(r90.get(), 0, 0, &c);
    EXPECT_EQ(b16_color(c), 0x07E0);
    gx_get_pixel(r270.get(), 239, 0, &c);
    EXPECT_EQ(b16_color(c), 0xF800);
    gx_get_pixel(r270.get(), 239, 319, &c);
    EXPECT_EQ(b16_color(c), 0x07E0);
}

// A rectangle rotation lands exactly where the whole rotation puts the
// same area, and touches nothing else; rectangles reaching outside either
// surface read and write nothing outside (ASan).
TEST(GxRotateTest, RectangleRotationMatchesTheWholeRotation) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pos(-8, 40), size(-3, 40);
    using Whole = void (*)(dc_t*, dc_t*);
    using Part = void (*)(dc_t*, int, int, dc_t*, int, int, int, int);
    // Each entry pairs a whole-surface rotation with its rectangle form.
    const std::pair<Whole, Part> rotations[] = {{gx_bitblt90, gx_bitblt_90}, {gx_bitblt270, gx_bitblt_270}};
    for (const auto& [whole, part] : rotations) {
        DcPtr source(gx_get_buffer_dc(32, 24));
        FillRandom(source.get(), rng);
        DcPtr full = KeySurface(24, 32);
        whole(full.get(), source.get());
        DcPtr same = KeySurface(24, 32);
        // The rectangle form over the whole 32 by 24 source must give the whole rotation's
        // picture.
        part(same.get(), 0, 0, source.get(), 0, 0, 32, 24);
        EXPECT_EQ(Picture(same.get()), Picture(full.get()));
        for (int round = 0; round < 100; ++round) {
            const int x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
            DcPtr area = KeySurface(24, 32), mask(gx_get_buffer_dc(32, 24));
            gx_clear(mask.get(), kKey);
            // The mask is white on the rectangle and key everywhere else. Its rotation by the
            // whole form shows where the rectangle must land.
            gx_clear_area(mask.get(), x, y, x + w - 1, y + h - 1, kWhite);
            // gx_clear_area accepts corners in either order, so an empty rectangle would still
            // paint. With x 5 and w -3, x2 is 1 and columns 1 to 5 would fill, so the mask goes
            // back to all key.
            if (w <= 0 || h <= 0) gx_clear(mask.get(), kKey);
            DcPtr maskRotated = KeySurface(24, 32);
            whole(maskRotated.get(), mask.get());
            // The destination corner passed is the source corner swapped, (y, x). The loop below
            // checks that this lands on the mask's rotated area.
            part(area.get(), y, x, source.get(), x, y, w, h);
            for (int i = 0; i < 24 * 32; ++i) {
                const bool inArea = Units(maskRotated.get())[i] != 0x0000;
                // Inside the area each unit must match the whole rotation, and outside it must
                // still be the key.
                ASSERT_EQ(Units(area.get())[i], inArea ? Units(full.get())[i] : 0x0000)
                    << "round " << round << " unit " << i << " rect " << x << "," << y << " " << w << "x" << h;
            }
        }
    }
}

TEST(GxRotateTest, ImageSourcesBlendWithoutTheKeyRule) {
    PngPtr image(gx_png_create(2, 1));
    image->set_pixel(image.get(), 0, 0, color_t{255, 0, 0, 128});
    DcPtr dest = KeySurface(1, 2);
    // The 90° turn puts source (0,0) at unit 1 and source (1,0) at unit 0. The blank image's
    // second pixel has alpha 0, so it leaves the key alone.
    gx_bitblt90(dest.get(), image.get());
    // This blends over magenta as in the plain blit, giving (255,0,127), not the canvas rule's
    // black.
    EXPECT_EQ(Units(dest.get())[1], 0xF80F);  // blended over magenta
    EXPECT_EQ(Units(dest.get())[0], 0x0000);  // the transparent pixel left alone
}

TEST(GxMaskTest, CopiesWhereTheMaskHoldsTheColour) {
    DcPtr dest = SurfaceOf({"....", "...."}), source = SurfaceOf({"RGBR", "GBRG"});
    DcPtr mask = SurfaceOf({"#.##", "##.#"});
    // All three surfaces use the same coordinates. The rectangle at (1,-1), 9 by 9, clips to
    // columns 1 to 3 of both rows, so column 0 is not copied though its mask is white.
    gx_bitblt_mask(dest.get(), source.get(), mask.get(), kWhite, 1, -1, 9, 9);
    EXPECT_EQ(Picture(dest.get()), Rows({"..BR", ".B.G"}));
    // Surfaces that do not share one 16-bit layout: nothing.
    DcPtr narrow = SurfaceOf({"###", "###"});
    // The mask is 3 wide against 4-wide surfaces.
    gx_bitblt_mask(dest.get(), source.get(), narrow.get(), kWhite, 0, 0, 4, 2);
    MemorySurface deep(4, 2, 32, 32);
    // The source is 32-bit. Neither call may change the destination.
    gx_bitblt_mask(dest.get(), deep.dc.get(), mask.get(), kWhite, 0, 0, 4, 2);
    EXPECT_EQ(Picture(dest.get()), Rows({"..BR", ".B.G"}));
}

}  // namespace
