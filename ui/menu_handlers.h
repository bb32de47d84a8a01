// What the settings menu's row handlers share: the choice lists (a value
// per row, the check mark on the row of the current value), the timed key
// waits of the notice and completion screens, the screen-state save of a
// confirmation, and the deletion/format job with its progress line.
#pragma once

#include <climits>
#include <initializer_list>
#include <span>

#include "ui/wp_menu.h"

// One value per row; a value that no row holds shows on other_row, a row
// outside the list stores other_value (kKeepValue: the value stays).
struct MenuChoice {
    std::span<const int> values;
    int other_row;
    int other_value;
};
inline constexpr int kKeepValue = INT_MIN;

int choice_row(const MenuChoice& c, int value);
int choice_value(const MenuChoice& c, int row, int old);
// The initialise and draw requests of a choice handler over the current
// value: initialise puts the list's cursor on its row, draw puts the check
// mark on that row; a row past the list's rows is row 0. Returns 0.
int choice_request(const MenuChoice& c, int value, Menu* menu, int idx, int val);
// A choice handler on a field of the working settings: initialise, draw,
// and apply (store the row's value, print "STA.usrcfg.<name> = value",
// return 1).
int choice_setting(const MenuChoice& c, int32_t UserConfig::*field, const char* name, Menu* menu,
                   int idx, int selected, int val);

// The apply trace line every handler prints first.
void trace_apply(int idx, int selected);

// On/off settings: "ON" stores 1, "OFF" 0; any non-zero value shows "ON".
extern const MenuChoice kOnOffChoice;

// Polls the keys `polls` times 200 ms apart (0: without end) until one of
// `ends` arrives. Returns that key, KEY_MENU_EXIT for the exit key or
// shutdown, or 0 when the polls ran out.
int menu_wait_key(int polls, std::initializer_list<int> ends);

// Sets a screen state for the life of a confirmation and restores the one
// before it.
class ScreenState {
public:
    ScreenState(int window_id, int item_id);
    ~ScreenState();
    ScreenState(const ScreenState&) = delete;
    ScreenState& operator=(const ScreenState&) = delete;

private:
    int window_id_, item_id_;
};

// A confirmation under a title and message lines (from line 0): the rows
// "CANCEL" (the cursor's start) and "OK" drawn at `depth`, UP and DOWN
// moving between them. Returns kConfirmOk for OK on "OK", kConfirmCancel
// for OK on "CANCEL" or BACK, kConfirmExit for the exit key or shutdown.
enum { kConfirmExit = -1, kConfirmCancel = 0, kConfirmOk = 1 };
int confirm_cancel_ok(int titleId, std::initializer_list<int> messages, int depth);

// Runs a job of the deletion worker (the playback folder and file of STA)
// while line 3 cycles through the waiting texts every 200 ms. Returns the
// worker's result (1 or -1), or 0 when the run shut down or the exit key
// came first (the worker then goes on by itself).
int run_delete_job(int mode);

// Recomputes the playback list's DELETE row from the current folder.
void update_playback_delete_row();
