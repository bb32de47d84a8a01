// Fault injection of the virtual board for the recorder's threads (host
// builds only; the board has no such files). The recorder asks through
// board::ThreadStalled (board/faults.h).
//
// <root>/vboard/<thread>.stall holding a number n makes that thread stand
// still from n virtual seconds after it first asks: it does no more passes
// (its liveness counter stops) but still ends at shutdown. The supervision's
// scenario tests use it to exercise the liveness check.
#pragma once

#include <cstdint>
#include <string>

namespace vboard {

class ThreadStall {
public:
    // Reads the thread's stall file, if any.
    explicit ThreadStall(const std::string& thread);
    // Whether the thread stands still now.
    bool active();

private:
    std::string thread_;
    int64_t atMonoUs_ = -1;  // -1: never
    bool announced_ = false;
};

}  // namespace vboard
