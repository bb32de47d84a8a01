// The host's codec engine, continued: the H.264 decoder "h264dec", the JPEG
// encoder "jpegenc" and decoder "jpegdec", and the G.711 A-law decoder
// "g711dec". This layer checks the records the recorder hands over (sizes,
// formats, buffers) and leaves the coding to the back-ends
// (kit/still_codecs.h, kit/g711.h). A buffer a codec writes is never used
// past the size its descriptor gives.
#include <cstring>
#include <memory>

#include "kit/g711.h"
#include "kit/host_state.h"
#include "kit/still_codecs.h"

using kit::Op;

// dyn holds the defaults from creation until a SETPARAMS replaces it; the instance owns its
// decoder.
struct VIDDEC2_Obj {
    VIDDEC2_Params params{};
    VIDDEC2_DynamicParams dyn{};
    std::unique_ptr<kit::H264Decoder> codec;
};

// No dynamic parameters are copied at creation, so process refuses every picture until a SETPARAMS
// has succeeded.
struct IMGENC1_Obj {
    IMGENC1_Params params{};
    IMGENC1_DynamicParams dyn{};
    bool haveDyn = false;
};

// dyn starts as IMGDEC1_DYNAMICPARAMS and is replaced by each accepted SETPARAMS.
struct IMGDEC1_Obj {
    IMGDEC1_Params params{};
    IMGDEC1_DynamicParams dyn{};
};

// Holds the companding law from creation, which SPHDEC1_create accepts only as A-law.
struct SPHDEC1_Obj {
    XDAS_Int32 law;
};

// The remaining defaults are also positional in each struct's field order.
const VIDDEC2_Params VIDDEC2_PARAMS = {
    sizeof(VIDDEC2_Params), 576, 720, 30000, 4000000, XDM_BYTE, XDM_YUV_420SP,
};
const VIDDEC2_DynamicParams VIDDEC2_DYNAMICPARAMS = {
    sizeof(VIDDEC2_DynamicParams), XDM_DECODE_AU, 0, 0, 0, 0, 0,
};
const IMGENC1_Params IMGENC1_PARAMS = {
    sizeof(IMGENC1_Params), 576, 720, 0, XDM_BYTE, XDM_YUV_420P,
};
const IMGENC1_DynamicParams IMGENC1_DYNAMICPARAMS = {
    sizeof(IMGENC1_DynamicParams), 0, XDM_YUV_420SP, 576, 720, 0, XDM_ENCODE_AU, 75,
};
const IMGDEC1_Params IMGDEC1_PARAMS = {
    sizeof(IMGDEC1_Params), 576, 720, 15, XDM_BYTE, XDM_YUV_420SP,
};
const IMGDEC1_DynamicParams IMGDEC1_DYNAMICPARAMS = {
    sizeof(IMGDEC1_DynamicParams), 0, XDM_DECODE_AU, 0,
};

