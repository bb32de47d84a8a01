#include "gxlib/layer.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "gxlib/gx_alloc.h"

namespace {

constexpr int kSlotsStep = 10;
constexpr int kTvShift = 20;  // the TV output shows a layer 20 pixels to the right

int toInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

bool validIndex(const layer_t* layer, int index) {
    return layer && index >= 0 && index < layer->count;
}

struct Rect {
    int64_t left, top, right, bottom;  // right and bottom exclusive
};

Rect itemRect(const layer_item_t& item) {
    return {item.left, item.top, int64_t(item.left) + item.dc->width,
            int64_t(item.top) + item.dc->height};
}

// Joins a rectangle (canvas coordinates) to the pending one. It is cut to
// the canvas first, so the pending rectangle never starts left of it (which
// would read as "none pending") and an item off the canvas marks nothing.
void add_invalid(layer_t* layer, Rect r) {
    r.left = std::max<int64_t>(r.left, 0);
    r.top = std::max<int64_t>(r.top, 0);
    r.right = std::min<int64_t>(r.right, layer->width);
    r.bottom = std::min<int64_t>(r.bottom, layer->height);
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (layer->inv_left < 0) {
        layer->inv_left = int(r.left);
        layer->inv_top = int(r.top);
        layer->inv_right = int(r.right);
        layer->inv_bottom = int(r.bottom);
        return;
    }
    layer->inv_left = std::min(layer->inv_left, int(r.left));
    layer->inv_top = std::min(layer->inv_top, int(r.top));
    layer->inv_right = std::max(layer->inv_right, int(r.right));
    layer->inv_bottom = std::max(layer->inv_bottom, int(r.bottom));
}

// Whether an item touches the pending rectangle (touching edges count).
bool is_in_invalid(const layer_t* layer, const layer_item_t& item) {
    const Rect r = itemRect(item);
    return r.bottom >= layer->inv_top && r.right >= layer->inv_left &&
           layer->inv_right >= r.left && layer->inv_bottom >= r.top;
}

// Composes the visible items, last to first, each whole at its position;
// with onlyPending, only those touching the pending rectangle.
void compose(layer_t* layer, bool onlyPending) {
    for (int i = layer->count - 1; i >= 0; --i) {
        const layer_item_t& item = layer->items[i];
        if (item.visibled != 1 || (onlyPending && !is_in_invalid(layer, item))) continue;
        gx_bitblt_canvas(layer->dc_canvas, item.left, item.top, item.dc, 0, 0, item.dc->width,
                         item.dc->height);
    }
}

// Copies a canvas area to the output: shifted on the TV, rotated on an LCD
// to where the whole canvas's rotation puts it.
void outputArea(layer_t* layer, int x, int y, int w, int h) {
    if (gx_fb_idx)
        gx_bitblt(layer->dc_output, toInt(int64_t(layer->left) + x + kTvShift),
                  toInt(int64_t(layer->top) + y), layer->dc_canvas, x, y, w, h);
    else if (g_LcdType)
        gx_bitblt_90(layer->dc_output, y, x, layer->dc_canvas, x, y, w, h);
    else
        gx_bitblt_270(layer->dc_output, y, x, layer->dc_canvas, x, y, w, h);
}

void outputWhole(layer_t* layer) {
    if (gx_fb_idx)
        outputArea(layer, 0, 0, layer->width, layer->height);
    else if (g_LcdType)
        gx_bitblt90(layer->dc_output, layer->dc_canvas);
    else
        gx_bitblt270(layer->dc_output, layer->dc_canvas);
}

void invalidateItem(layer_t* layer, int index) { add_invalid(layer, itemRect(layer->items[index])); }

void refresh(layer_t* layer) {
    if (!layer->manual_refresh) gx_layer_redraw(layer);
}

}  // namespace

layer_t* gx_layer_create(dc_t* output, int left, int top, int width, int height) {
    auto* layer = static_cast<layer_t*>(gx_calloc(1, sizeof(layer_t)));
    if (!layer) {
        gx_error_code = GX_ERR_NO_MEMORY;
        return nullptr;
    }
    layer->items = static_cast<layer_item_t*>(gx_calloc(kSlotsStep, sizeof(layer_item_t)));
    if (!layer->items) {
        gx_free(layer);
        gx_error_code = GX_ERR_NO_MEMORY;
        return nullptr;
    }
    layer->dc_canvas = gx_get_buffer_dc(width, height);  // not cleared
    if (!layer->dc_canvas) {
        gx_free(layer->items);
        gx_free(layer);
        gx_error_code = GX_ERR_NO_CANVAS;
        return nullptr;
    }
    layer->dc_output = output;
    layer->left = left;
    layer->top = top;
    layer->width = layer->dc_canvas->width;  // a negative size made the canvas 320 x 240
    layer->height = layer->dc_canvas->height;
    layer->inv_left = -1;
    layer->buffer_count = kSlotsStep;
    return layer;
}

