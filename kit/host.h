// Host-only controls of the kit stand-in, for the virtual board and tests:
// which H.264 back-end new encoders use, injected failures, the fake
// encoder's script, a log of the video-encoder calls while a test asks for
// it, and the physical view of contiguous memory. The recorder's own code never includes this.
#pragma once

#include <climits>
#include <cstddef>
#include <vector>

#include "kit/ce.h"

namespace kit {

enum class VideoBackend { X264, Fake };

// The back-end of every "h264enc" created from now on. Without a call, the
// environment decides: WAYSCRIBE_ENCODER=fake or x264 (the default).
void setVideoBackend(VideoBackend backend);
VideoBackend videoBackend();

enum class Op {
    EngineOpen,
    VideoCreate,
    SetParams,
    GetBufInfo,
    Reset,
    Process,
    SpeechCreate,
    SpeechProcess,
    VideoDelete,  // logged only
    VideoDecCreate,
    VideoDecProcess,
    ImageEncCreate,
    ImageEncProcess,
    ImageDecCreate,
    ImageDecProcess,
    SpeechDecCreate,
    SpeechDecProcess,
    CmemAlloc,
    Count
};
// The next `times` calls of `op` fail (XDM_EFAIL with XDM_FATALERROR, or a
// null handle), whatever the back-end. SetParams and GetBufInfo stand for
// those control commands of every codec; only the video encoder's calls are
// logged (logVideoCalls).
void failNext(Op op, int times = 1);

// Codec instances created and not yet deleted, of every kind.
int liveInstances();

// One frame of the fake back-end's script. `bytes` and `type` left at
// kFakeAuto follow the fake's rate model (an IDR when forced, first or after
// a reset, else P; sizes from the bit rate). With `overstate` the fake
// reports `bytes` even beyond its output buffer (a misbehaving codec),
// writing only what fits.
constexpr int kFakeAuto = INT_MIN;
struct FakeFrame {
    int bytes = kFakeAuto;
    int type = kFakeAuto;
    bool overstate = false;
};
// Replaces the script; process calls take its frames in order.
void scriptFakeFrames(const std::vector<FakeFrame>& frames);

// One call of a video encoder, as the kit saw it.
struct VideoCall {
    Op op;
    VIDENC1_Params params;      // VideoCreate: what was asked for
    VIDENC1_DynamicParams dyn;  // SetParams/Reset: what was sent
    int inputID;                // Process
    int outBufSize;             // Process: bufSizes[0]
    XDAS_Int32 status;
    int bytes;                  // Process: bytesGenerated
    int type;                   // Process: encodedFrameType
};
// Video-encoder calls are logged only from logVideoCalls(true) until the
// next resetHost: the recorder makes about four thousand a minute, and a
// process that runs for days must not keep them.
void logVideoCalls(bool on);
std::vector<VideoCall> videoCalls();

// Back to the start state: no failures, empty script, no log, back-end from
// the environment.
void resetHost();

// The host address of `len` bytes at physical address `phys`, when they all
// lie in one contiguous block; nullptr otherwise.
void* CmemPhysToVirt(unsigned long phys, size_t len);

}  // namespace kit
