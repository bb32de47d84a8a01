// fbshot: the virtual board's OSD framebuffer as PNG.
//
//   fbshot [--root DIR] [--device PATH] [--osd FILE] [--tv FILE] [--video FILE]
//
// Reads the framebuffer PATH (default /dev/fb2) of the board root DIR
// (default: WAYSCRIBE_ROOT), prints its geometry, how many of its pixels
// hold the colour key and the OSD window's state as the driver's requests
// left it, and writes the OSD view (--osd, key pixels as a checkerboard) and
// the TV view (--tv, the OSD window over colour bars) as PNG. --video writes
// the last frame the video display "/dev/video2" was given.
//
// Exit status: 0 done, 1 the framebuffer or a picture could not be read or
// written, 64 usage (an unknown option, no board root).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/paths.h"
#include "tools/fbshot.h"
#include "vboard/fb.h"
#include "vboard/scenario.h"
#include "vboard/vout.h"

namespace {

constexpr int kUsageStatus = 64;

void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: fbshot [--root DIR] [--device PATH] [--osd FILE] [--tv FILE] [--video FILE]\n"
                 "Shows the virtual board's OSD framebuffer: its geometry, how many pixels hold\n"
                 "the colour key (transparent), the OSD window's state and how many pixels of\n"
                 "the TV picture show the video.\n"
                 "  --root DIR     the board root (default: WAYSCRIBE_ROOT)\n"
                 "  --device PATH  the framebuffer on the board (default /dev/fb2)\n"
                 "  --osd FILE     writes the OSD as PNG, the key pixels as a checkerboard\n"
                 "  --tv FILE      writes the TV picture as PNG: the OSD over colour bars\n"
                 "  --video FILE   writes the video display's last frame (/dev/video2) as PNG\n"
                 "  --help         this text\n"
                 "Exit status: 0 done, 1 a framebuffer or picture could not be read or\n"
                 "written, 64 usage.\n");
}

int usageError(const std::string& what) {
    std::fprintf(stderr, "fbshot: %s\n", what.c_str());
    return kUsageStatus;
}

constexpr char kSeeHelp[] = " (fbshot --help lists the options)";

bool write(const std::string& path, const fbshot::Picture& p) {
    std::string error;
    if (fbshot::WritePng(path, p, &error)) return true;
    std::fprintf(stderr, "fbshot: %s\n", error.c_str());
    return false;
}

// The host path of the board file device, links and ".." resolved, in
// *path. False, with one line said, when that lies outside the board root:
// a --device with ".." or a link in the root that points out would show
// the host's own files.
bool boardFile(const std::string& device, std::string* path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::canonical(board::root(), ec);
    const fs::path file =
        ec ? fs::path() : fs::weakly_canonical(fs::absolute(BoardPath(device)), ec);
    if (ec) {
        std::fprintf(stderr, "fbshot: %s: %s\n", device.c_str(), ec.message().c_str());
        return false;
    }
    const fs::path inRoot = file.lexically_relative(root);
    if (inRoot.empty() || *inRoot.begin() == "..") {
        std::fprintf(stderr, "fbshot: %s leads outside the board root %s (to %s)\n",
                     device.c_str(), board::root().c_str(), file.c_str());
        return false;
    }
    *path = file.string();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root, device = "/dev/fb2", osdOut, tvOut, videoOut;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            printUsage(stdout);
            return 0;
        }
        std::string* target = a == "--root" ? &root : a == "--device" ? &device
                            : a == "--osd"  ? &osdOut : a == "--tv" ? &tvOut
                            : a == "--video" ? &videoOut : nullptr;
        if (!target) return usageError("unknown option \"" + a + "\"" + kSeeHelp);
        if (i + 1 >= argc) return usageError(a + " needs a value" + kSeeHelp);
        *target = argv[++i];
    }
    // The board root: --root, else the one WAYSCRIBE_ROOT names.
    std::string why;
    if (root.empty() && !board::FindRoot(&root, &why))
        return usageError("no board root: " + why + "; give --root DIR");
    // A root that is not there is "not a folder"; one that cannot be looked
    // at (a name too long, no permission) says why.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(root, ec);
    if (st.type() == std::filesystem::file_type::none)
        return usageError("no board root: " + root + ": " + ec.message());
    if (!std::filesystem::is_directory(st))
        return usageError("no board root: " + root + " is not a folder");
    board::setRoot(root);

    std::string file;
    if (!boardFile(device, &file)) return 1;
    const fb_var_screeninfo var = vboard::FramebufferVar(device);
    const int width = int(var.xres), height = int(var.yres), stride = int(var.xres_virtual);
    if (var.bits_per_pixel != 16) {
        std::fprintf(stderr, "fbshot: %s: %u bits a pixel; only 16-bit framebuffers are shown\n",
                     device.c_str(), var.bits_per_pixel);
        return 1;
    }
    const auto noFrame = [&] {
        std::fprintf(stderr, "fbshot: %s: no %dx%d framebuffer under %s\n", device.c_str(), width,
                     height, board::root().c_str());
        return 1;
    };
    if (width <= 0 || height <= 0 || stride < width) return noFrame();
    // Only the frame is read, from a regular file: a device or a FIFO would
    // never end, and the memory may hold more than the frame.
    const size_t frameBytes = size_t(stride) * size_t(height) * 2;
    std::string bytes, error;
    if (!vboard::ReadInputHead(file, frameBytes, &bytes, &error)) {
        std::fprintf(stderr, "fbshot: %s\n", error.c_str());
        return 1;
    }
    if (bytes.size() < frameBytes) return noFrame();
    std::vector<uint16_t> units(bytes.size() / 2);
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    const fbshot::Units u{units.data(), width, height, stride,
                          fbshot::UnitLayout{var.red, var.green, var.blue}};
    const vboard::FramebufferWindow state = vboard::FramebufferWindowState(device);
    const fbshot::OsdWindow window{state.on, state.keyed, uint16_t(state.key)};

    std::printf("fbshot: %s %dx%d, 16 bits %u-%u-%u: %ld of %ld pixels hold the key (transparent)\n",
                device.c_str(), width, height, var.red.length, var.green.length, var.blue.length,
                fbshot::KeyUnits(u, window.key), long(width) * height);
    std::printf("fbshot: window %s, colour keying %s on 0x%04x, blend factor %u, zoom codes %u %u\n",
                window.on ? "on" : "off", window.keyed ? "on" : "off", unsigned(state.key),
                unsigned(state.bf), unsigned(state.zoom_h), unsigned(state.zoom_v));
    std::printf("fbshot: TV: %ld of %ld pixels show the video\n", fbshot::VideoPixels(u, window),
                long(width) * height);
    if (!osdOut.empty() && !write(osdOut, fbshot::OsdView(u))) return 1;
    if (!tvOut.empty() && !write(tvOut, fbshot::TvView(u, window))) return 1;
    if (videoOut.empty()) return 0;
    vboard::ShownFrame frame;
    if (!vboard::ReadShownFrame("/dev/video2", &frame)) {
        std::fprintf(stderr, "fbshot: /dev/video2 has shown no frame\n");
        return 1;
    }
    const fbshot::Nv12 picture{frame.nv12.data(), int(frame.width), int(frame.height),
                               int(frame.pitch)};
    return write(videoOut, fbshot::VideoView(picture)) ? 0 : 1;
}
