// Faults the virtual board injects into the recorder's own threads, to
// exercise the supervision. On the board nothing is ever injected.
#pragma once

namespace board {

// Whether the named thread ("ctrl") should stand still now: it does no more
// passes (its liveness counter stops) but still ends at shutdown.
bool ThreadStalled(const char* thread);

}  // namespace board
