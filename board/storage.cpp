// The card's data sync, the same call on the board and the virtual board.
#include "board/storage.h"

#include <unistd.h>

namespace board {

int CardDataSync(int fd) { return ::fdatasync(fd); }

}  // namespace board
