// The row handlers of the video and photo menus: the lists they open and
// the choices they store in the working settings (STA.usrcfg), which reach
// set.ini when the menu is left.
#define TRACE_TAG "WP_MENU__"
#include "board/trace.h"
#include "ui/gui.h"
#include "ui/menu_draw.h"
#include "ui/menu_handlers.h"
#include "ui/menu_tree.h"
#include "ui/resstr.h"
#include "ui/status.h"
#include "ui/uitools.h"

namespace {

constexpr int kResolutions[] = {5, 4, 3, 2, 1};
constexpr int kRates[] = {30, 10};
constexpr int kLevels[] = {2, 5, 8};  // high, medium, low
constexpr int kPhotoResolutions[] = {6, 5, 4, 3, 2};

const MenuChoice kResolutionChoice = {kResolutions, 0, 0};
const MenuChoice kFpsChoice = {kRates, 0, 0};
// Shared by the three custom axis rows and the easy table, so each axis and the easy level take
// values from the same set. The easy level is kept in accSen as level*2, so 8 becomes 16 and still
// fits in bits 1-4.
const MenuChoice kLevelChoice = {kLevels, 0, 2};
const MenuChoice kPhotoResolutionChoice = {kPhotoResolutions, 0, 0};
// Only 1 shows as "ON"; a row outside the list stores 1.
constexpr int kOnlyOneIsOn[] = {1, 0};
const MenuChoice kOnlyOneIsOnChoice = {kOnlyOneIsOn, 1, 1};

// The easy level kept in accSen: bits 1-4; bit 0 is 1 for the easy setting.
int easyLevel(int accSen) { return (accSen >> 1) & 0xF; }

// 1920x1080 at 30 frames/s leaves no room for event recordings: say so for
// about 2 s, or until a key.
int pictureNotice(int titleId) {
    // Any other pair returns kMenuDone without drawing. Both the resolution handler and the
    // frame-rate handler call this after storing their value, so whichever change completes the
    // pair 5 and 30 brings up the notice.
    if (!(STA.usrcfg.resolution == 5 && STA.usrcfg.fps == 30)) return kMenuDone;
    static constexpr int kLines[5] = {IDS_WS_MSG_RES_CAUTION1, IDS_WS_MSG_RES_CAUTION2,
                                      IDS_WS_MSG_RES_CAUTION3, IDS_WS_MSG_RES_CAUTION4,
                                      IDS_WS_MSG_RES_CAUTION5};
    draw_menu_title(titleId);
    show_arrows(false);
    for (int line = 0; line < 5; ++line) draw_menu_msgs(line, text(kLines[line]), 0);
    // The checkbox and the second cursor belong to the list underneath. Hiding them leaves only
    // the title and the five notice lines on screen.
    hide_setting_image(ndx_checkbox);
    hide_setting_image(ndx_cursor2);
    redraw_menu();
    // Only KEY_MENU_EXIT becomes kMenuExit. Any other result of the wait, including OK or BACK,
    // gives kMenuDone.
    return menu_wait_key(11, {KEY_MODE_OK, KEY_MENU_BACK}) == KEY_MENU_EXIT ? kMenuExit : kMenuDone;
}

void hideImages(std::initializer_list<int> images) {
    for (int ndx : images) hide_setting_image(ndx);
}

// Walks the first count lists of a table and hides the icon of each row, up to that list's
// total_menu.
void hideListIcons(Menu* table, int count) {
    for (int m = 0; m < count; ++m)
        for (int i = 0; i < table[m].total_menu; ++i) hide_icon(table[m].submenu[i].icon_idx);
}

// The two tables of video list 9 (easy and custom), both of whose rows may
// carry icons.
void hideVideoListIcons() {
    // Hides every row of the twelve level-1 video lists, then each row of both sensitivity tables,
    // whichever one list 9 holds at the moment.
    hideListIcons(menu_movierecord, 12);
    for (const SubMenu& row : menu_movierec_sensitvitysimple) hide_icon(row.icon_idx);
    for (const SubMenu& row : menu_movierec_sensivityadvanced) hide_icon(row.icon_idx);
}

// An axis level of the custom sensitivity.
int axisLevel(int32_t UserConfig::*field, const char* name, Menu* menu, int idx, int selected,
              int val) {
    // The custom axes share kLevelChoice with the easy table, so a value stored here is one the
    // easy level could also hold.
    return choice_setting(kLevelChoice, field, name, menu, idx, selected, val);
}

}  // namespace

int set_movierec_resolution(Menu* menu, SubMenu*, int idx, int selected, int val) {
    // Stores the choice first. On apply the notice then reads the new value, and its result
    // (kMenuDone or kMenuExit) replaces the one from choice_setting.
    const int r = choice_setting(kResolutionChoice, &UserConfig::resolution, "resolution", menu,
                                 idx, selected, val);
    return val == kMenuApply ? pictureNotice(IDS_WS_RESOLUTION) : r;
}

