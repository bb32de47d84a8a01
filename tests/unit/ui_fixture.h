// The on-screen interface's test board: a fresh board root holding the UI
// files the build made (images, English language file) and the board's UI
// font (Debian's DejaVu Sans Condensed) under the UI font's name, a memory framebuffer standing for the OSD
// (720x480, 16 bits, every unit 0xFFFF until the UI clears it), the manual
// clock moving by itself when the UI sleeps, and the UI's process-wide state
// started afresh.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gxlib/font.h"
#include "gxlib/gx.h"
#include "tests/unit/test_board.h"
#include "ui/gui.h"
#include "ui/popup.h"
#include "ui/resstr.h"
#include "ui/screens.h"
#include "ui/status.h"
#include "ui/uitools.h"

class UiTest : public BoardTest {
protected:
    static constexpr const char* kDejaVu =
        "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf";

    void SetUp() override {
        BoardTest::SetUp();
        clock_.setAutoAdvance(true);
        std::filesystem::copy(WS_GUI_FILES, host("/home/root/gui"),
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(kDejaVu, host(kGuiFont));
        resetUi();
        fb_.assign(720 * 480, 0xFFFF);
        gx_fb_osd = frame_buffer_t{-1, 720, 480, 720 * 480, 720 * 480 * 2, 16, 1440, 16, fb_.data()};
    }
    void TearDown() override {
        resetUi();
        gx_fb_osd.fd = -1;
        gx_fb_osd.mapped = GX_NO_MAPPING;  // the memory is the test's: never unmapped
        BoardTest::TearDown();
    }
    static void resetUi() {
        GuiResetState();
        font_destroy();
        ClearResStr();
    }

    // init_gui on the memory framebuffer; its standard output.
    std::string initGui(int connTV = 1) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        result_ = init_gui(connTV);
        stderr_ = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }

    uint16_t unit(int x, int y) const { return fb_[size_t(y) * 720 + x]; }
    // Units of the screen rectangle [x1, x2) x [y1, y2) that differ from u.
    int unitsNot(uint16_t u, int x1, int y1, int x2, int y2) const {
        int n = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) n += unit(x, y) != u;
        return n;
    }

    // Item numbers of the visible items of a layer.
    static std::set<int> visible(const layer_t* layer) {
        std::set<int> v;
        for (int i = 0; layer && i < layer->count; ++i)
            if (layer->items[i].visibled == 1) v.insert(i);
        return v;
    }
    static bool shown(layer_t* layer, const NdxTable& ndx, int image) {
        return ndx[image] >= 0 && gx_layer_isvisible(layer, ndx[image]) == 1;
    }

    // A pixel of an image surface (RGBA).
    static color_t pixel(dc_t* dc, int x, int y) {
        color_t c{};
        gx_get_pixel(dc, x, y, &c);
        return c;
    }
    static bool isKey(color_t c) { return c.alpha == 0 || (c.red == 255 && c.green == 0 && c.blue == 255); }
    // Pixels of a surface's rectangle [x1, x2) x [y1, y2) that are not the key.
    static int drawnPixels(dc_t* dc, int x1, int y1, int x2, int y2) {
        int n = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) n += !isKey(pixel(dc, x, y));
        return n;
    }

    std::vector<uint16_t> fb_;
    int result_ = -1;
    std::string stderr_;
};
