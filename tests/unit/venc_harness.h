// Test and benchmark helpers for the kit's video encoder: generated NV12
// frames and one encoder instance set up the way the codec manager sets it up.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/ce.h"

namespace testing_venc {

inline uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

// Frame t of a moving scene: gradients and a fine texture that slide a few
// pixels per frame, plus `noise` levels of grain that changes every frame
// (0 for a smooth scene; grain makes the encoder spend its whole bit rate).
inline void MakeFrame(std::vector<uint8_t>& f, int w, int h, int t, int noise = 0) {
    f.resize(size_t(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = &f[size_t(y) * w];
        for (int x = 0; x < w; ++x) {
            int v = 32 + ((x + 4 * t) & 255) / 2 + ((y + 2 * t) & 255) / 4;
            v += Hash(uint32_t(x + 4 * t) / 2, uint32_t(y) / 2, 0) & 15;
            if (noise) v += int(Hash(uint32_t(x), uint32_t(y), uint32_t(t) + 1) % uint32_t(noise));
            row[x] = uint8_t(v > 255 ? 255 : v);
        }
    }
    uint8_t* uv = &f[size_t(w) * h];
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            uv[size_t(y) * w + 2 * x] = uint8_t(96 + ((x + 2 * t) & 63));
            uv[size_t(y) * w + 2 * x + 1] = uint8_t(160 - ((y + t) & 63));
        }
}

// One "h264enc" instance on its own engine, created and parameterised as
// the codec manager does it.
class Encoder {
public:
    Encoder(int w, int h, int fps, int bitRate) : w_(w), h_(h) {
        engine_ = Engine_open("codec", nullptr, nullptr);
        VIDENC1_Params p = VIDENC1_PARAMS;
        p.maxWidth = w;
        p.maxHeight = (h + 15) / 16 * 16;
        p.maxFrameRate = fps * 1000;
        p.maxBitRate = bitRate;
        h_enc_ = VIDENC1_create(engine_, "h264enc", &p);
        dyn_ = VIDENC1_DYNAMICPARAMS;
        dyn_.inputWidth = w;
        dyn_.inputHeight = h;
        dyn_.refFrameRate = dyn_.targetFrameRate = fps * 1000;
        dyn_.targetBitRate = bitRate;
        dyn_.intraFrameInterval = 0;
        dyn_.forceFrame = IVIDEO_NA_FRAME;
        control(XDM_SETPARAMS);
        out_.resize(size_t(w) * h * 3 / 2);
    }
    ~Encoder() {
        VIDENC1_delete(h_enc_);
        Engine_close(engine_);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool ok() const { return engine_ && h_enc_; }
    VIDENC1_Handle handle() const { return h_enc_; }

    XDAS_Int32 control(XDAS_Int32 cmd, VIDENC1_Status* st = nullptr) {
        VIDENC1_Status local{};
        if (!st) st = &local;
        st->size = 156;
        return VIDENC1_control(h_enc_, cmd, &dyn_, st);
    }
    // Sends forceFrame and the bit rate, as a forced IDR request does.
    XDAS_Int32 setParams(XDAS_Int32 forceFrame, int bitRate) {
        dyn_.forceFrame = forceFrame;
        dyn_.targetBitRate = bitRate;
        return control(XDM_SETPARAMS);
    }
    // Encodes one NV12 frame; the access unit is in output()[0, bytes).
    XDAS_Int32 encode(std::vector<uint8_t>& nv12, VIDENC1_OutArgs& outArgs, int outSize = -1) {
        IVIDEO1_BufDescIn in{};
        in.numBufs = 2;
        in.frameWidth = w_;
        in.frameHeight = h_;
        in.framePitch = w_;
        in.bufDesc[0].buf = reinterpret_cast<XDAS_Int8*>(nv12.data());
        in.bufDesc[0].bufSize = w_ * h_;
        in.bufDesc[1].buf = reinterpret_cast<XDAS_Int8*>(nv12.data()) + w_ * h_;
        in.bufDesc[1].bufSize = w_ * h_ / 2;
        XDAS_Int8* bufs[1] = {reinterpret_cast<XDAS_Int8*>(out_.data())};
        XDAS_Int32 sizes[1] = {outSize < 0 ? XDAS_Int32(out_.size()) : outSize};
        XDM_BufDesc out{bufs, 1, sizes};
        VIDENC1_InArgs inArgs{12, ++frames_, 0};
        outArgs = VIDENC1_OutArgs{};
        outArgs.size = 120;
        return VIDENC1_process(h_enc_, &in, &out, &inArgs, &outArgs);
    }
    uint8_t* output() { return out_.data(); }

private:
    int w_, h_;
    int frames_ = 0;
    Engine_Handle engine_ = nullptr;
    VIDENC1_Handle h_enc_ = nullptr;
    VIDENC1_DynamicParams dyn_{};
    std::vector<uint8_t> out_;
};

}  // namespace testing_venc
