// GUI set-up and teardown with its image layers, and the popups: item
// counts and visibility read from the layers, pixels from the memory
// framebuffer and the layers' surfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "tests/unit/ui_fixture.h"
#include "tools/fbshot.h"
#include "tools/langfile.h"
#include "vboard/devices.h"
#include "vboard/fb.h"

namespace {

using Gui = UiTest;

// Checks the whole set-up in one pass. init_gui returns 0 and prints no gx error. Every layer is
// built but hidden, except the display background. Each framebuffer unit, which the fixture filled
// with 0xFFFF, ends at 0x0000.
TEST_F(Gui, SetUpClearsTheOsdAndBuildsHiddenLayers) {
    const std::string out = initGui();
    ASSERT_EQ(result_, 0);
    EXPECT_EQ(out.find("[gx error"), std::string::npos) << out;
    // The fixture starts every unit at 0xFFFF, so zero units differing from 0x0000 proves the
    // set-up cleared the whole OSD and not only part of it.
    EXPECT_EQ(unitsNot(0x0000, 0, 0, 720, 480), 0);
    ASSERT_NE(dc_screen, nullptr);
    EXPECT_EQ(dc_screen->width, 720);
    EXPECT_EQ(dc_screen->height, 480);
    // 1440 bytes per line is 720 units of 2 bytes, matching the frame_buffer_t the fixture
    // installs.
    EXPECT_EQ(dc_screen->bytes_per_line, 1440);
    EXPECT_EQ(gx_fb_idx, 1);

    // The counts below are fixed item totals; ASSERT_TRUE stops the test first so a null layer is
    // never dereferenced.
    ASSERT_TRUE(display_layer && setting_layer && popup_layer);
    EXPECT_EQ(display_layer->count, 31);
    EXPECT_EQ(setting_layer->count, 74);
    EXPECT_EQ(popup_layer->count, 14);
    EXPECT_EQ(visible(display_layer), std::set<int>{ndx_layer_display[ndxd_background]});
    EXPECT_TRUE(visible(setting_layer).empty());
    EXPECT_TRUE(visible(popup_layer).empty());
    for (layer_t* layer : {display_layer, setting_layer, popup_layer}) {
        EXPECT_EQ(layer->manual_refresh, 1);
        EXPECT_EQ(layer->is_disabled, 0);
    }

    // Where the backgrounds and the setting layer's landmarks sit.
    EXPECT_EQ(ndx_layer_display[ndxd_background], 30);  // added last
    EXPECT_EQ(ndx_layer_popup[ndxp_background], 0);     // added first
    EXPECT_EQ(ndx_layer_setting[ndx_checkbox], 0);
    // The checkbox is the setting layer's item 0 and its background is the last of 74 items, 73.
    EXPECT_EQ(ndx_layer_setting[ndx_background], 73);
    EXPECT_EQ(ndx_layer_setting[ndx_window_text], 57);
    // Surface pointers are compared, so the window text draws on the very surface setting_layer_bg
    // names, and the first cursor on setting_layer_cursor.
    EXPECT_EQ(setting_layer->items[ndx_layer_setting[ndx_window_text]].dc, setting_layer_bg);
    EXPECT_EQ(setting_layer->items[ndx_layer_setting[ndx_cursor1]].dc, setting_layer_cursor);
    // The six resolution entries of the 2_1_1 group resolve to the same items as the 1_1_1 group,
    // so two table entries can name one layer item.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(ndx_layer_setting[ndx_2_1_1_resolution_qvga + k],
                  ndx_layer_setting[ndx_1_1_1_resolution_qvga + k]);
    // Every item owns its surface, also where one file serves two images.
    for (layer_t* layer : {display_layer, setting_layer, popup_layer}) {
        // A set collapses equal pointers, so a size equal to count means no two items share a dc.
        std::set<dc_t*> surfaces;
        for (int i = 0; i < layer->count; ++i) surfaces.insert(layer->items[i].dc);
        EXPECT_EQ(int(surfaces.size()), layer->count);
    }
    // The two event entries must resolve to different items rather than one shared index.
    EXPECT_NE(ndx_layer_display[ndxd_G_evnet2], ndx_layer_display[ndxd_G_evnet]);
    // Icons keep their places: the record icon at (48, 10), 28x28.
    const layer_item_t& rec = display_layer->items[ndx_layer_display[ndxd_rec]];
    // The record icon's position and width are read from its item and its own surface.
    EXPECT_EQ(rec.left, 48);
    EXPECT_EQ(rec.top, 10);
    EXPECT_EQ(rec.dc->width, 28);
}

