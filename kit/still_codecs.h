// The host back-ends behind the engine's still-image codecs and decoders
// (kit/engine_stills.cpp): JPEG through libjpeg-turbo and H.264 decoding
// through libavcodec. The engine layer checks the records; these only code.
// Every result is 0 or the extendedError bits of a failure, and nothing is
// ever written past the room a picture or buffer is given.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/xdm.h"

namespace kit {

// An NV12 picture handed to an encoder: a luma plane and an interleaved CbCr
// plane of half the lines, both with one pitch.
struct Nv12In {
    const uint8_t* luma;
    const uint8_t* chroma;
    int width;
    int height;
    int pitch;
};

// Where a decoder puts its NV12 picture, and what it put there. The pitch is
// the width rounded up to even; the chroma plane has (height + 1) / 2 lines.
struct Nv12Out {
    uint8_t* luma;
    long lumaRoom;
    uint8_t* chroma;
    long chromaRoom;
    int width = 0;  // filled by the decoder
    int height = 0;
    int pitch = 0;
};

// Encodes a baseline JPEG of 4:2:0 at quality 1..100 into out[0, outRoom).
XDAS_Int32 JpegEncode(const Nv12In& in, int quality, uint8_t* out, long outRoom, int* bytes);
// Decodes a JPEG of at most maxWidth x maxHeight; *consumed gets the bytes
// it read.
XDAS_Int32 JpegDecode(const uint8_t* in, long n, int maxWidth, int maxHeight, Nv12Out& out,
                      int* consumed);

class H264Decoder {
public:
    virtual ~H264Decoder() = default;
    // One access unit in; *shown tells whether a picture came out.
    virtual XDAS_Int32 decode(const uint8_t* au, long n, int maxWidth, int maxHeight,
                              Nv12Out& out, bool* shown) = 0;
};
// nullptr when the library has no H.264 decoder.
std::unique_ptr<H264Decoder> MakeH264Decoder();

// Writes a planar 4:2:0 picture (separate Cb and Cr planes) as NV12; 0 or
// XDM_INSUFFICIENTBUFFER when the picture does not fit out's room.
XDAS_Int32 WriteNv12(const uint8_t* y, int yStride, const uint8_t* cb, int cbStride,
                     const uint8_t* cr, int crStride, int width, int height, Nv12Out& out);
// Whether a picture of width x height fits out's room (and sets its size).
bool FitNv12(int width, int height, Nv12Out& out);

}  // namespace kit
