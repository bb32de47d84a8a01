// The on-screen interface's drawing world: the screen surface over the OSD
// framebuffer, the UI strings and font, and the three 320x240 layers
// (display, setting, popup) that hold every icon image as a hidden item.
// `init_gui` builds it all at start-up and clears the OSD to the key colour;
// `close_gui` releases the font, the screen surface and the framebuffer.
//
// The index tables map the UI's image numbers (the NDX_IMG_LAYER_*
// enumerations) to the item numbers their layer returned; -1 means the image
// has no item (its file did not load), and every helper that shows, hides,
// moves or wipes an item ignores a negative number.
#pragma once

#include <array>

#include "gxlib/gx.h"
#include "gxlib/image.h"
#include "gxlib/layer.h"

// Display layer images.
enum NDX_IMG_LAYER_DISPLAY {
    ndxd_background,
    ndxd_movie_camera,
    ndxd_picture_camera,
    ndxd_filetype_movie,
    ndxd_filetype_photo,
    ndxd_rec,
    ndxd_G_evnet,
    ndxd_G_evnet2,
    ndxd_onetouch_event,
    ndxd_GPS_enable,
    ndxd_GPS_disable,
    ndxd_nomal_overwrite,
    ndxd_G_event_overwrite,
    ndxd_onetouch_event_overwrite,
    ndxd_continuous_rec_full,
    ndxd_G_event_full,
    ndxd_onetouch_event_full,
    ndxd_batt_error,
    ndxd_batt_chg,
    ndxd_batt_low,
    ndxd_batt0,
    ndxd_batt1,
    ndxd_batt2,
    ndxd_batt3,
    ndxd_REC_play,
    ndxd_REC_pause,
    ndxd_menu_stop,
    ndxd_up_rwd,
    ndxd_down_fwd,
    ndxd_number,
    ndxd_resolution,
    ndxd_end,
};

// Popup layer images: the background surface, six frames, five icons and
// the two logos.
enum NDX_IMG_LAYER_POPUP {
    ndxp_background,
    ndxp_popup_background1,
    ndxp_popup_background2,
    ndxp_popup_background3,
    ndxp_popup_background4,
    ndxp_popup_background5,
    ndxp_popup_background6,
    ndxp_microSD_unused,
    ndxp_microSD_error,
    ndxp_infomation,
    ndxp_low_battery,
    ndxp_caution,
    ndxp_startup,
    ndxp_shutdown,
    ndxp_end,
};

// Setting layer images (the menus' icons, cursors, list frames, the text
// canvas `ndx_window_text` and the background). The six ndx_2_1_* photo
// resolution numbers have no image of their own: they share the video
// resolution items.
enum NDX_IMG_LAYER_SETTING {
    ndx_background,
    ndx_window1_1,
    ndx_window1_2,
    ndx_window2_1,
    ndx_window2_2,
    ndx_window2_3,
    ndx_window2_4,
    ndx_window2_5,
    ndx_window3_1,
    ndx_window3_2,
    ndx_window3_3,
    ndx_window3_4,
    ndx_window3_5,
    ndx_cursor1,
    ndx_cursor2,
    ndx_cursor3,
    ndx_window_text,
    ndx_mode_right,
    ndx_menu_back,
    ndx_menu_left,
    ndx_mode_ok,
    ndx_cursor_down,
    ndx_cursor_up,
    ndx_1_movie_camera,
    ndx_2_picture_camera,
    ndx_3_playmode,
    ndx_4_common_setting,
    ndx_5_init_setting,
    ndx_2_1_1_resolution_qvga,
    ndx_2_1_2_resolution_vga,
    ndx_2_1_3_resolution_720,
    ndx_2_1_4_resolution_1080,
    ndx_2_1_5_resolution_1080hd,
    ndx_2_1_6_resolution_3_5m,
    ndx_1_1_1_resolution_qvga,
    ndx_1_1_2_resolution_vga,
    ndx_1_1_3_resolution_720,
    ndx_1_1_4_resolution_1080,
    ndx_1_1_5_resolution_1080hd,
    ndx_1_1_6_resolution_3_5m,
    ndx_1_2_3_quality_high,
    ndx_1_2_1_quality_low,
    ndx_1_3_10_framelate_10fps,
    ndx_1_3_30_framelate_30fps,
    ndx_1_4_voide_rec,
    ndx_1_5_event_beep,
    ndx_1_6_continuous_overwrite,
    ndx_1_7_manual_overwrite,
    ndx_1_8_G_overwrite,
    ndx_1_9_LCD_off,
    ndx_1_10_G_sensitivity_simple,
    ndx_1_11_G_sensitivity_advanced,
    ndx_1_11_sensitivity,
    ndx_1_11_1_shock,
    ndx_1_11_2_abrupt_steering,
    ndx_1_11_3_abrupt_braking,
    ndx_3_1_folder_change,
    ndx_3_2_delete,
    ndx_3_2_playaudio,
    ndx_3_3_0_volume0,
    ndx_3_3_1_volume1,
    ndx_3_3_2_volume2,
    ndx_3_3_3_volume3,
    ndx_3_3_4_volume4,
    ndx_4_1_time,
    ndx_4_2_beep,
    ndx_4_3_flickerless,
    ndx_4_4_default_setting,
    ndx_4_5_SD_format,
    ndx_4_6_version,
    ndx_factory_default,
    ndx_quorvani,
    ndx_dst,
    ndx_timezone2,
    ndx_timezone,
    ndx_datetime_format,
    ndx_language,
    ndx_parking_mode,
    ndx_delayed_power_off,
    ndx_checkbox,
    ndx_end,
};
static_assert(ndx_quorvani == 71 && ndx_end == 80, "setting image numbers as the menus use them");

