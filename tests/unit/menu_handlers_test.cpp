// The settings menu's row handlers: every choice's value-to-row and
// row-to-value mapping, and scripted walks through main_menu over every
// branch of the tree, checked on the running settings, set.ini, the small
// files and the clocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/global.h"
#include "media/alarm.h"
#include "menu_fixture.h"
#include "vboard/devices.h"

namespace {

// A choice handler over one setting: the row the list opens on for a value,
// and the value a row stores.
struct ChoiceCase {
    const char* name;
    MenuHandler handler;
    int32_t UserConfig::*field;
    std::vector<std::pair<int, int>> valueToRow;
    std::vector<std::pair<int, int>> rowToValue;  // value -1000: unchanged
};

using OnOff = std::vector<std::pair<int, int>>;
const OnOff kOnOffRows = {{1, 0}, {0, 1}, {2, 0}, {-1, 0}};
const OnOff kOnOffValues = {{0, 1}, {1, 0}, {4, 0}};
const OnOff kOnlyOneRows = {{1, 0}, {0, 1}, {2, 1}};
const OnOff kOnlyOneValues = {{0, 1}, {1, 0}, {4, 1}};
const OnOff kLevelRows = {{2, 0}, {5, 1}, {8, 2}, {4, 0}};
const OnOff kLevelValues = {{0, 2}, {1, 5}, {2, 8}, {3, 2}};

using Handlers = MenuTest;

TEST_F(Handlers, ChoicesMapValuesToRowsAndRowsToValues) {
    const ChoiceCase cases[] = {
        {"resolution", set_movierec_resolution, &UserConfig::resolution,
         {{5, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}, {7, 0}},
         {{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 0}}},
        {"fps", set_movierec_fps, &UserConfig::fps, {{30, 0}, {10, 1}, {5, 0}},
         {{0, 30}, {1, 10}, {2, 0}}},
        {"recAudio", set_movierec_voicerecod, &UserConfig::recAudio, kOnOffRows, kOnOffValues},
        {"triggerSound", set_movierec_eventbeep, &UserConfig::triggerSound, kOnOffRows,
         kOnOffValues},
        {"normalOverwrite", set_movierec_continuousoverwrite, &UserConfig::normalOverwrite,
         kOnOffRows, kOnOffValues},
        {"recswOverwrite", set_movierec_manualoverwrite, &UserConfig::recswOverwrite, kOnOffRows,
         kOnOffValues},
        {"gsnrOverwrite", set_movierec_gsnroverwrite, &UserConfig::gsnrOverwrite, kOnOffRows,
         kOnOffValues},
        {"lcdAutoOff", set_movierec_lcdautooff, &UserConfig::lcdAutoOff, kOnlyOneRows,
         kOnlyOneValues},
        {"delayedOff", set_movierec_delayedpoweroff, &UserConfig::delayedOff, kOnlyOneRows,
         kOnlyOneValues},
        {"parking_mode", set_movierec_parkingmode, &UserConfig::parking_mode, kOnlyOneRows,
         kOnlyOneValues},
        // The custom rows edit the level each kind of event is detected by:
        // ACCSENX impact, ACCSENY acceleration/braking, ACCSENZ steering.
        {"impact", set_movierec_sensivityadvanced_shock, &UserConfig::accSenX, kLevelRows,
         kLevelValues},
        {"abrupt turn", set_movierec_sensivityadvanced_steering, &UserConfig::accSenZ, kLevelRows,
         kLevelValues},
        {"abrupt accel/decel", set_movierec_sensivityadvanced_braking, &UserConfig::accSenY,
         kLevelRows, kLevelValues},
        {"photoResolution", set_photorec_resolution, &UserConfig::photoResolution,
         {{6, 0}, {5, 1}, {4, 2}, {3, 3}, {2, 4}, {1, 0}},
         {{0, 6}, {1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 0}}},
        {"playAudio", set_playback_audio, &UserConfig::playAudio, kOnOffRows, kOnOffValues},
        {"playBackVolume", set_playback_volume, &UserConfig::playBackVolume,
         {{4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}, {7, 0}},
         {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {5, 0}}},
        {"operationSound", set_common_beep, &UserConfig::operationSound, kOnOffRows,
         kOnOffValues},
        {"flickerless", set_common_flickerless, &UserConfig::flickerless,
         {{0, 0}, {50, 1}, {60, 2}, {55, 0}},
         {{0, 0}, {1, 50}, {2, 60}, {3, -1000}}},
    };
    Menu list = {IDS_WS_ON, submenu_common, 5, 0, 0, 0, 1, 0};
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [value, row] : c.valueToRow) {
            STA.usrcfg.*c.field = value;
            list.curr_menu = 9;
            EXPECT_EQ(c.handler(&list, &list.submenu[0], 0, 0, kMenuInit), 0);
            EXPECT_EQ(list.curr_menu, row) << "value " << value;
        }
        for (auto [row, value] : c.rowToValue) {
            STA.usrcfg.*c.field = 77;
            EXPECT_EQ(c.handler(&list, &list.submenu[0], row, 1, kMenuApply), kMenuDone);
            EXPECT_EQ(STA.usrcfg.*c.field, value == -1000 ? 77 : value) << "row " << row;
        }
    }
}

