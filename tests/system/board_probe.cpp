// Stands in for the program in system tests of the virtual board: on the
// program's own clock (from the launcher's environment) it samples the DC
// input register and the reset key for a number of virtual seconds, notes
// whether the GPS port is a terminal line, and whether it may raise its
// priority as the recorder does.
//
//   board_probe SECONDS  ->  <root>/samples: "<ms before> <ms after> <dc> <key>"
//   (virtual milliseconds since the scenario's start around each sample),
//   <root>/priority: "raised" or "kept"
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "board/clock.h"
#include "board/paths.h"
#include "core/adckey.h"

int main(int argc, char** argv) {
    board::setClockFromEnvironment();
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
    const char* startTime = std::getenv("WAYSCRIBE_START_TIME");
    if (!startTime) return 2;
    const int64_t start = std::atoll(startTime) * 1000000;
    auto elapsedMs = [&] { return (board::toUs(board::clock().wallNow()) - start) / 1000; };
    const int tty = open(BoardPath("/dev/ttyS1").c_str(), O_RDWR | O_NOCTTY);
    if (tty >= 0 && isatty(tty)) std::ofstream(BoardPath("/ttyS1.seen")) << "terminal\n";
    if (tty >= 0) close(tty);
    std::ofstream(BoardPath("/priority"))
        << (setpriority(PRIO_PROCESS, 0, -20) == 0 ? "raised" : "kept") << "\n";
    Adc_t a{-1, nullptr};
    if (Adc_Open(&a, 0xFFFF, 0x15) != 0) return 1;
    FILE* out = std::fopen(BoardPath("/samples").c_str(), "w");
    if (!out) return 1;
    for (int64_t before = elapsedMs(); before < int64_t(seconds * 1000); before = elapsedMs()) {
        int dc = 0, bat = 0, scap = 0;
        Adc_Read(&a, &dc, &bat, &scap);
        const int key = ReadGpioValue(GPIO_NUM_KEY_RESET);
        std::fprintf(out, "%lld %lld %d %d\n", static_cast<long long>(before),
                     static_cast<long long>(elapsedMs()), dc, key);
        ws_msleep(10);
    }
    std::fclose(out);
    Adc_Close(&a);
    return 0;
}
