// The settings menu's tree as static tables (see menu_tree.h).
#include "ui/menu_tree.h"

#include <cstddef>

#include "ui/resstr.h"

// The one item that every row built by Row points at.
MenuItem item_empty[1] = {{0, 1, 1}};

// Month items numbered 1 (January) to 12 (December) in calendar order.
MenuItem item_month[12] = {
    {IDS_WS_JAN, 1, 1}, {IDS_WS_FEB, 2, 1},  {IDS_WS_MAR, 3, 1},  {IDS_WS_APR, 4, 1},
    {IDS_WS_MAY, 5, 1}, {IDS_WS_JUN, 6, 1},  {IDS_WS_JUL, 7, 1},  {IDS_WS_AUG, 8, 1},
    {IDS_WS_SEP, 9, 1}, {IDS_WS_OCT, 10, 1}, {IDS_WS_NOV, 11, 1}, {IDS_WS_DEC, 12, 1},
};

// Ordinal items numbered 1 to 5.
MenuItem item_ordinal_number[5] = {
    {IDS_WS_1ST, 1, 1}, {IDS_WS_2ND, 2, 1}, {IDS_WS_3RD, 3, 1}, {IDS_WS_4TH, 4, 1},
    {IDS_WS_5TH, 5, 1},
};

// Weekday items numbered from 0 for Sunday to 6 for Saturday.
MenuItem item_week[7] = {
    {IDS_WS_SUN, 0, 1}, {IDS_WS_MON, 1, 1}, {IDS_WS_TUE, 2, 1}, {IDS_WS_WED, 3, 1},
    {IDS_WS_THU, 4, 1}, {IDS_WS_FRI, 5, 1}, {IDS_WS_SAT, 6, 1},
};

