// The on-screen interface's own record `STA`: the menus' working copy of the
// settings and a snapshot of everything a status screen shows, taken from the
// shared state through its accessors (with the debounced battery icon), so
// that no screen reads `gbl` while it draws. Also the popup-status mirror and
// the switching between the record, photo and playback screens.
//
// STA is touched only by the UI's one thread.
#pragma once

#include <functional>

#include "core/global.h"  // UI_MODE_*
#include "core/orlin.h"

struct Status {
    // The menus' working copy of the settings, whose changes (but for those
    // that act at once) the recorder takes at its next start: what a screen
    // says about the recorder follows the running settings (g_usrcfg); the
    // date and time format and the photo size, which nothing else reads,
    // follow this copy.
    UserConfig usrcfg;
    char version[40];
    int current_mode;  // UI_MODE_RECORD/LIVE: record screen, PHOTO, PLAYBACK
    int play_mode;     // playback screen: 0 first form, else the second
    int window_id, item_id;  // menu position
    int is_popup;      // the POPUP_IDX on screen, 0 none
    int popup_status;
    int connTV;
    int gps_status;  // 1 GPS icon, 2 GPS-off icon, else neither
    int lcdOn;
    int battery_status;  // 0 error, 1 charging, 2 low, 3-6 levels (6 full)
    int batteryStatus;   // not used
    int battery_blink;   // toggles every second while low
    int zoom;
    int gsnr_info, gsnr_x, gsnr_y, gsnr_z;
    int gps_info;
    int satDB[20];
    int adc_info, batteryAD, superCapAD, dcInAD, batStatusBit1, batStatusBit2;
    int agcTest, agcValue;
    int refresh_ui;  // 1 right after a screen was built from scratch
    int movie_recordable_time;
    int resolution;
    int is_normal_full, is_gsnr_event_full, is_recsw_event_full;
    int recording_time;
    int is_normal_record, is_gsnr_event_record, is_recsw_event_record;
    int is_normal_overwrite, is_gsnr_event_overwrite, is_recsw_event_overwrite;
    int photo_num_usable, photo_resolution;
    int playback_folder, playbck_resolution, playback_time;
    char playbackFileName[128];
    int playback_file_time, playback_enable_file_delete;
};

extern Status STA;

// Takes the snapshot of the current screen mode; init non-zero resets the
// battery debounce to the current reading.
void get_display_status(int init);
void set_popup_status(int popup_status);  // also gbl.popupStatus
int get_popup_status();
void set_playback_mode(int playback_mode);
int get_playback_mode();
// The working settings from the running ones; record mode, playback folder
// 0 (also shared), no playback file.
void init_display_mode();
// Whether event recordings are kept apart from the normal ones at the
// running settings (not at 1920x1080 and 30 frames/s): the screens show
// their state only then.
bool events_kept_apart();
// Builds a screen from scratch / refreshes the current one; both do nothing
// while a popup is shown.
void show_display_mode(int current_mode);
void refresy_display_mode();

// The three AD readings the snapshot works from. As built it takes none of
// its own: every reading is 1023 (DC present, battery full). Tests install
// a source (an empty function restores the constant readings).
struct AdReadings {
    int battery, superCap, dcIn;
};
using AdReadingSource = std::function<AdReadings()>;
void SetAdReadingSource(AdReadingSource source);

// Tests and one-process runs: STA and the battery debounce back to zero.
void StatusResetState();
