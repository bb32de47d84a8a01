// The codec engine's calls as the recorder uses them: the engine "codec",
// the video encoder (VIDENC1) and the speech encoder (SPHENC1), the video
// decoder (VIDDEC2), the still-image encoder and decoder (IMGENC1, IMGDEC1)
// and the speech decoder (SPHDEC1), with their parameter and argument
// records. On the host the engine is our stand-in (kit/engine.cpp,
// kit/engine_stills.cpp); its H.264 encoder back-end is chosen by the
// virtual board.
#pragma once

#include "kit/xdm.h"

// --- Engine --------------------------------------------------------------

struct Engine_Obj;
using Engine_Handle = Engine_Obj*;
struct Engine_Attrs;
using Engine_Error = int;

enum : Engine_Error {
    Engine_EOK = 0,
    Engine_EINVAL = 1,        // no engine, or a bad argument
    Engine_ENOTFOUND = 2,     // no engine or algorithm of that name
    Engine_ECODECCREATE = 3,  // the algorithm refused its parameters
    Engine_ENOMEM = 4,
};

void CERuntime_init();
// Opens the engine `name` ("codec"); nullptr on failure (*ec, when given,
// says why).
Engine_Handle Engine_open(const char* name, const Engine_Attrs* attrs, Engine_Error* ec);
void Engine_close(Engine_Handle engine);
// The error of the engine's last failed call (Engine_EINVAL for nullptr).
Engine_Error Engine_getLastError(Engine_Handle engine);

// --- Video encoder -------------------------------------------------------

struct VIDENC1_Obj;
using VIDENC1_Handle = VIDENC1_Obj*;
using VIDENC1_Cmd = XDAS_Int32;

struct VIDENC1_Params {
    XDAS_Int32 size;
    XDAS_Int32 encodingPreset;
    XDAS_Int32 rateControlPreset;
    XDAS_Int32 maxHeight;
    XDAS_Int32 maxWidth;
    XDAS_Int32 maxFrameRate;  // frames per 1000 s
    XDAS_Int32 maxBitRate;    // bits per second
    XDAS_Int32 dataEndianness;
    XDAS_Int32 maxInterFrameInterval;
    XDAS_Int32 inputChromaFormat;
    XDAS_Int32 inputContentType;
    XDAS_Int32 reconChromaFormat;
};

struct VIDENC1_DynamicParams {
    XDAS_Int32 size;
    XDAS_Int32 inputHeight;
    XDAS_Int32 inputWidth;
    XDAS_Int32 refFrameRate;     // frames per 1000 s
    XDAS_Int32 targetFrameRate;  // frames per 1000 s
    XDAS_Int32 targetBitRate;    // bits per second
    XDAS_Int32 intraFrameInterval;
    XDAS_Int32 generateHeader;
    XDAS_Int32 captureWidth;
    XDAS_Int32 forceFrame;  // IVIDEO_IDR_FRAME asks for an IDR; IVIDEO_NA_FRAME none
    XDAS_Int32 interFrameInterval;
    XDAS_Int32 mbDataFlag;
};

struct VIDENC1_Status {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDM1_SingleBufDesc data;
    XDM_AlgBufInfo bufInfo;
};

struct VIDENC1_InArgs {
    XDAS_Int32 size;
    XDAS_Int32 inputID;
    XDAS_Int32 topFieldFirstFlag;
};

// The whole record, as large as the `size` the recorder declares (120 bytes
// on the board); the kit fills the first four fields.
struct VIDENC1_OutArgs {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDAS_Int32 bytesGenerated;
    XDAS_Int32 encodedFrameType;  // IVIDEO_*_FRAME
    XDAS_Int32 inputFrameSkip;
    XDAS_Int32 outputID;
    XDM1_SingleBufDesc encodedBuf;
    IVIDEO1_BufDesc reconBufs;
};

// The kit's defaults, the starting point of every creation.
extern const VIDENC1_Params VIDENC1_PARAMS;
extern const VIDENC1_DynamicParams VIDENC1_DYNAMICPARAMS;

VIDENC1_Handle VIDENC1_create(Engine_Handle engine, const char* name, VIDENC1_Params* params);
// XDM_SETPARAMS, XDM_GETBUFINFO, XDM_RESET. XDM_EOK or a failure status.
XDAS_Int32 VIDENC1_control(VIDENC1_Handle h, VIDENC1_Cmd cmd, VIDENC1_DynamicParams* params,
                           VIDENC1_Status* status);
// One frame in, its encoded access unit out (never more than bufSizes[0]).
XDAS_Int32 VIDENC1_process(VIDENC1_Handle h, IVIDEO1_BufDescIn* inBufs, XDM_BufDesc* outBufs,
                           VIDENC1_InArgs* inArgs, VIDENC1_OutArgs* outArgs);
void VIDENC1_delete(VIDENC1_Handle h);

// --- Speech encoder ------------------------------------------------------