namespace {

// A row as stored: only the caption and the handler; the framework and the
// handlers fill in the rest.
constexpr SubMenu Row(int name, MenuHandler handler) {
    // Every field after the caption, item list and handler starts at 0.
    return {name, item_empty, handler, 0, 0, 0, 0, 0, 0};
}

template <size_t N>
constexpr Menu List(int name, SubMenu (&rows)[N], int depth) {
    // The row count is taken from the array's size, so adding or removing a row in a table changes
    // total_menu with no other edit.
    return {name, rows, static_cast<short>(N), 0, 0, 0, depth, 0};
}

// The two rows of every on/off list.
#define ON_OFF(handler) {Row(IDS_WS_ON, handler), Row(IDS_WS_OFF, handler)}
// The three levels of a shock sensitivity.
#define LEVELS(handler)                                                              \
    {Row(IDS_WS_SENSITIVITY1, handler), Row(IDS_WS_SENSITIVITY2, handler),            \
     Row(IDS_WS_SENSITIVITY3, handler)}
// Row 0 is "CANCEL" and row 1 is "OK"; the delete and format handlers rely on this order when they
// test idx.
#define CANCEL_OK(handler) {Row(IDS_WS_CANCEL, handler), Row(IDS_WS_OK, handler)}

// Video lists' rows.
SubMenu menu_movierec_resolution[4] = {
    Row(IDS_WS_1080HD, set_movierec_resolution), Row(IDS_WS_1080, set_movierec_resolution),
    Row(IDS_WS_720, set_movierec_resolution), Row(IDS_WS_VGA, set_movierec_resolution)};
// Two rows, 30 fps first, each handled by set_movierec_fps.
SubMenu menu_movierec_fps[2] = {Row(IDS_WS_30FPS, set_movierec_fps),
                                Row(IDS_WS_10FPS, set_movierec_fps)};
// The ON_OFF lists put "ON" on row 0 and "OFF" on row 1; kOnOffChoice stores 1 and 0 by that same
// order.
SubMenu menu_movierec_voicerecod[2] = ON_OFF(set_movierec_voicerecod);
SubMenu menu_movierec_eventbeep[2] = ON_OFF(set_movierec_eventbeep);
SubMenu menu_movierec_continuousoverwrite[2] = ON_OFF(set_movierec_continuousoverwrite);
SubMenu menu_movierec_manualoverwrite[2] = ON_OFF(set_movierec_manualoverwrite);
SubMenu menu_movierec_gsnroverwrite[2] = ON_OFF(set_movierec_gsnroverwrite);
SubMenu menu_movierec_lcdautooff[2] = ON_OFF(set_movierec_lcdautooff);
// Row 0 selects simple and row 1 advanced sensitivity; both rows share one handler.
SubMenu menu_movierec_gsnrsetting[2] = {
    Row(IDS_WS_SENSITIVITYSIMPLE, set_movierec_gsnrsetting),
    Row(IDS_WS_SENSITIVITYADVANCED, set_movierec_gsnrsetting)};
SubMenu menu_movierec_delayedpoweroff[2] = ON_OFF(set_movierec_delayedpoweroff);
SubMenu menu_movierec_parkingmode[2] = ON_OFF(set_movierec_parkingmode);

// Custom sensitivity: one level list per axis.
SubMenu submenu_sensivityadvanced_shock[3] = LEVELS(set_movierec_sensivityadvanced_shock);
// Each axis has its own three-level list with its own handler; the lists are gathered at depth 2
// in menu_movierecord_sensivityadvanced.
SubMenu submenu_sensivityadvanced_steering[3] = LEVELS(set_movierec_sensivityadvanced_steering);
SubMenu submenu_sensivityadvanced_braking[3] = LEVELS(set_movierec_sensivityadvanced_braking);

// Five rows, one more than the video resolution list, starting with 35M.
SubMenu menu_photorecord_resolution[5] = {
    Row(IDS_WS_35M, set_photorec_resolution), Row(IDS_WS_1080HD, set_photorec_resolution),
    Row(IDS_WS_1080, set_photorec_resolution), Row(IDS_WS_720, set_photorec_resolution),
    Row(IDS_WS_VGA, set_photorec_resolution)};

// Playback lists' rows.
SubMenu menu_playback_change_folder[4] = {
    Row(IDS_WS_NORMALRECFOLDER, set_playback_change_folder),
    Row(IDS_WS_EVENTGSNRRECFOLDER, set_playback_change_folder),
    Row(IDS_WS_EVENTSWRECFOLDER, set_playback_change_folder),
    Row(IDS_WS_PHOTOFOLDER, set_playback_change_folder)};
// Applied through kOnOffChoice into STA.usrcfg.playAudio.
SubMenu menu_playback_audio[2] = ON_OFF(set_playback_audio);
// The row order VOLUME4 … MUTE must match kVolumes {4, 3, 2, 1, 0} in menu_playback.cpp;
// reordering one without the other stores the wrong volume.
SubMenu menu_playback_volume[5] = {
    Row(IDS_WS_VOLUME4, set_playback_volume), Row(IDS_WS_VOLUME3, set_playback_volume),
    Row(IDS_WS_VOLUME2, set_playback_volume), Row(IDS_WS_VOLUME1, set_playback_volume),
    Row(IDS_WS_MUTE, set_playback_volume)};
// The delete-file confirmation. Row 1 deletes at once, with no further question.
SubMenu submenu_playback_delete_file[2] = CANCEL_OK(set_playback_delete_file);
// Row 1 leads to a second CANCEL/OK confirmation in set_playback_deleteall before anything is
// deleted.
SubMenu submenu_playback_delete_all[2] = CANCEL_OK(set_playback_delete_all);

// General lists' rows.
SubMenu menu_common_time[1] = {Row(0, set_common_time)};
SubMenu menu_common_beep[2] = ON_OFF(set_common_beep);
// Row order is OFF, 50 Hz, 60 Hz.
SubMenu menu_common_flickerless[3] = {Row(IDS_WS_OFF, set_common_flickerless),
                                      Row(IDS_WS_50HZ, set_common_flickerless),
                                      Row(IDS_WS_60HZ, set_common_flickerless)};
SubMenu menu_common_default_setting[2] = CANCEL_OK(set_common_default_setting);
SubMenu menu_common_sd_format[2] = CANCEL_OK(set_common_sd_format);
// The same four languages, in the same order, as the first-start list submenu_init_lanaguage.
SubMenu menu_common_lanaguage[4] = {
    Row(IDS_WS_LANG_ENGLISH, set_common_language), Row(IDS_WS_LANG_KOREAN, set_common_language),
    Row(IDS_WS_LANG_RUSSIAN, set_common_language), Row(IDS_WS_LANG_SPANISH, set_common_language)};
SubMenu menu_common_datetimeformat[1] = {Row(0, set_common_datetimeformat)};
SubMenu menu_common_timezone[1] = {Row(0, set_common_timezone)};
SubMenu menu_common_dst[1] = {Row(0, set_common_dst)};
SubMenu menu_common_version[1] = {Row(0, set_common_version)};
SubMenu menu_common_factory_default[2] = CANCEL_OK(set_common_factory_default);

// First-start rows.
SubMenu submenu_init_lanaguage[4] = {
    Row(IDS_WS_LANG_ENGLISH, set_init_language), Row(IDS_WS_LANG_KOREAN, set_init_language),
    Row(IDS_WS_LANG_RUSSIAN, set_init_language), Row(IDS_WS_LANG_SPANISH, set_init_language)};
// The single row of the first-start zone step; set_init_timezone draws and runs the zone editor
// only when this row is selected.
SubMenu submenu_init_timezone[1] = {Row(0, set_init_timezone)};

#undef ON_OFF
#undef LEVELS
#undef CANCEL_OK

}  // namespace

