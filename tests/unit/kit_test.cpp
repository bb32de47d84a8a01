// The kit stand-in: the engine and its failure knobs, the video encoder's
// frame-type and bit-rate rules on the fake back-end, buffer information,
// output limits, the G.711 speech encoder and contiguous memory.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "kit/cmem.h"
#include "kit/g711.h"
#include "kit/host.h"
#include "tests/unit/h264_check.h"
#include "tests/unit/venc_harness.h"

using testing_venc::Encoder;

namespace {

// Each test starts from kit::resetHost() with the fake video back-end selected, and builds a
// 640×480 frame for index 0 that the encoder tests feed to every process call.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::resetHost();
        kit::setVideoBackend(kit::VideoBackend::Fake);
        testing_venc::MakeFrame(frame_, 640, 480, 0);
    }
    // The input picture shared by the video tests; SetUp fills it before any test body runs.
    std::vector<uint8_t> frame_;
};

TEST_F(KitTest, EngineOpensOnlyCodecAndInjectedFailuresReachTheCaller) {
    // Starting the error at -1 shows that a successful open writes Engine_EOK rather than leaving
    // the value alone.
    Engine_Error ec = -1;
    Engine_Handle e = Engine_open("codec", nullptr, &ec);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ec, Engine_EOK);
    // Only the engine name "codec" opens; any other name gives null with Engine_ENOTFOUND.
    EXPECT_EQ(Engine_open("other", nullptr, &ec), nullptr);
    EXPECT_EQ(ec, Engine_ENOTFOUND);
    // failNext arms a failure for the next EngineOpen, which must come back as a null handle with
    // an error other than Engine_EOK.
    kit::failNext(kit::Op::EngineOpen);
    EXPECT_EQ(Engine_open("codec", nullptr, &ec), nullptr);
    EXPECT_NE(ec, Engine_EOK);

    VIDENC1_Params p = VIDENC1_PARAMS;
    // The engine knows "h264enc" but not "h264dec", so creating that name fails and the engine
    // keeps Engine_ENOTFOUND as its last error.
    EXPECT_EQ(VIDENC1_create(e, "h264dec", &p), nullptr);
    EXPECT_EQ(Engine_getLastError(e), Engine_ENOTFOUND);
    kit::failNext(kit::Op::VideoCreate);
    EXPECT_EQ(VIDENC1_create(e, "h264enc", &p), nullptr);
    EXPECT_EQ(Engine_getLastError(e), Engine_ECODECCREATE);
    VIDENC1_Handle h = VIDENC1_create(e, "h264enc", &p);
    EXPECT_NE(h, nullptr);
    // With a null engine there is no handle to hold the error, and Engine_getLastError(nullptr)
    // reports Engine_EINVAL.
    EXPECT_EQ(VIDENC1_create(nullptr, "h264enc", &p), nullptr);
    EXPECT_EQ(Engine_getLastError(nullptr), Engine_EINVAL);
    VIDENC1_delete(h);
    Engine_close(e);
}

// The sizes follow the 1920×1080 input. The first plane is 1920 × 1080 = 2073600 bytes and the
// second half of that, 1036800, rather than sizes for a height rounded up to 1088.
TEST_F(KitTest, BufferInfoFollowsTheInputSizeNotTheRoundedMaximum) {
    Encoder enc(1920, 1080, 30, 8000000);
    ASSERT_TRUE(enc.ok());
    VIDENC1_Status st{};
    ASSERT_EQ(enc.control(XDM_GETBUFINFO, &st), XDM_EOK);
    EXPECT_EQ(st.bufInfo.minNumInBufs, 2);
    EXPECT_EQ(st.bufInfo.minInBufSize[0], 1920 * 1080);
    EXPECT_EQ(st.bufInfo.minInBufSize[1], 1920 * 1080 / 2);
    EXPECT_EQ(st.bufInfo.minNumOutBufs, 1);
    // Only a positive output size is required; this test does not fix its value.
    EXPECT_GT(st.bufInfo.minOutBufSize[0], 0);
}

