// Test fixture for the settings menus: the UI's test board (ui_fixture.h)
// with the board's devices, a card with the four recording folders, the UI
// built, the factory settings running, UTC as the time zone, and a scripted
// key source.
//
// The script's keys come in order; kNoKey is a poll without a key, Wait(s)
// lets s seconds of clock time pass before that poll, kShutdown starts the
// end of the run, kUntilDeleted waits (in real time, bounded) for the
// deletion worker, kProbe runs a check. Once the
// script is used up the next poll gives the exit key, which leaves every
// menu loop at once: a poll after an exit key that ended the script fails the
// test and stops the run (shutdown), and so does a menu still polling after
// kMaxPolls, so no test can hang.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "core/orlin.h"
#include "gxlib/gx.h"
#include "gxlib/image.h"
#include "gxlib/text.h"
#include "ui/delete_worker.h"
#include "ui/gui.h"
#include "ui/menu_common.h"
#include "ui/menu_draw.h"
#include "ui/menu_tree.h"
#include "ui/resstr.h"
#include "ui/status.h"
#include "ui/uitools.h"
#include "ui/wp_menu.h"
#include "tests/unit/ui_fixture.h"
#include "vboard/devices.h"
#include "vboard/inputs.h"
#include "vboard/shell.h"

inline constexpr int kNoKey = 0;
inline constexpr int MODE_OK = KEY_MODE_OK;
inline constexpr int BACK = KEY_MENU_BACK;
inline constexpr int UP = KEY_CURSOR_UP;
inline constexpr int DOWN = KEY_CURSOR_DOWN;
inline constexpr int EXIT = KEY_MENU_EXIT;
// A poll that finds the run shutting down.
inline constexpr int kShutdown = 1000;
// A poll once the deletion worker has finished its job.
inline constexpr int kUntilDeleted = 1001;
// A poll that first runs the test's probe_ (to look at the screen).
inline constexpr int kProbe = 1002;
// A poll after s seconds of clock time.
inline constexpr int Wait(int s) { return -s; }

inline constexpr const char* kSetIni = "/media/mmcblk0p1/config/set.ini";
inline constexpr const char* kLanguageIni = "/home/root/system/language.ini";

class MenuTest : public UiTest {
protected:
    static constexpr int kMaxPolls = 20000;

    void SetUp() override {
        UiTest::SetUp();
        vboard::MakeBoardFiles(root_);  // the clocks' devices
        vboard::ClearShellLog();
        setenv("TZ", "UTC0", 1);
        tzset();
        for (const char* d : {"normal", "gsnr", "recsw", "photo", "config"})
            std::filesystem::create_directories(host(std::string("/media/mmcblk0p1/") + d));
        SetDefaultParameter(&g_usrcfg);
        MenuResetState();
        initGui();
        ASSERT_EQ(result_, 0) << stderr_;
        SetKeySource([this] { return nextKey(); });
    }

    void TearDown() override {
        WaitDeleteJob();  // no job, nor its thread, outlives a test
        SetKeySource({});
        MenuResetState();
        unsetenv("TZ");
        tzset();
        UiTest::TearDown();
    }

    void press(std::vector<int> keys) {
        keys_.assign(keys.begin(), keys.end());
        lastKey_ = kNoKey;
    }
    bool scriptUsed() const { return keys_.empty(); }
    size_t keysLeft() const { return keys_.size(); }
    int polls() const { return polls_; }

    // The running settings with one change, as a test expects them.
    template <typename F>
    static UserConfig running(F change) {
        UserConfig c = g_usrcfg;
        change(c);
        return c;
    }

    // Whether the text canvas's box at (x, y), `width` wide and 32 high,
    // shows s as the menus draw it (left-aligned, size 16, white unless
    // `pen` says otherwise, on the key colour up to x 300), pixel for pixel.
    static bool canvasShows(int x, int y, int width, const char* s,
                            color_t pen = gx_color(255, 255, 255, 255)) {
        png_t* want = gx_png_create(320, 240);
        gx_clear_area(want, x, y, 300, y + 32, gx_color(255, 0, 255, 0));
        Draw_Text(menu_font, x, y, width, 32, s, want, 16, 0, pen, gx_color(0, 0, 0, 255), 1);
        const bool same = sameArea(setting_layer_bg, want, x, y, 300, y + 32);
        gx_png_close(want);
        return same;
    }
    // Message line `line` at `depth`, as draw_menu_msgs draws it.
    static bool canvasLineShows(int line, int depth, const char* s) {
        return canvasShows(92 + 30 * depth, 44 + 32 * line, 100, s);
    }
    static bool sameArea(dc_t* a, dc_t* b, int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) {
                if (!(pixel(a, x, y) == pixel(b, x, y))) return false;
            }
        }
        return true;
    }

    std::function<void()> probe_;

private:
    int nextKey() {
        if (++polls_ > kMaxPolls) {
            ADD_FAILURE() << "the menu still polls after " << kMaxPolls << " keys";
            gblSetShutdown(1);
            return EXIT;
        }
        if (keys_.empty()) {
            if (lastKey_ == EXIT) {
                ADD_FAILURE() << "the menu polls again after the exit key";
                gblSetShutdown(1);
            }
            return lastKey_ = EXIT;
        }
        const int key = lastKey_ = keys_.front();
        keys_.pop_front();
        if (key == kShutdown) {
            gblSetShutdown(1);
            return kNoKey;
        }
        if (key == kUntilDeleted) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (GetDeleteStatus() == 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_NE(GetDeleteStatus(), 0) << "the deletion worker did not finish";
            return kNoKey;
        }
        if (key == kProbe) {
            if (probe_) probe_();
            return kNoKey;
        }
        if (key < 0) {
            clock_.advanceUs(int64_t(-key) * 1000000);
            return kNoKey;
        }
        return key;
    }

    std::deque<int> keys_;
    int lastKey_ = kNoKey;
    int polls_ = 0;
};
