// The display status snapshot, the battery debounce and the screen modes.
#include "ui/status.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "board/clock.h"
#include "media/brel_2a.h"
#include "ui/gui.h"
#include "ui/screens.h"

#define TRACE_TAG "WP_MENU__"
#include "board/trace.h"

// The one Status record every screen reads. As a namespace-scope object it starts zero-filled, so
// battery_status is 0 until the debounce first sets it.
Status STA;

namespace {

// The snapshot takes no AD readings of its own: all three hold 1023 (DC
// present, battery full), so the icon shows full and the ADC overlay shows
// 1023 three times.
AdReadings constantReadings() { return {1023, 1023, 1023}; }

// Empty until SetAdReadingSource installs a function, so get_display_status falls back to
// constantReadings.
AdReadingSource g_adSource;

constexpr int kBatteryTestLength = 5;  // equal per-second states before a change
constexpr int kFullWaitSec = 1800;     // charging shown this long on DC unless the bits say full

// PrevBatteryAD starts at 1024, so a first on-battery reading of 1023 or less is taken as it is.
// Only the first kBatteryTestLength slots of BatteryStatus are used, as a ring indexed by bs_cnt.
// prev_time is the last second counted. begin_bat_full is when the full-on-DC wait began, or 0 for
// none.
struct BatteryDebounce {
    int PrevBatteryAD = 1024;
    int BatteryStatus[10] = {};
    int bs_cnt = 0;
    time_t prev_time = 0;
    time_t begin_bat_full = 0;
};
BatteryDebounce g_bat;

// Thresholds are checked from the top down. For example, a reading at or above adBatIcon1 but
// below adBatIcon2 gives 4, and anything below adBatIcon0 gives 2, the blinking low icon.
int levelOnBattery(int ad) {
    if (ad >= gbl.adBatIcon3) return 6;
    if (ad >= gbl.adBatIcon2) return 5;
    if (ad >= gbl.adBatIcon1) return 4;
    if (ad < gbl.adBatIcon0) return 2;
    return 3;
}

// A dcIn at or below 900 counts as running on battery. The battery reading is then held to the
// lowest seen. With PrevBatteryAD at 700, a reading of 720 is used as 700, while 680 is used and
// stored. A zero reading is used but not stored.
int batteryState(AdReadings ad, time_t now) {
    if (ad.dcIn <= 900) {  // on battery: the reading never rises
        if (g_bat.PrevBatteryAD < ad.battery)
            ad.battery = g_bat.PrevBatteryAD;
        else if (ad.battery > 0)
            g_bat.PrevBatteryAD = ad.battery;
        return levelOnBattery(ad.battery);
    }
    // On DC, any reading up to 1010 is charging and cancels a running full-wait.
    if (ad.battery <= 1010) {
        g_bat.begin_bat_full = 0;
        return 1;  // charging
    }
    // Once the debounced icon shows full, it stays full for as long as DC is present and the
    // reading stays above 1010.
    if (STA.battery_status == 6) return 6;
    int bit1 = 0, bit2 = 0;
    gblGetBatStatusBit(&bit1, &bit2);
    if (!g_bat.begin_bat_full) g_bat.begin_bat_full = now;
    if (bit1 == 0 && bit2 == 1) return 6;
    // Without the full bits, the state stays charging until more than 1800 seconds have passed
    // since the reading was first seen above 1010.
    return now - g_bat.begin_bat_full > kFullWaitSec ? 6 : 1;
}

bool ringAgrees() {
    for (int i = 1; i < kBatteryTestLength; ++i)
        if (g_bat.BatteryStatus[i] != g_bat.BatteryStatus[0]) return false;
    return true;
}

// Only the first call in each distinct second of now writes a sample. The shown status changes
// only after the last kBatteryTestLength samples agree. For example, with status 4 and five
// successive seconds reading 3, the fifth sample makes the ring all 3 and battery_status becomes
// 3.
void debounceBattery(int state, time_t now, int init) {
    if (now != g_bat.prev_time) {
        g_bat.BatteryStatus[g_bat.bs_cnt % kBatteryTestLength] = state;
        if (++g_bat.bs_cnt >= kBatteryTestLength) g_bat.bs_cnt = 0;
        if (ringAgrees() && g_bat.BatteryStatus[0] != STA.battery_status) {
            DBG("change battery_status : %d -> %d\n", STA.battery_status, g_bat.BatteryStatus[0]);
            STA.battery_status = g_bat.BatteryStatus[0];
        }
        // The low icon's blink phase flips once per counted second, not once per call.
        if (STA.battery_status == 2) STA.battery_blink = !STA.battery_blink;
        g_bat.prev_time = now;
    }
    // init fills the whole ring with the current state, so the new value shows at once. bs_cnt of
    // 1 puts the next sample after the slot that the sample above used.
    if (init) {
        for (int& s : g_bat.BatteryStatus) s = state;
        g_bat.bs_cnt = 1;
        STA.battery_status = state;
    }
    // batteryState never yields 0. A status still at 0, as in a zeroed STA before five agreeing
    // seconds, is shown as full.
    if (STA.battery_status == 0) STA.battery_status = 6;
}

void takeGpsTest() {
    STA.gps_info = gblGetGPSTest();
    // The satellite levels are read only while the GPS test is on. Otherwise satDB keeps its last
    // values.
    if (STA.gps_info) gblGetSatDB(STA.satDB);
}

void snapshotRecord() {
    STA.resolution = g_usrcfg.resolution;
    gblGetRecordModeStatus(&STA.gps_status, &STA.lcdOn, &STA.zoom, &STA.movie_recordable_time,
                           &STA.is_normal_full, &STA.is_gsnr_event_full, &STA.is_recsw_event_full,
                           &STA.recording_time, &STA.is_normal_record, &STA.is_gsnr_event_record,
                           &STA.is_recsw_event_record, &STA.is_normal_overwrite,
                           &STA.is_gsnr_event_overwrite, &STA.is_recsw_event_overwrite);
    if (gblGetFatalErrorCode()) {  // the normal overwrite flag keeps its value
        STA.movie_recordable_time = STA.recording_time = 0;
        STA.is_normal_full = STA.is_gsnr_event_full = STA.is_recsw_event_full = 0;
        STA.is_normal_record = STA.is_gsnr_event_record = STA.is_recsw_event_record = 0;
        STA.is_gsnr_event_overwrite = STA.is_recsw_event_overwrite = 0;
    }
    // When events are merged into the normal recordings, every event flag is cleared, so the
    // screens show only the normal state.
    if (!events_kept_apart()) {
        STA.is_gsnr_event_full = STA.is_recsw_event_full = 0;
        STA.is_gsnr_event_record = STA.is_recsw_event_record = 0;
        STA.is_gsnr_event_overwrite = STA.is_recsw_event_overwrite = 0;
    }
    // With normal storage full, both times show as zero, whatever the query returned.
    if (STA.is_normal_full) STA.movie_recordable_time = STA.recording_time = 0;
    STA.gsnr_info = gblGetGsnrTest();
    if (STA.gsnr_info) gblGetGsnrValue(&STA.gsnr_x, &STA.gsnr_y, &STA.gsnr_z);
    takeGpsTest();
    STA.agcTest = gblGetAGCTest();
    if (STA.agcTest) STA.agcValue = br2A_getAgc();
}

void snapshotPhoto() {
    // Nothing but the menu and this screen reads the photo size: the choice
    // is all there is of it.
    STA.photo_resolution = STA.usrcfg.photoResolution;
    gblGetPhotoModeStatus(&STA.gps_status, &STA.zoom, &STA.photo_num_usable);
}

void snapshotPlayback() {
    gblGetPlaybackModeStatus(&STA.playbck_resolution, &STA.playback_time, STA.playbackFileName);
    // On a fatal error, a resolution of -1, zero time and an empty name replace whatever the query
    // returned.
    if (gblGetFatalErrorCode()) {
        STA.playbck_resolution = -1;
        STA.playback_time = 0;
        STA.playbackFileName[0] = '\0';
    }
    takeGpsTest();
}

// Clears the folder both here and in the shared state, so the two agree.
void forgetPlaybackFile() {
    STA.playback_folder = 0;
    gblSetPlaybackFolder(0);
    STA.playbackFileName[0] = '\0';
}

}  // namespace