// Rows from here on sit outside the anonymous namespace and can be reached by name from other
// files; the rows above are reached only through the Menu tables below.
SubMenu menu_movierec_sensitvitysimple[3] = {
    Row(IDS_WS_SENSITIVITY1, set_movierec_sensitvitysimple),
    Row(IDS_WS_SENSITIVITY2, set_movierec_sensitvitysimple),
    Row(IDS_WS_SENSITIVITY3, set_movierec_sensitvitysimple)};
// Each of the three rows opens its axis's level list through the same handler.
SubMenu menu_movierec_sensivityadvanced[3] = {
    Row(IDS_WS_SHOCK, func_movierec_sensivityadvanced),
    Row(IDS_WS_ABRUPTSTEERING, func_movierec_sensivityadvanced),
    Row(IDS_WS_ABRUPTBARKING, func_movierec_sensivityadvanced)};
// menu_playback.cpp sets row 0's enabled flag, and func_playback_delete opens
// menu_play_back_delete at this row's index.
SubMenu menu_playback_delete[2] = {Row(IDS_WS_DELETEFILE, func_playback_delete),
                                   Row(IDS_WS_DELETEFOLDER, func_playback_delete)};
SubMenu menu_common_vehicleid[1] = {Row(0, set_common_vehicleid)};

// Top rows: every row of a top list opens the level-1 list of its number.
SubMenu submenu_movierec[12] = {
    Row(IDS_WS_RESOLUTION, func_movierecord),     Row(IDS_WS_FPS, func_movierecord),
    Row(IDS_WS_VOICERECORD, func_movierecord),    Row(IDS_WS_EVENTBEEP, func_movierecord),
    Row(IDS_WS_NORMALOVERWRITE, func_movierecord), Row(IDS_WS_SWOVERWRITE, func_movierecord),
    Row(IDS_WS_GSNROVERWRITE, func_movierecord),  Row(IDS_WS_LCDAUTOOFF, func_movierecord),
    Row(IDS_WS_GSNRSETTING, func_movierecord),    Row(IDS_WS_GSNRSENSTIVITY, func_movierecord),
    Row(IDS_WS_DELAYEDPOWEROFF, func_movierecord), Row(IDS_WS_PARKING_MODE, func_movierecord)};
// The photo mode's only top row, opening menu_photorecord[0].
SubMenu submenu_photorec[1] = {Row(IDS_WS_RESOLUTION, func_photorecord)};
// Row order must match menu_play_back: func_playback tests idx 0 (folder), 1 (delete) and 3
// (volume), and reads submenu_playback[1].enabled.
SubMenu submenu_playback[4] = {
    Row(IDS_WS_FOLDERCHANGE, func_playback), Row(IDS_WS_DELETE, func_playback),
    Row(IDS_WS_PLAYAUDIO, func_playback), Row(IDS_WS_VOLUME, func_playback)};
// Row order matches menu_common, so row i opens menu_common[i].
SubMenu submenu_common[11] = {
    Row(IDS_WS_TIME, func_common),          Row(IDS_WS_BEEP, func_common),
    Row(IDS_WS_FLICKERLESS, func_common),   Row(IDS_WS_DEFAULTSETTING, func_common),
    Row(IDS_WS_SDFORMAT, func_common),      Row(IDS_WS_LANGUAGE, func_common),
    Row(IDS_WS_DATETIMEFORMAT, func_common), Row(IDS_WS_TIMEZONE, func_common),
    Row(IDS_WS_DST, func_common),           Row(IDS_WS_VERSION, func_common),
    Row(IDS_WS_FACTORYDEFAULT, func_common)};

