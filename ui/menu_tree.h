// The settings menu's tree: the top pairs of the three menu modes (the
// mode's own list and the general list), the lists their rows open, the
// confirmation lists, the first-start lists and the value-text lists; and
// the handler of every row. The records are changed in place at run time:
// the rows' enabled/select/current/icon fields, each list's cursor, and the
// rows of the "SHOCK SENSITIVITY" list (easy or custom table).
#pragma once

#include "ui/wp_menu.h"

// Value texts.
extern MenuItem item_empty[1];
extern MenuItem item_month[12];
extern MenuItem item_ordinal_number[5];
extern MenuItem item_week[7];

// Top pairs (depth 0): the mode's own list, then the general list.
extern Menu menu_movierec[2];
extern Menu menu_photorec[2];
extern Menu menu_playback[2];
extern SubMenu submenu_movierec[12];
extern SubMenu submenu_photorec[1];
extern SubMenu submenu_playback[4];
extern SubMenu submenu_common[11];

// Level-1 lists (depth 1), one per top row.
extern Menu menu_movierecord[12];
extern Menu menu_photorecord[1];
extern Menu menu_play_back[4];
extern Menu menu_common[11];
// The two tables of video list 9.
extern SubMenu menu_movierec_sensitvitysimple[3];
extern SubMenu menu_movierec_sensivityadvanced[3];
// The rows of the playback delete list.
extern SubMenu menu_playback_delete[2];

// Level-2 lists (depth 2).
extern Menu menu_movierecord_sensivityadvanced[3];
extern Menu menu_play_back_delete[2];

// First-start lists.
extern Menu menu_init_lanuage[1];
extern Menu menu_init_timezone[1];

// A row that no list shows.
extern SubMenu menu_common_vehicleid[1];

// Video and photo rows.
int func_movierecord(Menu* menu, SubMenu* row, int idx, int selected, int val);
int func_photorecord(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_resolution(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_fps(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_voicerecod(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_eventbeep(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_continuousoverwrite(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_manualoverwrite(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_gsnroverwrite(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_lcdautooff(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_gsnrsetting(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_sensitvitysimple(Menu* menu, SubMenu* row, int idx, int selected, int val);
int func_movierec_sensivityadvanced(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_sensivityadvanced_shock(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_sensivityadvanced_steering(Menu* menu, SubMenu* row, int idx, int selected,
                                            int val);
int set_movierec_sensivityadvanced_braking(Menu* menu, SubMenu* row, int idx, int selected,
                                           int val);
int set_movierec_delayedpoweroff(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_movierec_parkingmode(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_photorec_resolution(Menu* menu, SubMenu* row, int idx, int selected, int val);

// Playback rows.
int func_playback(Menu* menu, SubMenu* row, int idx, int selected, int val);
int func_playback_delete(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_playback_change_folder(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_playback_audio(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_playback_volume(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_playback_delete_file(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_playback_delete_all(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_playback_deleteall(Menu* menu, SubMenu* row, int idx, int selected, int val);

// General rows.
int func_common(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_time(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_beep(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_flickerless(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_default_setting(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_sd_format(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_language(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_datetimeformat(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_timezone(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_dst(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_version(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_factory_default(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_common_vehicleid(Menu* menu, SubMenu* row, int idx, int selected, int val);

// First-start rows.
int set_init_language(Menu* menu, SubMenu* row, int idx, int selected, int val);
int set_init_timezone(Menu* menu, SubMenu* row, int idx, int selected, int val);
