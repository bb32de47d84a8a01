// The settings menu's drawing on the setting layer (see menu_draw.h).
#define TRACE_TAG "WP_MENU__"
#include "ui/menu_draw.h"

#include <cstdio>

#include "board/trace.h"
#include "gxlib/text.h"
#include "ui/gui.h"
#include "ui/resstr.h"
#include "ui/status.h"
#include "ui/wp_menu.h"

namespace {

// The pens for enabled, disabled and outline text; kKey is the fill that gx_clear_area uses to
// wipe rows, messages and the page number.
const color_t kWhite = gx_color(255, 255, 255, 255);
const color_t kGrey = gx_color(128, 128, 128, 255);
const color_t kOutline = gx_color(0, 0, 0, 255);
const color_t kKey = gx_color(255, 0, 255, 0);

enum { kAlignCentre = 0, kAlignLeft = 1, kAlignRight = 2 };

constexpr int kLineTop = 44;    // first row's text
constexpr int kLineHeight = 32;
constexpr int kRowLeft = 90;    // row text at depth 0
constexpr int kMsgLeft = 92;    // message text at depth 0
// Each depth level moves text 30 px right, e.g. a depth-1 row starts at REF_POSITION_X + 120.
constexpr int kDepthStep = 30;
constexpr int kRowRight = 300;  // rows and messages are wiped up to here

// How a confirmation screen moves its rows and cursor: lines down, depth
// steps (negative: left), and the cursor's depth (-1: the caller's).
struct ScreenShift {
    int window_id, item_id;
    int lines, depth_steps, cursor_depth;
};
constexpr ScreenShift kScreenShifts[] = {
    {3, 2, 0, -1, -1},   // playback delete list
    {3, 101, 3, -2, 1},  // delete-file confirmation
    {3, 102, 3, -2, 1},  // delete-folder confirmation
    {3, 202, 3, -2, 1},  // second delete-folder confirmation
    {4, 4, 3, -1, -1},   // reset
    {4, 5, 3, -1, -1},   // SD card format
    {4, 11, 3, -1, -1},  // factory default
};

const ScreenShift* screenShift() {
    // Returns the first match, or nullptr when the current screen is not listed; then rows and the
    // cursor are drawn unshifted.
    for (const ScreenShift& s : kScreenShifts)
        if (s.window_id == STA.window_id && s.item_id == STA.item_id) return &s;
    return nullptr;
}

int lineY(int line) { return REF_POSITION_Y + kLineTop + kLineHeight * line; }

void drawText(int x, int y, int width, int height, const char* s, int size, color_t pen,
              int align) {
    // All text goes into setting_layer_bg, outlined with kOutline; callers then mark the canvas
    // through canvasChanged.
    Draw_Text(menu_font, x, y, width, height, s, setting_layer_bg, size, 0, pen, kOutline, align);
}

// Text went into the canvas: its item must be composed again on the next
// redraw (showing it marks it).
void canvasChanged() { show_setting_image(ndx_window_text); }

// A null or empty text both mean there is nothing to draw.
bool given(const char* s) { return s && *s; }

// Titles that name the current playback folder: the variants of folders
// 0-3 (normal, G-sensor events, record-key events, photos).
struct FolderTitle {
    int id;
    int variants[4];
};
constexpr FolderTitle kFolderTitles[] = {
    {IDS_WS_PLAYBACK_SETTING,
     {IDS_WS_PLAYBACK_SETTING_NORMAL, IDS_WS_PLAYBACK_SETTING_GSNREVENT,
      IDS_WS_PLAYBACK_SETTING_SWEVENT, IDS_WS_PLAYBACK_SETTING_PHOTO}},
    {IDS_WS_DELETE,
     {IDS_WS_DELETE_NORMAL, IDS_WS_DELETE_GSNREVENT, IDS_WS_DELETE_SWEVENT, IDS_WS_DELETE_PHOTO}},
    {IDS_WS_CONFIRM_DELETE,
     {IDS_WS_CONFIRM_DELETE_NORMAL, IDS_WS_CONFIRM_DELETE_GSNREVENT,
      IDS_WS_CONFIRM_DELETE_SWEVENT, IDS_WS_CONFIRM_DELETE_PHOTO}},
};

int folderTitle(int id) {
    const int folder = STA.playback_folder;
    // Only folders 0-3 have variants. For example, IDS_WS_DELETE with folder 1 becomes
    // IDS_WS_DELETE_GSNREVENT; any other id or folder is returned unchanged.
    if (folder < 0 || folder > 3) return id;
    for (const FolderTitle& t : kFolderTitles)
        if (t.id == id) return t.variants[folder];
    return id;
}

void hideCursors() {
    // Hides the cursor of every depth level, so at most one cursor shows after draw_cursor.
    for (int ndx : {ndx_cursor1, ndx_cursor2, ndx_cursor3}) hide_setting_image(ndx);
}

// The date editor's fields: year, month, day on the first line, hour,
// minute, second on the second.
struct TimeField {
    int x, y, width;
    const char* format;
};
// Offsets are relative to REF_POSITION. The year box is wider because it has four digits, and
// "%02d" pads e.g. 5 to "05".
constexpr TimeField kTimeFields[6] = {
    {115, 76, 50, "%d"},    {190, 76, 25, "%02d"},  {240, 76, 25, "%02d"},
    {140, 128, 25, "%02d"}, {190, 128, 25, "%02d"}, {240, 128, 25, "%02d"},
};
constexpr int kTimeFieldHeight = 18;

}  // namespace