struct SPHENC1_Obj;
using SPHENC1_Handle = SPHENC1_Obj*;

enum : XDAS_Int32 {
    ISPEECH1_PCM_COMPAND_ALAW = 1,
};

struct SPHENC1_Params {
    XDAS_Int32 size;
    XDAS_Int32 frameSize;  // samples; the G.711 encoder takes any whole buffer
    XDAS_Int32 compandingLaw;
    XDAS_Int32 packingType;
    XDAS_Int32 vadSelection;
    XDAS_Int32 codecSelection;
    XDAS_Int32 bitRate;
    XDAS_Int32 reserved;
    XDAS_Void** tablesPtr;
};

struct SPHENC1_InArgs {
    XDAS_Int32 size;
    XDM1_SingleBufDesc data;
};

struct SPHENC1_OutArgs {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
};

SPHENC1_Handle SPHENC1_create(Engine_Handle engine, const char* name, SPHENC1_Params* params);
// Encodes the whole input (16-bit samples) into one byte per sample.
XDAS_Int32 SPHENC1_process(SPHENC1_Handle h, XDM1_BufDesc* inBufs, XDM1_BufDesc* outBufs,
                           SPHENC1_InArgs* inArgs, SPHENC1_OutArgs* outArgs);
void SPHENC1_delete(SPHENC1_Handle h);

// --- Video decoder -------------------------------------------------------
// H.264 access units in, NV12 pictures out as two planes (luma, then
// interleaved CbCr), both with the pitch of the picture's width rounded up to
// even. One access unit gives at most one picture, shown at once (no
// reordering).

struct VIDDEC2_Obj;
using VIDDEC2_Handle = VIDDEC2_Obj*;

struct VIDDEC2_Params {
    XDAS_Int32 size;
    XDAS_Int32 maxHeight;
    XDAS_Int32 maxWidth;
    XDAS_Int32 maxFrameRate;  // frames per 1000 s
    XDAS_Int32 maxBitRate;
    XDAS_Int32 dataEndianness;
    XDAS_Int32 forceChromaFormat;  // XDM_YUV_420SP
};

struct VIDDEC2_DynamicParams {
    XDAS_Int32 size;
    XDAS_Int32 decodeHeader;  // XDM_DECODE_AU
    XDAS_Int32 displayWidth;  // 0: the picture's width
    XDAS_Int32 frameSkipMode;
    XDAS_Int32 frameOrder;
    XDAS_Int32 newFrameFlag;
    XDAS_Int32 mbDataFlag;
};

struct VIDDEC2_Status {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDM1_SingleBufDesc data;
    XDAS_Int32 maxNumDisplayBufs;
    XDM_AlgBufInfo bufInfo;
};

struct VIDDEC2_InArgs {
    XDAS_Int32 size;
    XDAS_Int32 numBytes;  // bytes of the access unit
    XDAS_Int32 inputID;
};

struct VIDDEC2_OutArgs {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDAS_Int32 bytesConsumed;
    XDAS_Int32 outputID;        // inputID of the picture shown, 0 for none
    IVIDEO1_BufDesc displayBufs;  // the picture shown: its size, pitch and planes
};

extern const VIDDEC2_Params VIDDEC2_PARAMS;
extern const VIDDEC2_DynamicParams VIDDEC2_DYNAMICPARAMS;

VIDDEC2_Handle VIDDEC2_create(Engine_Handle engine, const char* name, VIDDEC2_Params* params);
// XDM_SETPARAMS, XDM_GETBUFINFO.
XDAS_Int32 VIDDEC2_control(VIDDEC2_Handle h, XDAS_Int32 cmd, VIDDEC2_DynamicParams* params,
                           VIDDEC2_Status* status);
// One access unit (inArgs->numBytes of inBufs' first buffer) in; the luma
// plane into outBufs' first buffer, the chroma plane into its second.
XDAS_Int32 VIDDEC2_process(VIDDEC2_Handle h, XDM1_BufDesc* inBufs, XDM1_BufDesc* outBufs,
                           VIDDEC2_InArgs* inArgs, VIDDEC2_OutArgs* outArgs);
void VIDDEC2_delete(VIDDEC2_Handle h);

// --- Still-image encoder (JPEG) ------------------------------------------
// An NV12 picture (luma plane, then CbCr plane, each of its own buffer) in,
// one baseline JPEG file of 4:2:0 out.

struct IMGENC1_Obj;
using IMGENC1_Handle = IMGENC1_Obj*;

struct IMGENC1_Params {
    XDAS_Int32 size;
    XDAS_Int32 maxHeight;
    XDAS_Int32 maxWidth;
    XDAS_Int32 maxScans;
    XDAS_Int32 dataEndianness;
    XDAS_Int32 forceChromaFormat;  // XDM_YUV_420P: the JPEG's sampling
};

