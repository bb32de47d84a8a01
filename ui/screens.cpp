// The status screens: record, photo and playback, with their drawing
// elements and the REC and event blink.
#include "ui/screens.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "board/clock.h"
#include "core/global.h"
#include "gxlib/text.h"
#include "ui/gui.h"
#include "ui/resstr.h"
#include "ui/status.h"
#include "ui/uitools.h"

#define TRACE_TAG "WP_MENU__"
#include "board/trace.h"

namespace {

// Same magenta as kKey but opaque. Single-area wipes use this one, while whole-surface and
// icon-canvas clears use kKey, whose alpha is 0.
constexpr color_t kKeyOpaque{255, 0, 255, 255};  // wipes: shows as the key on the OSD
constexpr color_t kKey{255, 0, 255, 0};
constexpr color_t kBlack{0, 0, 0, 255};
constexpr color_t kWhite{255, 255, 255, 255};
// Font index handed to Draw_Text for every font-drawn text on these screens.
constexpr int live_font = 0;
// One character cell of the digit strip. drawDigits reads the cell for character index i from
// strip column i * kCellW and advances x by kCellW for each drawn character.
constexpr int kCellW = 10, kCellH = 16;
// Right-aligned digit texts end here. A text of five drawable characters starts at 310 - 5 * 10 =
// 260.
constexpr int kRightEdge = 310;

// A box in UI coordinates. wipe turns it into inclusive corners, and Refresh::flush shifts it by
// SCR_POSITION_X/Y to screen coordinates.
struct Area {
    int x, y, w, h;
};

// Maps a display index (ndxd_*) to the layer's item index. The result can be negative, which
// drawDigits and drawBand check before using it as a strip.
int item(int ndx) { return ndx_layer_display[ndx]; }

void setIcon(int ndx, bool visible) { gx_layer_visible(display_layer, item(ndx), visible ? 1 : 0); }

// Wipes a box on the background surface and on the canvas.
void wipe(Area a, color_t c = kKeyOpaque) {
    // Right and bottom are inclusive. kClockArea {10, 210, 220, 16} wipes x 10..229 and y 210..225
    // on both the background surface and the canvas.
    gx_clear_area(display_layer_bg, a.x, a.y, a.x + a.w - 1, a.y + a.h - 1, c);
    wp_clear_layer_canvas_rgn(display_layer, a.x, a.y, a.x + a.w - 1, a.y + a.h - 1, c);
}

// Digit-strip text from (x, y): each cell wiped on the canvas first, a
// character of char_table cut out of "number.png", the space a key box;
// other characters are skipped without advancing.
void drawDigits(int x, int y, const char* s) {
    const int strip = item(ndxd_number);
    // With no digit strip item or no layer, every drawable character still gets a wiped cell and
    // still advances x, so the text's footprint stays the same.
    dc_t* cells = strip >= 0 && display_layer ? display_layer->items[strip].dc : nullptr;
    for (; *s; ++s) {
        // The character's position in char_table is also its column in the strip image.
        const int idx = find_same_char(*s);
        if (idx < 0) continue;
        wp_clear_layer_canvas_rgn(display_layer, x, y, x + kCellW - 1, y + kCellH - 1, kKeyOpaque);
        if (idx == 16 || !cells)
            gx_clear_area(display_layer_bg, x, y, x + kCellW - 1, y + kCellH - 1, kKeyOpaque);
        else
            gx_bitblt(display_layer_bg, x, y, cells, idx * kCellW, 0, kCellW, kCellH);
        // Only characters found in char_table advance x, which matches how digitCells counts
        // width.
        x += kCellW;
    }
}

// The cells a digit-strip text takes.
int digitCells(const char* s) {
    // Counts the same characters drawDigits draws. drawDigitsRight therefore starts a text exactly
    // where it will end at kRightEdge.
    int cells = 0;
    for (const char* p = s; *p; ++p) cells += find_same_char(*p) >= 0;
    return cells;
}

void drawDigitsRight(int y, const char* s) { drawDigits(kRightEdge - kCellW * digitCells(s), y, s); }

// Text in the font into the background surface: align 0 centre, 1 left, 2 right.
void drawText(Area a, const char* s, int size, int align) {
    // Draws white on black into the background surface, not the canvas. The caller wipes the box
    // first.
    Draw_Text(live_font, a.x, a.y, a.w, a.h, s, display_layer_bg, size, 0, kWhite, kBlack, align);
}

std::string dateText(const struct tm& t) {
    char buf[32];
    const int y = t.tm_year + 1900, m = t.tm_mon + 1, d = t.tm_mday;
    // Any format value other than the three named ones falls to year/month/day. DATE_YDM puts the
    // day before the month.
    switch (STA.usrcfg.dateFormat) {
    case DATE_MDY: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", m, d, y); break;
    case DATE_DMY: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, m, y); break;
    case DATE_YDM: std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", y, d, m); break;
    default: std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", y, m, d); break;
    }
    return buf;
}

