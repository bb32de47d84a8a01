// The settings menu's drawing on the setting layer: cursors, titles, rows,
// page numbers and the date editor's fields at their places; and pictures
// of menu pages as the TV shows them, compared with tests/unit/data/menu_*.png.
//
// Update mode: WS_UPDATE_GOLDENS=1 build/dev/tests/ws_unit_tests
// --gtest_filter='MenuPictures.*' writes them anew; look at every changed
// picture before committing it.
#include "ui/menu_draw.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "menu_fixture.h"
#include "tests/unit/golden_picture.h"
#include "ui/menu_init.h"

namespace {

using MenuDrawTest = MenuTest;

const layer_item_t& item(int ndx) { return setting_layer->items[ndx_layer_setting[ndx]]; }
bool isShown(int ndx) { return item(ndx).visibled == 1; }

TEST_F(MenuDrawTest, CursorsFollowDepthLineAndScreenState) {
    struct Case {
        int window_id, item_id, depth, line;
        int cursor;  // -1: none shown
        int x, y;
    };
    const Case cases[] = {
        {0, 0, 1, 2, ndx_cursor2, 90, 104},
        {0, 0, 0, 7, ndx_cursor1, 60, 104},  // line 7 is line 2 of its page
        {0, 0, 2, 0, ndx_cursor3, 120, 40},
        {0, 0, 3, 0, -1, 0, 0},
        {3, 101, 2, 0, ndx_cursor2, 90, 136},  // confirmations: depth 1, three lines lower
        {3, 202, 0, 1, ndx_cursor2, 90, 168},
        {4, 5, 1, 1, ndx_cursor2, 90, 168},  // format: three lines lower
        {4, 4, 0, 0, ndx_cursor1, 60, 136},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window_id << "," << c.item_id << " depth " << c.depth
                                        << " line " << c.line);
        STA.window_id = c.window_id;
        STA.item_id = c.item_id;
        for (int ndx : {ndx_cursor1, ndx_cursor2, ndx_cursor3}) show_setting_image(ndx);
        draw_cursor(c.depth, c.line);
        for (int ndx : {ndx_cursor1, ndx_cursor2, ndx_cursor3})
            EXPECT_EQ(isShown(ndx), ndx == c.cursor) << ndx;
        if (c.cursor >= 0) {
            EXPECT_EQ(item(c.cursor).left, c.x);
            EXPECT_EQ(item(c.cursor).top, c.y);
        }
    }
}

TEST_F(MenuDrawTest, TitlesNameThePlaybackFolder) {
    struct Case {
        int id, folder;
        const char* shown;
    };
    const Case cases[] = {
        {IDS_WS_PLAYBACK_SETTING, 1, "PLAYBACK SETTINGS (SHOCK)"},
        {IDS_WS_PLAYBACK_SETTING, 2, "PLAYBACK SETTINGS (PANIC)"},
        {IDS_WS_CONFIRM_DELETE, 3, "CONFIRM DELETE (PHOTO)"},
        {IDS_WS_DELETE, 0, "DELETE (NORM)"},
        {IDS_WS_PLAYBACK_SETTING, 5, "PLAYBACK SETTINGS"},  // no such folder
        {IDS_WS_TIME, 1, "DATE & TIME"},
    };
    ClearResStr();
    for (const Case& c : cases) {
        STA.playback_folder = c.folder;
        show_setting_image(ndx_cursor2);
        draw_menu_title(c.id);
        png_t* want = gx_png_create(320, 240);
        gx_clear(want, gx_color(255, 255, 255, 0));
        Draw_Text(menu_font, 20, 14, 280, 30, c.shown, want, 18, 0, gx_color(255, 255, 255, 255),
                  gx_color(0, 0, 0, 255), 2);
        EXPECT_TRUE(sameArea(setting_layer_bg, want, 0, 0, 319, 239)) << c.shown;
        gx_png_close(want);
        EXPECT_FALSE(isShown(ndx_cursor2));
        EXPECT_TRUE(isShown(ndx_window_text));
    }
}

