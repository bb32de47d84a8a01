// The status screens over the video: record, photo and two playback forms,
// each with a "show" (built from scratch, one full redraw of the display
// layer) and a "refresh" (only what changed since the last call, with the
// REC and event icons blinking). Numbers and clock texts are cut out of the
// digit strip "number.png"; resolution labels are bands of
// "resolution.png". Everything is drawn into display_layer_bg and the
// display layer's icon items from STA.
#pragma once

#include <ctime>

// The digit strip's characters, one 10x16 cell each; the space has no cell.
inline constexpr const char char_table[] = "0123456789:/xAPM ";
// The index of c in char_table, or -1.
int find_same_char(char c);

int show_display_movie_rec();
int refresh_display_movie_rec();
int show_display_photo_rec();
int refresh_display_photo_rec();
int show_display_playback();
int refresh_display_playback();
int show_display_playback2();
int refresh_display_playback2();

// Drawing elements (reset is accepted and has no visible effect).
void draw_display_currenttime(int reset);
void draw_display_recordingtime(int reset, int type, int seconds);
void draw_display_resolution(int index);
void draw_display_playresolution(int index);
void draw_display_zoom(int zoom);
void draw_display_photonum(int reset, int number);
void draw_display_playtime(int reset, int seconds);
void draw_display_recordedtime(int reset, const char* filename);
void draw_display_recordedtime_ex(int reset, time_t file_time);
void draw_display_playfile(const char* filename);
void draw_display_playfile_error();
void draw_display_agc_info();
void draw_display_gps_info();
void draw_display_gsnr_info();
void draw_display_adc_info();

// Tests and one-process runs: forgets every remembered value and phase.
void ScreensResetState();
