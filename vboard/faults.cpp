#include "vboard/faults.h"

#include <cstdio>
#include <fstream>

#include "board/clock.h"
#include "board/paths.h"

namespace vboard {

ThreadStall::ThreadStall(const std::string& thread) : thread_(thread) {
    double afterSec = 0;
    if (std::ifstream(BoardPath("/vboard/" + thread + ".stall")) >> afterSec && afterSec >= 0)
        atMonoUs_ = ws_mono_us() + int64_t(afterSec * 1e6);
}

bool ThreadStall::active() {
    if (atMonoUs_ < 0 || ws_mono_us() < atMonoUs_) return false;
    if (!announced_) {
        std::fprintf(stderr, "vboard: %s thread stalled (injected)\n", thread_.c_str());
        announced_ = true;
    }
    return true;
}

}  // namespace vboard
