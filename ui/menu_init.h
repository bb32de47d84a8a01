// The first-start dialog of a recorder whose language was never chosen:
// first the UI language, then the time zone; both choices are applied and
// stored only once both steps are done.
#pragma once

// The choices of the dialog: a LanguageType, minutes east of UTC.
extern int g_language_idx;
extern int g_timeOffset;

// Runs the dialog: 0 when a language was already chosen or the setting
// layer is missing, else 1.
int init_language_menu();
// One step each: the language step gives 1 after a choice, 2 after BACK and
// -1 after the exit key; the zone step the zone row's result (1 after OK,
// 3 after BACK, -1 after the exit key or shutdown).
int set_init_layout_language();
int set_init_layout_timezone();
