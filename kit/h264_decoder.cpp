// H.264 decoding through libavcodec, set up like the board's decoder is
// used: one thread, each access unit's picture handed out at once (the
// recorder's streams have no B-frames), pictures of 4:2:0 only. The
// library's log is silenced.
//
// The library is loaded when the first decoder is made, not with the
// program: with its dependencies (some 80 libraries) it cost every process
// of the host build about 0.07 s of CPU and 16 MiB of resident memory at
// start-up, and the recorder never decodes. Without it no decoder opens.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <dlfcn.h>

#include <vector>

#include "kit/still_codecs.h"

namespace kit {
namespace {

constexpr char kAvcodec[] = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr char kAvutil[] = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);

// The library calls the decoder makes, as the headers declare them.
struct AvCalls {
#define WS_AV_CALLS(X)                                                                       \
    X(avcodec, avcodec_find_decoder) X(avcodec, avcodec_alloc_context3)                      \
    X(avcodec, avcodec_open2) X(avcodec, avcodec_free_context) X(avcodec, av_packet_alloc)   \
    X(avcodec, av_packet_free) X(avcodec, avcodec_send_packet)                               \
    X(avcodec, avcodec_receive_frame) X(avutil, av_frame_alloc) X(avutil, av_frame_free)     \
    X(avutil, av_frame_unref) X(avutil, av_log_set_level)
#define WS_AV_MEMBER(lib, name) decltype(&::name) name;
    WS_AV_CALLS(WS_AV_MEMBER)
};

// The calls, loaded once (the library's log silenced); nullptr when the
// library is not there.
const AvCalls* Av() {
    static const AvCalls* calls = []() -> const AvCalls* {
        void* avcodec = dlopen(kAvcodec, RTLD_NOW | RTLD_LOCAL);
        void* avutil = dlopen(kAvutil, RTLD_NOW | RTLD_LOCAL);
        if (!avcodec || !avutil) return nullptr;
        static AvCalls c;
        bool all = true;
#define WS_AV_LOAD(lib, name)                                        \
    c.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
    all = all && c.name;
        WS_AV_CALLS(WS_AV_LOAD)
        if (!all) return nullptr;
        c.av_log_set_level(AV_LOG_QUIET);
        return &c;
    }();
    return calls;
}

class AvH264Decoder final : public H264Decoder {
public:
    explicit AvH264Decoder(const AvCalls& av) : av_(av) {}
    bool open() {
        const AVCodec* codec = av_.avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!codec) return false;
        ctx_ = av_.avcodec_alloc_context3(codec);
        frame_ = av_.av_frame_alloc();
        packet_ = av_.av_packet_alloc();
        if (!ctx_ || !frame_ || !packet_) return false;
        ctx_->thread_count = 1;
        ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        return av_.avcodec_open2(ctx_, codec, nullptr) == 0;
    }
    ~AvH264Decoder() override {
        av_.av_packet_free(&packet_);
        av_.av_frame_free(&frame_);
        av_.avcodec_free_context(&ctx_);
    }

    XDAS_Int32 decode(const uint8_t* au, long n, int maxWidth, int maxHeight, Nv12Out& out,
                      bool* shown) override {
        *shown = false;
        // The library reads a little past the data: give it a padded copy.
        input_.assign(au, au + n);
        input_.resize(size_t(n) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet_->data = input_.data();
        packet_->size = int(n);
        const int sent = av_.avcodec_send_packet(ctx_, packet_);
        if (sent < 0 && sent != AVERROR(EAGAIN)) return XDM_CORRUPTEDDATA;
        const int got = av_.avcodec_receive_frame(ctx_, frame_);
        if (got == AVERROR(EAGAIN)) return 0;
        if (got < 0) return XDM_CORRUPTEDDATA;
        const XDAS_Int32 error = Store(maxWidth, maxHeight, out);
        av_.av_frame_unref(frame_);
        *shown = error == 0;
        return error;
    }

private:
    XDAS_Int32 Store(int maxWidth, int maxHeight, Nv12Out& out) {
        const AVFrame* f = frame_;
        if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P)
            return XDM_UNSUPPORTEDINPUT;
        if (f->width > maxWidth || f->height > maxHeight) return XDM_UNSUPPORTEDINPUT;
        return WriteNv12(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                         f->linesize[2], f->width, f->height, out);
    }

    const AvCalls& av_;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<uint8_t> input_;
};

}  // namespace

std::unique_ptr<H264Decoder> MakeH264Decoder() {
    const AvCalls* av = Av();
    if (!av) return nullptr;
    auto d = std::make_unique<AvH264Decoder>(*av);
    if (!d->open()) return nullptr;
    return d;
}

}  // namespace kit
