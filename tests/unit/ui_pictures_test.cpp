// Pictures a person can look at: every status screen and every popup as the
// TV shows it (the OSD over colour bars, the UI's 320x240 area with the side
// bars), compared with tests/unit/data/ui_*.png.
//
// Update mode: WS_UPDATE_GOLDENS=1 build/dev/tests/ws_unit_tests
// --gtest_filter='UiPictures.*' writes them anew; look at every changed
// picture before committing it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/global.h"
#include "core/orlin.h"
#include "media/brel_2a.h"
#include "tests/unit/golden_picture.h"
#include "tests/unit/ui_fixture.h"

namespace {

class UiPictures : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        initGui();
        ASSERT_EQ(result_, 0);
        clock_.setWall(timeval{1367417100, 300000});  // 2013-05-01 14:05:00.3 UTC
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        UiTest::TearDown();
    }
    void expectPicture(const std::string& name) {
        const fbshot::Units units{fb_.data(), 360, 240, 720};
        ExpectGoldenPicture(fbshot::TvView(units, fbshot::OsdWindow{}), "ui_" + name + ".png");
    }
    // A fresh UI for each picture, started on the factory settings with a
    // scene's changes.
    void fresh(const std::function<void(UserConfig&)>& settings = [](UserConfig&) {}) {
        resetUi();
        InitGlobalData();
        g_brel2a = Brel2aState{};  // the AGC overlay shows the 2A state: as at start
        SetDefaultParameter(&g_usrcfg);
        settings(g_usrcfg);
        std::fill(fb_.begin(), fb_.end(), 0xFFFF);
        initGui();
        gbl.adBatIcon3 = 922, gbl.adBatIcon2 = 898, gbl.adBatIcon1 = 885, gbl.adBatIcon0 = 873;
    }
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(UiPictures, StatusScreens) {
    // The screens show the running settings (resolution, clock format, full
    // or overwrite icons).
    struct Scene {
        const char* name;
        std::function<void(UserConfig&)> settings;
        std::function<void()> set;
        int mode;
    } scenes[] = {
        {"record", [](UserConfig& c) { c.resolution = 4; }, [] {
             gblSetGPSStatus(1);
             gblSetNormalRecording(1);
             gblSetGsnrRecording(1);
             gblSetNormalRecordingSec(125);
             gblSetNormalOverwrite(1);
             gbl.zoomLevel = 2;
         }, UI_MODE_RECORD},
        {"record_tests", [](UserConfig&) {}, [] {  // the test overlays
             gblSetGPSStatus(2);
             gblSetGsnrTest(1);
             gblSetGsnrValue(12, -980, 40);
             gblSetGPSTest(1);
             int levels[20] = {};
             for (int i = 0; i < 16; ++i) levels[i] = 20 + 2 * i;
             gblSetSatDB(levels);
             gblSetAGCTest(1);
         }, UI_MODE_RECORD},
        {"live_full", [](UserConfig& c) {
             c.resolution = 2;
             c.dateFormat = DATE_DMY;
             c.timeFormat = TIME_12H;
             c.gsnrOverwrite = c.recswOverwrite = 0;
         }, [] {
             gblSetNormalRecordRestSec(3 * 3600 + 25 * 60 + 7);
             gblSetGsnrFull(1);
             gblSetRecswFull(1);
         }, UI_MODE_LIVE},
        {"photo", [](UserConfig&) {}, [] {
             gblSetGPSStatus(1);
             gblSetPhotoRestNum(314);
         }, UI_MODE_PHOTO},
        {"playback", [](UserConfig&) {}, [] {
             gbl.playbackResolution = 5;
             gbl.playbackSec = 40;
             std::strcpy(gbl.playbackFileName, "0000000012_20130501_120000.mdt");
             STA.playback_folder = 1;
         }, UI_MODE_PLAYBACK},
        {"playback_nofile", [](UserConfig&) {}, [] { STA.playback_folder = 3; }, UI_MODE_PLAYBACK},
        {"playback_playing", [](UserConfig&) {}, [] {
             gbl.playbackResolution = 3;
             gbl.playbackSec = 75;
             std::strcpy(gbl.playbackFileName, "0000000013_20130501_120500.mdt");
             STA.playback_folder = 2;
             set_playback_mode(1);
         }, UI_MODE_PLAYBACK},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        fresh(s.settings);
        s.set();
        testing::internal::CaptureStdout();
        show_display_mode(s.mode);
        testing::internal::GetCapturedStdout();
        expectPicture(std::string("screen_") + s.name);
    }
}

// A photo count of four digits reaches left of its box; the shorter count
// drawn next wipes it all (999 after 1000, not "1999").
TEST_F(UiPictures, PhotoCountGrowsAndShrinks) {
    fresh();
    gblSetPhotoRestNum(1000);
    show_display_mode(UI_MODE_PHOTO);
    gblSetPhotoRestNum(999);
    refresy_display_mode();
    expectPicture("screen_photo_999");
}

TEST_F(UiPictures, Popups) {
    static const char* const kNames[] = {"", "startup", "shutdown", "nosd", "sderror", "sdeject", "sdfull",
                                         "lcdoff", "needcharge", "photonummax", "novideo", "nophoto",
                                         "fileerror", "pleasewait"};
    for (int n = POPUP_STARTUP; n < POPUP_MAX; ++n) {
        SCOPED_TRACE(kNames[n]);
        fresh();
        show_display_mode(UI_MODE_RECORD);
        STA.battery_status = 5;
        STA.playback_folder = 2;
        show_popup(n);
        char name[40];
        std::snprintf(name, sizeof name, "popup_%02d_%s", n, kNames[n]);
        expectPicture(name);
    }
}

}  // namespace
