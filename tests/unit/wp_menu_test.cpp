// The settings menu's framework and tree: paging, the cursor over disabled
// rows, the key loop, the tables, and main_menu's entry and exit (what it
// writes and publishes).
#include "ui/wp_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/global.h"
#include "ui/popup.h"
#include "menu_fixture.h"

namespace {

// A list of spy rows: every handler call is noted; apply returns `answer`.
struct SpyCall {
    const Menu* menu;
    int idx, selected, val;
};
std::vector<SpyCall> g_calls;
int g_answer = kMenuDone;

int spy(Menu* menu, SubMenu*, int idx, int selected, int val) {
    g_calls.push_back({menu, idx, selected, val});
    return val == kMenuApply ? g_answer : 0;
}

struct SpyList {
    explicit SpyList(int rows, int depth = 1) : rows_(rows) {
        for (SubMenu& r : rows_) r = {IDS_WS_ON, item_empty, spy, 0, 0, 1, 0, 0, 0};
        menu = {IDS_WS_RESOLUTION, rows_.data(), short(rows), 0, 0, 0, depth, 0};
        g_calls.clear();
        g_answer = kMenuDone;
    }
    std::vector<SubMenu> rows_;
    Menu menu;
};

std::vector<SpyCall> applies() {
    std::vector<SpyCall> out;
    for (const SpyCall& c : g_calls)
        if (c.val == kMenuApply) out.push_back(c);
    return out;
}

using MenuFrameworkTest = MenuTest;

TEST_F(MenuFrameworkTest, TwelveRowsPageByFiveAndWrap) {
    SpyList list(12);
    struct Step {
        int move, row, view_start, view_end;
    };
    // From row 0: down 4 stays on page 1, down 1 goes to page 2, up wraps to
    // the last page, down wraps to the first.
    const Step steps[] = {{0, 0, 0, 5},   {4, 4, 0, 5},   {1, 5, 5, 10},  {5, 10, 10, 12},
                          {1, 11, 10, 12}, {1, 0, 0, 5},  {-1, 11, 10, 12}, {-6, 5, 5, 10}};
    for (const Step& s : steps) {
        move_sub_menu(&list.menu, s.move);
        EXPECT_EQ(list.menu.curr_menu, s.row) << "move " << s.move;
        EXPECT_EQ(list.menu.view_start, s.view_start);
        EXPECT_EQ(list.menu.view_end, s.view_end);
    }
    // Only the shown rows are drawn; the cursor row with selected 1.
    g_calls.clear();
    move_sub_menu(&list.menu, 0);
    std::set<int> drawn;
    for (const SpyCall& c : g_calls) {
        EXPECT_EQ(c.val, kMenuDraw);
        EXPECT_EQ(c.selected, c.idx == 5 ? 1 : 0);
        drawn.insert(c.idx);
    }
    EXPECT_EQ(drawn, (std::set<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(menu_page_count(12), 3);
    EXPECT_EQ(menu_page_count(5), 1);
    EXPECT_EQ(menu_page_count(10), 2);
}

TEST_F(MenuFrameworkTest, TheCursorSkipsDisabledRowsInItsDirection) {
    SpyList list(5);
    list.rows_[1].enabled = 0;
    list.rows_[2].enabled = 0;
    move_sub_menu(&list.menu, 1);
    EXPECT_EQ(list.menu.curr_menu, 3);
    move_sub_menu(&list.menu, -1);
    EXPECT_EQ(list.menu.curr_menu, 0);
    move_sub_menu(&list.menu, -1);
    EXPECT_EQ(list.menu.curr_menu, 4);
    // Drawing with the cursor on a disabled row moves it down first.
    list.menu.curr_menu = 1;
    move_sub_menu(&list.menu, 0);
    EXPECT_EQ(list.menu.curr_menu, 3);
    // Nothing enabled: the walk stops after total_menu steps.
    for (SubMenu& r : list.rows_) r.enabled = 0;
    list.menu.curr_menu = 0;
    move_sub_menu(&list.menu, 1);  // 1, then five more steps: 2, 3, 4, 0, 1
    EXPECT_EQ(list.menu.curr_menu, 1);
}

TEST_F(MenuFrameworkTest, InitialiseEnablesEveryRowAndAsksItsHandler) {
    SpyList list(3);
    list.rows_[2].enabled = 0;
    list.rows_[1].select_item = 4;
    list.menu.curr_menu = 2;
    init_main_menu_config(&list.menu, 1);
    EXPECT_EQ(list.menu.curr_menu, 0);
    for (const SubMenu& r : list.rows_) {
        EXPECT_EQ(r.enabled, 1);
        EXPECT_EQ(r.select_item, 0);
    }
    ASSERT_EQ(g_calls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_calls[i].idx, i);
        EXPECT_EQ(g_calls[i].val, kMenuInit);
    }
}

TEST_F(MenuFrameworkTest, MoveItemlistAppliesOnlyWithoutAMove) {
    SpyList list(3);
    list.menu.curr_menu = 2;
    EXPECT_EQ(move_itemlist(&list.menu, &list.rows_[2], 1), 0);
    EXPECT_TRUE(g_calls.empty());
    g_answer = kMenuBack;
    EXPECT_EQ(move_itemlist(&list.menu, &list.rows_[2], 0), kMenuBack);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].idx, 2);
    EXPECT_EQ(g_calls[0].selected, 1);
    EXPECT_EQ(g_calls[0].val, kMenuApply);
}

