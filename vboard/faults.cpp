#include "vboard/faults.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>

#include "board/clock.h"
#include "board/faults.h"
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

// The virtual board's side of the fault hook: each thread's stall file is
// read the first time that thread asks.
bool board::ThreadStalled(const char* thread) {
    static std::mutex mu;
    static std::map<std::string, vboard::ThreadStall> stalls;
    std::lock_guard<std::mutex> g(mu);
    auto it = stalls.find(thread);
    if (it == stalls.end()) it = stalls.emplace(thread, vboard::ThreadStall(thread)).first;
    return it->second.active();
}
