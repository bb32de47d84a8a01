// The host's codec engine "codec": the video encoder "h264enc" over an H.264
// back-end (x264 or the fake, kit/host.h) and the speech encoder "g711enc".
// This layer checks what the recorder hands over, latches forced frames and
// bit rates, and decides which frames must be IDRs:
//   - the first frame of an instance, the frame after XDM_RESET, after a
//     change of size or rate, and after a failed frame;
//   - a frame forced with forceFrame (latched by XDM_SETPARAMS until the
//     next process call);
// and a new targetBitRate takes effect with the next IDR.
#include <atomic>
#include <cstring>
#include <memory>

#include "kit/g711.h"
#include "kit/host_state.h"
#include "kit/video_codec.h"

using kit::Op;

// The engine's only state is the last error; setEngineError stores it and Engine_getLastError
// reads it, both with relaxed ordering, so it orders no other memory.
struct Engine_Obj {
    std::atomic<Engine_Error> lastError{Engine_EOK};
};

// haveDyn stays false until an XDM_SETPARAMS succeeds; forceLatched lasts until the next process
// call; idrNext starts true so the first frame is an IDR; appliedBitRate is the rate taken at the
// last IDR, and 0 before the first one.
struct VIDENC1_Obj {
    VIDENC1_Params params{};
    VIDENC1_DynamicParams dyn{};
    bool haveDyn = false;
    bool forceLatched = false;
    bool idrNext = true;
    int appliedBitRate = 0;
    std::unique_ptr<kit::VideoCodec> codec;
};

// Holds the companding law from creation, which SPHENC1_create lets through only as A-law.
struct SPHENC1_Obj {
    XDAS_Int32 law;
};

// Instances nothing creates on the host; their delete calls free them.
struct VIDDEC2_Obj {};
struct IMGENC1_Obj {};
struct IMGDEC1_Obj {};
struct SPHDEC1_Obj {};

// Default creation parameters, given positionally in the struct's field order, with NV12
// (XDM_YUV_420SP) input, the only chroma format ValidCreateParams accepts.
const VIDENC1_Params VIDENC1_PARAMS = {
    sizeof(VIDENC1_Params), XDM_HIGH_SPEED, IVIDEO_LOW_DELAY, 576, 720, 30000, 4000000,
    XDM_BYTE, 0, XDM_YUV_420SP, IVIDEO_PROGRESSIVE, XDM_CHROMA_NA,
};

// Default dynamic parameters, given positionally in the struct's field order.
const VIDENC1_DynamicParams VIDENC1_DYNAMICPARAMS = {
    sizeof(VIDENC1_DynamicParams), 576, 720, 30000, 30000, 4000000, 30, XDM_ENCODE_AU, 0,
    IVIDEO_NA_FRAME, 1, 0,
};

