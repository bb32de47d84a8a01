// Small operations the status screens, popups and menus share: wiping an
// item, the canvas or the output of a layer; the menus' key source and
// redraw; and small helpers: one byte from standard input (getch), a fixed
// shell command (execute_cmd), the local time (print_time) and the screen
// saved as a BMP file (capture_screen).
#pragma once

#include <ctime>
#include <functional>

#include "gxlib/gx.h"
#include "gxlib/layer.h"
#include "ui/resstr.h"  // text

// Key codes of the menus' key source; 0 is no key.
enum {
    KEY_NONE = 0,
    KEY_MODE_OK = 16,
    KEY_MENU_BACK = 17,
    KEY_CURSOR_UP = 18,
    KEY_CURSOR_DOWN = 19,
    KEY_MENU_EXIT = 22,
};

// How long getkeyvalue waits when no key is pending (the menus' loops
// never sleep themselves).
inline constexpr int kKeyPollMs = 50;

// The menus' key source: the board has no menu keys, so none is set and no
// menu ever reacts. A test installs a source (an empty function restores
// none).
using KeySource = std::function<int()>;
void SetKeySource(KeySource source);
// The next key, or 0 after waiting up to kKeyPollMs for one.
int getkeyvalue();
// At most 1 s for one byte on standard input: 0-255, or 255 for none.
int getch();
// Runs a fixed shell command: its status, or -1 with "Failed to %s".
int execute_cmd(const char* szRun);
// The broken-down local time of now.
struct tm print_time();

// Redraws the setting layer.
void redraw_menu();

// Each does nothing for a missing layer, a layer without items or a
// negative item number. Fills item idx's surface with the colour.
void wp_clear_layer_item(layer_t* layer, int idx, color_t c);
// Fills item idx's rectangle on the layer's canvas.
void wp_clear_layer_canvas(layer_t* layer, int idx, color_t c);
// Fills a rectangle (x1, y1)-(x2, y2) of the canvas.
void wp_clear_layer_canvas_rgn(layer_t* layer, int x1, int y1, int x2, int y2, color_t c);
// Fills item idx's rectangle on the layer's output (also nothing for a
// disabled layer): shifted 20 right on the TV, rotated on the LCD.
void wp_clear_layer_output(layer_t* layer, int idx, int ref_x, int ref_y, color_t c);

// Hides every display item and redraws the display layer.
void hide_display_icon();
// Closes the setting layer and forgets it.
void close_layer();
// Saves the LCD screen as "/media/mmcblk0p1/capture/capture_NN.bmp": 1, 0 on
// the TV output or without a screen, -1 when the file cannot be written.
int capture_screen();

// Tests and one-process runs: no key source, captures numbered from 1.
void UiToolsResetState();