namespace {

// The extendedError for injected failures and for a GETBUFINFO with no status.
constexpr XDAS_Int32 kFailed = XDM_FATALERROR;

// The creation steps every codec shares: the engine, the algorithm's name,
// the parameters, an injected failure; then `make` builds the instance.
template <typename Make>
auto Create(Engine_Handle engine, const char* name, const char* algorithm, bool valid, Op op,
            Make make) -> decltype(make()) {
    // A null engine records no error; a wrong name gives Engine_ENOTFOUND before the parameters
    // matter.
    if (!engine) return nullptr;
    if (!name || std::strcmp(name, algorithm) != 0) {
        kit::detail::setEngineError(engine, Engine_ENOTFOUND);
        return nullptr;
    }
    // Invalid parameters short-circuit before takeFailure and make; a make that returns nullptr
    // also ends as Engine_ECODECCREATE.
    auto* h = valid && !kit::detail::takeFailure(op) ? make() : nullptr;
    if (!h) {
        kit::detail::setEngineError(engine, Engine_ECODECCREATE);
        return nullptr;
    }
    // Only instances that were created are counted, and Delete takes each one off again.
    kit::detail::countInstance(1);
    return h;
}

template <typename Obj>
void Delete(Obj* h) {
    // A null handle is not uncounted, and deleting it does nothing.
    if (h) kit::detail::countInstance(-1);
    delete h;
}

// XDM_SETPARAMS (`set` gives the codec's extendedError) and XDM_GETBUFINFO
// (`info` fills the status); other commands are not supported.
template <typename Status, typename Set, typename Info>
XDAS_Int32 Control(XDAS_Int32 cmd, Status* status, Set set, Info info) {
    XDAS_Int32 ext = 0;
    if (cmd == XDM_SETPARAMS) {
        // An injected failure skips set entirely, so the instance keeps its parameters.
        ext = kit::detail::takeFailure(Op::SetParams) ? kFailed : set();
    } else if (cmd == XDM_GETBUFINFO) {
        if (kit::detail::takeFailure(Op::GetBufInfo) || !status)
            ext = kFailed;
        else
            info(*status);
    } else {
        // Unsupported commands return before status is touched.
        return XDM_EUNSUPPORTED;
    }
    // status is optional for SETPARAMS, where only the return value reports the outcome.
    if (status) status->extendedError = ext;
    return ext ? XDM_EFAIL : XDM_EOK;
}

// Buffer i of a descriptor when it is there, else nullptr.
const XDM1_SingleBufDesc* Buffer(const XDM1_BufDesc* d, int i) {
    // Both the descriptor's own count and the array capacity bound i; a null pointer or a negative
    // size makes the buffer count as absent.
    if (!d || i >= d->numBufs || i >= XDM_MAX_IO_BUFFERS || !d->descs[i].buf ||
        d->descs[i].bufSize < 0)
        return nullptr;
    return &d->descs[i];
}

// The input of a decoder: numBytes of its first buffer.
const uint8_t* Input(const XDM1_BufDesc* in, XDAS_Int32 numBytes) {
    const XDM1_SingleBufDesc* b = Buffer(in, 0);
    // numBytes must lie in 1 to bufSize: with a 4096-byte buffer, 5000 bytes or 0 bytes give
    // nullptr.
    if (!b || numBytes <= 0 || numBytes > b->bufSize) return nullptr;
    return reinterpret_cast<const uint8_t*>(b->buf);
}

// A decoder's picture goes into the first two output buffers.
bool Output(const XDM1_BufDesc* out, kit::Nv12Out& pic) {
    const XDM1_SingleBufDesc* luma = Buffer(out, 0);
    const XDM1_SingleBufDesc* chroma = Buffer(out, 1);
    if (!luma || !chroma) return false;
    pic.luma = reinterpret_cast<uint8_t*>(luma->buf);
    // The room of each plane goes to the decoder, so it can keep its writes inside the
    // descriptor's size.
    pic.lumaRoom = luma->bufSize;
    pic.chroma = reinterpret_cast<uint8_t*>(chroma->buf);
    pic.chromaRoom = chroma->bufSize;
    return true;
}

// The decoders' output planes at their largest picture.
void Nv12BufInfo(int maxWidth, int maxHeight, XDM_AlgBufInfo& info) {
    // The pitch is rounded up to even and the chroma lines rounded up; at 721x481 this gives 722,
    // 347282 luma bytes and 174002 chroma bytes.
    const int pitch = (maxWidth + 1) & ~1;
    // Only the output fields are set; callers zero the record and set the input fields themselves.
    info.minNumOutBufs = 2;
    info.minOutBufSize[0] = pitch * maxHeight;
    info.minOutBufSize[1] = pitch * ((maxHeight + 1) / 2);
}

bool ValidMax(XDAS_Int32 maxWidth, XDAS_Int32 maxHeight) {
    // The same 8192 limit applies to all three picture codecs.
    return maxWidth > 0 && maxHeight > 0 && maxWidth <= 8192 && maxHeight <= 8192;
}

// A captureWidth of 0 means the rows are packed at inputWidth.
int Pitch(const IMGENC1_DynamicParams& d) { return d.captureWidth ? d.captureWidth : d.inputWidth; }

}  // namespace

// --- h264dec ---------------------------------------------------------------

VIDDEC2_Handle VIDDEC2_create(Engine_Handle engine, const char* name, VIDDEC2_Params* params) {
    // The decoder accepts only NV12 as its forced output format.
    const bool valid = params && ValidMax(params->maxWidth, params->maxHeight) &&
                       params->forceChromaFormat == XDM_YUV_420SP;
    return Create(engine, name, "h264dec", valid, Op::VideoDecCreate, [&]() -> VIDDEC2_Handle {
        auto h = std::make_unique<VIDDEC2_Obj>();
        h->params = *params;
        h->dyn = VIDDEC2_DYNAMICPARAMS;
        h->codec = kit::MakeH264Decoder();
        // When no decoder can be made, the unique_ptr frees the object and Create reports
        // Engine_ECODECCREATE.
        return h->codec ? h.release() : nullptr;
    });
}