// The easy sensitivity keeps its level in accSen (bits 1-4) beside the
// easy/custom bit 0; the custom choice keeps the axis levels.
TEST_F(Handlers, ShockSensitivityArithmetic) {
    Menu list = menu_movierecord[9];
    UserConfig& cfg = STA.usrcfg;
    cfg.accSen = 11;  // easy, level 5
    set_movierec_sensitvitysimple(&list, list.submenu, 0, 0, kMenuInit);
    EXPECT_EQ(list.curr_menu, 1);  // "MED"
    set_movierec_sensitvitysimple(&list, list.submenu, 2, 1, kMenuApply);  // "LOW"
    EXPECT_EQ(cfg.accSen, 17);
    EXPECT_EQ(cfg.accSenX, 8);
    EXPECT_EQ(cfg.accSenY, 8);
    EXPECT_EQ(cfg.accSenZ, 8);

    Menu setting = menu_movierecord[8];
    cfg.accSenX = 2;
    set_movierec_gsnrsetting(&setting, setting.submenu, 1, 1, kMenuApply);  // "CUSTOM"
    EXPECT_EQ(cfg.accSen, 16);
    EXPECT_EQ(cfg.accSenX, 2);
    EXPECT_EQ(cfg.accSenY, 8);
    set_movierec_gsnrsetting(&setting, setting.submenu, 0, 0, kMenuInit);
    EXPECT_EQ(setting.curr_menu, 1);
    // "EASY" copies the easy level, taken from bits 1-4 only.
    cfg.accSen = 0x40 | 10;
    set_movierec_gsnrsetting(&setting, setting.submenu, 0, 1, kMenuApply);
    EXPECT_EQ(cfg.accSen, 0x40 | 11);
    EXPECT_EQ(cfg.accSenX, 5);
    EXPECT_EQ(cfg.accSenZ, 5);
}

// The notice after 1920x1080 at 30 frames/s: about 2 s (11 polls 200 ms
// apart) unless a key ends it; any other pair closes the list at once.
TEST_F(Handlers, PictureNoticeOnlyFor1080HdAt30Fps) {
    Menu list = menu_movierecord[0];
    struct Case {
        int fps;
        std::vector<int> keys;
        int polls;
    };
    const Case cases[] = {{30, {}, 11}, {30, {kNoKey, kNoKey, BACK}, 3}, {10, {}, 0}};
    for (const Case& c : cases) {
        STA.usrcfg.fps = c.fps;
        std::vector<int> keys = c.keys;
        for (size_t i = keys.size(); i < 11; ++i) keys.push_back(kNoKey);
        press(keys);
        const int before = polls();
        const int64_t t0 = clock_.monoNowUs();
        EXPECT_EQ(set_movierec_resolution(&list, list.submenu, 0, 1, kMenuApply), kMenuDone);
        EXPECT_EQ(polls() - before, c.polls) << "fps " << c.fps;
        if (c.polls == 11) {
            EXPECT_GE(clock_.monoNowUs() - t0, 11 * 200000);
        }
    }
    STA.usrcfg.resolution = 5;
    press({kNoKey, MODE_OK});
    Menu rates = menu_movierecord[1];
    const int before = polls();
    EXPECT_EQ(set_movierec_fps(&rates, rates.submenu, 0, 1, kMenuApply), kMenuDone);
    EXPECT_EQ(polls() - before, 2);
}

