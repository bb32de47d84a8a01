// The layer compositor. A layer is a stack of surfaces (items) composed on a
// private 16-bit canvas and copied to an output surface, normally the OSD
// screen: shifted 20 pixels right for the TV output, rotated for an LCD.
// Changes to items mark a pending (invalid) rectangle; a redraw then copies
// out only that. Item 0 is on top: items are composed from the last added to
// the first. The canvas is never cleared by the compositor itself (callers
// wipe it where they need to, e.g. under translucent items).
#pragma once

#include "gxlib/gx.h"

// The LCD type of the start-up code: non-zero rotates the LCD output by 90°,
// 0 by 270°.
extern int g_LcdType;

struct layer_item_t {
    dc_t* dc;  // owned by the layer once added
    int left, top;
    int visibled;  // 1 visible; anything else hidden
};

struct layer_t {
    dc_t* dc_output;  // not owned
    dc_t* dc_canvas;  // owned, width x height, 16 bits
    layer_item_t* items;
    int left, top;  // position on the output
    int width, height;
    // The pending rectangle in canvas coordinates (right and bottom
    // exclusive), always within the canvas; inv_left < 0: none pending.
    int inv_left, inv_top, inv_right, inv_bottom;
    int count;         // items in use
    int buffer_count;  // item slots allocated
    int manual_refresh;
    int is_disabled;
};

// None on failure: gx_error_code 13 (no memory) or 15 (no canvas).
layer_t* gx_layer_create(dc_t* output, int left, int top, int width, int height);
// Appends an item; its index, or -1 (no surface, or no memory: code 13) when
// nothing was stored and the caller still owns dc.
int gx_layer_add(layer_t* layer, dc_t* dc, int left, int top, int visibled);
void gx_layer_manual(layer_t* layer, int manual);
// The item calls ignore an index outside 0..count-1.
void gx_layer_visible(layer_t* layer, int index, int visibled);
int gx_layer_isvisible(layer_t* layer, int index);
void gx_layer_move_to(layer_t* layer, int index, int x, int y);
void gx_layer_move(layer_t* layer, int index, int dx, int dy);
void gx_layer_redraw(layer_t* layer);
void gx_layer_redraw_idx(layer_t* layer, int index, int rgn, int left, int top, int width,
                         int height);
// Regions in output coordinates.
void gx_layer_redraw_rgn(layer_t* layer, int left, int top, int width, int height);
void gx_layer_redraw_except_rgn(layer_t* layer, int l, int t, int w, int h);
void gx_layer_close(layer_t* layer);
