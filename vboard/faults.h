// Fault injection of the virtual board (host builds only; the board has no
// such files).
//
// <root>/vboard/<device>.fail makes requests of an emulated device fail. A
// line holding a number n fails the next n requests of any kind; a line
// "<word> n" the next n requests of that kind only (the words are the
// device's own, e.g. "open", "streamon" or "dqbuf" of the camera), or makes
// the device misbehave n times in the way the word names.
//
// <root>/vboard/<thread>.stall holding a number n makes that thread stand
// still from n virtual seconds after it first asks: it does no more passes
// (its liveness counter stops) but still ends at shutdown. The supervision's
// scenario tests use it to exercise the liveness check. The recorder asks
// through board::ThreadStalled (board/faults.h).
#pragma once

#include <cstdint>
#include <string>

namespace vboard {

// Whether this request of the device fails (or misbehaves): uses up one of
// the faults its file holds for `word`, else one for any request.
bool TakeFault(const std::string& device, const std::string& word);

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
