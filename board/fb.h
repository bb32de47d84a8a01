// A framebuffer device such as the OSD's "/dev/fb2": opened read-write, its
// fixed and variable screen information read (and the variable one written)
// with the standard framebuffer requests, its memory mapped shared, and the
// board display driver's OSD window requests: window on/off, colour keying
// with its blend factor, and zoom.
#pragma once

#include <linux/fb.h>

#include <cstddef>
#include <cstdint>

// The display driver's window records and requests (our declarations).
struct vpbe_bitmap_blend_params_t {
    uint32_t colorkey;            // the RGB565 value shown transparent
    uint32_t enable_colorkeying;  // 1 on, 0 off
    uint32_t bf;                  // blend factor of the OSD window over the video
};
struct zoom_params_t {
    uint32_t window_id;
    uint32_t zoom_h;  // the driver's zoom codes
    uint32_t zoom_v;
};
inline constexpr unsigned long FBIO_ENABLE_DISABLE_WIN = 0x40014630;  // argument by value
inline constexpr unsigned long FBIO_SET_BITMAP_BLEND_FACTOR = 0x400C4631;
inline constexpr unsigned long FBIO_SETZOOM = 0x400C4624;
static_assert(FBIOGET_VSCREENINFO == 0x4600 && FBIOPUT_VSCREENINFO == 0x4601 &&
              FBIOGET_FSCREENINFO == 0x4602);

namespace board {

// Opens the device devPath (a board path, e.g. "/dev/fb2") read-write.
// The descriptor, or -1 with errno set.
int FramebufferOpen(const char* devPath);
// FBIOGET_FSCREENINFO / FBIOGET_VSCREENINFO. 0, or -1 with errno set.
int FramebufferFixedInfo(int fd, fb_fix_screeninfo* fix);
int FramebufferVarInfo(int fd, fb_var_screeninfo* var);
// FBIOPUT_VSCREENINFO. 0, or -1 with errno set.
int FramebufferPutVarInfo(int fd, fb_var_screeninfo* var);
// The OSD window requests. 0, or -1 with errno set.
int FramebufferEnableWindow(int fd, uint32_t on);  // 1 on, 0 off
int FramebufferSetBlend(int fd, const vpbe_bitmap_blend_params_t* blend);
int FramebufferSetZoom(int fd, const zoom_params_t* zoom);
// Maps `bytes` bytes of the device's memory from offset 0, readable,
// writable and shared. The address, or nullptr with errno set.
void* FramebufferMap(int fd, size_t bytes);
int FramebufferUnmap(void* addr, size_t bytes);
int FramebufferClose(int fd);

}  // namespace board