std::string timeText(const struct tm& t) {
    char buf[32];
    // Both branches start with a space, which separates the time from the date when
    // draw_display_currenttime joins them. %2d pads a one-digit hour with a space, not a zero.
    if (STA.usrcfg.timeFormat != TIME_12H) {
        std::snprintf(buf, sizeof buf, " %2d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
        return buf;
    }
    const bool pm = t.tm_hour >= 12;
    // Hour 0 shows as AM 12, hour 12 as PM 12, and hour 13 as PM 1.
    const int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    std::snprintf(buf, sizeof buf, " %s%2d:%02d:%02d", pm ? "PM" : "AM", hour, t.tm_min, t.tm_sec);
    return buf;
}

// Any nonzero fatal error code makes the counters below draw as zero and the play resolution band
// draw empty.
bool fatal() { return gblGetFatalErrorCode() != 0; }

// The band of resolution index r (2 and up) of "resolution.png" at (x, y).
void drawBand(int x, int y, int r) {
    // The box is wiped before any early return. An index below 2, such as the -1 that
    // draw_display_playresolution passes on a fatal error, leaves an empty box.
    wipe({x, y, 80, 16});
    const int strip = item(ndxd_resolution);
    if (r < 2 || strip < 0 || !display_layer) return;
    dc_t* bands = display_layer->items[strip].dc;
    // Bands are 16 rows apart starting at index 2. Index 4 reads source row 32, and an index past
    // the strip's height draws nothing.
    if ((r - 2) * 16 >= bands->height) return;
    gx_bitblt(display_layer_bg, x, y, bands, 0, (r - 2) * 16, 80, 16);
}

// Parses the date and time at the end of a recording's name
// ("..._YYYYMMDD_hhmmss.ext"); false when the name is too short or the
// places hold anything but digits.
bool nameTime(const char* name, struct tm* t) {
    const size_t n = std::strlen(name);
    // The last 19 characters must hold 8 digits (date), one unchecked character, 6 digits (time)
    // and 4 more unchecked characters. Field values are not range-checked here.
    if (n < 19) return false;
    const char* p = name + n - 19;
    // Parses len digits starting at offset from p. It fails on the first non-digit and leaves *out
    // untouched in that case.
    auto num = [p](int from, int len, int* out) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            if (p[i] < '0' || p[i] > '9') return false;
            v = v * 10 + (p[i] - '0');
        }
        *out = v;
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!num(0, 4, &year) || !num(4, 2, &month) || !num(6, 2, &day) || !num(9, 2, &hour) ||
        !num(11, 2, &minute) || !num(13, 2, &second))
        return false;
    *t = tm{};
    t->tm_year = year - 1900;
    t->tm_mon = month - 1;
    t->tm_mday = day;
    t->tm_hour = hour;
    t->tm_min = minute;
    t->tm_sec = second;
    // Lets mktime decide whether daylight saving applies when draw_display_recordedtime normalises
    // the time.
    t->tm_isdst = -1;
    return true;
}

// Each draw_display_* function wipes its own box before drawing, and the refresh functions pass
// the same box to Refresh so that exactly that region is redrawn.
constexpr Area kClockArea{10, 210, 220, 16};
constexpr Area kRecordingTimeArea{260, 10, 50, 16};
// Shares its right part with kRecordingTimeArea. The live screen uses this box and the record
// screen uses the recording time box.
constexpr Area kRecordableTimeArea{230, 10, 80, 16};
constexpr Area kResolutionArea{230, 40, 80, 16};
constexpr Area kPlayResolutionArea{230, 10, 80, 16};
constexpr Area kZoomArea{290, 70, 20, 16};
// Three cells wide. A count of four digits or more reaches left of this box, which drawPhotoNum
// handles.
constexpr Area kPhotoNumArea{280, 10, 30, 16};
constexpr Area kPlayTimeArea{260, 40, 50, 16};
constexpr Area kRecordedDateArea{200, 140, 110, 16};
constexpr Area kRecordedTimeArea{200, 170, 110, 16};
constexpr Area kPlayFileArea{220, 10, 90, 16};
constexpr Area kSensorOverlayArea{0, 160, 320, 42};
constexpr Area kGpsOverlayArea{0, 60, 320, 90};
constexpr Area kAgcOverlayArea{20, 40, 100, 20};

// --- Screen building blocks -------------------------------------------------

// Hides every visible display item 1-30 and wipes its canvas rectangle.
void hideIcons() {
    // Only items that are visible are touched. Each hidden item's canvas is cleared with the
    // transparent key.
    for (int n = ndxd_movie_camera; n < ndxd_end; ++n) {
        if (!gx_layer_isvisible(display_layer, item(n))) continue;
        gx_layer_visible(display_layer, item(n), 0);
        wp_clear_layer_canvas(display_layer, item(n), kKey);
    }
}

// Wipes the background item's canvas rectangle and the output under it.
void wipeBackgroundItem(color_t c) {
    wp_clear_layer_canvas(display_layer, item(ndxd_background), c);
    wp_clear_layer_output(display_layer, item(ndxd_background), SCR_POSITION_X, SCR_POSITION_Y, c);
}

// Step 1 of the record and photo screens: nothing left of the last screen.
void clearScreen() {
    // The order matters: icons are hidden and their canvases cleared first, then the background
    // item and the whole background surface are cleared to the key.
    hideIcons();
    wipeBackgroundItem(kKey);
    gx_clear(display_layer_bg, kKey);
}

