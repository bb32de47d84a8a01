#define TRACE_TAG "UTIL__"
#include "core/sdcard.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/paths.h"
#include "board/shell.h"
#include "board/storage.h"
#include "board/trace.h"
#include "core/global.h"
#include "core/orlin.h"
#include "board/watchdog.h"
#include "core/util.h"

namespace {

constexpr const char* kSdDevice = "/dev/mmcblk0p1";
constexpr const char* kSdWholeDevice = "/dev/mmcblk0";
constexpr const char* kSdMountPoint = "/media/mmcblk0p1";
constexpr const char* kNandDevice = "/dev/mtdblock4";
constexpr const char* kNandMountPoint = "/mnt/nand";
constexpr unsigned long kMountFlags = MS_NODIRATIME | MS_NOATIME | MS_NOEXEC;  // 0xC08
static_assert(kMountFlags == 0xC08);
constexpr unsigned kFormatMinSizeK = 2999999;  // a format needs more than this
constexpr unsigned kSizeK4GB = 3000000;

std::atomic<bool> g_sdSeenMissing{false};

// Mounts one device on the mount point; reports a failure.
int mountOne(const char* device, const char* point, const char* fstype, unsigned long flags) {
    if (board::Mount(device, point, fstype, flags) == 0) return 0;
    ERR("failed to mount()... %s\n", device);
    return -1;
}

int mountWithFlags(int storage, unsigned long flags) {
    switch (storage) {
    case STORAGE_TYPE_SD:
        // A card without a partition table holds its file system on the whole
        // device.
        if (mountOne(kSdDevice, kSdMountPoint, "vfat", flags) == 0) return 0;
        return mountOne(kSdWholeDevice, kSdMountPoint, "vfat", flags);
    case STORAGE_TYPE_NAND:
        return mountOne(kNandDevice, kNandMountPoint, "jffs2", flags);
    default:
        return -1;
    }
}

}  // namespace

void ResetCardPresence() { g_sdSeenMissing = false; }
static const bool g_cardPresenceReset = RegisterStateReset(ResetCardPresence);

int ISSDDevice() {
    struct stat st{};
    if (stat(BoardPath("/sys/block/mmcblk0").c_str(), &st) != 0) {
        g_sdSeenMissing = true;
        return 0;
    }
    return g_sdSeenMissing ? 0 : 1;
}

unsigned GetSDSizeK() {
    DBG("%s()\n", __func__);
    FILE* f = std::fopen(BoardPath("/proc/partitions").c_str(), "r");
    if (!f) {
        ERR("@@ failed to open /proc/partitions.. set to 512KB\n");
        return 0x80000;
    }
    // Four words a line (major, minor, #blocks, name); a line that is not,
    // such as one with an over-long word, is passed over as a whole, so it
    // cannot shift the words of the lines after it.
    unsigned size = 0;
    char* line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) >= 0) {
        char major[32], minor[32], blocks[32], name[64];
        int end = 0;
        if (std::sscanf(line, "%31s %31s %31s %63s %n", major, minor, blocks, name, &end) != 4 ||
            line[end] != '\0')
            continue;
        if (std::strstr(name, "mmcblk0p1")) {
            size = unsigned(std::strtoul(blocks, nullptr, 10));
            break;
        }
    }
    std::free(line);
    std::fclose(f);
    DBG("~%s() return %d\n", __func__, int(size));
    return size;
}

int FormatSD() {
    DBG("%s()\n", __func__);
    const unsigned size = GetSDSizeK();
    if (size <= kFormatMinSizeK) {
        DBG("failed to system sdSizeK(%d) , SD_SIZEK_4GB[%d]\n", int(size), int(kSizeK4GB));
        return -1;
    }
    DBG("Format Start : FAT32, cluster size [32KB]\n");
    static constexpr const char* kCmd = "mkdosfs -F 32 -s 64 -n QTXVOL1 /dev/mmcblk0p1";
    // A format that did not complete must not pass for a fresh card.
    if (Shell(kCmd) != 0) {
        DBG("failed to system(%s)\n", kCmd);
        return -1;
    }
    return 0;
}

namespace {

// Saves the settings file into /home/root: the card's copy when the card
// mounted and holds one, else the flash copy. The flash copy is used even when
// the card does not mount (the usual reason for a format), so the user's
// settings survive it.
bool saveSettings(bool cardMounted) {
    if (cardMounted && BoardFileExists("/media/mmcblk0p1/config/set.ini"))
        return Shell("cp -f /media/mmcblk0p1/config/set.ini /home/root/") == 0;
    if (BoardFileExists("/home/root/system/set.ini"))
        return Shell("cp -f /home/root/system/set.ini /home/root/") == 0;
    return false;
}

// Saves the PC installer from software/ or pcsw/ into /home/root.
bool saveInstaller() {
    bool saved = false;
    if (BoardFileExists("/media/mmcblk0p1/software/setup.exe"))
        saved = Shell("cp -f /media/mmcblk0p1/software/setup.exe /home/root/") == 0;
    if (BoardFileExists("/media/mmcblk0p1/pcsw/setup.exe"))
        saved = Shell("cp -f /media/mmcblk0p1/pcsw/setup.exe /home/root/") == 0 || saved;
    return saved;
}

void watchdogUpdate() {
    if (fd_wdt < 0) return;
    board::WatchdogKeepAlive(fd_wdt);
    DBG("watchdog update\n");
}

// Writes the factory settings to the card from a record of its own: during
// a run (the menu's format) the recording threads read g_usrcfg without a
// lock, and the running settings stay as they are. (Start-up sets g_usrcfg
// from the settings files after the rebuild.)
void writeDefaultSettings() {
    UserConfig defaults;
    SetDefaultParameter(&defaults);
    WriteConfigFile(&defaults);
}

int rebuildFailed(const char* message) {
    std::printf("%s\n", message);
    _umount(STORAGE_TYPE_SD);
    return 0;
}

}  // namespace

