// The settings menu's drawing on the setting layer: the title, the page
// number, a row, a message line, the cursors, the check mark and the fields
// of the date editor, each at its fixed place; every text goes into the
// layer's text canvas. Rows and cursors follow the screen state
// (STA.window_id, STA.item_id): some confirmation screens draw their rows
// lower or further left. Nothing reaches the screen until redraw_menu().
#pragma once

// Image items of the setting layer by image number (NDX_IMG_LAYER_SETTING);
// an image without an item is left alone.
void show_setting_image(int ndx);
void hide_setting_image(int ndx);
void move_setting_image(int ndx, int x, int y);
// The item number of an image (for a row's icon), -1 when it has none.
int setting_image_item(int ndx);
// An item by its number (a row's icon_idx): 0 and negative numbers are none.
void show_icon(int item);
void hide_icon(int item);

void draw_menu_title(int id);
void draw_menu_page(int page, int total);
// caption and value may be null or empty (not drawn).
void draw_menu_items(int line, int selected, const char* caption, const char* value, int icon,
                     int depth, int enabled, int total_item);
void draw_menu_msgs(int line, const char* text, int depth);
void draw_cursor(int depth, int line);
void draw_menu_time(int field, int value, int selected);
void draw_menu_times(int year, int month, int day, int hour, int minute, int second,
                     int selected);

// The check mark on row idx of a list at depth.
void draw_check_mark(int depth, int idx);
// Both scroll arrows / the OK and BACK buttons.
void show_arrows(bool on);
void show_ok_back(bool on);
// The LEFT and RIGHT buttons of the date editor.
void show_left_right(bool on);
// Clears the rows area of the text canvas ((90, 40)-(310, 230)).
void clear_menu_rows();
// Hides every visible item of the setting layer.
void hide_setting_layer();
