// Popups on the popup layer; the file-error notice on the display layer.
#include "ui/popup.h"

#include <iterator>

#include "core/global.h"
#include "gxlib/text.h"
#include "ui/gui.h"
#include "ui/screens.h"
#include "ui/status.h"
#include "ui/uitools.h"

namespace {

// The key colour used to wipe popup surfaces; prepareBackground and close_popup use it wherever
// nothing should cover the screen below.
constexpr color_t kKey{255, 0, 255, 0};
constexpr color_t kBlack{0, 0, 0, 255};
constexpr color_t kWhite{255, 255, 255, 255};
constexpr int kTitleSize = 16, kBodySize = 12;
constexpr int kTextBoxWidth = 230, kTextBoxHeight = 30;

// One text line of a popup: string id, position on the popup text surface, and font size. An id of
// 0 ends a layout's lines.
struct PopupLine {
    int id, x, y, size;
};

// A framed popup: its frame (image number 1-6), its icon and its lines.
struct PopupLayout {
    int popup;
    int frame;
    int icon;
    // Lines a layout does not give are zero-initialised, so drawLines stops at the first of them.
    PopupLine lines[6];
};

// Startup, shutdown and file error have no layout here; show_popup handles them before the lookup.
constexpr PopupLayout kLayouts[] = {
    {POPUP_NOSD, 3, ndxp_microSD_unused,
     {{400, 70, 70, kTitleSize}, {401, 70, 120, kBodySize}, {402, 70, 136, kBodySize}}},
    {POPUP_SDERROR, 4, ndxp_microSD_error,
     {{403, 70, 60, kTitleSize}, {404, 70, 110, kBodySize}, {405, 70, 126, kBodySize},
      {406, 70, 142, kBodySize}}},
    {POPUP_SDEJECT, 3, ndxp_microSD_unused,
     {{407, 70, 70, kTitleSize}, {408, 70, 120, kBodySize}, {409, 70, 136, kBodySize}}},
    {POPUP_SDFULL, 6, ndxp_microSD_error,
     {{410, 70, 40, kTitleSize}, {411, 70, 90, kBodySize}, {412, 70, 106, kBodySize},
      {413, 70, 122, kBodySize}, {414, 70, 138, kBodySize}, {415, 70, 154, kBodySize}}},
    {POPUP_LCDOFF, 6, ndxp_infomation,
     {{416, 70, 40, kTitleSize}, {417, 70, 90, kBodySize}, {418, 70, 106, kBodySize},
      {419, 70, 138, kBodySize}, {420, 86, 154, kBodySize}, {421, 86, 170, kBodySize}}},
    {POPUP_NEEDCHARGE, 4, ndxp_low_battery,
     {{422, 70, 60, kTitleSize}, {423, 70, 110, kBodySize}, {424, 70, 126, kBodySize},
      {425, 70, 142, kBodySize}}},
    {POPUP_PHOTONUMMAX, 5, ndxp_microSD_error,
     {{426, 70, 50, kTitleSize}, {427, 70, 100, kBodySize}, {428, 70, 116, kBodySize},
      {429, 70, 132, kBodySize}, {430, 70, 148, kBodySize}}},
    {POPUP_NOVIDEO, 1, ndxp_infomation, {{431, 70, 105, kTitleSize}}},
    {POPUP_NOPHOTO, 2, ndxp_infomation, {{432, 70, 95, kTitleSize}, {433, 70, 115, kTitleSize}}},
    {POPUP_PLEASEWAIT, 1, ndxp_infomation, {{434, 70, 105, kTitleSize}}},
};

// Linear search. For a number with no layout it returns nullptr, and show_popup then draws no
// frame or lines but still records the number.
const PopupLayout* layoutOf(int popup) {
    for (const PopupLayout& l : kLayouts)
        if (l.popup == popup) return &l;
    return nullptr;
}

bool menuOpen() {
    const int mode = gblGetUIMode();
    return mode == UI_MODE_RECORD_MENU || mode == UI_MODE_PHOTO_MENU || mode == UI_MODE_PLAYBACK_MENU;
}

int popupItem(int ndx) { return ndx_layer_popup[ndx]; }
int displayItem(int ndx) { return ndx_layer_display[ndx]; }

// Hides every visible item of image numbers first..last and wipes its canvas.
void hideItems(layer_t* layer, const NdxTable& ndx, int first, int last, color_t wipe) {
    // Only visible items are hidden and wiped, so items that are already off keep their canvas
    // untouched.
    for (int n = first; n <= last; ++n) {
        const int item = ndx[n];
        if (!gx_layer_isvisible(layer, item)) continue;
        gx_layer_visible(layer, item, 0);
        wp_clear_layer_canvas(layer, item, wipe);
    }
}

void show(layer_t* layer, int item) { gx_layer_visible(layer, item, 1); }

// The background under a popup: black in playback (with the TV's side
// bars), transparent otherwise; the text surface emptied.
void prepareBackground() {
    const int bg = popupItem(ndxp_background);
    color_t under = kKey;
    if (gblGetUIMode() == UI_MODE_PLAYBACK) {
        if (gx_fb_idx) {
            gx_clear_area(dc_screen, 0, 0, 20, 320, kBlack);
            gx_clear_area(dc_screen, 340, 0, 360, 320, kBlack);
        }
        under = kBlack;
    }
    // The canvas and output area of the background item take the chosen colour. The text surface
    // is then reset to the key colour before the background is shown.
    wp_clear_layer_canvas(popup_layer, bg, under);
    wp_clear_layer_output(popup_layer, bg, SCR_POSITION_X, SCR_POSITION_Y, under);
    gx_clear(popup_layer_bg, kKey);
    show(popup_layer, bg);
}

void drawLines(const PopupLayout& l) {
    for (const PopupLine& line : l.lines) {
        // Stops at the first zero id. Each line is drawn white on black in a 230 by 30 box on the
        // text surface.
        if (!line.id) break;
        Draw_Text(menu_font, line.x, line.y, kTextBoxWidth, kTextBoxHeight, text(line.id),
                  popup_layer_bg, line.size, 0, kWhite, kBlack, 1);
    }
}

void showLogo(int popup) {
    // The logo popups blacken the screen and the background item before showing the startup or
    // shutdown image.
    gx_clear(dc_screen, kBlack);
    wp_clear_layer_canvas(popup_layer, popupItem(ndxp_background), kBlack);
    show(popup_layer, popupItem(popup == POPUP_STARTUP ? ndxp_startup : ndxp_shutdown));
}

// The playback screen's file-error notice, drawn on the display layer.
void showFileError() {
    hideItems(display_layer, ndx_layer_display, ndxd_movie_camera, ndxd_resolution,
              color_t{255, 0, 255, 255});
    gx_clear(display_layer_bg, kBlack);
    // Shows the photo icon for folder 3 and the movie icon otherwise; folders 1 and 2 also add
    // their event icon.
    show(display_layer, displayItem(STA.playback_folder == 3 ? ndxd_filetype_photo : ndxd_filetype_movie));
    if (STA.playback_folder == 1) show(display_layer, displayItem(ndxd_G_evnet2));
    if (STA.playback_folder == 2) show(display_layer, displayItem(ndxd_onetouch_event));
    // A status of 1-6 picks one of the six images after ndxd_batt_error; 0 or a larger status
    // shows none.
    if (STA.battery_status != 0 && STA.battery_status <= 6)
        show(display_layer, displayItem(ndxd_batt_error + STA.battery_status));
    draw_display_playfile_error();
    // Set here because show_popup returns before its own assignment for this popup.
    STA.is_popup = POPUP_FILEERROR;
    gx_clear(dc_screen, kBlack);
    gx_layer_redraw(display_layer);
}

}  // namespace

