// A framebuffer device such as the OSD's "/dev/fb2": opened read-write, its
// fixed and variable screen information read with the standard framebuffer
// requests, and its memory mapped shared. The OSD window requests of the
// board's display driver join these calls as the window control needs them.
#pragma once

#include <linux/fb.h>

#include <cstddef>

namespace board {

// Opens the device devPath (a board path, e.g. "/dev/fb2") read-write.
// The descriptor, or -1 with errno set.
int FramebufferOpen(const char* devPath);
// FBIOGET_FSCREENINFO / FBIOGET_VSCREENINFO. 0, or -1 with errno set.
int FramebufferFixedInfo(int fd, fb_fix_screeninfo* fix);
int FramebufferVarInfo(int fd, fb_var_screeninfo* var);
// Maps `bytes` bytes of the device's memory from offset 0, readable,
// writable and shared. The address, or nullptr with errno set.
void* FramebufferMap(int fd, size_t bytes);
int FramebufferUnmap(void* addr, size_t bytes);
int FramebufferClose(int fd);

}  // namespace board
