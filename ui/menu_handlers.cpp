// What the settings menu's row handlers share (see menu_handlers.h).
#define TRACE_TAG "WP_MENU__"
#include "ui/menu_handlers.h"

#include "board/clock.h"
#include "board/trace.h"
#include "core/global.h"
#include "ui/delete_worker.h"
#include "ui/menu_draw.h"
#include "ui/menu_tree.h"
#include "ui/resstr.h"
#include "ui/status.h"
#include "ui/uitools.h"

namespace {

// Interval between key polls in menu_wait_key and run_delete_job; showDeleted's 6 polls therefore
// sleep for at most 6 × 200 = 1200 ms.
constexpr int kPollMs = 200;
// Row 0 ("ON") stores 1 and row 1 ("OFF") stores 0, matching the row order of the ON_OFF tables.
constexpr int kOnOff[] = {1, 0};

}  // namespace

// other_row 0 shows any value that is neither 1 nor 0 (for example 5) on the "ON" row. A row
// outside the two stores 0.
const MenuChoice kOnOffChoice = {kOnOff, 0, 0};

// Linear search from row 0, so if two rows hold the same value the first one wins. Example with
// the volume list {4, 3, 2, 1, 0}: value 2 gives row 2, and value 9 gives other_row.
int choice_row(const MenuChoice& c, int value) {
    for (size_t row = 0; row < c.values.size(); ++row)
        if (c.values[row] == value) return int(row);
    return c.other_row;
}

// With kKeepValue the old value comes back unchanged. For example, the folder list given row 7
// keeps the current folder instead of storing anything.
int choice_value(const MenuChoice& c, int row, int old) {
    if (row >= 0 && size_t(row) < c.values.size()) return c.values[row];
    return c.other_value == kKeepValue ? old : c.other_value;
}

int choice_request(const MenuChoice& c, int value, Menu* menu, int idx, int val) {
    // A value whose row the list does not show (a resolution of 1 in the
    // four-row list) is shown on row 0.
    int row = choice_row(c, value);
    // Clamps against the menu's own row count as well as the list. A negative other_row, or a row
    // at or past total_menu, both land on row 0.
    if (row < 0 || row >= menu->total_menu) row = 0;
    if (val == kMenuInit) menu->curr_menu = short(row);
    // The draw request comes once per drawn row, so only the row whose index equals the value's
    // row gets the check mark.
    if (val == kMenuDraw && idx == row) draw_check_mark(menu->depth, idx);
    return 0;
}

void trace_apply(int idx, int selected) { DBG("idx = %d, selected = %d\n", idx, selected); }

// field is a pointer to member, so one function serves every int32_t setting of STA.usrcfg; the
// non-apply requests only read it.
int choice_setting(const MenuChoice& c, int32_t UserConfig::*field, const char* name, Menu* menu,
                   int idx, int selected, int val) {
    int32_t& value = STA.usrcfg.*field;
    if (val != kMenuApply) return choice_request(c, value, menu, idx, val);
    trace_apply(idx, selected);
    // idx is the row chosen. An idx outside the list stores other_value, or keeps the field when
    // that is kKeepValue.
    value = choice_value(c, idx, value);
    DBG("STA.usrcfg.%s = %d\n", name, value);
    return kMenuDone;
}

// polls == 0 never ends the loop. The exit key is tested before the wanted keys, so it always ends
// the wait even when it is not listed. The sleep comes after each miss, so a hit never waits.
int menu_wait_key(int polls, std::initializer_list<int> ends) {
    for (int n = 0; polls == 0 || n < polls; ++n) {
        const int key = menu_key();
        if (key == KEY_MENU_EXIT) return key;
        for (int end : ends)
            if (key == end) return key;
        ws_msleep(kPollMs);
    }
    return 0;
}

// Saves the current STA screen state before overwriting it; the destructor puts back exactly these
// two values.
ScreenState::ScreenState(int window_id, int item_id)
    : window_id_(STA.window_id), item_id_(STA.item_id) {
    STA.window_id = window_id;
    STA.item_id = item_id;
}

ScreenState::~ScreenState() {
    STA.window_id = window_id_;
    STA.item_id = item_id_;
}

int confirm_cancel_ok(int titleId, std::initializer_list<int> messages, int depth) {
    draw_menu_title(titleId);
    int line = 0;
    for (int id : messages) draw_menu_msgs(line++, text(id), 0);
    // Both rows use total_item 0. Row 0 "CANCEL" is drawn selected to match the cursor's start at
    // item 0.
    draw_menu_items(0, 1, text(IDS_WS_CANCEL), nullptr, 0, depth, 1, 0);
    draw_menu_items(1, 0, text(IDS_WS_OK), nullptr, 0, depth, 1, 0);
    int item = 0;  // 0 "CANCEL", 1 "OK"
    draw_cursor(depth, item);
    draw_menu_page(1, 1);
    redraw_menu();
    for (;;) {
        const int key = menu_key();
        switch (key) {
        case KEY_MENU_EXIT:
            return kConfirmExit;
        case KEY_CURSOR_UP:
        case KEY_CURSOR_DOWN:
            DBG("%s\n", key == KEY_CURSOR_UP ? "KEY_CURSOR_UP" : "KEY_CURSOR_DOWN");
            // With only two rows, UP and DOWN both flip the cursor (0 to 1, 1 to 0) instead of
            // clamping.
            item = 1 - item;
            draw_cursor(depth, item);
            redraw_menu();
            break;
        case KEY_MENU_BACK:
            DBG("KEY_MENU_BACK\n");
            return kConfirmCancel;
        case KEY_MODE_OK:
            DBG("KEY_MODE_OK - item_idx %d\n", item);
            // OK on "CANCEL" counts as cancel, so only an explicit choice of "OK" confirms.
            return item == 1 ? kConfirmOk : kConfirmCancel;
        default:
            break;
        }
    }
}

int run_delete_job(int mode) {
    static constexpr int kProgress[4] = {IDS_WS_MSG_WAIT_PROGRESS0, IDS_WS_MSG_WAIT_PROGRESS1,
                                         IDS_WS_MSG_WAIT_PROGRESS2, IDS_WS_MSG_WAIT_PROGRESS3};
    // A non-zero return from delete_data means the job never started; this gives -1 without
    // drawing any progress.
    if (delete_data(mode, STA.playback_folder, STA.playbackFileName) != 0) return -1;
    for (int n = 0;; ++n) {
        // The worker's status is read before the key, so a job that has finished is reported even
        // if the exit key arrives in the same poll.
        if (const int status = GetDeleteStatus()) return status;
        if (menu_key() == KEY_MENU_EXIT) return 0;
        draw_menu_msgs(3, text(kProgress[n % 4]), 0);
        redraw_menu();
        ws_msleep(kPollMs);
    }
}

void update_playback_delete_row() {
    DBG("playbeck folder = %d\n", STA.playback_folder);
    // Row 1 of the playback top list is DELETE; its enabled flag depends on the folder and the
    // working settings.
    submenu_playback[1].enabled = playback_delete_enabled(STA.playback_folder, STA.usrcfg);
}
