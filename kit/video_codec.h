// The H.264 back-ends behind the kit's VIDENC1 calls. The engine layer
// (engine.cpp) checks the records, latches forced frames and bit rates and
// decides when a frame must be an IDR; a back-end only encodes.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/ce.h"

namespace kit {

struct VideoJob {
    const uint8_t* luma;
    const uint8_t* chroma;  // interleaved CbCr, height/2 lines
    int width;
    int height;
    int pitch;
    int frameRate1000;  // frames per 1000 s
    int bitRate;        // bits per second, in force from this frame
    bool idr;           // this frame must be an IDR with SPS and PPS in front
    uint8_t* out;
    int outSize;
};

struct VideoResult {
    int bytes = 0;
    int type = IVIDEO_NA_FRAME;  // IVIDEO_*_FRAME
};

class VideoCodec {
public:
    virtual ~VideoCodec() = default;
    // 0, or the extendedError bits of a failure (nothing written past
    // job.outSize either way).
    virtual XDAS_Int32 encode(const VideoJob& job, VideoResult& result) = 0;
};

std::unique_ptr<VideoCodec> MakeX264Codec(const VIDENC1_Params& params);
std::unique_ptr<VideoCodec> MakeFakeCodec(const VIDENC1_Params& params);

}  // namespace kit
