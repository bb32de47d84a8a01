// GUI set-up and teardown: the screen surface, strings, font and the three
// image layers.
#include "ui/gui.h"

#include <cstdio>
#include <string>

#include "board/paths.h"
#include "core/config.h"
#include "core/global.h"
#include "gxlib/font.h"
#include "ui/resstr.h"
#include "ui/screens.h"
#include "ui/status.h"
#include "ui/uitools.h"

// Defined before board/trace.h is included, so the trace macros that header defines, such as DBG
// below, see this tag.
#define TRACE_TAG "WP_MENU__"
#include "board/trace.h"

namespace {

// Builds a table with every slot set to kNoItem (-1). Because it is constexpr, the three global
// tables below start all -1 before any code runs, and GuiResetState reuses it to wipe them.
constexpr NdxTable noItems() {
    NdxTable t{};
    for (int& v : t) v = kNoItem;
    return t;
}

// Size of every layer and of each layer's own blank surface; the screen surface itself may be
// larger (720x480 on TV).
constexpr int kLayerWidth = 320, kLayerHeight = 240;
// Colour the display layer's canvas and the whole screen are cleared to in init_gui.
constexpr color_t kKeyTransparent{255, 0, 255, 0};

// Built-once flags. Each init_*_image sets its flag before making the layer, so a layer that
// failed is not retried until GuiResetState clears the flags.
bool g_displayBuilt, g_popupBuilt, g_settingBuilt;

}  // namespace

// The first screen surface init_gui obtained; a later init_gui keeps it and releases its own new
// one.
dc_t* dc_screen;
layer_t* display_layer;
layer_t* setting_layer;
layer_t* popup_layer;
png_t* display_layer_bg;
png_t* popup_layer_bg;
png_t* setting_layer_bg;
png_t* setting_layer_cursor;
// Image number to item number; a slot stays -1 when its image gets no item.
NdxTable ndx_layer_display = noItems();
NdxTable ndx_layer_setting = noItems();
NdxTable ndx_layer_popup = noItems();
int menu_font;
// Namespace-scope ints, so all four start at 0 and nothing here changes them.
int SCR_POSITION_X, SCR_POSITION_Y;
int REF_POSITION_X, REF_POSITION_Y;

// The display layer: its images in the order of adding, the background
// surface last. The second G-sensor event icon opens the file again, so every
// item owns its own surface.
const LayerImage kDisplayImages[] = {
    {ndxd_movie_camera, "06_movie_camera_28x28.png", 10, 10},
    {ndxd_picture_camera, "51_picture_camera_28x28.png", 10, 10},
    {ndxd_filetype_movie, "54_filetype_movie_28x28.png", 10, 10},
    {ndxd_filetype_photo, "55_filetype_photo_28x28.png", 10, 10},
    {ndxd_rec, "16_REC_28x28.png", 48, 10},
    {ndxd_G_evnet, "18_G_event_28x28.png", 114, 10},
    {ndxd_G_evnet2, "18_G_event_28x28.png", 152, 10},
    {ndxd_onetouch_event, "80_onetouch_event_28x28.png", 152, 10},
    {ndxd_GPS_enable, "07_GPS_enable_28x28.png", 190, 10},
    {ndxd_GPS_disable, "08_GPS_disable_28x28.png", 190, 10},
    {ndxd_nomal_overwrite, "88_nomal_overwrite_28x28.png", 280, 100},
    {ndxd_G_event_overwrite, "82_G_event_overwrite_28x28.png", 280, 131},
    {ndxd_onetouch_event_overwrite, "83_onetouch_event_overwrite_28x28.png", 280, 162},
    {ndxd_continuous_rec_full, "84_continuous_rec_full_28x28.png", 280, 100},
    {ndxd_G_event_full, "85_G_event_full_28x28.png", 280, 131},
    {ndxd_onetouch_event_full, "86_onetouch_event_full_28x28.png", 280, 162},
    {ndxd_batt3, "09_batt3_28x28.png", 280, 200},
    {ndxd_batt2, "10_batt2_28x28.png", 280, 200},
    {ndxd_batt1, "11_batt1_28x28.png", 280, 200},
    {ndxd_batt0, "12_batt0_28x28.png", 280, 200},
    {ndxd_batt_low, "13_batt_low_28x28.png", 280, 200},
    {ndxd_batt_chg, "14_batt_chg_28x28.png", 280, 200},
    {ndxd_batt_error, "15_batt_error_28x28.png", 280, 200},
    {ndxd_REC_play, "56_REC_play_60x20.png", 10, 210},
    {ndxd_REC_pause, "57_REC_pause_60x20.png", 10, 210},
    {ndxd_menu_stop, "58_menu_stop_60x20.png", 75, 210},
    {ndxd_up_rwd, "59_up_rwd_60x20.png", 140, 210},
    {ndxd_down_fwd, "60_down_fwd_60x20.png", 205, 210},
    {ndxd_number, "number.png", 10, 180},
    {ndxd_resolution, "resolution.png", 230, 10},
    {ndxd_background, nullptr, 0, 0},
};
// Counts taken from the arrays themselves, so a row can be added without another change.
const int kDisplayImageCount = int(std::size(kDisplayImages));

