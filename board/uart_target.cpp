#include <unistd.h>

#include "board/uart.h"

namespace board {

// The terminal driver waits (VTIME) on the board's own clock.
int UartRead(int fd, void* buf, size_t size) { return int(::read(fd, buf, size)); }

}  // namespace board
