// The recorder process: start-up, the main loop and shutdown.
#define TRACE_TAG "MAIN____"
#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"
#include "core/global.h"

int main() {
    // Shared state first of all, before anything can report a fault.
    InitGlobalData();
    board::setClockFromEnvironment();
    timeval now{};
    ws_gettimeofday(&now);
    DBG("Wayscribe start, board root \"%s\", time %ld\n", board::root().c_str(), long(now.tv_sec));
    // The devices, the card and the worker threads are started here as they
    // are built; until then the process ends after its shared state is set up.
    DBG("nothing more to start\n");
    return 0;
}