inline constexpr int kNdxSlots = 100;
using NdxTable = std::array<int, kNdxSlots>;
inline constexpr int kNoItem = -1;

// One image of a layer's table: its number, its file under kGuiImageDir
// (nullptr for a layer's own surface), where it sits inside the layer.
struct LayerImage {
    int ndx;
    const char* file;
    int x, y;
};

inline constexpr const char* kGuiImageDir = "/home/root/gui/img/";
inline constexpr const char* kGuiFont = "/home/root/gui/NanumGothic.ttf";
inline constexpr const char* kTestFont = "/media/mmcblk0p1/test_font.ttf";
inline constexpr const char* kTestLanguageMarker = "/media/mmcblk0p1/test_langauge";

extern dc_t* dc_screen;
extern layer_t* display_layer;
extern layer_t* setting_layer;
extern layer_t* popup_layer;
extern png_t* display_layer_bg;
extern png_t* popup_layer_bg;
extern png_t* setting_layer_bg;      // the menus' text canvas
extern png_t* setting_layer_cursor;  // "cursor1.png", also blitted behind edited fields
extern NdxTable ndx_layer_display;
extern NdxTable ndx_layer_setting;
extern NdxTable ndx_layer_popup;
extern int menu_font;  // font type of every menu text (0)

// Position of every layer on the screen, and the origin of items inside a
// layer; all 0.
extern int SCR_POSITION_X, SCR_POSITION_Y;
extern int REF_POSITION_X, REF_POSITION_Y;

// The layers' image tables in the order of adding (the display and popup
// tables without their background surface). Also what the image generator
// writes.
extern const LayerImage kDisplayImages[];
extern const int kDisplayImageCount;
extern const LayerImage kPopupImages[];
extern const int kPopupImageCount;
extern const LayerImage kSettingImages[];
extern const int kSettingImageCount;

// 0, or 1 when the screen surface cannot be made (nothing else set up).
int init_gui(int connTV);
// gx_fb_idx and the screen surface's geometry: 720x480 for TV (connTV
// non-zero), 240x320 for the LCD. Returns connTV.
int set_screen_dc(int connTV);
// Each builds its layer once; later calls do nothing.
void init_display_image();
void init_popup_image();
void init_setting_image();
// Releases the font, the screen surface and the OSD framebuffer, whatever
// of them exists.
void close_gui();

// Tests and one-process runs: closes the three layers and forgets every
// surface, table and built-once flag, so the next init_gui starts afresh;
// also empties STA, the screens' memory and the key source.
void GuiResetState();
