// fbshot: the virtual board's OSD framebuffer as PNG.
//
//   fbshot [--root DIR] [--device PATH] [--osd FILE] [--tv FILE]
//
// Reads the framebuffer PATH (default /dev/fb2) of the board root DIR
// (default: WAYSCRIBE_ROOT), prints its geometry and how many of its pixels
// hold the colour key, and writes the OSD view (--osd, key pixels as a
// checkerboard) and the TV view (--tv, the OSD over colour bars) as PNG.
//
// Exit status: 0 done, 1 the framebuffer or a picture could not be read or
// written, 64 usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/paths.h"
#include "tools/fbshot.h"
#include "vboard/fb.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: fbshot [--root DIR] [--device PATH] [--osd FILE] [--tv FILE]\n");
    return 64;
}

bool write(const std::string& path, const fbshot::Picture& p) {
    std::string error;
    if (fbshot::WritePng(path, p, &error)) return true;
    std::fprintf(stderr, "fbshot: %s\n", error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root, device = "/dev/fb2", osdOut, tvOut;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string* target = a == "--root" ? &root : a == "--device" ? &device
                            : a == "--osd"  ? &osdOut : a == "--tv" ? &tvOut : nullptr;
        if (!target) return usage();
        *target = argv[++i];
    }
    if (!root.empty()) board::setRoot(root);
    if (board::root().empty()) {
        std::fprintf(stderr, "fbshot: no board root (--root or WAYSCRIBE_ROOT)\n");
        return 64;
    }

    const fb_var_screeninfo var = vboard::FramebufferVar(device);
    std::ifstream in(BoardPath(device), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const int width = int(var.xres), height = int(var.yres), stride = int(var.xres_virtual);
    if (var.bits_per_pixel != 16) {
        std::fprintf(stderr, "fbshot: %s: %u bits a pixel; only 16-bit framebuffers are shown\n",
                     device.c_str(), var.bits_per_pixel);
        return 1;
    }
    if (!in.is_open() || width <= 0 || height <= 0 || stride < width ||
        bytes.size() < size_t(stride) * size_t(height) * 2) {
        std::fprintf(stderr, "fbshot: %s: no %dx%d framebuffer under %s\n", device.c_str(), width,
                     height, board::root().c_str());
        return 1;
    }
    std::vector<uint16_t> units(bytes.size() / 2);
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    const fbshot::Units u{units.data(), width, height, stride,
                          fbshot::UnitLayout{var.red, var.green, var.blue}};
    // The window requests are not emulated yet: the window counts as on,
    // keyed on 0x0000, as start-up leaves it.
    const fbshot::OsdWindow window;

    std::printf("fbshot: %s %dx%d, 16 bits %u-%u-%u: %ld of %ld pixels hold the key (transparent)\n",
                device.c_str(), width, height, var.red.length, var.green.length, var.blue.length,
                fbshot::KeyUnits(u, window.key), long(width) * height);
    std::printf("fbshot: window %s, colour keying %s on 0x%04x\n", window.on ? "on" : "off",
                window.keyed ? "on" : "off", unsigned(window.key));
    if (!osdOut.empty() && !write(osdOut, fbshot::OsdView(u))) return 1;
    if (!tvOut.empty() && !write(tvOut, fbshot::TvView(u, window))) return 1;
    return 0;
}