int set_movierec_fps(Menu* menu, SubMenu*, int idx, int selected, int val) {
    const int r = choice_setting(kFpsChoice, &UserConfig::fps, "fps", menu, idx, selected, val);
    return val == kMenuApply ? pictureNotice(IDS_WS_FPS) : r;
}

// The on/off rows all use kOnOffChoice. They differ only in the UserConfig member pointer and the
// name passed along.
int set_movierec_voicerecod(Menu* menu, SubMenu*, int idx, int selected, int val) {
    return choice_setting(kOnOffChoice, &UserConfig::recAudio, "recAudio", menu, idx, selected,
                          val);
}

int set_movierec_eventbeep(Menu* menu, SubMenu*, int idx, int selected, int val) {
    return choice_setting(kOnOffChoice, &UserConfig::triggerSound, "triggerSound", menu, idx,
                          selected, val);
}

int set_movierec_continuousoverwrite(Menu* menu, SubMenu*, int idx, int selected, int val) {
    return choice_setting(kOnOffChoice, &UserConfig::normalOverwrite, "normalOverwrite", menu, idx,
                          selected, val);
}

int set_movierec_manualoverwrite(Menu* menu, SubMenu*, int idx, int selected, int val) {
    return choice_setting(kOnOffChoice, &UserConfig::recswOverwrite, "recswOverwrite", menu, idx,
                          selected, val);
}

int set_movierec_gsnroverwrite(Menu* menu, SubMenu*, int idx, int selected, int val) {
    return choice_setting(kOnOffChoice, &UserConfig::gsnrOverwrite, "gsnrOverwrite", menu, idx,
                          selected, val);
}

int set_movierec_lcdautooff(Menu* menu, SubMenu*, int idx, int selected, int val) {
    // lcdAutoOff, delayedOff and parking_mode share one choice table; each hands its own field to
    // choice_setting as a member pointer into UserConfig.
    return choice_setting(kOnlyOneIsOnChoice, &UserConfig::lcdAutoOff, "lcdAutoOff", menu, idx,
                          selected, val);
}

int set_movierec_delayedpoweroff(Menu* menu, SubMenu*, int idx, int selected, int val) {
    return choice_setting(kOnlyOneIsOnChoice, &UserConfig::delayedOff, "delayedOff", menu, idx,
                          selected, val);
}

int set_movierec_parkingmode(Menu* menu, SubMenu*, int idx, int selected, int val) {
    return choice_setting(kOnlyOneIsOnChoice, &UserConfig::parking_mode, "parking_mode", menu, idx,
                          selected, val);
}

// The custom rows keep the meaning trigger detection gives the stored
// levels: ACCSENY is acceleration and braking, ACCSENZ steering.
int set_movierec_sensivityadvanced_shock(Menu* menu, SubMenu*, int idx, int selected, int val) {
    // Each custom row changes only its own axis. Bit 0 of accSen and the easy level in bits 1-4
    // stay as they are.
    return axisLevel(&UserConfig::accSenX, "accSenX", menu, idx, selected, val);
}

int set_movierec_sensivityadvanced_steering(Menu* menu, SubMenu*, int idx, int selected,
                                            int val) {
    return axisLevel(&UserConfig::accSenZ, "accSenZ", menu, idx, selected, val);
}

int set_movierec_sensivityadvanced_braking(Menu* menu, SubMenu*, int idx, int selected,
                                           int val) {
    return axisLevel(&UserConfig::accSenY, "accSenY", menu, idx, selected, val);
}

int set_photorec_resolution(Menu* menu, SubMenu*, int idx, int selected, int val) {
    return choice_setting(kPhotoResolutionChoice, &UserConfig::photoResolution, "photoResolution",
                          menu, idx, selected, val);
}

int set_movierec_sensitvitysimple(Menu* menu, SubMenu*, int idx, int selected, int val) {
    UserConfig& cfg = STA.usrcfg;
    // Any request other than apply asks for the row whose value is the easy level read from bits
    // 1-4 of accSen.
    if (val != kMenuApply) {
        DBG("[e]STA.usrcfg.accSen = %x\n", cfg.accSen);
        return choice_request(kLevelChoice, easyLevel(cfg.accSen), menu, idx, val);
    }
    trace_apply(idx, selected);
    const int level = choice_value(kLevelChoice, idx, 0);
    // Keeps bit 0 and rewrites the bits above it. Example: accSen 0x5 (level 2, easy) with the
    // level-8 row chosen gives 8*2 + 1 = 0x11, and easyLevel then reads 8 back.
    cfg.accSen = level * 2 + (cfg.accSen & 1);
    // Copying the level into all three axes makes a later switch to the custom table start from
    // the easy choice.
    cfg.accSenX = cfg.accSenY = cfg.accSenZ = level;
    DBG("[d]STA.usrcfg.accSen = %x, value = %d\n", cfg.accSen, level);
    return kMenuDone;
}