TEST_F(KitTest, SetParamsRefusesRatesAndSizesOutsideTheCreation) {
    struct Case {
        const char* what;
        void (*change)(VIDENC1_DynamicParams&);
    };
    // Each case starts from dynamic parameters that match the creation limits and changes one
    // field, so the refusal can only come from that field. For example, 2000001 is one above
    // maxBitRate 2000000, and 656 is 16 pixels wider than maxWidth 640.
    const Case cases[] = {
        {"bit rate 0", [](VIDENC1_DynamicParams& d) { d.targetBitRate = 0; }},
        {"bit rate above the maximum", [](VIDENC1_DynamicParams& d) { d.targetBitRate = 2000001; }},
        {"wider than the maximum", [](VIDENC1_DynamicParams& d) { d.inputWidth = 656; }},
        {"frame rate 0", [](VIDENC1_DynamicParams& d) { d.targetFrameRate = 0; }},
        {"B-frame forced", [](VIDENC1_DynamicParams& d) { d.forceFrame = IVIDEO_B_FRAME; }},
    };
    Engine_Handle e = Engine_open("codec", nullptr, nullptr);
    VIDENC1_Params p = VIDENC1_PARAMS;
    p.maxWidth = 640;
    p.maxHeight = 480;
    p.maxFrameRate = 30000;
    p.maxBitRate = 2000000;
    VIDENC1_Handle h = VIDENC1_create(e, "h264enc", &p);
    for (const Case& c : cases) {
        VIDENC1_DynamicParams d = VIDENC1_DYNAMICPARAMS;
        d.inputWidth = 640;
        d.inputHeight = 480;
        d.targetFrameRate = d.refFrameRate = 30000;
        d.targetBitRate = 2000000;
        c.change(d);
        VIDENC1_Status st{};
        st.size = 156;
        // SETPARAMS must return XDM_EFAIL with a nonzero extendedError in every case, a forced
        // B-frame included.
        EXPECT_EQ(VIDENC1_control(h, XDM_SETPARAMS, &d, &st), XDM_EFAIL) << c.what;
        EXPECT_NE(st.extendedError, 0) << c.what;
    }
    VIDENC1_Status st{};
    // XDM_FLUSH is not supported and returns XDM_EUNSUPPORTED rather than XDM_EFAIL.
    EXPECT_EQ(VIDENC1_control(h, XDM_FLUSH, nullptr, &st), XDM_EUNSUPPORTED);
    VIDENC1_delete(h);
    Engine_close(e);
}

TEST_F(KitTest, IdrOnFirstFrameForcedFrameAndAfterResetOtherwiseP) {
    Encoder enc(640, 480, 30, 2000000);
    VIDENC1_OutArgs out{};
    // Encodes the shared frame once, checks that the call succeeded, and returns the type the
    // codec reported.
    auto typeOf = [&] {
        EXPECT_EQ(enc.encode(frame_, out), XDM_EOK);
        return out.encodedFrameType;
    };
    EXPECT_EQ(typeOf(), IVIDEO_IDR_FRAME);
    EXPECT_EQ(typeOf(), IVIDEO_P_FRAME);
    // Forcing IDR affects only the next frame; the frame after it is a P-frame again even though
    // forceFrame was never cleared.
    ASSERT_EQ(enc.setParams(IVIDEO_IDR_FRAME, 2000000), XDM_EOK);
    EXPECT_EQ(typeOf(), IVIDEO_IDR_FRAME);
    EXPECT_EQ(typeOf(), IVIDEO_P_FRAME) << "a forced frame is used up by one process call";
    // XDM_RESET makes the next frame an IDR, as at the start of the stream.
    ASSERT_EQ(enc.control(XDM_RESET), XDM_EOK);
    EXPECT_EQ(typeOf(), IVIDEO_IDR_FRAME);
    EXPECT_EQ(typeOf(), IVIDEO_P_FRAME);
}

