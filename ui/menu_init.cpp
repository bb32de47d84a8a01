// The first-start language and time-zone dialog (see menu_init.h).
#define TRACE_TAG "WP_MENU__"
#include "ui/menu_init.h"

#include "board/trace.h"
#include "core/config.h"
#include "core/global.h"
#include "ui/gui.h"
#include "ui/menu_common.h"
#include "ui/menu_draw.h"
#include "ui/menu_handlers.h"
#include "ui/menu_tree.h"
#include "ui/popup.h"
#include "ui/resstr.h"
#include "ui/status.h"
#include "ui/uitools.h"

// Working choices of the dialog. They are reloaded from gbl at the start of every pass and only
// copied back once both steps are done.
int g_language_idx;
int g_timeOffset;

namespace {

// The frame of a step: background, the first-start image, the text canvas
// and the first-start frames; the step's list drawn with its icon.
Menu* showStep(Menu* list, int icon) {
    // The screen is cleared to opaque black only when gx_fb_idx is non-zero.
    if (gx_fb_idx) gx_clear(dc_screen, gx_color(0, 0, 0, 255));
    for (int ndx : {ndx_background, ndx_5_init_setting, ndx_window_text}) show_setting_image(ndx);
    // The screen state is set directly, not through ScreenState; init_language_menu resets it to
    // 0/0 on the way out.
    STA.window_id = 5;
    STA.item_id = 0;
    // Row 0 takes the step's icon as an item number, or -1 when the image has no item, in which
    // case show_icon draws nothing.
    list->submenu[0].icon_idx = setting_image_item(icon);
    init_main_menu_config(list, 1);
    show_main_menu(list, 0);
    show_sub_menu(list, 0);
    move_sub_menu(list, 0);
    DBG("menu->total = %d\n", list->total_menu);
    draw_menu_page(1, menu_page_count(list->total_menu));
    redraw_menu();
    return list;
}

}  // namespace

int set_init_layout_language() {
    Menu* list = showStep(menu_init_lanuage, ndx_language);
    const int r = main_menu_operation(list);
    // The cursor is reset after each run, so the next pass through the loop starts again on row 0.
    list->curr_menu = 0;
    return r;
}

int set_init_layout_timezone() {
    // The language image from the previous step stays visible until it is hidden here.
    hide_setting_image(ndx_language);
    Menu* list = showStep(menu_init_timezone, ndx_timezone2);
    // The zone list is a single row; its handler, set_init_timezone, runs the zone editor and
    // returns the step's result.
    const int r = move_itemlist(list, &list->submenu[list->curr_menu], 0);
    list->curr_menu = 0;
    return r;
}

int set_init_language(Menu* menu, SubMenu*, int idx, int selected, int val) {
    // Shutdown is checked before any request, so every request during shutdown ends the list.
    if (gblGetShutdown()) return kMenuExit;
    switch (val) {
    case kMenuApply:
        trace_apply(idx, selected);
        // The choice goes into the working copy only; gbl.language_idx changes later in
        // init_language_menu.
        g_language_idx = choice_value(kLanguageChoice, idx, 0);
        return kMenuDone;
    case kMenuDraw:
        // The check mark follows the applied language (gbl), whereas the cursor at init follows
        // the working choice (g_language_idx).
        choice_request(kLanguageChoice, gbl.language_idx, menu, idx, val);
        show_setting_image(ndx_language);
        return 0;
    case kMenuInit:
        return choice_request(kLanguageChoice, g_language_idx, menu, idx, val);
    default:
        return 0;
    }
}

int set_init_timezone(Menu* menu, SubMenu*, int idx, int selected, int val) {
    if (gblGetShutdown()) return kMenuExit;
    switch (val) {
    case kMenuDraw:
        // Only the selected row draws the zone editor, showing the working offset.
        if (!selected) return 0;
        g_initZone.show(g_timeOffset);
        trace_apply(idx, selected);
        redraw_menu();
        return 0;
    case kMenuApply: {
        if (!selected) return 0;
        trace_apply(idx, selected);
        int offset = 0;
        // KEY_MODE_OK keeps the edited offset, BACK cancels, and any other result of the editor
        // ends the dialog as an exit.
        switch (g_initZone.run(&offset)) {
        case KEY_MODE_OK:
            g_timeOffset = offset;
            return kMenuDone;
        case KEY_MENU_BACK:
            return kMenuCancel;
        default:
            return kMenuExit;
        }
    }
    case kMenuInit:
        menu->curr_menu = 0;
        return 0;
    default:
        return 0;
    }
}

int init_language_menu() {
    // A language already chosen skips the dialog entirely.
    if (gbl.localization_init) return 0;
    // An open popup is closed before the layer check, so the popup status and non-fatal error are
    // cleared even when the call then returns 0.
    if (close_popup()) {
        set_popup_status(0);
        gblClearNonFatalErrorCode();
    }
    if (!setting_layer) return 0;
    for (;;) {
        DBG("main_menu: %d\n", gblGetUIMode());
        g_language_idx = gbl.language_idx;
        g_timeOffset = gbl.timeOffset;
        if (set_init_layout_language() != 1) break;  // BACK or the exit key: nothing changes
        const int zone = set_init_layout_timezone();
        // BACK or cancel in the zone step repeats the language step, with both working choices
        // reloaded from gbl.
        if (zone == kMenuBack || zone == kMenuCancel) continue;  // back to the language
        // Only both steps done apply the choices; the exit key in the zone
        // step leaves them unapplied.
        if (zone != kMenuDone || gblGetShutdown()) break;
        if (g_language_idx != gbl.language_idx) {
            DBG("Changed : Language(%d->%d)\n", gbl.language_idx, g_language_idx);
            gbl.language_idx = g_language_idx;
            // The new language's resources are loaded before the choice is written, so the
            // following screens already use it.
            LoadResINI(g_language_idx);
            WriteLanguageINI(g_language_idx);
        }
        if (g_timeOffset != gbl.timeOffset) {
            DBG("Changed : Time Offset (%d -> %d)\n", gbl.timeOffset, g_timeOffset);
            gbl.timeOffset = g_timeOffset;
            WriteTimeOffsetINI(g_timeOffset);
            // Time zone setup uses the new offset together with the DST settings of g_usrcfg.
            SetupTimezone(g_timeOffset, g_usrcfg.dstEnable, g_usrcfg.dstStart, g_usrcfg.dstEnd);
        }
        break;
    }
    // Every path past the layer check resets the screen state, hides the layer, and returns 1.
    STA.window_id = 0;
    STA.item_id = 0;
    hide_setting_layer();
    if (gblGetShutdown()) show_popup(POPUP_SHUTDOWN);
    return 1;
}