int setting_image_item(int ndx) {
    // Slots outside 0..kNdxSlots-1 give kNoItem; the callers below act only on item numbers of 0
    // or more.
    if (ndx < 0 || ndx >= kNdxSlots) return kNoItem;
    return ndx_layer_setting[ndx];
}

void show_icon(int item) {
    // Item numbers of 0 or below are ignored, so rows without an icon can pass 0.
    if (item > 0) gx_layer_visible(setting_layer, item, 1);
}

void hide_icon(int item) {
    if (item > 0) gx_layer_visible(setting_layer, item, 0);
}

void show_setting_image(int ndx) {
    const int item = setting_image_item(ndx);
    if (item >= 0) gx_layer_visible(setting_layer, item, 1);
}

void hide_setting_image(int ndx) {
    const int item = setting_image_item(ndx);
    if (item >= 0) gx_layer_visible(setting_layer, item, 0);
}

void move_setting_image(int ndx, int x, int y) {
    const int item = setting_image_item(ndx);
    if (item >= 0) gx_layer_move_to(setting_layer, item, x, y);
}

void draw_menu_title(int id) {
    // Without a background canvas, every drawing call returns early.
    if (!setting_layer_bg) return;
    // The whole canvas is cleared, so everything drawn before the title is wiped; screens draw the
    // title first.
    gx_clear(setting_layer_bg, gx_color(255, 255, 255, 0));
    drawText(REF_POSITION_X + 20, REF_POSITION_Y + 14, 280, 30, text(folderTitle(id)), 18, kWhite,
             kAlignRight);
    canvasChanged();
    hideCursors();
}

void draw_menu_page(int page, int total) {
    if (!setting_layer_bg) return;
    // The date editor's screen always shows 1/2, whatever page and total the caller passes.
    if (STA.window_id == 4 && STA.item_id == 1) {  // the date editor: always 1/2
        page = 1;
        total = 2;
    }
    const int x = REF_POSITION_X + 260, y = REF_POSITION_Y + 200;
    gx_clear_area(setting_layer_bg, x, y, x + 40, y + 30, kKey);
    char s[24];
    std::snprintf(s, sizeof s, "%d/%d", page, total);
    drawText(x, y + 4, 40, 24, s, 16, kWhite, kAlignRight);
    canvasChanged();
}

void draw_menu_items(int line, int /*selected*/, const char* caption, const char* value, int icon,
                     int depth, int enabled, int /*total_item*/) {
    // The list index becomes a page row; the screen shift is added afterwards, so a shifted line
    // can lie past the page rows.
    line %= kMenuPageRows;
    if (const ScreenShift* s = screenShift()) {
        line += s->lines;
        depth += s->depth_steps;
    }
    // The icon is shown even without a background canvas.
    show_icon(icon);
    if (!setting_layer_bg) return;
    const int x = REF_POSITION_X + kRowLeft + kDepthStep * depth, y = lineY(line);
    const color_t pen = enabled ? kWhite : kGrey;
    if (given(caption)) {
        // A caption wipes its row up to kRowRight before drawing; a value alone is drawn
        // right-aligned over whatever the row already holds.
        gx_clear_area(setting_layer_bg, x, y, REF_POSITION_X + kRowRight, y + kLineHeight, kKey);
        drawText(x, y, 100, kLineHeight, caption, 16, pen, kAlignLeft);
    }
    if (given(value)) drawText(x, y, 100, kLineHeight, value, 16, pen, kAlignRight);
    canvasChanged();
}

void draw_menu_msgs(int line, const char* s, int depth) {
    if (!setting_layer_bg) return;
    // Messages get no screen shift. The line is wiped even for a null or empty text, so passing
    // nullptr clears it.
    const int x = REF_POSITION_X + kMsgLeft + kDepthStep * depth, y = lineY(line % kMenuPageRows);
    gx_clear_area(setting_layer_bg, x, y, REF_POSITION_X + kRowRight, y + kLineHeight, kKey);
    if (given(s)) drawText(x, y, 100, kLineHeight, s, 16, kWhite, kAlignLeft);
    canvasChanged();
}

