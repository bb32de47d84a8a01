// Virtual camera frames through the x264 back-end and back through ffmpeg:
// every frame number reads back from the decoded pictures, and a brightness
// change through the exposure control shows in the pictures and in the
// statistics engine's sums.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "board/h3a.h"
#include "camera_fixture.h"
#include "tests/unit/frame_decode.h"
#include "tests/unit/venc_harness.h"

namespace {

// Mean luma over the lower half of a picture (away from the frame number).
double LowerHalfMean(const uint8_t* luma, int width, int height) {
    // Rows height/2 to height-1: for 480 lines that is rows 240..479, so the divisor below is 640
    // * 240 = 153600 pixels.
    uint64_t sum = 0;
    for (int y = height / 2; y < height; ++y)
        sum = std::accumulate(luma + size_t(y) * width, luma + size_t(y + 1) * width, sum);
    return double(sum) / (double(width) * (height - height / 2));
}

// Reads the statistics engine's next buffer as a 4-byte physical address; a short read gives 0,
// and an unmapped buffer leaves the loop at 0 too.
uint64_t GreenSum(int statsFd) {
    uint32_t phys = 0;
    if (board::CameraRead(statsFd, &phys, sizeof phys) != 4) return 0;
    const auto* buf = static_cast<const uint16_t*>(kit::CmemPhysToVirt(phys, 6144));
    uint64_t sum = 0;
    // 512 words, eight per group, every fourth word from the group's start: n = 9 reads group 1,
    // word 4.
    for (int n = 0; buf && n < 512; ++n) sum += buf[n / 8 * AEWB_GROUP_WORDS + n % 8 * 4];
    return sum;
}

TEST_F(CameraTest, EncodedFramesDecodeWithTheirNumbersAndExposure) {
    kit::resetHost();
    kit::setVideoBackend(kit::VideoBackend::X264);
    constexpr int kFrames = 60, kBrighter = 30;
    // Resolution 2 is the 640 x 480 mode that the exposure comment below counts lines for.
    const int fd = startCapture(2);
    ASSERT_GE(fd, 0);
    const int stats = board::CameraOpen(board::CameraDevice::Statistics);
    aew_configuration cfg{};
    cfg.out_format = AEW_OUT_SUM_ONLY;
    cfg.saturation_limit = 600;
    cfg.window_config = {108, 40, 32, 32, 16, 32, 8, 8};  // the 1792 x 1344 read-out
    for (int i = 0; i < 3; ++i)
        cfg.aewb_buf[i] = uint32_t(CMEM_getPhys(block() + AEWB_BUFFER_OFFSET + i * AEWB_BUFFER_STRIDE));
    // The engine answers with its buffer size, the same 6144 bytes that GreenSum maps.
    ASSERT_EQ(board::CameraIoctl(stats, AEW_S_PARAM, &cfg), 6144);
    ASSERT_EQ(board::CameraIoctl(stats, AEW_ENABLE, nullptr), 0);

    testing_venc::Encoder enc(width_, height_, 30, 2000000);
    ASSERT_TRUE(enc.ok());
    const std::string path = root_ + "/camera.h264";
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> frame(pool_.szCapBuf);
    std::vector<int32_t> numbers;
    uint64_t greenBefore = 0;
    for (int i = 0; i < kFrames; ++i) {
        if (i == kBrighter) {
            // Summed before the exposure change so that the ratio checked after the loop compares
            // the two exposures.
            greenBefore = GreenSum(stats);
            v4l2_control c{CAPTURE_CID_EXPOSURE, 600};  // three times the 200 lines of 640 x 480
            ASSERT_EQ(board::CameraIoctl(fd, VIDIOC_S_CTRL, &c), 0);
        }
        v4l2_buffer_ex b;
        ASSERT_EQ(dequeue(fd, &b), 0);
        // Copied out before the buffer goes back to the camera, which may then fill it again.
        std::copy_n(pool_.pCapBuf[b.index], frame.size(), frame.begin());
        numbers.push_back(int32_t(b.sequence));
        ASSERT_EQ(requeue(fd, b), 0);
        // Frames 0 and 30 are asked for as IDR; the request is cleared right after, so that only
        // those frames are forced.
        if (i % 30 == 0) enc.setParams(IVIDEO_IDR_FRAME, 2000000);
        VIDENC1_OutArgs args{};
        ASSERT_EQ(enc.encode(frame, args), XDM_EOK);
        if (i % 30 == 0) enc.setParams(IVIDEO_NA_FRAME, 2000000);
        out.write(reinterpret_cast<const char*>(enc.output()), args.bytesGenerated);
    }
    out.close();
    const uint64_t greenAfter = GreenSum(stats);
    // The exposure was tripled, so the sums should be about three times as large.
    EXPECT_NEAR(double(greenAfter) / double(greenBefore), 3.0, 0.1);
    stopCapture(fd);
    board::CameraClose(stats);

    const auto pictures = testing_frames::DecodeLuma(path, width_, height_);
    // Every encoded frame must come back as one picture, or the numbers below would pair up
    // wrongly.
    ASSERT_EQ(pictures.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(testing_frames::FrameNumber(pictures[size_t(i)], width_, height_),
                  numbers[size_t(i)])
            << "picture " << i;
    // Pictures 29 and 30 straddle the exposure change; the lower half avoids the frame number
    // drawn in the picture.
    const double before = LowerHalfMean(pictures[kBrighter - 1].data(), width_, height_);
    const double after = LowerHalfMean(pictures[kBrighter].data(), width_, height_);
    EXPECT_GT(after, before + 30) << before << " -> " << after;
}

}  // namespace