// One walk through main_menu: the menu mode, the keys, how the working
// settings and the board were before, and what the working settings are
// after (the running settings change only with a choice that acts at once).
struct Walk {
    const char* name;
    int mode;
    std::vector<int> keys;
    std::function<void()> before;
    std::function<void(UserConfig&)> change;  // on the working settings
    bool atOnce = false;                      // and on the running ones
};

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
std::vector<int> down(int n) { return std::vector<int>(n, DOWN); }
std::vector<int> up(int n) { return std::vector<int>(n, UP); }
// Opens top row `row` of the mode's own list / of the general list.
std::vector<int> own(int row) { return concat({{MODE_OK}, down(row), {MODE_OK}}); }
std::vector<int> general(int row) { return concat({{DOWN, MODE_OK}, down(row), {MODE_OK}}); }

TEST_F(Handlers, WalksOverTheVideoPhotoAndGeneralChoices) {
    const auto none = [] {};
    const Walk walks[] = {
        {"resolution", UI_MODE_RECORD_MENU, concat({own(0), up(2), {MODE_OK}}), none,
         [](UserConfig& c) { c.resolution = 5; }},
        {"frame rate", UI_MODE_RECORD_MENU, concat({own(1), {DOWN, MODE_OK}}), none,
         [](UserConfig& c) { c.fps = 10; }},
        {"voice", UI_MODE_RECORD_MENU, concat({own(2), {UP, MODE_OK}}), none,
         [](UserConfig& c) { c.recAudio = 1; }},
        {"event alarm", UI_MODE_RECORD_MENU, concat({own(3), {UP, MODE_OK}}), none,
         [](UserConfig& c) { c.triggerSound = 1; }},
        {"overwrite norm", UI_MODE_RECORD_MENU, concat({own(4), {DOWN, MODE_OK}}), none,
         [](UserConfig& c) { c.normalOverwrite = 0; }},
        {"overwrite panic", UI_MODE_RECORD_MENU, concat({own(5), {DOWN, MODE_OK}}), none,
         [](UserConfig& c) { c.recswOverwrite = 0; }},
        {"overwrite shock", UI_MODE_RECORD_MENU, concat({own(6), {DOWN, MODE_OK}}), none,
         [](UserConfig& c) { c.gsnrOverwrite = 0; }},
        {"lcd auto off", UI_MODE_RECORD_MENU, concat({own(7), {UP, MODE_OK}}), none,
         [](UserConfig& c) { c.lcdAutoOff = 1; }},
        {"shock settings custom", UI_MODE_RECORD_MENU, concat({own(8), {DOWN, MODE_OK}}), none,
         [](UserConfig& c) { c.accSen = 0; }},
        {"easy sensitivity low", UI_MODE_RECORD_MENU, concat({own(9), {DOWN, DOWN, MODE_OK}}), none,
         [](UserConfig& c) {
             c.accSen = 17;
             c.accSenX = c.accSenY = c.accSenZ = 8;
         }},
        {"custom: abrupt turn low", UI_MODE_RECORD_MENU,
         concat({own(9), {DOWN, MODE_OK, DOWN, DOWN, MODE_OK, BACK}}), [] { STA.usrcfg.accSen = 10; },
         [](UserConfig& c) { c.accSenZ = 8; }},
        {"custom: abrupt accel/decel high", UI_MODE_RECORD_MENU,
         concat({own(9), {DOWN, DOWN, MODE_OK, MODE_OK, BACK}}), [] { STA.usrcfg.accSen = 10; },
         [](UserConfig& c) { c.accSenY = 2; }},
        {"delayed shutdown", UI_MODE_RECORD_MENU, concat({own(10), {UP, MODE_OK}}), none,
         [](UserConfig& c) { c.delayedOff = 1; }},
        {"parking mode", UI_MODE_RECORD_MENU, concat({own(11), {UP, MODE_OK}}), none,
         [](UserConfig& c) { c.parking_mode = 1; }},
        {"photo resolution", UI_MODE_PHOTO_MENU, concat({own(0), down(4), {MODE_OK}}), none,
         [](UserConfig& c) { c.photoResolution = 2; }},
        // The playback folder is empty: DOWN skips the greyed DELETE row.
        {"play audio", UI_MODE_PLAYBACK_MENU, {MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK}, none,
         [](UserConfig& c) { c.playAudio = 0; }},
        {"volume mute", UI_MODE_PLAYBACK_MENU, concat({{MODE_OK, DOWN, DOWN, MODE_OK}, down(4), {MODE_OK}}), none,
         [](UserConfig& c) { c.playBackVolume = 0; }},
        {"button beeps", UI_MODE_PHOTO_MENU, concat({general(1), {DOWN, MODE_OK}}), none,
         [](UserConfig& c) { c.operationSound = 0; }, true},
        {"flicker 60Hz", UI_MODE_RECORD_MENU, concat({general(2), {UP, MODE_OK}}), none,
         [](UserConfig& c) { c.flickerless = 60; }},
        {"date format shown only", UI_MODE_RECORD_MENU, concat({general(6), {MODE_OK}}), none,
         [](UserConfig&) {}},
        {"dst shown only", UI_MODE_RECORD_MENU, concat({general(8), {MODE_OK}}), none,
         [](UserConfig&) {}},
        {"version shown only", UI_MODE_RECORD_MENU, concat({general(9), {MODE_OK}}), none,
         [](UserConfig&) {}},
        {"reset cancelled", UI_MODE_RECORD_MENU, concat({general(3), {MODE_OK}}),
         [] { STA.usrcfg.resolution = 5; }, [](UserConfig&) {}},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.name);
        SetDefaultParameter(&g_usrcfg);
        UserConfig running = g_usrcfg;
        init_display_mode();
        MenuResetState();
        w.before();
        UserConfig want = STA.usrcfg;
        w.change(want);
        if (w.atOnce) w.change(running);
        press(w.keys);
        EXPECT_EQ(main_menu(w.mode), 1);
        EXPECT_TRUE(scriptUsed());
        EXPECT_TRUE(STA.usrcfg == want);
        EXPECT_TRUE(g_usrcfg == running);
    }
}