void draw_cursor(int depth, int line) {
    line %= kMenuPageRows;
    if (const ScreenShift* s = screenShift()) {
        line += s->lines;
        // A listed screen can force the cursor's depth; a depth outside 0-2 leaves every cursor
        // hidden.
        if (s->cursor_depth >= 0) depth = s->cursor_depth;
    }
    hideCursors();
    static constexpr int kCursors[3] = {ndx_cursor1, ndx_cursor2, ndx_cursor3};
    if (depth < 0 || depth > 2) return;
    // The cursor sits at x 60 + 30 per depth level and y 40 + 32 per line, 4 px above the row's
    // text top.
    move_setting_image(kCursors[depth], REF_POSITION_X + 60 + kDepthStep * depth,
                       REF_POSITION_Y + 40 + kLineHeight * line);
    show_setting_image(kCursors[depth]);
}

void draw_check_mark(int depth, int idx) {
    // The check mark follows the page row of idx, but gets no screen shift.
    move_setting_image(ndx_checkbox, REF_POSITION_X + 65 + kDepthStep * depth,
                       REF_POSITION_Y + 45 + kLineHeight * (idx % kMenuPageRows));
    show_setting_image(ndx_checkbox);
}

void draw_menu_time(int field, int value, int selected) {
    if (field < 0 || field > 5 || !setting_layer_bg) return;
    const TimeField& f = kTimeFields[field];
    const int x = REF_POSITION_X + f.x, y = REF_POSITION_Y + f.y;
    const int w = f.width + 5;
    // A selected field is filled with the highlight colour and overlaid with the cursor bitmap; an
    // unselected one is cleared, so moving the highlight redraws both fields.
    gx_clear_area(setting_layer_bg, x, y, x + w, y + kTimeFieldHeight,
                  selected ? gx_color(30, 128, 255, 127) : gx_color(0, 0, 0, 0));
    if (selected && setting_layer_cursor)
        gx_bitblt_canvas(setting_layer_bg, x, y, setting_layer_cursor, 0, 0, w, kTimeFieldHeight);
    char s[16];
    std::snprintf(s, sizeof s, f.format, value);
    drawText(x, y, f.width, kLineHeight, s, 16, kWhite, kAlignRight);
    canvasChanged();
}

void draw_menu_times(int year, int month, int day, int hour, int minute, int second,
                     int selected) {
    DBG("%04d/%02d/%02d %02d:%02d:%02d\n", year, month, day, hour, minute, second);
    if (!setting_layer_bg) return;
    const int x = REF_POSITION_X, y = REF_POSITION_Y;
    // The separators are drawn on every call. A `selected` value outside 0-5 highlights no field.
    drawText(x + 167, y + 76, 25, kLineHeight, "/", 16, kWhite, kAlignCentre);
    drawText(x + 217, y + 76, 25, kLineHeight, "/", 16, kWhite, kAlignCentre);
    drawText(x + 167, y + 124, 25, kLineHeight, ":", 16, kWhite, kAlignCentre);
    drawText(x + 217, y + 124, 25, kLineHeight, ":", 16, kWhite, kAlignCentre);
    const int values[6] = {year, month, day, hour, minute, second};
    for (int k = 0; k < 6; ++k) draw_menu_time(k, values[k], k == selected);
}

void show_arrows(bool on) {
    // Hides or shows the up and down hints together.
    for (int ndx : {ndx_cursor_up, ndx_cursor_down})
        on ? show_setting_image(ndx) : hide_setting_image(ndx);
}

void show_ok_back(bool on) {
    // Hides or shows the OK and BACK hints together.
    for (int ndx : {ndx_mode_ok, ndx_menu_back})
        on ? show_setting_image(ndx) : hide_setting_image(ndx);
}

void show_left_right(bool on) {
    // Hides or shows the LEFT and RIGHT hints together.
    for (int ndx : {ndx_menu_left, ndx_mode_right})
        on ? show_setting_image(ndx) : hide_setting_image(ndx);
}

void clear_menu_rows() {
    if (!setting_layer_bg) return;
    // Only the rows area is wiped; the title above it and the page number below it stay.
    gx_clear_area(setting_layer_bg, REF_POSITION_X + 90, REF_POSITION_Y + 40, REF_POSITION_X + 310,
                  REF_POSITION_Y + 230, kKey);
    canvasChanged();
}

void hide_setting_layer() {
    if (!setting_layer) return;
    // Hides every item of the setting layer that is currently visible, whatever screen drew it.
    for (int i = 0; i < setting_layer->count; ++i)
        if (gx_layer_isvisible(setting_layer, i)) gx_layer_visible(setting_layer, i, 0);
}
