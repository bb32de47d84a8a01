// The codec manager: the engine and encoder open/close rules, the creation
// parameters, forced IDRs and bit-rate changes, the reset, and (with the
// video ring) EncodeVideo's results and the element it publishes.
#include "media/codecmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kit/host.h"

namespace {

using kit::Op;

std::vector<kit::VideoCall> CallsOf(Op op) {
    std::vector<kit::VideoCall> out;
    for (const auto& c : kit::videoCalls())
        if (c.op == op) out.push_back(c);
    return out;
}

class CodecMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::resetHost();
        kit::setVideoBackend(kit::VideoBackend::Fake);
    }
    void TearDown() override {
        CloseVideoEncoder();
        CloseCodecEngine();
    }
    void OpenEncoder(int fps = 30, int w = 640, int h = 480, int br = 2000000) {
        ASSERT_EQ(OpenCodecEngine(), 0);
        ASSERT_EQ(InitVideoEncoder(fps, w, h, br), 0);
    }
};

TEST_F(CodecMgrTest, EngineOpensOnceAndCloseClearsOnlyTheEngine) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(OpenCodecEngine(), 0);
    Engine_Handle first = g_hEngine;
    EXPECT_EQ(OpenCodecEngine(), 0);
    EXPECT_EQ(g_hEngine, first);
    ASSERT_EQ(InitVideoEncoder(30, 640, 480, 2000000), 0);
    CloseCodecEngine();
    EXPECT_EQ(g_hEngine, nullptr);
    EXPECT_NE(g_hVe, nullptr) << "instances are closed by their owners";
    CloseCodecEngine();  // closed already: nothing happens
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("D__,CODECMGR"), std::string::npos) << err;
    EXPECT_NE(err.find(": OpenCodecEngine() successful\n"), std::string::npos) << err;
}

TEST_F(CodecMgrTest, EngineOpenFailureIsReported) {
    kit::failNext(Op::EngineOpen);
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenCodecEngine(), -1);
    EXPECT_EQ(g_hEngine, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("E__,CODECMGR"), std::string::npos);
    EXPECT_NE(err.find(": Failed to open codec engine codec\n"), std::string::npos) << err;
    EXPECT_EQ(OpenCodecEngine(), 0) << "the next call tries again";
}

TEST_F(CodecMgrTest, EncoderIsCreatedWithTheGivenParameters) {
    OpenEncoder(30, 1920, 1080, 8000000);
    const auto creates = CallsOf(Op::VideoCreate);
    ASSERT_EQ(creates.size(), 1u);
    const VIDENC1_Params& p = creates[0].params;
    EXPECT_EQ(p.size, 48);
    EXPECT_EQ(p.encodingPreset, XDM_HIGH_SPEED);
    EXPECT_EQ(p.rateControlPreset, IVIDEO_STORAGE);
    EXPECT_EQ(p.maxHeight, 1088);
    EXPECT_EQ(p.maxWidth, 1920);
    EXPECT_EQ(p.maxFrameRate, 30000);
    EXPECT_EQ(p.maxBitRate, 8000000);
    EXPECT_EQ(p.dataEndianness, XDM_BYTE);
    EXPECT_EQ(p.inputChromaFormat, XDM_YUV_420SP);
    EXPECT_EQ(p.reconChromaFormat, XDM_CHROMA_NA);

    const auto sets = CallsOf(Op::SetParams);
    ASSERT_EQ(sets.size(), 1u);
    const VIDENC1_DynamicParams& d = sets[0].dyn;
    EXPECT_EQ(d.size, 48);
    EXPECT_EQ(d.inputHeight, 1080) << "not rounded";
    EXPECT_EQ(d.inputWidth, 1920);
    EXPECT_EQ(d.refFrameRate, 30000);
    EXPECT_EQ(d.targetFrameRate, 30000);
    EXPECT_EQ(d.targetBitRate, 8000000);
    EXPECT_EQ(d.intraFrameInterval, 0);
    EXPECT_EQ(d.forceFrame, IVIDEO_NA_FRAME);
    EXPECT_EQ(d.interFrameInterval, 1);
    EXPECT_EQ(CallsOf(Op::GetBufInfo).size(), 1u);

    EXPECT_EQ(g_hVe->minNumInBufs, 2);
    EXPECT_EQ(g_hVe->minInBufSize[0], 1920 * 1080);
    EXPECT_EQ(g_hVe->minInBufSize[1], 1920 * 1080 / 2);
    EXPECT_EQ(g_hVe->minNumOutBufs, 1);
    EXPECT_EQ(g_hVe->dynParams.targetBitRate, 8000000);
}