// The key loop of a level-1 list: MODE_OK applies the cursor row; a "done" or
// "cancel" ends the loop with that result, a "stay" or "back" keeps it;
// BACK gives 2; the exit key, shutdown and a row's exit end it with the
// exit result at once.
TEST_F(MenuFrameworkTest, KeyLoopOfADeeperList) {
    struct Case {
        const char* name;
        int answer;
        std::vector<int> keys;
        int result;
        int applies;
        int lastRow;
    };
    const Case cases[] = {
        {"OK on row 2 done", kMenuDone, {DOWN, DOWN, MODE_OK}, kMenuDone, 1, 2},
        {"cancel ends too", kMenuCancel, {MODE_OK}, kMenuCancel, 1, 0},
        {"stay, then back", kMenuStay, {MODE_OK, DOWN, MODE_OK, BACK}, kMenuBack, 2, 1},
        {"handler's back stays", kMenuBack, {MODE_OK, UP, MODE_OK, EXIT}, kMenuExit, 2, 3},
        {"exit key", kMenuDone, {DOWN, EXIT, MODE_OK}, kMenuExit, 0, -1},
        {"a row's exit", kMenuExit, {MODE_OK, BACK}, kMenuExit, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpyList list(4);
        g_answer = c.answer;
        press(c.keys);
        EXPECT_EQ(main_menu_operation(&list.menu), c.result);
        const auto a = applies();
        ASSERT_EQ(int(a.size()), c.applies);
        if (!a.empty()) {
            EXPECT_EQ(a.back().idx, c.lastRow);
            EXPECT_EQ(a.back().selected, 1);
        }
    }
    SpyList list(4);
    press({DOWN, DOWN});
    gblSetShutdown(1);
    const int before = polls();
    EXPECT_EQ(main_menu_operation(&list.menu), kMenuExit);
    EXPECT_EQ(polls(), before);  // left before reading a key
}

// A top list starts on its title: MODE_OK enters the rows, BACK in the rows goes
// back to the title with the cursor on row 0, a second BACK leaves; UP and
// DOWN on the title switch between the mode's list and the general list.
TEST_F(MenuFrameworkTest, KeyLoopOfATopPair) {
    SpyList own(3, 0), general(4, 0);
    auto start = [&] {
        menu_main_cur[0] = own.menu;
        menu_main_cur[1] = general.menu;
        g_calls.clear();
    };
    start();
    press({MODE_OK, DOWN, DOWN, BACK});
    EXPECT_EQ(main_menu_operation(menu_main_cur), kMenuExit);  // the exit key after the script
    EXPECT_EQ(menu_main_cur[0].curr_menu, 0);
    start();
    press({MODE_OK, DOWN, BACK, BACK});
    EXPECT_EQ(main_menu_operation(menu_main_cur), kMenuBack);
    EXPECT_TRUE(applies().empty());

    struct Case {
        std::vector<int> keys;
        const Menu* list;
        int row;
    };
    const Case cases[] = {
        {{DOWN, MODE_OK, DOWN, MODE_OK}, &menu_main_cur[1], 1},
        {{UP, MODE_OK, DOWN, DOWN, DOWN, MODE_OK}, &menu_main_cur[1], 3},
        {{DOWN, UP, MODE_OK, DOWN, MODE_OK}, &menu_main_cur[0], 1},
    };
    for (const Case& c : cases) {
        start();
        press(c.keys);
        EXPECT_EQ(main_menu_operation(menu_main_cur), kMenuExit);
        const auto a = applies();
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].menu, c.list);
        EXPECT_EQ(a[0].idx, c.row);
    }
}