XDAS_Int32 VIDDEC2_control(VIDDEC2_Handle h, XDAS_Int32 cmd, VIDDEC2_DynamicParams* params,
                           VIDDEC2_Status* status) {
    if (!h) return XDM_EFAIL;
    return Control(
        cmd, status,
        [&]() -> XDAS_Int32 {
            // Only whole access units with displayWidth 0 are accepted; anything else keeps the
            // previous parameters.
            if (!params || params->decodeHeader != XDM_DECODE_AU || params->displayWidth != 0)
                return XDM_UNSUPPORTEDPARAM;
            h->dyn = *params;
            return 0;
        },
        [&](VIDDEC2_Status& st) {
            st.bufInfo = XDM_AlgBufInfo{};
            st.bufInfo.minNumInBufs = 1;
            // The input minimum is one raw picture at the maximum size, 622080 bytes at 720x576.
            st.bufInfo.minInBufSize[0] = h->params.maxWidth * h->params.maxHeight * 3 / 2;
            Nv12BufInfo(h->params.maxWidth, h->params.maxHeight, st.bufInfo);
            // At most one picture is shown per call.
            st.maxNumDisplayBufs = 1;
        });
}

XDAS_Int32 VIDDEC2_process(VIDDEC2_Handle h, XDM1_BufDesc* inBufs, XDM1_BufDesc* outBufs,
                           VIDDEC2_InArgs* inArgs, VIDDEC2_OutArgs* outArgs) {
    if (!h || !inArgs || !outArgs) return XDM_EFAIL;
    // The outputs are cleared first, so every failed call reports nothing consumed and no picture.
    outArgs->bytesConsumed = 0;
    outArgs->outputID = 0;
    outArgs->displayBufs = IVIDEO1_BufDesc{};
    const uint8_t* au = Input(inBufs, inArgs->numBytes);
    kit::Nv12Out pic{};
    bool shown = false;
    XDAS_Int32 ext = 0;
    // The buffers are checked before takeFailure, so bad buffers do not use up an injected
    // failure.
    if (!au || !Output(outBufs, pic))
        ext = XDM_UNSUPPORTEDINPUT;
    else if (kit::detail::takeFailure(Op::VideoDecProcess))
        ext = kFailed;
    else
        ext = h->codec->decode(au, inArgs->numBytes, h->params.maxWidth, h->params.maxHeight, pic,
                               &shown);
    outArgs->extendedError = ext;
    if (ext) return XDM_EFAIL;
    // On success the whole input counts as consumed.
    outArgs->bytesConsumed = inArgs->numBytes;
    // A call that shows no picture still succeeds, with outputID 0 and an empty display
    // descriptor.
    if (shown) {
        outArgs->outputID = inArgs->inputID;
        IVIDEO1_BufDesc& d = outArgs->displayBufs;
        d.numBufs = 2;
        d.frameWidth = pic.width;
        d.frameHeight = pic.height;
        d.framePitch = pic.pitch;
        // The plane sizes follow the decoder's pitch, with the chroma lines rounded up as in
        // Nv12BufInfo.
        d.bufDesc[0] = {reinterpret_cast<XDAS_Int8*>(pic.luma), pic.pitch * pic.height, 0};
        d.bufDesc[1] = {reinterpret_cast<XDAS_Int8*>(pic.chroma), pic.pitch * ((pic.height + 1) / 2),
                        0};
        d.chromaFormat = XDM_YUV_420SP;
    }
    return XDM_EOK;
}

void VIDDEC2_delete(VIDDEC2_Handle h) { Delete(h); }

// --- jpegenc ---------------------------------------------------------------

IMGENC1_Handle IMGENC1_create(Engine_Handle engine, const char* name, IMGENC1_Params* params) {
    // Creation needs XDM_YUV_420P as forceChromaFormat, while SETPARAMS below accepts only NV12
    // input.
    const bool valid = params && ValidMax(params->maxWidth, params->maxHeight) &&
                       params->forceChromaFormat == XDM_YUV_420P;
    return Create(engine, name, "jpegenc", valid, Op::ImageEncCreate, [&] {
        auto* h = new IMGENC1_Obj;
        h->params = *params;
        return h;
    });
}