TEST_F(KitTest, NewBitRateTakesEffectWithTheNextIdr) {
    Encoder enc(640, 480, 30, 2000000);
    VIDENC1_OutArgs out{};
    enc.encode(frame_, out);
    enc.encode(frame_, out);
    // fullP is the size of a P-frame at 2000000 b/s, taken from the second frame because the first
    // is an IDR.
    const int fullP = out.bytesGenerated;
    // A new rate without a forced frame is accepted but held back, so the next P-frame keeps the
    // full size.
    ASSERT_EQ(enc.setParams(IVIDEO_NA_FRAME, 1000000), XDM_EOK);
    enc.encode(frame_, out);
    EXPECT_EQ(out.bytesGenerated, fullP) << "not yet: no IDR";
    // Forcing an IDR at the new rate applies it. The next setParams clears the forced type, so the
    // measured frame is a P-frame, and at 1000000 b/s it has half the bytes of fullP.
    enc.setParams(IVIDEO_IDR_FRAME, 1000000);
    enc.encode(frame_, out);
    enc.setParams(IVIDEO_NA_FRAME, 1000000);
    enc.encode(frame_, out);
    EXPECT_EQ(out.bytesGenerated, fullP / 2);
}

TEST_F(KitTest, OutputNeverPassesTheBufferAndAFailedFrameIsFollowedByAnIdr) {
    Encoder enc(640, 480, 30, 2000000);
    VIDENC1_OutArgs out{};
    // The fake is scripted to give 5000 bytes, one more than the 4999-byte buffer below. The frame
    // fails with XDM_INSUFFICIENTBUFFER and reports 0 bytes rather than a partial frame.
    kit::scriptFakeFrames({{5000, kit::kFakeAuto}});
    EXPECT_EQ(enc.encode(frame_, out, 4999), XDM_EFAIL);
    EXPECT_TRUE(out.extendedError & XDM_INSUFFICIENTBUFFER);
    EXPECT_EQ(out.bytesGenerated, 0);
    // A failure injected into the next process call comes back as XDM_EFAIL with XDM_FATALERROR
    // set, and the frame after these two failures must be an IDR.
    kit::failNext(kit::Op::Process);
    EXPECT_EQ(enc.encode(frame_, out), XDM_EFAIL);
    EXPECT_TRUE(out.extendedError & XDM_FATALERROR);
    EXPECT_EQ(enc.encode(frame_, out), XDM_EOK);
    EXPECT_EQ(out.encodedFrameType, IVIDEO_IDR_FRAME);
}

TEST_F(KitTest, FakeFollowsItsScriptAndNeverWritesPastTheBuffer) {
    Encoder enc(640, 480, 30, 2000000);
    VIDENC1_OutArgs out{};
    // Four scripted frames, in order: 1234 bytes as a P-frame, 0 bytes with the automatic type, 77
    // bytes as a B-frame, and 9000 bytes as a P-frame with the third field set, which the part
    // below treats as overstating its size.
    kit::scriptFakeFrames({{1234, IVIDEO_P_FRAME}, {0, kit::kFakeAuto}, {77, IVIDEO_B_FRAME},
                           {9000, IVIDEO_P_FRAME, true}});
    enc.encode(frame_, out);
    EXPECT_EQ(out.bytesGenerated, 1234);
    EXPECT_EQ(out.encodedFrameType, IVIDEO_P_FRAME);
    enc.encode(frame_, out);
    EXPECT_EQ(out.bytesGenerated, 0);
    enc.encode(frame_, out);
    EXPECT_EQ(out.encodedFrameType, IVIDEO_B_FRAME);

    // An overstating codec reports more than it was given, but writes only
    // what fits.
    uint8_t* outBuf = enc.output();
    // 0xEE fills the first 200 bytes, so any byte written past the 64-byte limit would show.
    std::memset(outBuf, 0xEE, 200);
    EXPECT_EQ(enc.encode(frame_, out, 64), XDM_EOK);
    EXPECT_EQ(out.bytesGenerated, 9000);
    // Index 63, the last of the 64 bytes that fit, holds payload, while index 64 keeps the fill.
    EXPECT_EQ(outBuf[63], uint8_t(3 + 63));
    EXPECT_EQ(outBuf[64], 0xEE);
}