// After "SHOCK SETTINGS" closes, "SHOCK SENSITIVITY" opens the list that
// matches the new setting, with its top row's icon.
TEST_F(Handlers, ShockSettingsSwitchTheSensitivityList) {
    press(concat({own(8), {DOWN, MODE_OK}, {BACK}}));  // "CUSTOM", then to the title
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_EQ(menu_movierecord[9].submenu, menu_movierec_sensivityadvanced);
    EXPECT_EQ(submenu_movierec[8].icon_idx, setting_image_item(ndx_1_11_G_sensitivity_advanced));
    EXPECT_EQ(menu_movierec_sensivityadvanced[1].icon_idx,
              setting_image_item(ndx_1_11_2_abrupt_steering));
    press(concat({own(8), {UP, MODE_OK}}));  // "EASY" again
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_EQ(menu_movierecord[9].submenu, menu_movierec_sensitvitysimple);
    EXPECT_EQ(submenu_movierec[8].icon_idx, setting_image_item(ndx_1_10_G_sensitivity_simple));
}

// Reset and factory default set the menu's defaults on what the menu shows
// and keep everything else; factory default also forgets the language and
// the time offset.
TEST_F(Handlers, ResetAndFactoryDefaultKeepWhatTheMenuDoesNotShow) {
    struct Case {
        const char* name;
        int row;
        bool factory;
    };
    for (const Case& c : {Case{"reset", 3, false}, Case{"factory default", 10, true}}) {
        SCOPED_TRACE(c.name);
        SetDefaultParameter(&STA.usrcfg);
        STA.usrcfg.recMode = 2;
        STA.usrcfg.alarmOut1 = 9;
        STA.usrcfg.logSavingHour = 24;
        STA.usrcfg.maxPanic = 4;
        STA.usrcfg.threshold_x = 700;
        STA.usrcfg.resolution = 5;
        STA.usrcfg.recAudio = 0;
        STA.usrcfg.playBackVolume = 1;
        STA.usrcfg.dstEnable = 1;
        gbl.language_idx = 1;
        gbl.timeOffset = 345;
        WriteLocalizationINI(1, 345);
        press(concat({general(c.row), {DOWN, MODE_OK}}));
        EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 1);
        EXPECT_TRUE(scriptUsed());
        EXPECT_EQ(STA.usrcfg.recMode, 2);
        EXPECT_EQ(STA.usrcfg.alarmOut1, 9);
        EXPECT_EQ(STA.usrcfg.logSavingHour, 24);
        EXPECT_EQ(STA.usrcfg.maxPanic, 4);
        EXPECT_EQ(STA.usrcfg.threshold_x, 700);
        EXPECT_EQ(STA.usrcfg.beepErrorSec, -1);
        EXPECT_EQ(STA.usrcfg.resolution, 3);
        EXPECT_EQ(STA.usrcfg.fps, 30);
        EXPECT_EQ(STA.usrcfg.recAudio, 1);
        EXPECT_EQ(STA.usrcfg.accSen, 11);
        EXPECT_EQ(STA.usrcfg.accSenZ, 5);
        EXPECT_EQ(STA.usrcfg.playBackVolume, 4);
        EXPECT_EQ(STA.usrcfg.dstEnable, 0);
        EXPECT_EQ(gbl.language_idx, c.factory ? 0 : 1);
        EXPECT_EQ(gbl.timeOffset, c.factory ? 0 : 345);
        EXPECT_EQ(exists(kLanguageIni), !c.factory);
        EXPECT_STREQ(std::getenv("TZ"), c.factory ? "UTC0:00" : "UTC-5:45");
        // The icons follow the new settings.
        EXPECT_EQ(submenu_movierec[0].icon_idx, resolution_icon(3));
        EXPECT_EQ(submenu_playback[3].icon_idx, volume_icon(4));
    }
}