void showBattery() {
    // All battery icons are hidden first, so at most one shows. Status s shows icon
    // ndxd_batt_error + s, and s = 1 gives the icon right after ndxd_batt_error.
    for (int n = ndxd_batt_error; n <= ndxd_batt3; ++n) setIcon(n, false);
    const int s = STA.battery_status;
    // Status 2 with battery_blink at 1 shows no icon. This is the dark half of the low-battery
    // blink that refreshBattery keeps redrawing.
    if (s > 0 && s <= 6 && !(s == 2 && STA.battery_blink == 1)) setIcon(ndxd_batt_error + s, true);
}

void showGps() {
    // gps_status 1 shows the enabled icon, 2 the disabled icon, and any other value neither.
    setIcon(ndxd_GPS_enable, STA.gps_status == 1);
    setIcon(ndxd_GPS_disable, STA.gps_status == 2);
}

// The TV screen's bars left and right of the UI.
void sideBars(color_t c) {
    // Does nothing when gx_fb_idx is 0. Otherwise it fills columns 0..20 and 340..360 of the
    // screen surface.
    if (!gx_fb_idx) return;
    gx_clear_area(dc_screen, 0, 0, 20, 320, c);
    gx_clear_area(dc_screen, 340, 0, 360, 320, c);
}

void showFolderIcons() {
    // Folder 3 shows the photo type icon and every other folder the movie icon. Folder 1 adds the
    // G-sensor event icon and folder 2 the record-key event icon.
    setIcon(STA.playback_folder == 3 ? ndxd_filetype_photo : ndxd_filetype_movie, true);
    if (STA.playback_folder == 1) setIcon(ndxd_G_evnet2, true);
    if (STA.playback_folder == 2) setIcon(ndxd_onetouch_event, true);
}

// The areas a refresh changed reach the screen: the icons' pending
// rectangle first, then each redrawn text area with everything visible in it.
class Refresh {
public:
    // Areas are only collected here. Nothing reaches the screen until flush, and a duplicate area
    // is simply redrawn twice.
    void area(Area a) { areas_.push_back(a); }
    int flush() {
        if (!display_layer) return 0;
        // inv_left >= 0 marks a pending invalid rectangle left by icon visibility changes. It is
        // redrawn before the text areas.
        if (display_layer->inv_left >= 0) gx_layer_redraw(display_layer);
        for (const Area& a : areas_)
            gx_layer_redraw_rgn(display_layer, SCR_POSITION_X + a.x, SCR_POSITION_Y + a.y, a.w, a.h);
        // Always 0, which the refresh_display_* functions pass on as their result.
        return 0;
    }

private:
    std::vector<Area> areas_;
};

// Remembered values of one screen; -1 forces a redraw.
struct Memory {
    int sec = -1;
    // Starts at 0, not -1, so a recordable time of 0 on the first live refresh after a reset is
    // not redrawn.
    int recordable = 0;
    int recording = -1, resolution = -1, zoom = -1, gps = -1, battery = -1, blink = -1;
    int photoNum = -1, playTime = -1, playResolution = -1, playMode = -1;
    int normalRecord = -1, gsnrRecord = -1, recswRecord = -1;
    int full[3] = {-1, -1, -1};
    int overwrite[3] = {-1, -1, -1};
    // Any real file name, including an empty one, differs from this, so the first playback refresh
    // always draws the recorded time.
    std::string fileName = "\x01";  // no name yet
    // Blink state within the current second.
    int recPhase = -1;
    bool recOn = false;
    // Indexed 0 for the G-sensor event and 1 for the record-key event. Each flag marks that this
    // second's show or hide has already been done.
    bool eventShown[2] = {}, eventHidden[2] = {};
};

// One memory per screen, so switching screens does not hide changes from the other screens.
Memory g_rec, g_photo, g_play, g_play2;

// The battery icon: unchanged and not low, it stays; otherwise redrawn.
void refreshBattery(Memory& m) {
    // An unchanged status other than 2 needs nothing. Status 2 is redrawn whenever battery_blink
    // changes, which gives the blink.
    if (STA.battery_status == m.battery && STA.battery_status != 2) return;
    if (STA.battery_status == m.battery && STA.battery_blink == m.blink) return;
    showBattery();
    m.battery = STA.battery_status;
    m.blink = STA.battery_blink;
}

void refreshGps(Memory& m) {
    if (STA.gps_status == m.gps) return;
    showGps();
    m.gps = STA.gps_status;
}

void refreshZoom(Memory& m, Refresh& r) {
    if (STA.zoom == m.zoom) return;
    draw_display_zoom(STA.zoom);
    r.area(kZoomArea);
    m.zoom = STA.zoom;
}

