// The status screens. The digit strip is replaced by one whose 16 cells
// each hold a single colour of their own, so the digit texts are read back
// cell by cell from the display background; blinking is driven by the
// manual clock, and a phase applied twice shows in the framebuffer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/global.h"
#include "core/orlin.h"
#include "tests/unit/ui_fixture.h"
#include "tools/fbshot.h"

namespace {

// Cell k of the synthetic strip: a colour no other cell has.
color_t cellColour(int k) { return color_t{uint8_t(20 + 12 * k), uint8_t(200 - 9 * k), uint8_t(7 * k), 255}; }

// Fixture for the status-screen tests: before the GUI starts it writes a synthetic digit strip, so
// digit texts can be read back by colour. It also sets an even wall second, which the blink tests
// start from.
class Screens : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SetDefaultParameter(&g_usrcfg);
        // The strip is 160x16 RGBA, holding 16 cells of 10 pixels each. Column x belongs to cell x
        // / 10; for example, x = 57 falls in cell 5.
        fbshot::Picture strip{160, 16, std::vector<uint8_t>(160 * 16 * 4)};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 160; ++x) {
                const color_t c = cellColour(x / 10);
                uint8_t* p = &strip.rgba[(y * 160 + x) * 4];
                p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = 255;
            }
        std::string error;
        // The strip is written to the host path of the GUI's number.png before initGui, so the GUI
        // draws digits with these cells. A failed write stops SetUp and reports the error text.
        ASSERT_TRUE(fbshot::WritePng(host("/home/root/gui/img/number.png"), strip, &error)) << error;
        initGui();
        ASSERT_EQ(result_, 0);
        setWall(1367409600, 0);  // Wed 2013-05-01 12:00:00 UTC, an even second
    }
    void setWall(time_t sec, long usec) { clock_.setWall(timeval{sec, usec}); }

    // The digit-strip text of n cells from (x, y) of the display background:
    // each cell's centre colour names its character; a key cell is a space.
    std::string digits(int x, int y, int n) {
        // Each character cell is 10x16, so cell i is sampled at its centre (x + 10i + 5, y + 8).
        // For example, digits(260, 10, 5) samples x = 265, 275, 285, 295 and 305 on row 18.
        std::string s;
        for (int i = 0; i < n; ++i) {
            const color_t c = pixel(display_layer_bg, x + 10 * i + 5, y + 8);
            if (isKey(c)) {
                s += ' ';
                continue;
            }
            // A colour that matches no cell stays '?', so a stray pixel shows up in the string
            // instead of being skipped.
            char ch = '?';
            for (int k = 0; k < 16; ++k)
                if (c == cellColour(k)) ch = char_table[k];
            s += ch;
        }
        return s;
    }
    // Visibility comes from the display layer's own item state, not from the pixels.
    bool icon(int image) { return shown(display_layer, ndx_layer_display, image); }
    // A screen unit inside an icon's output rectangle (TV shift 20).
    uint16_t& fbUnder(int image) {
        // The item's rectangle is in layer coordinates. The framebuffer rows are 720 units apart,
        // and columns are shifted right by 20 for the TV.
        const layer_item_t& it = display_layer->items[ndx_layer_display[image]];
        // The point is 5 units inside the icon. For example, an icon at left 10, top 10 maps to
        // index 15 * 720 + 20 + 15 = 10835.
        return fb_[size_t(it.top + 5) * 720 + 20 + it.left + 5];
    }
};

// find_same_char returns a character's index in the digit strip's table. The space is index 16,
// one past the 16 drawn cells, and unknown characters, including NUL, give -1.
TEST_F(Screens, FindSameChar) {
    EXPECT_EQ(find_same_char('0'), 0);
    EXPECT_EQ(find_same_char(':'), 10);
    EXPECT_EQ(find_same_char('M'), 15);
    EXPECT_EQ(find_same_char(' '), 16);
    EXPECT_EQ(find_same_char('z'), -1);
    EXPECT_EQ(find_same_char('\0'), -1);
}

