// The board keeps the real clock: it has no scaled clock to choose.
#include "board/clock.h"

namespace board {

void setClockFromEnvironment() {}

}  // namespace board
