// Controls the OSD framebuffer window and the display output through the framebuffer requests of
// board/fb.h and the display driver's sysfs files. The descriptor functions take a descriptor
// opened elsewhere and only issue requests on it. The handle functions allocate an Fb_t, open and
// map the device in FbOpen, and release all of it in FbClose. Each window request goes through a
// wrapper that logs the errno text and returns -1. SelectVideoOutput reads the current output and
// rewrites the output and mode only when they differ.
#define TRACE_TAG "DISPLAY_"
#include "display/osd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/fb.h"
#include "board/paths.h"
#include "board/trace.h"

// Starts at 0; this file neither reads nor writes it.
int g_display_on = 0;

namespace {

// Both paths pass through BoardPath before they are opened.
constexpr char kOutputFile[] = "/sys/class/davinci_display/ch0/output";
constexpr char kModeFile[] = "/sys/class/davinci_display/ch0/mode";

int enableWindow(int fd, int onoff) {
    if (board::FramebufferEnableWindow(fd, onoff ? 1 : 0) == 0) return 0;
    ERR("Failed FBIO_ENABLE_DISABLE_WIN (%s)\n", std::strerror(errno));
    return -1;
}

int setBlend(int fd, uint32_t keying, uint32_t bf) {
    // The second and third fields are the keying flag and blend factor. setTransparencyBlend and
    // gx_CloseFb use (1, 0) or (0, 6), while FbSetTransparency keys with its own factor.
    const vpbe_bitmap_blend_params_t blend{0, keying, bf};
    if (board::FramebufferSetBlend(fd, &blend) == 0) return 0;
    ERR("Failed FBIO_SET_BITMAP_BLEND_FACTOR (%s)\n", std::strerror(errno));
    return -1;
}

// Transparency 0: the key colour shows the video, the rest of the window is
// opaque; any other value: no keying, the whole window blended with factor 6.
int setTransparencyBlend(int fd, int tranparency) {
    return tranparency == 0 ? setBlend(fd, 1, 0) : setBlend(fd, 0, 6);
}

int setZoom(int fd, int zoom_h, int zoom_v) {
    const zoom_params_t zoom{0, uint32_t(zoom_h), uint32_t(zoom_v)};
    if (board::FramebufferSetZoom(fd, &zoom) == 0) return 0;
    ERR("Failed FBIO_SETZOOM (%s)\n", std::strerror(errno));
    return -1;
}

void setInterlaced(fb_var_screeninfo* var, int interlaced) {
    // Only the interlaced bit of vmode changes; the other mode bits read from the driver are kept.
    if (interlaced)
        var->vmode |= FB_VMODE_INTERLACED;
    else
        var->vmode &= ~uint32_t(FB_VMODE_INTERLACED);
}

int readVar(int fd, fb_var_screeninfo* var) {
    if (board::FramebufferVarInfo(fd, var) == 0) return 0;
    ERR("Failed FBIOGET_VSCREENINFO (%s)\n", std::strerror(errno));
    return -1;
}

int writeVar(int fd, fb_var_screeninfo* var) {
    if (board::FramebufferPutVarInfo(fd, var) == 0) return 0;
    ERR("Failed FBIOPUT_VSCREENINFO (%s)\n", std::strerror(errno));
    return -1;
}

// Writes "word\n" to an existing sysfs file, as "echo word > file" would. A
// sysfs file cannot be created, so a missing one fails.
int writeSysFs(const char* file, const char* word) {
    char text[32];
    const int len = std::snprintf(text, sizeof text, "%s\n", word);
    const int fd = ::open(BoardPath(file).c_str(), O_WRONLY | O_TRUNC);
    // errno is captured after open and write so that close cannot replace the reason. A close
    // failure is reported only when the write had succeeded.
    bool ok = fd >= 0 && ::write(fd, text, size_t(len)) == len;
    int err = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) return 0;
    ERR("Failed to write %s to %s (%s)\n", word, file, std::strerror(err));
    return -1;
}

}  // namespace