// A depth of 12 instead of 16 makes screen-dc creation fail. init_gui returns 1, writes only the
// gx_get_screen_dc error and builds no layers. It leaves every unit at 0xFFFF.
TEST_F(Gui, ANonSixteenBitFramebufferGivesNoUi) {
    gx_fb_osd.colors = 12;
    // String 400 is set before set-up so the test can see that a failed set-up leaves the resource
    // strings untouched.
    SetString(400, "kept");
    EXPECT_EQ(initGui(), "");
    EXPECT_EQ(result_, 1);
    EXPECT_EQ(stderr_, "error : gx_get_screen_dc\n");
    EXPECT_EQ(dc_screen, nullptr);
    EXPECT_FALSE(display_layer || setting_layer || popup_layer);
    EXPECT_STREQ(GetResString(400), "kept");
    EXPECT_EQ(unitsNot(0xFFFF, 0, 0, 720, 480), 0);
}

TEST_F(Gui, LanguageChoice) {
    std::string korean, card;
    // FromUtf8 converts UTF-8 text into language-file form; both files define entry 400, one in
    // Korean and one reading TEST.
    ASSERT_TRUE(langfile::FromUtf8("header\n400=SD 없음\n", &korean));
    ASSERT_TRUE(langfile::FromUtf8("header\n400=TEST\n", &card));
    struct Case {
        const char* what;
        bool marker;
        const char* languageIni;  // flash language.ini, nullptr: none
        int idx, localized;
        std::u32string text400;
    } cases[] = {
        {"marker: the card's test file", true, "[SET]\nLANGUAGE=1\n", 7, 5, U"TEST"},
        {"no language.ini", false, nullptr, 0, 0, U"NO SD CARD"},
        {"Korean", false, "[SET]\nLANGUAGE=1\n", 1, 1, U"SD 없음"},
        {"a language without a file", false, "[SET]\nLANGUAGE=4\n", 4, 1, U"NO SD CARD"},
    };
    // Each case starts from a reset UI with the marker and flash language.ini removed. With
    // LANGUAGE=4 there is no file, so index 4 is kept, localization becomes 1 and string 400 stays
    // NO SD CARD.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetUi();
        std::filesystem::remove(host("/media/mmcblk0p1/test_langauge"));
        std::filesystem::remove(host("/home/root/system/language.ini"));
        write("/home/root/gui/WS_lang_kr.ini", korean);
        write("/media/mmcblk0p1/language.ini", card);
        // An empty file is enough as the marker; in that case the card's language.ini supplies
        // string 400 and stderr gets the test-mode banner.
        if (c.marker) write("/media/mmcblk0p1/test_langauge", "");
        if (c.languageIni) write("/home/root/system/language.ini", c.languageIni);
        // Planted before every set-up; the marker case expects 7 and 5 unchanged, every other case
        // expects set-up to overwrite them.
        gbl.language_idx = 7;
        gbl.localization_init = 5;
        initGui();
        ASSERT_EQ(result_, 0);
        EXPECT_EQ(gbl.language_idx, c.idx);
        EXPECT_EQ(gbl.localization_init, c.localized);
        // Decoding to code points lets the Korean text compare as characters rather than raw
        // bytes.
        const std::vector<uint32_t> chars = gxfont::DecodeText(GetResString(400), false);
        EXPECT_EQ(std::u32string(chars.begin(), chars.end()), c.text400);
        EXPECT_EQ(c.marker, stderr_.find("LANGUAGE TEST MODE START!!!!") != std::string::npos);
    }
}