// The three recording kinds: normal, G-sensor event, record-key event.
struct Kind {
    int UserConfig::*overwriteSetting;
    int Status::*full;
    int Status::*overwrite;
    int fullIcon, overwriteIcon;
};
constexpr Kind kKinds[3] = {
    {&UserConfig::normalOverwrite, &Status::is_normal_full, &Status::is_normal_overwrite,
     ndxd_continuous_rec_full, ndxd_nomal_overwrite},
    {&UserConfig::gsnrOverwrite, &Status::is_gsnr_event_full, &Status::is_gsnr_event_overwrite,
     ndxd_G_event_full, ndxd_G_event_overwrite},
    {&UserConfig::recswOverwrite, &Status::is_recsw_event_full, &Status::is_recsw_event_overwrite,
     ndxd_onetouch_event_full, ndxd_onetouch_event_overwrite},
};

// Full icons (overwrite off) and, in the record mode, overwrite icons
// (overwrite on), each only on a change.
void refreshFolderIcons(Memory& m, bool recordMode) {
    for (int k = 0; k < 3; ++k) {
        const Kind& kind = kKinds[k];
        // With overwrite on, only the overwrite icon is considered, and only in record mode. With
        // overwrite off, only the full icon is considered.
        if (g_usrcfg.*kind.overwriteSetting) {
            if (!recordMode || STA.*kind.overwrite == m.overwrite[k]) continue;
            setIcon(kind.overwriteIcon, STA.*kind.overwrite != 0);
            m.overwrite[k] = STA.*kind.overwrite;
        } else if (STA.*kind.full != m.full[k]) {
            setIcon(kind.fullIcon, STA.*kind.full != 0);
            m.full[k] = STA.*kind.full;
        }
    }
}

// The REC icon of the record mode.
void refreshRecIcon(Memory& m, bool newSecond, const timeval& now) {
    const int recording = STA.is_normal_record;
    // Recording and not full: the icon toggles on every new second, so it is lit one second and
    // dark the next.
    if (recording && !STA.is_normal_full) {  // one second on, one off
        if (newSecond) {
            m.recOn = !m.recOn;
            setIcon(ndxd_rec, m.recOn);
        }
        m.normalRecord = recording;
        return;
    }
    // Recording stopped, or the folder is full: on a change of the recording flag, the icon goes
    // dark once.
    if (recording != m.normalRecord) {
        m.recOn = false;
        setIcon(ndxd_rec, false);
        m.normalRecord = recording;
    }
    // The full-folder blink runs only when events_kept_apart() returns true. Otherwise the icon
    // stays dark while full.
    if (!STA.is_normal_full || !events_kept_apart()) return;
    // Full: two blinks in even seconds, dark in odd ones.
    const long us = now.tv_usec;
    // In odd seconds the phase is 4, which is dark. In even seconds the phase is the quarter of
    // the second, for example 600000 µs gives phase 2. Phases 0 and 2 are lit, giving two 250 ms
    // flashes.
    const int phase = now.tv_sec % 2 ? 4 : us <= 249999 ? 0 : us <= 499999 ? 1 : us <= 749999 ? 2 : 3;
    // refreshClock sets recPhase to -1 on each new second, so the first call in a second always
    // sets the icon.
    if (phase == m.recPhase) return;
    m.recPhase = phase;
    const bool on = phase == 0 || phase == 2;
    if (on != m.recOn) setIcon(ndxd_rec, on);
    m.recOn = on;
}

// The G-sensor and record-key event icons: lit up to 699999 µs of each
// second while the event is recorded.
void refreshEventIcon(Memory& m, int k, int recorded, int* last, int icon, bool newSecond,
                      const timeval& now) {
    // The flags are cleared by refreshClock each second, so while the event is recorded the icon
    // is shown once per second and hidden once per second. Between 700000 and 700999 µs neither
    // happens.
    if (recorded) {
        if (now.tv_usec <= 699999 && !m.eventShown[k]) {
            setIcon(icon, true);
            m.eventShown[k] = true;
        } else if (now.tv_usec >= 701000 && !m.eventHidden[k]) {
            setIcon(icon, false);
            m.eventHidden[k] = true;
        }
        *last = recorded;
        return;
    }
    // After recording ends, the icon is hidden at the next new second if the last state seen was
    // different.
    if (newSecond && *last != recorded) {
        setIcon(icon, false);
        *last = recorded;
    }
}

void refreshClock(bool newSecond, Memory& m, Refresh& r) {
    if (!newSecond) return;
    draw_display_currenttime(0);
    r.area(kClockArea);
    // Clearing the per-second blink flags here ties the event and REC blinks to the clock's
    // second.
    m.eventShown[0] = m.eventShown[1] = m.eventHidden[0] = m.eventHidden[1] = false;
    m.recPhase = -1;
}

// Starts a refresh: the memory reset after a screen was built, the canvas
// wiped under the background item, the mode icon shown and redrawn, the
// clock redrawn on a new second. True on a new second (the time in *now).
bool beginRefresh(Memory& m, int modeIcon, Refresh& r, timeval* now) {
    // refresh_ui == 1 sets every remembered value back to its default. m.sec then differs from the
    // time, so everything is redrawn, the clock included.
    if (STA.refresh_ui == 1) m = Memory{};
    ws_gettimeofday(now);
    wp_clear_layer_canvas(display_layer, item(ndxd_background), kKey);
    setIcon(modeIcon, true);
    gx_layer_redraw_idx(display_layer, item(modeIcon), 0, 0, 0, 0, 0);
    // The caller stores now.tv_sec into m.sec at the end of its refresh, so the next call compares
    // against this call's second.
    const bool newSecond = now->tv_sec != m.sec;
    refreshClock(newSecond, m, r);
    return newSecond;
}