// --- Descriptor family --------------------------------------------------------

int gx_FbEnableDisable(int fb_fd, int onoff) {
    // A negative descriptor is refused before any request, and its log line has no errno text.
    if (fb_fd < 0) {
        ERR("Failed FBIO_ENABLE_DISABLE_WIN \n");
        return -1;
    }
    return enableWindow(fb_fd, onoff);
}

int gx_SetTransparency(int fb_fd, int tranparency) {
    // The window is off while the blend changes. Any failed step stops the sequence, so a blend
    // failure leaves the window off.
    if (enableWindow(fb_fd, 0) != 0) return -1;
    if (setTransparencyBlend(fb_fd, tranparency) != 0) return -1;
    return enableWindow(fb_fd, 1);
}

int gx_SetFb(int fb_fd, int tranparency, int, int width, int height, int interlaced) {
    if (fb_fd < 0) return -1;
    fb_var_screeninfo var{};
    if (readVar(fb_fd, &var) != 0) return -1;  // the framebuffer stays open: the library owns it
    std::printf("%s[%d] fbvar.vmode %x\n", __func__, __LINE__, var.vmode);
    setInterlaced(&var, interlaced);
    var.xres = var.xres_virtual = uint32_t(width);
    var.yres = var.yres_virtual = uint32_t(height);
    std::printf("%s[%d] fbvar.vmode %x\n", __func__, __LINE__, var.vmode);
    // A refused size is reported and the keying still set, but the call
    // fails: the window does not have the size asked for.
    const int sized = writeVar(fb_fd, &var);
    const int blended = setTransparencyBlend(fb_fd, tranparency);
    return sized == 0 && blended == 0 ? 0 : -1;
}

int gx_FbZoom(int fb_fd, int zoom_h, int zoom_v) {
    if (fb_fd < 0) return -1;
    return setZoom(fb_fd, zoom_h, zoom_v);
}

int gx_CloseFb(int fb_fd) {
    if (fb_fd < 0) return -1;
    // The blend is reset to keying with factor 0 before disabling; if that fails, the window stays
    // enabled.
    if (setBlend(fb_fd, 1, 0) != 0) return -1;
    return enableWindow(fb_fd, 0);
}

// --- Handle family ------------------------------------------------------------

PFb_t FbOpen(const char* devName, int interlaced) {
    // calloc zeroes the object, so buf is nullptr and szbuf 0 for the FbClose calls on the failure
    // paths below.
    auto* hFb = static_cast<PFb_t>(std::calloc(1, sizeof(Fb_t)));
    if (!hFb) {
        ERR("Unable to calloc()\n");
        return nullptr;
    }
    DBG("FbOpen(%s, interlaced %d)\n", devName, interlaced);
    hFb->fd = board::FramebufferOpen(devName);
    if (hFb->fd < 0) {
        ERR("Unable to open %s.\n", devName);
        FbClose(hFb);
        return nullptr;
    }
    if (board::FramebufferFixedInfo(hFb->fd, &hFb->m_FixInfo) != 0) {
        ERR("get fixed screen info failed: %s\n", std::strerror(errno));
        FbClose(hFb);
        return nullptr;
    }
    // szbuf is kept so that FbClose unmaps the same length it mapped.
    hFb->szbuf = hFb->m_FixInfo.smem_len;
    hFb->buf = static_cast<uint8_t*>(board::FramebufferMap(hFb->fd, hFb->szbuf));
    if (!hFb->buf) {  // nullptr, never the mapping call's failure value
        ERR("mmap failed:\n");
        FbClose(hFb);
        return nullptr;
    }
    // snprintf cuts a name longer than 63 characters and still terminates it.
    std::snprintf(hFb->devName, sizeof hFb->devName, "%s", devName);
    return hFb;
}