TEST_F(Screens, DigitTextsRightAlignedAndCut) {
    // 4354 s is 1 h 12 min 34 s. With the second argument 1 the hour is dropped, giving "12:34",
    // which ends at x = 310.
    draw_display_recordingtime(0, 1, 12 * 60 + 34 + 3600);  // minutes within the hour
    EXPECT_EQ(digits(260, 10, 5), "12:34");
    // Texts are right-aligned, so the cell just left of the text stays key.
    EXPECT_EQ(digits(250, 10, 1), " ");  // nothing left of it
    // 90123 s is 25 h 2 min 3 s. The day is dropped, which leaves 01:02:03.
    draw_display_recordingtime(0, 0, 25 * 3600 + 2 * 60 + 3);  // hours within the day
    EXPECT_EQ(digits(230, 10, 8), "01:02:03");
    draw_display_photonum(0, 42);
    EXPECT_EQ(digits(290, 10, 2), "42");
    draw_display_playtime(0, 61 * 60 + 5);
    EXPECT_EQ(digits(260, 40, 5), "01:05");
    gblSetFatalErrorCode(2);  // figures show 0 after a fatal error
    draw_display_photonum(0, 42);
    // The figure stays right-aligned in its three cells.
    EXPECT_EQ(digits(280, 10, 3), "  0");
    // 75 s would read 01:15, but the fatal error forces zeros.
    draw_display_recordingtime(0, 1, 75);
    EXPECT_EQ(digits(260, 10, 5), "00:00");
}

// The 12-hour cases are one cell longer because of the AM/PM prefix. A one-digit 24-hour or
// 12-hour hour is padded with a space.
TEST_F(Screens, ClockFormats) {
    struct Case {
        int dateFormat, timeFormat, hour, minute;
        const char* text;
    } cases[] = {
        {DATE_YMD, TIME_24H, 14, 25, "2013/05/01 14:25:00"},
        {DATE_MDY, TIME_24H, 9, 5, "05/01/2013  9:05:00"},
        {DATE_DMY, TIME_24H, 0, 0, "01/05/2013  0:00:00"},
        {DATE_YDM, TIME_24H, 23, 59, "2013/01/05 23:59:00"},
        {DATE_YMD, TIME_12H, 0, 5, "2013/05/01 AM12:05:00"},
        {DATE_YMD, TIME_12H, 12, 0, "2013/05/01 PM12:00:00"},
        {DATE_YMD, TIME_12H, 13, 0, "2013/05/01 PM 1:00:00"},
        {DATE_YMD, TIME_12H, 11, 59, "2013/05/01 AM11:59:00"},
    };
    for (const Case& c : cases) {
        struct tm t{};
        // tm_year counts from 1900 and tm_mon from 0, so this is 2013-05-01.
        t.tm_year = 113, t.tm_mon = 4, t.tm_mday = 1, t.tm_hour = c.hour, t.tm_min = c.minute;
        // -1 lets mktime decide daylight saving itself, so the local time round-trips whatever the
        // zone.
        t.tm_isdst = -1;
        setWall(mktime(&t), 0);  // local time, as the clock shows it
        STA.usrcfg.dateFormat = c.dateFormat;
        STA.usrcfg.timeFormat = c.timeFormat;
        draw_display_currenttime(0);
        EXPECT_EQ(digits(10, 210, int(std::strlen(c.text))), c.text);
        // The cell after the text stays key, which proves no longer text was left over from an
        // earlier case.
        EXPECT_EQ(digits(10 + 10 * int(std::strlen(c.text)), 210, 1), " ");
    }
}