TEST_F(Gui, AMissingImageGetsNoItemAndIsReported) {
    struct Case {
        const char* file;
        layer_t** layer;
        const NdxTable* ndx;
        int image;
        int count;
    } cases[] = {
        {"07_GPS_enable_28x28.png", &display_layer, &ndx_layer_display, ndxd_GPS_enable, 30},
        {"popup_background_120x300.png", &popup_layer, &ndx_layer_popup, ndxp_popup_background3, 13},
        {"48_now_setting_20x20.png", &setting_layer, &ndx_layer_setting, ndx_checkbox, 73},
    };
    // Each case removes one image before set-up and restores it straight after, so only that one
    // set-up sees the gap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        resetUi();
        const std::string file = std::string("/home/root/gui/img/") + c.file;
        const std::string kept = read(file);
        std::filesystem::remove(host(file));
        const std::string out = initGui();
        write(file, kept);
        // The report carries [gx error:6] and names the missing path in parentheses.
        EXPECT_NE(out.find(std::string("[gx error:6]")), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("(") + file + ")"), std::string::npos) << out;
        ASSERT_NE(*c.layer, nullptr);
        // The layer ends one item short, for example 30 instead of 31 on the display layer, and
        // the image's table entry is kNoItem.
        EXPECT_EQ((*c.layer)->count, c.count);
        EXPECT_EQ((*c.ndx)[c.image], kNoItem);
        // Showing the missing image touches no other item.
        const std::set<int> before = visible(*c.layer);
        // Showing and clearing a kNoItem index must leave every other item's visibility as it was.
        gx_layer_visible(*c.layer, (*c.ndx)[c.image], 1);
        wp_clear_layer_item(*c.layer, (*c.ndx)[c.image], color_t{0, 0, 0, 255});
        EXPECT_EQ(visible(*c.layer), before);
    }
    // The popup without its frame still shows its icon and text.
    resetUi();
    // Without the 120x300 frame, POPUP_NOSD still shows its icon and the popup background.
    std::filesystem::remove(host("/home/root/gui/img/popup_background_120x300.png"));
    initGui();
    show_popup(POPUP_NOSD);
    EXPECT_TRUE(shown(popup_layer, ndx_layer_popup, ndxp_microSD_unused));
    EXPECT_TRUE(shown(popup_layer, ndx_layer_popup, ndxp_background));
}

TEST_F(Gui, NoUiBuildsDisabledLayersThatNeverReachTheScreen) {
    // With the UI hidden, the layers are still built with their usual counts but disabled. Showing
    // a popup and a mode and then redrawing must leave every unit 0x0000.
    gblSetHideUI(1);
    initGui();
    ASSERT_EQ(result_, 0);
    for (layer_t* layer : {display_layer, setting_layer, popup_layer}) {
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->is_disabled, 1);
    }
    EXPECT_EQ(display_layer->count, 31);
    show_popup(POPUP_NOSD);
    show_display_mode(UI_MODE_RECORD);
    gx_layer_redraw(display_layer);
    gx_layer_redraw(setting_layer);
    EXPECT_EQ(unitsNot(0x0000, 0, 0, 720, 480), 0);
}

// A second init_gui returns 0, keeps the same screen dc and adds no items; init_setting_image on
// its own adds none either.
TEST_F(Gui, ASecondSetUpAddsNothing) {
    initGui();
    dc_t* screen = dc_screen;
    initGui();
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(dc_screen, screen);
    EXPECT_EQ(display_layer->count, 31);
    EXPECT_EQ(setting_layer->count, 74);
    EXPECT_EQ(popup_layer->count, 14);
    init_setting_image();
    EXPECT_EQ(setting_layer->count, 74);
}

