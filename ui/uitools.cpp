// Operations the status screens, popups and menus share.
#include "ui/uitools.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "board/clock.h"
#include "board/paths.h"
#include "board/shell.h"
#include "ui/gui.h"

namespace {

// Empty by default, and then getkeyvalue reports KEY_NONE.
KeySource g_keySource;
int g_captureCounter = 1;  // the number of the next capture file

// Rejects a null layer, a layer with no items, and any index outside 0 to count-1.
bool validItem(const layer_t* layer, int idx) {
    return layer && layer->count > 0 && idx >= 0 && idx < layer->count;
}

}  // namespace

void SetKeySource(KeySource source) { g_keySource = std::move(source); }

// The loop sleeps kKeyPollMs only when no key came, so a key returns at once and empty polls are
// spaced out.
int getkeyvalue() {
    const int key = g_keySource ? g_keySource() : KEY_NONE;
    if (key == KEY_NONE) ws_msleep(kKeyPollMs);  // the menus' loops never sleep themselves
    return key;
}

// Polls stdin without blocking, trying every 10 ms for about one second. It returns 255 on timeout
// or when nothing can be read, which cannot be told apart from a real byte 255.
int getch() {
    const int64_t deadline = ws_mono_ms() + 1000;
    do {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        unsigned char c;
        if (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) && read(STDIN_FILENO, &c, 1) == 1)
            return c;
        ws_msleep(10);
    } while (ws_mono_ms() < deadline);
    return 255;
}

int execute_cmd(const char* szRun) {
    const int status = Shell(szRun);
    if (status == -1) std::printf("Failed to %s\n", szRun);
    return status;
}

// Returns the local time by value and prints nothing.
struct tm print_time() {
    const time_t now = ws_time(nullptr);
    struct tm t{};
    localtime_r(&now, &t);
    return t;
}

void redraw_menu() { gx_layer_redraw(setting_layer); }

void wp_clear_layer_item(layer_t* layer, int idx, color_t c) {
    if (validItem(layer, idx)) gx_clear(layer->items[idx].dc, c);
}

// Corners are inclusive. An item at left 10, top 20, sized 30x16 clears (10,20) to (39,35) on the
// canvas.
void wp_clear_layer_canvas(layer_t* layer, int idx, color_t c) {
    if (!validItem(layer, idx)) return;
    const layer_item_t& it = layer->items[idx];
    gx_clear_area(layer->dc_canvas, it.left, it.top, it.left + it.dc->width - 1,
                  it.top + it.dc->height - 1, c);
}

void wp_clear_layer_canvas_rgn(layer_t* layer, int x1, int y1, int x2, int y2, color_t c) {
    if (layer && layer->count > 0) gx_clear_area(layer->dc_canvas, x1, y1, x2, y2, c);
}

// When gx_fb_idx is non-zero, x is a fixed 20 plus left and ref_x is ignored. Otherwise width and
// height swap: with ref 0,0, an item at 10,20 sized 30x16 clears (10,20) to (25,49).
void wp_clear_layer_output(layer_t* layer, int idx, int ref_x, int ref_y, color_t c) {
    if (!validItem(layer, idx) || layer->is_disabled) return;
    const layer_item_t& it = layer->items[idx];
    const int w = it.dc->width, h = it.dc->height;
    if (gx_fb_idx) {
        const int x = 20 + it.left, y = ref_y + it.top;  // the TV shift
        gx_clear_area(layer->dc_output, x, y, x + w - 1, y + h - 1, c);
    } else {
        const int x = ref_x + it.left, y = ref_y + it.top;  // the LCD is rotated
        gx_clear_area(layer->dc_output, x, y, x + h - 1, y + w - 1, c);
    }
}

// Hides every display item from ndxd_background up to but not including ndxd_end, then redraws the
// layer once.
void hide_display_icon() {
    for (int n = ndxd_background; n < ndxd_end; ++n)
        gx_layer_visible(display_layer, ndx_layer_display[n], 0);
    gx_layer_redraw(display_layer);
}

// The pointers are nulled so later code cannot reach the closed layer.
void close_layer() {
    gx_layer_close(setting_layer);
    setting_layer = nullptr;
    setting_layer_bg = setting_layer_cursor = nullptr;
}

namespace {

constexpr int kCaptureWidth = 240, kCaptureHeight = 320;
// 230400 bytes. Each row is 720 bytes, a multiple of 4, so BMP rows need no padding.
constexpr uint32_t kCapturePixelBytes = kCaptureWidth * kCaptureHeight * 3;

// Little-endian, as BMP fields require.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

// The 54 bytes of the file and information headers of a 240x320 24-bit BMP.
std::string bmpHeaders() {
    // Fields not set stay zero, which means no compression and no palette. The positive height at
    // offset 22 marks the rows as stored bottom-up.
    uint8_t h[54] = {'B', 'M'};
    put32(h + 2, kCapturePixelBytes + 54);
    put32(h + 10, 54);
    put32(h + 14, 40);
    put32(h + 18, kCaptureWidth);
    put32(h + 22, kCaptureHeight);
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 34, kCapturePixelBytes);
    // Horizontal and vertical resolution, in pixels per metre.
    put32(h + 38, 2000);
    put32(h + 42, 2000);
    return std::string(reinterpret_cast<char*>(h), sizeof h);
}

// Retries a write cut short by EINTR and continues after a partial write. A zero-byte write or any
// other error returns false.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

// Returns 0 without writing when gx_fb_idx is non-zero or there is no screen, 1 on success and -1
// on any failure. An existing folder is accepted.
int capture_screen() {
    int& counter = g_captureCounter;
    if (gx_fb_idx || !dc_screen) return 0;
    const std::string folder = BoardPath("/media/mmcblk0p1/capture");
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "Error : Can't create or open file\n");
        return -1;
    }
    char name[32];
    // The counter advances even if the file then fails to open, so that number is skipped. Past
    // 99, the names grow to three digits.
    std::snprintf(name, sizeof name, "/capture_%02d.bmp", counter++);
    const std::string path = folder + name;
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "Error : Can't create or open file\n");
        return -1;
    }
    std::string data = bmpHeaders();
    data.reserve(54 + kCapturePixelBytes);
    for (int y = kCaptureHeight - 1; y >= 0; --y)  // bottom line first
        for (int x = 0; x < kCaptureWidth; ++x) {
            color_t c{};
            gx_get_pixel(dc_screen, x, y, &c);
            // Pure magenta pixels are written as a fixed replacement colour instead of as
            // themselves.
            if (c.red == 255 && c.green == 0 && c.blue == 255) c = color_t{0, 0, 0, 255};
            data += char(c.blue);
            data += char(c.green);
            data += char(c.red);
        }
    const bool written = writeAll(fd, data);
    if (close(fd) != 0 || !written) {
        std::fprintf(stderr, "Error : Can't write %s\n", path.c_str());
        return -1;
    }
    return 1;
}

void UiToolsResetState() {
    g_keySource = nullptr;
    g_captureCounter = 1;
}