// Every list of the tree: its rows, their handlers and captions.
struct ListRef {
    const char* name;
    const Menu* lists;
    int count;
    std::vector<int> rows;  // rows of each list
};

TEST(MenuTreeTest, ListsHoldTheirRowsWithHandlersAndCaptions) {
    const ListRef refs[] = {
        {"video top", menu_movierec, 2, {12, 11}},
        {"photo top", menu_photorec, 2, {1, 11}},
        {"playback top", menu_playback, 2, {4, 11}},
        {"video lists", menu_movierecord, 12, {4, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 2}},
        {"photo lists", menu_photorecord, 1, {5}},
        {"playback lists", menu_play_back, 4, {4, 2, 2, 5}},
        {"general lists", menu_common, 11, {1, 2, 3, 2, 2, 4, 1, 1, 1, 1, 2}},
        {"custom sensitivity", menu_movierecord_sensivityadvanced, 3, {3, 3, 3}},
        {"delete confirmations", menu_play_back_delete, 2, {2, 2}},
        {"first-start language", menu_init_lanuage, 1, {4}},
        {"first-start zone", menu_init_timezone, 1, {1}},
    };
    std::set<int> captions;
    for (const ListRef& r : refs) {
        SCOPED_TRACE(r.name);
        for (int m = 0; m < r.count; ++m) {
            const Menu& list = r.lists[m];
            EXPECT_EQ(list.total_menu, r.rows[m]) << "list " << m;
            EXPECT_STRNE(text(list.name), "") << "list " << m;
            for (int i = 0; i < list.total_menu; ++i) {
                const SubMenu& row = list.submenu[i];
                EXPECT_NE(row.set_value, nullptr);
                EXPECT_EQ(row.list, item_empty);
                if (row.name) {
                    EXPECT_STRNE(text(row.name), "") << "row " << i;
                }
                captions.insert(row.name);
            }
        }
    }
    // Strings that no row shows.
    for (int id : {int(IDS_WS_QUALITY), int(IDS_WS_QVGA), int(IDS_WS_VEHICLEID)})
        EXPECT_EQ(captions.count(id), 0u) << id;
    // "ON" first in every on/off list, "OFF" first in the flicker list.
    for (const Menu& list : menu_movierecord) {
        if (list.submenu[0].name == IDS_WS_ON || list.submenu[0].name == IDS_WS_OFF) {
            EXPECT_EQ(list.submenu[0].name, IDS_WS_ON) << text(list.name);
        }
    }
    EXPECT_EQ(menu_common[2].submenu[0].name, IDS_WS_OFF);
    EXPECT_EQ(menu_play_back[2].submenu[0].name, IDS_WS_ON);
    // The value-text lists that the daylight-saving row reads.
    EXPECT_STREQ(text(item_month[2].name), "Mar");
    EXPECT_STREQ(text(item_ordinal_number[1].name), "2nd");
    EXPECT_STREQ(text(item_week[0].name), "SUN");
}