XDAS_Int32 IMGENC1_control(IMGENC1_Handle h, XDAS_Int32 cmd, IMGENC1_DynamicParams* params,
                           IMGENC1_Status* status) {
    if (!h) return XDM_EFAIL;
    return Control(
        cmd, status,
        [&]() -> XDAS_Int32 {
            // NV12 in, whole pictures, even sizes within the creation's.
            const IMGENC1_DynamicParams* d = params;
            // captureWidth may be 0 (packed rows); otherwise it must be even and at least
            // inputWidth, and qValue must lie in 1 to 100.
            if (!d || d->inputChromaFormat != XDM_YUV_420SP || d->numAU != 0 ||
                d->inputWidth <= 0 || d->inputWidth > h->params.maxWidth || d->inputWidth % 2 ||
                d->inputHeight <= 0 || d->inputHeight > h->params.maxHeight ||
                d->inputHeight % 2 || (d->captureWidth && d->captureWidth < d->inputWidth) ||
                d->captureWidth % 2 || d->qValue < 1 || d->qValue > 100)
                return XDM_UNSUPPORTEDPARAM;
            h->dyn = *d;
            h->haveDyn = true;
            return 0;
        },
        [&](IMGENC1_Status& st) {
            // Before any SETPARAMS the maximum size is used, with the pitch equal to the width.
            const int w = h->haveDyn ? h->dyn.inputWidth : h->params.maxWidth;
            const int ht = h->haveDyn ? h->dyn.inputHeight : h->params.maxHeight;
            const int pitch = h->haveDyn ? Pitch(h->dyn) : w;
            st.bufInfo = XDM_AlgBufInfo{};
            st.bufInfo.minNumInBufs = 2;
            // The input planes are sized by pitch, not width: a captureWidth of 768 at height 576
            // asks for 442368 luma bytes.
            st.bufInfo.minInBufSize[0] = pitch * ht;
            st.bufInfo.minInBufSize[1] = pitch * ht / 2;
            st.bufInfo.minNumOutBufs = 1;
            st.bufInfo.minOutBufSize[0] = w * ht * 2;  // ample for any quality
        });
}

XDAS_Int32 IMGENC1_process(IMGENC1_Handle h, XDM1_BufDesc* inBufs, XDM1_BufDesc* outBufs,
                           IMGENC1_InArgs* inArgs, IMGENC1_OutArgs* outArgs) {
    if (!h || !inArgs || !outArgs) return XDM_EFAIL;
    // The outputs are cleared first, so every failed call reports no bytes.
    outArgs->bytesGenerated = 0;
    outArgs->currentAU = 0;
    const XDM1_SingleBufDesc* luma = Buffer(inBufs, 0);
    const XDM1_SingleBufDesc* chroma = Buffer(inBufs, 1);
    const XDM1_SingleBufDesc* out = Buffer(outBufs, 0);
    const IMGENC1_DynamicParams& d = h->dyn;
    // Without a SETPARAMS dyn is still zeroed, so this is 0, but the haveDyn test rejects that
    // case first.
    const long lumaBytes = long(Pitch(d)) * d.inputHeight;
    XDAS_Int32 ext = 0;
    int bytes = 0;
    // Only the plane sizes are checked here, because SETPARAMS already bounded the size, pitch and
    // quality.
    if (!h->haveDyn || !luma || !chroma || !out || luma->bufSize < lumaBytes ||
        chroma->bufSize < lumaBytes / 2) {
        ext = XDM_UNSUPPORTEDINPUT;
    } else if (kit::detail::takeFailure(Op::ImageEncProcess)) {
        ext = kFailed;
    } else {
        const kit::Nv12In pic{reinterpret_cast<const uint8_t*>(luma->buf),
                              reinterpret_cast<const uint8_t*>(chroma->buf), d.inputWidth,
                              d.inputHeight, Pitch(d)};
        // The encoder gets the output's bufSize and reports the bytes written through bytes; a
        // nonzero return is passed on as extendedError.
        ext = kit::JpegEncode(pic, d.qValue, reinterpret_cast<uint8_t*>(out->buf), out->bufSize,
                              &bytes);
    }
    outArgs->extendedError = ext;
    if (ext) return XDM_EFAIL;
    outArgs->bytesGenerated = bytes;
    // The whole picture is coded in one call, as one access unit.
    outArgs->currentAU = 1;
    return XDM_EOK;
}

void IMGENC1_delete(IMGENC1_Handle h) { Delete(h); }

// --- jpegdec ---------------------------------------------------------------

IMGDEC1_Handle IMGDEC1_create(Engine_Handle engine, const char* name, IMGDEC1_Params* params) {
    // The JPEG decoder also accepts only NV12 output.
    const bool valid = params && ValidMax(params->maxWidth, params->maxHeight) &&
                       params->forceChromaFormat == XDM_YUV_420SP;
    return Create(engine, name, "jpegdec", valid, Op::ImageDecCreate, [&] {
        auto* h = new IMGDEC1_Obj;
        h->params = *params;
        h->dyn = IMGDEC1_DYNAMICPARAMS;
        return h;
    });
}

