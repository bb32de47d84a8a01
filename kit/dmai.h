// The codec object layouts the codec manager allocates and fills itself:
// one record per codec instance with its minimum buffer counts and sizes.
#pragma once

#include "kit/ce.h"

struct BufTab_Object;
using BufTab_Handle = BufTab_Object*;
struct Buffer_Object;
using Buffer_Handle = Buffer_Object*;

// The capacity of the decoder record's buffer arrays; the encoder and image records are sized by
// XDM_MAX_IO_BUFFERS instead.
constexpr int XDM_MAX_DEC_BUFFERS = 20;

// One record per video encoder instance: the codec handle, its reconstruction buffers, and the
// minimum input and output buffer counts and sizes, where only the first minNum entries of each
// size array count.
struct Venc1_Object {
    VIDENC1_Handle hEncode;
    IVIDEO1_BufDesc reconBufs;
    XDAS_Int32 minNumInBufs;
    XDAS_Int32 minInBufSize[XDM_MAX_IO_BUFFERS];
    XDAS_Int32 minNumOutBufs;
    XDAS_Int32 minOutBufSize[XDM_MAX_IO_BUFFERS];
    // Buffer table the input buffers come from.
    BufTab_Handle hInBufTab;
    Buffer_Handle hFreeBuf;
    VIDENC1_DynamicParams dynParams;  // as sent at creation
};
using Venc1_Handle = Venc1_Object*;

// Decoder record: each handle array holds at most XDM_MAX_DEC_BUFFERS entries and is paired with
// its own index field.
struct Vdec2_Object {
    VIDDEC2_Handle hDecode;
    XDAS_Int32 minNumInBufs;
    XDAS_Int32 minInBufSize[XDM_MAX_DEC_BUFFERS];
    XDAS_Int32 minNumOutBufs;
    XDAS_Int32 minOutBufSize[XDM_MAX_DEC_BUFFERS];
    XDAS_Int32 maxNumDisplayBufs;
    BufTab_Handle hOutBufTab;
    Buffer_Handle hFreeBufs[XDM_MAX_DEC_BUFFERS];
    XDAS_Int32 freeBufIdx;
    Buffer_Handle hDisplayBufs[XDM_MAX_DEC_BUFFERS];
    XDAS_Int32 displayBufIdx;
    VIDDEC2_DynamicParams dynParams;
};
using Vdec2_Handle = Vdec2_Object*;

// The image records hold only the codec handle and the minimum buffer counts and sizes.
struct Ienc1_Object {
    IMGENC1_Handle hEncode;
    XDAS_Int32 minNumInBufs;
    XDAS_Int32 minInBufSize[XDM_MAX_IO_BUFFERS];
    XDAS_Int32 minNumOutBufs;
    XDAS_Int32 minOutBufSize[XDM_MAX_IO_BUFFERS];
};
using Ienc1_Handle = Ienc1_Object*;

struct Idec1_Object {
    IMGDEC1_Handle hDecode;
    XDAS_Int32 minNumInBufs;
    XDAS_Int32 minInBufSize[XDM_MAX_IO_BUFFERS];
    XDAS_Int32 minNumOutBufs;
    XDAS_Int32 minOutBufSize[XDM_MAX_IO_BUFFERS];
};
using Idec1_Handle = Idec1_Object*;
