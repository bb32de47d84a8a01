// The recorder process.
#include <cstdio>

#include "board/clock.h"
#include "core/startup.h"

int main() {
    // Whole lines on standard output, so the untagged lines keep their place
    // among the trace when both go to one log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // On the virtual board the environment chooses the scaled clock.
    board::setClockFromEnvironment();
    return RecorderMain();
}