// The popup layer: the background surface first.
const LayerImage kPopupImages[] = {
    {ndxp_background, nullptr, 0, 0},
    {ndxp_microSD_unused, "01_microSD_unused_40x40.png", 20, 100},
    {ndxp_microSD_error, "02_microSD_error_40x40.png", 20, 100},
    {ndxp_infomation, "03_infomation_40x40.png", 20, 100},
    {ndxp_low_battery, "05_low_battery_40x40.png", 20, 100},
    {ndxp_caution, "04_caution_40x40.png", 20, 100},
    {ndxp_popup_background1, "popup_background_60x300.png", 10, 90},
    {ndxp_popup_background2, "popup_background_90x300.png", 10, 75},
    {ndxp_popup_background3, "popup_background_120x300.png", 10, 60},
    {ndxp_popup_background4, "popup_background_140x300.png", 10, 50},
    {ndxp_popup_background5, "popup_background_160x300.png", 10, 40},
    {ndxp_popup_background6, "popup_background_180x300.png", 10, 30},
    {ndxp_shutdown, "78_ending_logo_320x240.png", 0, 0},
    {ndxp_startup, "77_startup_logo_320x240.png", 0, 0},
};
const int kPopupImageCount = int(std::size(kPopupImages));

// The setting layer: the check mark first (item 0), the text canvas at its
// place in the order, the background last. The second time-zone icon and the
// second common-setting icon each open their file again.
const LayerImage kSettingImages[] = {
    {ndx_checkbox, "48_now_setting_20x20.png", 125, 45},
    {ndx_quorvani, "76_quorvani_120x27.png", 130, 60},
    {ndx_delayed_power_off, "91_delayed_power_off_20x20.png", 65, 45},
    {ndx_parking_mode, "92_parking_mode_20x20.png", 65, 77},
    {ndx_language, "94_language_20x20.png", 65, 45},
    {ndx_datetime_format, "98_datetime_format_20x20.png", 65, 77},
    {ndx_timezone, "95_timezone_20x20.png", 65, 109},
    {ndx_timezone2, "95_timezone_20x20.png", 65, 45},
    {ndx_dst, "96_dst_20x20.png", 65, 141},
    {ndx_factory_default, "93_factory_default_20x20.png", 65, 45},
    {ndx_4_6_version, "73_version_20x20.png", 65, 173},
    {ndx_4_5_SD_format, "68_SD_format_20x20.png", 65, 173},
    {ndx_4_4_default_setting, "72_default_setting_20x20.png", 65, 141},
    {ndx_4_3_flickerless, "71_flickerless_20x20.png", 65, 109},
    {ndx_4_2_beep, "70_beep_20x20.png", 65, 77},
    {ndx_4_1_time, "69_time_20x20.png", 65, 45},
    {ndx_3_3_4_volume4, "63_volume4_20x20.png", 65, 141},
    {ndx_3_3_3_volume3, "64_volume3_20x20.png", 65, 141},
    {ndx_3_3_2_volume2, "65_volume2_20x20.png", 65, 141},
    {ndx_3_3_1_volume1, "66_volume1_20x20.png", 65, 141},
    {ndx_3_3_0_volume0, "67_volume0_20x20.png", 65, 141},
    {ndx_3_2_playaudio, "90_voice_playback_20x20.png", 65, 109},
    {ndx_3_2_delete, "62_delete_20x20.png", 65, 77},
    {ndx_3_1_folder_change, "87_folder_change_20x20.png", 65, 45},
    {ndx_1_11_3_abrupt_braking, "47_abrupt_braking_20x20.png", 95, 109},
    {ndx_1_11_2_abrupt_steering, "46_abrupt_steering_20x20.png", 95, 77},
    {ndx_1_11_1_shock, "45_shock_20x20.png", 95, 45},
    {ndx_1_11_sensitivity, "89_G_sensitivity_setting_20x20.png", 65, 173},
    {ndx_1_11_G_sensitivity_advanced, "44_G_sensitivity_advanced_20x20.png", 65, 141},
    {ndx_1_10_G_sensitivity_simple, "43_G_sensitivity_simple_20x20.png", 65, 141},
    {ndx_1_9_LCD_off, "42_LCD_off_20x20.png", 65, 109},
    {ndx_1_8_G_overwrite, "41_G_overwrite_20x20.png", 65, 77},
    {ndx_1_7_manual_overwrite, "40_manual_overwrite_20x20.png", 65, 45},
    {ndx_1_6_continuous_overwrite, "39_continuous_overwrite_20x20.png", 65, 173},
    {ndx_1_5_event_beep, "81_event_beep.png", 65, 141},
    {ndx_1_4_voide_rec, "37_voice_rec_20x20.png", 65, 109},
    {ndx_1_3_30_framelate_30fps, "32_flamelate_30fps_20x20.png", 65, 77},
    {ndx_1_3_10_framelate_10fps, "33_flamelate_10fps_20x20.png", 65, 77},
    {ndx_1_2_1_quality_low, "31_quality_low_20x20.png", 65, 77},
    {ndx_1_2_3_quality_high, "29_quality_high_20x20.png", 65, 77},
    {ndx_1_1_1_resolution_qvga, "28_resolution_qvga_20x20.png", 65, 45},
    {ndx_1_1_2_resolution_vga, "27_resolution_vga_20x20.png", 65, 45},
    {ndx_1_1_3_resolution_720, "26_resolution_720_20x20.png", 65, 45},
    {ndx_1_1_4_resolution_1080, "25_resolution_1080_20x20.png", 65, 45},
    {ndx_1_1_5_resolution_1080hd, "24_resolution_1080hd_20x20.png", 65, 45},
    {ndx_1_1_6_resolution_3_5m, "53_resolution_3.5m_20x20.png", 65, 45},
    {ndx_5_init_setting, "50_common_setting_40x40.png", 15, 45},
    {ndx_4_common_setting, "50_common_setting_40x40.png", 15, 90},
    {ndx_3_playmode, "61_playmode_40x40.png", 15, 45},
    {ndx_2_picture_camera, "52_picture_camera_40x40.png", 15, 45},
    {ndx_1_movie_camera, "49_movie_camera_40x40.png", 15, 45},
    {ndx_cursor_up, "22_cursor_up_20x20.png", 180, 205},
    {ndx_cursor_down, "23_cursor_down_20x20.png", 205, 205},
    {ndx_mode_ok, "20_mode_ok_60x20.png", 15, 205},
    {ndx_menu_left, "75_menu_left_60x20.png", 15, 205},
    {ndx_menu_back, "21_menu_back_60x20.png", 80, 205},
    {ndx_mode_right, "74_mode_right_60x20.png", 80, 205},
    {ndx_window_text, nullptr, 0, 0},
    {ndx_cursor3, "cursor3.png", 120, 40},
    {ndx_cursor2, "cursor2.png", 90, 40},
    {ndx_cursor1, "cursor1.png", 60, 40},
    {ndx_window3_5, "window3_5.png", 90, 40},
    {ndx_window3_4, "window3_4.png", 90, 40},
    {ndx_window3_3, "window3_3.png", 90, 40},
    {ndx_window3_2, "window3_2.png", 90, 40},
    {ndx_window3_1, "window3_1.png", 90, 40},
    {ndx_window2_5, "window2_5.png", 60, 40},
    {ndx_window2_4, "window2_4.png", 60, 40},
    {ndx_window2_3, "window2_3.png", 60, 40},
    {ndx_window2_2, "window2_2.png", 60, 40},
    {ndx_window2_1, "window2_1.png", 60, 40},
    {ndx_window1_2, "window1_2.png", 10, 40},
    {ndx_window1_1, "window1_1.png", 10, 40},
    {ndx_background, "background.png", 0, 0},
};
const int kSettingImageCount = int(std::size(kSettingImages));

