// The wait of a serial read. A port opened raw with VMIN 0 and VTIME n
// returns from read() as soon as bytes have arrived, or with 0 once n tenths
// of a second have passed on a silent line. On the board the terminal driver
// does that wait; on the virtual board it is counted on the program's clock,
// so a silent line costs the same number of polls at every time scale.
#pragma once

#include <cstddef>

namespace board {

// One read of at most size bytes from a terminal descriptor, waiting as the
// line's VMIN/VTIME say. Returns the bytes read, 0 on a silent line, -1 on
// an error.
int UartRead(int fd, void* buf, size_t size);

}  // namespace board
