// The settings menu's framework: lists, their key loop and frames, and the
// entry main_menu (see wp_menu.h).
#define TRACE_TAG "WP_MENU__"
#include "ui/wp_menu.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "board/trace.h"
#include "core/config.h"
#include "core/global.h"
#include "core/util.h"
#include "gxlib/gx.h"
#include "ui/delete_worker.h"
#include "ui/gui.h"
#include "ui/menu_draw.h"
#include "ui/menu_tree.h"
#include "ui/popup.h"
#include "ui/resstr.h"
#include "ui/status.h"
#include "ui/uitools.h"

// Filled by main_menu from the mode's pair. In title mode the up and down keys switch the key loop
// between entry 0 and entry 1. The rows are shared with the mode's tables, since only the Menu
// records are copied and submenu is a pointer.
Menu menu_main_cur[2];

namespace {

// The list frames of one depth, one per line of a page.
constexpr int kWindow1[2] = {ndx_window1_1, ndx_window1_2};
// Indexed by the cursor's line on its page (0-4) when show_main_menu draws a level-1 list.
constexpr int kWindow2[5] = {ndx_window2_1, ndx_window2_2, ndx_window2_3, ndx_window2_4,
                             ndx_window2_5};
// Indexed the same way for a level-2 list.
constexpr int kWindow3[5] = {ndx_window3_1, ndx_window3_2, ndx_window3_3, ndx_window3_4,
                             ndx_window3_5};

// Hides every frame of one depth, so that only the frame of the current line stays visible.
template <size_t N>
void hideAll(const int (&images)[N]) {
    for (int ndx : images) hide_setting_image(ndx);
}

// Messages that a screen state shows above its rows.
struct ScreenMessages {
    // Matched against STA.window_id and STA.item_id, which prepare_menu_list sets before the list
    // is drawn.
    int window_id, item_id;
    int ids[3];  // 0: none
};
// For example, the screen (3, 102) shows three lines of text, while (3, 101) shows two.
constexpr ScreenMessages kScreenMessages[] = {
    {3, 101, {IDS_WS_MSG_DELETE1, IDS_WS_MSG_DELETE2, 0}},
    {3, 102, {IDS_WS_MSG_DELETEALL1, IDS_WS_MSG_DELETEALL2, IDS_WS_MSG_DELETEALL3}},
    {4, 4, {IDS_WS_MSG_DEFAULTSETTING1, IDS_WS_MSG_DEFAULTSETTING2, 0}},
    {4, 5, {IDS_WS_MSG_SDFORMAT1, IDS_WS_MSG_SDFORMAT2, 0}},
    {4, 11, {IDS_WS_MSG_FACTORY_DEFAULTSETTING1, IDS_WS_MSG_FACTORY_DEFAULTSETTING2, 0}},
};

// No entry stops the search, so every matching entry draws its non-zero lines.
void drawScreenMessages() {
    for (const ScreenMessages& m : kScreenMessages) {
        if (m.window_id != STA.window_id || m.item_id != STA.item_id) continue;
        for (int line = 0; line < 3; ++line)
            if (m.ids[line]) draw_menu_msgs(line, text(m.ids[line]), 0);
    }
}

// Goes through all total_menu rows, not only the visible page, so icons left from an earlier page
// are hidden too.
void hideRowIcons(const Menu* menu) {
    for (int i = 0; i < menu->total_menu; ++i) hide_icon(menu->submenu[i].icon_idx);
}

// Wraps a cursor that has stepped one past either end. For 7 rows, 7 becomes 0 and -1 becomes 6.
int wrapRow(int row, int total) {
    if (row >= total) return 0;
    if (row < 0) return total - 1;
    return row;
}

// Moves the cursor by move, wrapping, then on over disabled rows in the same
// direction, at most total_menu steps.
void moveCursor(Menu* menu, int move) {
    // For 4 rows with the cursor on 3 and a move of +1, the cursor wraps to 0, and it goes on to 1
    // if row 0 is disabled.
    const int total = menu->total_menu;
    menu->curr_menu = short(wrapRow(menu->curr_menu + move, total));
    DBG("menu->submenu[menu->curr_menu: %d]->enabled = %d, menu->total_menu =%d\n",
        menu->curr_menu, menu->submenu[menu->curr_menu].enabled, total);
    // The step limit ends the loop when every row is disabled; in that case the cursor stays on a
    // disabled row.
    for (int step = 0; step < total && !menu->submenu[menu->curr_menu].enabled; ++step)
        menu->curr_menu = short(wrapRow(menu->curr_menu + move, total));
}

// Gives an empty text for a row without a value list or with a negative choice; otherwise the
// caption of the chosen value.
const char* valueText(const SubMenu& row) {
    if (!row.list || row.curr_item < 0) return "";
    return text(row.list[row.curr_item].name);
}

// The top rows' icons that do not depend on a setting.
struct RowIcons {
    // The rows whose first count entries take the icons in images, in order.
    SubMenu* rows;
    // Only the first count entries are used.
    int images[12];
    int count;
};
// main_menu applies these fixed icons before set_setting_icons. That call then replaces the icons
// of video rows 0, 1 and 8, photo row 0 and playback row 3 with ones that follow the current
// settings.
const RowIcons kTopRowIcons[] = {
    {submenu_movierec,
     {ndx_1_1_5_resolution_1080hd, ndx_1_3_30_framelate_30fps, ndx_1_4_voide_rec,
      ndx_1_5_event_beep, ndx_1_6_continuous_overwrite, ndx_1_7_manual_overwrite,
      ndx_1_8_G_overwrite, ndx_1_9_LCD_off, ndx_1_10_G_sensitivity_simple, ndx_1_11_sensitivity,
      ndx_delayed_power_off, ndx_parking_mode},
     12},
    {submenu_common,
     {ndx_4_1_time, ndx_4_2_beep, ndx_4_3_flickerless, ndx_4_4_default_setting,
      ndx_4_5_SD_format, ndx_language, ndx_datetime_format, ndx_timezone, ndx_dst,
      ndx_4_6_version, ndx_factory_default},
     11},
    {submenu_photorec, {ndx_2_1_6_resolution_3_5m}, 1},
    {submenu_playback,
     {ndx_3_1_folder_change, ndx_3_2_delete, ndx_3_2_playaudio, ndx_3_3_4_volume4},
     4},
};

// The menu modes: their top pair and the image shown with the mode's list.
struct MenuMode {
    // The UI mode that main_menu is called with.
    int ui_mode;
    // Points at two lists, which main_menu copies into menu_main_cur.
    Menu* pair;
    // Shown while the menu is open, and used as the icon of the first top list.
    int image;
    int current_mode;  // STA.current_mode after the menu
};
// main_menu scans the whole table and keeps the last entry whose ui_mode matches.
const MenuMode kMenuModes[] = {
    {UI_MODE_RECORD_MENU, menu_movierec, ndx_1_movie_camera, 1},
    {UI_MODE_PHOTO_MENU, menu_photorec, ndx_2_picture_camera, 2},
    {UI_MODE_PLAYBACK_MENU, menu_playback, ndx_3_playmode, 3},
};

// The version text of the menu: what follows the first "_" of the firmware
// version line; empty when there is none or the line cannot be read.
void takeVersion() {
    // Taking the text after the first underscore, "ABC_1.2" gives "1.2". A longer tail is cut to
    // fit STA.version.
    char line[40] = {};
    STA.version[0] = '\0';
    if (GetFirmwareVersion(line) != 0) return;
    // Terminates the text even if the reader filled all 40 bytes.
    line[sizeof line - 1] = '\0';
    const char* underscore = std::strchr(line, '_');
    if (!underscore) return;
    std::strncpy(STA.version, underscore + 1, sizeof STA.version - 1);
    STA.version[sizeof STA.version - 1] = '\0';
}

// The edited settings written to set.ini and read back off to the side to
// check them; a card that takes no settings is a card error. The recorder
// runs on with the settings it started with: the new ones act at the next
// start.
void writeSettings(const UserConfig& edited, int oldVolume) {
    // check starts as a copy, so reading the file back never overwrites the settings that were
    // edited.
    DBG("Changed : WriteConfigFile\n");
    UserConfig check = edited;
    // A failed write or a negative read result is recorded as an SD error. The function returns
    // normally either way.
    if (WriteConfigFile(&edited) != 0 || ReadConfigFile(&check, 0) < 0) {
        DBG("##### failed ReadConfigFile()\n");
        SET_ERROR(ERROR_CODE_SD_ERROR);
    }
    // A volume change is only logged here.
    if (edited.playBackVolume != oldVolume)
        DBG("playBackVolume %d -> %d\n", oldVolume, edited.playBackVolume);
}

}  // namespace