// BUTTON BEEPS has no set.ini key: the choice, and the reset's, acts at once
// on the running settings the alarm player reads.
TEST_F(Handlers, ButtonBeepsActAtOnce) {
    // There is no beep.wav: a beep that is on fails to play, one that is off
    // returns at once.
    const auto beep = [] {
        testing::internal::CaptureStderr();
        const int r = AlarmSoundOut(ALARM_SOUND_BEEP);
        testing::internal::GetCapturedStderr();
        return r;
    };
    ASSERT_EQ(beep(), -1);
    press(concat({general(1), {DOWN, MODE_OK}}));  // "OFF"
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_EQ(STA.usrcfg.operationSound, 0);
    EXPECT_EQ(beep(), 0);
    press(concat({general(3), {DOWN, MODE_OK}}));  // RESET: "ON" again
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_EQ(STA.usrcfg.operationSound, 1);
    EXPECT_EQ(beep(), -1);
}

// The status screen says what the recorder does: after 1080p HD at 30
// frames/s (no event recordings) and OVERWRITE (NORM) OFF were chosen for
// the next start, it shows the running 720P at 5 frames/s, the event icons
// and the normal overwrite icon.
TEST_F(Handlers, StatusScreenFollowsTheRunningSettings) {
    ASSERT_EQ(g_usrcfg.resolution, 3);
    ASSERT_EQ(g_usrcfg.normalOverwrite, 1);
    for (const std::vector<int>& keys : {concat({own(1), {MODE_OK}}),  // 30 FPS
                                         concat({own(0), up(2), {MODE_OK, BACK}}),  // 1080p HD
                                         concat({own(4), {DOWN, MODE_OK}})}) {  // overwrite OFF
        press(keys);
        main_menu(UI_MODE_RECORD_MENU);
        EXPECT_TRUE(scriptUsed());
    }
    ASSERT_EQ(STA.usrcfg.fps, 30);
    ASSERT_EQ(STA.usrcfg.resolution, 5);
    ASSERT_EQ(STA.usrcfg.normalOverwrite, 0);

    gblSetNormalRecording(1);
    gblSetGsnrRecording(1);
    gblSetNormalOverwrite(1);
    gblSetNormalFull(1);
    show_display_mode(UI_MODE_RECORD);
    EXPECT_EQ(STA.resolution, 3);
    EXPECT_TRUE(shown(display_layer, ndx_layer_display, ndxd_G_evnet));
    EXPECT_TRUE(shown(display_layer, ndx_layer_display, ndxd_nomal_overwrite));
    EXPECT_FALSE(shown(display_layer, ndx_layer_display, ndxd_continuous_rec_full));
}