int gx_layer_add(layer_t* layer, dc_t* dc, int left, int top, int visibled) {
    if (!layer || !dc) return -1;
    if (layer->count + 1 == layer->buffer_count) {  // one slot always stays free
        auto* grown = static_cast<layer_item_t*>(
            gx_realloc(layer->items, sizeof(layer_item_t) * size_t(layer->buffer_count + kSlotsStep)));
        if (!grown) {
            gx_error_code = GX_ERR_NO_MEMORY;
            return -1;
        }
        layer->items = grown;
        layer->buffer_count += kSlotsStep;
    }
    layer->items[layer->count] = layer_item_t{dc, left, top, visibled};
    return layer->count++;
}

void gx_layer_manual(layer_t* layer, int manual) {
    if (layer) layer->manual_refresh = manual;
}

void gx_layer_visible(layer_t* layer, int index, int visibled) {
    if (!validIndex(layer, index)) return;
    layer->items[index].visibled = visibled;
    invalidateItem(layer, index);
    refresh(layer);
}

int gx_layer_isvisible(layer_t* layer, int index) {
    return validIndex(layer, index) ? layer->items[index].visibled : 0;
}

void gx_layer_move_to(layer_t* layer, int index, int x, int y) {
    if (!validIndex(layer, index)) return;
    invalidateItem(layer, index);
    layer->items[index].left = x;
    layer->items[index].top = y;
    invalidateItem(layer, index);
    refresh(layer);
}

void gx_layer_move(layer_t* layer, int index, int dx, int dy) {
    if (!validIndex(layer, index)) return;
    const layer_item_t& item = layer->items[index];
    gx_layer_move_to(layer, index, toInt(int64_t(item.left) + dx), toInt(int64_t(item.top) + dy));
}

void gx_layer_redraw(layer_t* layer) {
    if (!layer || layer->is_disabled) return;
    const bool partial = layer->inv_left >= 0;
    compose(layer, partial);
    if (partial && gx_fb_idx)
        outputArea(layer, layer->inv_left, layer->inv_top, layer->inv_right - layer->inv_left,
                   layer->inv_bottom - layer->inv_top);
    else
        outputWhole(layer);
    layer->inv_left = -1;
}

void gx_layer_redraw_idx(layer_t* layer, int index, int rgn, int left, int top, int width,
                         int height) {
    if (!layer || layer->is_disabled || !validIndex(layer, index)) return;
    const layer_item_t& item = layer->items[index];
    int sx = 0, sy = 0;  // where the area starts inside the item
    if (!rgn) {
        left = item.left;
        top = item.top;
        width = item.dc->width;
        height = item.dc->height;
    } else {
        sx = toInt(int64_t(left) - item.left);
        sy = toInt(int64_t(top) - item.top);
    }
    if (width <= 0 || height <= 0) return;
    // Only this item is recomposed, so only its area is wiped.
    gx_clear_area(layer->dc_canvas, left, top, toInt(int64_t(left) + width - 1),
                  toInt(int64_t(top) + height - 1), gx_color(255, 0, 255, 0));
    if (item.visibled == 1) gx_bitblt_canvas(layer->dc_canvas, left, top, item.dc, sx, sy, width, height);
    outputArea(layer, left, top, width, height);
}

// Unlike the other redraws it ignores is_disabled.
void gx_layer_redraw_rgn(layer_t* layer, int left, int top, int width, int height) {
    if (!layer) return;
    // The region on the canvas, cut to the canvas or to the pending change.
    Rect r{int64_t(left) - layer->left, int64_t(top) - layer->top, 0, 0};
    r.right = r.left + width;
    r.bottom = r.top + height;
    const bool partial = layer->inv_left >= 0;
    const Rect limit = partial ? Rect{layer->inv_left, layer->inv_top, layer->inv_right, layer->inv_bottom}
                               : Rect{0, 0, layer->width, layer->height};
    r.left = std::max(r.left, limit.left);
    r.top = std::max(r.top, limit.top);
    r.right = std::min(r.right, limit.right);
    r.bottom = std::min(r.bottom, limit.bottom);
    compose(layer, partial);
    layer->inv_left = -1;
    if (r.left < r.right && r.top < r.bottom)
        outputArea(layer, int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
}

// The layer's area around the rectangle (l, t, w, h) of the layer: the bands
// above, to the left, to the right and below.
void gx_layer_redraw_except_rgn(layer_t* layer, int l, int t, int w, int h) {
    if (!layer) return;
    const int64_t x = layer->left, y = layer->top, W = layer->width, H = layer->height;
    const int64_t bands[4][4] = {
        {x, y, W, t},
        {x, y + t, l, h},
        {x + l + w, y + t, W - l - w, h},
        {x, y + t + h, W, H - t - h},
    };
    for (const auto& b : bands)
        gx_layer_redraw_rgn(layer, toInt(b[0]), toInt(b[1]), toInt(b[2]), toInt(b[3]));
}

void gx_layer_close(layer_t* layer) {
    if (!layer) return;
    gx_release_dc(layer->dc_canvas);
    // A surface may have been added twice; it is released once.
    for (int i = 0; i < layer->count; ++i) {
        dc_t* dc = layer->items[i].dc;
        const bool earlier = std::any_of(layer->items, layer->items + i,
                                         [dc](const layer_item_t& it) { return it.dc == dc; });
        if (!earlier) gx_release_dc(dc);
    }
    gx_free(layer->items);
    gx_free(layer);
}