// A stream reader sees in the fake's bytes the picture type its frame
// record reports: the NAL unit type and the slice header's slice type.
TEST_F(KitTest, FakePayloadsAgreeWithTheirFrameTypes) {
    // For each frame type, the NAL unit type and slice picture type the H.264 reader must find: 5
    // for the IDR slice, 1 for every other slice.
    const struct {
        int type, nalType;
        char picture;
    } cases[] = {{IVIDEO_IDR_FRAME, 5, 'I'}, {IVIDEO_I_FRAME, 1, 'I'},
                 {IVIDEO_P_FRAME, 1, 'P'},   {IVIDEO_B_FRAME, 1, 'B'}};
    Encoder enc(640, 480, 30, 2000000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // kFakeAuto as the size lets the fake choose the payload length, while the script fixes
        // the type.
        kit::scriptFakeFrames({{kit::kFakeAuto, c.type}});
        VIDENC1_OutArgs out{};
        ASSERT_EQ(enc.encode(frame_, out), XDM_EOK);
        ASSERT_EQ(out.encodedFrameType, c.type);
        // Reads the first slice from just the bytes the codec reported, as a stream reader would.
        const auto slice = testing_h264::FirstSlice(enc.output(), size_t(out.bytesGenerated));
        EXPECT_EQ(slice.nalType, c.nalType);
        EXPECT_EQ(slice.picture, c.picture);
    }
}

TEST_F(KitTest, ProcessRefusesAFrameOfTheWrongSize) {
    Encoder enc(640, 480, 30, 2000000);
    // A 320×240 frame, with 76800 bytes of first plane and 320 × 120 = 38400 for the second, is
    // given to an encoder created at 640×480, so process must refuse it with XDM_UNSUPPORTEDINPUT.
    std::vector<uint8_t> small(320 * 240 * 3 / 2);
    IVIDEO1_BufDescIn in{};
    in.numBufs = 2;
    in.frameWidth = 320;
    in.frameHeight = 240;
    in.framePitch = 320;
    in.bufDesc[0] = {reinterpret_cast<XDAS_Int8*>(small.data()), 320 * 240, 0};
    in.bufDesc[1] = {reinterpret_cast<XDAS_Int8*>(small.data()) + 320 * 240, 320 * 120, 0};
    // The 1000-byte output buffer gives room, so the refusal must come from the input size.
    std::vector<XDAS_Int8> o(1000);
    XDAS_Int8* bufs[1] = {o.data()};
    XDAS_Int32 sizes[1] = {1000};
    XDM_BufDesc outDesc{bufs, 1, sizes};
    VIDENC1_InArgs inArgs{12, 1, 0};
    VIDENC1_OutArgs outArgs{};
    EXPECT_EQ(VIDENC1_process(enc.handle(), &in, &outDesc, &inArgs, &outArgs), XDM_EFAIL);
    EXPECT_TRUE(outArgs.extendedError & XDM_UNSUPPORTEDINPUT);
}