int set_movierec_gsnrsetting(Menu* menu, SubMenu*, int idx, int selected, int val) {
    UserConfig& cfg = STA.usrcfg;
    if (val != kMenuApply) {
        static constexpr int kEasyBit[] = {1, 0};  // row 0 "EASY", row 1 "CUSTOM"
        // accSen & 1 is the current value: 1 selects row 0 "EASY" and 0 selects row 1 "CUSTOM".
        return choice_request({kEasyBit, 1, 0}, cfg.accSen & 1, menu, idx, val);
    }
    trace_apply(idx, selected);
    // Row 0 sets the easy bit and resets every axis to the kept easy level, so custom edits are
    // dropped. Row 1 only clears the bit and leaves the axes as the custom rows last set them.
    if (idx == 0) {
        cfg.accSen |= 1;
        cfg.accSenX = cfg.accSenY = cfg.accSenZ = easyLevel(cfg.accSen);
    } else {
        cfg.accSen &= ~1;
    }
    DBG("simple(1), user(0) setting = %d\n", cfg.accSen & 1);
    return kMenuDone;
}

int func_movierec_sensivityadvanced(Menu*, SubMenu*, int idx, int selected, int val) {
    // On draw the checkbox image is hidden. Every request other than apply returns 0 without
    // opening anything.
    if (val == kMenuDraw) hide_setting_image(ndx_checkbox);
    if (val != kMenuApply) return 0;
    trace_apply(idx, selected);
    DBG("KEY_MODE_OK : idx = %d, total_menu = %d, depth = %d\n", idx, 3,
        menu_movierecord_sensivityadvanced[0].depth);
    int r;
    {
        ScreenState state(STA.window_id, STA.item_id);
        r = open_menu_list(menu_movierecord_sensivityadvanced, 3, idx, 1, idx + 101);
    }
    hide_setting_image(ndx_checkbox);
    return closed_list_result(r);
}

int func_movierecord(Menu*, SubMenu*, int idx, int selected, int val) {
    if (val != kMenuApply) return 0;
    trace_apply(idx, selected);
    DBG("KEY_MODE_OK : idx = %d, total_menu = %d\n", idx, 12);
    // Opens the level-1 list that the chosen top row leads to. The code below runs after that list
    // closes and refreshes what the top list shows.
    const int r = open_menu_list(menu_movierecord, 12, idx, 1, idx + 1);
    hide_setting_image(ndx_checkbox);
    const UserConfig& cfg = STA.usrcfg;
    // Only rows 0, 1 and 8 need a refresh: resolution and frame rate show their value as an icon,
    // and row 8 holds the shock settings.
    switch (idx) {
    case 0:
        hideImages({ndx_1_1_5_resolution_1080hd, ndx_1_1_4_resolution_1080,
                    ndx_1_1_3_resolution_720, ndx_1_1_2_resolution_vga,
                    ndx_1_1_1_resolution_qvga});
        submenu_movierec[0].icon_idx = resolution_icon(cfg.resolution);
        break;
    case 1:
        hideImages({ndx_1_3_10_framelate_10fps, ndx_1_3_30_framelate_30fps});
        submenu_movierec[1].icon_idx = fps_icon(cfg.fps);
        break;
    case 8:
        hideImages({ndx_1_10_G_sensitivity_simple, ndx_1_11_G_sensitivity_advanced,
                    ndx_1_11_1_shock, ndx_1_11_2_abrupt_steering, ndx_1_11_3_abrupt_braking});
        // Rebuilds the "SHOCK SENSITIVITY" rows from accSen, so the easy or custom table matches
        // the bit 0 that was just stored.
        set_shock_sensitivity_list(cfg.accSen);
        break;
    default:
        break;
    }
    // The row icons of the closed lists are hidden before control returns to the top list.
    hideVideoListIcons();
    // Both screen ids go back to 0 after every list closes, whichever row was opened.
    STA.window_id = STA.item_id = 0;
    return closed_list_result(r);
}

int func_photorecord(Menu*, SubMenu*, int idx, int selected, int val) {
    if (val != kMenuApply) return 0;
    trace_apply(idx, selected);
    // The photo side has one row. Only row 0, the resolution, gets its top-row icon refreshed
    // after the list closes.
    const int r = open_menu_list(menu_photorecord, 1, idx, 2, idx + 1);
    hide_setting_image(ndx_checkbox);
    if (idx == 0) {
        hideImages({ndx_2_1_1_resolution_qvga, ndx_2_1_2_resolution_vga,
                    ndx_2_1_3_resolution_720, ndx_2_1_4_resolution_1080,
                    ndx_2_1_5_resolution_1080hd, ndx_2_1_6_resolution_3_5m});
        submenu_photorec[0].icon_idx = photo_resolution_icon(STA.usrcfg.photoResolution);
    }
    hideListIcons(menu_photorecord, 1);
    STA.window_id = STA.item_id = 0;
    return closed_list_result(r);
}