namespace {

// Makes a layer on the screen surface, in manual refresh.
layer_t* makeLayer() {
    // Needs dc_screen set first, which init_gui does before building any layer; a failure is
    // reported and the caller leaves that layer null.
    layer_t* layer =
        gx_layer_create(dc_screen, SCR_POSITION_X, SCR_POSITION_Y, kLayerWidth, kLayerHeight);
    if (!layer) {
        gx_print_error("gx_layer_create");
        return nullptr;
    }
    gx_layer_manual(layer, 1);
    return layer;
}

// Adds a hidden item; its number, or -1 (the surface then released).
int addHidden(layer_t* layer, png_t* png, const LayerImage& row) {
    // The item is added hidden (last argument 0) at the reference origin plus the row's offset:
    // with the origin at 0, the battery row (280, 200) lands at 280,200 inside the layer.
    const int item = gx_layer_add(layer, png, REF_POSITION_X + row.x, REF_POSITION_Y + row.y, 0);
    // On a failed add the surface is closed here, so the caller must not touch the pointer again.
    if (item < 0) gx_png_close(png);
    return item;
}

// Adds the images of a table in order; a row without a file adds the
// layer's own blank surface (made when it does not exist yet). A file that
// does not load is reported and gets no item.
void addImages(layer_t* layer, NdxTable& ndx, const LayerImage* table, int n, png_t*& own) {
    for (int i = 0; i < n; ++i) {
        const LayerImage& row = table[i];
        if (!row.file) {
            // One blank surface per layer, shared by its file-less rows; it is kept in the global
            // passed as `own` (display_layer_bg, popup_layer_bg or setting_layer_bg).
            if (!own) own = gx_png_create(kLayerWidth, kLayerHeight);
            if (!own) continue;
            ndx[row.ndx] = addHidden(layer, own, row);
            // addHidden already closed the shared surface, so the global is cleared: it must not
            // point at a released surface, and a later file-less row then makes a new one.
            if (ndx[row.ndx] < 0) own = nullptr;  // released with the failed add
            continue;
        }
        // For example kGuiImageDir plus "16_REC_28x28.png" gives
        // "/home/root/gui/img/16_REC_28x28.png".
        const std::string file = std::string(kGuiImageDir) + row.file;
        png_t* png = gx_png_open(file.c_str());
        // A missing or unreadable file leaves the slot at -1, and the rest of the table is still
        // added.
        if (!png) {
            gx_print_error(file.c_str());
            continue;
        }
        // Rows naming the same file, such as the two G-event icons, each open it again here, so
        // every item owns a separate surface.
        ndx[row.ndx] = addHidden(layer, png, row);
    }
}

// A marker file on the card forces the test language and leaves gbl's language fields as they
// were. Otherwise a negative index from ReadLanguageINI becomes index 0 with localization_init 0,
// and any other value sets localization_init to 1.
void chooseLanguage() {
    if (BoardFileExists(kTestLanguageMarker)) {
        DBG("LANGUAGE TEST MODE START!!!!\n");
        LoadResINI(LANGUAGE_TEST);
        return;
    }
    // No other thread runs yet: the two fields are written directly.
    gbl.language_idx = ReadLanguageINI();
    if (gbl.language_idx < 0) {
        gbl.localization_init = 0;
        gbl.language_idx = 0;
    } else {
        gbl.localization_init = 1;
    }
    LoadResINI(gbl.language_idx);
}

// A test font on the card replaces kGuiFont. The old font is destroyed first, so a second init_gui
// replaces it and does not add a second one.
void chooseFont() {
    const char* file = kGuiFont;
    if (BoardFileExists(kTestFont)) {
        DBG("LANGUAGE TEST MODE START!!!!\n");
        file = kTestFont;
    }
    font_destroy();
    font_init(file);  // without a font the text calls fall back to their own
}

// Gives 0 for a layer that was never made, so the debug line below needs no null checks.
int itemCount(const layer_t* layer) { return layer ? layer->count : 0; }

}  // namespace

