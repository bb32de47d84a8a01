// The writes of recording files (and drive-log files) to the card:
// write(2), writev(2) and fdatasync(2) of a file the recorder has open on
// the card. On the board these are the system calls
// (board/cardwrite_target.cpp); on the host the virtual card answers them
// (vboard/cardwrite.cpp), can fail them on purpose and can play a power cut
// that loses what was never synced.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace board {

// As the system calls: the bytes written, or -1 with errno set.
ssize_t CardWrite(int fd, const void* buf, size_t n);
ssize_t CardWritev(int fd, const iovec* iov, int iovcnt);
// 0, or -1 with errno set.
int CardDataSync(int fd);

}  // namespace board