TEST_F(Gui, ScreenGeometryByOutput) {
    initGui();
    struct Case {
        int connTV, width, height, line;
    } cases[] = {{0, 240, 320, 480}, {1, 720, 480, 1440}, {2, 720, 480, 1440}};
    for (const Case& c : cases) {
        EXPECT_EQ(set_screen_dc(c.connTV), c.connTV);
        EXPECT_EQ(gx_fb_idx, c.connTV);
        EXPECT_EQ(dc_screen->width, c.width);
        EXPECT_EQ(dc_screen->height, c.height);
        EXPECT_EQ(dc_screen->bytes_per_line, c.line);
        EXPECT_EQ(dc_screen->bytes, c.line * c.height);
    }
}

// Teardown on the virtual /dev/fb2: the font, the surface and the
// framebuffer go; a failed set-up releases only what exists.
TEST_F(Gui, CloseReleasesFontSurfaceAndFramebuffer) {
    // Swaps the fixture's memory framebuffer for the virtual /dev/fb2, so close_gui can be seen
    // unmapping and closing a real descriptor; gx_init's stderr is captured and dropped.
    vboard::MakeFramebufferDevice(root_);
    testing::internal::CaptureStderr();
    ASSERT_EQ(gx_init(1, "/dev/fb2", 1), 0);
    testing::internal::GetCapturedStderr();
    initGui();
    ASSERT_EQ(result_, 0);
    int w = 0, h = 0;
    // font_render_size returns 1 while a font is open and 0 once close_gui has released it, which
    // serves as the probe.
    EXPECT_EQ(font_render_size("A", 16, 0, &w, &h), 1);  // a font is open
    close_gui();
    EXPECT_EQ(dc_screen, nullptr);
    EXPECT_EQ(gx_fb_osd.mapped, GX_NO_MAPPING);
    EXPECT_EQ(gx_fb_osd.fd, -1);
    w = h = 0;
    EXPECT_EQ(font_render_size("A", 16, 0, &w, &h), 0);  // none open any more
    const std::vector<std::string> requests = vboard::DeviceRequests("fb2");
    ASSERT_GE(requests.size(), 2u);
    // The last two device requests must be, in this order, the unmap of 691200 bytes (720 * 480 *
    // 2) and then the close.
    EXPECT_EQ(requests[requests.size() - 2], "munmap 691200");
    EXPECT_EQ(requests.back(), "close");
    close_gui();  // nothing left: a second close does nothing

    // A failed set-up after the close returns 1, and close_gui must then release only what that
    // attempt created.
    gx_fb_osd.colors = 12;
    initGui();
    EXPECT_EQ(result_, 1);
    close_gui();
}

// --- Popups -----------------------------------------------------------------

class Popup : public UiTest {
protected:
    // ASSERT_EQ in SetUp stops every popup test whose set-up fails before its body runs.
    void SetUp() override {
        UiTest::SetUp();
        initGui();
        ASSERT_EQ(result_, 0);
    }
    // True only when the image has an item and that item is visible.
    bool popupShown(int image) { return shown(popup_layer, ndx_layer_popup, image); }
    // The text rows drawn into the popup's text surface.
    int textPixels(int y1, int y2) { return drawnPixels(popup_layer_bg, 0, y1, 320, y2); }
};

TEST_F(Popup, CloseWithNoneShownTouchesNothing) {
    std::fill(fb_.begin(), fb_.end(), 0x1234);
    // Collects each layer's pending invalid rectangle, so any redraw queued by close_popup would
    // show as a change.
    auto pending = [] {
        std::vector<int> v;
        for (layer_t* l : {display_layer, setting_layer, popup_layer})
            v.insert(v.end(), {l->inv_left, l->inv_top, l->inv_right, l->inv_bottom});
        return v;
    };
    const std::vector<int> before = pending();
    // With nothing shown, close_popup returns 0 and changes no framebuffer unit from the 0x1234
    // fill.
    EXPECT_EQ(close_popup(), 0);
    EXPECT_EQ(pending(), before);
    EXPECT_EQ(unitsNot(0x1234, 0, 0, 720, 480), 0);
    EXPECT_EQ(is_popup(), 0);
}