int FbClose(PFb_t hFb) {
    if (!hFb) return 0;
    // Unmapping and closing are guarded by fd >= 0, so an object whose open failed is only freed.
    if (hFb->fd >= 0) {
        if (hFb->buf) board::FramebufferUnmap(hFb->buf, hFb->szbuf);
        hFb->buf = nullptr;
        board::FramebufferClose(hFb->fd);
    }
    std::free(hFb);
    return 0;
}

int FbSet(PFb_t hFb, int onoff, int width, int height, int bpp, int interlaced) {
    // With onoff 0 the window is disabled before the geometry changes; otherwise it is enabled
    // only after the write succeeds. Enable and disable results do not affect the return value.
    if (onoff == 0) FbEnableDisable(hFb, 0);
    fb_var_screeninfo& var = hFb->m_VarInfo;
    if (readVar(hFb->fd, &var) != 0) return -1;
    setInterlaced(&var, interlaced);
    // The virtual width rounds up to 32 (250 gives 256, 240 stays 240), while the visible width
    // keeps the value asked for.
    var.xres_virtual = uint32_t(width + 31) & ~31u;
    var.yres_virtual = var.yres = uint32_t(height);
    var.xres = uint32_t(width);
    var.xoffset = 0;
    var.bits_per_pixel = uint32_t(bpp);
    var.nonstd = 1;
    if (writeVar(hFb->fd, &var) != 0) return -1;
    if (onoff) FbEnableDisable(hFb, onoff);
    return 0;
}

int FbEnableDisable(PFb_t hFb, int onoff) { return gx_FbEnableDisable(hFb->fd, onoff); }

int FbClear(PFb_t hFb) {
    auto* words = reinterpret_cast<uint32_t*>(hFb->buf);
    // Whole 32-bit words are written, szbuf / 4 of them.
    for (size_t i = 0; i < hFb->szbuf / 4; ++i) words[i] = 0x10801080;  // U Y V Y black
    return 0;
}

int FbSetTransparency(PFb_t hFb, int tranparency) {
    return setBlend(hFb->fd, 1, uint32_t(tranparency));
}

int FbZoom(PFb_t hFb, int zoom_h, int zoom_v) {
    if (hFb->fd < 0) {
        ERR("Failed FBIO_SETZOOM \n");
        return -1;
    }
    return setZoom(hFb->fd, zoom_h, zoom_v);
}

// --- Output selection -----------------------------------------------------------

int readSysFs(const char* fileName, char* val, int length) {
    FILE* f = std::fopen(BoardPath(fileName).c_str(), "r");
    if (!f) {
        ERR("Failed to open %s for reading\n", fileName);
        return -1;
    }
    size_t got = 0;
    // val is zeroed and at most length - 1 bytes are read, so it stays terminated. A length <= 0
    // reads nothing and reports failure.
    if (length > 0) {
        std::memset(val, 0, size_t(length));
        got = std::fread(val, 1, size_t(length - 1), f);
    }
    std::fclose(f);
    if (got == 0) {
        ERR("Failed to read sysfs variable from %s\n", fileName);
        return -1;
    }
    // The first newline ends the string, so only the first line is kept.
    if (char* nl = std::strchr(val, '\n')) *nl = '\0';
    return 0;
}

int SelectVideoOutput(const char* output) {
    char current[128];
    // A failed read does not stop the call; both files are then written.
    if (readSysFs(kOutputFile, current, sizeof current) == 0 && std::strcmp(current, output) == 0) {
        DBG("Video Output is already set to %s\n", output);
        return 0;
    }
    // The output first: the driver takes a mode only for the output it has.
    const bool composite = std::strcmp(output, "COMPOSITE") == 0;
    const int wroteOutput = writeSysFs(kOutputFile, composite ? "COMPOSITE" : "LCD");
    // The mode is written even if the output write failed, and either failure makes the result -1.
    const int wroteMode = writeSysFs(kModeFile, composite ? "NTSC" : "240x320");
    return wroteOutput == 0 && wroteMode == 0 ? 0 : -1;
}
