/*
 * Emulates a framebuffer driver over a plain file under the board root. FramebufferOpen opens that
 * file and records the descriptor and its device path in g_open. Each later request first passes
 * admit, which looks the path up, runs the shared AdmitRequest check and then the device's .refuse
 * file. Screen information is read from the .var file, with a built-in OSD default behind it.
 * Mappings are recorded by address in g_mappings so that FramebufferUnmap can log the right
 * device. g_mu guards both maps, so any request on a descriptor needs a prior FramebufferOpen or
 * it fails with EBADF.
 */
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

// MakeFramebufferDevice creates this device under the board root; FramebufferOpen reaches it
// through BoardPath.
constexpr const char* kOsdDevice = "/dev/fb2";

// Held only around lookups and changes of the two maps, never during file I/O or logging.
std::mutex g_mu;
std::map<int, std::string> g_open;         // descriptor -> device path
// An entry is removed only when FramebufferUnmap is given the exact address mmap returned.
std::map<void*, std::string> g_mappings;   // address -> device path

// The fields of the .var file, in the order they are written.
struct VarField {
    // Member pointers let one table drive both FramebufferVar and SetFramebufferVar, so the names
    // read and the names written always match.
    const char* name;
    __u32 fb_var_screeninfo::*value;
};
// SetFramebufferVar writes the lines in this order; FramebufferVar accepts them in any order.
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
// Stored as "name offset length"; msb_right is neither written nor read, so it keeps its default
// of 0.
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

// RGB565 packs red in bits 11 to 15, green in 5 to 10 and blue in 0 to 4; transp and every field
// not set here stay zero from the value-initialisation.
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

// For "/dev/fb2" this is BoardPath("/vboard/fb2.var").
std::string varPath(const std::string& devPath) {
    return BoardPath("/vboard/" + FramebufferDeviceName(devPath) + ".var");
}

// The errno of an errno name ("EACCES") or number; 0 when unknown.
int errnoFromText(const std::string& text) {
    // A .refuse line that names only the request therefore refuses it with EIO.
    if (text.empty()) return EIO;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "13" gives 13, "0" or "-5" gives 0 and refuses nothing, and
    // "13x" falls through to the name search.
    if (*end == '\0') return n > 0 ? int(n) : 0;
    // Matches the text against the glibc names of errno values 1 to 199; strerrorname_np gives
    // null for unassigned numbers.
    for (int e = 1; e < 200; ++e) {
        const char* name = strerrorname_np(e);
        if (name && text == name) return e;
    }
    return 0;
}

// The errno with which <device>.refuse refuses `request`, or 0.
int refusal(const std::string& device, const std::string& request) {
    // A missing file opens no stream, the loop never runs and nothing is refused.
    std::ifstream in(BoardPath("/vboard/" + device + ".refuse"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, err;
        // The first word must equal the request exactly; the first matching line whose errno
        // parses to non-zero decides, so a line with an unknown errno is skipped.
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
    // Without a known name the number is logged instead, for example "open refused (150)".
    const char* name = strerrorname_np(e);
    LogRequest(device, request + " refused (" + (name ? name : std::to_string(e)) + ")");
    // Set after logging, so the errno the caller sees is the refusal's own.
    errno = e;
    return false;
}

// Empty for a descriptor never opened through FramebufferOpen or already closed.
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
    // AdmitRequest runs first; only when it passes is the .refuse file consulted.
    return AdmitRequest(fd, devPath->c_str(), device) && notRefused(device, request);
}

}  // namespace

// "/dev/fb2" gives "fb2"; only the last path component counts.
std::string FramebufferDeviceName(const std::string& devPath) {
    return fs::path(devPath).filename().string();
}

void MakeFramebufferDevice(const fs::path& root) {
    // relative_path drops the leading '/', so the device lands inside root; appending an absolute
    // path would replace root.
    const fs::path dev = root / fs::path(kOsdDevice).relative_path();
    fs::create_directories(dev.parent_path());
    // 720 x 480 x 2 = 691,200 bytes of 0xFF, replacing any existing file.
    std::ofstream(dev, std::ios::binary | std::ios::trunc)
        << std::string(size_t(kOsdWidth) * kOsdHeight * 2, '\xff');
}

// Starts from the default, so a missing file, or a field it leaves out, keeps the default value;
// unknown names are skipped, and a field named twice takes the later line.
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

// Fields outside the two tables are not stored, so FramebufferVar later returns their defaults.
void SetFramebufferVar(const std::string& devPath, const fb_var_screeninfo& var) {
    fs::create_directories(BoardPath("/vboard"));
    std::ofstream out(varPath(devPath), std::ios::trunc);
    for (const VarField& f : kVarFields) out << f.name << ' ' << var.*f.value << '\n';
    for (const ColourField& f : kColourFields)
        out << f.name << ' ' << (var.*f.value).offset << ' ' << (var.*f.value).length << '\n';
}

}  // namespace vboard

namespace board {

// The refusal is checked before the file is opened, so a refused open creates no descriptor; the
// map keeps the device path, not the board path, so names derived later stay "fb2".
int FramebufferOpen(const char* devPath) {
    const std::string device = vboard::FramebufferDeviceName(devPath);
    if (!vboard::notRefused(device, "open")) return -1;
    const int fd = ::open(BoardPath(devPath).c_str(), O_RDWR);
    // A failed open keeps the errno from open and logs nothing.
    if (fd < 0) return -1;
    {
        std::lock_guard<std::mutex> g(vboard::g_mu);
        vboard::g_open[fd] = devPath;
    }
    vboard::LogRequest(device, "open");
    return fd;
}

// smem_len follows the file's current size through fstat, and line_length follows the .var file:
// 720 x 16 / 8 = 1440 by default.
int FramebufferFixedInfo(int fd, fb_fix_screeninfo* fix) {
    std::string devPath;
    if (!vboard::admit(fd, "FBIOGET_FSCREENINFO", &devPath)) return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0) return -1;
    const fb_var_screeninfo var = vboard::FramebufferVar(devPath);
    *fix = fb_fix_screeninfo{};
    // The structure was just zeroed, and at most sizeof id - 1 characters are copied, so the id
    // stays terminated.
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

// Maps from offset 0 and shared, so what the program draws lands in the file itself.
void* FramebufferMap(int fd, size_t bytes) {
    std::string devPath;
    if (!vboard::admit(fd, "mmap", &devPath)) return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0) return nullptr;
    // On the default 691,200-byte file, 691,201 bytes or 0 bytes gives EINVAL.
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

// The record is dropped before munmap, and munmap runs even for an address never recorded; only
// recorded addresses are logged, and munmap's result is returned.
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

// The descriptor is closed even when it was never recorded; only recorded ones log "close".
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