// The card's set.ini after one change, as the settings library writes it.
constexpr const char* kSetIniWith1080Hd =
    "[SET]\nRESOLUTION=5\nVIDEOQUALITY=3\nFPS=5\nRECAUDIO=0\nTRIGGERSOUND=0\nPARKMODE=0\n"
    "PASSWORD=0\nNORMALOVERWRITE=1\nRECSWOVERWRITE=1\nGSNROVERWRITE=1\nACCSEN=1\nACCSENX=4\n"
    "ACCSENY=4\nACCSENZ=4\nVEHICLEID=\nGPSRECTIME=168\nAUTOFORMAT=1\nALARMOUT1=5\n"
    "ALARMOUT2=0\nSELFADJ=1\nBEEPERROR=-1\nGSSPEED=0\nGSCUSTOM=0\nTHRESHOLD_X=600\n"
    "THRESHOLD_Y=600\nTHRESHOLD_Z=800\nHZ_X=4\nHZ_Y=7\nHZ_Z=2\n";

// Into the video rows, RESOLUTION, up twice from "720P" to "1080p HD".
const std::vector<int> kChoose1080Hd = {MODE_OK, MODE_OK, UP, UP, MODE_OK};

using MainMenuTest = MenuTest;

TEST_F(MainMenuTest, LeavingWithoutAChangeWritesNothing) {
    write(kSetIni, "[SET]\nFPS=5\n");
    const auto before = std::filesystem::last_write_time(host(kSetIni));
    const UserConfig running = g_usrcfg;
    press({MODE_OK, DOWN, DOWN, MODE_OK, BACK, BACK});  // VOICE RECORD opened and left with BACK
    EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 1);
    EXPECT_TRUE(scriptUsed());
    EXPECT_EQ(read(kSetIni), "[SET]\nFPS=5\n");
    EXPECT_EQ(std::filesystem::last_write_time(host(kSetIni)), before);
    EXPECT_TRUE(g_usrcfg == running);
    EXPECT_EQ(STA.current_mode, 1);
}

// A change is written once to set.ini, where the next start finds it; the
// running settings stay as they were read at start-up, and the working copy
// keeps the change for the screens and the next menu.
TEST_F(MainMenuTest, AChangeIsWrittenOnceAndActsAtTheNextStart) {
    const UserConfig running = g_usrcfg;
    press(kChoose1080Hd);
    EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 1);
    EXPECT_TRUE(scriptUsed());
    EXPECT_EQ(read(kSetIni), kSetIniWith1080Hd);
    EXPECT_TRUE(g_usrcfg == running);
    EXPECT_EQ(STA.usrcfg.resolution, 5);
    UserConfig next;
    SetDefaultParameter(&next);
    ASSERT_EQ(ReadConfigFile(&next, 0), 0);
    EXPECT_EQ(next.resolution, 5);

    // The menu opens on the changed settings; leaving again without a
    // change leaves the file alone.
    std::filesystem::remove(host(kSetIni));
    probe_ = [] { EXPECT_EQ(menu_movierecord[0].curr_menu, 0); };  // "1080p HD"
    press({MODE_OK, MODE_OK, kProbe, BACK, BACK, BACK});
    EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 1);
    EXPECT_FALSE(exists(kSetIni));
    EXPECT_TRUE(g_usrcfg == running);
}

TEST_F(MainMenuTest, ASetIniThatCannotBeWrittenIsACardError) {
    const UserConfig running = g_usrcfg;
    std::filesystem::remove_all(host("/media/mmcblk0p1/config"));
    press(kChoose1080Hd);
    EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 1);
    EXPECT_TRUE(g_usrcfg == running);
    EXPECT_EQ(gblGetFatalErrorCode(), ERROR_CODE_SD_ERROR);
}