namespace {

// The extendedError for an injected failure and for a GETBUFINFO with no status to fill.
constexpr XDAS_Int32 kFailed = XDM_FATALERROR;

// A log record for op; the frame type starts as IVIDEO_NA_FRAME so records of calls that encode
// nothing show no type.
kit::VideoCall Call(Op op, XDAS_Int32 status) {
    kit::VideoCall c{};
    c.op = op;
    c.status = status;
    c.type = IVIDEO_NA_FRAME;
    return c;
}

// A null pointer fails here, before any field is read, so VIDENC1_create can call this with
// whatever it was given.
bool ValidCreateParams(const VIDENC1_Params* p) {
    return p && p->maxWidth > 0 && p->maxHeight > 0 && p->maxFrameRate > 0 &&
           p->maxBitRate > 0 && p->inputChromaFormat == XDM_YUV_420SP;
}

bool ValidDynParams(const VIDENC1_Params& p, const VIDENC1_DynamicParams& d) {
    // Only these three values are accepted; any other forced type makes the whole parameter set
    // unsupported.
    const bool forceOk = d.forceFrame == IVIDEO_NA_FRAME || d.forceFrame == IVIDEO_IDR_FRAME ||
                         d.forceFrame == IVIDEO_I_FRAME;
    // Sizes must be positive, even and within the creation maximums, and both rates positive and
    // within theirs; with maxWidth 720, a width of 719 (odd) and one of 722 (too large) are both
    // rejected.
    return d.inputWidth > 0 && d.inputWidth <= p.maxWidth && d.inputWidth % 2 == 0 &&
           d.inputHeight > 0 && d.inputHeight <= p.maxHeight && d.inputHeight % 2 == 0 &&
           d.targetFrameRate > 0 && d.targetFrameRate <= p.maxFrameRate &&
           d.targetBitRate > 0 && d.targetBitRate <= p.maxBitRate && forceOk;
}

// Rejected parameters return before any field changes, so the instance keeps its previous settings
// and latch.
XDAS_Int32 SetParams(VIDENC1_Handle h, const VIDENC1_DynamicParams* d) {
    if (!d || !ValidDynParams(h->params, *d)) return XDM_UNSUPPORTEDPARAM;
    // A first call, or a new size or frame rate, forces an IDR; a new targetBitRate alone does
    // not, and it waits for the next IDR through appliedBitRate.
    const bool reshaped = !h->haveDyn || d->inputWidth != h->dyn.inputWidth ||
                          d->inputHeight != h->dyn.inputHeight ||
                          d->targetFrameRate != h->dyn.targetFrameRate;
    h->dyn = *d;
    h->haveDyn = true;
    // A later SETPARAMS with IVIDEO_NA_FRAME clears a latch that no process call has used yet.
    h->forceLatched = d->forceFrame != IVIDEO_NA_FRAME;
    if (reshaped) h->idrNext = true;
    return 0;
}

// NV12 needs a luma plane of width x height and a chroma plane of half the
// lines, both at the instance's input size.
void FillBufInfo(VIDENC1_Handle h, XDM_AlgBufInfo& info) {
    // Before any SETPARAMS the sizes come from the creation maximums.
    const int w = h->haveDyn ? h->dyn.inputWidth : h->params.maxWidth;
    const int ht = h->haveDyn ? h->dyn.inputHeight : h->params.maxHeight;
    info = XDM_AlgBufInfo{};
    info.minNumInBufs = 2;
    info.minInBufSize[0] = w * ht;
    info.minInBufSize[1] = w * ht / 2;
    info.minNumOutBufs = 1;
    // The output minimum is one whole raw picture; at 720x576 this gives 414720 and 207360 input
    // bytes and 622080 output bytes.
    info.minOutBufSize[0] = w * ht * 3 / 2;
}

bool ValidPlane(const XDM1_SingleBufDesc& d, long need) {
    // A negative bufSize compares below any non-negative need, so it fails too.
    return d.buf != nullptr && d.bufSize >= need;
}

// A frame needs an earlier successful SETPARAMS and must match its size exactly; the planes are
// measured by pitch, so with pitch 768 and height 576 the luma needs 442368 bytes and the chroma
// 221184.
bool ValidFrame(VIDENC1_Handle h, const IVIDEO1_BufDescIn* in, const XDM_BufDesc* out) {
    if (!h->haveDyn || !in || !out) return false;
    // The product is formed in long so that a large pitch times height does not overflow int.
    const long lumaBytes = long(in->framePitch) * in->frameHeight;
    return in->numBufs >= 2 && in->frameWidth == h->dyn.inputWidth &&
           in->frameHeight == h->dyn.inputHeight && in->framePitch >= in->frameWidth &&
           ValidPlane(in->bufDesc[0], lumaBytes) && ValidPlane(in->bufDesc[1], lumaBytes / 2) &&
           out->numBufs >= 1 && out->bufs && out->bufs[0] && out->bufSizes &&
           out->bufSizes[0] > 0;
}

XDAS_Int32 EncodeFrame(VIDENC1_Handle h, const IVIDEO1_BufDescIn* in, const XDM_BufDesc* out,
                       kit::VideoResult& res) {
    // An invalid frame returns before takeFailure is called, so it does not use up an injected
    // process failure.
    if (!ValidFrame(h, in, out)) return XDM_UNSUPPORTEDINPUT;
    if (kit::detail::takeFailure(Op::Process)) return kFailed;
    kit::VideoJob job{};
    job.luma = reinterpret_cast<const uint8_t*>(in->bufDesc[0].buf);
    job.chroma = reinterpret_cast<const uint8_t*>(in->bufDesc[1].buf);
    job.width = in->frameWidth;
    job.height = in->frameHeight;
    job.pitch = in->framePitch;
    job.frameRate1000 = h->dyn.targetFrameRate;
    // A forced frame is always coded as an IDR, even when IVIDEO_I_FRAME was asked for.
    job.idr = h->forceLatched || h->idrNext;
    // The bit rate changes only here: after SETPARAMS moves it from 4000000 to 2000000 with the
    // same size and rate, P-frames stay at 4000000 until the next IDR.
    if (job.idr) h->appliedBitRate = h->dyn.targetBitRate;
    job.bitRate = h->appliedBitRate;
    job.out = reinterpret_cast<uint8_t*>(out->bufs[0]);
    job.outSize = out->bufSizes[0];
    // The back-end's result is the extendedError, and 0 means the frame was coded.
    return h->codec->encode(job, res);
}

}  // namespace

