// The row handlers of the general menu, which every menu mode shows as its
// second top list: date and time, button beeps, flicker mode, reset, SD card
// format, language, the date format, the time zone, daylight saving, the
// firmware version. Clock, language, time zone, flicker mode and button
// beeps act at once; the other settings change in the working copy.
#define TRACE_TAG "WP_MENU__"
#include "ui/menu_common.h"

#include <cstdio>
#include <cstring>

#include "board/clock.h"
#include "board/trace.h"
#include "core/config.h"
#include "core/global.h"
#include "core/rtctime.h"
#include "media/aewb.h"
#include "ui/delete_worker.h"
#include "ui/gui.h"
#include "ui/menu_draw.h"
#include "ui/menu_handlers.h"
#include "ui/menu_tree.h"
#include "ui/resstr.h"
#include "ui/status.h"
#include "ui/uitools.h"

namespace {

// The date editor's year range, which date_field_step wraps (2037 +1 gives 2009). set_commontime
// also uses it to keep its running clock between 1 January 2009 and 1 January 2038.
constexpr int kFirstYear = 2009, kLastYear = 2037;

// Row order of the language list: choice_value maps row i to kLanguages[i], so row 2 loads and
// stores LANGUAGE_RUSSIAN.
constexpr int kLanguages[] = {LANGUAGE_ENGLISH, LANGUAGE_KOREA, LANGUAGE_RUSSIAN,
                              LANGUAGE_SPANISH};
// The values the flicker row stores in flickerless, in row order; set_common_flickerless passes
// the stored value to aewb_flicker_mode.
constexpr int kFlickerModes[] = {0, 50, 60};
const MenuChoice kFlickerChoice = {kFlickerModes, 0, kKeepValue};

// The date editor's fields as last drawn.
int g_dateFields[6];

void drawDateFields(int selected) {
    // Draws all six fields from g_dateFields with field `selected` (0-5) highlighted, then
    // redraws, so callers must update g_dateFields first.
    const int* f = g_dateFields;
    draw_menu_times(f[0], f[1], f[2], f[3], f[4], f[5], selected);
    redraw_menu();
}

struct tm dateFieldsTm() {
    // Fields shift to struct tm's conventions, e.g. 2024/03/05 gives tm_year 124, tm_mon 2;
    // weekday and year day stay zero because mktime does not need them.
    struct tm t = {};
    t.tm_year = g_dateFields[0] - 1900;
    t.tm_mon = g_dateFields[1] - 1;
    t.tm_mday = g_dateFields[2];
    t.tm_hour = g_dateFields[3];
    t.tm_min = g_dateFields[4];
    t.tm_sec = g_dateFields[5];
    return t;
}

// A local calendar time as seconds; the calendar's daylight saving decides
// the hour's meaning, so the time is taken as shown.
time_t localSeconds(struct tm t) {
    t.tm_isdst = -1;
    // mktime returns time_t(-1) when the calendar time cannot be represented, which do_set_times
    // checks before touching any clock.
    return mktime(&t);
}

// 1 January of a year, 00:00:00 local time.
time_t newYear(int year) {
    struct tm t = {};
    // The day must be 1: a zeroed tm_mday of 0 would normalise to 31 December of the year before.
    t.tm_mday = 1;
    t.tm_year = year - 1900;
    return localSeconds(t);
}

struct tm localCalendar(time_t t) {
    struct tm c = {};
    // The reentrant localtime_r writes into the caller's struct rather than a shared static one.
    localtime_r(&t, &c);
    return c;
}

std::string timeText(const struct tm& t) {
    char s[48];
    // Produces e.g. "2024/03/05 07:09:00"; the buffer leaves room for fields wider than their
    // padding.
    std::snprintf(s, sizeof s, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return s;
}

// A row that only shows something: apply closes the list, draw shows it on
// the cursor row, without arrows.
template <typename Show>
int displayRow(int idx, int selected, int val, Show show) {
    // Every request other than apply, and a draw for a row not under the cursor, returns 0 without
    // drawing.
    if (val == kMenuApply) {
        trace_apply(idx, selected);
        return kMenuDone;
    }
    if (val != kMenuDraw || !selected) return 0;
    show();
    show_arrows(false);
    redraw_menu();
    return 0;
}

// The end screen of a reset: the title, two lines, 1 s, then the icons that
// follow the new settings.
void showResetDone(int titleId, int line1, int line2) {
    // Callers hide the arrows before this screen; after the one-second pause the arrows come back
    // and reset_menu_icon makes the top row icons match the reset values.
    draw_menu_title(titleId);
    draw_menu_msgs(1, text(line1), 0);
    draw_menu_msgs(2, text(line2), 0);
    redraw_menu();
    ws_sleep(1);
    show_arrows(true);
    reset_menu_icon();
}

// The menu's defaults in the working copy; the button beeps among them act
// at once, as their own row does.
void resetWorkingCopy() {
    // Only the fields listed in SetMenuDefaults change; the beep setting is pushed to the sound
    // code at once so the next key press already uses it.
    SetMenuDefaults(&STA.usrcfg);
    SetOperationSound(STA.usrcfg.operationSound);
}

int zoneCount() {
    // Counts entries up to the first one whose enabled flag is false; ZoneChooser::run takes the
    // last index from this count.
    int n = 0;
    while (timezone_string[n].enabled) ++n;
    return n;
}

void showZoneText(int zone) {
    const char* s = timezone_string[zone].data_string;
    if (std::strlen(s) > 1) draw_menu_msgs(1, s, 1);
}

}  // namespace

const MenuChoice kLanguageChoice = {kLanguages, 0, 0};
// Each chooser keeps its own cursor, so moving through zones in one place does not move the other;
// MenuResetState resets both.
ZoneChooser g_commonZone;
ZoneChooser g_initZone;

int calcdaysum(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    // Gregorian rule: 2024 and 2000 are leap years, 2100 is not, so calcdaysum(2100, 2) gives 28.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int date_field_step(int fields[6], int field, int delta) {
    // The range check comes before any index into fields, so a bad field changes nothing.
    if (field < 0 || field > 5) return -1;
    // These defaults serve the minute and second fields (4 and 5); the hour only lowers the top
    // bound to 23.
    int lo = 0, hi = 59;
    switch (field) {
    case 0: lo = kFirstYear; hi = kLastYear; break;
    case 1: lo = 1; hi = 12; break;
    // The day's top bound follows the current year and month, e.g. 2023/02 gives 28, so stepping
    // up from 28 wraps to 1.
    case 2: lo = 1; hi = calcdaysum(fields[0], fields[1]); break;
    case 3: hi = 23; break;
    default: break;
    }
    int v = fields[field] + delta;
    // Out-of-range values wrap to the other end: month 12 +1 gives 1, year 2009 -1 gives 2037.
    if (v < lo) v = hi;
    if (v > hi) v = lo;
    fields[field] = v;
    // A shorter month (or February of a common year) takes the day along,
    // so the clock is never set to a date that was not shown.
    if (field <= 1) {
        // For example, 2024/01/31 with the month stepped up becomes 2024/02/31, and the day is
        // clamped to 29.
        const int days = calcdaysum(fields[0], fields[1]);
        if (fields[2] > days) fields[2] = days;
    }
    return 0;
}

int do_set_times(struct tm* t) {
    // The edited time is read as local time with daylight saving decided by the calendar rules,
    // the same way set_commontime shows it.
    const time_t secs = localSeconds(*t);
    if (secs == time_t(-1)) {
        ERR("do_set_times: no such local time %s\n", timeText(*t).c_str());
        return 0;
    }
    // Both clocks are tried even when the first one fails, so a failure in one still lets the
    // other be set; the result is 1 only if both succeed.
    int ok = 1;
    const timeval tv = {secs, 0};
    if (ws_settimeofday(&tv) != 0) {
        ERR("do_set_times: failed to set the system clock\n");
        ok = 0;
    }
    if (rtc_settime(secs) != 0) {
        ERR("do_set_times: failed to set the hardware clock\n");
        ok = 0;
    }
    return ok;
}

int set_commontime(struct tm t) {
    const time_t start = newYear(kFirstYear);
    // The shown clock wraps within [start, end), so it never displays a year the editor cannot
    // set.
    const time_t end = newYear(kLastYear + 1);
    ScreenState state(4, 102);
    // Only the year is replaced when it is out of range; the other fields stay as edited.
    if (t.tm_year + 1900 < kFirstYear || t.tm_year + 1900 > kLastYear) t.tm_year = kFirstYear - 1900;
    // Seconds of the time on screen. It advances with the wall clock while the user decides, and
    // OK sets this advanced time, not the time as first edited.
    time_t shown = localSeconds(t);

    DBG("%s\n", timeText(t).c_str());
    draw_menu_title(IDS_WS_TIME);
    draw_menu_msgs(0, timeText(localCalendar(shown)).c_str(), 0);
    draw_menu_msgs(1, text(IDS_WS_MSG_TIMECHAHGE1), 0);
    draw_menu_msgs(2, text(IDS_WS_MSG_TIMECHAHGE2), 0);
    draw_menu_items(3, 1, text(IDS_WS_OK), nullptr, 0, 1, 1, 0);
    draw_menu_items(4, 0, text(IDS_WS_CANCEL), nullptr, 0, 1, 1, 0);
    show_ok_back(true);
    show_left_right(false);
    draw_menu_page(2, 2);
    // Only these two rows can take the cursor; 7 - item swaps 3 and 4, so UP and DOWN both toggle.
    int item = 3;  // 3 "OK", 4 "CANCEL"
    draw_cursor(1, item);
    redraw_menu();
    DBG("item_idx %d\n", item);

    // The wall-clock second up to which `shown` has been advanced.
    time_t last = ws_time(nullptr);
    for (;;) {
        const int key = menu_key();
        const time_t now = ws_time(nullptr);
        // If the system clock steps backwards, the baseline restarts at the new time instead of
        // waiting for the clock to reach the old value.
        if (now < last) last = now;
        if (now - last >= 1) {  // the shown clock runs on
            // Adds one second for each elapsed second, e.g. a key arriving 3 s later moves `shown`
            // on by 3; passing `end` wraps to `start`.
            for (; now - last >= 1; ++last)
                if (++shown >= end) shown = start;
            draw_menu_msgs(0, timeText(localCalendar(shown)).c_str(), 0);
            redraw_menu();
        }
        switch (key) {
        case KEY_MENU_EXIT:
            return kMenuExit;
        case KEY_MODE_OK: {
            DBG("KEY_MODE_OK - item_idx %d\n", item);
            if (item == 3) {
                // OK on row 3 sets the clocks to the ticking time on screen; OK on CANCEL (row 4)
                // returns 0 without setting anything.
                struct tm c = localCalendar(shown);
                do_set_times(&c);
            }
            return 0;
        }
        case KEY_MENU_BACK:
            DBG("KEY_MENU_BACK\n");
            // The title is drawn again before the editor resumes, because the editor redraws only
            // its fields.
            draw_menu_title(IDS_WS_TIME);
            return 1;
        case KEY_CURSOR_UP:
        case KEY_CURSOR_DOWN:
            item = 7 - item;
            DBG("%s\n", key == KEY_CURSOR_UP ? "KEY_CURSOR_UP" : "KEY_CURSOR_DOWN");
            draw_cursor(1, item);
            redraw_menu();
            break;
        default:
            break;
        }
    }
}

// The icons reflect the working copy STA.usrcfg, not saved settings.
void reset_menu_icon() { set_setting_icons(STA.usrcfg); }

void MenuResetState() {
    // Clears both top-level list cursors, both zone chooser cursors and the date fields, and
    // points row 9 of the movie record list back at menu_movierec_sensitvitysimple.
    menu_main_cur[0] = menu_main_cur[1] = Menu{};
    menu_movierecord[9].submenu = menu_movierec_sensitvitysimple;
    g_commonZone = g_initZone = ZoneChooser{};
    std::memset(g_dateFields, 0, sizeof g_dateFields);
}

void SetMenuDefaults(UserConfig* cfg) {
    // Pointers to the int32_t members that the menu shows; only these, plus the two
    // daylight-saving points below, are copied from the defaults.
    static constexpr int32_t UserConfig::*kShown[] = {
        &UserConfig::resolution,      &UserConfig::fps,            &UserConfig::recAudio,
        &UserConfig::triggerSound,    &UserConfig::normalOverwrite, &UserConfig::recswOverwrite,
        &UserConfig::gsnrOverwrite,   &UserConfig::lcdAutoOff,     &UserConfig::accSen,
        &UserConfig::accSenX,         &UserConfig::accSenY,        &UserConfig::accSenZ,
        &UserConfig::delayedOff,      &UserConfig::parking_mode,   &UserConfig::photoResolution,
        &UserConfig::playAudio,       &UserConfig::playBackVolume, &UserConfig::operationSound,
        &UserConfig::flickerless,     &UserConfig::dateFormat,     &UserConfig::timeFormat,
        &UserConfig::dstEnable,
    };
    // The defaults are built in a separate UserConfig, so every field of cfg outside this list
    // keeps its value.
    UserConfig defaults;
    SetDefaultParameterTmp(&defaults);
    for (auto field : kShown) cfg->*field = defaults.*field;
    // The daylight-saving points are DST_STR values, not int32_t, so they cannot go in the
    // member-pointer array and are copied one by one.
    cfg->dstStart = defaults.dstStart;
    cfg->dstEnd = defaults.dstEnd;
}

std::string dst_text(const char* prefix, const DST_STR& p) {
    auto name = [](const MenuItem* list, int count, int i) {
        // An index outside the list shows "--". Month and week are 1-based in DST_STR and are
        // shifted down, while wday is already 0-based, so month 3 reads item_month[2].
        return i >= 0 && i < count ? text(list[i].name) : "--";
    };
    char s[96];
    std::snprintf(s, sizeof s, "%s : %s,%s,%s,%02d:00", prefix, name(item_month, 12, p.month - 1),
                  name(item_ordinal_number, 5, p.week - 1), name(item_week, 7, p.wday), p.hour);
    return s;
}

void ZoneChooser::show(int offset) {
    // Searches in table order and stops at the first disabled entry, as zoneCount does; the first
    // zone with a matching data_id wins.
    for (int zone = 0; timezone_string[zone].enabled; ++zone) {
        if (timezone_string[zone].data_id != offset) continue;
        cursor = zone;
        showZoneText(zone);
        return;
    }
    draw_menu_msgs(1, nullptr, 1);
}

int ZoneChooser::run(int* offset) {
    const int last = zoneCount() - 1;
    // A cursor outside the table falls back to the first zone.
    if (cursor < 0 || cursor > last) cursor = 0;
    draw_cursor(1, 1);
    show_arrows(true);
    redraw_menu();
    DBG("KEY_MODE_OK\n");
    for (;;) {
        const int key = menu_key();
        switch (key) {
        case KEY_MENU_EXIT:
            return key;
        case KEY_CURSOR_UP:
        case KEY_CURSOR_DOWN:
            if (key == KEY_CURSOR_UP) {
                DBG("KEY_CURSOR_UP\n");
                // The list does not wrap: UP stops at the first zone and DOWN at the last.
                if (cursor > 0) --cursor;
            } else {
                DBG("KEY_CURSOR_DOWN\n");
                if (cursor < last) ++cursor;
            }
            showZoneText(cursor);
            redraw_menu();
            break;
        case KEY_MODE_OK:
            DBG("KEY_MODE_OK\n");
            *offset = timezone_string[cursor].data_id;
            return key;
        case KEY_MENU_BACK:
            DBG("KEY_MENU_BACK\n");
            return key;
        default:
            break;
        }
    }
}

int func_common(Menu*, SubMenu*, int idx, int selected, int val) {
    // Only apply opens the row's list; every other request returns 0.
    if (val != kMenuApply) return 0;
    trace_apply(idx, selected);
    Menu* list = prepare_menu_list(menu_common, 11, idx, 4, idx + 1);
    // Row 0 is the date editor. It uses LEFT and RIGHT hints instead of OK and BACK and shows page
    // 1 of 2.
    if (idx == 0) {  // the date editor: LEFT and RIGHT step through the fields
        show_ok_back(false);
        show_left_right(true);
        draw_menu_page(1, 2);
    }
    show_arrows(!(idx == 6 || idx == 8 || idx == 9));
    redraw_menu();
    // Rows 0 and 7 go through move_itemlist on the list's current submenu; every other row goes
    // through main_menu_operation.
    const int ret = idx == 0 || idx == 7
                        ? move_itemlist(list, &list->submenu[list->curr_menu], 0)
                        : main_menu_operation(list);
    DBG("idx = %d, ret  = %d\n", idx, ret);
    // After the list closes, the default hints are restored and the check mark, the version image
    // and every submenu icon of the general menu are hidden.
    show_ok_back(true);
    show_arrows(true);
    show_left_right(false);
    hide_setting_image(ndx_checkbox);
    hide_setting_image(ndx_quorvani);
    for (const Menu& m : menu_common)
        for (int i = 0; i < m.total_menu; ++i) hide_icon(m.submenu[i].icon_idx);
    // Zeroing the screen ids also ends any kScreenShifts match and the date editor's fixed page
    // number in menu_draw.cpp.
    STA.window_id = STA.item_id = 0;
    return closed_list_result(ret);
}

int set_common_beep(Menu* menu, SubMenu*, int idx, int selected, int val) {
    const int r = choice_setting(kOnOffChoice, &UserConfig::operationSound, "operationSound", menu,
                                 idx, selected, val);
    // choice_setting handles both draw and apply; on apply the new beep setting takes effect at
    // once.
    if (val == kMenuApply) SetOperationSound(STA.usrcfg.operationSound);
    return r;
}

int set_common_flickerless(Menu* menu, SubMenu*, int idx, int selected, int val) {
    const int r = choice_setting(kFlickerChoice, &UserConfig::flickerless, "flickerless", menu, idx,
                                 selected, val);
    // The new flicker value goes to the AE/AWB code at once, together with the current resolution.
    if (val == kMenuApply) aewb_flicker_mode(STA.usrcfg.flickerless, STA.usrcfg.resolution);
    return r;
}

int set_common_language(Menu* menu, SubMenu*, int idx, int selected, int val) {
    // Draw and other requests go to choice_request, which starts from the current language index.
    if (val != kMenuApply) return choice_request(kLanguageChoice, gbl.language_idx, menu, idx, val);
    trace_apply(idx, selected);
    // The chosen language is stored, its resources are loaded so later drawing uses them, and it
    // is written to the INI file.
    const int language = choice_value(kLanguageChoice, idx, 0);
    gbl.language_idx = language;
    LoadResINI(language);
    WriteLanguageINI(language);
    return kMenuDone;
}

int set_common_time(Menu*, SubMenu*, int idx, int selected, int val) {
    // A draw fills the editor's fields from the current local time and highlights the year.
    if (val == kMenuDraw) {
        if (!selected) return 0;
        const struct tm now = localCalendar(ws_time(nullptr));
        DBG("(0)localtime : %04d/%02d/%02d[%d] %02d:%02d:%02d\n", now.tm_year + 1900,
            now.tm_mon + 1, now.tm_mday, now.tm_wday, now.tm_hour, now.tm_min, now.tm_sec);
        const int fields[6] = {now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                               now.tm_hour,        now.tm_min,     now.tm_sec};
        std::memcpy(g_dateFields, fields, sizeof fields);
        drawDateFields(0);
        return 0;
    }
    if (val != kMenuApply) return 0;
    DBG("idx = %d, selected = %d, val = %d\n", idx, selected, val);
    // The editor's key loop runs only when this row is under the cursor.
    if (!selected) return 0;
    DBG("KEY_MODE_OK\n");
    // Index (0-5) of the highlighted field: year, month, day, hour, minute, second.
    int field = 0;
    for (;;) {
        const int key = menu_key();
        switch (key) {
        case KEY_MENU_EXIT:
            return kMenuExit;
        case KEY_MODE_OK: {
            // OK moves on one field; on the seconds field it opens the confirmation with the
            // edited values.
            if (field < 5) {
                drawDateFields(++field);
                break;
            }
            const int confirmed = set_commontime(dateFieldsTm());
            // kMenuExit passes up. 0 (OK or CANCEL chosen) closes the editor. 1 (BACK) redraws the
            // editor on the seconds field with its own hints, because the confirmation changed
            // them.
            if (confirmed == kMenuExit) return kMenuExit;
            if (confirmed != 1) return 0;
            drawDateFields(5);  // back from the confirmation: on the seconds
            show_ok_back(false);
            show_left_right(true);
            draw_menu_page(1, 2);
            redraw_menu();
            break;
        }
        case KEY_MENU_BACK:
            // BACK moves one field left and wraps from the year to the seconds.
            field = field == 0 ? 5 : field - 1;
            drawDateFields(field);
            break;
        case KEY_CURSOR_UP:
        case KEY_CURSOR_DOWN:
            // UP adds 1 and DOWN subtracts 1; a nonzero result occurs only for a field outside
            // 0-5.
            if (date_field_step(g_dateFields, field, key == KEY_CURSOR_UP ? 1 : -1) != 0)
                DBG("error : set_time_postime %d\n", field);
            drawDateFields(field);
            break;
        default:
            break;
        }
    }
}

int set_common_default_setting(Menu*, SubMenu*, int idx, int selected, int val) {
    if (val != kMenuApply) return 0;
    trace_apply(idx, selected);
    // Row 0 cancels and row 1 resets; any other row does nothing.
    if (idx == 0) return kMenuCancel;
    if (idx != 1) return 0;
    DBG("set_common_default_setting.............\n");
    resetWorkingCopy();
    const UserConfig& cfg = STA.usrcfg;
    // The time zone is applied again with the current offset and the reset daylight-saving points,
    // so the new DST rules act at once.
    SetupTimezone(gbl.timeOffset, cfg.dstEnable, cfg.dstStart, cfg.dstEnd);
    show_arrows(false);
    showResetDone(IDS_WS_DEFAULTSETTING, IDS_WS_MSG_DEFAULTSET1, IDS_WS_MSG_DEFAULTSET2);
    return kMenuDone;
}

int set_common_factory_default(Menu*, SubMenu*, int idx, int selected, int val) {
    if (val != kMenuApply) return 0;
    trace_apply(idx, selected);
    if (idx == 0) return kMenuCancel;
    if (idx != 1) return 0;
    DBG("set_common_factory_default.............\n");
    resetWorkingCopy();
    show_arrows(false);
    // The language switches to English and its resources load before showResetDone, so the end
    // screen is already drawn in English.
    gbl.language_idx = LANGUAGE_ENGLISH;
    LoadResINI(LANGUAGE_ENGLISH);
    gbl.timeOffset = 0;
    const UserConfig& cfg = STA.usrcfg;
    // The zone offset returns to 0 in memory and in the clock setup, and RemoveLocalizationINI
    // deletes the stored localization.
    SetupTimezone(0, cfg.dstEnable, cfg.dstStart, cfg.dstEnd);
    RemoveLocalizationINI();
    showResetDone(IDS_WS_FACTORYDEFAULT, IDS_WS_MSG_FACTORY_DEFAULTSET1,
                  IDS_WS_MSG_FACTORY_DEFAULTSET2);
    return kMenuDone;
}

int set_common_sd_format(Menu*, SubMenu*, int idx, int selected, int val) {
    if (val != kMenuApply) return 0;
    // Row 0 closes the list and row 1 starts the format; any other row does nothing.
    if (idx == 0) return kMenuDone;
    if (idx != 1) return 0;
    trace_apply(idx, selected);
    ScreenState state(STA.window_id, STA.item_id);
    DBG("STA.window_id = %d, STA.item_id = %d\n", STA.window_id, STA.item_id);
    const int answer = confirm_cancel_ok(
        IDS_WS_SDFORMATCONFIRM, {IDS_WS_MSG_CONFIRM1, IDS_WS_MSG_CONFIRM2, IDS_WS_MSG_CONFIRM3}, 1);
    // An exit ends the menu and a cancel goes back one level; only OK carries on to the format.
    if (answer == kConfirmExit) return kMenuExit;
    if (answer == kConfirmCancel) return kMenuBack;
    DBG("format.........\n");
    show_ok_back(false);
    show_arrows(false);
    draw_menu_title(IDS_WS_SDFORMAT);
    for (int line = 1; line <= 3; ++line)
        draw_menu_msgs(line, text(IDS_WS_MSG_WAIT_FORMAT1 + line - 1), 0);
    redraw_menu();
    const int status = run_delete_job(DELETE_MODE_FORMAT);
    if (status == 0) return kMenuExit;
    show_ok_back(true);
    if (status == 1) {
        for (int line = 1; line <= 3; ++line)
            draw_menu_msgs(line, text(IDS_WS_MSG_FORMATTED1 + line - 1), 0);
        redraw_menu();
        if (menu_wait_key(6, {KEY_MODE_OK}) == KEY_MENU_EXIT) return kMenuExit;
    } else {
        for (int line = 0; line <= 4; ++line)
            draw_menu_msgs(line, text(IDS_WS_MSG_ERROR_FORMAT1 + line), 0);
        redraw_menu();
        if (menu_wait_key(0, {KEY_MODE_OK, KEY_MENU_BACK}) == KEY_MENU_EXIT) return kMenuExit;
    }
    show_arrows(true);
    // In playback mode the delete row is refreshed, because the card's contents have changed.
    if (STA.current_mode == UI_MODE_PLAYBACK) update_playback_delete_row();
    return kMenuCancel;
}

int set_common_datetimeformat(Menu*, SubMenu*, int idx, int selected, int val) {
    return displayRow(idx, selected, val, [] {
        const UserConfig& cfg = STA.usrcfg;
        // DATE_MDY and DATE_DMY have their own texts; any other value shows year-month-day. A
        // nonzero timeFormat adds "12H", otherwise "24H".
        const int id = cfg.dateFormat == DATE_MDY   ? IDS_WS_MMDDYYYY
                       : cfg.dateFormat == DATE_DMY ? IDS_WS_DDMMYYYY
                                                    : IDS_WS_YYYYMMDD;
        char s[64];
        std::snprintf(s, sizeof s, cfg.timeFormat ? "%s 12H" : "%s 24H", text(id));
        draw_menu_msgs(1, s, 1);
    });
}

int set_common_dst(Menu*, SubMenu*, int idx, int selected, int val) {
    return displayRow(idx, selected, val, [] {
        const UserConfig& cfg = STA.usrcfg;
        if (!cfg.dstEnable) {
            draw_menu_msgs(1, text(IDS_WS_OFF), 1);
            return;
        }
        draw_menu_msgs(1, dst_text("S", cfg.dstStart).c_str(), 0);
        draw_menu_msgs(2, dst_text("E", cfg.dstEnd).c_str(), 0);
    });
}

int set_common_version(Menu*, SubMenu*, int idx, int selected, int val) {
    return displayRow(idx, selected, val, [] {
        // The version image is hidden again by func_common when the list closes.
        show_setting_image(ndx_quorvani);
        char s[64];
        std::snprintf(s, sizeof s, "Ver.%s", STA.version);
        draw_menu_msgs(3, s, 1);
    });
}

int set_common_vehicleid(Menu*, SubMenu*, int idx, int selected, int val) {
    // Shows the same fixed text each time.
    return displayRow(idx, selected, val, [] { draw_menu_msgs(1, "wpan", 1); });
}

int set_common_timezone(Menu*, SubMenu*, int idx, int selected, int val) {
    ZoneChooser& chooser = g_commonZone;
    if (val == kMenuDraw) {
        // A draw puts the chooser on the zone of the current offset and shows its text.
        if (!selected) return 0;
        chooser.show(gbl.timeOffset);
        trace_apply(idx, selected);
        redraw_menu();
        return 0;
    }
    if (val != kMenuApply) return 0;
    trace_apply(idx, selected);
    if (!selected) return 0;
    int offset = 0;
    switch (chooser.run(&offset)) {
    case KEY_MODE_OK: {
        // The offset is stored in memory and in the INI file, and the clock setup is redone with
        // the current DST settings.
        gbl.timeOffset = offset;
        WriteTimeOffsetINI(offset);
        const UserConfig& cfg = STA.usrcfg;
        SetupTimezone(offset, cfg.dstEnable, cfg.dstStart, cfg.dstEnd);
        return kMenuDone;
    }
    // BACK closes the row without changing the zone; any other result (exit) returns kMenuExit.
    case KEY_MENU_BACK:
        return kMenuDone;
    default:
        return kMenuExit;
    }
}