TEST_F(MainMenuTest, ShutdownLeavesWithTheShutdownPopupAndWritesNothing) {
    press({MODE_OK, MODE_OK, UP, UP, MODE_OK, kShutdown});
    EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 1);
    EXPECT_FALSE(exists(kSetIni));
    EXPECT_EQ(g_usrcfg.resolution, 3);
    EXPECT_EQ(STA.is_popup, POPUP_SHUTDOWN);
}

// The exit key leaves every loop at once, however deep: the key after it is
// never read, the screen state is back to none and the layer hidden.
TEST_F(MainMenuTest, TheExitKeyLeavesEveryLoopAtOnce) {
    const auto none = [] {};
    const auto content = [this] { write("/media/mmcblk0p1/normal/x", "x"); };
    const std::vector<int> d7(7, DOWN), d9(9, DOWN);
    struct Case {
        const char* name;
        int mode;
        std::vector<int> keys;  // then EXIT and the key that must stay
        std::function<void()> before;
    } cases[] = {
        {"a video list", UI_MODE_RECORD_MENU, {MODE_OK, MODE_OK}, none},
        {"the custom sensitivity list", UI_MODE_RECORD_MENU, {MODE_OK, DOWN, DOWN, DOWN, DOWN, DOWN,
          DOWN, DOWN, DOWN, DOWN, MODE_OK, MODE_OK}, [] { STA.usrcfg.accSen = 10; }},
        {"the picture notice", UI_MODE_RECORD_MENU, kChoose1080Hd, [] { STA.usrcfg.fps = 30; }},
        {"the date editor", UI_MODE_RECORD_MENU, {DOWN, MODE_OK, MODE_OK, UP}, none},
        {"the date confirmation", UI_MODE_RECORD_MENU, {DOWN, MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK, MODE_OK},
         none},
        {"the zone chooser", UI_MODE_RECORD_MENU, {DOWN, MODE_OK, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN,
          DOWN, MODE_OK, DOWN}, none},
        {"the reset list", UI_MODE_RECORD_MENU, {DOWN, MODE_OK, DOWN, DOWN, DOWN, MODE_OK}, none},
        {"the format confirmation", UI_MODE_RECORD_MENU, {DOWN, MODE_OK, DOWN, DOWN, DOWN, DOWN, MODE_OK,
          DOWN, MODE_OK}, none},
        {"the file deletion list", UI_MODE_PLAYBACK_MENU, {MODE_OK, DOWN, MODE_OK, MODE_OK}, content},
        {"the folder deletion's second confirmation", UI_MODE_PLAYBACK_MENU,
         {MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK}, content},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.before();
        std::vector<int> keys = c.keys;
        keys.insert(keys.end(), {EXIT, BACK});
        press(keys);
        EXPECT_EQ(main_menu(c.mode), 1);
        EXPECT_EQ(keysLeft(), 1u);
        EXPECT_EQ(STA.window_id, 0);
        EXPECT_EQ(STA.item_id, 0);
        EXPECT_TRUE(visible(setting_layer).empty());
    }
}

TEST_F(MainMenuTest, NoSettingLayerNoMenu) {
    GuiResetState();
    press({MODE_OK, MODE_OK, UP, UP, MODE_OK});
    EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 0);
    EXPECT_EQ(polls(), 0);
}

// The version text: what follows the first "_" of "/version", else empty.
TEST_F(MainMenuTest, VersionText) {
    const struct {
        const char* file;  // nullptr: no file
        const char* version;
    } cases[] = {
        {"WAYSCRIBE_1.2.03\n", "1.2.03"},
        {"A_B_C", "B_C"},
        {"1.2.03\n", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        if (c.file)
            write("/version", c.file);
        else
            std::filesystem::remove(host("/version"));
        std::strcpy(STA.version, "stale");
        press({});
        main_menu(UI_MODE_RECORD_MENU);
        EXPECT_STREQ(STA.version, c.version) << (c.file ? c.file : "(none)");
    }
}

}  // namespace
