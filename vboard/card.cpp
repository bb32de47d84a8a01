/*
 * Emulates the board's SD card on the host through the scenario's [card] section. PrepareCard lays
 * out the presence folder, the partition table and an empty mount point. CardMount replaces that
 * folder with a symlink to the card contents and writes /proc/mounts. CardUmount puts the empty
 * folder back and removes /proc/mounts. Both run under one mutex and append their outcome to
 * mount.log.
 */
#include "vboard/card.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <mutex>

#include "board/clock.h"
#include "board/paths.h"
#include "vboard/faults.h"
#include "vboard/scenario.h"
#include "vboard/shell.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

constexpr const char* kMountPoint = "/media/mmcblk0p1";
std::mutex g_mu;

// board.ini is loaded again on each call, so a changed scenario takes effect at the next mount.
Scenario boardScenario() { return Scenario::Load(BoardPath("/board.ini")); }

// Only the partition and the whole device can mount, and each does so unless the scenario sets its
// key to 0. Any other device name is refused.
bool mountable(const std::string& device) {
    const Scenario sc = boardScenario();
    if (device == "/dev/mmcblk0p1") return sc.getInt("card", "partition_mounts", 1) != 0;
    if (device == "/dev/mmcblk0") return sc.getInt("card", "device_mounts", 1) != 0;
    return false;
}

int fail(int err) {
    errno = err;
    return -1;
}

}  // namespace

void PrepareCard(const std::string& root, const Scenario& sc) {
    const fs::path r(root);
    fs::create_directories(r / "vboard/card");
    fs::create_directories(r / "media/mmcblk0p1");
    fs::create_directories(r / "proc");
    const long long sizeKiB = sc.getInt("card", "size_kib", kDefaultCardSizeKiB);
    // Without a card, the presence folder is removed and the partition table lists only mtdblock0,
    // so mountCard fails with ENXIO.
    if (sc.getInt("card", "inserted", 1) == 0) {
        fs::remove_all(r / "sys/block/mmcblk0");
        std::ofstream(r / "proc/partitions") << "major minor  #blocks  name\n\n"
                                             << "  31        0     262144 mtdblock0\n";
        return;
    }
    fs::create_directories(r / "sys/block/mmcblk0");
    if (sc.getInt("card", "formatted", 1) == 0)
        std::ofstream(r / "vboard/card.unformatted") << "mkdosfs makes the file system\n";
    // The whole device is listed 4096 KiB larger than its partition: 7800000 gives 7804096 for
    // mmcblk0.
    std::ofstream(r / "proc/partitions") << "major minor  #blocks  name\n\n"
                                         << "  31        0     262144 mtdblock0\n"
                                         << " 179        0   " << sizeKiB + 4096 << " mmcblk0\n"
                                         << " 179        1   " << sizeKiB << " mmcblk0p1\n";
}

namespace {

// One line per request in <root>/vboard/mount.log: the virtual wall time,
// the request and how it ended.
// The request's errno is kept for its caller.
void logRequest(const std::string& what, int rc) {
    const int err = errno;
    const timeval now = board::clock().wallNow();
    std::ofstream(BoardPath("/vboard/mount.log"), std::ios::app)
        << now.tv_sec << '.' << std::setw(6) << std::setfill('0') << now.tv_usec << ' ' << what
        << (rc == 0 ? " ok" : std::string(" failed: ") + std::strerror(err)) << '\n';
    errno = err;
}

int mountCard(const char* device, const char* target, const char* fstype) {
    // The order of the checks decides the errno: a wrong target or type gives ENODEV, no card
    // ENXIO, an unmountable device or unformatted card EINVAL, and an existing mount EBUSY.
    if (std::strcmp(target, kMountPoint) != 0 || std::strcmp(fstype, "vfat") != 0)
        return fail(ENODEV);
    if (!fs::exists(BoardPath("/sys/block/mmcblk0"))) return fail(ENXIO);
    if (!mountable(device)) return fail(EINVAL);
    // A card without a file system mounts only once it has been formatted.
    if (fs::exists(BoardPath("/vboard/card.unformatted"))) return fail(EINVAL);
    const fs::path point = BoardPath(kMountPoint);
    if (fs::is_symlink(point)) return fail(EBUSY);
    // An injected fault is used up only by a request that passed every other check.
    if (TakeFault("mount", "mount")) return fail(EIO);
    std::error_code ec;
    fs::create_directories(CardImageDir(), ec);
    // Removing a folder that is not empty fails, and the mount then gives EBUSY.
    fs::remove(point, ec);  // the empty mount-point folder
    if (ec) return fail(EBUSY);
    fs::create_directory_symlink(CardImageDir(), point, ec);
    if (ec) return fail(EIO);
    // /proc/mounts is truncated, so it holds only this one mount.
    std::ofstream(BoardPath("/proc/mounts"), std::ios::trunc)
        << device << ' ' << kMountPoint << " vfat rw,noexec,noatime,nodiratime 0 0\n";
    return 0;
}

int umountCard(const char* target) {
    if (std::strcmp(target, kMountPoint) != 0) return fail(EINVAL);
    const fs::path point = BoardPath(kMountPoint);
    if (!fs::is_symlink(point)) return fail(EINVAL);
    if (TakeFault("mount", "umount")) return fail(EBUSY);
    std::error_code ec;
    fs::remove(point, ec);
    // The link is swapped back for an empty folder. Errors here are ignored and the unmount still
    // reports success.
    fs::create_directories(point, ec);
    fs::remove(BoardPath("/proc/mounts"), ec);
    return 0;
}

}  // namespace

int CardMount(const char* device, const char* target, const char* fstype, unsigned long) {
    // The lock keeps a mount and an unmount from interleaving their filesystem steps and their log
    // lines.
    std::lock_guard<std::mutex> g(g_mu);
    const int rc = mountCard(device, target, fstype);
    logRequest(std::string("mount ") + device + ' ' + target, rc);
    return rc;
}

int CardUmount(const char* target) {
    std::lock_guard<std::mutex> g(g_mu);
    const int rc = umountCard(target);
    logRequest(std::string("umount ") + target, rc);
    return rc;
}

}  // namespace vboard