// Runs in two passes. Every row of a list is reset first, and only then does each row's handler
// receive kMenuInit, with selected 0. A handler that enables or disables another row of its list
// is therefore not undone by that row's reset.
void init_main_menu_config(Menu* menus, int count) {
    for (int m = 0; m < count; ++m) {
        Menu* menu = &menus[m];
        menu->curr_menu = 0;
        for (int i = 0; i < menu->total_menu; ++i) {
            SubMenu* row = &menu->submenu[i];
            row->enabled = 1;
            row->curr_item = 0;
            row->select_item = 0;
        }
        for (int i = 0; i < menu->total_menu; ++i)
            menu->submenu[i].set_value(menu, &menu->submenu[i], i, 0, kMenuInit);
    }
}

// Any non-zero move returns 0 (stay) and changes nothing. A move of 0 commits the shown choice and
// applies it. The row is passed with menu->curr_menu as its index, so it must be the cursor row.
int move_itemlist(Menu* menu, SubMenu* row, int move) {
    if (move != 0) return 0;
    row->select_item = row->curr_item;
    return row->set_value(menu, row, menu->curr_menu, 1, kMenuApply);
}

// set 0 draws the page without a cursor (title mode); set 1 draws the cursor row as selected. Each
// call clears the rows and redraws them, together with the screen messages, arrows and page
// number.
void draw_sub_menu(Menu* menu, int move, int set) {
    if (menu->total_menu <= 0) return;
    // A cursor resting on a disabled row is moved forward to the next enabled one.
    if (move == 0 && !menu->submenu[menu->curr_menu].enabled) move = 1;
    if (move != 0) moveCursor(menu, move);

    // Starts the view at the page that holds the cursor. For cursor 7 the page starts at 5; for
    // cursor 3 it starts at 0.
    menu->view_start = short(menu->curr_menu < kMenuPageRows
                                 ? 0
                                 : menu->curr_menu / kMenuPageRows * kMenuPageRows);
    // With 7 rows and a start of 5, the page shows rows 5 and 6.
    menu->view_end = short(std::min<int>(menu->total_menu, menu->view_start + kMenuPageRows));

    clear_menu_rows();
    drawScreenMessages();

    for (int ndx : {ndx_cursor1, ndx_cursor2, ndx_cursor3, ndx_checkbox}) hide_setting_image(ndx);
    show_arrows(false);
    hideRowIcons(menu);
    // The arrows are shown only for a list of more than one row.
    if (menu->total_menu > 1) show_arrows(true);

    // Pages are numbered from 1. With the cursor on row 7 of 7 rows, this draws page 2 of 2.
    draw_menu_page(menu->view_start / kMenuPageRows + 1, menu_page_count(menu->total_menu));

    for (int i = menu->view_start; i < menu->view_end; ++i) {
        SubMenu* row = &menu->submenu[i];
        const int line = i - menu->view_start;
        // Drops a choice that was moved to but never applied, so the row shows its committed value
        // again.
        row->curr_item = row->select_item;
        const bool cursor = i == menu->curr_menu;
        draw_menu_items(line, cursor, text(row->name), valueText(*row), row->icon_idx, menu->depth,
                        row->enabled, row->total_item);
        // Without set, the cursor row gets neither a cursor nor a draw call. Every other row's
        // handler is called with selected 0.
        if (cursor && !set) continue;
        // A row without a caption gets no cursor, but its handler is still called as the selected
        // row.
        if (cursor && row->name != 0) draw_cursor(menu->depth, line);
        row->set_value(menu, row, i, cursor, kMenuDraw);
    }
}

