// The OSD window of the board's video back end and the video output
// selection (composite NTSC or the 240x320 portrait LCD).
//
// Two families drive the window through the framebuffer driver's window
// requests (board/fb.h): the descriptor family works on a framebuffer that
// someone else opened (the graphics library's gx_fb_osd.fd) and never opens
// or closes it; the handle family opens, maps and owns a framebuffer object
// of its own. Start-up uses SelectVideoOutput and the descriptor family once;
// nothing else runs in this product. Every call returns 0 or -1 and reports
// each failure with one "E__,DISPLAY_" line; nothing here keeps state or
// takes a lock: one thread drives a window at a time.
#pragma once

#include <linux/fb.h>

#include <cstddef>
#include <cstdint>

// --- Descriptor family --------------------------------------------------------

int gx_FbEnableDisable(int fb_fd, int onoff);
// Window off, blend parameters (0: key 0 transparent, the rest opaque; any
// other value: no keying, the whole window blended with factor 6), window on.
int gx_SetTransparency(int fb_fd, int tranparency);
// Visible and virtual size width x height, interlaced or progressive, then
// the blend parameters of gx_SetTransparency without switching the window.
// -1 when any request was refused. onoff is not used.
int gx_SetFb(int fb_fd, int tranparency, int onoff, int width, int height, int interlaced);
// Zoom codes of the driver for window 0, passed through.
int gx_FbZoom(int fb_fd, int zoom_h, int zoom_v);
// Keying on with factor 0, then the window off. Unmaps and closes nothing.
int gx_CloseFb(int fb_fd);

// --- Handle family ------------------------------------------------------------

struct Fb_t {
    uint8_t* buf;  // the mapped memory, nullptr when not mapped
    size_t szbuf;  // mapped bytes (the fixed information's smem_len)
    fb_fix_screeninfo m_FixInfo;
    fb_var_screeninfo m_VarInfo;
    int fd;  // -1 when the open failed
    char devName[64];
};
using PFb_t = Fb_t*;

// Opens, reads the fixed information and maps the whole memory; nullptr on
// any failure (what was taken is released).
PFb_t FbOpen(const char* devName, int interlaced);
// Unmaps, closes and frees; nothing for nullptr. Returns 0.
int FbClose(PFb_t hFb);
// Window off first when onoff is 0; visible width x height, the virtual
// width rounded up to a multiple of 32, bpp, non-standard format; window on
// afterwards when onoff is non-zero.
int FbSet(PFb_t hFb, int onoff, int width, int height, int bpp, int interlaced);
int FbEnableDisable(PFb_t hFb, int onoff);
// UYVY black (the word 0x10801080) over the whole memory.
int FbClear(PFb_t hFb);
// Keying on, the argument as the blend factor; the window is not switched.
int FbSetTransparency(PFb_t hFb, int tranparency);
int FbZoom(PFb_t hFb, int zoom_h, int zoom_v);

// --- Output selection -----------------------------------------------------------

// The first line of the (board) file into val, at most length - 1 bytes and
// terminated: 0, or -1 when it cannot be opened or holds nothing.
int readSysFs(const char* fileName, char* val, int length);
// "COMPOSITE" selects composite NTSC, any other name the LCD (240x320):
// the display driver's output file is written before its mode file, nothing
// when the output is already the one named. -1 when a write failed.
int SelectVideoOutput(const char* output);

// Set to 1 at start-up; nothing in this product reads it.
extern int g_display_on;