// The playback position is added to the time in the name: 14:25:30 + 40 s gives 14:26:10, and
// 2012/12/31 23:59:50 + 20 s rolls over to 2013/01/01 0:00:10. The name is found at the end of a
// full path.
TEST_F(Screens, RecordedTimeFromTheFileName) {
    struct Case {
        const char* name;
        int playbackTime;
        const char* date;  // "" when nothing is drawn
        const char* time;
    } cases[] = {
        {"0000000001_20120315_142530.mdt", 40, "2012/03/15", " 14:26:10"},
        {"0000000001_20120315_142530.mdt", 0, "2012/03/15", " 14:25:30"},
        {"/media/mmcblk0p1/normal/20121231.23/0000000009_20121231_235950.mdt", 20, "2013/01/01",
         "  0:00:10"},
        {"", 40, "", ""},
        {"20120315_142530.mdt", 0, "2012/03/15", " 14:25:30"},  // the shortest name
        {"0120315_142530.mdt", 0, "", ""},  // the date would start before the name
        {"0000000001_2012x315_142530.mdt", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        STA.playback_time = c.playbackTime;
        draw_display_recordedtime(0, c.name);
        // For a rejected name, both the date band and the time band must stay untouched.
        if (!*c.date) {
            EXPECT_EQ(drawnPixels(display_layer_bg, 200, 140, 310, 156), 0);
            EXPECT_EQ(drawnPixels(display_layer_bg, 200, 170, 310, 186), 0);
            continue;
        }
        EXPECT_EQ(digits(210, 140, 10), c.date);
        EXPECT_EQ(digits(220, 170, 9), c.time);
    }
}

TEST_F(Screens, ZoomAndResolution) {
    // Zoom 1 draws nothing, and returning to 1 after x3 must clear the area again.
    draw_display_zoom(1);
    EXPECT_EQ(drawnPixels(display_layer_bg, 290, 70, 310, 86), 0);
    draw_display_zoom(3);
    EXPECT_EQ(digits(290, 70, 2), "x3");
    draw_display_zoom(1);
    EXPECT_EQ(drawnPixels(display_layer_bg, 290, 70, 310, 86), 0);
    // Resolution r is the band at y (r - 2) x 16 of "resolution.png".
    dc_t* bands = display_layer->items[ndx_layer_display[ndxd_resolution]].dc;
    for (int r = 2; r <= 6; ++r) {
        draw_display_resolution(r);
        // Resolution 4, for example, samples band pixel (1, 33), and the screen point (231, 41)
        // must match it.
        EXPECT_TRUE(pixel(display_layer_bg, 231, 41) == pixel(bands, 1, (r - 2) * 16 + 1)) << r;
    }
    // Play resolution 1 draws nothing over the whole resolution area.
    draw_display_playresolution(1);
    EXPECT_EQ(drawnPixels(display_layer_bg, 230, 10, 310, 26), 0);
}

TEST_F(Screens, RecordingRecIconTogglesEachNewSecond) {
    STA.is_normal_record = 1;
    STA.refresh_ui = 1;
    std::vector<bool> states;
    for (int s = 0; s < 4; ++s)
        for (long us : {0L, 600000L}) {
            setWall(1367409600 + s, us);
            refresh_display_movie_rec();
            // Only the first call is a forced refresh; later calls change the icon only when the
            // clock calls for it.
            STA.refresh_ui = 0;
            states.push_back(icon(ndxd_rec));
        }
    // The icon is shown for all of an even second and hidden for all of an odd one, so the 0.6 s
    // sample repeats its second's state.
    EXPECT_EQ(states, (std::vector<bool>{true, true, false, false, true, true, false, false}));
}

// When the normal folder is full, the rec icon is shown in [0, 0.25) and [0.5, 0.75) of an even
// second and hidden elsewhere, including for all of an odd second. Only a change of phase redraws
// it.
TEST_F(Screens, FullFolderBlinksTwiceInEvenSecondsEachPhaseOnce) {
    STA.is_normal_record = 1;
    STA.is_normal_full = 1;
    g_usrcfg.resolution = 3;
    STA.refresh_ui = 1;
    struct Step {
        long sec, us;
        bool visible;
        bool newPhase;
    } steps[] = {
        {0, 0, true, true},          {0, 200000, true, false},   {0, 249999, true, false},
        {0, 250000, false, true},    {0, 499999, false, false},  {0, 500000, true, true},
        {0, 749999, true, false},    {0, 750000, false, true},   {0, 999999, false, false},
        {1, 100000, false, false},   {1, 800000, false, false},  {2, 100000, true, true},
        {2, 300000, false, true},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(std::to_string(st.sec) + "." + std::to_string(st.us));
        // The sentinel survives unless the icon area is redrawn, so it tells a new phase from a
        // repeated one.
        fbUnder(ndxd_rec) = 0x1234;  // a redraw of the icon overwrites it
        setWall(1367409600 + st.sec, st.us);
        refresh_display_movie_rec();
        STA.refresh_ui = 0;
        EXPECT_EQ(icon(ndxd_rec), st.visible);
        if (st.us != 0 || st.sec == 0) {  // a new second may redraw a wider rectangle
            // At 1.1 s the icon was already hidden, so no redraw happens. At 2.1 s it reappears,
            // which counts as a new phase.
            EXPECT_EQ(fbUnder(ndxd_rec) != 0x1234, st.newPhase);
        }
    }
    // At resolution 5 with 30 fps the full folder does not blink.
    g_usrcfg.resolution = 5;
    // With this combination the icon stays hidden at every sample of the second.
    g_usrcfg.fps = 30;
    STA.refresh_ui = 1;
    for (long us : {0L, 300000L, 600000L, 900000L}) {
        setWall(1367409604, us);
        refresh_display_movie_rec();
        STA.refresh_ui = 0;
        EXPECT_FALSE(icon(ndxd_rec)) << us;
    }
}

// Both event icons are lit up to 700500 µs into each second and dark from 701000, so the cutoff
// lies between those two samples. Each new second lights them again.
TEST_F(Screens, EventIconsLitForSevenTenthsOfEachSecond) {
    STA.is_gsnr_event_record = 1;
    STA.is_recsw_event_record = 1;
    STA.refresh_ui = 1;
    struct Step {
        long sec, us;
        bool lit;
    } steps[] = {{0, 0, true},       {0, 699999, true}, {0, 700500, true}, {0, 701000, false},
                 {0, 900000, false}, {1, 100000, true}, {1, 750000, false}};
    for (const Step& st : steps) {
        setWall(1367409600 + st.sec, st.us);
        refresh_display_movie_rec();
        STA.refresh_ui = 0;
        EXPECT_EQ(icon(ndxd_G_evnet), st.lit) << st.sec << "." << st.us;
        EXPECT_EQ(icon(ndxd_onetouch_event), st.lit) << st.sec << "." << st.us;
    }
    // Only the cleared flag's icon goes out; the one-touch event icon is lit again at 0.1 s of the
    // next second.
    STA.is_gsnr_event_record = 0;  // hidden once the next second comes
    setWall(1367409602, 100000);
    refresh_display_movie_rec();
    EXPECT_FALSE(icon(ndxd_G_evnet));
    EXPECT_TRUE(icon(ndxd_onetouch_event));
}

TEST_F(Screens, BatteryIconByStatus) {
    // Status s shows only icon ndxd_batt_error + s; every other battery icon is hidden.
    for (int status = 1; status <= 6; ++status) {
        STA.battery_status = status;
        STA.battery_blink = 0;
        show_display_movie_rec();
        for (int n = ndxd_batt_error; n <= ndxd_batt3; ++n)
            EXPECT_EQ(icon(n), n == ndxd_batt_error + status) << status << " " << n;
    }
    STA.battery_status = 2;
    STA.battery_blink = 1;
    show_display_movie_rec();
    // The blink phase hides every battery icon, whatever the status.
    for (int n = ndxd_batt_error; n <= ndxd_batt3; ++n) EXPECT_FALSE(icon(n));
    STA.battery_blink = 0;  // the refresh brings it back
    refresh_display_movie_rec();
    // Status 2 shows ndxd_batt_low.
    EXPECT_TRUE(icon(ndxd_batt_low));
}

TEST_F(Screens, RecordScreenIcons) {
    g_usrcfg.normalOverwrite = 1;
    g_usrcfg.gsnrOverwrite = 0;
    STA.is_normal_overwrite = 1;
    STA.is_gsnr_event_full = 1;
    // gsnrOverwrite is 0, so the G-sensor full icon still shows.
    STA.is_normal_full = 1;  // overwrite on: no full icon
    // GPS status 2 shows the disabled GPS icon.
    STA.gps_status = 2;
    show_display_movie_rec();
    EXPECT_TRUE(icon(ndxd_movie_camera));
    EXPECT_TRUE(icon(ndxd_nomal_overwrite));
    EXPECT_TRUE(icon(ndxd_G_event_full));
    EXPECT_FALSE(icon(ndxd_continuous_rec_full));
    EXPECT_TRUE(icon(ndxd_GPS_disable));
    EXPECT_FALSE(icon(ndxd_GPS_enable));
    // The live mode shows no overwrite icon.
    STA.current_mode = UI_MODE_LIVE;
    show_display_movie_rec();
    EXPECT_FALSE(icon(ndxd_nomal_overwrite));
    // The full icon does not depend on the mode.
    EXPECT_TRUE(icon(ndxd_G_event_full));
}

TEST_F(Screens, PhotoScreenRefreshesWhatChanged) {
    STA.current_mode = UI_MODE_PHOTO;
    STA.photo_num_usable = 12;
    STA.gps_status = 1;
    show_display_photo_rec();
    EXPECT_TRUE(icon(ndxd_picture_camera));
    EXPECT_EQ(digits(290, 10, 2), "12");
    STA.refresh_ui = 1;
    // The forced refresh redraws everything once; after that only changed values are redrawn.
    refresh_display_photo_rec();
    STA.refresh_ui = 0;
    STA.photo_num_usable = 7;
    STA.gps_status = 2;
    STA.zoom = 4;
    refresh_display_photo_rec();
    // The shorter count clears the cell the "1" of 12 used.
    EXPECT_EQ(digits(280, 10, 3), "  7");
    EXPECT_EQ(digits(290, 70, 2), "x4");
    EXPECT_TRUE(icon(ndxd_GPS_disable));
    EXPECT_FALSE(icon(ndxd_GPS_enable));
    // The framebuffer follows: the count's cells reach the screen (TV shift 20).
    EXPECT_EQ(unitsNot(0x0000, 320, 10, 330, 26), 10 * 16);
    // The wiped cell at layer x 290 reaches the framebuffer as black.
    EXPECT_EQ(unitsNot(0x0000, 310, 10, 320, 26), 0);
}

TEST_F(Screens, GpsOverlayLines) {
    // 20 levels, 30 to 49, fill all three 16-row text lines below the title.
    for (int i = 0; i < 20; ++i) STA.satDB[i] = 30 + i;
    STA.gps_info = 1;
    draw_display_gps_info();
    EXPECT_GT(drawnPixels(display_layer_bg, 0, 60, 320, 84), 0);  // the title
    for (int y : {84, 100, 116}) {
        int text = 0;
        for (int row = y; row < y + 16; ++row)
            for (int x = 0; x < 320; ++x) text += !(pixel(display_layer_bg, x, row) == color_t{0, 0, 0, 255});
        EXPECT_GT(text, 0) << y;
    }
    // Only the first seven levels set: the other two lines stay black.
    for (int i = 7; i < 20; ++i) STA.satDB[i] = 0;
    draw_display_gps_info();
    int lower = 0;
    // Rows 100 to 131 cover the second and third lines.
    for (int row = 100; row < 132; ++row)
        for (int x = 0; x < 320; ++x) lower += !(pixel(display_layer_bg, x, row) == color_t{0, 0, 0, 255});
    EXPECT_EQ(lower, 0);
}

TEST_F(Screens, PlaybackScreens) {
    STA.playback_folder = 2;
    STA.playbck_resolution = 4;
    std::strcpy(STA.playbackFileName, "0000000001_20120315_142530.mdt");
    // Folder 2 brings the one-touch event icon and status 6 brings batt3. The recorded date comes
    // from the file name.
    STA.battery_status = 6;
    show_display_playback();
    EXPECT_TRUE(icon(ndxd_filetype_movie));
    EXPECT_TRUE(icon(ndxd_onetouch_event));
    EXPECT_TRUE(icon(ndxd_REC_play));
    EXPECT_TRUE(icon(ndxd_batt3));
    EXPECT_EQ(digits(210, 140, 10), "2012/03/15");
    // No file loaded: a black screen with black side bars on the TV.
    STA.playbck_resolution = -1;
    STA.playback_folder = 3;
    show_display_playback();
    EXPECT_TRUE(icon(ndxd_filetype_photo));
    EXPECT_FALSE(icon(ndxd_REC_play));
    // The left side bar, 21 columns wide, and a point inside the picture all read 0x0001.
    EXPECT_EQ(unitsNot(0x0001, 0, 0, 21, 321), 0);
    EXPECT_EQ(unit(40, 100), 0x0001);
    // Playing: pause, stop, rewind and forward instead of play.
    STA.playback_folder = 0;
    STA.playbck_resolution = 3;
    STA.playback_time = 65;
    // The playing screen replaces play with the pause, stop, rewind and forward icons; 65 s is
    // drawn as 01:05.
    show_display_playback2();
    for (int n = ndxd_REC_pause; n <= ndxd_down_fwd; ++n) EXPECT_TRUE(icon(n)) << n;
    EXPECT_FALSE(icon(ndxd_REC_play));
    EXPECT_EQ(digits(260, 40, 5), "01:05");
    STA.playback_time = 66;
    // The refresh picks up the new playback time.
    refresh_display_playback2();
    EXPECT_EQ(digits(260, 40, 5), "01:06");
}

TEST_F(Screens, CaptureScreen) {
    EXPECT_EQ(capture_screen(), 0);  // the TV output: nothing written
    EXPECT_FALSE(exists("/media/mmcblk0p1/capture"));
    // Captures are written only from this screen context, not from the TV output.
    set_screen_dc(0);
    // The context is cleared to the key colour (alpha 0).
    gx_clear(dc_screen, color_t{255, 0, 255, 0});
    // BMP rows are stored bottom-up, so row 319, the bottom line, is written first.
    gx_set_pixel(dc_screen, 0, 319, color_t{255, 0, 0, 255});  // the bottom line comes first
    // Each call writes the next numbered file, capture_01 and then capture_02.
    EXPECT_EQ(capture_screen(), 1);
    EXPECT_EQ(capture_screen(), 1);
    for (const char* name : {"/media/mmcblk0p1/capture/capture_01.bmp", "/media/mmcblk0p1/capture/capture_02.bmp"}) {
        const std::string bmp = read(name);
        // 240 x 320 pixels x 3 bytes = 230400, plus the 54-byte header, gives 230454.
        ASSERT_EQ(bmp.size(), 230454u) << name;
        auto u32 = [&bmp](size_t at) {
            uint32_t v = 0;
            std::memcpy(&v, bmp.data() + at, 4);
            return v;
        };
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(u32(2), 230454u);
        EXPECT_EQ(u32(10), 54u);
        EXPECT_EQ(u32(14), 40u);
        EXPECT_EQ(u32(18), 240u);
        EXPECT_EQ(u32(22), 320u);
        EXPECT_EQ(u32(28) & 0xFFFF, 24u);
        EXPECT_EQ(u32(34), 230400u);
        EXPECT_EQ(u32(38), 2000u);
        // The BGR bytes 00 00 F8: red 255 kept to 5 bits gives 0xF8.
        EXPECT_EQ(bmp.substr(54, 6), std::string("\x00\x00\xF8\x00\x00\x00", 6));  // red (5 bits), then key as black
    }
    // A capture folder that cannot be made: reported, -1.
    std::filesystem::remove_all(host("/media/mmcblk0p1/capture"));
    // A plain file at the folder's path makes creating the folder fail.
    write("/media/mmcblk0p1/capture", "a file");
    testing::internal::CaptureStderr();
    EXPECT_EQ(capture_screen(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error : Can't create or open file"),
              std::string::npos);
}

TEST_F(Screens, KeySourceWaitsOnePollWhenNoKeyIsPending) {
    std::vector<int> script = {KEY_CURSOR_DOWN, 0, KEY_MODE_OK};
    size_t next = 0;
    // After the script runs out, the source returns KEY_MENU_EXIT.
    SetKeySource([&] { return next < script.size() ? script[next++] : KEY_MENU_EXIT; });
    const int64_t start = ws_mono_ms();
    // A pending key returns at once, without advancing the monotonic clock.
    EXPECT_EQ(getkeyvalue(), KEY_CURSOR_DOWN);
    EXPECT_EQ(ws_mono_ms(), start);
    // A 0 from the source costs one poll interval.
    EXPECT_EQ(getkeyvalue(), 0);
    EXPECT_EQ(ws_mono_ms(), start + kKeyPollMs);
    EXPECT_EQ(getkeyvalue(), KEY_MODE_OK);
    EXPECT_EQ(getkeyvalue(), KEY_MENU_EXIT);
    SetKeySource({});  // the board: never a key
    for (int i = 0; i < 3; ++i) EXPECT_EQ(getkeyvalue(), 0);
    // That is one wait for the scripted 0 and three for the empty source: 4 polls.
    EXPECT_EQ(ws_mono_ms(), start + 4 * kKeyPollMs);
}

}  // namespace