// All three top menus point at the same submenu_common array, so a row's enabled flag or icon set
// in one mode shows in the others.
Menu menu_movierec[2] = {List(IDS_WS_MOVIEREC_SETTING, submenu_movierec, 0),
                         List(IDS_WS_COMMON_SETTING, submenu_common, 0)};
Menu menu_photorec[2] = {List(IDS_WS_PHOTOREC_SETTING, submenu_photorec, 0),
                         List(IDS_WS_COMMON_SETTING, submenu_common, 0)};
Menu menu_playback[2] = {List(IDS_WS_PLAYBACK_SETTING, submenu_playback, 0),
                         List(IDS_WS_COMMON_SETTING, submenu_common, 0)};

// Order matches submenu_movierec row by row; row 9's list is the simple sensitivity list.
Menu menu_movierecord[12] = {
    List(IDS_WS_RESOLUTION, menu_movierec_resolution, 1),
    List(IDS_WS_FPS, menu_movierec_fps, 1),
    List(IDS_WS_VOICERECORD, menu_movierec_voicerecod, 1),
    List(IDS_WS_EVENTBEEP, menu_movierec_eventbeep, 1),
    List(IDS_WS_NORMALOVERWRITE, menu_movierec_continuousoverwrite, 1),
    List(IDS_WS_SWOVERWRITE, menu_movierec_manualoverwrite, 1),
    List(IDS_WS_GSNROVERWRITE, menu_movierec_gsnroverwrite, 1),
    List(IDS_WS_LCDAUTOOFF, menu_movierec_lcdautooff, 1),
    List(IDS_WS_GSNRSETTING, menu_movierec_gsnrsetting, 1),
    List(IDS_WS_GSNRSENSTIVITY, menu_movierec_sensitvitysimple, 1),
    List(IDS_WS_DELAYEDPOWEROFF, menu_movierec_delayedpoweroff, 1),
    List(IDS_WS_PARKING_MODE, menu_movierec_parkingmode, 1)};

Menu menu_photorecord[1] = {List(IDS_WS_RESOLUTION, menu_photorecord_resolution, 1)};

// func_playback opens entry idx directly and initialises all four entries, and
// hidePlaybackListIcons walks every entry.
Menu menu_play_back[4] = {List(IDS_WS_FOLDERCHANGE, menu_playback_change_folder, 1),
                          List(IDS_WS_DELETE, menu_playback_delete, 1),
                          List(IDS_WS_PLAYAUDIO, menu_playback_audio, 1),
                          List(IDS_WS_VOLUME, menu_playback_volume, 1)};

Menu menu_common[11] = {List(IDS_WS_TIME, menu_common_time, 1),
                        List(IDS_WS_BEEP, menu_common_beep, 1),
                        List(IDS_WS_FLICKERLESS, menu_common_flickerless, 1),
                        List(IDS_WS_DEFAULTSETTING, menu_common_default_setting, 1),
                        List(IDS_WS_SDFORMAT, menu_common_sd_format, 1),
                        List(IDS_WS_LANGUAGE, menu_common_lanaguage, 1),
                        List(IDS_WS_DATETIMEFORMAT, menu_common_datetimeformat, 1),
                        List(IDS_WS_TIMEZONE, menu_common_timezone, 1),
                        List(IDS_WS_DST, menu_common_dst, 1),
                        List(IDS_WS_VERSION, menu_common_version, 1),
                        List(IDS_WS_FACTORYDEFAULT, menu_common_factory_default, 1)};

// Depth 2 places these lists one level below the advanced sensitivity rows.
Menu menu_movierecord_sensivityadvanced[3] = {
    List(IDS_WS_SHOCK, submenu_sensivityadvanced_shock, 2),
    List(IDS_WS_ABRUPTSTEERING, submenu_sensivityadvanced_steering, 2),
    List(IDS_WS_ABRUPTBARKING, submenu_sensivityadvanced_braking, 2)};

// Depth 2 matches the confirmations drawn by the delete handlers at that depth.
Menu menu_play_back_delete[2] = {List(IDS_WS_DELETEFILE, submenu_playback_delete_file, 2),
                                 List(IDS_WS_DELETEFOLDER, submenu_playback_delete_all, 2)};

// The language and zone steps of the first-start dialog are both drawn at depth 1 by showStep.
Menu menu_init_lanuage[1] = {List(IDS_WS_LANGUAGE, submenu_init_lanaguage, 1)};
Menu menu_init_timezone[1] = {List(IDS_WS_TIMEZONE, submenu_init_timezone, 1)};
