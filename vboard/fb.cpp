#include "vboard/fb.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "board/fb.h"
#include "board/paths.h"
#include "vboard/devices.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

constexpr const char* kOsdDevice = "/dev/fb2";

std::mutex g_mu;
std::map<int, std::string> g_open;         // descriptor -> device path
std::map<void*, std::string> g_mappings;   // address -> device path

// The fields of the .var file, in the order they are written.
struct VarField {
    const char* name;
    __u32 fb_var_screeninfo::*value;
};
constexpr VarField kVarFields[] = {
    {"xres", &fb_var_screeninfo::xres},
    {"yres", &fb_var_screeninfo::yres},
    {"xres_virtual", &fb_var_screeninfo::xres_virtual},
    {"yres_virtual", &fb_var_screeninfo::yres_virtual},
    {"xoffset", &fb_var_screeninfo::xoffset},
    {"yoffset", &fb_var_screeninfo::yoffset},
    {"bits_per_pixel", &fb_var_screeninfo::bits_per_pixel},
    {"nonstd", &fb_var_screeninfo::nonstd},
    {"vmode", &fb_var_screeninfo::vmode},
};
struct ColourField {
    const char* name;
    fb_bitfield fb_var_screeninfo::*value;
};
constexpr ColourField kColourFields[] = {
    {"red", &fb_var_screeninfo::red},
    {"green", &fb_var_screeninfo::green},
    {"blue", &fb_var_screeninfo::blue},
    {"transp", &fb_var_screeninfo::transp},
};

fb_var_screeninfo defaultVar() {
    fb_var_screeninfo v{};
    v.xres = v.xres_virtual = kOsdWidth;
    v.yres = v.yres_virtual = kOsdHeight;
    v.bits_per_pixel = 16;
    v.red = {11, 5, 0};
    v.green = {5, 6, 0};
    v.blue = {0, 5, 0};
    v.vmode = FB_VMODE_INTERLACED;  // NTSC
    return v;
}

std::string varPath(const std::string& devPath) {
    return BoardPath("/vboard/" + FramebufferDeviceName(devPath) + ".var");
}

std::string windowPath(const std::string& devPath) {
    return BoardPath("/vboard/" + FramebufferDeviceName(devPath) + ".window");
}

// The fields of the .window file.
struct WindowField {
    const char* name;
    uint32_t (*get)(const FramebufferWindow&);
    void (*set)(FramebufferWindow&, uint32_t);
};
constexpr WindowField kWindowFields[] = {
    {"on", [](const FramebufferWindow& w) { return uint32_t(w.on); },
     [](FramebufferWindow& w, uint32_t v) { w.on = v != 0; }},
    {"keying", [](const FramebufferWindow& w) { return uint32_t(w.keyed); },
     [](FramebufferWindow& w, uint32_t v) { w.keyed = v != 0; }},
    {"key", [](const FramebufferWindow& w) { return w.key; },
     [](FramebufferWindow& w, uint32_t v) { w.key = v; }},
    {"bf", [](const FramebufferWindow& w) { return w.bf; },
     [](FramebufferWindow& w, uint32_t v) { w.bf = v; }},
    {"zoom_h", [](const FramebufferWindow& w) { return w.zoom_h; },
     [](FramebufferWindow& w, uint32_t v) { w.zoom_h = v; }},
    {"zoom_v", [](const FramebufferWindow& w) { return w.zoom_v; },
     [](FramebufferWindow& w, uint32_t v) { w.zoom_v = v; }},
};

void storeWindow(const std::string& devPath, const FramebufferWindow& w) {
    fs::create_directories(BoardPath("/vboard"));
    std::ofstream out(windowPath(devPath), std::ios::trunc);
    for (const WindowField& f : kWindowFields) out << f.name << ' ' << f.get(w) << '\n';
}

// The errno of an errno name ("EACCES") or number; 0 when unknown.
int errnoFromText(const std::string& text) {
    if (text.empty()) return EIO;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (*end == '\0') return n > 0 ? int(n) : 0;
    for (int e = 1; e < 200; ++e) {
        const char* name = strerrorname_np(e);
        if (name && text == name) return e;
    }
    return 0;
}

