// The codec manager over the codec engine (see codecmgr.h).
#define TRACE_TAG "CODECMGR"
#include "media/codecmgr.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "board/paths.h"
#include "board/cardwrite.h"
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

// A descriptor of one buffer, as the speech codecs take their data.
XDM1_BufDesc OneBuffer(const uint8_t* buf, int bytes) {
    XDM1_BufDesc d{};
    d.numBufs = 1;
    d.descs[0].buf = reinterpret_cast<XDAS_Int8*>(const_cast<uint8_t*>(buf));
    d.descs[0].bufSize = bytes;
    return d;
}

// The minimum buffer counts and sizes a codec asked for, into its object.
template <typename Object>
void TakeBufInfo(Object* o, const XDM_AlgBufInfo& info) {
    o->minNumInBufs = info.minNumInBufs;
    o->minNumOutBufs = info.minNumOutBufs;
    for (int i = 0; i < XDM_MAX_IO_BUFFERS; ++i) {
        o->minInBufSize[i] = info.minInBufSize[i];
        o->minOutBufSize[i] = info.minOutBufSize[i];
    }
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
    TakeBufInfo(hVe, st.bufInfo);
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
    XDM1_BufDesc inBufs = OneBuffer(in, inBytes);
    XDM1_BufDesc outBufs = OneBuffer(out, *outBytes);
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
// ---------------------------------------------------------------------------
// Still-image codecs and decoders.

namespace {

constexpr char kH264DecName[] = "h264dec";
constexpr char kJpegEncName[] = "jpegenc";
constexpr char kJpegDecName[] = "jpegdec";
constexpr char kSpeechDecName[] = "g711dec";

// A control call with its status record zeroed and sized.
template <typename Control, typename Handle, typename Dyn, typename Status>
XDAS_Int32 ControlCall(Control control, Handle h, XDAS_Int32 cmd, Dyn* dyn, Status* st,
                       int statusSize) {
    *st = Status{};
    st->size = statusSize;
    return control(h, cmd, dyn, st);
}

// The steps an open routine takes after creating its instance: the dynamic
// parameters (XDM_SETPARAMS), the buffer sizes (XDM_GETBUFINFO), then a
// zeroed object holding those sizes. nullptr after the message: `report`
// prints a failed control's, with its command and status.
template <typename Object, typename Control, typename Handle, typename Dyn, typename Status,
          typename Report>
Object* NewCodecObject(Control control, Handle h, Dyn* dyn, Status* st, int statusSize,
                       const char* kind, Report report) {
    for (const XDAS_Int32 cmd : {XDAS_Int32(XDM_SETPARAMS), XDAS_Int32(XDM_GETBUFINFO)}) {
        const XDAS_Int32 status = ControlCall(control, h, cmd, dyn, st, statusSize);
        if (status != XDM_EOK) {
            report(cmd, status);
            return nullptr;
        }
    }
    auto* o = new (std::nothrow) Object{};
    if (!o) {
        DBG("Failed to allocate space for %s Object\n", kind);
        return nullptr;
    }
    TakeBufInfo(o, st->bufInfo);
    return o;
}

// An instance that is deleted unless the open routine keeps it.
template <typename Obj>
using Instance = std::unique_ptr<Obj, void (*)(Obj*)>;

// Lays `count` buffers of `sizes` one after the other from `base` into a
// descriptor. None reaches past the caller's `room` bytes: a buffer that
// would is declared shorter, one past the end empty (the codec then refuses
// the call instead of writing where it must not).
XDM1_BufDesc LayOut(int count, const XDAS_Int32* sizes, const uint8_t* base, long room) {
    XDM1_BufDesc d{};
    d.numBufs = std::clamp(count, 0, XDM_MAX_IO_BUFFERS);
    long offset = 0;
    for (int i = 0; i < d.numBufs; ++i) {
        const long at = std::min(offset, room);
        const long size = std::clamp<long>(sizes[i], 0, room - at);
        d.descs[i].buf = reinterpret_cast<XDAS_Int8*>(const_cast<uint8_t*>(base)) + at;
        d.descs[i].bufSize = XDAS_Int32(size);
        offset += std::max<XDAS_Int32>(sizes[i], 0);
    }
    return d;
}

bool FatalError(XDAS_Int32 extendedError) { return (extendedError & XDM_FATALERROR) != 0; }

// "<number>_<yyyymmdd>_<hhmmss>.jpg" in the card's photo folder, from the
// local time of the frame.
std::string PhotoFileName(int fileNumber, timeval stamp) {
    const time_t sec = stamp.tv_sec;
    struct tm local {};
    localtime_r(&sec, &local);
    char name[96];
    std::snprintf(name, sizeof name, "%s/%s/%010d_%04d%02d%02d_%02d%02d%02d.jpg",
                  "/media/mmcblk0p1", "photo", fileNumber, local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

}  // namespace

Vdec2_Handle OpenVideoDecoder(Engine_Handle hEngine) {
    DBG("%s(%p)\n", "OpenVideoDecoder", static_cast<void*>(hEngine));
    VIDDEC2_Params params = VIDDEC2_PARAMS;
    params.size = 28;
    params.maxHeight = 1088;
    params.maxWidth = 1920;
    params.maxFrameRate = 30000;
    params.maxBitRate = 6000000;
    params.dataEndianness = XDM_BYTE;
    params.forceChromaFormat = XDM_YUV_420SP;
    Instance<VIDDEC2_Obj> hDecode(VIDDEC2_create(hEngine, kH264DecName, &params), VIDDEC2_delete);
    if (!hDecode) {
        DBG("Failed to open video decode algorithm\n");
        DBG("params %p, size %ld, maxHeight %ld, maxWidth %ld, maxFrameRate %ld, maxBitRate %ld, "
            "dataEndianness %ld, forceChromaFormat %ld\n",
            static_cast<void*>(&params), long(params.size), long(params.maxHeight),
            long(params.maxWidth), long(params.maxFrameRate), long(params.maxBitRate),
            long(params.dataEndianness), long(params.forceChromaFormat));
        return nullptr;
    }
    VIDDEC2_DynamicParams dyn{};
    dyn.size = 28;
    VIDDEC2_Status st;
    auto* hVd = NewCodecObject<Vdec2_Object>(
        VIDDEC2_control, hDecode.get(), &dyn, &st, 184, "Vdec2",
        [](XDAS_Int32 cmd, XDAS_Int32 status) {
            if (cmd == XDM_SETPARAMS)
                DBG("XDM_SETPARAMS failed, status=%ld\n", long(status));
            else
                DBG("XDM_GETBUFINFO failed, status=%ld\n", long(status));
        });
    if (!hVd) return nullptr;
    hVd->maxNumDisplayBufs = st.maxNumDisplayBufs;
    hVd->hDecode = hDecode.release();
    return hVd;
}

int InitVideoDecoder() {
    if (g_hVd) {
        DBG("Already VideoDecoder opened\n");
        return 0;
    }
    g_hVd = OpenVideoDecoder(g_hEngine);
    if (!g_hVd) {
        ERR("failed to OpenVideoDecoder()\n");
        return -1;
    }
    return 0;
}

int DecodeH264(Vdec2_Handle hVd, const uint8_t* in, int inBytes, uint8_t* out, int outSize) {
    if (!hVd || !hVd->hDecode) return -1;
    XDM1_BufDesc inDesc = LayOut(hVd->minNumInBufs, hVd->minInBufSize, in, inBytes);
    // The planes go into fixed slots of the output buffer, as far as it
    // reaches.
    XDAS_Int32 slots[XDM_MAX_IO_BUFFERS];
    std::fill(std::begin(slots), std::end(slots), VDEC_OUT_BUF_SIZE);
    XDM1_BufDesc outDesc = LayOut(hVd->minNumOutBufs, slots, out, outSize);
    VIDDEC2_InArgs inArgs{12, inBytes, 1};
    VIDDEC2_OutArgs outArgs{};
    outArgs.size = 1952;
    const XDAS_Int32 status = VIDDEC2_process(hVd->hDecode, &inDesc, &outDesc, &inArgs, &outArgs);
    if (status == XDM_EOK) return 0;
    if (FatalError(outArgs.extendedError))
        DBG("VIDDEC2_process() failed with error (%d ext: 0x%x)\n", int(status),
            unsigned(outArgs.extendedError));
    else
        DBG("VIDDEC2_process() non-fatal error (%d ext: 0x%x)\n", int(status),
            unsigned(outArgs.extendedError));
    return -1;
}

int DecodeVideo(const uint8_t* frame, int frameBytes, uint8_t* out, int outSize) {
    if (!g_hVd) {
        DBG("g_hVd is NULL\n");
        return 3;
    }
    if (DecodeH264(g_hVd, frame, frameBytes, out, outSize) == -1) {
        // The stream has to start again from an opened decoder.
        CloseVideoDecoder();
        return 4;
    }
    return 0;
}


Ienc1_Handle OpenPhotoEncoder(Engine_Handle hEngine, int width, int height, int quality) {
    IMGENC1_Params params = IMGENC1_PARAMS;
    params.size = 24;
    params.maxHeight = (height + 15) / 16 * 16;
    params.maxWidth = width;
    params.maxScans = 0;
    params.dataEndianness = XDM_BYTE;
    params.forceChromaFormat = XDM_YUV_420P;
    Instance<IMGENC1_Obj> hEncode(IMGENC1_create(hEngine, kJpegEncName, &params), IMGENC1_delete);
    if (!hEncode) {
        ERR("error: can't open codec %s (0x%X)\n", kJpegEncName,
            unsigned(Engine_getLastError(hEngine)));
        return nullptr;
    }
    IMGENC1_DynamicParams dyn = IMGENC1_DYNAMICPARAMS;
    dyn.size = 32;
    dyn.numAU = 0;
    dyn.inputChromaFormat = XDM_YUV_420SP;
    dyn.inputHeight = height;
    dyn.inputWidth = width;
    dyn.captureWidth = width;
    dyn.generateHeader = XDM_ENCODE_AU;
    dyn.qValue = quality;
    IMGENC1_Status st;
    auto* hIe = NewCodecObject<Ienc1_Object>(
        IMGENC1_control, hEncode.get(), &dyn, &st, 160, "Ienc1",
        [](XDAS_Int32 cmd, XDAS_Int32 status) {
            if (cmd == XDM_SETPARAMS)
                DBG("could not set PARAMS: 0x%lX\n", static_cast<unsigned long>(uint32_t(status)));
            else
                DBG("XDM_GETBUFINFO failed, status=%d\n", int(status));
        });
    if (!hIe) return nullptr;
    hIe->hEncode = hEncode.release();
    return hIe;
}

int InitPhotoEncoder(int width, int height, int quality) {
    if (g_hIe) return 0;
    g_hIe = OpenPhotoEncoder(g_hEngine, width, height, quality);
    if (!g_hIe) {
        ERR("failed to OpenPhotoEncoder()\n");
        return -1;
    }
    DBG("OpenPhotoEncoder(), width=%d, height=%d, qvalue=%d\n", width, height, quality);
    return 0;
}

int EncodeJpeg(Ienc1_Handle hIe, const uint8_t* in, int inBytes, uint8_t* out, int outSize,
               int* bytesGenerated) {
    if (!hIe || !hIe->hEncode) return -1;
    XDM1_BufDesc inDesc = LayOut(hIe->minNumInBufs, hIe->minInBufSize, in, inBytes);
    XDM1_BufDesc outDesc = LayOut(hIe->minNumOutBufs, hIe->minOutBufSize, out, outSize);
    IMGENC1_InArgs inArgs{4};
    IMGENC1_OutArgs outArgs{};
    outArgs.size = 16;
    const XDAS_Int32 status = IMGENC1_process(hIe->hEncode, &inDesc, &outDesc, &inArgs, &outArgs);
    if (status != XDM_EOK) {
        DBG("Encoder frame processing FAILED, status = 0x%lx, extendedError = 0x%lx\n",
            static_cast<unsigned long>(uint32_t(status)),
            static_cast<unsigned long>(uint32_t(outArgs.extendedError)));
        return -1;
    }
    *bytesGenerated = outArgs.bytesGenerated;
    return 0;
}

int EncodePhoto(const CaptureBufferElement* ce, const uint8_t* frame, int /*capBufIdx*/,
                int fileNumber) {
    // The ring's head element is scratch space: the JPEG is written from its
    // first byte and never published. The room a head is guaranteed bounds
    // it, so no unread frame is touched.
    uint8_t* scratch = GetCurHead(&g_VideoBuffer);
    if (!scratch) {
        DBG("J enc buffer is full()...\n");
        return -1;
    }
    int size = 0;
    if (EncodeJpeg(g_hIe, frame, ce->bufSize, scratch, int(g_VideoBuffer.maxEncodeBytes), &size) !=
        0) {
        DBG("failed to EncodeJpeg\n");
        return -1;
    }
    const std::string name = PhotoFileName(fileNumber, ce->timestamp);
    const std::string path = BoardPath(name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        DBG("failed to open %s\n", name.c_str());
        return -1;
    }
    const ssize_t n = board::CardWrite(fd, scratch, size_t(size));
    if (close(fd) != 0 || n != size) {
        DBG("failed write jpeg.. %d\n", int(n));
        unlink(path.c_str());  // no cut-off photo stays on the card
        return -1;
    }
    DBG("JPEG [%s] encoding... successful\n", name.c_str());
    return 0;
}


Idec1_Handle OpenPhotoDecoder(Engine_Handle hEngine) {
    if (!hEngine) DBG("hEngine is NULL\n");
    IMGDEC1_Params params = IMGDEC1_PARAMS;
    params.size = 24;
    params.maxHeight = 1632;
    params.maxWidth = 2176;
    params.maxScans = 15;
    params.dataEndianness = XDM_BYTE;
    params.forceChromaFormat = XDM_YUV_420SP;
    Instance<IMGDEC1_Obj> hDecode(IMGDEC1_create(hEngine, kJpegDecName, &params), IMGDEC1_delete);
    if (!hDecode) {
        DBG("can't open codec jpegdec\n");
        return nullptr;
    }
    IMGDEC1_DynamicParams dyn = IMGDEC1_DYNAMICPARAMS;
    dyn.size = 16;
    dyn.numAU = 0;
    dyn.decodeHeader = XDM_DECODE_AU;
    dyn.displayWidth = 0;
    IMGDEC1_Status st;
    auto* hId = NewCodecObject<Idec1_Object>(
        IMGDEC1_control, hDecode.get(), &dyn, &st, 180, "Idec1", [](XDAS_Int32 cmd, XDAS_Int32) {
            if (cmd == XDM_SETPARAMS)
                DBG("XDM_SETPARAMS control failed\n");
            else
                DBG("XDM_GETBUFINFO control failed\n");
        });
    if (!hId) return nullptr;
    hId->hDecode = hDecode.release();
    return hId;
}

int InitPhotoDecoder() {
    ClosePhotoDecoder();  // a new decoder replaces the old one, which is not lost
    g_hId = OpenPhotoDecoder(g_hEngine);
    if (!g_hId) {
        ERR("failed to OpenPhotoDecoder()\n");
        return -1;
    }
    return 0;
}

int DecodePhoto(const uint8_t* in, int inBytes, uint8_t* out, int outSize) {
    if (!g_hId || !g_hId->hDecode) return -1;
    XDM1_BufDesc inDesc = LayOut(1, g_hId->minInBufSize, in, inBytes);
    XDM1_BufDesc outDesc = LayOut(g_hId->minNumOutBufs, g_hId->minOutBufSize, out, outSize);
    IMGDEC1_InArgs inArgs{8, inBytes};
    IMGDEC1_OutArgs outArgs{};
    outArgs.size = 20;
    const XDAS_Int32 status = IMGDEC1_process(g_hId->hDecode, &inDesc, &outDesc, &inArgs, &outArgs);
    if (status == XDM_EOK) return 0;
    if (FatalError(outArgs.extendedError))
        DBG("IMGDEC1_process() failed with error (%d ext: 0x%x), %u\n", int(status),
            unsigned(outArgs.extendedError), unsigned(outArgs.bytesConsumed));
    else
        DBG("IMGDEC1_process() non-fatal error 0x%x\n", unsigned(outArgs.extendedError));
    return -1;
}


int OpenAudioDecoder() {
    DBG("%s\n", "OpenAudioDecoder");
    CloseAudioDecoder();  // a new decoder replaces the old one, which is not lost
    SPHDEC1_Params params{};
    params.size = 16;
    params.compandingLaw = ISPEECH1_PCM_COMPAND_ALAW;
    g_hSd = SPHDEC1_create(g_hEngine, kSpeechDecName, &params);
    if (!g_hSd) {
        DBG("Can't open speech decode algorithm\n");
        return -1;
    }
    return 0;
}

int DecodeAudio(const uint8_t* in, int inBytes, uint8_t* out, int outBytes,
                G711DecodeState* state) {
    XDM1_BufDesc inBufs = OneBuffer(in, inBytes);
    XDM1_BufDesc outBufs = OneBuffer(out, outBytes);
    SPHDEC1_InArgs inArgs{};
    inArgs.size = 16;
    SPHDEC1_OutArgs outArgs{};
    outArgs.size = 8;
    const XDAS_Int32 status = SPHDEC1_process(g_hSd, &inBufs, &outBufs, &inArgs, &outArgs);
    if (status != XDM_EOK) {
        DBG("SPHDEC1_process() failed with error (%d ext: 0x%x)\n", int(status),
            unsigned(outArgs.extendedError));
        return -1;
    }
    if (state) {
        state->frameSize = inBytes;
        state->decodedSize = 2 * inBytes;  // one 16-bit sample per A-law byte
    }
    return 0;
}

