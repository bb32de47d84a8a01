// The layer compositor, and scenes rendered to PNG and compared pixel for
// pixel with the pictures in tests/unit/data (gx_scene_*.png).
//
// Update mode: WS_UPDATE_GOLDENS=1 build/dev/tests/ws_unit_tests
// --gtest_filter='GxLayerTest.Scene*' writes the pictures anew instead of
// comparing; look at every changed picture before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>

#include "gx_helpers.h"
#include "gxlib/gx_alloc.h"
#include "tests/unit/golden_picture.h"
#include "tools/fbshot.h"

namespace {

// The compositor's output kind and LCD rotation for one test.
class GxLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedIdx_ = gx_fb_idx;
        savedLcd_ = g_LcdType;
        gx_fb_idx = 1;  // TV
        g_LcdType = 0;
    }
    void TearDown() override {
        gx_fb_idx = savedIdx_;
        g_LcdType = savedLcd_;
    }

    // A 720 x 480 output holding the sentinel white, and a 320 x 240 layer
    // on it at (0, 0) whose canvas holds the key.
    void makeLayer(int outW = 720, int outH = 480) {
        output_.reset(gx_get_buffer_dc(outW, outH));
        gx_clear(output_.get(), kWhite);
        layer_.reset(gx_layer_create(output_.get(), 0, 0, 320, 240));
        gx_clear(layer_->dc_canvas, kKey);
    }
    // An opaque item of one colour, w x h.
    dc_t* solid(int w, int h, color_t c) {
        dc_t* dc = gx_get_buffer_dc(w, h);
        gx_clear(dc, c);
        return dc;
    }
    // The smallest rectangle (left, top, right, bottom inclusive) of output
    // pixels that are no longer the sentinel; all -1 when none changed.
    std::array<int, 4> changed() const {
        std::array<int, 4> r{-1, -1, -1, -1};
        for (int y = 0; y < output_->height; ++y)
            for (int x = 0; x < output_->width; ++x) {
                if (Units(output_.get())[x + y * output_->width] == 0xFFFF) continue;
                if (r[0] < 0) r = {x, y, x, y};
                r = {std::min(r[0], x), std::min(r[1], y), std::max(r[2], x), std::max(r[3], y)};
            }
        return r;
    }
    uint16_t out(int x, int y) const { return Units(output_.get())[x + y * output_->width]; }

    DcPtr output_;
    LayerPtr layer_;
    int savedIdx_ = 0, savedLcd_ = 0;
};

TEST_F(GxLayerTest, CreatedEmptyAndGrowsByTen) {
    makeLayer();
    EXPECT_EQ(layer_->buffer_count, 10);
    EXPECT_EQ(layer_->inv_left, -1);
    EXPECT_EQ(layer_->manual_refresh, 0);
    EXPECT_EQ(layer_->dc_canvas->width, 320);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(gx_layer_add(layer_.get(), solid(2, 2, kRed), i, i, 0), i);
        if (i == 8) {
            EXPECT_EQ(layer_->buffer_count, 10) << "after the 9th";
        }
        if (i == 9) {
            EXPECT_EQ(layer_->buffer_count, 20) << "after the 10th";
        }
    }
    EXPECT_EQ(layer_->count, 25);
    EXPECT_EQ(layer_->items[24].left, 24);
    EXPECT_EQ(gx_layer_add(layer_.get(), nullptr, 0, 0, 1), -1);  // no surface, nothing stored
    EXPECT_EQ(layer_->count, 25);
}

TEST_F(GxLayerTest, ArrayThatCannotGrowStoresNothing) {
    makeLayer();
    for (int i = 0; i < 9; ++i) gx_layer_add(layer_.get(), solid(1, 1, kRed), 0, 0, 1);
    DcPtr mine(solid(1, 1, kGreen));
    gx_fail_allocations_after(0);
    EXPECT_EQ(gx_layer_add(layer_.get(), mine.get(), 0, 0, 1), -1);
    gx_fail_allocations_after(-1);
    EXPECT_EQ(gx_error_code, GX_ERR_NO_MEMORY);
    EXPECT_EQ(layer_->count, 9);  // the caller keeps its surface (released by DcPtr)
}

