// The card writes on the board: the system calls themselves.
#include <unistd.h>

#include "board/cardwrite.h"

namespace board {

ssize_t CardWrite(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }

ssize_t CardWritev(int fd, const iovec* iov, int iovcnt) { return ::writev(fd, iov, iovcnt); }

int CardDataSync(int fd) { return ::fdatasync(fd); }

}  // namespace board