TEST(G711, ALawMatchesTheStandardValues) {
    const struct {
        int16_t pcm;
        uint8_t code;
    } enc[] = {{0, 0xD5}, {-1, 0x55}, {1000, 0xFA}, {-1000, 0x7A}, {32767, 0xAA}, {-32768, 0x2A}};
    // Each PCM value must encode to its expected code from the table.
    for (const auto& c : enc) EXPECT_EQ(kit::ALawEncode(c.pcm), c.code) << c.pcm;
    // Decoding returns the middle of a code's step, so 0 comes back as 8 and 1000 as 1008, and the
    // sign is kept for -1000.
    EXPECT_EQ(kit::ALawDecode(0xD5), 8);
    EXPECT_EQ(kit::ALawDecode(0xFA), 1008);
    EXPECT_EQ(kit::ALawDecode(0x7A), -1008);
    // Every code decodes to a value that encodes back to the same code.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(kit::ALawEncode(kit::ALawDecode(uint8_t(c))), c) << c;
}

TEST_F(KitTest, SpeechEncoderTakesTheWholeBufferWhateverTheFrameSize) {
    Engine_Handle e = Engine_open("codec", nullptr, nullptr);
    SPHENC1_Params p{20, 160, ISPEECH1_PCM_COMPAND_ALAW, 0, 0, 0, 0, 0, nullptr};
    SPHENC1_Handle h = SPHENC1_create(e, "g711enc", &p);
    ASSERT_NE(h, nullptr);
    // 800 samples of 1000 make 1600 bytes of input. The output is one A-law byte per sample, 800
    // bytes, and the 801st byte holds 0x11 to show nothing is written past the 800-byte size.
    std::vector<int16_t> pcm(800, 1000);
    std::vector<uint8_t> alaw(801, 0x11);
    XDM1_BufDesc in{};
    in.numBufs = 1;
    in.descs[0] = {reinterpret_cast<XDAS_Int8*>(pcm.data()), 1600, 0};
    XDM1_BufDesc out{};
    out.numBufs = 1;
    out.descs[0] = {reinterpret_cast<XDAS_Int8*>(alaw.data()), 800, 0};
    SPHENC1_InArgs inArgs{16, {}};
    // extendedError starts at -1, so the check below proves that process set it to 0.
    SPHENC1_OutArgs outArgs{8, -1};
    // All 800 samples are coded in one call, although the creation parameters give a frame size of
    // 160.
    ASSERT_EQ(SPHENC1_process(h, &in, &out, &inArgs, &outArgs), XDM_EOK);
    EXPECT_EQ(outArgs.extendedError, 0);
    EXPECT_EQ(alaw[0], 0xFA);
    EXPECT_EQ(alaw[799], 0xFA);
    EXPECT_EQ(alaw[800], 0x11);

    // One byte short of the 800 output bytes the input needs, the call fails rather than coding
    // part of the block.
    out.descs[0].bufSize = 799;
    EXPECT_EQ(SPHENC1_process(h, &in, &out, &inArgs, &outArgs), XDM_EFAIL);
    out.descs[0].bufSize = 800;
    // After the size is restored, an injected SpeechProcess failure also returns XDM_EFAIL.
    kit::failNext(kit::Op::SpeechProcess);
    EXPECT_EQ(SPHENC1_process(h, &in, &out, &inArgs, &outArgs), XDM_EFAIL);
    SPHENC1_delete(h);

    kit::failNext(kit::Op::SpeechCreate);
    EXPECT_EQ(SPHENC1_create(e, "g711enc", &p), nullptr);
    // Creation is refused for a companding value of 2, just as it is for an injected SpeechCreate
    // failure.
    p.compandingLaw = 2;
    EXPECT_EQ(SPHENC1_create(e, "g711enc", &p), nullptr);
    Engine_close(e);
}

