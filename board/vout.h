// The video display's V4L2 output devices ("/dev/video2", "/dev/video3"):
// NV12 buffers queued to the display, user-pointer or driver-mapped. The
// request records and numbers are the host's <linux/videodev2.h>.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace board {

// Opens the device (a board path) read-write: the descriptor, or -1 with
// errno set.
int VideoOutOpen(const char* devPath);
// One driver request: the driver's result (never negative on success), or
// -1 with errno set.
int VideoOutIoctl(int fd, unsigned long request, void* arg);
// Maps a driver buffer (the offset its query gave) shared, readable and
// writable: the address, or nullptr with errno set.
void* VideoOutMap(int fd, size_t length, off_t offset);
int VideoOutUnmap(void* addr, size_t length);  // 0, or -1 with errno set
int VideoOutClose(int fd);                     // 0, or -1 with errno set

}  // namespace board