TEST_F(Handlers, LanguageActsAtOnce) {
    press(concat({general(5), {DOWN, MODE_OK}}));  // "KOREAN"
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_EQ(gbl.language_idx, 1);
    EXPECT_EQ(read(kLanguageIni), "[SET]\r\nLANGUAGE=1\r\n");
    press(concat({general(5), {DOWN, MODE_OK}}));  // "RUSSIAN": on from KOREAN
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_EQ(gbl.language_idx, 12);
    EXPECT_EQ(read(kLanguageIni), "[SET]\r\nLANGUAGE=12\r\n");
}

int zoneIndex(int minutes) {
    for (int i = 0; timezone_string[i].enabled; ++i)
        if (timezone_string[i].data_id == minutes) return i;
    return -1;
}

// The zone chooser starts on the zone of the running offset and stops at
// the first and the last zone; MODE_OK stores and applies the zone, BACK keeps
// everything.
TEST_F(Handlers, TimeZoneChooser) {
    struct Case {
        const char* name;
        int offset;  // before
        std::vector<int> keys;
        int want;
        const char* tz;  // nullptr: unchanged
    };
    const int steps = zoneIndex(345) - zoneIndex(0);
    const Case cases[] = {
        {"to UTC+05:45", 0, concat({down(steps), {MODE_OK}}), 345, "UTC-5:45"},
        {"stops at UTC-12:00", 60, concat({up(60), {MODE_OK}}), -720, "UTC12:00"},
        {"stops at UTC+14:00", 60, concat({down(60), {MODE_OK}}), 840, "UTC-14:00"},
        // No zone has 15 minutes: the chooser starts where it was last.
        {"no zone of 15: the last cursor", 15, {MODE_OK}, 840, "UTC-14:00"},
        {"back changes nothing", 60, {DOWN, BACK}, 60, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gbl.timeOffset = c.offset;
        setenv("TZ", "UTC0", 1);
        std::filesystem::remove(host(kLanguageIni));
        press(concat({general(7), c.keys}));
        main_menu(UI_MODE_RECORD_MENU);
        EXPECT_TRUE(scriptUsed());
        EXPECT_EQ(gbl.timeOffset, c.want);
        if (c.tz) {
            EXPECT_STREQ(std::getenv("TZ"), c.tz);
            EXPECT_EQ(read(kLanguageIni), "[SET]\r\nTIMEOFFSET=" + std::to_string(c.want) + "\r\n");
        } else {
            EXPECT_FALSE(exists(kLanguageIni));
        }
    }
}

TEST_F(Handlers, DaylightSavingText) {
    ClearResStr();  // the English defaults as plain text
    EXPECT_EQ(dst_text("S", {3, 2, 0, 2}), "S : Mar,2nd,SUN,02:00");
    EXPECT_EQ(dst_text("E", {10, 5, 6, 3}), "E : Oct,5th,SAT,03:00");
    // Fields the lists have no text for.
    EXPECT_EQ(dst_text("S", {0, 6, 7, 2}), "S : --,--,--,02:00");
    EXPECT_EQ(dst_text("S", {13, 0, -1, 2}), "S : --,--,--,02:00");
}

}  // namespace
