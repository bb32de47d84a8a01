// The codec manager over the codec engine (see codecmgr.h).
#define TRACE_TAG "CODECMGR"
#include "media/codecmgr.h"

#include <algorithm>
#include <new>

#include "board/trace.h"
#include "recording/frameidx.h"
#include "recording/writer.h"

Engine_Handle g_hEngine = nullptr;
Venc1_Handle g_hVe = nullptr;
Vdec2_Handle g_hVd = nullptr;
Ienc1_Handle g_hIe = nullptr;
Idec1_Handle g_hId = nullptr;
SPHENC1_Handle g_hSe = nullptr;
SPHDEC1_Handle g_hSd = nullptr;

namespace {

// A frame was encoded but the ring could not take it: the encoder's next
// frame refers to a picture no file holds, so it is made an IDR.
bool s_referenceLost = false;

constexpr char kEngineName[] = "codec";
constexpr char kH264EncName[] = "h264enc";
constexpr char kSpeechEncName[] = "g711enc";
// The record sizes the calls declare to the codec.
constexpr int kParamsSize = 48;
constexpr int kStatusSize = 156;
constexpr int kInArgsSize = 12;
constexpr int kOutArgsSize = 120;

// The codec reads and writes as many bytes of a record as its `size` says:
// each record is at least that large, and exactly that large on the board's
// 32-bit build.
template <typename Record>
constexpr bool HoldsDeclaredSize(size_t declared) {
    return sizeof(Record) >= declared && (sizeof(void*) != 4 || sizeof(Record) == declared);
}
static_assert(HoldsDeclaredSize<VIDENC1_Params>(kParamsSize));
static_assert(HoldsDeclaredSize<VIDENC1_DynamicParams>(kParamsSize));
static_assert(HoldsDeclaredSize<VIDENC1_Status>(kStatusSize));
static_assert(HoldsDeclaredSize<VIDENC1_InArgs>(kInArgsSize));
static_assert(HoldsDeclaredSize<VIDENC1_OutArgs>(kOutArgsSize));

VIDENC1_Status EmptyStatus() {
    VIDENC1_Status st{};
    st.size = kStatusSize;
    return st;
}

// Sends dynamic parameters with one control command; the codec's status.
XDAS_Int32 SendControl(VIDENC1_Handle h, VIDENC1_Cmd cmd, VIDENC1_DynamicParams* dyn,
                       VIDENC1_Status* st) {
    *st = EmptyStatus();
    return VIDENC1_control(h, cmd, dyn, st);
}

// The same for a change of a running encoder: true when the codec took it.
bool ChangeParams(VIDENC1_Handle h, VIDENC1_Cmd cmd, VIDENC1_DynamicParams* dyn) {
    VIDENC1_Status st;
    const XDAS_Int32 status = SendControl(h, cmd, dyn, &st);
    if (status == XDM_EOK) return true;
    DBG("XDM_SETPARAMS failed, status=%ld\n", long(status));
    return false;
}

VIDENC1_Params EncoderParams(int width, int height, int bitrate, int fps) {
    VIDENC1_Params p = VIDENC1_PARAMS;
    p.size = kParamsSize;
    p.encodingPreset = XDM_HIGH_SPEED;
    p.rateControlPreset = IVIDEO_STORAGE;
    p.maxHeight = (height + 15) / 16 * 16;
    p.maxWidth = width;
    p.maxFrameRate = fps * 1000;
    p.maxBitRate = bitrate;
    p.dataEndianness = XDM_BYTE;
    p.maxInterFrameInterval = 0;
    p.inputChromaFormat = XDM_YUV_420SP;
    p.inputContentType = IVIDEO_PROGRESSIVE;
    p.reconChromaFormat = XDM_CHROMA_NA;
    return p;
}

// No automatic intra frames: the capture thread forces an IDR each new
// second.
VIDENC1_DynamicParams EncoderDynParams(int width, int height, int bitrate, int fps) {
    VIDENC1_DynamicParams d = VIDENC1_DYNAMICPARAMS;
    d.size = kParamsSize;
    d.inputHeight = height;
    d.inputWidth = width;
    d.refFrameRate = fps * 1000;
    d.targetFrameRate = fps * 1000;
    d.targetBitRate = bitrate;
    d.intraFrameInterval = 0;
    d.generateHeader = XDM_ENCODE_AU;
    d.captureWidth = 0;
    d.forceFrame = IVIDEO_NA_FRAME;
    d.interFrameInterval = 1;
    d.mbDataFlag = 0;
    return d;
}

// The output buffer the encoder is given: what it asked for, never more than
// a ring element holds.
XDAS_Int32 OutBufSize(Venc1_Handle hVe) {
    return std::min(hVe->minOutBufSize[0], XDAS_Int32(VIDEO_MAX_FRAME_BYTES));
}

// Releases a codec object: deletes its instance if any, frees the object and
// clears the handle.
template <typename Object, typename Instance>
void CloseObject(Object*& handle, Instance Object::*instance, void (*deleteInstance)(Instance)) {
    if (!handle) return;
    if (handle->*instance) deleteInstance(handle->*instance);
    delete handle;
    handle = nullptr;
}

// Releases an instance that has no object of its own (the speech codecs).
template <typename Instance>
void CloseInstance(Instance& handle, void (*deleteInstance)(Instance)) {
    if (!handle) return;
    deleteInstance(handle);
    handle = nullptr;
}

// The frame-type code of the recording format for an encoder frame type.
int RecordFrameType(XDAS_Int32 encodedFrameType) {
    switch (encodedFrameType) {
        case IVIDEO_P_FRAME: return DVIDEOFRAME_P;
        case IVIDEO_IDR_FRAME:
        case IVIDEO_I_FRAME: return DVIDEOFRAME_I;
        default: return DVIDEOFRAME_UNKNOWN;
    }
}

bool ValidFrameType(int type) {
    return type == DVIDEOFRAME_IDR || type == DVIDEOFRAME_I || type == DVIDEOFRAME_P;
}

// Everything of the element but the encoded frame; EventType and reserved1
// are left as they are.
void FillVideoElement(VideoBufferElement* we, const CaptureBufferElement* ce) {
    we->timestamp = ToTimeVal32(ce->timestamp);
    we->imageWidth = ce->imageWidth;
    we->imageHeight = ce->imageHeight;
    we->codecType = DCODEC_H264;
    we->bitrate = ce->bitrate;
    we->frameRate = ce->frameRate;
    we->gsnrData = ce->gsnrData;
    we->recMode = 0;
    we->gpsData = ce->gpsData;
}

}  // namespace