void SetAdReadingSource(AdReadingSource source) { g_adSource = std::move(source); }

void get_display_status(int init) {
    const AdReadings ad = g_adSource ? g_adSource() : constantReadings();
    STA.adc_info = gblGetADCTest();
    // The raw AD values and status bits are copied only while the ADC test is on. Otherwise the
    // overlay fields keep their old values.
    if (STA.adc_info) {
        STA.batteryAD = ad.battery;
        STA.superCapAD = ad.superCap;
        STA.dcInAD = ad.dcIn;
        gblGetBatStatusBit(&STA.batStatusBit1, &STA.batStatusBit2);
    }
    const time_t now = ws_time(nullptr);
    debounceBattery(batteryState(ad, now), now, init);

    switch (STA.current_mode) {
    case UI_MODE_PHOTO: snapshotPhoto(); break;
    case UI_MODE_PLAYBACK: snapshotPlayback(); break;
    case UI_MODE_RECORD:
    case UI_MODE_LIVE: snapshotRecord(); break;
    default: break;
    }
}

bool events_kept_apart() { return !(g_usrcfg.resolution == 5 && g_usrcfg.fps == 30); }

void set_popup_status(int popup_status) {
    STA.popup_status = popup_status;
    gblSetPopupStatus(popup_status);
}

