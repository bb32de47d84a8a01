// The row handlers of the playback menu: the playback folder, audio and
// volume, and deleting the current file or the whole folder through the
// deletion worker, with confirmation, progress and completion screens.
#define TRACE_TAG "WP_MENU__"
#include "board/trace.h"
#include "core/global.h"
#include "ui/delete_worker.h"
#include "ui/gui.h"
#include "ui/menu_draw.h"
#include "ui/menu_handlers.h"
#include "ui/menu_tree.h"
#include "ui/resstr.h"
#include "ui/status.h"
#include "ui/uitools.h"

namespace {

// Rows map to folders 0–3 one to one. An out-of-range row keeps the current folder (kKeepValue),
// and an unknown folder shows on row 0.
constexpr int kFolders[] = {0, 1, 2, 3};
// The list runs from loud to mute: row 0 stores 4 and row 4 stores 0, matching the VOLUME4 … MUTE
// rows. An unknown volume shows on row 0, and an out-of-range row stores 0.
constexpr int kVolumes[] = {4, 3, 2, 1, 0};
const MenuChoice kFolderChoice = {kFolders, 0, kKeepValue};
const MenuChoice kVolumeChoice = {kVolumes, 0, 0};

// The screen of a deletion under way: title "DELETE" of the folder and the
// three waiting lines, without buttons.
void showDeleting() {
    // The buttons are hidden so nothing suggests a key during the job; showDeleted and the callers
    // bring them back.
    show_ok_back(false);
    show_arrows(false);
    draw_menu_title(IDS_WS_DELETE);
    draw_menu_msgs(1, text(IDS_WS_MSG_WAIT_DELETE1), 0);
    draw_menu_msgs(2, text(IDS_WS_MSG_WAIT_DELETE2), 0);
    draw_menu_msgs(3, text(IDS_WS_MSG_WAIT_DELETE3), 0);
    redraw_menu();
}

// The end of a deletion: the completion lines, or "FAILURE" when the worker
// could not remove everything; then about 1 s or until OK. False when the
// run shut down or the exit key came during the wait.
bool showDeleted(int status, const int (&done)[3]) {
    show_ok_back(true);
    for (int line = 1; line <= 3; ++line) {
        const int id = status == 1 ? done[line - 1] : (line == 1 ? IDS_WS_MSG_ERROR_FORMAT1 : 0);
        draw_menu_msgs(line, id ? text(id) : nullptr, 0);
    }
    redraw_menu();
    // menu_wait_key returns 0 when the six polls run out, so a timeout counts as success just like
    // OK.
    return menu_wait_key(6, {KEY_MODE_OK}) != KEY_MENU_EXIT;
}

void hidePlaybackListIcons() {
    // Hides the icons of every row in all four playback lists, not only the list that was opened.
    for (const Menu& list : menu_play_back)
        for (int i = 0; i < list.total_menu; ++i) hide_icon(list.submenu[i].icon_idx);
}

}  // namespace

int set_playback_change_folder(Menu* menu, SubMenu*, int idx, int selected, int val) {
    if (val != kMenuApply) return choice_request(kFolderChoice, STA.playback_folder, menu, idx, val);
    trace_apply(idx, selected);
    const int folder = choice_value(kFolderChoice, idx, STA.playback_folder);
    // Moving to another folder disables single-file deletion; re-choosing the same folder leaves
    // the flag as it was.
    if (folder != STA.playback_folder) STA.playback_enable_file_delete = 0;
    STA.playback_folder = folder;
    gblSetPlaybackFolder(folder);
    return kMenuDone;
}

int set_playback_audio(Menu* menu, SubMenu*, int idx, int selected, int val) {
    return choice_setting(kOnOffChoice, &UserConfig::playAudio, "playAudio", menu, idx, selected,
                          val);
}

int set_playback_volume(Menu* menu, SubMenu*, int idx, int selected, int val) {
    return choice_setting(kVolumeChoice, &UserConfig::playBackVolume, "playBackVolume", menu, idx,
                          selected, val);
}