int OpenCodecEngine() {
    if (g_hEngine) return 0;
    g_hEngine = Engine_open(kEngineName, nullptr, nullptr);
    if (!g_hEngine) {
        ERR("Failed to open codec engine %s\n", kEngineName);
        return -1;
    }
    DBG("OpenCodecEngine() successful\n");
    return 0;
}

void CloseCodecEngine() {
    if (!g_hEngine) return;
    Engine_close(g_hEngine);
    g_hEngine = nullptr;
}

Venc1_Handle OpenVideoEncoder(Engine_Handle hEngine, int width, int height, int bitrate, int fps) {
    if (fps < 1) return nullptr;
    VIDENC1_Params params = EncoderParams(width, height, bitrate, fps);
    VIDENC1_Handle hEncode = VIDENC1_create(hEngine, kH264EncName, &params);
    if (!hEncode) {
        ERR("Failed to open video encode algorithm: %s (0x%x)\n", kH264EncName,
            unsigned(Engine_getLastError(hEngine)));
        return nullptr;
    }
    VIDENC1_DynamicParams dyn = EncoderDynParams(width, height, bitrate, fps);
    VIDENC1_Status st;
    for (VIDENC1_Cmd cmd : {XDM_SETPARAMS, XDM_GETBUFINFO}) {
        const XDAS_Int32 status = SendControl(hEncode, cmd, &dyn, &st);
        if (status != XDM_EOK) {
            ERR("XDM_SETPARAMS failed, status=%ld\n", long(status));
            VIDENC1_delete(hEncode);
            return nullptr;
        }
    }
    auto* hVe = new (std::nothrow) Venc1_Object{};
    if (!hVe) {
        DBG("Failed to allocate space for Venc1 Object\n");
        VIDENC1_delete(hEncode);
        return nullptr;
    }
    hVe->hEncode = hEncode;
    hVe->dynParams = dyn;
    hVe->minNumInBufs = st.bufInfo.minNumInBufs;
    hVe->minNumOutBufs = st.bufInfo.minNumOutBufs;
    for (int i = 0; i < XDM_MAX_IO_BUFFERS; ++i) {
        hVe->minInBufSize[i] = st.bufInfo.minInBufSize[i];
        hVe->minOutBufSize[i] = st.bufInfo.minOutBufSize[i];
    }
    return hVe;
}

