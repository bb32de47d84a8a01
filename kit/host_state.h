// What the kit's own calls read of the host controls (kit/host.h).
#pragma once

#include "kit/host.h"

namespace kit::detail {

// True when an injected failure of `op` is due (and uses it up).
bool takeFailure(Op op);
// The next scripted fake frame, if any.
bool takeFakeFrame(FakeFrame& frame);
void logVideoCall(const VideoCall& call);
// Every create and delete of a codec instance counts here.
void countInstance(int delta);
// Records why the engine's last call failed (Engine_getLastError).
void setEngineError(Engine_Handle engine, Engine_Error e);

}  // namespace kit::detail