TEST_F(GxLayerTest, IndexesOutsideTheItemsAreIgnored) {
    makeLayer();
    gx_layer_add(layer_.get(), solid(4, 4, kRed), 0, 0, 1);
    for (int index : {-1, 1, 1000}) {
        gx_layer_visible(layer_.get(), index, 0);
        gx_layer_move_to(layer_.get(), index, 5, 5);
        gx_layer_move(layer_.get(), index, 5, 5);
        gx_layer_redraw_idx(layer_.get(), index, 0, 0, 0, 4, 4);
        EXPECT_EQ(gx_layer_isvisible(layer_.get(), index), 0);
    }
    EXPECT_EQ(gx_layer_isvisible(layer_.get(), 0), 1);
    EXPECT_EQ(layer_->inv_left, -1);
    EXPECT_EQ(changed(), (std::array<int, 4>{-1, -1, -1, -1}));
}

TEST_F(GxLayerTest, ShowingAnItemCopiesOutOnlyItsRectangle) {
    makeLayer();
    gx_layer_add(layer_.get(), solid(10, 8, kRed), 30, 40, 0);
    gx_layer_visible(layer_.get(), 0, 1);  // not manual: redraws at once
    EXPECT_EQ(changed(), (std::array<int, 4>{50, 40, 59, 47}));  // 20 pixels right on the TV
    EXPECT_EQ(out(50, 40), 0xF800);
    EXPECT_EQ(layer_->inv_left, -1);
}

TEST_F(GxLayerTest, ManualChangesCopyOutTheirUnion) {
    makeLayer();
    gx_layer_manual(layer_.get(), 1);
    gx_layer_add(layer_.get(), solid(4, 4, kRed), 10, 10, 0);
    gx_layer_add(layer_.get(), solid(4, 4, kGreen), 100, 50, 0);
    gx_layer_visible(layer_.get(), 0, 1);
    gx_layer_visible(layer_.get(), 1, 1);
    EXPECT_EQ(changed(), (std::array<int, 4>{-1, -1, -1, -1}));
    gx_layer_redraw(layer_.get());
    EXPECT_EQ(changed(), (std::array<int, 4>{30, 10, 123, 53}));
    EXPECT_EQ(out(31, 11), 0xF800);
    EXPECT_EQ(out(121, 51), 0x07E0);
    EXPECT_EQ(out(60, 30), 0x0000);  // the canvas between them
}

TEST_F(GxLayerTest, FullRedrawCoversTheLayerShiftedAndItemZeroIsOnTop) {
    makeLayer();
    gx_layer_add(layer_.get(), solid(10, 10, kRed), 5, 5, 1);
    gx_layer_add(layer_.get(), solid(10, 10, kBlue), 10, 10, 1);
    gx_layer_redraw(layer_.get());
    EXPECT_EQ(changed(), (std::array<int, 4>{20, 0, 339, 239}));
    EXPECT_EQ(out(20 + 12, 12), 0xF800);  // the overlap shows item 0
    EXPECT_EQ(out(20 + 17, 17), 0x001F);

    // A layer placed elsewhere is placed there by every redraw.
    LayerPtr moved(gx_layer_create(output_.get(), 100, 200, 16, 8));
    gx_clear(moved->dc_canvas, kGreen);
    gx_clear(output_.get(), kWhite);
    gx_layer_redraw(moved.get());
    EXPECT_EQ(changed(), (std::array<int, 4>{120, 200, 135, 207}));
}

