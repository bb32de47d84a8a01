// The first-start dialog: language, then time zone; stored only when both
// steps are done.
#include "ui/menu_init.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "menu_fixture.h"

namespace {

class FirstStartTest : public MenuTest {
protected:
    // A Korean language file whose one string is the title of the video menu.
    void writeKoreanFile() {
        std::string utf16 = "\xFF\xFE";
        for (char ch : std::string("header\r\n100=KO\r\n")) {
            utf16 += ch;
            utf16 += '\0';
        }
        write("/home/root/gui/WS_lang_kr.ini", utf16);
    }
    static int zoneSteps(int from, int to) {
        int a = -1, b = -1;
        for (int i = 0; timezone_string[i].enabled; ++i) {
            if (timezone_string[i].data_id == from) a = i;
            if (timezone_string[i].data_id == to) b = i;
        }
        return b - a;
    }
};

TEST_F(FirstStartTest, NothingWhenALanguageWasChosen) {
    gbl.localization_init = 1;
    press({DOWN, MODE_OK, MODE_OK});
    EXPECT_EQ(init_language_menu(), 0);
    EXPECT_EQ(polls(), 0);
}

TEST_F(FirstStartTest, KoreanAndUtcPlus0545AreStoredAndApplied) {
    writeKoreanFile();
    std::vector<int> keys = {DOWN, MODE_OK};  // KOREAN
    keys.insert(keys.end(), zoneSteps(0, 345), DOWN);
    keys.push_back(MODE_OK);
    press(keys);
    EXPECT_EQ(init_language_menu(), 1);
    EXPECT_TRUE(scriptUsed());
    EXPECT_EQ(read(kLanguageIni), "[SET]\r\nLANGUAGE=1\r\nTIMEOFFSET=345\r\n");
    EXPECT_EQ(gbl.language_idx, 1);
    EXPECT_EQ(gbl.timeOffset, 345);
    EXPECT_STREQ(std::getenv("TZ"), "UTC-5:45");
    EXPECT_STREQ(text(IDS_WS_MOVIEREC_SETTING), "\\u004B\\u004F");
}

// Nothing is stored: BACK in the language step; the exit key there; the
// language and zone already stored; BACK in the zone step, which goes back
// to the language step with the cursor on the stored language (here MODE_OK
// then keeps English), the exit key in the zone step.
TEST_F(FirstStartTest, LeavingOrKeepingStoresNothing) {
    const struct {
        const char* name;
        std::vector<int> keys;
        int polls;
    } cases[] = {
        {"back in the language step", {DOWN, BACK}, 2},
        {"exit key in the language step", {DOWN, EXIT, MODE_OK, MODE_OK}, 2},
        {"the stored choices", {MODE_OK, MODE_OK}, 2},
        {"back in the zone step", {DOWN, MODE_OK, DOWN, BACK, MODE_OK, MODE_OK}, 6},
        {"exit key in the zone step", {DOWN, MODE_OK, DOWN, EXIT, MODE_OK}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = polls();
        press(c.keys);
        EXPECT_EQ(init_language_menu(), 1);
        EXPECT_EQ(polls() - before, c.polls);
        EXPECT_FALSE(exists(kLanguageIni));
        EXPECT_EQ(gbl.language_idx, 0);
        EXPECT_EQ(gbl.timeOffset, 0);
    }
}

}  // namespace