int show_popup(int popup_idx) {
    // Once the shutdown logo is up, every later call returns without drawing.
    if (STA.is_popup == POPUP_SHUTDOWN) return 0;
    if (menuOpen() && popup_idx != POPUP_SHUTDOWN && popup_idx != POPUP_NOSD &&
        popup_idx != POPUP_SDEJECT)
        return 0;
    // Every popup item from ndxp_popup_background1 to ndxp_shutdown is hidden first, so only the
    // new popup's items remain.
    hideItems(popup_layer, ndx_layer_popup, ndxp_popup_background1, ndxp_shutdown, kKey);
    prepareBackground();
    if (popup_idx == POPUP_FILEERROR) {
        showFileError();
        return 0;
    }
    if (popup_idx == POPUP_STARTUP || popup_idx == POPUP_SHUTDOWN) {
        showLogo(popup_idx);
    } else if (const PopupLayout* l = layoutOf(popup_idx)) {
        drawLines(*l);
        show(popup_layer, popupItem(l->frame));
        show(popup_layer, popupItem(l->icon));
    }
    // Recorded even for numbers without a layout, so status screens stay paused for them too.
    STA.is_popup = popup_idx;
    gx_layer_redraw(popup_layer);
    return 0;
}

int close_popup() {
    // Returns 0 at once when no popup is recorded, and leaves the layers as they are.
    if (!STA.is_popup) return 0;
    hideItems(popup_layer, ndx_layer_popup, ndxp_popup_background1, ndxp_shutdown, kKey);
    const int bg = popupItem(ndxp_background);
    wp_clear_layer_canvas(popup_layer, bg, kKey);
    wp_clear_layer_output(popup_layer, bg, SCR_POSITION_X, SCR_POSITION_Y, kKey);
    gx_clear(popup_layer_bg, kKey);
    // The background is wiped to the key colour and hidden, undoing what prepareBackground set up.
    gx_layer_visible(popup_layer, bg, 0);
    gx_layer_redraw(popup_layer);
    STA.is_popup = 0;
    set_popup_status(0);
    return 1;
}

int is_popup() { return STA.is_popup; }

void clear_bkg() { gx_clear(dc_screen, kKey); }