int ResetSD_Rebuild() {
    // A card mounted already (the menu's format during a run) counts as
    // mounted: its settings are the ones to keep.
    const bool mounted = IsSDMounted() || _mount(STORAGE_TYPE_SD) == 0;
    const bool settingsSaved = saveSettings(mounted);
    const bool installerSaved = mounted && saveInstaller();
    // Never format a file system that is still mounted.
    if (mounted && _umount(STORAGE_TYPE_SD) != 0) {
        std::printf("1.failed to umount(STORAGE_TYPE_SD)\n");
        return 0;
    }
    watchdogUpdate();
    std::printf("@@ START FORMAT SD\n");
    if (FormatSD() != 0) {
        std::printf("2.failed to FormatSD()\n");
        return 0;
    }
    watchdogUpdate();
    if (_mount(STORAGE_TYPE_SD) != 0) return rebuildFailed("3.failed to mount(STORAGE_TYPE_SD)");
    if (MakeFsSDTree() != 0) return rebuildFailed("4.failed to MakeFsSD()");
    if (settingsSaved)
        Shell("cp -f /home/root/set.ini /media/mmcblk0p1/config");
    else
        writeDefaultSettings();
    if (installerSaved) Shell("cp -f /home/root/setup.exe /media/mmcblk0p1/software/");
    _umount(STORAGE_TYPE_SD);
    gbl.file_seq_normal = gbl.file_seq_recsw = gbl.file_seq_gsnr = 1;
    Shell("sync");
    std::printf("@@ END FORMAT SD\n");
    return 1;
}

int MakeFsSDTree() {
    static constexpr const char* kFolders[] = {
        "/media/mmcblk0p1/config", "/media/mmcblk0p1/software", "/media/mmcblk0p1/normal",
        "/media/mmcblk0p1/gsnr",   "/media/mmcblk0p1/recsw",    "/media/mmcblk0p1/log",
    };
    for (const char* folder : kFolders) {
        if (mkdir(BoardPath(folder).c_str(), 0744) != 0 && errno != EEXIST) {
            DBG("Could not make directory (%s).\n", folder);
            return -1;
        }
    }
    return 0;
}

int _mount(int storage) { return mountWithFlags(storage, kMountFlags); }

int _opt_mount(int storage, int mode) {
    unsigned long flags = kMountFlags;
    if (mode == 0) flags |= MS_RDONLY;
    if (mode == 1) flags |= MS_REMOUNT;
    return mountWithFlags(storage, flags);
}

int _umount(int storage) {
    const char* point = storage == STORAGE_TYPE_SD     ? kSdMountPoint
                        : storage == STORAGE_TYPE_NAND ? kNandMountPoint
                                                       : nullptr;
    if (!point) return -1;
    DBG("before _umount %s\n", point);
    if (board::Umount(point) != 0) {
        const int err = errno;
        ERR("Fail to umount(%s).errno=[%d,%s].\n", point, err, std::strerror(err));
        return -1;
    }
    DBG("after _umount %s[%d]\n", point, 0);
    return 0;
}

int CheckDirectoryExist(const char* path) {
    struct stat st{};
    if (stat(BoardPath(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    return 0;
}

int CheckFileExist(const char* path) {
    struct stat st{};
    if (stat(BoardPath(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return 0;
}

int CheckSDValidity() {
    static constexpr const char* kFolders[] = {
        "/media/mmcblk0p1/normal", "/media/mmcblk0p1/recsw", "/media/mmcblk0p1/gsnr",
        "/media/mmcblk0p1/log",    "/media/mmcblk0p1/config",
    };
    for (const char* folder : kFolders)
        if (CheckDirectoryExist(folder) != 0) return -1;
    return CheckFileExist("/media/mmcblk0p1/config/set.ini");
}

int ISSDFull() {
    int normal = 0, gsnr = 0, recsw = 0;
    gblGetSDFullStatus(&normal, &gsnr, &recsw);
    if (gblGetNormalFull() && g_usrcfg.resolution == 5 && g_usrcfg.fps == 30) return 2;
    if (normal && gsnr && recsw) return 1;
    return 0;
}

int Do_DosfsckSD() {
    DBG("%s()\n", __func__);
    static constexpr const char* kCmd = "/app/dosfsck /dev/mmcblk0p1 -a";
    if (Shell(kCmd) < 0) {
        ERR("failed to system(%s)\n", kCmd);
        return -1;
    }
    DBG("~%s()\n", __func__);
    return 0;
}

int IsSDMounted() {
    FILE* f = std::fopen(BoardPath("/proc/mounts").c_str(), "r");
    if (!f) return 0;
    char device[256], point[256];
    int found = 0;
    while (!found && std::fscanf(f, "%255s %255s %*[^\n]", device, point) == 2)
        found = std::strcmp(point, kSdMountPoint) == 0;
    std::fclose(f);
    return found;
}

int MountCheck() {
    FILE* f = std::fopen(BoardPath("/proc/mounts").c_str(), "r");
    if (!f) return 0;
    char line[256];
    int found = 0;
    while (!found && std::fgets(line, sizeof line, f))
        if (std::strstr(line, "/dev/mmcblk0p1")) found = 1;
    std::fclose(f);
    return found;
}
