// The display status snapshot: the battery debounce on scripted AD readings
// and the manual clock, the blanking after a fatal error, and the screen
// modes.
#include <gtest/gtest.h>

#include <cstring>

#include "core/global.h"
#include "core/orlin.h"
#include "tests/unit/ui_fixture.h"

namespace {

// Fixture that loads the default settings, fixes the four battery AD thresholds and routes every
// AD read to readings_, so each test can script the battery level second by second.
class Snapshot : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SetDefaultParameter(&g_usrcfg);
        // Thresholds from high to low. With them a battery reading of 890 lies between 885 and 898
        // and ends on status 4, 880 lies between 873 and 885 and ends on 3, and 860 lies below 873
        // and gives 2.
        gbl.adBatIcon3 = 922, gbl.adBatIcon2 = 898, gbl.adBatIcon1 = 885, gbl.adBatIcon0 = 873;
        // The lambda returns readings_ as it stands at each read, so changing the member between
        // calls changes what the next snapshot sees.
        SetAdReadingSource([this] { return readings_; });
    }
    // One snapshot a second later.
    int nextSecond(int battery, int dc = 850) {
        // A full second must pass before the snapshot takes a new sample; calls within one second
        // keep the last status, as the end of the first test shows.
        clock_.advanceUs(1000000);
        // The middle value stays 1000. A last value of 850 reads as running on battery and 1000 as
        // running on DC, which is how the tests below use them.
        readings_ = {battery, 1000, dc};
        // Argument 0 is the debounced path; argument 1 takes the state at once.
        get_display_status(0);
        return STA.battery_status;
    }
    // Starts on battery at 950, above every threshold, which init shows as 6.
    AdReadings readings_{950, 1000, 850};
};

// Five equal seconds move the status one step. The 870 second and the four 880 seconds after it
// make five, so the status drops to 2, the level below 873, and does not go back to 3.
TEST_F(Snapshot, BatteryChangesAfterFiveEqualSeconds) {
    get_display_status(1);  // init takes the state at once
    EXPECT_EQ(STA.battery_status, 6);
    struct Step {
        int battery;
        int status;
    } steps[] = {
        {890, 6}, {890, 6}, {890, 6}, {890, 6}, {890, 4},  // five seconds of level 1
        {880, 4}, {880, 4}, {880, 4}, {880, 4}, {880, 3},  // five seconds of level 0
        {870, 3},                                          // one low second ...
        {880, 3}, {880, 3}, {880, 3}, {880, 2},  // ... and on battery the reading never rises again
    };
    int second = 0;
    // The counter makes a failure name the second whose status was wrong.
    for (const Step& s : steps) EXPECT_EQ(nextSecond(s.battery), s.status) << "second " << ++second;
    // Calls within the same second take no sample.
    readings_ = {860, 1000, 850};
    for (int i = 0; i < 10; ++i) get_display_status(0);
    EXPECT_EQ(STA.battery_status, 2);
}