void show_sub_menu(Menu* menu, int move) { draw_sub_menu(menu, move, 0); }
void move_sub_menu(Menu* menu, int move) { draw_sub_menu(menu, move, 1); }

// index picks the frame line: index % 5, so 0 or 1 for the top pair. Screen state 5 draws the
// first frame of depths 1 and 2. Depths above 2 draw no frame but still show the list's icon.
void show_main_menu(Menu* menu, int index) {
    const int line = index % kMenuPageRows;
    DBG(" idx = %d(index %d), menu->depth = %d\n", line, index, menu->depth);
    DBG(" STA.window_id = %d, STA.item_id = %d\n", STA.window_id, STA.item_id);
    // The delete confirmations draw only their title; no frames are drawn and no icon is shown.
    if (STA.window_id == 3 && (STA.item_id == 101 || STA.item_id == 102)) {
        draw_menu_title(IDS_WS_CONFIRM_DELETE);
        return;
    }
    draw_menu_title(menu->name);
    const int depth = STA.window_id == 5 ? -1 : menu->depth;
    switch (depth) {
    case -1:
        DBG("[0] idx = %d, menu_depth = %d\n", line, depth);
        for (int ndx : {ndx_window1_1, ndx_window2_1}) show_setting_image(ndx);
        show_ok_back(true);
        show_arrows(true);
        show_left_right(false);
        break;
    case 0:
        DBG("[0] idx = %d, menu_depth = %d\n", line, depth);
        hideAll(kWindow1);
        hideAll(kWindow2);
        hideAll(kWindow3);
        show_ok_back(true);
        show_arrows(true);
        show_left_right(false);
        if (line < 2) show_setting_image(kWindow1[line]);
        break;
    case 1:
        DBG("[1] idx = %d, menu_depth = %d\n", line, depth);
        hideAll(kWindow2);
        hideAll(kWindow3);
        show_setting_image(kWindow2[line]);
        break;
    case 2:
        DBG("[2] idx = %d, menu_depth = %d\n", line, depth);
        hideAll(kWindow3);
        show_setting_image(kWindow3[line]);
        break;
    default:
        break;
    }
    show_icon(menu->icon_idx);
}