// Rows of a confirmation are drawn lower and further left; a disabled row
// is grey; the date editor's page always reads 1/2.
TEST_F(MenuDrawTest, RowsAndPagesFollowTheScreenState) {
    ClearResStr();
    const color_t grey = gx_color(128, 128, 128, 255);
    STA.window_id = 3;
    STA.item_id = 202;
    draw_menu_items(1, 0, "OK", nullptr, 0, 2, 1, 0);
    EXPECT_TRUE(canvasShows(90, 44 + 32 * 4, 100, "OK"));
    STA.item_id = 2;  // the playback delete list: one step left
    draw_menu_items(6, 0, "DELETE FOLDER", nullptr, 0, 1, 0, 0);
    EXPECT_TRUE(canvasShows(90, 44 + 32, 100, "DELETE FOLDER", grey));
    STA.window_id = 4;
    STA.item_id = 1;
    draw_menu_page(3, 7);
    png_t* want = gx_png_create(320, 240);
    gx_clear_area(want, 260, 200, 300, 230, gx_color(255, 0, 255, 0));
    Draw_Text(menu_font, 260, 204, 40, 24, "1/2", want, 16, 0, gx_color(255, 255, 255, 255),
              gx_color(0, 0, 0, 255), 2);
    EXPECT_TRUE(sameArea(setting_layer_bg, want, 260, 200, 300, 230));
    gx_png_close(want);
}

// The selected field of the date editor sits on a blue box with the cursor
// image over it; the others on a transparent box.
TEST_F(MenuDrawTest, TheSelectedDateFieldIsHighlighted) {
    png_t* cursor = setting_layer_cursor;
    setting_layer_cursor = nullptr;
    draw_menu_times(2013, 5, 1, 12, 0, 0, 2);
    EXPECT_TRUE(pixel(setting_layer_bg, 241, 77) == gx_color(30, 128, 255, 127));
    EXPECT_TRUE(pixel(setting_layer_bg, 191, 77) == gx_color(0, 0, 0, 0));
    setting_layer_cursor = cursor;
    draw_menu_times(2013, 5, 1, 12, 0, 0, 2);
    EXPECT_FALSE(pixel(setting_layer_bg, 241, 77) == gx_color(30, 128, 255, 127));
    EXPECT_TRUE(pixel(setting_layer_bg, 191, 77) == gx_color(0, 0, 0, 0));
}

TEST_F(MenuDrawTest, CheckMarkOnTheRowOfItsPage) {
    draw_check_mark(1, 7);
    EXPECT_TRUE(isShown(ndx_checkbox));
    EXPECT_EQ(item(ndx_checkbox).left, 95);
    EXPECT_EQ(item(ndx_checkbox).top, 109);
}