// On DC a charging 1000 shows 1. One battery second between DC seconds is forgotten, and after it
// a full run of five battery seconds is needed before 950 shows as 6.
TEST_F(Snapshot, ASingleOddSecondChangesNothing) {
    readings_ = {1000, 1000, 1000};  // on DC, charging
    get_display_status(1);
    EXPECT_EQ(STA.battery_status, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(nextSecond(1000, 1000), 1);
    EXPECT_EQ(nextSecond(950, 850), 1);  // one second on battery
    for (int i = 0; i < 4; ++i) EXPECT_EQ(nextSecond(1000, 1000), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(nextSecond(950, 850), 1) << i;  // then five are needed again
    EXPECT_EQ(nextSecond(950, 850), 6);
}

// 860 is below the lowest threshold; each sampled second toggles battery_blink, starting from 1.
TEST_F(Snapshot, LowBatteryBlinks) {
    readings_ = {860, 1000, 850};
    get_display_status(1);
    EXPECT_EQ(STA.battery_status, 2);
    std::vector<int> blink;
    for (int i = 0; i < 4; ++i) {
        nextSecond(860);
        blink.push_back(STA.battery_blink);
    }
    EXPECT_EQ(blink, (std::vector<int>{1, 0, 1, 0}));
}

// On DC at 1020 the status stays 1 through start + 1800 and turns 6 only at start + 1801. The
// charging 1000 at start + 1801 sends it back to 1 and restarts the wait, so at start + 1900 it is
// still 1.
TEST_F(Snapshot, FullOnDcAfterHalfAnHourUnlessTheBitsSayFull) {
    readings_ = {1020, 1000, 1000};
    const time_t start = ws_time(nullptr);
    get_display_status(1);
    EXPECT_EQ(STA.battery_status, 1);  // the wait begins
    clock_.setWall(timeval{start + 1800, 0});
    get_display_status(1);
    EXPECT_EQ(STA.battery_status, 1);
    clock_.setWall(timeval{start + 1801, 0});
    get_display_status(1);
    EXPECT_EQ(STA.battery_status, 6);
    // A charging reading restarts the wait.
    readings_ = {1000, 1000, 1000};
    get_display_status(1);
    EXPECT_EQ(STA.battery_status, 1);
    readings_ = {1020, 1000, 1000};
    clock_.setWall(timeval{start + 1900, 0});
    get_display_status(1);
    EXPECT_EQ(STA.battery_status, 1);
    // Bits (0, 1): full at once.
    gbl.batStatusBit1 = 0, gbl.batStatusBit2 = 1;
    get_display_status(1);
    EXPECT_EQ(STA.battery_status, 6);
}

// Runs without the fixture; resetting the status state before and after keeps this record from
// reaching other tests.
TEST(SnapshotFresh, AFreshRecordShowsFull) {
    StatusResetState();
    InitGlobalData();
    get_display_status(0);  // the built-in readings: 1023 each
    EXPECT_EQ(STA.battery_status, 6);
    StatusResetState();
}

TEST_F(Snapshot, AdcOverlayShowsTheBuiltInReadings) {
    // An empty source makes the snapshot fall back to the built-in readings of 1023 each.
    SetAdReadingSource({});
    // With adcTest set, the snapshot copies the raw AD values and the first status bit into the
    // overlay fields.
    gbl.adcTest = 1;
    gbl.batStatusBit1 = 1;
    get_display_status(0);
    EXPECT_EQ(STA.adc_info, 1);
    EXPECT_EQ(STA.batteryAD, 1023);
    EXPECT_EQ(STA.superCapAD, 1023);
    EXPECT_EQ(STA.dcInAD, 1023);
    EXPECT_EQ(STA.batStatusBit1, 1);
}

TEST_F(Snapshot, RecordFiguresAndTheirBlanking) {
    gblSetGPSStatus(1);
    gblSetNormalRecordRestSec(500);
    gblSetNormalRecordingSec(42);
    gblSetNormalRecording(1), gblSetGsnrRecording(1), gblSetRecswRecording(1);
    gblSetGsnrFull(1), gblSetRecswFull(1);
    gblSetNormalOverwrite(1), gblSetGsnrOverwrite(1), gblSetRecswOverwrite(1);
    g_usrcfg.resolution = 3;
    g_usrcfg.fps = 30;
    get_display_status(0);
    EXPECT_EQ(STA.resolution, 3);
    EXPECT_EQ(STA.gps_status, 1);
    EXPECT_EQ(STA.movie_recordable_time, 500);
    EXPECT_EQ(STA.recording_time, 42);
    // The flags are summed so one check covers several: 4 means all four set flags came through at
    // resolution 3.
    EXPECT_EQ(STA.is_gsnr_event_record + STA.is_recsw_event_record + STA.is_gsnr_event_full +
                  STA.is_recsw_event_overwrite,
              4);

    g_usrcfg.resolution = 5;  // 5 at 30 fps: events are not kept apart
    // Only the event flags are cleared; normal recording still shows.
    get_display_status(0);
    EXPECT_EQ(STA.is_gsnr_event_record + STA.is_recsw_event_record + STA.is_gsnr_event_full +
                  STA.is_recsw_event_full + STA.is_gsnr_event_overwrite + STA.is_recsw_event_overwrite,
              0);
    EXPECT_EQ(STA.is_normal_record, 1);

    gblSetNormalFull(1);  // a full folder: no time left, none recorded
    get_display_status(0);
    EXPECT_EQ(STA.movie_recordable_time, 0);
    EXPECT_EQ(STA.recording_time, 0);

    // Resolution goes back to 3 and the full flag is cleared, so the blanking below comes only
    // from the fatal code.
    g_usrcfg.resolution = 3;
    gblSetNormalFull(0);
    gblSetFatalErrorCode(3);
    get_display_status(0);
    EXPECT_EQ(STA.movie_recordable_time + STA.recording_time + STA.is_normal_full +
                  STA.is_gsnr_event_full + STA.is_recsw_event_full + STA.is_normal_record +
                  STA.is_gsnr_event_record + STA.is_recsw_event_record + STA.is_gsnr_event_overwrite +
                  STA.is_recsw_event_overwrite,
              0);
    EXPECT_EQ(STA.is_normal_overwrite, 1);  // kept
}

// In playback mode the playback figures are copied; fatal code 1 resets the resolution to -1, the
// time to 0 and the file name to empty.
TEST_F(Snapshot, PlaybackFiguresAndTheirBlanking) {
    STA.current_mode = UI_MODE_PLAYBACK;
    gbl.playbackResolution = 4;
    gbl.playbackSec = 12;
    std::strcpy(gbl.playbackFileName, "0000000001_20120315_142530.mdt");
    get_display_status(0);
    EXPECT_EQ(STA.playbck_resolution, 4);
    EXPECT_EQ(STA.playback_time, 12);
    EXPECT_STREQ(STA.playbackFileName, "0000000001_20120315_142530.mdt");
    gblSetFatalErrorCode(1);
    get_display_status(0);
    EXPECT_EQ(STA.playbck_resolution, -1);
    EXPECT_EQ(STA.playback_time, 0);
    EXPECT_STREQ(STA.playbackFileName, "");
}

TEST_F(Snapshot, ScreenModes) {
    initGui();
    ASSERT_EQ(result_, 0);
    // The framebuffer is filled with 0xFFFF first, so the clear to 0x0000 over 720 x 480 can be
    // seen.
    std::fill(fb_.begin(), fb_.end(), 0xFFFF);
    show_display_mode(5);  // no screen of its own: cleared, nothing shown
    EXPECT_EQ(unitsNot(0x0000, 0, 0, 720, 480), 0);
    EXPECT_EQ(STA.current_mode, 5);
    EXPECT_EQ(STA.refresh_ui, 1);

    show_display_mode(UI_MODE_PHOTO);
    EXPECT_TRUE(shown(display_layer, ndx_layer_display, ndxd_picture_camera));
    // Folder 2 is set in both places so that entering record mode can be seen resetting both to 0.
    STA.playback_folder = 2;
    gblSetPlaybackFolder(2);
    show_display_mode(UI_MODE_RECORD);
    EXPECT_TRUE(shown(display_layer, ndx_layer_display, ndxd_movie_camera));
    EXPECT_EQ(STA.playback_folder, 0);
    EXPECT_EQ(gbl.playbackFolder, 0);
    // refresy_display_mode clears the refresh_ui flag that show_display_mode set.
    refresy_display_mode();
    EXPECT_EQ(STA.refresh_ui, 0);

    // With a popup up, neither builds nor refreshes.
    show_popup(POPUP_NOSD);
    // The screen and the visible items are captured so the later calls can be shown to change
    // neither.
    const std::vector<uint16_t> screen = fb_;
    const std::set<int> items = visible(display_layer);
    show_display_mode(UI_MODE_PHOTO);
    refresy_display_mode();
    EXPECT_EQ(STA.current_mode, UI_MODE_RECORD);
    EXPECT_EQ(visible(display_layer), items);
    EXPECT_TRUE(fb_ == screen);

    set_playback_mode(1);
    EXPECT_EQ(get_playback_mode(), 1);
    // The popup status setter also writes gbl.popupStatus.
    set_popup_status(4);
    EXPECT_EQ(get_popup_status(), 4);
    EXPECT_EQ(gbl.popupStatus, 4);
}

}  // namespace