// gx_fb_idx is set even when there is no surface yet. With 2 bytes per pixel, TV gives 720x480 =
// 345600 dots, 1440 bytes per line and 691200 bytes; the LCD gives 240x320 = 76800 dots and 153600
// bytes.
int set_screen_dc(int connTV) {
    gx_fb_idx = connTV;
    if (!dc_screen) return connTV;
    dc_screen->width = connTV ? 720 : 240;
    dc_screen->height = connTV ? 480 : 320;
    dc_screen->dots = dc_screen->width * dc_screen->height;
    dc_screen->bytes_per_line = 2 * dc_screen->width;
    dc_screen->bytes = dc_screen->bytes_per_line * dc_screen->height;
    return connTV;
}

void init_display_image() {
    // The flag is set before makeLayer, so a failed layer stays null and is not tried again.
    if (g_displayBuilt) return;
    g_displayBuilt = true;
    if (!(display_layer = makeLayer())) return;
    addImages(display_layer, ndx_layer_display, kDisplayImages, kDisplayImageCount,
              display_layer_bg);
}

void init_popup_image() {
    if (g_popupBuilt) return;
    g_popupBuilt = true;
    if (!(popup_layer = makeLayer())) return;
    addImages(popup_layer, ndx_layer_popup, kPopupImages, kPopupImageCount, popup_layer_bg);
}

