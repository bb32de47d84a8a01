// The virtual board's clock for a run: the scaled clock its launcher
// describes in the program's environment.
#include <chrono>
#include <cstdlib>
#include <memory>

#include "board/clock.h"

namespace board {

void setClockFromEnvironment() {
    const char* scale = std::getenv("WAYSCRIBE_TIME_SCALE");
    const char* start = std::getenv("WAYSCRIBE_START_TIME");
    if (!scale && !start) return;
    const double factor = scale ? std::strtod(scale, nullptr) : 1.0;
    timeval tv = RealClock().wallNow();
    if (start) {
        char* end = nullptr;
        const long long s = std::strtoll(start, &end, 10);
        if (end != start) tv = timeval{time_t(s), 0};
    }
    auto origin = std::chrono::steady_clock::now();
    if (const char* o = std::getenv("WAYSCRIBE_CLOCK_ORIGIN"))
        origin = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::strtoll(o, nullptr, 10)));
    static std::unique_ptr<ScaledClock> scaled;
    scaled = std::make_unique<ScaledClock>(tv, factor, origin);
    setClock(scaled.get());
}

}  // namespace board
