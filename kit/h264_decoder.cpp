// H.264 decoding through libavcodec, set up like the board's decoder is
// used: one thread, each access unit's picture handed out at once (the
// recorder's streams have no B-frames), pictures of 4:2:0 only. The
// library's log is silenced.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <mutex>
#include <vector>

#include "kit/still_codecs.h"

namespace kit {
namespace {

class AvH264Decoder final : public H264Decoder {
public:
    bool open() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!codec) return false;
        ctx_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!ctx_ || !frame_ || !packet_) return false;
        ctx_->thread_count = 1;
        ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        return avcodec_open2(ctx_, codec, nullptr) == 0;
    }
    ~AvH264Decoder() override {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }

    XDAS_Int32 decode(const uint8_t* au, long n, int maxWidth, int maxHeight, Nv12Out& out,
                      bool* shown) override {
        *shown = false;
        // The library reads a little past the data: give it a padded copy.
        input_.assign(au, au + n);
        input_.resize(size_t(n) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet_->data = input_.data();
        packet_->size = int(n);
        const int sent = avcodec_send_packet(ctx_, packet_);
        if (sent < 0 && sent != AVERROR(EAGAIN)) return XDM_CORRUPTEDDATA;
        const int got = avcodec_receive_frame(ctx_, frame_);
        if (got == AVERROR(EAGAIN)) return 0;
        if (got < 0) return XDM_CORRUPTEDDATA;
        const XDAS_Int32 error = Store(maxWidth, maxHeight, out);
        av_frame_unref(frame_);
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

    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<uint8_t> input_;
};

}  // namespace

std::unique_ptr<H264Decoder> MakeH264Decoder() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto d = std::make_unique<AvH264Decoder>();
    if (!d->open()) return nullptr;
    return d;
}

}  // namespace kit