TEST_F(Popup, NoCardShowsFrameIconAndTextThenCloses) {
    // Set to 9 first so the test can see close_popup reset the status to 0.
    gblSetPopupStatus(9);
    show_popup(POPUP_NOSD);
    EXPECT_EQ(is_popup(), POPUP_NOSD);
    EXPECT_EQ(visible(popup_layer),
              (std::set<int>{ndx_layer_popup[ndxp_background], ndx_layer_popup[ndxp_popup_background3],
                             ndx_layer_popup[ndxp_microSD_unused]}));
    // Text only in the boxes of the three lines (y 70, 120, 136; x 70-300).
    EXPECT_GT(drawnPixels(popup_layer_bg, 70, 70, 300, 100), 0);
    EXPECT_GT(drawnPixels(popup_layer_bg, 70, 120, 300, 136), 0);
    EXPECT_GT(drawnPixels(popup_layer_bg, 70, 136, 300, 166), 0);
    EXPECT_EQ(drawnPixels(popup_layer_bg, 0, 0, 320, 70) + drawnPixels(popup_layer_bg, 0, 166, 320, 240) +
                  drawnPixels(popup_layer_bg, 0, 0, 70, 240) + drawnPixels(popup_layer_bg, 300, 0, 320, 240),
              0);
    // On the TV the frame (300x120 at (10, 60)) shows 20 pixels to the right.
    EXPECT_EQ(unitsNot(0x0000, 30, 60, 330, 180), 300 * 120);
    EXPECT_EQ(unitsNot(0x0000, 0, 0, 720, 60) + unitsNot(0x0000, 0, 180, 720, 480), 0);

    // Returns 1 when a popup was closed; it clears the recorded popup and status, hides every
    // popup item and leaves all units 0x0000, and a second call returns 0.
    EXPECT_EQ(close_popup(), 1);
    EXPECT_EQ(is_popup(), 0);
    EXPECT_EQ(gbl.popupStatus, 0);
    EXPECT_EQ(get_popup_status(), 0);
    EXPECT_TRUE(visible(popup_layer).empty());
    EXPECT_EQ(unitsNot(0x0000, 0, 0, 720, 480), 0);
    EXPECT_EQ(close_popup(), 0);
}

TEST_F(Popup, TheShutdownLogoIsNeverReplaced) {
    show_popup(POPUP_SHUTDOWN);
    EXPECT_TRUE(popupShown(ndxp_shutdown));
    const std::vector<uint16_t> screen = fb_;
    const std::set<int> items = visible(popup_layer);
    // Every number from 0 to POPUP_MAX + 1, out-of-range ones included, keeps the shutdown popup,
    // its visible items and every unit unchanged.
    for (int n = 0; n < POPUP_MAX + 2; ++n) {
        show_popup(n);
        EXPECT_EQ(is_popup(), POPUP_SHUTDOWN) << n;
    }
    EXPECT_EQ(visible(popup_layer), items);
    EXPECT_TRUE(fb_ == screen);
}

TEST_F(Popup, WhileAMenuIsOpenOnlyCardAndShutdownPopupsShow) {
    for (int mode : {UI_MODE_RECORD_MENU, UI_MODE_PHOTO_MENU, UI_MODE_PLAYBACK_MENU}) {
        gblSetUIMode(mode);
        for (int n : {POPUP_NOSD, POPUP_SDEJECT, POPUP_SDFULL, POPUP_NEEDCHARGE, POPUP_PLEASEWAIT,
                      POPUP_SHUTDOWN}) {
            // Zeroing STA.is_popup around each attempt means no earlier popup, the shutdown one
            // included, can block the next show_popup.
            STA.is_popup = 0;
            close_popup();
            show_popup(n);
            // In each of the three menu modes only the no-card, eject and shutdown popups
            // register; the others leave is_popup at 0.
            const bool allowed = n == POPUP_NOSD || n == POPUP_SDEJECT || n == POPUP_SHUTDOWN;
            EXPECT_EQ(is_popup(), allowed ? n : 0) << "mode " << mode << " popup " << n;
            STA.is_popup = 0;
        }
    }
}

