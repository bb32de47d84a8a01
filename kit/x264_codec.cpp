// H.264 through libx264, set up like the board's encoder is used: one frame
// in, its access unit out (no look-ahead, no B-frames, one thread); no
// automatic key frames or scene cuts, so the only I-frames are the IDRs the
// engine asks for, each with SPS and PPS in front. The rate buffer is fixed at
// creation from the largest bit rate (at most 6 Mbit, so that an IDR stays far
// below the ring's element limit); a new bit rate is applied with an IDR.
#include <stdint.h>  // x264.h needs it first

#include <x264.h>

#include <sys/prctl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "kit/video_codec.h"

namespace kit {
namespace {

constexpr int kMaxVbvKbit = 6000;

int ToIvideoType(int x264Type) {
    switch (x264Type) {
        case X264_TYPE_IDR: return IVIDEO_IDR_FRAME;
        case X264_TYPE_I: return IVIDEO_I_FRAME;
        case X264_TYPE_P: return IVIDEO_P_FRAME;
        case X264_TYPE_B:
        case X264_TYPE_BREF: return IVIDEO_B_FRAME;
        default: return IVIDEO_NA_FRAME;
    }
}

class X264Codec final : public VideoCodec {
public:
    explicit X264Codec(const VIDENC1_Params& p)
        : vbvKbit_(std::clamp(p.maxBitRate / 1000, 1, kMaxVbvKbit)) {}
    ~X264Codec() override { Close(); }

    XDAS_Int32 encode(const VideoJob& job, VideoResult& result) override {
        if (!enc_ || job.width != width_ || job.height != height_ ||
            job.frameRate1000 != frameRate1000_) {
            if (!Open(job)) return XDM_FATALERROR;
        } else if (job.idr && job.bitRate != bitRate_ && !Reconfigure(job.bitRate)) {
            return XDM_UNSUPPORTEDPARAM;
        }
        x264_picture_t pic;
        x264_picture_init(&pic);
        pic.img.i_csp = X264_CSP_NV12;
        pic.img.i_plane = 2;
        pic.img.i_stride[0] = pic.img.i_stride[1] = job.pitch;
        pic.img.plane[0] = const_cast<uint8_t*>(job.luma);
        pic.img.plane[1] = const_cast<uint8_t*>(job.chroma);
        pic.i_type = job.idr ? X264_TYPE_IDR : X264_TYPE_AUTO;
        pic.i_pts = pts_++;

        x264_nal_t* nals = nullptr;
        int numNals = 0;
        x264_picture_t out;
        const int size = x264_encoder_encode(enc_, &nals, &numNals, &pic, &out);
        if (size < 0) return XDM_FATALERROR;
        if (size > job.outSize) return XDM_INSUFFICIENTBUFFER;
        // x264 lays the NAL units of one frame out back to back.
        if (size > 0) std::memcpy(job.out, nals[0].p_payload, size_t(size));
        result.bytes = size;
        result.type = size > 0 ? ToIvideoType(out.i_type) : IVIDEO_NA_FRAME;
        return 0;
    }

private:
    bool Open(const VideoJob& job) {
        Close();
        // x264 asks for transparent huge pages for its frames, and a huge
        // page is resident whole: a 1920x1088 encoder held 4 MiB more than
        // the board's memory (which has none) would. No huge pages then, in
        // this process.
        static std::once_flag smallPages;
        std::call_once(smallPages, [] { prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); });
        x264_param_t p;
        if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0) return false;
        p.i_log_level = X264_LOG_NONE;
        p.i_threads = 1;
        p.b_sliced_threads = 0;
        p.i_width = job.width;
        p.i_height = job.height;
        p.i_csp = X264_CSP_NV12;
        // Rate control follows the configured frame rate, never the clock.
        p.i_fps_num = uint32_t(job.frameRate1000);
        p.i_fps_den = 1000;
        p.i_timebase_num = 1000;
        p.i_timebase_den = uint32_t(job.frameRate1000);
        p.b_vfr_input = 0;
        p.i_keyint_max = X264_KEYINT_MAX_INFINITE;
        p.i_scenecut_threshold = 0;
        p.b_intra_refresh = 0;
        p.i_bframe = 0;
        p.b_repeat_headers = 1;
        p.b_annexb = 1;
        p.rc.i_rc_method = X264_RC_ABR;
        p.rc.i_bitrate = std::max(1, job.bitRate / 1000);
        p.rc.i_vbv_max_bitrate = p.rc.i_bitrate;
        p.rc.i_vbv_buffer_size = vbvKbit_;
        enc_ = x264_encoder_open(&p);
        if (!enc_) return false;
        width_ = job.width;
        height_ = job.height;
        frameRate1000_ = job.frameRate1000;
        bitRate_ = job.bitRate;
        pts_ = 0;
        return true;
    }

    bool Reconfigure(int bitRate) {
        x264_param_t p;
        x264_encoder_parameters(enc_, &p);
        p.rc.i_bitrate = std::max(1, bitRate / 1000);
        p.rc.i_vbv_max_bitrate = p.rc.i_bitrate;
        if (x264_encoder_reconfig(enc_, &p) < 0) return false;
        bitRate_ = bitRate;
        return true;
    }

    void Close() {
        if (enc_) x264_encoder_close(enc_);
        enc_ = nullptr;
    }

    const int vbvKbit_;
    x264_t* enc_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int frameRate1000_ = 0;
    int bitRate_ = 0;
    int64_t pts_ = 0;
};

}  // namespace

std::unique_ptr<VideoCodec> MakeX264Codec(const VIDENC1_Params& params) {
    return std::make_unique<X264Codec>(params);
}

}  // namespace kit
