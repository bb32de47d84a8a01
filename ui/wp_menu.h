// The settings menu: its records (a list `Menu` of rows `SubMenu`, each row
// with the handler that initialises, draws and applies one setting), the
// key loop of a list, the drawing of a list and its frames, and the entry
// `main_menu`, which edits the working copy of the settings (STA.usrcfg) and
// writes it to set.ini when the menu is left with a change (once a deletion
// or format job the exit key left running is over); the recorder takes the
// new settings at its next start, but for the few that act at once.
//
// A handler is called with (menu, row, idx, selected, val): idx the row's
// number in its list, selected 1 for the cursor row, val the request:
// kMenuInit (3) once per row when its list is set up, kMenuDraw (2) for every
// visible row when the list is drawn, kMenuApply (16, KEY_MODE_OK) when the
// user chose the row. Apply returns 0 stay, 1 done, 2 back, 3 cancel, or
// kMenuExit when the run shuts down or the exit key came: every loop, and
// every handler that runs one, then returns kMenuExit at once.
#pragma once

#include "core/orlin.h"

struct Menu;
struct SubMenu;

struct MenuItem {
    int name;  // string id, 0 for none
    short val;
    short enabled;
};

using MenuHandler = int (*)(Menu* menu, SubMenu* row, int idx, int selected, int val);

struct SubMenu {
    int name;        // caption string id, 0 for a row without one
    MenuItem* list;  // value texts
    MenuHandler set_value;
    short total_item;
    char uid;
    char enabled;  // 0: drawn grey, the cursor skips it
    int select_item;
    int curr_item;
    int icon_idx;  // setting-layer item of the row's icon, 0 for none
};

struct Menu {
    int name;  // title string id
    SubMenu* submenu;
    short total_menu;
    short curr_menu;
    short view_start, view_end;  // rows shown: [view_start, view_end)
    int depth;     // 0 top list, 1 opened from a top row, 2 from a level-1 row
    int icon_idx;  // image shown with the list, 0 for none
};

// Handler requests; apply is the OK key's code.
enum { kMenuDraw = 2, kMenuInit = 3, kMenuApply = 16 };

// Handler results on apply.
enum { kMenuExit = -1, kMenuStay = 0, kMenuDone = 1, kMenuBack = 2, kMenuCancel = 3 };

// The next key of a menu loop: KEY_MENU_EXIT once the run is shutting down
// (without reading a key), else the key source's.
int menu_key();

// Rows shown on one page of a list.
inline constexpr int kMenuPageRows = 5;

// Pages of a list of `total` rows (at least 1).
inline int menu_page_count(int total) { return total <= 0 ? 1 : (total - 1) / kMenuPageRows + 1; }

// The working copy of the top pair of the open menu mode.
extern Menu menu_main_cur[2];

int main_menu(int menu_mode);
// The key loop of a list: a row's result (done or cancel from a deeper
// list), kMenuBack, or kMenuExit.
int main_menu_operation(Menu* menu);
void init_main_menu_config(Menu* menus, int count);
int move_itemlist(Menu* menu, SubMenu* row, int move);
void show_sub_menu(Menu* menu, int move);
void move_sub_menu(Menu* menu, int move);
void draw_sub_menu(Menu* menu, int move, int set);
void show_main_menu(Menu* menu, int index);

// Opens list `index` of a table of level-1 or level-2 lists from a row: sets
// up the whole table, sets the screen state, draws the list's frames and
// rows. Returns the list.
Menu* prepare_menu_list(Menu* table, int count, int index, int window_id, int item_id);
// As prepare_menu_list, then redraws and runs the list's key loop; returns
// the loop's result.
int open_menu_list(Menu* table, int count, int index, int window_id, int item_id);
// What a row that opened a list returns once it is closed: kMenuExit when
// the exit key closed it, else "stay" (the enclosing list redraws itself).
inline int closed_list_result(int r) { return r == kMenuExit ? kMenuExit : kMenuStay; }

// Whether the playback menu's DELETE row may be used for a folder: the
// folder holds something and, for the three video folders, their overwrite
// setting in cfg is on.
bool playback_delete_enabled(int folder, const UserConfig& cfg);

// Icons that follow the settings: one mapping each, shared by the menu's
// entry, the lists' clean-up and the reset (values outside the lists get
// the entry's default icon).
int resolution_icon(int resolution);        // video resolution 1-5
int fps_icon(int fps);                      // 10 or 30
int photo_resolution_icon(int resolution);  // photo resolution 2-6
int volume_icon(int volume);                // 0-4
// Video row 8's icon, the table of video list 9 and its rows' icons, by bit
// 0 of accSen (1 easy, 0 custom).
void set_shock_sensitivity_list(int accSen);
// Sets the icons of the top rows that follow the settings.
void set_setting_icons(const UserConfig& cfg);

// Tests and one-process runs: the tables, cursors and remembered fields
// back to their state at start-up.
void MenuResetState();