TEST_F(Popup, LayoutOfEveryTextPopup) {
    struct Case {
        int popup, frame, icon;
        std::vector<int> lineTops;  // y of each line's box
    } cases[] = {
        {POPUP_NOSD, 3, ndxp_microSD_unused, {70, 120, 136}},
        {POPUP_SDERROR, 4, ndxp_microSD_error, {60, 110, 126, 142}},
        {POPUP_SDEJECT, 3, ndxp_microSD_unused, {70, 120, 136}},
        {POPUP_SDFULL, 6, ndxp_microSD_error, {40, 90, 106, 122, 138, 154}},
        {POPUP_LCDOFF, 6, ndxp_infomation, {40, 90, 106, 138, 154, 170}},
        {POPUP_NEEDCHARGE, 4, ndxp_low_battery, {60, 110, 126, 142}},
        {POPUP_PHOTONUMMAX, 5, ndxp_microSD_error, {50, 100, 116, 132, 148}},
        {POPUP_NOVIDEO, 1, ndxp_infomation, {105}},
        {POPUP_NOPHOTO, 2, ndxp_infomation, {95, 115}},
        {POPUP_PLEASEWAIT, 1, ndxp_infomation, {105}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popup);
        show_popup(c.popup);
        EXPECT_EQ(is_popup(), c.popup);
        // frame is used directly as an index into ndx_layer_popup, next to the background and the
        // popup's icon.
        EXPECT_EQ(visible(popup_layer),
                  (std::set<int>{ndx_layer_popup[ndxp_background], ndx_layer_popup[c.frame],
                                 ndx_layer_popup[c.icon]}));
        // A line is drawn in each box; the rows between boxes stay empty.
        int next = 0;
        // For POPUP_NOSD: rows 0 to 69 are empty and 70 to 85 drawn; then 90 to 119 empty and 120
        // to 135 drawn. The range 140 to 135 is empty, 136 to 151 drawn, and the final check
        // covers 156 to 239.
        for (int top : c.lineTops) {
            EXPECT_EQ(textPixels(next, top), 0) << "above " << top;
            EXPECT_GT(textPixels(top, top + 16), 0) << "line " << top;
            next = top + 20;  // past the tallest line's descenders
        }
        EXPECT_EQ(textPixels(next, 240), 0);
        close_popup();
    }
}

// In playback the side bars [0, 21) and [340, 361) over rows 0 to 320, and the popup's area, are
// 0x0001 rather than 0x0000. (400, 300) lies outside both and stays 0x0000.
TEST_F(Popup, PlaybackOnTheTvPaintsBlackInsteadOfTransparent) {
    gblSetUIMode(UI_MODE_PLAYBACK);
    show_popup(POPUP_NOVIDEO);
    EXPECT_EQ(unitsNot(0x0001, 0, 0, 21, 321), 0);    // the left bar
    EXPECT_EQ(unitsNot(0x0001, 340, 0, 361, 321), 0);  // the right bar
    EXPECT_EQ(unit(25, 5), 0x0001);    // the popup's background area
    EXPECT_EQ(unit(335, 235), 0x0001);
    EXPECT_EQ(unit(400, 300), 0x0000);  // outside stays transparent
}

