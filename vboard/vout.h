// The virtual board's video display outputs (board/vout.h on the host).
//
// "/dev/video2" and "/dev/video3" are plain files under the board root; a
// missing file fails to open. Each descriptor is a driver of its own:
// - G_FMT gives the driver's output format (720 x 480 NV12, pitch 736,
//   interlaced); S_FMT stores an NV12 output format as given (EINVAL for
//   another buffer type or pixel format, or a pitch below the width).
// - REQBUFS (output type, user-pointer or driver-mapped) grants the count
//   asked, at most 32, unless a test set the grant (SetVideoOutGrant); 0
//   releases. Driver-mapped buffers of the format's image size lie in
//   contiguous memory (kit/cmem.h, so the EDMA engine reaches them; ENOMEM
//   without it); QUERYBUF gives each an offset whose mapping is its memory.
// - QBUF and DQBUF are a queue: DQBUF hands back the oldest queued buffer at
//   once (EAGAIN when none is queued, EINVAL while not streaming).
// - Shown frames: a buffer queued while streaming is what the display shows
//   next. Its picture (the format's width, height and pitch) is copied then
//   and kept (the last 32, VideoOutShown); the last one also goes to
//   <root>/vboard/<device>.frame ("NV12 <width> <height> <pitch>\n" and the
//   picture's bytes), which fbshot turns into PNG.
// Fault words of <root>/vboard/<device>.fail (vboard/faults.h): "open"
// "g_fmt" "s_fmt" "reqbufs" "querybuf" "mmap" "munmap" "qbuf" "dqbuf"
// "streamon" "streamoff" "close" fail that request with EIO; each injected
// failure is logged in <root>/vboard/<device>.log ("video2").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vboard {

// Buffers granted by every following REQBUFS with a count above 0; 0: as asked.
void SetVideoOutGrant(int count);

struct ShownFrame {
    uint32_t width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> nv12;  // pitch x height luma, then pitch x height / 2 chroma
};
// The frames queued for display on the device since the last reset, oldest
// first.
std::vector<ShownFrame> VideoOutShown(const std::string& devPath);
// The last shown frame as the board keeps it for fbshot; false when none.
bool ReadShownFrame(const std::string& devPath, ShownFrame* frame);

int VideoOutOpens();        // opens since the last reset
int VideoOutDescriptors();  // descriptors open now
int VideoOutMappings();     // driver buffers mapped now

// Forgets every descriptor, buffer, grant and shown frame (tests).
void ResetVideoOut();

}  // namespace vboard