struct IMGENC1_DynamicParams {
    XDAS_Int32 size;
    XDAS_Int32 numAU;              // 0: the whole picture in one call
    XDAS_Int32 inputChromaFormat;  // XDM_YUV_420SP
    XDAS_Int32 inputHeight;
    XDAS_Int32 inputWidth;
    XDAS_Int32 captureWidth;  // pitch of the input planes; 0: the width
    XDAS_Int32 generateHeader;
    XDAS_Int32 qValue;  // 1..100
};

struct IMGENC1_Status {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDM1_SingleBufDesc data;
    XDM_AlgBufInfo bufInfo;
};

struct IMGENC1_InArgs {
    XDAS_Int32 size;
};

struct IMGENC1_OutArgs {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDAS_Int32 bytesGenerated;
    XDAS_Int32 currentAU;
};

extern const IMGENC1_Params IMGENC1_PARAMS;
extern const IMGENC1_DynamicParams IMGENC1_DYNAMICPARAMS;

IMGENC1_Handle IMGENC1_create(Engine_Handle engine, const char* name, IMGENC1_Params* params);
XDAS_Int32 IMGENC1_control(IMGENC1_Handle h, XDAS_Int32 cmd, IMGENC1_DynamicParams* params,
                           IMGENC1_Status* status);
// Never writes more than the output buffer's size: a JPEG that does not fit
// is a failure (XDM_INSUFFICIENTBUFFER).
XDAS_Int32 IMGENC1_process(IMGENC1_Handle h, XDM1_BufDesc* inBufs, XDM1_BufDesc* outBufs,
                           IMGENC1_InArgs* inArgs, IMGENC1_OutArgs* outArgs);
void IMGENC1_delete(IMGENC1_Handle h);

// --- Still-image decoder (JPEG) ------------------------------------------
// A JPEG file in, an NV12 picture out as two planes like the video decoder's.

struct IMGDEC1_Obj;
using IMGDEC1_Handle = IMGDEC1_Obj*;

struct IMGDEC1_Params {
    XDAS_Int32 size;
    XDAS_Int32 maxHeight;
    XDAS_Int32 maxWidth;
    XDAS_Int32 maxScans;
    XDAS_Int32 dataEndianness;
    XDAS_Int32 forceChromaFormat;  // XDM_YUV_420SP
};

struct IMGDEC1_DynamicParams {
    XDAS_Int32 size;
    XDAS_Int32 numAU;
    XDAS_Int32 decodeHeader;  // XDM_DECODE_AU
    XDAS_Int32 displayWidth;  // 0: the picture's width
};

struct IMGDEC1_Status {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDM1_SingleBufDesc data;
    XDM_AlgBufInfo bufInfo;
};

struct IMGDEC1_InArgs {
    XDAS_Int32 size;
    XDAS_Int32 numBytes;
};

struct IMGDEC1_OutArgs {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
    XDAS_Int32 bytesConsumed;
    XDAS_Int32 currentAU;
    XDAS_Int32 currentScan;
};

extern const IMGDEC1_Params IMGDEC1_PARAMS;
extern const IMGDEC1_DynamicParams IMGDEC1_DYNAMICPARAMS;

IMGDEC1_Handle IMGDEC1_create(Engine_Handle engine, const char* name, IMGDEC1_Params* params);
XDAS_Int32 IMGDEC1_control(IMGDEC1_Handle h, XDAS_Int32 cmd, IMGDEC1_DynamicParams* params,
                           IMGDEC1_Status* status);
XDAS_Int32 IMGDEC1_process(IMGDEC1_Handle h, XDM1_BufDesc* inBufs, XDM1_BufDesc* outBufs,
                           IMGDEC1_InArgs* inArgs, IMGDEC1_OutArgs* outArgs);
void IMGDEC1_delete(IMGDEC1_Handle h);

// --- Speech decoder ------------------------------------------------------

struct SPHDEC1_Obj;
using SPHDEC1_Handle = SPHDEC1_Obj*;

struct SPHDEC1_Params {
    XDAS_Int32 size;
    XDAS_Int32 compandingLaw;
    XDAS_Int32 packingType;
    XDAS_Int32 codecSelection;
    XDAS_Int32 bitRate;
    XDAS_Int32 reserved;
    XDAS_Void** tablesPtr;
};

struct SPHDEC1_InArgs {
    XDAS_Int32 size;
    XDAS_Int32 frameType;
};

struct SPHDEC1_OutArgs {
    XDAS_Int32 size;
    XDAS_Int32 extendedError;
};

SPHDEC1_Handle SPHDEC1_create(Engine_Handle engine, const char* name, SPHDEC1_Params* params);
// Decodes every byte of the input into one 16-bit sample; the output buffer
// must hold them all.
XDAS_Int32 SPHDEC1_process(SPHDEC1_Handle h, XDM1_BufDesc* inBufs, XDM1_BufDesc* outBufs,
                           SPHDEC1_InArgs* inArgs, SPHDEC1_OutArgs* outArgs);
void SPHDEC1_delete(SPHDEC1_Handle h);