TEST_F(CodecMgrTest, InitVideoEncoderReturnsAtOnceWhenOneExists) {
    OpenEncoder(30, 640, 480, 2000000);
    Venc1_Handle first = g_hVe;
    EXPECT_EQ(InitVideoEncoder(15, 1280, 720, 4000000), 0);
    EXPECT_EQ(g_hVe, first);
    EXPECT_EQ(CallsOf(Op::VideoCreate).size(), 1u);
    CloseVideoEncoder();
    EXPECT_EQ(g_hVe, nullptr);
    EXPECT_EQ(CallsOf(Op::VideoDelete).size(), 1u);
    CloseVideoEncoder();  // nothing to close
    EXPECT_EQ(CallsOf(Op::VideoDelete).size(), 1u);
    EXPECT_EQ(InitVideoEncoder(15, 1280, 720, 4000000), 0);
    EXPECT_EQ(CallsOf(Op::VideoCreate).back().params.maxWidth, 1280);
}

TEST_F(CodecMgrTest, FailedCreationReleasesWhatItMade) {
    ASSERT_EQ(OpenCodecEngine(), 0);
    struct Case {
        Op fail;
        const char* text;
        size_t deletes;
    } cases[] = {
        {Op::VideoCreate, ": Failed to open video encode algorithm: h264enc (0x3)\n", 0},
        {Op::SetParams, ": XDM_SETPARAMS failed, status=-1\n", 1},
        {Op::GetBufInfo, ": XDM_SETPARAMS failed, status=-1\n", 2},
    };
    for (const Case& c : cases) {
        kit::failNext(c.fail);
        testing::internal::CaptureStderr();
        EXPECT_EQ(InitVideoEncoder(30, 640, 480, 2000000), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_hVe, nullptr);
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_NE(err.find("E__,CODECMGR"), std::string::npos) << err;
        EXPECT_NE(err.find(": failed to OpenVideoEncoder()\n"), std::string::npos) << err;
        EXPECT_EQ(CallsOf(Op::VideoDelete).size(), c.deletes) << c.text;
    }
    EXPECT_EQ(InitVideoEncoder(0, 640, 480, 2000000), -1) << "frame rate below 1";
}

TEST_F(CodecMgrTest, ParameterChangesStartFromTheCreationParameters) {
    OpenEncoder(30, 640, 480, 2000000);
    ASSERT_EQ(ForceIDRFrame(1, 1000000), 0);
    ASSERT_EQ(ForceIDRFrame(0, 1000000), 0);
    const auto sets = CallsOf(Op::SetParams);
    ASSERT_EQ(sets.size(), 3u);
    VIDENC1_DynamicParams expected = sets[0].dyn;
    expected.forceFrame = IVIDEO_IDR_FRAME;
    expected.targetBitRate = 1000000;
    EXPECT_EQ(std::memcmp(&sets[1].dyn, &expected, sizeof expected), 0);
    expected.forceFrame = IVIDEO_NA_FRAME;
    EXPECT_EQ(std::memcmp(&sets[2].dyn, &expected, sizeof expected), 0);
    EXPECT_EQ(g_hVe->dynParams.targetBitRate, 2000000) << "the stored parameters never change";

    kit::failNext(Op::SetParams);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ForceIDRFrame(1, 1000000), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": XDM_SETPARAMS failed, status=-1\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": failed to H264EncAlgControl()\n"), std::string::npos) << err;

    CloseVideoEncoder();
    testing::internal::CaptureStderr();
    EXPECT_EQ(H264EncAlgControl(1, 1000000), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(": hEncodePtr is NULL\n"),
              std::string::npos);
}

TEST_F(CodecMgrTest, Venc1ResetSendsFreshParametersAndReportsEachFailure) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Venc1Reset(640, 480, 2000000, 30), -1);
    Venc1_Object empty{};
    g_hVe = &empty;
    EXPECT_EQ(Venc1Reset(640, 480, 2000000, 30), -2);
    g_hVe = nullptr;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": ERROR : hVe is NULL\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": ERROR : hVe->hEncode is NULL\n"), std::string::npos) << err;

    OpenEncoder(4, 640, 480, 2000000);
    ASSERT_EQ(Venc1Reset(640, 480, -5, 1), 0);
    const auto resets = CallsOf(Op::Reset);
    ASSERT_EQ(resets.size(), 1u);
    const VIDENC1_DynamicParams& d = resets[0].dyn;
    EXPECT_EQ(d.size, 48);
    EXPECT_EQ(d.inputWidth, 640);
    EXPECT_EQ(d.inputHeight, 480);
    EXPECT_EQ(d.targetBitRate, 0) << "a negative bit rate is sent as 0";
    EXPECT_EQ(d.intraFrameInterval, 1);
    EXPECT_EQ(d.targetFrameRate, 1000);
    EXPECT_EQ(d.refFrameRate, 1000);
    EXPECT_EQ(d.interFrameInterval, 1);
    EXPECT_EQ(d.forceFrame, 0);
    EXPECT_EQ(g_hVe->dynParams.targetFrameRate, 4000) << "stored parameters untouched";
    EXPECT_EQ(g_hVe->dynParams.intraFrameInterval, 0);

    kit::failNext(Op::Reset);
    EXPECT_EQ(Venc1Reset(640, 480, 2000000, 30), -3);
}

}  // namespace
