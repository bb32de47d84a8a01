// The codec engine's base types and records (XDAIS/XDM 1.x), declared here
// from what the recorder passes to the codecs and reads back. Every record
// starts with its `size`; the kit accepts the sizes it is given and writes
// only the fields declared here.
#pragma once

#include <cstdint>

using XDAS_Int8 = int8_t;
using XDAS_Int16 = int16_t;
using XDAS_Int32 = int32_t;
using XDAS_UInt32 = uint32_t;
using XDAS_Void = void;

constexpr int XDM_MAX_IO_BUFFERS = 16;

// Results of process and control calls.
enum : XDAS_Int32 {
    XDM_EOK = 0,
    XDM_EFAIL = -1,
    XDM_EUNSUPPORTED = -3,
};

// Bits of `extendedError`.
enum : XDAS_Int32 {
    XDM_CORRUPTEDDATA = 1 << 9,        // the input could not be decoded
    XDM_INSUFFICIENTBUFFER = 1 << 10,  // the output did not fit the buffer given
    XDM_UNSUPPORTEDINPUT = 1 << 13,
    XDM_UNSUPPORTEDPARAM = 1 << 14,
    XDM_FATALERROR = 1 << 15,
};

// Control commands.
enum : XDAS_Int32 {
    XDM_GETSTATUS = 0,
    XDM_SETPARAMS = 1,
    XDM_RESET = 2,
    XDM_SETDEFAULT = 3,
    XDM_FLUSH = 4,
    XDM_GETBUFINFO = 5,
};

enum : XDAS_Int32 {
    XDM_BYTE = 1,
    XDM_YUV_420P = 1,
    XDM_YUV_420SP = 9,  // NV12: a luma plane, then interleaved CbCr
    XDM_CHROMA_NA = -1,
    XDM_HIGH_SPEED = 2,
    XDM_ENCODE_AU = 0,
    XDM_DECODE_AU = 0,
};

// Video frame types and rate-control presets.
enum : XDAS_Int32 {
    IVIDEO_NA_FRAME = -1,
    IVIDEO_I_FRAME = 0,
    IVIDEO_P_FRAME = 1,
    IVIDEO_B_FRAME = 2,
    IVIDEO_IDR_FRAME = 3,
};
enum : XDAS_Int32 {
    IVIDEO_LOW_DELAY = 1,
    IVIDEO_STORAGE = 2,
};
enum : XDAS_Int32 {
    IVIDEO_PROGRESSIVE = 0,
};

struct XDM1_SingleBufDesc {
    XDAS_Int8* buf;
    XDAS_Int32 bufSize;
    XDAS_Int32 accessMask;
};

struct XDM1_BufDesc {
    XDAS_Int32 numBufs;
    XDM1_SingleBufDesc descs[XDM_MAX_IO_BUFFERS];
};

struct XDM_BufDesc {
    XDAS_Int8** bufs;
    XDAS_Int32 numBufs;
    XDAS_Int32* bufSizes;
};

struct XDM_AlgBufInfo {
    XDAS_Int32 minNumInBufs;
    XDAS_Int32 minNumOutBufs;
    XDAS_Int32 minInBufSize[XDM_MAX_IO_BUFFERS];
    XDAS_Int32 minOutBufSize[XDM_MAX_IO_BUFFERS];
};

// One picture handed to a video encoder: numBufs planes of one frame.
struct IVIDEO1_BufDescIn {
    XDAS_Int32 numBufs;
    XDAS_Int32 frameWidth;
    XDAS_Int32 frameHeight;
    XDAS_Int32 framePitch;
    XDM1_SingleBufDesc bufDesc[XDM_MAX_IO_BUFFERS];
};

// A picture a codec hands back (reconstruction, display).
struct IVIDEO1_BufDesc {
    XDAS_Int32 numBufs;
    XDAS_Int32 frameWidth;
    XDAS_Int32 frameHeight;
    XDAS_Int32 framePitch;
    XDM1_SingleBufDesc bufDesc[3];
    XDAS_Int32 extendedError;
    XDAS_Int32 frameType;
    XDAS_Int32 topFieldFirstFlag;
    XDAS_Int32 repeatFirstFieldFlag;
    XDAS_Int32 frameStatus;
    XDAS_Int32 repeatFrame;
    XDAS_Int32 contentType;
    XDAS_Int32 chromaFormat;
};