// A shutdown is treated as the exit key, so every open loop unwinds.
int menu_key() { return gblGetShutdown() ? KEY_MENU_EXIT : getkeyvalue(); }

// A top list starts in title mode, where up and down switch between the pair of top lists and OK
// enters the rows. A deeper list starts in its rows. Keys other than the five handled here,
// including 0, are ignored, and the loop polls again.
int main_menu_operation(Menu* menu) {
    DBG("menu->depth = %d menu->curr_menu = %d\n", menu->depth, menu->curr_menu);
    const bool top = menu->depth <= 0;
    bool titleMode = top;
    int index = 0;  // entry of menu_main_cur shown
    for (;;) {
        const int key = menu_key();
        switch (key) {
        case KEY_MENU_EXIT:
            return kMenuExit;
        case KEY_MODE_OK: {
            DBG("KEY_MODE_OK set_mainmenu %d, set_submenu %d\n", index, menu->curr_menu);
            DBG("KEY_MODE_OK menu_idx %d, menu->depth = %d ,menu->curr_menu = %d\n", index,
                menu->depth, menu->curr_menu);
            if (titleMode) {
                move_sub_menu(menu, 0);
                redraw_menu();
                titleMode = false;
                break;
            }
            const int ret = move_itemlist(menu, &menu->submenu[menu->curr_menu], 0);
            DBG("ret = %d,KEY_MODE_OK menu_idx %d, menu->depth = %d ,menu->curr_menu = %d\n", ret,
                index, menu->depth, menu->curr_menu);
            if (ret == kMenuExit) return kMenuExit;
            // In the top list no result ends the loop; only the page number is reset before the
            // redraw.
            if (top) {
                draw_menu_page(1, 1);
            } else if (ret == kMenuDone || ret == kMenuCancel) {
                DBG("finish : main_menu_operation\n");
                return ret;
            }
            // A stay redraws the list's frames. Any other result that reaches this point only
            // restores the icon and title before the rows are redrawn with the cursor.
            if (ret == kMenuStay) {
                show_main_menu(menu, index);
            } else {
                show_icon(menu->icon_idx);
                draw_menu_title(menu->name);
            }
            move_sub_menu(menu, 0);
            redraw_menu();
            break;
        }
        case KEY_MENU_BACK:
            DBG("KEY_MENU_BACK\n");
            // A deeper list returns to its caller. The top list in row mode instead goes back to
            // title mode, with the cursor reset to row 0 and the rows drawn without a cursor.
            if (!top || titleMode) {
                DBG("finish : main_menu_operation\n");
                return kMenuBack;
            }
            menu->curr_menu = 0;
            show_main_menu(menu, index);
            show_sub_menu(menu, 0);
            redraw_menu();
            titleMode = true;
            DBG("KEY_MENU_BACK menu_idx %d, menu->depth = %d ,menu->curr_menu = %d\n", index,
                menu->depth, menu->curr_menu);
            break;
        case KEY_CURSOR_UP:
        case KEY_CURSOR_DOWN: {
            const bool up = key == KEY_CURSOR_UP;
            DBG("%s\n", up ? "KEY_CURSOR_UP" : "KEY_CURSOR_DOWN");
            // In title mode both keys switch to the other top list. index toggles between 0 and 1
            // and menu points at that entry of menu_main_cur.
            if (titleMode) {
                hideRowIcons(menu);
                index = 1 - index;
                menu = &menu_main_cur[index];
                show_main_menu(menu, index);
                show_sub_menu(menu, 0);
            } else {
                move_sub_menu(menu, up ? -1 : 1);
            }
            redraw_menu();
            DBG("%s menu_idx %d, menu->depth = %d ,menu->curr_menu = %d\n",
                up ? "KEY_CURSOR_UP" : "KEY_CURSOR_DOWN", index, menu->depth, menu->curr_menu);
            break;
        }
        default:
            break;
        }
    }
}

