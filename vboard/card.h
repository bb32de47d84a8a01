// The virtual board's SD card. Its contents live in <root>/vboard/card; the
// mount point /media/mmcblk0p1 shows them only while the card is inserted
// and mounted (the mount point is then a link to the contents, otherwise an
// empty folder, as on the board). The scenario's [card] section says whether
// the card is inserted, its size in KiB, which devices fail to mount, and
// whether it holds a file system at all (an unformatted card mounts only
// after mkdosfs):
//   inserted = 1, size_kib = 7800000, partition_mounts = 1, device_mounts = 1,
//   formatted = 1
// How full others' files make it (other_kib, vboard/cardfs.cpp) and how fast
// it takes the recordings (write_kib_s, vboard/cardwrite.h) are read where
// they act.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace vboard {

class Scenario;

// The card's size when the scenario does not give one.
inline constexpr long long kDefaultCardSizeKiB = 7800000;

// Lays out a fresh card as the scenario says: the presence folder
// /sys/block/mmcblk0, the partition table /proc/partitions, the contents
// folder and an empty mount point.
void PrepareCard(const std::string& root, const Scenario& sc);

// The mount(2) and umount(2) of the card on the host. Each request is noted
// in <root>/vboard/mount.log ("<sec>.<usec> mount /dev/mmcblk0p1
// /media/mmcblk0p1 ok", "... umount /media/mmcblk0p1 failed: <reason>");
// <root>/vboard/mount.fail holding "mount n" or "umount n" fails the next n
// mounts (EIO) or unmounts (EBUSY, as a card with files open).
int CardMount(const char* device, const char* target, const char* fstype, unsigned long flags);
int CardUmount(const char* target);

}  // namespace vboard