// The capture thread's video instance and the speech thread's instance run
// at the same time on one engine (run under ThreadSanitizer too).
TEST_F(KitTest, VideoAndSpeechInstancesRunConcurrently) {
    Engine_Handle e = Engine_open("codec", nullptr, nullptr);
    // The speech instance is created, used and deleted on its own thread with the shared engine
    // handle, while the main thread drives a video encoder.
    std::thread speech([e] {
        SPHENC1_Params p{20, 160, ISPEECH1_PCM_COMPAND_ALAW, 0, 0, 0, 0, 0, nullptr};
        SPHENC1_Handle h = SPHENC1_create(e, "g711enc", &p);
        std::vector<int16_t> pcm(800, -1000);
        std::vector<uint8_t> alaw(800);
        XDM1_BufDesc in{1, {{reinterpret_cast<XDAS_Int8*>(pcm.data()), 1600, 0}}};
        XDM1_BufDesc out{1, {{reinterpret_cast<XDAS_Int8*>(alaw.data()), 800, 0}}};
        SPHENC1_InArgs inArgs{16, {}};
        SPHENC1_OutArgs outArgs{8, 0};
        // 200 calls, each coding 800 samples of -1000 into 800 bytes.
        for (int i = 0; i < 200; ++i) EXPECT_EQ(SPHENC1_process(h, &in, &out, &inArgs, &outArgs), XDM_EOK);
        EXPECT_EQ(alaw[0], 0x7A);
        SPHENC1_delete(h);
    });
    {
        Encoder enc(640, 480, 30, 2000000);
        VIDENC1_OutArgs out{};
        for (int i = 0; i < 200; ++i) {
            // Forces an IDR at frames 0, 30, 60 and so on, seven times in 200 frames.
            if (i % 30 == 0) enc.setParams(IVIDEO_IDR_FRAME, 2000000);
            EXPECT_EQ(enc.encode(frame_, out), XDM_EOK);
        }
    }
    // The join comes before Engine_close, so the speech instance is deleted before its engine
    // closes; the video encoder is already gone at the end of the block above.
    speech.join();
    Engine_close(e);
}

TEST(Cmem, BlocksHaveAPhysicalViewAndOnlyAfterInit) {
    const CMEM_AllocParams params{0x40000, 0, 1};
    // CMEM_alloc returns null until CMEM_init has run.
    EXPECT_EQ(CMEM_alloc(4096, &params), nullptr) << "before CMEM_init";
    ASSERT_EQ(CMEM_init(), 0);
    // 0x3200000 is 52428800 bytes. The block must be aligned to 4096 and readable up to its last
    // byte, index 0x31FFFFF, which reads 0.
    auto* a = static_cast<unsigned char*>(CMEM_alloc(0x3200000, &params));
    auto* b = static_cast<unsigned char*>(CMEM_alloc(100, &params));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4096, 0u);
    EXPECT_EQ(a[0x31FFFFF], 0);
    const unsigned long pa = CMEM_getPhys(a);
    EXPECT_NE(pa, 0u);
    // Inside a block, physical addresses follow the virtual ones: a + 0x180000 maps to pa +
    // 0x180000, and back again.
    EXPECT_EQ(CMEM_getPhys(a + 0x180000), pa + 0x180000);
    EXPECT_EQ(kit::CmemPhysToVirt(pa + 0x180000, 16), a + 0x180000);
    // 17 bytes starting 16 bytes before the block's end reach one byte past it, so no virtual
    // address comes back.
    EXPECT_EQ(kit::CmemPhysToVirt(pa + 0x3200000 - 16, 17), nullptr) << "runs past the block";
    EXPECT_EQ(kit::CmemPhysToVirt(CMEM_getPhys(b), 100), b);
    int local = 0;
    // Memory not from CMEM has no physical address and cannot be freed; once a is freed, its
    // physical address is gone too.
    EXPECT_EQ(CMEM_getPhys(&local), 0u);
    EXPECT_EQ(CMEM_free(&local, &params), -1);
    EXPECT_EQ(CMEM_free(a, &params), 0);
    EXPECT_EQ(CMEM_getPhys(a), 0u);
    EXPECT_EQ(CMEM_free(b, &params), 0);
    EXPECT_EQ(CMEM_exit(), 0);
}

}  // namespace