int InitVideoEncoder(int frameRate, int imageWidth, int imageHeight, int bitrate) {
    if (g_hVe) return 0;
    g_hVe = OpenVideoEncoder(g_hEngine, imageWidth, imageHeight, bitrate, frameRate);
    if (!g_hVe) {
        ERR("failed to OpenVideoEncoder()\n");
        return -1;
    }
    DBG("OpenVideoEncoder:hEncode = imageWidth[%d] imageHeight[%d] fps[%d] bitrate[%d]\n",
        imageWidth, imageHeight, frameRate, bitrate);
    return 0;
}

void CloseVideoEncoder() {
    s_referenceLost = false;  // a new encoder starts on an IDR
    CloseObject(g_hVe, &Venc1_Object::hEncode, VIDENC1_delete);
}

void CloseVideoDecoder() {
    DBG("%s()\n", __func__);
    CloseObject(g_hVd, &Vdec2_Object::hDecode, VIDDEC2_delete);
}

void ClosePhotoEncoder() { CloseObject(g_hIe, &Ienc1_Object::hEncode, IMGENC1_delete); }

void ClosePhotoDecoder() { CloseObject(g_hId, &Idec1_Object::hDecode, IMGDEC1_delete); }

void CloseAudioDecoder() { CloseInstance(g_hSd, SPHDEC1_delete); }

int close_codec() {
    CloseVideoEncoder();
    ClosePhotoEncoder();
    CloseVideoDecoder();
    ClosePhotoDecoder();
    CloseAudioDecoder();
    CloseCodecEngine();
    return 0;
}

int EncodeVideo(CaptureBufferElement* ce, uint8_t* start, int capBufIdx, int isForceI,
                int bitrate) {
    const uint32_t align = g_VideoBuffer.alignByte & 0xFF;
    auto* we = reinterpret_cast<VideoBufferElement*>(GetCurHead(&g_VideoBuffer));
    if (!we) {
        DBG("V enc buffer is full()...\n");
        return ENCODE_VIDEO_RING_FULL;
    }
    FillVideoElement(we, ce);
    if (!g_hVe) {
        DBG("g_hVe is NULL\n");
        return ENCODE_VIDEO_NO_ENCODER;
    }
    // 100 tells the capture thread its IDR request is done: only when the
    // encoder took the request and the frame did come out as an I-frame.
    const bool force = isForceI || s_referenceLost;
    const bool forceTaken = force && ForceIDRFrame(1, bitrate) == 0;
    if (EncodeH264(g_hVe, start, ce->bufSize, VideoData(we), &we->frameSize, &we->frameType,
                   we->imageWidth, we->imageHeight, capBufIdx) == -1) {
        DBG("failed to EncodeH264()\n");
        return ENCODE_VIDEO_FAILED;
    }
    if (force) ForceIDRFrame(0, bitrate);
    // Read before publishing: from then on the writer owns the element.
    const int frameSize = we->frameSize;
    const int frameType = we->frameType;
    // A size beyond the buffer the encoder was given is not a frame.
    const int maxSize = OutBufSize(g_hVe);
    if (frameSize < 1 || frameSize > maxSize) {
        ERR("@@@ zqara we->frameSize over %d[max %d]\n", frameSize, maxSize);
        return ENCODE_VIDEO_BAD_SIZE;
    }
    if (!ValidFrameType(frameType)) {
        ERR("@@@ zqara we->frameType is invalid %d\n", frameType);
        return ENCODE_VIDEO_BAD_TYPE;
    }
    const bool isI = frameType != DVIDEOFRAME_P;
    if (UpdateNextHead(&g_VideoBuffer,
                       ElementLength(sizeof(VideoBufferElement), uint32_t(frameSize), align)) < 0) {
        DBG("V enc buffer is full()...\n");
        s_referenceLost = true;
        return ENCODE_VIDEO_RING_FULL;
    }
    if (isI) s_referenceLost = false;
    return isForceI && forceTaken && isI ? ENCODE_VIDEO_FORCED_IDR : ENCODE_VIDEO_OK;
}