// Every list of the table is initialised, so every row's init handler runs. The screen state is
// set before drawing because show_main_menu and the screen messages read it.
Menu* prepare_menu_list(Menu* table, int count, int index, int window_id, int item_id) {
    init_main_menu_config(table, count);
    STA.window_id = window_id;
    STA.item_id = item_id;
    Menu* list = &table[index];
    show_main_menu(list, index);
    move_sub_menu(list, 0);
    return list;
}

int open_menu_list(Menu* table, int count, int index, int window_id, int item_id) {
    Menu* list = prepare_menu_list(table, count, index, window_id, item_id);
    redraw_menu();
    return main_menu_operation(list);
}

// kOverwrite is indexed by folder, so the video folders must be 0-2. The photo folder needs only a
// non-empty folder, and the || keeps it from indexing the table.
bool playback_delete_enabled(int folder, const UserConfig& cfg) {
    static constexpr int32_t UserConfig::*kOverwrite[3] = {
        &UserConfig::normalOverwrite, &UserConfig::gsnrOverwrite, &UserConfig::recswOverwrite};
    const char* path = PlaybackFolderPath(folder);
    // A folder without a path, or an empty folder, leaves the row disabled.
    if (!path || isDirectoryEmpty(path)) return false;
    return folder == PLAYBACK_FOLDER_PHOTO || cfg.*kOverwrite[folder] != 0;
}