int get_popup_status() { return STA.popup_status; }
void set_playback_mode(int playback_mode) { STA.play_mode = playback_mode; }
int get_playback_mode() { return STA.play_mode; }

void init_display_mode() {
    STA.usrcfg = g_usrcfg;  // the screens and the menus start from the running settings
    STA.current_mode = UI_MODE_RECORD;
    forgetPlaybackFile();
}

// With a popup up or no display layer, this returns before current_mode changes, so the old mode
// stays in force. The screen is cleared to pure magenta first, which capture_screen later writes
// as a fixed colour.
void show_display_mode(int current_mode) {
    if (STA.is_popup || !display_layer) return;
    gx_clear(dc_screen, gx_color(255, 0, 255, 0));
    STA.current_mode = current_mode;
    STA.refresh_ui = 1;
    // init 1 makes the battery icon match the current reading instead of waiting five seconds.
    get_display_status(1);
    switch (current_mode) {
    case UI_MODE_PHOTO: show_display_photo_rec(); break;
    case UI_MODE_PLAYBACK:
        std::printf("UI_MODE_PLAYBACK [%d]\n", STA.play_mode);
        if (STA.play_mode)
            show_display_playback2();
        else
            show_display_playback();
        break;
    case UI_MODE_RECORD:
    case UI_MODE_LIVE:
        forgetPlaybackFile();
        show_display_movie_rec();
        break;
    default: break;
    }
    // refresh_ui is 1 on return, so the next refresh sees a freshly built screen and then clears
    // the flag.
    STA.refresh_ui = 1;
}

// Unlike show_display_mode, this does not check display_layer. The battery debounce advances on
// every call.
void refresy_display_mode() {
    if (STA.is_popup) return;
    get_display_status(0);
    switch (STA.current_mode) {
    case UI_MODE_PHOTO: refresh_display_photo_rec(); break;
    case UI_MODE_PLAYBACK:
        if (STA.play_mode)
            refresh_display_playback2();
        else
            refresh_display_playback();
        break;
    case UI_MODE_RECORD:
    case UI_MODE_LIVE: refresh_display_movie_rec(); break;
    default: break;
    }
    if (STA.refresh_ui == 1) STA.refresh_ui = 0;
}

void StatusResetState() {
    STA = Status{};
    g_bat = BatteryDebounce{};
    g_adSource = nullptr;
}
