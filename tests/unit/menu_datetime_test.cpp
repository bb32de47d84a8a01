// The general menu's date and time: month lengths, the editor's fields,
// the confirmation with its running clock, and what reaches the system
// clock and the hardware clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_fixture.h"
#include "vboard/devices.h"

namespace {

TEST(DateTimeTest, DaysOfAMonth) {
    const struct {
        int year, month, days;
    } cases[] = {{2012, 2, 29}, {2016, 2, 29}, {2000, 2, 29}, {2013, 2, 28}, {1900, 2, 28},
                 {2013, 1, 31}, {2013, 4, 30}, {2013, 12, 31}, {2013, 0, 0},  {2013, 13, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(calcdaysum(c.year, c.month), c.days) << c.year << "-" << c.month;
}

// Each field wraps within its bounds; a new month or year brings the day
// within the month (31 January, then February, is 28 February).
TEST(DateTimeTest, EditorFieldsWrapAndTheDayFollowsTheMonth) {
    struct Case {
        const char* name;
        std::vector<int> before;
        int field, delta;
        std::vector<int> after;
    };
    const Case cases[] = {
        {"year up from 2037", {2037, 5, 1, 12, 0, 0}, 0, 1, {2009, 5, 1, 12, 0, 0}},
        {"year down from 2009", {2009, 5, 1, 12, 0, 0}, 0, -1, {2037, 5, 1, 12, 0, 0}},
        {"month up from 12", {2013, 12, 1, 0, 0, 0}, 1, 1, {2013, 1, 1, 0, 0, 0}},
        {"31 January to February", {2013, 1, 31, 0, 0, 0}, 1, 1, {2013, 2, 28, 0, 0, 0}},
        {"31 March down to February 2012", {2012, 3, 31, 0, 0, 0}, 1, -1, {2012, 2, 29, 0, 0, 0}},
        {"29 February 2012 to 2013", {2012, 2, 29, 0, 0, 0}, 0, 1, {2013, 2, 28, 0, 0, 0}},
        {"day 28 up in February 2013", {2013, 2, 28, 0, 0, 0}, 2, 1, {2013, 2, 1, 0, 0, 0}},
        {"day 28 up in February 2012", {2012, 2, 28, 0, 0, 0}, 2, 1, {2012, 2, 29, 0, 0, 0}},
        {"day 1 down in April", {2013, 4, 1, 0, 0, 0}, 2, -1, {2013, 4, 30, 0, 0, 0}},
        {"hour down from 0", {2013, 4, 1, 0, 0, 0}, 3, -1, {2013, 4, 1, 23, 0, 0}},
        {"minute up from 59", {2013, 4, 1, 0, 59, 0}, 4, 1, {2013, 4, 1, 0, 0, 0}},
        {"second down from 0", {2013, 4, 1, 0, 0, 0}, 5, -1, {2013, 4, 1, 0, 0, 59}},
    };
    for (const Case& c : cases) {
        int f[6];
        std::copy(c.before.begin(), c.before.end(), f);
        EXPECT_EQ(date_field_step(f, c.field, c.delta), 0) << c.name;
        EXPECT_EQ(std::vector<int>(f, f + 6), c.after) << c.name;
    }
    int f[6] = {2013, 4, 1, 0, 0, 0};
    EXPECT_EQ(date_field_step(f, 6, 1), -1);
    EXPECT_EQ(std::vector<int>(f, f + 6), (std::vector<int>{2013, 4, 1, 0, 0, 0}));
}

// Walks through the date row of the general list. The board's clock starts
// at 2013-05-01 12:00:00 UTC (the process runs in UTC here).
class DateTimeMenuTest : public MenuTest {
protected:
    // Into the general list, DATE & TIME: the editor opens on the year.
    static std::vector<int> editor(std::vector<int> keys) {
        std::vector<int> all = {DOWN, MODE_OK, MODE_OK};
        all.insert(all.end(), keys.begin(), keys.end());
        return all;
    }
    std::vector<std::string> rtcSets() const {
        std::vector<std::string> sets;
        for (const std::string& r : vboard::DeviceRequests("rtc"))
            if (r.rfind("set ", 0) == 0) sets.push_back(r.substr(4));
        return sets;
    }
    std::string wallClock() const {
        const time_t t = ws_time(nullptr);
        struct tm c;
        gmtime_r(&t, &c);
        char s[32];
        std::strftime(s, sizeof s, "%Y-%m-%d %H:%M:%S", &c);
        return s;
    }
};

// Year up, MODE_OK through the six fields, then the confirmation's clock runs
// 10 s before MODE_OK: both clocks are set 10 s after the edited time.
TEST_F(DateTimeMenuTest, ConfirmingSetsBothClocksToTheRunningTime) {
    press(editor({UP, MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK, Wait(4), Wait(6), MODE_OK}));
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_TRUE(scriptUsed());
    ASSERT_EQ(rtcSets(), std::vector<std::string>{"2014-05-01 12:00:10"});
    EXPECT_EQ(wallClock().substr(0, 16), "2014-05-01 12:00");
}

TEST_F(DateTimeMenuTest, CancelSetsNothing) {
    press(editor({UP, MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK, DOWN, MODE_OK, BACK}));
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_TRUE(scriptUsed());
    EXPECT_TRUE(rtcSets().empty());
    EXPECT_EQ(wallClock().substr(0, 10), "2013-05-01");
}

// BACK on the confirmation returns to the editor on the seconds: UP there
// changes the seconds, MODE_OK confirms again.
TEST_F(DateTimeMenuTest, BackFromTheConfirmationEditsTheSeconds) {
    press(editor({MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK, BACK, UP, UP, MODE_OK, MODE_OK}));
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_TRUE(scriptUsed());
    EXPECT_EQ(rtcSets(), std::vector<std::string>{"2013-05-01 12:00:02"});
}

// 2037-12-31 23:59:59 and one second later the confirmation shows (and
// sets) 2009-01-01 00:00:00.
TEST_F(DateTimeMenuTest, TheRunningClockWrapsFrom2038To2009) {
    std::vector<int> keys(5, DOWN);  // 2013 down to 2009, then 2037
    keys.push_back(MODE_OK);
    keys.insert(keys.end(), 5, DOWN);  // May down to December
    keys.insert(keys.end(), {MODE_OK, DOWN, MODE_OK});  // day 1 down to 31
    keys.insert(keys.end(), 11, UP);          // hour 12 up to 23
    keys.insert(keys.end(), {MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK, Wait(1), MODE_OK});
    press(editor(keys));
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_TRUE(scriptUsed());
    EXPECT_EQ(rtcSets(), std::vector<std::string>{"2009-01-01 00:00:00"});
}

// The exit key leaves the editor and the menu at once (the keys after it
// stay unread), with the clocks and the settings as they were.
TEST_F(DateTimeMenuTest, ExitKeyInTheEditor) {
    const UserConfig running = g_usrcfg, working = STA.usrcfg;
    for (const std::vector<int>& keys : {editor({UP, EXIT}),  // in the editor
                                         editor({UP, MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK, EXIT})}) {  // confirming
        std::vector<int> all = keys;
        all.insert(all.end(), {UP, UP, UP});
        press(all);
        EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 1);
        EXPECT_EQ(keysLeft(), 3u);
        EXPECT_TRUE(rtcSets().empty());
        EXPECT_EQ(wallClock().substr(0, 10), "2013-05-01");
        EXPECT_TRUE(g_usrcfg == running);
        EXPECT_TRUE(STA.usrcfg == working);
        EXPECT_FALSE(exists(kSetIni));
        EXPECT_EQ(STA.window_id, 0);
        EXPECT_TRUE(visible(setting_layer).empty());
    }
}

// A clock that cannot be set is reported and the result says so.
TEST_F(DateTimeMenuTest, SettingTheClocksReportsAFailure) {
    struct tm t = {};
    t.tm_year = 2014 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    EXPECT_EQ(do_set_times(&t), 1);
    EXPECT_EQ(rtcSets(), std::vector<std::string>{"2014-01-02 00:00:00"});
    write("/vboard/rtc.fail", "1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(do_set_times(&t), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("E__,WP_MENU__"), std::string::npos);
}

}  // namespace