int func_playback(Menu* menu, SubMenu*, int idx, int selected, int val) {
    if (val != kMenuApply) return 0;
    trace_apply(idx, selected);
    // All four playback lists are initialised, although only list idx is opened below.
    init_main_menu_config(menu_play_back, 4);
    // Row 0 of the DELETE list (DELETE FILE) is enabled only while STA allows deleting the current
    // file.
    menu_playback_delete[0].enabled = STA.playback_enable_file_delete ? 1 : 0;
    STA.window_id = 3;
    STA.item_id = idx + 1;
    Menu* list = &menu_play_back[idx];
    show_main_menu(list, idx);
    move_sub_menu(list, 0);
    redraw_menu();
    const int r = main_menu_operation(list);

    // The folder and delete lists can change DELETE's enabled state, so the top list is redrawn.
    // Row 0 is reselected after a folder change, and -1 is passed when DELETE itself is now
    // disabled.
    if (idx == 0 || idx == 1) {
        update_playback_delete_row();
        show_main_menu(menu, 0);
        if (idx == 0)
            show_sub_menu(menu, 0);
        else if (!submenu_playback[1].enabled)
            show_sub_menu(menu, -1);
    }
    if (idx == 3) {
        // The five volume images are hidden, and the row's icon is then refreshed from the stored
        // volume.
        for (int ndx : {ndx_3_3_0_volume0, ndx_3_3_1_volume1, ndx_3_3_2_volume2,
                        ndx_3_3_3_volume3, ndx_3_3_4_volume4})
            hide_setting_image(ndx);
        submenu_playback[3].icon_idx = volume_icon(STA.usrcfg.playBackVolume);
    }
    hide_setting_image(ndx_checkbox);
    hidePlaybackListIcons();
    STA.window_id = STA.item_id = 0;
    return closed_list_result(r);
}

int func_playback_delete(Menu*, SubMenu*, int idx, int selected, int val) {
    if (val != kMenuApply) return 0;
    trace_apply(idx, selected);
    DBG("KEY_MODE_OK : idx = %d, total_menu = %d\n", idx, 2);
    int r;
    {
        // The state is restored when this block ends, before the check box is hidden. The list
        // opened is menu_play_back_delete[idx] with item id 101 or 102.
        ScreenState state(STA.window_id, STA.item_id);
        r = open_menu_list(menu_play_back_delete, 2, idx, 3, 101 + idx);
    }
    hide_setting_image(ndx_checkbox);
    // Cancel inside the delete list is passed up as BACK; other results pass through unchanged.
    return r == kMenuCancel ? kMenuBack : r;
}

int set_playback_delete_file(Menu*, SubMenu*, int idx, int selected, int val) {
    if (val != kMenuApply) return 0;
    trace_apply(idx, selected);
    // Row 0 is "CANCEL" and row 1 is "OK" (CANCEL_OK); any other idx does nothing.
    if (idx == 0) return kMenuCancel;
    if (idx != 1) return 0;
    DBG("delete current file.............\n");
    showDeleting();
    const int status = run_delete_job(DELETE_MODE_FILE);
    // Status 0 means shutdown or the exit key during the job, so the whole menu is left.
    if (status == 0) return kMenuExit;
    static constexpr int kDone[3] = {IDS_WS_MSG_1FILE_DELETED, 0, 0};
    if (!showDeleted(status, kDone)) return kMenuExit;
    show_arrows(true);
    // The current file no longer exists, so single-file deletion is disabled after a completed
    // run, whether it succeeded or failed.
    STA.playback_enable_file_delete = 0;
    return kMenuDone;
}

int set_playback_delete_all(Menu* menu, SubMenu* row, int idx, int selected, int val) {
    if (val != kMenuApply) return 0;
    trace_apply(idx, selected);
    if (idx == 0) return kMenuCancel;
    if (idx != 1) return 0;
    const int r = set_playback_deleteall(menu, row, idx, selected, val);
    if (r == kMenuExit) return kMenuExit;
    // The inner function reports a finished deletion as kMenuCancel, which becomes kMenuDone here.
    // A BACK from its confirmation, or its kMenuDone, becomes kMenuCancel.
    return r == kMenuCancel ? kMenuDone : kMenuCancel;
}

int set_playback_deleteall(Menu*, SubMenu*, int idx, int selected, int val) {
    if (val != kMenuApply) return 0;
    if (idx == 0) return kMenuDone;
    trace_apply(idx, selected);
    // The confirmation runs as screen 3/202 at depth 2; the state from before it returns when this
    // function returns.
    ScreenState state(3, 202);
    const int answer = confirm_cancel_ok(
        IDS_WS_CONFIRM_DELETE, {IDS_WS_MSG_DELETE_CONFIRM1, IDS_WS_MSG_DELETE_CONFIRM2}, 2);
    if (answer == kConfirmExit) return kMenuExit;
    // "CANCEL" or BACK in the confirmation gives kMenuBack without starting a job.
    if (answer == kConfirmCancel) return kMenuBack;
    redraw_menu();
    DBG("delete all.........\n");
    showDeleting();
    const int status = run_delete_job(DELETE_MODE_FOLDER);
    if (status == 0) return kMenuExit;
    static constexpr int kDone[3] = {IDS_WS_MSG_ALLFILES_DELETED1, IDS_WS_MSG_ALLFILES_DELETED2,
                                     IDS_WS_MSG_ALLFILES_DELETED3};
    if (!showDeleted(status, kDone)) return kMenuExit;
    show_arrows(true);
    STA.playback_enable_file_delete = 0;
    // Returns kMenuCancel on completion, which set_playback_delete_all maps to kMenuDone.
    return kMenuCancel;
}