// The errno with which <device>.refuse refuses `request`, or 0.
int refusal(const std::string& device, const std::string& request) {
    std::ifstream in(BoardPath("/vboard/" + device + ".refuse"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, err;
        if (!(words >> name) || name != request) continue;
        words >> err;
        if (const int e = errnoFromText(err)) return e;
    }
    return 0;
}

// Refuses `request` when <device>.refuse says so; false with errno set.
bool notRefused(const std::string& device, const std::string& request) {
    const int e = refusal(device, request);
    if (e == 0) return true;
    const char* name = strerrorname_np(e);
    LogRequest(device, request + " refused (" + (name ? name : std::to_string(e)) + ")");
    errno = e;
    return false;
}

std::string devicePathOf(int fd) {
    std::lock_guard<std::mutex> g(g_mu);
    const auto it = g_open.find(fd);
    return it == g_open.end() ? std::string() : it->second;
}

// The checks of every request on an open descriptor; false with errno set.
bool admit(int fd, const std::string& request, std::string* devPath) {
    *devPath = devicePathOf(fd);
    if (devPath->empty()) {
        errno = EBADF;
        return false;
    }
    const std::string device = FramebufferDeviceName(*devPath);
    return AdmitRequest(fd, devPath->c_str(), device) && notRefused(device, request);
}

}  // namespace

std::string FramebufferDeviceName(const std::string& devPath) {
    return fs::path(devPath).filename().string();
}

void MakeFramebufferDevice(const fs::path& root) {
    const fs::path dev = root / fs::path(kOsdDevice).relative_path();
    fs::create_directories(dev.parent_path());
    std::ofstream(dev, std::ios::binary | std::ios::trunc)
        << std::string(size_t(kOsdWidth) * kOsdHeight * 2, '\xff');
}

fb_var_screeninfo FramebufferVar(const std::string& devPath) {
    fb_var_screeninfo v = defaultVar();
    std::ifstream in(varPath(devPath));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        for (const VarField& f : kVarFields)
            if (name == f.name) words >> v.*f.value;
        for (const ColourField& f : kColourFields)
            if (name == f.name) words >> (v.*f.value).offset >> (v.*f.value).length;
    }
    return v;
}

FramebufferWindow FramebufferWindowState(const std::string& devPath) {
    FramebufferWindow w;
    std::ifstream in(windowPath(devPath));
    std::string name;
    uint32_t value = 0;
    while (in >> name >> value)
        for (const WindowField& f : kWindowFields)
            if (name == f.name) f.set(w, value);
    return w;
}

void SetFramebufferVar(const std::string& devPath, const fb_var_screeninfo& var) {
    fs::create_directories(BoardPath("/vboard"));
    std::ofstream out(varPath(devPath), std::ios::trunc);
    for (const VarField& f : kVarFields) out << f.name << ' ' << var.*f.value << '\n';
    for (const ColourField& f : kColourFields)
        out << f.name << ' ' << (var.*f.value).offset << ' ' << (var.*f.value).length << '\n';
}

}  // namespace vboard

namespace board {

int FramebufferOpen(const char* devPath) {
    const std::string device = vboard::FramebufferDeviceName(devPath);
    if (!vboard::notRefused(device, "open")) return -1;
    const int fd = ::open(BoardPath(devPath).c_str(), O_RDWR);
    if (fd < 0) return -1;
    {
        std::lock_guard<std::mutex> g(vboard::g_mu);
        vboard::g_open[fd] = devPath;
    }
    vboard::LogRequest(device, "open");
    return fd;
}

int FramebufferFixedInfo(int fd, fb_fix_screeninfo* fix) {
    std::string devPath;
    if (!vboard::admit(fd, "FBIOGET_FSCREENINFO", &devPath)) return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0) return -1;
    const fb_var_screeninfo var = vboard::FramebufferVar(devPath);
    *fix = fb_fix_screeninfo{};
    std::strncpy(fix->id, "vboard osd", sizeof fix->id - 1);
    fix->smem_len = __u32(st.st_size);
    fix->type = FB_TYPE_PACKED_PIXELS;
    fix->visual = FB_VISUAL_TRUECOLOR;
    fix->line_length = var.xres_virtual * var.bits_per_pixel / 8;
    vboard::LogRequest(vboard::FramebufferDeviceName(devPath), "FBIOGET_FSCREENINFO");
    return 0;
}

int FramebufferVarInfo(int fd, fb_var_screeninfo* var) {
    std::string devPath;
    if (!vboard::admit(fd, "FBIOGET_VSCREENINFO", &devPath)) return -1;
    *var = vboard::FramebufferVar(devPath);
    vboard::LogRequest(vboard::FramebufferDeviceName(devPath), "FBIOGET_VSCREENINFO");
    return 0;
}