// A null engine has nowhere to keep the error, so it is dropped.
void kit::detail::setEngineError(Engine_Handle engine, Engine_Error e) {
    if (engine) engine->lastError.store(e, std::memory_order_relaxed);
}

void CERuntime_init() {}

// Only the name "codec" opens; an injected failure reports Engine_ENOMEM, and ec is written only
// when given.
Engine_Handle Engine_open(const char* name, const Engine_Attrs*, Engine_Error* ec) {
    Engine_Error e = Engine_EOK;
    if (!name || std::strcmp(name, "codec") != 0)
        e = Engine_ENOTFOUND;
    else if (kit::detail::takeFailure(Op::EngineOpen))
        e = Engine_ENOMEM;
    if (ec) *ec = e;
    return e == Engine_EOK ? new Engine_Obj : nullptr;
}

void Engine_close(Engine_Handle engine) { delete engine; }

Engine_Error Engine_getLastError(Engine_Handle engine) {
    // A null handle reads as Engine_EINVAL.
    return engine ? engine->lastError.load(std::memory_order_relaxed) : Engine_EINVAL;
}

VIDENC1_Handle VIDENC1_create(Engine_Handle engine, const char* name, VIDENC1_Params* params) {
    // A null engine returns without recording an error and without logging.
    if (!engine) return nullptr;
    if (!name || std::strcmp(name, "h264enc") != 0) {
        kit::detail::setEngineError(engine, Engine_ENOTFOUND);
        return nullptr;
    }
    // A wrong name returns above without a log record; from here on both failure and success are
    // logged, with the parameters whenever they are non-null.
    kit::VideoCall c = Call(Op::VideoCreate, XDM_EFAIL);
    if (params) c.params = *params;
    // Invalid parameters short-circuit before takeFailure, so they do not use up an injected
    // creation failure.
    if (!ValidCreateParams(params) || kit::detail::takeFailure(Op::VideoCreate)) {
        kit::detail::setEngineError(engine, Engine_ECODECCREATE);
        kit::detail::logVideoCall(c);
        return nullptr;
    }
    auto h = std::make_unique<VIDENC1_Obj>();
    h->params = *params;
    // The back-end is chosen once, when the instance is created.
    h->codec = kit::videoBackend() == kit::VideoBackend::Fake ? kit::MakeFakeCodec(*params)
                                                              : kit::MakeX264Codec(*params);
    c.status = XDM_EOK;
    kit::detail::logVideoCall(c);
    // Only instances that were actually created are counted; VIDENC1_delete takes each one off
    // again.
    kit::detail::countInstance(1);
    return h.release();
}

XDAS_Int32 VIDENC1_control(VIDENC1_Handle h, VIDENC1_Cmd cmd, VIDENC1_DynamicParams* params,
                           VIDENC1_Status* status) {
    if (!h) return XDM_EFAIL;
    Op op = Op::Count;
    XDAS_Int32 ext = 0;
    switch (cmd) {
        case XDM_SETPARAMS:
            op = Op::SetParams;
            // An injected failure skips SetParams entirely, so the instance state stays as it was.
            ext = kit::detail::takeFailure(op) ? kFailed : SetParams(h, params);
            break;
        case XDM_GETBUFINFO:
            op = Op::GetBufInfo;
            // A null status counts as a failure, since there is nothing to fill.
            if (kit::detail::takeFailure(op) || !status)
                ext = kFailed;
            else
                FillBufInfo(h, status->bufInfo);
            break;
        case XDM_RESET:
            // The dynamic parameters that come with a reset are not used.
            op = Op::Reset;
            ext = kit::detail::takeFailure(op) ? kFailed : 0;
            // A successful reset only arms the IDR; the size, rates and latch stay.
            if (!ext) h->idrNext = true;
            break;
        default:
            // Unsupported commands return before status is written and without a log record.
            return XDM_EUNSUPPORTED;
    }
    if (status) status->extendedError = ext;
    const XDAS_Int32 result = ext ? XDM_EFAIL : XDM_EOK;
    kit::VideoCall c = Call(op, result);
    // The parameters are logged whenever they are non-null, even for GETBUFINFO and RESET, which
    // do not read them.
    if (params) c.dyn = *params;
    kit::detail::logVideoCall(c);
    return result;
}

