// The end of a reboot on the board that did not happen: the process waits,
// with the watchdog armed and unfed, until the watchdog resets the board.
#include <unistd.h>

#include "board/shell.h"

namespace board {

void AwaitReset() {
    for (;;) pause();
}

}  // namespace board
