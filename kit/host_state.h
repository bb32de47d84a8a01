// What the kit's own calls read of the host controls (kit/host.h).
#pragma once

#include "kit/host.h"

namespace kit::detail {

// True when an injected failure of `op` is due (and uses it up).
bool takeFailure(Op op);
// The next scripted fake frame, if any.
bool takeFakeFrame(FakeFrame& frame);
void logVideoCall(const VideoCall& call);

}  // namespace kit::detail