XDAS_Int32 VIDENC1_process(VIDENC1_Handle h, IVIDEO1_BufDescIn* inBufs, XDM_BufDesc* outBufs,
                           VIDENC1_InArgs* inArgs, VIDENC1_OutArgs* outArgs) {
    // Missing arguments return before any state changes and without a log record.
    if (!h || !inArgs || !outArgs) return XDM_EFAIL;
    kit::VideoResult res;
    const XDAS_Int32 ext = EncodeFrame(h, inBufs, outBufs, res);
    // The latch is cleared after every call, success or failure, so a forced type applies to only
    // one attempt.
    h->forceLatched = false;
    h->idrNext = ext != 0;  // after a lost frame the stream restarts on an IDR
    // A failed frame reports zero bytes and the default frame type, whatever the back-end left in
    // res.
    if (ext) res = kit::VideoResult{};
    outArgs->extendedError = ext;
    outArgs->bytesGenerated = res.bytes;
    outArgs->encodedFrameType = res.type;
    const XDAS_Int32 result = ext ? XDM_EFAIL : XDM_EOK;
    kit::VideoCall c = Call(Op::Process, result);
    c.inputID = inArgs->inputID;
    // A missing output descriptor is logged as size 0.
    c.outBufSize = (outBufs && outBufs->bufSizes) ? outBufs->bufSizes[0] : 0;
    c.bytes = res.bytes;
    c.type = res.type;
    kit::detail::logVideoCall(c);
    return result;
}

void VIDENC1_delete(VIDENC1_Handle h) {
    if (!h) return;
    // Deletion is logged and uncounted before the object is freed; a null handle does neither.
    kit::detail::logVideoCall(Call(Op::VideoDelete, XDM_EOK));
    kit::detail::countInstance(-1);
    delete h;
}

SPHENC1_Handle SPHENC1_create(Engine_Handle engine, const char* name, SPHENC1_Params* params) {
    if (!engine) return nullptr;
    if (!name || std::strcmp(name, "g711enc") != 0) {
        kit::detail::setEngineError(engine, Engine_ENOTFOUND);
        return nullptr;
    }
    // Only A-law is accepted, and a bad law short-circuits before takeFailure.
    if (!params || params->compandingLaw != ISPEECH1_PCM_COMPAND_ALAW ||
        kit::detail::takeFailure(Op::SpeechCreate)) {
        kit::detail::setEngineError(engine, Engine_ECODECCREATE);
        return nullptr;
    }
    kit::detail::countInstance(1);
    return new SPHENC1_Obj{params->compandingLaw};
}

XDAS_Int32 SPHENC1_process(SPHENC1_Handle h, XDM1_BufDesc* inBufs, XDM1_BufDesc* outBufs,
                           SPHENC1_InArgs*, SPHENC1_OutArgs* outArgs) {
    if (!h || !inBufs || !outBufs || !outArgs) return XDM_EFAIL;
    const XDM1_SingleBufDesc& in = inBufs->descs[0];
    const XDM1_SingleBufDesc& out = outBufs->descs[0];
    // The input holds 16-bit samples, and a trailing odd byte is ignored: 321 bytes give 160
    // samples and need 160 output bytes.
    const int samples = in.bufSize / 2;
    const bool ok = inBufs->numBufs >= 1 && outBufs->numBufs >= 1 && in.buf && out.buf &&
                    in.bufSize >= 0 && out.bufSize >= samples &&
                    !kit::detail::takeFailure(Op::SpeechProcess);
    // extendedError is written on both paths; the return value alone tells success from failure.
    outArgs->extendedError = ok ? 0 : kFailed;
    if (!ok) return XDM_EFAIL;
    // The whole buffer in one call, whatever the frame size the instance was
    // created with.
    for (int i = 0; i < samples; ++i) {
        int16_t pcm;
        // memcpy reads each sample without needing the byte buffer to be aligned for int16_t.
        std::memcpy(&pcm, in.buf + 2 * i, sizeof pcm);
        out.buf[i] = static_cast<XDAS_Int8>(kit::ALawEncode(pcm));
    }
    return XDM_EOK;
}

void SPHENC1_delete(SPHENC1_Handle h) {
    // A null handle is not uncounted, and deleting it does nothing.
    if (h) kit::detail::countInstance(-1);
    delete h;
}