void init_setting_image() {
    if (g_settingBuilt) return;
    g_settingBuilt = true;
    if (!(setting_layer = makeLayer())) return;
    addImages(setting_layer, ndx_layer_setting, kSettingImages, kSettingImageCount,
              setting_layer_bg);
    // The photo menu shares the video menu's six resolution icons.
    for (int k = 0; k < 6; ++k)
        ndx_layer_setting[ndx_2_1_1_resolution_qvga + k] =
            ndx_layer_setting[ndx_1_1_1_resolution_qvga + k];
    const int cursor = ndx_layer_setting[ndx_cursor1];
    // The surface of cursor1's item, taken from the layer; null when that image did not load. It
    // is not released separately, because it belongs to the layer.
    setting_layer_cursor = cursor >= 0 ? static_cast<png_t*>(setting_layer->items[cursor].dc) : nullptr;
}

int init_gui(int connTV) {
    // When this fails, 1 is returned before anything else is set up.
    dc_t* screen = gx_get_screen_dc(gx_fb_osd);
    if (!screen) {
        std::fprintf(stderr, "error : gx_get_screen_dc\n");
        return 1;
    }
    // The layers output to the first screen surface: a second set-up keeps it.
    if (dc_screen)
        gx_release_dc(screen);
    else
        dc_screen = screen;
    // The screen geometry is set before the layers are made; the language is chosen before the
    // font.
    set_screen_dc(connTV);
    chooseLanguage();
    chooseFont();

    init_display_image();
    init_setting_image();
    init_popup_image();
    // When the UI is hidden, all three layers are made disabled, whether or not their images
    // loaded.
    const int disabled = gblGetHideUI() ? 1 : 0;
    for (layer_t* layer : {display_layer, setting_layer, popup_layer})
        if (layer) layer->is_disabled = disabled;
    DBG("layer items: display %d, setting %d, popup %d\n", itemCount(display_layer),
        itemCount(setting_layer), itemCount(popup_layer));

    // The item may be -1 if the blank surface could not be made; the clear and show helpers then
    // do nothing.
    const int bg = ndx_layer_display[ndxd_background];
    wp_clear_layer_canvas(display_layer, bg, kKeyTransparent);
    gx_layer_visible(display_layer, bg, 1);
    init_display_mode();
    // The whole screen starts in the key colour, and the layers draw over it.
    gx_clear(dc_screen, kKeyTransparent);
    return 0;
}

// The layers and their surfaces are left alone here; GuiResetState closes them.
void close_gui() {
    font_destroy();
    if (dc_screen) {
        gx_release_dc(dc_screen);
        dc_screen = nullptr;
    }
    gx_close();
}

void GuiResetState() {
    for (layer_t** layer : {&display_layer, &setting_layer, &popup_layer}) {
        // Closing a layer releases its items' surfaces, so the pointers into them below are only
        // cleared, never released again.
        gx_layer_close(*layer);  // releases every item's surface
        *layer = nullptr;
    }
    // These surfaces were layer items released above; only the now-dangling pointers are cleared.
    display_layer_bg = popup_layer_bg = setting_layer_bg = setting_layer_cursor = nullptr;
    ndx_layer_display = ndx_layer_setting = ndx_layer_popup = noItems();
    // Clearing the flags lets the next init_*_image calls build their layers again.
    g_displayBuilt = g_popupBuilt = g_settingBuilt = false;
    if (dc_screen) {
        gx_release_dc(dc_screen);
        dc_screen = nullptr;
    }
    // 0 is the LCD choice set_screen_dc uses when connTV is 0.
    gx_fb_idx = 0;
    StatusResetState();
    ScreensResetState();
    UiToolsResetState();
}