namespace {

// An icon by a setting's value; a value outside the table keeps the
// default icon and is reported.
struct IconChoice {
    // A setting value and the setting-layer image shown for it.
    int value, image;
};

// Returns the item of the first entry whose value matches. With no match it logs the value and
// uses fallback.
template <size_t N>
int iconFor(const IconChoice (&table)[N], int value, int fallback) {
    for (const IconChoice& c : table)
        if (c.value == value) return setting_image_item(c.image);
    DBG("error : %d\n", value);
    return setting_image_item(fallback);
}

}  // namespace

// Resolution 3 gives the 720 icon; 7 is logged and gets the 1080hd icon.
int resolution_icon(int resolution) {
    static constexpr IconChoice kIcons[] = {
        {1, ndx_1_1_1_resolution_qvga}, {2, ndx_1_1_2_resolution_vga},
        {3, ndx_1_1_3_resolution_720},  {4, ndx_1_1_4_resolution_1080},
        {5, ndx_1_1_5_resolution_1080hd}};
    return iconFor(kIcons, resolution, ndx_1_1_5_resolution_1080hd);
}

int fps_icon(int fps) {
    static constexpr IconChoice kIcons[] = {{10, ndx_1_3_10_framelate_10fps},
                                            {30, ndx_1_3_30_framelate_30fps}};
    return iconFor(kIcons, fps, ndx_1_3_30_framelate_30fps);
}

int photo_resolution_icon(int resolution) {
    static constexpr IconChoice kIcons[] = {
        {2, ndx_2_1_2_resolution_vga},  {3, ndx_2_1_3_resolution_720},
        {4, ndx_2_1_4_resolution_1080}, {5, ndx_2_1_5_resolution_1080hd},
        {6, ndx_2_1_6_resolution_3_5m}};
    // Values 2-6; any other value falls back to the 3.5M icon.
    return iconFor(kIcons, resolution, ndx_2_1_6_resolution_3_5m);
}

int volume_icon(int volume) {
    static constexpr IconChoice kIcons[] = {{0, ndx_3_3_0_volume0}, {1, ndx_3_3_1_volume1},
                                            {2, ndx_3_3_2_volume2}, {3, ndx_3_3_3_volume3},
                                            {4, ndx_3_3_4_volume4}};
    return iconFor(kIcons, volume, ndx_3_3_4_volume4);
}

// Only bit 0 counts: accSen 3 selects the easy list, and accSen 2 selects the custom list.
void set_shock_sensitivity_list(int accSen) {
    Menu& list = menu_movierecord[9];
    if (accSen & 1) {
        submenu_movierec[8].icon_idx = setting_image_item(ndx_1_10_G_sensitivity_simple);
        list.submenu = menu_movierec_sensitvitysimple;
        // The easy rows show no icon, since 0 means none.
        for (SubMenu& row : menu_movierec_sensitvitysimple) row.icon_idx = 0;
        return;
    }
    submenu_movierec[8].icon_idx = setting_image_item(ndx_1_11_G_sensitivity_advanced);
    list.submenu = menu_movierec_sensivityadvanced;
    const int icons[3] = {ndx_1_11_1_shock, ndx_1_11_2_abrupt_steering, ndx_1_11_3_abrupt_braking};
    // Only the first three custom rows get icons.
    for (int i = 0; i < 3; ++i) menu_movierec_sensivityadvanced[i].icon_idx = setting_image_item(icons[i]);
}