// Test overlays, once a second.
void refreshOverlays(bool newSecond, bool recordMode, Refresh& r) {
    if (!newSecond) return;
    // The G-sensor overlay is used only in record mode. Otherwise the ADC overlay is used. Both
    // share kSensorOverlayArea.
    if (recordMode && STA.gsnr_info) {
        draw_display_gsnr_info();
        r.area(kSensorOverlayArea);
    } else if (STA.adc_info) {
        draw_display_adc_info();
        r.area(kSensorOverlayArea);
    }
    if (STA.gps_info) {
        draw_display_gps_info();
        r.area(kGpsOverlayArea);
    }
    if (STA.agcTest) {
        draw_display_agc_info();
        r.area(kAgcOverlayArea);
    }
}

void showOverlays(bool recordMode) {
    if (recordMode && STA.gsnr_info)
        draw_display_gsnr_info();
    else if (STA.adc_info)
        draw_display_adc_info();
    if (STA.gps_info) draw_display_gps_info();
    if (STA.agcTest) draw_display_agc_info();
}

void drawRecordedTimes(const char* name, Refresh* r) {
    draw_display_recordedtime(0, name);
    if (!r) return;
    r->area(kRecordedDateArea);
    r->area(kRecordedTimeArea);
}

}  // namespace

// A zero character gives -1. Otherwise strchr would find the table's terminator and return its
// index.
int find_same_char(char c) {
    const char* p = c ? std::strchr(char_table, c) : nullptr;
    return p ? int(p - char_table) : -1;
}

// --- Drawing elements -------------------------------------------------------

void draw_display_currenttime(int) {
    // The int argument is unused. Local time is used, and the date and time are joined into one
    // digit-strip text.
    const time_t now = ws_time(nullptr);
    struct tm t{};
    localtime_r(&now, &t);
    wipe(kClockArea);
    drawDigits(kClockArea.x, kClockArea.y, (dateText(t) + timeText(t)).c_str());
}

void draw_display_recordingtime(int, int type, int seconds) {
    // A popup or a fatal error shows zero. Type 1 shows mm:ss with minutes wrapping at 60, so 3725
    // s shows 02:05. Any other type shows hh:mm:ss with hours wrapping at 24, so 90061 s shows
    // 01:01:01.
    if (STA.is_popup || fatal()) seconds = 0;
    char buf[48];
    if (type == 1) {
        std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60 % 60, seconds % 60);
        wipe(kRecordingTimeArea);
        drawDigits(kRecordingTimeArea.x, kRecordingTimeArea.y, buf);
    } else {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60,
                      seconds % 60);
        wipe(kRecordableTimeArea);
        drawDigits(kRecordableTimeArea.x, kRecordableTimeArea.y, buf);
    }
}

void draw_display_resolution(int index) { drawBand(kResolutionArea.x, kResolutionArea.y, index); }

void draw_display_playresolution(int index) {
    // -1 on a fatal error makes drawBand leave the box empty.
    drawBand(kPlayResolutionArea.x, kPlayResolutionArea.y, fatal() ? -1 : index);
}

void draw_display_zoom(int zoom) {
    wipe(kZoomArea);
    // Only zoom 2..9 draws, as "x2" to "x9". Any other value leaves the box wiped.
    if (zoom < 2 || zoom > 9) return;
    const char text[] = {'x', char('0' + zoom), '\0'};
    drawDigits(kZoomArea.x, kZoomArea.y, text);
}

namespace {

// The left edge of the photo count last drawn: a count of four digits or
// more reaches left of its box, and a shorter one drawn next must wipe it.
int g_photoNumLeft = kPhotoNumArea.x;

// Draws the photo count over what the last one covered; the area touched.
Area drawPhotoNum(int number) {
    if (fatal()) number = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d", number);
    // Right-aligned at kRightEdge but never right of the box's left edge. Count 12345 has five
    // cells, so left is 310 - 50 = 260.
    const int left = std::min(kPhotoNumArea.x, kRightEdge - kCellW * digitCells(buf));
    // Wipes from the further left of this count and the last one. After 12345 (left 260), a 7
    // still wipes from 260, and only then is the left edge stored as 280.
    const int x = std::min(left, g_photoNumLeft);
    const Area a{x, kPhotoNumArea.y, kRightEdge - x, kPhotoNumArea.h};
    wipe(a);
    drawDigitsRight(a.y, buf);
    g_photoNumLeft = left;
    return a;
}

}  // namespace

void draw_display_photonum(int, int number) { drawPhotoNum(number); }

void draw_display_playtime(int, int seconds) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60 % 60, seconds % 60);
    wipe(kPlayTimeArea);
    drawDigits(kPlayTimeArea.x, kPlayTimeArea.y, buf);
}

