// The x264 back-end on generated frames: every access unit decodes with
// ffmpeg, forced frames are IDRs with SPS and PPS in front, there are no
// B-frames and no I-frames nobody asked for, a stream cut at an IDR decodes
// on its own, the output limit holds, and the bit rate follows the target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "kit/host.h"
#include "tests/unit/h264_check.h"
#include "tests/unit/venc_harness.h"

using testing_h264::DecodedTypes;
using testing_venc::Encoder;

namespace {

constexpr int kW = 640, kH = 480, kFps = 30;

struct Unit {
    std::vector<uint8_t> bytes;
    int type;
};

class X264Test : public ::testing::Test {
protected:
    void SetUp() override {
        kit::resetHost();
        kit::setVideoBackend(kit::VideoBackend::X264);
        char tmpl[] = "/tmp/ws-x264-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    // Encodes `n` frames from frame `first` on, forcing an IDR with
    // `bitRate` at every frame index in `forced` (as the codec manager does
    // around a forced frame).
    std::vector<Unit> Encode(Encoder& enc, int first, int n, const std::vector<int>& forced,
                             int bitRate, int noise = 0) {
        std::vector<Unit> units;
        std::vector<uint8_t> frame;
        for (int i = first; i < first + n; ++i) {
            testing_venc::MakeFrame(frame, kW, kH, i, noise);
            const bool force = std::find(forced.begin(), forced.end(), i) != forced.end();
            if (force) {
                EXPECT_EQ(enc.setParams(IVIDEO_IDR_FRAME, bitRate), XDM_EOK);
            }
            VIDENC1_OutArgs out{};
            EXPECT_EQ(enc.encode(frame, out), XDM_EOK) << "frame " << i;
            if (force) enc.setParams(IVIDEO_NA_FRAME, bitRate);
            units.push_back({std::vector<uint8_t>(enc.output(), enc.output() + out.bytesGenerated),
                             out.encodedFrameType});
        }
        return units;
    }

    std::string WriteStream(const std::vector<Unit>& units, size_t from, const char* name) {
        const std::string path = dir_ + "/" + name;
        std::ofstream f(path, std::ios::binary);
        for (size_t i = from; i < units.size(); ++i)
            f.write(reinterpret_cast<const char*>(units[i].bytes.data()),
                    std::streamsize(units[i].bytes.size()));
        return path;
    }

    std::string dir_;
};

TEST_F(X264Test, ForcedFramesAreIdrsWithHeadersAndTheStreamDecodes) {
    Encoder enc(kW, kH, kFps, 2000000);
    ASSERT_TRUE(enc.ok());
    const std::vector<Unit> units = Encode(enc, 0, 90, {30, 60}, 2000000);
    std::string expected;
    for (size_t i = 0; i < units.size(); ++i) {
        const bool idr = i % 30 == 0;  // the first frame, then every forced one
        const std::vector<int> nals =
            testing_h264::NalTypes(units[i].bytes.data(), units[i].bytes.size());
        ASSERT_FALSE(nals.empty()) << i;
        EXPECT_EQ(units[i].type, idr ? IVIDEO_IDR_FRAME : IVIDEO_P_FRAME) << i;
        if (idr) {
            ASSERT_GE(nals.size(), 3u) << i;
            EXPECT_EQ(nals[0], 7) << "SPS first in frame " << i;
            EXPECT_EQ(nals[1], 8) << "PPS second in frame " << i;
            EXPECT_EQ(nals.back(), 5) << "IDR slice in frame " << i;
        } else {
            for (int t : nals) EXPECT_TRUE(t == 1 || t == 6) << "NAL " << t << " in frame " << i;
        }
        // The slice reader the fake's test relies on reads x264's slices too.
        EXPECT_EQ(testing_h264::FirstSlice(units[i].bytes.data(), units[i].bytes.size()).picture,
                  idr ? 'I' : 'P')
            << i;
        expected += idr ? 'I' : 'P';
    }
    EXPECT_EQ(DecodedTypes(WriteStream(units, 0, "all.264")), expected);
    // A file that starts at a later IDR decodes on its own.
    EXPECT_EQ(DecodedTypes(WriteStream(units, 30, "cut.264")), expected.substr(30));
}

TEST_F(X264Test, ResetRestartsOnAnIdrAndTheStreamStillDecodes) {
    Encoder enc(kW, kH, kFps, 2000000);
    std::vector<Unit> units = Encode(enc, 0, 10, {}, 2000000);
    ASSERT_EQ(enc.control(XDM_RESET), XDM_EOK);
    const std::vector<Unit> after = Encode(enc, 10, 10, {}, 2000000);
    EXPECT_EQ(after[0].type, IVIDEO_IDR_FRAME);
    EXPECT_EQ(after[1].type, IVIDEO_P_FRAME);
    units.insert(units.end(), after.begin(), after.end());
    EXPECT_EQ(DecodedTypes(WriteStream(units, 0, "reset.264")), "IPPPPPPPPPIPPPPPPPPP");
}

TEST_F(X264Test, AnAccessUnitLargerThanTheBufferFailsAndTheNextFrameIsAnIdr) {
    Encoder enc(kW, kH, kFps, 2000000);
    std::vector<uint8_t> frame;
    testing_venc::MakeFrame(frame, kW, kH, 0);
    uint8_t* outBuf = enc.output();
    outBuf[100] = 0xEE;
    VIDENC1_OutArgs out{};
    EXPECT_EQ(enc.encode(frame, out, 100), XDM_EFAIL);
    EXPECT_TRUE(out.extendedError & XDM_INSUFFICIENTBUFFER);
    EXPECT_EQ(out.bytesGenerated, 0);
    EXPECT_EQ(outBuf[100], 0xEE);
    EXPECT_EQ(enc.encode(frame, out), XDM_EOK);
    EXPECT_EQ(out.encodedFrameType, IVIDEO_IDR_FRAME);
}

TEST_F(X264Test, HalvingTheBitRateHalvesTheMeasuredRate) {
    constexpr int kFull = 2000000, kHalf = kFull / 2, kSeconds = 4;
    Encoder enc(kW, kH, kFps, kFull);
    std::vector<int> fullIdrs, halfIdrs;
    for (int s = 1; s < kSeconds; ++s) fullIdrs.push_back(s * kFps);
    for (int s = kSeconds; s < 2 * kSeconds; ++s) halfIdrs.push_back(s * kFps);
    const auto full = Encode(enc, 0, kSeconds * kFps, fullIdrs, kFull, 48);
    const auto half = Encode(enc, kSeconds * kFps, kSeconds * kFps, halfIdrs, kHalf, 48);
    // Bits per second over the last three seconds of each run.
    auto rate = [](const std::vector<Unit>& u) {
        double bits = 0;
        for (size_t i = kFps; i < u.size(); ++i) bits += 8.0 * double(u[i].bytes.size());
        return bits / (kSeconds - 1);
    };
    const double r1 = rate(full), r2 = rate(half);
    EXPECT_NEAR(r1, kFull, 0.3 * kFull);
    EXPECT_NEAR(r2, kHalf, 0.3 * kHalf);
    EXPECT_NEAR(r2 / r1, 0.5, 0.15) << r1 << " -> " << r2;
}

}  // namespace
