// The deterministic H.264 stand-in: no picture is looked at. Each frame takes
// the next scripted frame (kit/host.h), or else follows a rate model: an IDR
// four times the size of a P-frame, sized so that one IDR and the P-frames of
// a second carry the bit rate. The bytes written are a start code, a NAL
// header and the start of a slice header that agree with the frame type
// reported (so a stream reader sees the same picture type as the frame
// records), then a counting pattern.
#include <algorithm>
#include <cstdint>

#include "kit/host_state.h"
#include "kit/video_codec.h"

namespace kit {
namespace {

constexpr int kMinBytes = 64;

class FakeCodec final : public VideoCodec {
public:
    XDAS_Int32 encode(const VideoJob& job, VideoResult& result) override {
        FakeFrame f;
        if (!detail::takeFakeFrame(f)) f = FakeFrame{};
        const int type = f.type != kFakeAuto ? f.type : job.idr ? IVIDEO_IDR_FRAME : IVIDEO_P_FRAME;
        const int bytes = f.bytes != kFakeAuto ? f.bytes : ModelBytes(job, type);
        if (bytes > job.outSize && !f.overstate) return XDM_INSUFFICIENTBUFFER;
        Fill(job.out, std::clamp(bytes, 0, job.outSize), type);
        ++frames_;
        result.bytes = bytes;
        result.type = type;
        return 0;
    }

private:
    static int ModelBytes(const VideoJob& job, int type) {
        const int64_t fps = std::max(1, job.frameRate1000 / 1000);
        const int64_t perFrame = int64_t(job.bitRate) * 1000 / 8 / job.frameRate1000;
        const int64_t p = perFrame * fps / (fps + 3);
        const int64_t n = type == IVIDEO_IDR_FRAME ? 4 * p : p;
        return static_cast<int>(std::clamp<int64_t>(n, kMinBytes, job.outSize));
    }

    // The NAL header and the first two bytes of the slice header of a frame
    // type: first_mb_in_slice 0, slice_type (7 I, 5 P, 6 B: every slice of
    // the picture alike) and pic_parameter_set_id 0 as Exp-Golomb codes,
    // then set bits (no zero byte, so no start code can follow).
    struct Head {
        uint8_t nal, slice[2];
    };
    static Head HeadOf(int type) {
        switch (type) {
        case IVIDEO_IDR_FRAME: return {0x65, {0x88, 0xC0}};  // IDR slice; 1 0001000 1
        case IVIDEO_I_FRAME: return {0x41, {0x88, 0xC0}};    // non-IDR slice; 1 0001000 1
        case IVIDEO_B_FRAME: return {0x01, {0x9F, 0x80}};    // no reference; 1 00111 1
        default: return {0x41, {0x9B, 0x80}};                // P; 1 00110 1
        }
    }

    void Fill(uint8_t* out, int n, int type) const {
        const Head h = HeadOf(type);
        const uint8_t head[] = {0, 0, 0, 1, h.nal, h.slice[0], h.slice[1]};
        for (int i = 0; i < n; ++i)
            out[i] = i < int(sizeof head) ? head[i] : static_cast<uint8_t>(frames_ + i);
    }

    uint32_t frames_ = 0;
};

}  // namespace

std::unique_ptr<VideoCodec> MakeFakeCodec(const VIDENC1_Params&) {
    return std::make_unique<FakeCodec>();
}

}  // namespace kit