XDAS_Int32 IMGDEC1_control(IMGDEC1_Handle h, XDAS_Int32 cmd, IMGDEC1_DynamicParams* params,
                           IMGDEC1_Status* status) {
    if (!h) return XDM_EFAIL;
    return Control(
        cmd, status,
        [&]() -> XDAS_Int32 {
            // Only whole access units with numAU 0 and displayWidth 0 are accepted.
            if (!params || params->decodeHeader != XDM_DECODE_AU || params->numAU != 0 ||
                params->displayWidth != 0)
                return XDM_UNSUPPORTEDPARAM;
            h->dyn = *params;
            return 0;
        },
        [&](IMGDEC1_Status& st) {
            st.bufInfo = XDM_AlgBufInfo{};
            st.bufInfo.minNumInBufs = 1;
            // The input minimum is one raw picture at the maximum size, which GETBUFINFO reports
            // whether or not SETPARAMS has run.
            st.bufInfo.minInBufSize[0] = h->params.maxWidth * h->params.maxHeight * 3 / 2;
            Nv12BufInfo(h->params.maxWidth, h->params.maxHeight, st.bufInfo);
        });
}

XDAS_Int32 IMGDEC1_process(IMGDEC1_Handle h, XDM1_BufDesc* inBufs, XDM1_BufDesc* outBufs,
                           IMGDEC1_InArgs* inArgs, IMGDEC1_OutArgs* outArgs) {
    if (!h || !inArgs || !outArgs) return XDM_EFAIL;
    // The outputs are cleared first, so every failed call reports nothing consumed.
    outArgs->bytesConsumed = 0;
    outArgs->currentAU = 0;
    outArgs->currentScan = 0;
    const uint8_t* jpeg = Input(inBufs, inArgs->numBytes);
    kit::Nv12Out pic{};
    int consumed = 0;
    XDAS_Int32 ext = 0;
    if (!jpeg || !Output(outBufs, pic))
        ext = XDM_UNSUPPORTEDINPUT;
    else if (kit::detail::takeFailure(Op::ImageDecProcess))
        ext = kFailed;
    else
        ext = kit::JpegDecode(jpeg, inArgs->numBytes, h->params.maxWidth, h->params.maxHeight, pic,
                              &consumed);
    outArgs->extendedError = ext;
    if (ext) return XDM_EFAIL;
    // The consumed count is the one JpegDecode reports, not numBytes, unlike h264dec.
    outArgs->bytesConsumed = consumed;
    outArgs->currentAU = 1;
    return XDM_EOK;
}

void IMGDEC1_delete(IMGDEC1_Handle h) { Delete(h); }

// --- g711dec ---------------------------------------------------------------

SPHDEC1_Handle SPHDEC1_create(Engine_Handle engine, const char* name, SPHDEC1_Params* params) {
    // Only A-law is accepted; a null params short-circuits before the lambda can read it.
    const bool valid = params && params->compandingLaw == ISPEECH1_PCM_COMPAND_ALAW;
    return Create(engine, name, "g711dec", valid, Op::SpeechDecCreate,
                  [&] { return new SPHDEC1_Obj{params->compandingLaw}; });
}

XDAS_Int32 SPHDEC1_process(SPHDEC1_Handle h, XDM1_BufDesc* inBufs, XDM1_BufDesc* outBufs,
                           SPHDEC1_InArgs* inArgs, SPHDEC1_OutArgs* outArgs) {
    if (!h || !inArgs || !outArgs) return XDM_EFAIL;
    // Both descriptors go through Buffer, so a null pointer or a negative size counts as absent.
    const XDM1_SingleBufDesc* in = Buffer(inBufs, 0);
    const XDM1_SingleBufDesc* out = Buffer(outBufs, 0);
    XDAS_Int32 ext = 0;
    if (!in || !out)
        ext = XDM_UNSUPPORTEDINPUT;
    else if (long(out->bufSize) < 2L * in->bufSize)
        ext = XDM_INSUFFICIENTBUFFER;
    else if (kit::detail::takeFailure(Op::SpeechDecProcess))
        ext = kFailed;
    outArgs->extendedError = ext;
    // extendedError is written on every path; the return value alone tells success from failure.
    if (ext) return XDM_EFAIL;
    for (int i = 0; i < in->bufSize; ++i) {
        const int16_t pcm = kit::ALawDecode(static_cast<uint8_t>(in->buf[i]));
        // memcpy writes each sample without needing the byte buffer to be aligned for int16_t.
        std::memcpy(out->buf + 2 * i, &pcm, sizeof pcm);
    }
    return XDM_EOK;
}

void SPHDEC1_delete(SPHDEC1_Handle h) { Delete(h); }
