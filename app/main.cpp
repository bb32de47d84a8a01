// The recorder process. It takes no options; on the host it runs only on a
// virtual board (the folder WAYSCRIBE_ROOT names), which wsboard makes.
#include <cstdio>
#include <cstring>
#include <string>

#include "board/clock.h"
#include "board/paths.h"
#include "app/startup.h"

namespace {

constexpr int kBadStart = 2;

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: wayscribe\n"
                 "The recorder of the in-car video recorder board; it takes no options.\n"
                 "On a host it runs on a virtual board only: start it with wsboard, e.g.\n"
                 "  build/dev/wsboard --program build/dev/wayscribe "
                 "--scenario vboard/scenarios/demo.ini --max-runs 4\n"
                 "(a blank card is formatted at the fourth start), "
                 "or run scripts/demo.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        std::fprintf(stderr, "wayscribe: unknown option \"%s\" (it takes none; see wayscribe --help)\n",
                     argv[1]);
        return kBadStart;
    }
    std::string root, why;
    if (!board::FindRoot(&root, &why)) {
        std::fprintf(stderr, "wayscribe: no board root: %s.\n", why.c_str());
        usage(stderr);
        return kBadStart;
    }
    // Whole lines on standard output, so the untagged lines keep their place
    // among the trace when both go to one log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // On the virtual board the environment chooses the scaled clock.
    board::setClockFromEnvironment();
    return RecorderMain();
}
