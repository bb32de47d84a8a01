// The recorder process.
#include "board/clock.h"
#include "core/startup.h"

int main() {
    // On the virtual board the environment chooses the scaled clock.
    board::setClockFromEnvironment();
    return RecorderMain();
}
