// Test helper: makes a host folder refuse changes to its entries
// (chattr +i), so that removals in it fail even for root.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

// False where the file system cannot.
inline bool SetImmutable(const std::string& hostDir, bool on) {
    const int fd = ::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int attr = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &attr) == 0;
    attr = on ? attr | FS_IMMUTABLE_FL : attr & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &attr) == 0;
    ::close(fd);
    return ok;
}