// Every menu text stays whole where the menus draw it: the renderer ends a
// text at the 308th column (saying so), so each caption at its list's
// depth, each title, each message line at depth 0 and each zone name at
// depth 1 must end before it.
TEST_F(MenuDrawTest, EveryTextFitsWhereItIsDrawn) {
    struct Tables {
        Menu* lists;
        int count;
    };
    const Tables tables[] = {
        {menu_movierec, 2},     {menu_photorec, 2},       {menu_playback, 2},
        {menu_movierecord, 12}, {menu_photorecord, 1},    {menu_play_back, 4},
        {menu_common, 11},      {menu_movierecord_sensivityadvanced, 3},
        {menu_play_back_delete, 2}, {menu_init_lanuage, 1}, {menu_init_timezone, 1},
    };
    auto cut = [](const std::function<void()>& draw) {
        testing::internal::CaptureStdout();
        draw();
        return testing::internal::GetCapturedStdout().find("x_max = ") != std::string::npos;
    };
    for (const Tables& t : tables) {
        for (int m = 0; m < t.count; ++m) {
            const Menu& list = t.lists[m];
            EXPECT_FALSE(cut([&] { draw_menu_title(list.name); })) << text(list.name);
            // The easy and the custom table of the sensitivity list alike.
            std::vector<const SubMenu*> rows;
            for (int i = 0; i < list.total_menu; ++i) rows.push_back(&list.submenu[i]);
            if (list.submenu == menu_movierec_sensitvitysimple)
                for (const SubMenu& r : menu_movierec_sensivityadvanced) rows.push_back(&r);
            for (const SubMenu* r : rows)
                EXPECT_FALSE(cut([&] {
                    draw_menu_items(0, 1, text(r->name), "", 0, list.depth, 1, 0);
                })) << text(r->name);
        }
    }
    for (int id = IDS_WS_MSG_DELETE1; id <= IDS_WS_MSG_RES_CAUTION5; ++id) {
        if (id == IDS_WS_MSG_PLAYBACK_FILEERROR) continue;  // a status screen's, centred in 320
        EXPECT_FALSE(cut([&] { draw_menu_msgs(1, text(id), 0); })) << text(id);
    }
    for (int zone = 0; timezone_string[zone].enabled; ++zone)
        EXPECT_FALSE(cut([&] { draw_menu_msgs(1, timezone_string[zone].data_string, 1); }))
            << timezone_string[zone].data_string;
}

// Menu pages as the TV shows them (the OSD over colour bars, the UI's
// 320x240 area with its side bars).
class MenuPictures : public MenuTest {
protected:
    void expectPicture(const std::string& name) {
        const fbshot::Units units{fb_.data(), 360, 240, 720};
        ExpectGoldenPicture(fbshot::TvView(units, fbshot::OsdWindow{}), "menu_" + name + ".png");
    }
};

TEST_F(MenuPictures, Pages) {
    struct Scene {
        const char* name;
        int mode;  // 0: the first-start dialog
        std::vector<int> keys;
        int resolution = 3;
    };
    const Scene scenes[] = {
        {"video", UI_MODE_RECORD_MENU, {MODE_OK, DOWN, kProbe}},
        {"video_resolution", UI_MODE_RECORD_MENU, {MODE_OK, MODE_OK, kProbe}},
        // A resolution without a row of its own: the list opens on row 0.
        {"video_resolution_none", UI_MODE_RECORD_MENU, {MODE_OK, MODE_OK, kProbe}, 1},
        {"video_notice", UI_MODE_RECORD_MENU, {MODE_OK, MODE_OK, UP, UP, MODE_OK, kProbe}},
        {"photo_resolution", UI_MODE_PHOTO_MENU, {MODE_OK, MODE_OK, DOWN, kProbe}},
        {"playback_delete", UI_MODE_PLAYBACK_MENU, {MODE_OK, DOWN, MODE_OK, MODE_OK, kProbe}},
        {"general", UI_MODE_RECORD_MENU, {DOWN, MODE_OK, DOWN, DOWN, DOWN, DOWN, DOWN, kProbe}},
        {"general_time", UI_MODE_RECORD_MENU, {DOWN, MODE_OK, MODE_OK, UP, MODE_OK, kProbe}},
        {"general_format", UI_MODE_RECORD_MENU, {DOWN, MODE_OK, DOWN, DOWN, DOWN, DOWN, MODE_OK, kProbe}},
        {"first_start_zone", 0, {DOWN, MODE_OK, kProbe}},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        TearDown();
        SetUp();
        STA.usrcfg.fps = 30;  // 1080p HD then shows the notice
        STA.usrcfg.resolution = s.resolution;
        write("/media/mmcblk0p1/normal/x", "x");  // something to delete
        bool taken = false;
        probe_ = [&] {
            expectPicture(s.name);
            taken = true;
        };
        press(s.keys);
        if (s.mode)
            main_menu(s.mode);
        else
            init_language_menu();
        EXPECT_TRUE(taken);
    }
}

}  // namespace