// Both boxes are wiped first, so a missing or unparsable name leaves them empty.
void draw_display_recordedtime(int, const char* filename) {
    wipe(kRecordedDateArea);
    wipe(kRecordedTimeArea);
    struct tm t{};
    if (!filename || !nameTime(filename, &t)) return;
    // A positive playback position is added to the name's time. mktime normalises the overflowing
    // seconds, so 12:59:50 plus 15 s becomes 13:00:05, and localtime_r turns the result back into
    // fields.
    if (STA.playback_time > 0) {
        t.tm_sec += STA.playback_time;
        const time_t when = mktime(&t);
        localtime_r(&when, &t);
    }
    drawDigitsRight(kRecordedDateArea.y, dateText(t).c_str());
    drawDigitsRight(kRecordedTimeArea.y, timeText(t).c_str());
}

void draw_display_recordedtime_ex(int, time_t file_time) {
    struct tm t{};
    localtime_r(&file_time, &t);
    char date[48], time[48];
    std::snprintf(date, sizeof date, "%4d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    wipe(kRecordedDateArea);
    wipe(kRecordedTimeArea);
    // Drawn from fixed left edges, not right-aligned. The texts end where their character count
    // takes them inside the wiped boxes.
    drawDigits(210, 140, date);
    drawDigits(230, 170, time);
}

void draw_display_playfile(const char* filename) {
    wipe(kPlayFileArea);
    // A null name leaves the box wiped. A name is drawn right-aligned in the font.
    if (filename) drawText(kPlayFileArea, filename, 16, 2);
}

void draw_display_playfile_error() {
    // Paints a black band behind the centred error message on both surfaces.
    gx_clear_area(display_layer_bg, 0, 112, 320, 128, kBlack);
    wp_clear_layer_canvas_rgn(display_layer, 0, 112, 320, 128, kBlack);
    drawText({0, 112, 320, 16}, text(IDS_WS_MSG_PLAYBACK_FILEERROR), 16, 0);
}

void draw_display_agc_info() {
    gx_clear_area(display_layer_bg, 20, 40, 120, 60, kBlack);
    char buf[32];
    std::snprintf(buf, sizeof buf, "AGC : %d", STA.agcValue);
    drawText({20, 40, 100, 20}, buf, 16, 0);
}

void draw_display_gps_info() {
    gx_clear_area(display_layer_bg, 0, 60, 320, 148, kBlack);
    char title[64] = "GPS Information.";
    // gps_info 2 is the test display: result 1 adds NG, result 2 adds OK (both with the average
    // dB), and any other result shows the plain title.
    if (STA.gps_info == 2) {
        const int result = gblGetGPSTestResult(), avg = gblGetSatAvgDB();
        if (result == 1)
            std::snprintf(title, sizeof title, "GPS Information : NG [%ddb]", avg);
        else if (result == 2)
            std::snprintf(title, sizeof title, "GPS Information : OK[%ddb]", avg);
        else
            std::snprintf(title, sizeof title, "GPS Information");
    }
    drawText({0, 60, 320, 24}, title, 16, 0);
    // The 20 satellite levels are split over three lines of 7, 7 and 6 entries. Zero levels are
    // skipped, and a line with none is not drawn.
    static constexpr int kLines[3][3] = {{0, 7, 84}, {7, 14, 100}, {14, 20, 116}};  // first, end, y
    for (const auto& l : kLines) {
        std::string line;
        for (int i = l[0]; i < l[1]; ++i) {
            if (!STA.satDB[i]) continue;
            char level[24];
            std::snprintf(level, sizeof level, " %2ddb", STA.satDB[i]);
            line += level;
        }
        if (!line.empty()) drawText({0, l[2], 320, 16}, line.c_str(), 12, 1);
    }
}

void draw_display_gsnr_info() {
    gx_clear_area(display_layer_bg, 0, 160, 320, 202, kBlack);
    drawText({0, 160, 320, 24}, "G-Sensor Information", 16, 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "X: %4dmg, Y:%4dmg, Z:%4dmg", STA.gsnr_x, STA.gsnr_y, STA.gsnr_z);
    drawText({0, 184, 320, 18}, buf, 16, 0);
}

namespace {
// Timer of the ADC test display. It starts at the first draw in test mode and is cleared only by
// ScreensResetState.
int64_t g_adcTestStartMs = -1, g_adcTestElapsedMs = 0;
}

void draw_display_adc_info() {
    gx_clear_area(display_layer_bg, 0, 160, 320, 202, kBlack);
    char title[80];
    if (STA.adc_info == 2) {
        const int64_t now = ws_mono_ms();
        if (g_adcTestStartMs < 0) g_adcTestStartMs = now;
        const int result = gblGetADCTestResult();
        // Elapsed time advances only while the result is 0, so it freezes once the test reports NG
        // or OK.
        if (result == 0) g_adcTestElapsedMs = now - g_adcTestStartMs;
        const int sec = int(g_adcTestElapsedMs / 1000);
        std::snprintf(title, sizeof title, "ADC Information (%d,%d) %02d:%02d%s", STA.batStatusBit1,
                      STA.batStatusBit2, sec / 60 % 60, sec % 60,
                      result == 1 ? " : NG" : result == 2 ? " : OK" : "");
    } else {
        std::snprintf(title, sizeof title, "ADC Information. (%d,%d)", STA.batStatusBit1,
                      STA.batStatusBit2);
    }
    drawText({0, 160, 320, 24}, title, 16, 0);
    char values[64];
    std::snprintf(values, sizeof values, "DC: %4d, Batt:%4d, SuperCap:%4d", STA.dcInAD,
                  STA.batteryAD, STA.superCapAD);
    drawText({0, 184, 320, 18}, values, 16, 0);
}

// --- Screens ------------------------------------------------------------------

int show_display_movie_rec() {
    // Builds the full live or record screen. Record mode shows the recording time and the REC and
    // event icons, and live mode shows the recordable time.
    if (!display_layer) return 0;
    const bool recordMode = STA.current_mode == UI_MODE_RECORD;
    clearScreen();
    draw_display_currenttime(1);
    if (recordMode) draw_display_recordingtime(1, 1, STA.recording_time);
    if (STA.current_mode == UI_MODE_LIVE) draw_display_recordingtime(1, 0, STA.movie_recordable_time);
    draw_display_resolution(STA.resolution);
    draw_display_zoom(STA.zoom);
    setIcon(ndxd_background, true);
    setIcon(ndxd_movie_camera, true);
    if (recordMode) {
        setIcon(ndxd_rec, STA.is_normal_record);
        setIcon(ndxd_onetouch_event, STA.is_recsw_event_record);
        setIcon(ndxd_G_evnet, STA.is_gsnr_event_record);
    }
    showGps();
    // Full icons show only with overwrite off. Overwrite icons show only in record mode with
    // overwrite on.
    for (const Kind& kind : kKinds) {
        const bool overwriteOn = g_usrcfg.*kind.overwriteSetting;
        if (!overwriteOn && STA.*kind.full) setIcon(kind.fullIcon, true);
        if (recordMode && overwriteOn && STA.*kind.overwrite) setIcon(kind.overwriteIcon, true);
    }
    showBattery();
    showOverlays(recordMode);
    // A full layer redraw, unlike the refreshes, which redraw only what changed.
    gx_layer_redraw(display_layer);
    return 0;
}

int refresh_display_movie_rec() {
    if (!display_layer) return 0;
    Memory& m = g_rec;
    Refresh r;
    timeval now{};
    const bool newSecond = beginRefresh(m, ndxd_movie_camera, r, &now);
    const bool recordMode = STA.current_mode == UI_MODE_RECORD;
    // Live mode only tracks the recordable time and the full icons. Record mode also runs the REC
    // and event blinks and the recording time.
    if (STA.current_mode == UI_MODE_LIVE) {
        if (STA.movie_recordable_time != m.recordable) {
            draw_display_recordingtime(0, 0, STA.movie_recordable_time);
            r.area(kRecordableTimeArea);
            m.recordable = STA.movie_recordable_time;
        }
        refreshFolderIcons(m, false);
    } else if (recordMode) {
        refreshRecIcon(m, newSecond, now);
        refreshEventIcon(m, 0, STA.is_gsnr_event_record, &m.gsnrRecord, ndxd_G_evnet, newSecond, now);
        refreshEventIcon(m, 1, STA.is_recsw_event_record, &m.recswRecord, ndxd_onetouch_event,
                         newSecond, now);
        if (STA.recording_time != m.recording) {
            draw_display_recordingtime(0, 1, STA.recording_time);
            r.area(kRecordingTimeArea);
            m.recording = STA.recording_time;
        }
        refreshFolderIcons(m, true);
    }
    refreshGps(m);
    refreshBattery(m);
    refreshZoom(m, r);
    if (STA.resolution != m.resolution) {
        draw_display_resolution(STA.resolution);
        r.area(kResolutionArea);
        m.resolution = STA.resolution;
    }
    refreshOverlays(newSecond, recordMode, r);
    // Stored last, so every check above saw the previous call's second.
    m.sec = int(now.tv_sec);
    return r.flush();
}

int show_display_photo_rec() {
    if (!display_layer) return 0;
    clearScreen();
    draw_display_currenttime(1);
    draw_display_photonum(1, STA.photo_num_usable);
    draw_display_resolution(STA.photo_resolution);
    draw_display_zoom(STA.zoom);
    setIcon(ndxd_background, true);
    setIcon(ndxd_picture_camera, true);
    showGps();
    showBattery();
    gx_layer_redraw(display_layer);
    return 0;
}

int refresh_display_photo_rec() {
    if (!display_layer) return 0;
    Memory& m = g_photo;
    Refresh r;
    timeval now{};
    beginRefresh(m, ndxd_picture_camera, r, &now);
    if (STA.photo_num_usable != m.photoNum) {
        // drawPhotoNum returns the possibly widened box it wiped, so the whole of it is redrawn.
        r.area(drawPhotoNum(STA.photo_num_usable));
        m.photoNum = STA.photo_num_usable;
    }
    refreshGps(m);
    refreshBattery(m);
    refreshZoom(m, r);
    if (STA.photo_resolution != m.resolution) {
        draw_display_resolution(STA.photo_resolution);
        r.area(kResolutionArea);
        m.resolution = STA.photo_resolution;
    }
    m.sec = int(now.tv_sec);
    return r.flush();
}

int show_display_playback() {
    if (!display_layer) return 0;
    hideIcons();
    // Only index 2 and up draws a band. The screen then uses the transparent key so the video
    // shows through, otherwise a black background.
    const bool loaded = STA.playbck_resolution >= 2;
    if (loaded) {  // the video shows through
        sideBars(kKey);
        wipeBackgroundItem(kKey);
        gx_clear(display_layer_bg, kKey);
    } else {
        gx_clear(display_layer_bg, kBlack);
    }
    draw_display_playresolution(STA.playbck_resolution);
    draw_display_recordedtime(1, STA.playbackFileName);
    setIcon(ndxd_background, true);
    showFolderIcons();
    if (STA.playback_folder != 3 && !fatal()) setIcon(ndxd_REC_play, true);
    showBattery();
    if (STA.gps_info) draw_display_gps_info();
    // Painted after the items so the black bars frame a screen that has no video.
    if (!loaded) sideBars(kBlack);
    gx_layer_redraw(display_layer);
    return 0;
}

int refresh_display_playback() {
    if (!display_layer) return 0;
    Memory& m = g_play;
    // A change of play mode sets the memory back to defaults, so the next checks all redraw.
    if (STA.play_mode != m.playMode) {
        m = Memory{};
        m.playMode = STA.play_mode;
    }
    Refresh r;
    const bool nameChanged = m.fileName != STA.playbackFileName;
    const bool resolutionChanged = STA.playbck_resolution != m.playResolution;
    // Battery status 2 always enters, so refreshBattery can follow the low-battery blink.
    if (nameChanged || resolutionChanged || STA.battery_status != m.battery || STA.battery_status == 2) {
        if (resolutionChanged) {
            DBG("STA.playbck_resolution %d\n", STA.playbck_resolution);
            // A resolution change rebuilds the whole screen, battery included. The battery memory
            // is then set directly instead of calling refreshBattery.
            show_display_playback();
            m.battery = STA.battery_status;
            m.blink = STA.battery_blink;
        } else {
            if (nameChanged) drawRecordedTimes(STA.playbackFileName, &r);
            refreshBattery(m);
        }
        m.fileName = STA.playbackFileName;
        m.playResolution = STA.playbck_resolution;
    }
    if (STA.gps_info) {
        draw_display_gps_info();
        r.area(kGpsOverlayArea);
    }
    return r.flush();
}

// Draws over the current screen without clearing it. The REC play icon is hidden and its canvas
// cleared, and each item from ndxd_REC_pause to ndxd_down_fwd is shown.
int show_display_playback2() {
    if (!display_layer) return 0;
    draw_display_playresolution(STA.playbck_resolution);
    draw_display_playtime(1, STA.playback_time);
    draw_display_recordedtime(1, STA.playbackFileName);
    setIcon(ndxd_background, true);
    setIcon(ndxd_filetype_movie, true);
    if (STA.playback_folder == 1) setIcon(ndxd_G_evnet2, true);
    if (STA.playback_folder == 2) setIcon(ndxd_onetouch_event, true);
    setIcon(ndxd_REC_play, false);
    wp_clear_layer_canvas(display_layer, item(ndxd_REC_play), kKey);
    for (int n = ndxd_REC_pause; n <= ndxd_down_fwd; ++n) setIcon(n, true);
    showBattery();
    if (STA.gps_info) draw_display_gps_info();
    gx_layer_redraw(display_layer);
    return 0;
}

int refresh_display_playback2() {
    if (!display_layer) return 0;
    Memory& m = g_play2;
    if (STA.play_mode != m.playMode) {
        m = Memory{};
        m.playMode = STA.play_mode;
    }
    const bool positionChanged = STA.playback_time != m.playTime;
    const bool nameChanged = m.fileName != STA.playbackFileName;
    // Returns with nothing drawn when position, name and battery are unchanged. The resolution and
    // the GPS overlay are then not checked either.
    if (!positionChanged && !nameChanged && STA.battery_status == m.battery && STA.battery_status != 2)
        return 0;
    Refresh r;
    if (STA.playbck_resolution != m.playResolution) {
        draw_display_playresolution(STA.playbck_resolution);
        r.area(kPlayResolutionArea);
        m.playResolution = STA.playbck_resolution;
    }
    if (positionChanged || nameChanged) {
        draw_display_playtime(0, STA.playback_time);
        r.area(kPlayTimeArea);
        drawRecordedTimes(STA.playbackFileName, &r);
        m.playTime = STA.playback_time;
        m.fileName = STA.playbackFileName;
    }
    refreshBattery(m);
    if (STA.gps_info) {
        draw_display_gps_info();
        r.area(kGpsOverlayArea);
    }
    return r.flush();
}

// Every screen's memory returns to its defaults so the next refreshes redraw everything. The photo
// count's left edge returns to its box, and the ADC test timer restarts at its next draw.
void ScreensResetState() {
    g_rec = g_photo = g_play = g_play2 = Memory{};
    g_photoNumLeft = kPhotoNumArea.x;
    g_adcTestStartMs = -1;
    g_adcTestElapsedMs = 0;
}