TEST_F(GxLayerTest, DisabledLayerReachesNothing) {
    makeLayer();
    gx_layer_add(layer_.get(), solid(4, 4, kRed), 0, 0, 1);
    layer_->is_disabled = 1;
    gx_layer_visible(layer_.get(), 0, 1);
    gx_layer_redraw(layer_.get());
    gx_layer_redraw_idx(layer_.get(), 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(changed(), (std::array<int, 4>{-1, -1, -1, -1}));
}

// An item moved partly off the canvas still marks what it covers, and a
// later change elsewhere joins it.
TEST_F(GxLayerTest, ItemOffTheCanvasIsStillCopiedOut) {
    makeLayer();
    gx_layer_manual(layer_.get(), 1);
    gx_layer_add(layer_.get(), solid(10, 10, kRed), 0, 0, 1);
    gx_layer_add(layer_.get(), solid(4, 4, kGreen), 200, 100, 0);
    gx_layer_move_to(layer_.get(), 0, -5, -3);
    gx_layer_visible(layer_.get(), 1, 1);
    gx_layer_redraw(layer_.get());
    EXPECT_EQ(out(20, 0), 0xF800);
    EXPECT_EQ(out(20 + 201, 101), 0x07E0);
    EXPECT_EQ(changed(), (std::array<int, 4>{20, 0, 223, 103}));
    // Wholly off the canvas: nothing to mark.
    gx_layer_move_to(layer_.get(), 0, -50, -50);
    EXPECT_EQ(layer_->inv_left, 0);  // the old place, within the canvas
    EXPECT_EQ(layer_->inv_right, 5);
}

TEST_F(GxLayerTest, RedrawOfOneItem) {
    makeLayer();
    PngPtr checked(gx_png_create(8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            checked->set_pixel(checked.get(), x, y, gx_color(x * 32, y * 32, 0, 255));
    gx_layer_add(layer_.get(), checked.release(), 50, 60, 1);
    gx_layer_add(layer_.get(), solid(80, 80, kBlue), 20, 20, 1);  // under item 0
    gx_layer_redraw(layer_.get());
    gx_clear(output_.get(), kWhite);

    // A region of the item: read at its own place in the item, the area
    // wiped (exactly) and recomposed from this item only.
    gx_layer_redraw_idx(layer_.get(), 0, 1, 53, 62, 3, 2);
    EXPECT_EQ(changed(), (std::array<int, 4>{73, 62, 75, 63}));
    color_t c{};
    gx_get_pixel(output_.get(), 73, 62, &c);
    EXPECT_EQ(c, (color_t{96, 64, 0, 0}));  // the item's pixel (3, 2)
    // Only the area was wiped: the item's next pixel (6, 2) is still there.
    EXPECT_EQ(Units(layer_->dc_canvas)[56 + 62 * 320], b16_color(gx_color(192, 64, 0, 255)));

    // Hidden: the area is wiped to the key, the items under it not redrawn.
    gx_clear(output_.get(), kWhite);
    layer_->items[0].visibled = 0;
    gx_layer_redraw_idx(layer_.get(), 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(changed(), (std::array<int, 4>{70, 60, 77, 67}));
    EXPECT_EQ(out(70, 60), 0x0000);
}

TEST_F(GxLayerTest, RegionRedrawsAroundARectangle) {
    makeLayer();
    gx_layer_add(layer_.get(), solid(320, 240, kGreen), 0, 0, 1);
    gx_layer_redraw_except_rgn(layer_.get(), 10, 20, 100, 50);
    // The four bands (0,0,320,20), (0,20,10,50), (110,20,210,50),
    // (0,70,320,170), 20 pixels right on the TV; the rectangle untouched.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x) {
            const bool inLayer = x >= 20 && x < 340 && y < 240;
            const bool inHole = x >= 30 && x < 130 && y >= 20 && y < 70;
            ASSERT_EQ(out(x, y), inLayer && !inHole ? 0x07E0 : 0xFFFF) << x << "," << y;
        }
    // A region redraw composes like the others: translucent pixels over the
    // key blend with black.
    PngPtr half(gx_png_create(4, 4));
    gx_clear(half.get(), color_t{255, 0, 0, 128});
    LayerPtr other(gx_layer_create(output_.get(), 0, 0, 4, 4));
    gx_clear(other->dc_canvas, kKey);
    gx_layer_add(other.get(), half.release(), 0, 0, 1);
    gx_layer_redraw_rgn(other.get(), 1, 1, 2, 2);
    EXPECT_EQ(out(21, 1), 0x8000);
}

TEST_F(GxLayerTest, LcdOutputRotatesTheCanvas) {
    gx_fb_idx = 0;
    for (int lcd : {0, 1}) {
        g_LcdType = lcd;
        makeLayer(240, 320);
        gx_layer_add(layer_.get(), solid(6, 4, kRed), 100, 30, 1);
        gx_layer_redraw(layer_.get());
        // 270°: canvas (x, y) at (239 - y, x); 90°: at (y, 319 - x).
        const std::array<int, 4> want = lcd ? std::array<int, 4>{30, 214, 33, 219}
                                             : std::array<int, 4>{206, 100, 209, 105};
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 240; ++x) {
                const bool inItem = x >= want[0] && x <= want[2] && y >= want[1] && y <= want[3];
                ASSERT_EQ(out(x, y), inItem ? 0xF800 : 0x0000) << lcd << ": " << x << "," << y;
            }
        // One item redrawn lands where the whole rotation put it.
        gx_clear(output_.get(), kWhite);
        gx_layer_redraw_idx(layer_.get(), 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(changed(), want) << "lcd " << lcd;
    }
}

// Showing items one after the other, each with a partial redraw, gives the
// picture one full redraw of the same items gives. (Pixels are opaque or
// transparent: a translucent one blends again each time an item over or
// under it is recomposed, since the canvas is not wiped.)
TEST_F(GxLayerTest, PartialRedrawsMatchAFullRedraw) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> pos(-20, 330), size(1, 60), pick(0, 1);
    for (int round = 0; round < 20; ++round) {
        makeLayer();
        DcPtr fullOut(gx_get_buffer_dc(720, 480));
        gx_clear(fullOut.get(), kWhite);
        LayerPtr full(gx_layer_create(fullOut.get(), 0, 0, 320, 240));
        gx_clear(full->dc_canvas, kKey);
        gx_layer_manual(layer_.get(), 1);
        std::vector<int> shown;
        for (int i = 0; i < 12; ++i) {
            const int w = size(rng), h = size(rng), x = pos(rng) - w, y = pos(rng) - h;
            PngPtr item(gx_png_create(w, h));
            FillRandomRgba(item.get(), rng, {0, 255, 255});
            PngPtr twin(gx_png_create(w, h));
            std::memcpy(twin->mapped, item->mapped, size_t(item->bytes));
            const int show = pick(rng);
            gx_layer_add(layer_.get(), item.release(), x, y, 0);
            gx_layer_add(full.get(), twin.release(), x, y, show);
            if (show) shown.push_back(i);
        }
        gx_layer_redraw(layer_.get());  // nothing shown yet: the key copied out
        std::shuffle(shown.begin(), shown.end(), rng);
        for (int i : shown) {
            gx_layer_visible(layer_.get(), i, 1);
            gx_layer_redraw(layer_.get());
        }
        gx_layer_redraw(full.get());
        ASSERT_EQ(std::memcmp(output_->mapped, fullOut->mapped, size_t(fullOut->bytes)), 0)
            << "round " << round;
    }
}

// The compositor never wipes its canvas: a translucent item blends again on
// every full redraw (callers wipe the canvas where that matters).
TEST_F(GxLayerTest, CanvasIsNotWipedBetweenRedraws) {
    makeLayer();
    PngPtr half(gx_png_create(1, 1));
    gx_clear(half.get(), color_t{255, 255, 255, 128});
    gx_layer_add(layer_.get(), half.release(), 0, 0, 1);
    gx_layer_redraw(layer_.get());
    color_t first{};
    gx_get_pixel(layer_->dc_canvas, 0, 0, &first);
    gx_layer_redraw(layer_.get());
    color_t second{};
    gx_get_pixel(layer_->dc_canvas, 0, 0, &second);
    EXPECT_EQ(first.red, 128);   // over the key, counted as black
    EXPECT_EQ(second.red, 192);  // over the first result
}

// Closing the layer releases every surface once, one added twice included:
// what the layer and its surfaces took, it gives back exactly.
TEST_F(GxLayerTest, SurfaceAddedTwiceIsReleasedOnce) {
    const long before = gx_live_allocations();
    makeLayer();
    dc_t* icon = solid(4, 4, kRed);
    gx_layer_add(layer_.get(), icon, 0, 0, 0);
    gx_layer_add(layer_.get(), icon, 10, 0, 0);
    gx_layer_add(layer_.get(), solid(2, 2, kGreen), 0, 0, 0);
    EXPECT_GT(gx_live_allocations(), before);
    layer_.reset();
    output_.reset();
    EXPECT_EQ(gx_live_allocations(), before);
}

}  // namespace

namespace {

// An icon: a disc of colour c whose edge fades out over two pixels.
png_t* Disc(int size, color_t c) {
    png_t* p = gx_png_create(size, size);
    const int outer = size * size, inner = (size - 4) * (size - 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int dx = 2 * x + 1 - size, dy = 2 * y + 1 - size, d2 = dx * dx + dy * dy;
            const int a = std::clamp(255 * (outer - d2) / (outer - inner), 0, 255);
            p->set_pixel(p, x, y, color_t{c.red, c.green, c.blue, uint8_t(a)});
        }
    return p;
}

// A layer of icons, a drawn panel, a translucent banner and a picture,
// composed, then changed: an icon moved (its old place wiped first, as the
// interface does) and the panel redrawn on its own after a change.
void RenderScene(dc_t* output) {
    LayerPtr layer(gx_layer_create(output, 0, 0, 320, 240));
    gx_clear(layer->dc_canvas, kKey);
    gx_layer_manual(layer.get(), 1);
    gx_layer_add(layer.get(), Disc(28, kRed), 10, 10, 1);
    gx_layer_add(layer.get(), Disc(28, kBlue), 24, 18, 1);
    dc_t* panel = gx_get_buffer_dc(60, 24);
    gx_clear(panel, kKey);
    gx_pen_color(panel, kWhite);
    gx_brush_color(panel, kGreen);
    gx_rectangle(panel, 2, 2, 57, 21);
    gx_pen_color(panel, kBlack);
    gx_line(panel, 2, 21, 57, 2);
    gx_layer_add(layer.get(), panel, 48, 60, 1);
    png_t* banner = gx_png_create(320, 40);
    gx_clear(banner, color_t{255, 255, 0, 128});
    gx_layer_add(layer.get(), banner, 0, 200, 1);
    png_t* picture = gx_png_create(40, 30);
    gx_pen_color(picture, color_t{255, 128, 0, 255});
    gx_brush_color(picture, color_t{0, 128, 255, 160});
    gx_ellipse(picture, 20, 15, 18, 12);
    gx_line(picture, 0, 0, 39, 29);
    gx_layer_add(layer.get(), picture, 250, 150, 1);
    gx_layer_redraw(layer.get());

    gx_clear_area(layer->dc_canvas, 10, 10, 37, 37, kKey);
    gx_layer_move_to(layer.get(), 0, 200, 100);
    gx_layer_redraw(layer.get());
    gx_invrectangle(panel, 0, 0, 29, 23);
    gx_layer_redraw_idx(layer.get(), 2, 0, 0, 0, 0, 0);
}

// Compares the OSD view of a 16-bit surface with tests/unit/data/<name>,
// or writes it there in update mode (WS_UPDATE_GOLDENS set).
void ExpectGolden(dc_t* dc, const std::string& name) {
    ExpectGoldenPicture(fbshot::OsdView(fbshot::Units{Units(dc), dc->width, dc->height, dc->width}),
                        name);
}

TEST_F(GxLayerTest, SceneOnTheTv) {
    DcPtr output = KeySurface(720, 480);
    RenderScene(output.get());
    ExpectGolden(output.get(), "gx_scene_tv.png");
}

TEST_F(GxLayerTest, SceneOnTheLcd) {
    gx_fb_idx = 0;
    for (int lcd : {0, 1}) {
        g_LcdType = lcd;
        DcPtr output = KeySurface(240, 320);
        RenderScene(output.get());
        ExpectGolden(output.get(), lcd ? "gx_scene_lcd90.png" : "gx_scene_lcd270.png");
    }
}

}  // namespace
