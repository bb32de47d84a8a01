// The board injects no faults.
#include "board/faults.h"

namespace board {

bool ThreadStalled(const char*) { return false; }

}  // namespace board
