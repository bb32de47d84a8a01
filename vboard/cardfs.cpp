// The virtual card's file-system figures: the card holds its scenario size
// ([card] size_kib); what its files hold, each rounded up to whole 32 KiB
// clusters as on the FAT32 card the recorder formats, is taken from it, and
// so is [card] other_kib: files the recorder does not know (a PC's), which
// take no room on the host. What the files hold is a running total
// (vboard/cardusage.h).
//
// Fault injection: <root>/vboard/statfs.fail holding n fails the next n
// measurements of the card with EIO; <root>/vboard/dirsize.fail does the
// same for the folder sizes.
#include "board/cardfs.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "board/paths.h"
#include "vboard/card.h"
#include "vboard/cardusage.h"
#include "vboard/scenario.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMountPoint = "/media/mmcblk0p1";

std::mutex g_faultMu;

// One injected failure of `what` used up, if any are left.
bool injectedFault(const char* what) {
    std::lock_guard<std::mutex> g(g_faultMu);
    const std::string path = BoardPath(std::string("/vboard/") + what + ".fail");
    long left = 0;
    if (!(std::ifstream(path) >> left) || left <= 0) return false;
    std::ofstream(path, std::ios::trunc) << left - 1;
    return true;
}

int fail(int err) {
    errno = err;
    return -1;
}

}  // namespace

namespace board {

int CardStatfs(const char* path, uint64_t* totalBytes, uint64_t* availBytes) {
    if (injectedFault("statfs")) return fail(EIO);
    std::error_code ec;
    if (!fs::exists(BoardPath(path), ec)) return fail(ENOENT);
    const vboard::Scenario sc = vboard::Scenario::Load(BoardPath("/board.ini"));
    const uint64_t total =
        uint64_t(sc.getInt("card", "size_kib", vboard::kDefaultCardSizeKiB)) * 1024;
    const uint64_t used = vboard::CardFilesBytes(BoardPath(kMountPoint)) +
                          uint64_t(sc.getInt("card", "other_kib", 0)) * 1024;
    *totalBytes = total;
    *availBytes = used < total ? total - used : 0;
    return 0;
}

int CardFolderSize(const char* path, uint64_t* bytes) {
    if (injectedFault("dirsize")) return fail(EIO);
    std::error_code ec;
    fs::directory_iterator it(BoardPath(path), ec);
    if (ec) return fail(ec.value());
    uint64_t sum = 0;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
        const uintmax_t size = it->file_size(sec);
        if (!sec) sum += size;
    }
    if (ec) return fail(ec.value());
    *bytes = sum;
    return 0;
}

}  // namespace board