int EncodeH264(Venc1_Handle hVe, uint8_t* in, int /*inSize*/, uint8_t* out, int* frameSize,
               int* frameType, int width, int height, int capBufIdx) {
    // The planes lie one after the other in the capture frame (NV12: luma,
    // then chroma), each of the size the encoder asked for.
    IVIDEO1_BufDescIn inDesc{};
    inDesc.numBufs = hVe->minNumInBufs;
    inDesc.frameWidth = width;
    inDesc.frameHeight = height;
    inDesc.framePitch = width;
    long offset = 0;
    for (int i = 0; i < hVe->minNumInBufs && i < XDM_MAX_IO_BUFFERS; ++i) {
        inDesc.bufDesc[i].buf = reinterpret_cast<XDAS_Int8*>(in + offset);
        inDesc.bufDesc[i].bufSize = hVe->minInBufSize[i];
        offset += hVe->minInBufSize[i];
    }
    XDAS_Int8* outBuf = reinterpret_cast<XDAS_Int8*>(out);
    XDAS_Int32 outSize = OutBufSize(hVe);
    XDM_BufDesc outDesc{&outBuf, 1, &outSize};
    VIDENC1_InArgs inArgs{kInArgsSize, capBufIdx + 1, 0};
    VIDENC1_OutArgs outArgs{};
    outArgs.size = kOutArgsSize;
    const XDAS_Int32 status = VIDENC1_process(hVe->hEncode, &inDesc, &outDesc, &inArgs, &outArgs);
    if (status != XDM_EOK) {
        ERR("VIDENC1_process() failed with a fatal error (%ld ext: %#lx)\n", long(status),
            static_cast<unsigned long>(static_cast<uint32_t>(outArgs.extendedError)));
        return -1;
    }
    *frameSize = outArgs.bytesGenerated;
    *frameType = RecordFrameType(outArgs.encodedFrameType);
    return 0;
}

int H264EncAlgControl(int force, int bitrate) {
    if (!g_hVe || !g_hVe->hEncode) {
        DBG("hEncodePtr is NULL\n");
        return -1;
    }
    // Every change starts from the parameters of the creation.
    VIDENC1_DynamicParams dyn = g_hVe->dynParams;
    dyn.forceFrame = force ? IVIDEO_IDR_FRAME : IVIDEO_NA_FRAME;
    dyn.targetBitRate = bitrate;
    return ChangeParams(g_hVe->hEncode, XDM_SETPARAMS, &dyn) ? 0 : -1;
}

int ForceIDRFrame(int force, int bitrate) {
    if (H264EncAlgControl(force, bitrate) == 0) return 0;
    DBG("failed to H264EncAlgControl()\n");
    return -1;
}

int Venc1Reset(int width, int height, int bitrate, int fps) {
    if (!g_hVe) {
        DBG("ERROR : hVe is NULL\n");
        return -1;
    }
    if (!g_hVe->hEncode) {
        DBG("ERROR : hVe->hEncode is NULL\n");
        return -2;
    }
    VIDENC1_DynamicParams dyn{};
    dyn.size = kParamsSize;
    dyn.inputHeight = height;
    dyn.inputWidth = width;
    dyn.targetBitRate = bitrate < 0 ? 0 : bitrate;
    dyn.intraFrameInterval = fps;
    dyn.generateHeader = XDM_ENCODE_AU;
    dyn.captureWidth = 0;
    dyn.targetFrameRate = dyn.refFrameRate = fps * 1000;
    dyn.interFrameInterval = 1;
    return ChangeParams(g_hVe->hEncode, XDM_RESET, &dyn) ? 0 : -3;
}

int OpenAudioEncoder() {
    SPHENC1_Params params{};
    params.size = 20;
    params.frameSize = 160;  // samples
    params.compandingLaw = ISPEECH1_PCM_COMPAND_ALAW;
    g_hSe = SPHENC1_create(g_hEngine, kSpeechEncName, &params);
    if (!g_hSe) {
        DBG("Can't open speech encoder\n");
        return -1;
    }
    return 0;
}

int EncodeAudio(const uint8_t* in, int inBytes, uint8_t* out, int* outBytes) {
    XDM1_BufDesc inBufs{};
    inBufs.numBufs = 1;
    inBufs.descs[0].buf = reinterpret_cast<XDAS_Int8*>(const_cast<uint8_t*>(in));
    inBufs.descs[0].bufSize = inBytes;
    XDM1_BufDesc outBufs{};
    outBufs.numBufs = 1;
    outBufs.descs[0].buf = reinterpret_cast<XDAS_Int8*>(out);
    outBufs.descs[0].bufSize = *outBytes;
    SPHENC1_InArgs inArgs{};
    inArgs.size = 16;
    SPHENC1_OutArgs outArgs{};
    outArgs.size = 8;
    const XDAS_Int32 status = SPHENC1_process(g_hSe, &inBufs, &outBufs, &inArgs, &outArgs);
    if (status != XDM_EOK) {
        ERR("SPHENC1_process() failed, status=%ld\n", long(status));
        return -1;
    }
    *outBytes = inBytes / 2;  // one A-law byte per sample
    return 0;
}

void CloseAudioEncoder() { CloseInstance(g_hSe, SPHENC1_delete); }
