// The virtual board's framebuffers (board/fb.h on the host). A framebuffer
// "/dev/fbN" is a plain file under the board root that holds the device's
// memory: the program maps it shared, and `fbshot` reads it. A fresh board
// has the OSD framebuffer "/dev/fb2": 720 x 480 RGB565 (691,200 bytes), every
// unit 0xFFFF (white), as memory nothing has cleared yet.
//
// Screen information: the variable one is <root>/vboard/fb2.var when that
// file exists ("name value" lines, the names of fb_var_screeninfo; the colour
// fields as "red offset length"), else 720 x 480 (also virtual), 16 bits
// 5-6-5, interlaced. The fixed one gives the file's size as smem_len and
// xres_virtual x bits_per_pixel / 8 as line_length. A mapping longer than the
// memory is refused with EINVAL, as the driver refuses it.
//
// Requests are logged in order, with the virtual time, in
// <root>/vboard/fb2.log: "open", "FBIOGET_FSCREENINFO",
// "FBIOGET_VSCREENINFO", "mmap <bytes>", "munmap <bytes>", "close"; a refused
// one as "<request> refused (<errno name>)".
//
// Refusals: every line "<request> [<errno>]" of <root>/vboard/fb2.refuse
// refuses each such request ("open", "FBIOGET_FSCREENINFO", "mmap", ...) with
// that errno (a name such as EACCES or a number; EIO when none is given).
// <root>/vboard/fb2.fail holding n fails the next n requests on an open
// descriptor with EIO, as for the other devices.
#pragma once

#include <linux/fb.h>

#include <filesystem>
#include <string>

namespace vboard {

inline constexpr int kOsdWidth = 720, kOsdHeight = 480;

// Creates the OSD framebuffer "/dev/fb2" of a fresh board under root.
void MakeFramebufferDevice(const std::filesystem::path& root);

// The driver's variable screen information of the device devPath.
fb_var_screeninfo FramebufferVar(const std::string& devPath);
// Stores it in <root>/vboard/<device>.var (tests; the driver's own changes).
void SetFramebufferVar(const std::string& devPath, const fb_var_screeninfo& var);

// The log name of a device: "fb2" for "/dev/fb2".
std::string FramebufferDeviceName(const std::string& devPath);

}  // namespace vboard