int FramebufferPutVarInfo(int fd, fb_var_screeninfo* var) {
    std::string devPath;
    if (!vboard::admit(fd, "FBIOPUT_VSCREENINFO", &devPath)) return -1;
    if (var->xres == 0 || var->yres == 0 || var->xres > var->xres_virtual ||
        var->yres > var->yres_virtual) {
        errno = EINVAL;
        return -1;
    }
    vboard::SetFramebufferVar(devPath, *var);
    vboard::LogRequest(vboard::FramebufferDeviceName(devPath),
                       "FBIOPUT_VSCREENINFO " + std::to_string(var->xres) + "x" +
                           std::to_string(var->yres) + " virtual " +
                           std::to_string(var->xres_virtual) + "x" +
                           std::to_string(var->yres_virtual) + " bpp " +
                           std::to_string(var->bits_per_pixel) + " vmode " +
                           std::to_string(var->vmode) + " nonstd " + std::to_string(var->nonstd));
    return 0;
}

namespace {

// One OSD window request: admitted, applied to the stored window state, logged
// with its words.
template <typename Apply>
int windowRequest(int fd, const char* request, const std::string& words, Apply apply) {
    std::string devPath;
    if (!vboard::admit(fd, request, &devPath)) return -1;
    vboard::FramebufferWindow w = vboard::FramebufferWindowState(devPath);
    apply(w);
    vboard::storeWindow(devPath, w);
    vboard::LogRequest(vboard::FramebufferDeviceName(devPath), std::string(request) + " " + words);
    return 0;
}

}  // namespace

int FramebufferEnableWindow(int fd, uint32_t on) {
    if (on > 1) {  // the driver takes 0 or 1 only
        errno = EINVAL;
        return -1;
    }
    return windowRequest(fd, "FBIO_ENABLE_DISABLE_WIN", std::to_string(on),
                         [&](vboard::FramebufferWindow& w) { w.on = on == 1; });
}

int FramebufferSetBlend(int fd, const vpbe_bitmap_blend_params_t* b) {
    return windowRequest(fd, "FBIO_SET_BITMAP_BLEND_FACTOR",
                         std::to_string(b->colorkey) + " " + std::to_string(b->enable_colorkeying) +
                             " " + std::to_string(b->bf),
                         [&](vboard::FramebufferWindow& w) {
                             w.key = b->colorkey;
                             w.keyed = b->enable_colorkeying != 0;
                             w.bf = b->bf;
                         });
}

int FramebufferSetZoom(int fd, const zoom_params_t* z) {
    return windowRequest(fd, "FBIO_SETZOOM",
                         std::to_string(z->window_id) + " " + std::to_string(z->zoom_h) + " " +
                             std::to_string(z->zoom_v),
                         [&](vboard::FramebufferWindow& w) {
                             if (z->window_id != 0) return;  // only the OSD window is shown
                             w.zoom_h = z->zoom_h;
                             w.zoom_v = z->zoom_v;
                         });
}

void* FramebufferMap(int fd, size_t bytes) {
    std::string devPath;
    if (!vboard::admit(fd, "mmap", &devPath)) return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0) return nullptr;
    if (bytes == 0 || bytes > size_t(st.st_size)) {  // beyond the device's memory
        errno = EINVAL;
        return nullptr;
    }
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    {
        std::lock_guard<std::mutex> g(vboard::g_mu);
        vboard::g_mappings[p] = devPath;
    }
    vboard::LogRequest(vboard::FramebufferDeviceName(devPath), "mmap " + std::to_string(bytes));
    return p;
}

int FramebufferUnmap(void* addr, size_t bytes) {
    std::string devPath;
    {
        std::lock_guard<std::mutex> g(vboard::g_mu);
        const auto it = vboard::g_mappings.find(addr);
        if (it != vboard::g_mappings.end()) {
            devPath = it->second;
            vboard::g_mappings.erase(it);
        }
    }
    const int r = ::munmap(addr, bytes);
    if (!devPath.empty())
        vboard::LogRequest(vboard::FramebufferDeviceName(devPath), "munmap " + std::to_string(bytes));
    return r;
}

int FramebufferClose(int fd) {
    const std::string devPath = vboard::devicePathOf(fd);
    {
        std::lock_guard<std::mutex> g(vboard::g_mu);
        vboard::g_open.erase(fd);
    }
    if (!devPath.empty()) vboard::LogRequest(vboard::FramebufferDeviceName(devPath), "close");
    return ::close(fd);
}

}  // namespace board
