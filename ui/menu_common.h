// The general menu's supporting functions: month lengths, the date
// editor's field steps, setting the clocks, the confirmation of a new date
// and time, the icons after a reset, the menu's default settings, the
// daylight-saving text and the time-zone chooser (also used by the
// first-start dialog).
#pragma once

#include <ctime>
#include <string>

#include "core/orlin.h"
#include "ui/menu_handlers.h"

// The language rows: "ENGLISH", "KOREAN", "RUSSIAN", "SPANISH".
extern const MenuChoice kLanguageChoice;

// Days of a month (1-12) of a year; 0 for any other month.
int calcdaysum(int year, int month);

// The date editor's six fields: year (2009-2037), month, day, hour, minute,
// second. Steps field (0-5) by delta (+1 or -1), wrapping within its
// bounds; a change of the month or the year brings the day within the new
// month. -1 for a field outside 0-5 (nothing changes), else 0.
int date_field_step(int fields[6], int field, int delta);

// Sets the system clock and the hardware clock to a local calendar time.
// 1, or 0 with an error line when either could not be set.
int do_set_times(struct tm* t);
// The confirmation of an edited date and time (a running clock, OK or
// CANCEL). 1 after BACK (the editor goes on), 0 after a choice, kMenuExit
// after the exit key or shutdown.
int set_commontime(struct tm t);
// The top rows' icons that follow the working settings.
void reset_menu_icon();

// Reset and factory default: the menu's default values for the settings the
// menu shows; every other setting keeps its value.
void SetMenuDefaults(UserConfig* cfg);

// "S : Mar,2nd,SUN,02:00" for a daylight-saving point (prefix "S" or "E");
// a field without a text shows as "--".
std::string dst_text(const char* prefix, const DST_STR& p);

// The time-zone chooser over the 39 zones of timezone_string, with its own
// cursor (one for the general menu, one for the first-start dialog).
struct ZoneChooser {
    int cursor = 0;
    // Puts the cursor on the zone of `offset` and shows its text on line 1,
    // or an empty line when no zone has that offset (the cursor stays).
    void show(int offset);
    // Runs the chooser's keys: the zone's minutes after OK (in *offset),
    // KEY_MENU_BACK after BACK, KEY_MENU_EXIT after the exit key or shutdown.
    int run(int* offset);
};

// The chooser of the general menu and the one of the first-start dialog.
extern ZoneChooser g_commonZone;
extern ZoneChooser g_initZone;