// Called after the fixed icons have been set, so these icons take their place.
void set_setting_icons(const UserConfig& cfg) {
    submenu_movierec[0].icon_idx = resolution_icon(cfg.resolution);
    submenu_movierec[1].icon_idx = fps_icon(cfg.fps);
    set_shock_sensitivity_list(cfg.accSen);
    submenu_photorec[0].icon_idx = photo_resolution_icon(cfg.photoResolution);
    submenu_playback[3].icon_idx = volume_icon(cfg.playBackVolume);
}

int main_menu(int menu_mode) {
    // An open popup is closed and a non-fatal error code is cleared before the menu opens.
    if (close_popup()) {
        set_popup_status(0);
        gblClearNonFatalErrorCode();
    }
    // Without a setting layer, or for a mode not in kMenuModes, the menu does not open and 0 is
    // returned.
    if (!setting_layer) return 0;
    DBG("main_menu: %d\n", gblGetUIMode());
    const MenuMode* mode = nullptr;
    for (const MenuMode& m : kMenuModes)
        if (m.ui_mode == menu_mode) mode = &m;
    if (!mode) {
        ERR("main_menu: no menu for mode %d\n", menu_mode);
        return 0;
    }

    STA.connTV = 1;
    // The snapshot at entry, compared with the edited settings after the loop to decide whether
    // anything must be written.
    const UserConfig entry = STA.usrcfg;  // the working copy lives on between menus
    takeVersion();
    if (gx_fb_idx) gx_clear(dc_screen, gx_color(0, 0, 0, 255));

    // The fixed icons go first, and set_setting_icons then overrides the rows that follow
    // settings.
    for (const RowIcons& r : kTopRowIcons)
        for (int i = 0; i < r.count; ++i) r.rows[i].icon_idx = setting_image_item(r.images[i]);
    set_setting_icons(STA.usrcfg);

    show_setting_image(ndx_background);
    // Copies are edited, so the pair tables keep their own cursors.
    menu_main_cur[0] = mode->pair[0];
    menu_main_cur[1] = mode->pair[1];
    menu_main_cur[0].icon_idx = setting_image_item(mode->image);
    show_setting_image(mode->image);
    show_setting_image(ndx_4_common_setting);
    show_setting_image(ndx_window_text);
    init_main_menu_config(menu_main_cur, 2);

    // DELETE is usable only when the current playback folder allows it.
    if (menu_mode == UI_MODE_PLAYBACK_MENU) {
        STA.playback_enable_file_delete = 1;
        DBG("%s\n", STA.playbackFileName);
        submenu_playback[1].enabled = playback_delete_enabled(STA.playback_folder, STA.usrcfg);
    }

    // Draws the first top list in title mode (no cursor), with its page count.
    show_main_menu(menu_main_cur, 0);
    show_sub_menu(menu_main_cur, 0);
    DBG("menu->total = %d\n", menu_main_cur[0].total_menu);
    draw_menu_page(1, menu_page_count(menu_main_cur[0].total_menu));
    redraw_menu();
    // Returns once the user backs out of title mode, presses the exit key or the run shuts down;
    // the result is not used.
    main_menu_operation(menu_main_cur);
    menu_main_cur[0].curr_menu = 0;

    DBG("setting_layer->count : %d\n", setting_layer->count);
    hide_setting_layer();
    STA.current_mode = mode->current_mode;

    // A deletion or format the exit key left running may hold the card
    // unmounted, and a format puts back the settings it saved: set.ini is
    // written once it is over. At shutdown the menu leaves at once: the
    // shutdown waits for the job before it unmounts the card.
    const bool changed = !(STA.usrcfg == entry);
    // The == on UserConfig decides whether anything changed. Without a change, nothing waits and
    // nothing is written.
    if (changed && !gblGetShutdown()) WaitDeleteJob();
    // At shutdown the shutdown popup is shown and 1 is returned, and no settings are written.
    if (gblGetShutdown()) {
        show_popup(POPUP_SHUTDOWN);
        return 1;
    }
    if (changed) writeSettings(STA.usrcfg, entry.playBackVolume);
    return 1;
}