// POPUP_FILEERROR draws on the display layer. It shows the background, the movie type icon, the
// second event image and batt0 for the planted folder and battery values.
TEST_F(Popup, FileErrorDrawsOnTheDisplayLayer) {
    STA.playback_folder = 1;
    STA.battery_status = 3;
    show_popup(POPUP_FILEERROR);
    EXPECT_EQ(is_popup(), POPUP_FILEERROR);
    const std::set<int> expected = {ndx_layer_display[ndxd_background], ndx_layer_display[ndxd_filetype_movie],
                                    ndx_layer_display[ndxd_G_evnet2], ndx_layer_display[ndxd_batt0]};
    EXPECT_EQ(visible(display_layer), expected);
    // The black band with its white text; black around it (the screen was cleared).
    const int band = 320 * 17;
    EXPECT_GT(unitsNot(0x0001, 20, 112, 340, 129), 0);
    EXPECT_LT(unitsNot(0x0001, 20, 112, 340, 129), band / 2);
    EXPECT_EQ(unit(25, 120), 0x0001);
    EXPECT_EQ(unit(5, 5), 0x0001);
}

}  // namespace

namespace {

// The images the build draws: one file for every name in the layers'
// tables, at the size the UI places it, each in a colour of its own.
TEST(UiImages, EveryFileAtItsSizeInItsOwnColour) {
    struct Table {
        const LayerImage* rows;
        int count;
    } tables[] = {{kDisplayImages, kDisplayImageCount},
                  {kPopupImages, kPopupImageCount},
                  {kSettingImages, kSettingImageCount}};
    // Distinct file names from all three tables, rows without a file skipped, must number 113, as
    // must the entries of the img directory.
    std::set<std::string> files;
    for (const Table& t : tables)
        for (int i = 0; i < t.count; ++i)
            if (t.rows[i].file) files.insert(t.rows[i].file);
    EXPECT_EQ(files.size(), 113u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::string(WS_GUI_FILES) + "/img"),
                            std::filesystem::directory_iterator()),
              113);

    // A sample of files with their expected width and height; files absent here are only
    // colour-checked.
    const std::map<std::string, std::pair<int, int>> sizes = {
        {"number.png", {160, 16}},        {"resolution.png", {80, 80}},
        {"popup_background_60x300.png", {300, 60}}, {"popup_background_180x300.png", {300, 180}},
        {"06_movie_camera_28x28.png", {28, 28}}, {"76_quorvani_120x27.png", {120, 27}},
        {"81_event_beep.png", {20, 20}},  {"cursor1.png", {250, 32}},
        {"window1_1.png", {300, 160}},    {"window3_5.png", {220, 160}},
        {"background.png", {320, 240}},   {"77_startup_logo_320x240.png", {320, 240}},
    };
    std::map<uint32_t, std::string> colours;
    for (const std::string& f : files) {
        fbshot::Picture p;
        std::string error;
        ASSERT_TRUE(fbshot::ReadPng(std::string(WS_GUI_FILES) + "/img/" + f, &p, &error)) << error;
        if (auto s = sizes.find(f); s != sizes.end()) {
            EXPECT_EQ(p.width, s->second.first) << f;
            EXPECT_EQ(p.height, s->second.second) << f;
        }
        // number.png and resolution.png are checked only for size.
        if (f == "number.png" || f == "resolution.png") continue;
        // Frames show their colour on the edge, the others in the middle.
        const bool edge = f.rfind("popup_background", 0) == 0 || f.rfind("window", 0) == 0 ||
                          f.rfind("cursor", 0) == 0 || f == "background.png";
        // Edge files are sampled at (0, 0) and the rest at the centre, for example a 28x28 icon at
        // (14, 14).
        const int x = edge ? 0 : p.width / 2, y = edge ? 0 : p.height / 2;
        uint32_t rgb;
        // Copies the four RGBA bytes of the sample pixel; the mask keeps the low three bytes of
        // that value.
        std::memcpy(&rgb, &p.rgba[(size_t(y) * p.width + x) * 4], 4);
        rgb &= 0xFFFFFF;
        // emplace fails on a repeated colour, and the message then names the file that already
        // holds it.
        EXPECT_TRUE(colours.emplace(rgb, f).second) << f << " shares its colour with " << colours[rgb];
    }
}

}  // namespace
