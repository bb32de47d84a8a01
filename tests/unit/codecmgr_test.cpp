// The codec manager: the engine and encoder open/close rules, the creation
// parameters, forced IDRs and bit-rate changes, the reset, and (with the
// video ring) EncodeVideo's results, the element it publishes and the
// memory an hour of frames leaves.
#include "media/codecmgr.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "kit/host.h"
#include "recording/writer.h"
#include "tests/unit/h264_check.h"
#include "tests/unit/venc_harness.h"

namespace {

using kit::Op;

// Filters the fake backend's log of video calls by operation, keeping their order, so a test can
// count or inspect one kind of call.
std::vector<kit::VideoCall> CallsOf(Op op) {
    std::vector<kit::VideoCall> out;
    for (const auto& c : kit::videoCalls())
        if (c.op == op) out.push_back(c);
    return out;
}

// Resets the fake host before each test and logs every video call; TearDown closes the encoder and
// then the engine, so each test starts with nothing open.
class CodecMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::resetHost();
        kit::setVideoBackend(kit::VideoBackend::Fake);
        kit::logVideoCalls(true);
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
    // stderr is captured from the start so the trace of the first successful open can be checked
    // at the end.
    testing::internal::CaptureStderr();
    ASSERT_EQ(OpenCodecEngine(), 0);
    Engine_Handle first = g_hEngine;
    // A second open returns 0 and keeps the handle it already has instead of opening another
    // engine.
    EXPECT_EQ(OpenCodecEngine(), 0);
    EXPECT_EQ(g_hEngine, first);
    ASSERT_EQ(InitVideoEncoder(30, 640, 480, 2000000), 0);
    CloseCodecEngine();
    EXPECT_EQ(g_hEngine, nullptr);
    EXPECT_NE(g_hVe, nullptr) << "instances are closed by their owners";
    CloseCodecEngine();  // closed already: nothing happens
    const std::string err = testing::internal::GetCapturedStderr();
    // Each trace carries a level letter and the CODECMGR module tag.
    EXPECT_NE(err.find("D__,CODECMGR"), std::string::npos) << err;
    EXPECT_NE(err.find(": OpenCodecEngine() successful\n"), std::string::npos) << err;
}

TEST_F(CodecMgrTest, EngineOpenFailureIsReported) {
    // failNext makes only the next EngineOpen fail, which is why the retry at the end succeeds.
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
    // The creation parameters round the 1080 input height up to 1088, while the dynamic parameters
    // below keep 1080.
    EXPECT_EQ(p.maxHeight, 1088);
    EXPECT_EQ(p.maxWidth, 1920);
    // Frame rates are given in thousandths: 30 fps becomes 30000.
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

    // The buffer info asks for two input planes, as the semi-planar 4:2:0 input needs: a w*h luma
    // plane and a chroma plane of half that, 2073600 and 1036800 bytes here.
    EXPECT_EQ(g_hVe->minNumInBufs, 2);
    EXPECT_EQ(g_hVe->minInBufSize[0], 1920 * 1080);
    EXPECT_EQ(g_hVe->minInBufSize[1], 1920 * 1080 / 2);
    EXPECT_EQ(g_hVe->minNumOutBufs, 1);
    EXPECT_EQ(g_hVe->dynParams.targetBitRate, 8000000);
}

TEST_F(CodecMgrTest, InitVideoEncoderReturnsAtOnceWhenOneExists) {
    OpenEncoder(30, 640, 480, 2000000);
    Venc1_Handle first = g_hVe;
    // While an encoder exists, InitVideoEncoder returns 0 and ignores new parameters; the
    // 1280-wide size only takes effect once the encoder is closed and created again.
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
    // Each case makes one creation step fail. deletes is the running total of VideoDelete calls: a
    // failed create has nothing to delete, and each later failure deletes the instance it made
    // once, giving 0, 1, 2.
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

// Every Close call releases its object and instance and clears the handle;
// close_codec releases all but the speech encoder, then the engine.
TEST_F(CodecMgrTest, CloseCallsReleaseEveryCodec) {
    // These codecs are not opened through the backend here, so bare objects are planted in their
    // globals to check that close_codec frees them and clears each handle.
    OpenEncoder();
    g_hVd = new Vdec2_Object{};
    g_hIe = new Ienc1_Object{};
    g_hId = new Idec1_Object{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(close_codec(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(": CloseVideoDecoder()\n"),
              std::string::npos);
    EXPECT_EQ(g_hVe, nullptr);
    EXPECT_EQ(g_hVd, nullptr);
    EXPECT_EQ(g_hIe, nullptr);
    EXPECT_EQ(g_hId, nullptr);
    EXPECT_EQ(g_hSd, nullptr);
    EXPECT_EQ(g_hEngine, nullptr);
    // Only the video encoder went through the fake backend, so it is the only VideoDelete logged.
    EXPECT_EQ(CallsOf(Op::VideoDelete).size(), 1u);
    // With nothing open every Close call does nothing.
    CloseVideoEncoder();
    CloseVideoDecoder();
    ClosePhotoEncoder();
    ClosePhotoDecoder();
    CloseAudioDecoder();
    EXPECT_EQ(close_codec(), 0);
    EXPECT_EQ(CallsOf(Op::VideoDelete).size(), 1u);
}

TEST_F(CodecMgrTest, ParameterChangesStartFromTheCreationParameters) {
    OpenEncoder(30, 640, 480, 2000000);
    // ForceIDRFrame(1, rate) asks for an IDR at the given bit rate and ForceIDRFrame(0, rate)
    // withdraws the request; each sends one SETPARAMS.
    ASSERT_EQ(ForceIDRFrame(1, 1000000), 0);
    ASSERT_EQ(ForceIDRFrame(0, 1000000), 0);
    const auto sets = CallsOf(Op::SetParams);
    ASSERT_EQ(sets.size(), 3u);
    // Each change is the creation's dynamic parameters with only forceFrame and targetBitRate
    // replaced, compared byte for byte.
    VIDENC1_DynamicParams expected = sets[0].dyn;
    expected.forceFrame = IVIDEO_IDR_FRAME;
    expected.targetBitRate = 1000000;
    EXPECT_EQ(std::memcmp(&sets[1].dyn, &expected, sizeof expected), 0);
    expected.forceFrame = IVIDEO_NA_FRAME;
    EXPECT_EQ(std::memcmp(&sets[2].dyn, &expected, sizeof expected), 0);
    EXPECT_EQ(g_hVe->dynParams.targetBitRate, 2000000) << "the stored parameters never change";

    // A failing SETPARAMS makes ForceIDRFrame return -1 and traces both the status and the
    // H264EncAlgControl failure.
    kit::failNext(Op::SetParams);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ForceIDRFrame(1, 1000000), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": XDM_SETPARAMS failed, status=-1\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": failed to H264EncAlgControl()\n"), std::string::npos) << err;

    CloseVideoEncoder();
    testing::internal::CaptureStderr();
    // Without an encoder the control call returns -1 and only traces.
    EXPECT_EQ(H264EncAlgControl(1, 1000000), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(": hEncodePtr is NULL\n"),
              std::string::npos);
}

TEST_F(CodecMgrTest, Venc1ResetSendsFreshParametersAndReportsEachFailure) {
    testing::internal::CaptureStderr();
    // The return code tells which check failed: -1 for no encoder object, -2 for an object whose
    // encode handle is null (a zeroed object planted here), and -3 when the backend reset fails.
    EXPECT_EQ(Venc1Reset(640, 480, 2000000, 30), -1);
    Venc1_Object empty{};
    g_hVe = &empty;
    EXPECT_EQ(Venc1Reset(640, 480, 2000000, 30), -2);
    // Cleared again so that TearDown never closes the stack object.
    g_hVe = nullptr;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": ERROR : hVe is NULL\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": ERROR : hVe->hEncode is NULL\n"), std::string::npos) << err;

    OpenEncoder(4, 640, 480, 2000000);
    // The reset builds its parameters fresh rather than from the stored ones. A bit rate of -5
    // goes out as 0, 1 fps as 1000 and intraFrameInterval as 1 where creation used 0, and the
    // stored values keep their 4 fps.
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

// EncodeVideo over a 4 MiB video ring with the video ring's margin.
class EncodeVideoTest : public CodecMgrTest {
protected:
    static constexpr int32_t kRing = 4 << 20;
    static constexpr int kW = 640, kH = 480;

    void SetUp() override {
        CodecMgrTest::SetUp();
        // kRing / 8 words of 8 bytes fill the 4 MiB with 0xAB, so fields EncodeVideo never writes
        // stand out.
        mem_.assign(kRing / 8, 0xABABABABABABABABull);
        // VIDEO_MAX_ENCODE_BYTES is the margin that must stay free ahead of head, and
        // RING_ALIGN_BYTE rounds each payload up: 1000 bytes take 1024, 33 take 64.
        SetupSharedBuffer(&g_VideoBuffer, mem_.data(), kRing, VIDEO_MAX_ENCODE_BYTES,
                          RING_ALIGN_BYTE);
        testing_venc::MakeFrame(frame_, kW, kH, 0);
        ce_ = CaptureBufferElement{};
        ce_.timestamp = {1367409600, 250000};
        ce_.imageWidth = kW;
        ce_.imageHeight = kH;
        ce_.bitrate = 2000000;
        ce_.bufSize = int(frame_.size());
        ce_.frameRate = 30;
        ce_.gsnrData = {12, -34, 1000};
        ce_.gpsData.lat = 3733.5;
        ce_.gpsData.gSpeed = 42;
        ce_.gpsData.gpsFix = 3;
    }
    int Encode(int isForceI = 0, int bitrate = 2000000) {
        // The capture buffer index is 2; the encoder gets that index plus one as its inputID.
        return EncodeVideo(&ce_, frame_.data(), 2, isForceI, bitrate);
    }
    // Views the ring at a byte offset as an element header.
    VideoBufferElement* At(uint32_t pos) {
        return reinterpret_cast<VideoBufferElement*>(g_VideoBuffer.pBufBase + pos);
    }
    uint32_t Head() const { return g_VideoBuffer.head.load(); }
    // Sets head and both tails; equal positions leave the whole ring free, as the hour-long test
    // depends on.
    void SetPositions(uint32_t head, uint32_t tail) {
        g_VideoBuffer.head = head;
        g_VideoBuffer.tail_normal = tail;
        g_VideoBuffer.tail_event = tail;
    }
    size_t Processes() const { return CallsOf(Op::Process).size(); }

    std::vector<uint64_t> mem_;
    std::vector<uint8_t> frame_;
    CaptureBufferElement ce_{};
};

TEST_F(EncodeVideoTest, PublishesTheFrameWithItsRecord) {
    OpenEncoder();
    // The fake encoder is scripted to emit one 1000-byte frame whose type it picks itself, which
    // here makes the first frame an IDR.
    kit::scriptFakeFrames({{1000, kit::kFakeAuto}});
    ASSERT_EQ(Encode(), ENCODE_VIDEO_OK);
    const VideoBufferElement* we = At(0);
    EXPECT_EQ(we->timestamp.tv_sec, 1367409600);
    EXPECT_EQ(we->timestamp.tv_usec, 250000);
    EXPECT_EQ(we->imageWidth, kW);
    EXPECT_EQ(we->imageHeight, kH);
    EXPECT_EQ(we->codecType, 5);
    EXPECT_EQ(we->frameSize, 1000);
    EXPECT_EQ(we->frameType, 2) << "the first frame is an IDR, recorded as I";
    EXPECT_EQ(we->frameRate, 30);
    EXPECT_EQ(we->gsnrData.x, 12);
    EXPECT_EQ(we->gsnrData.y, -34);
    EXPECT_EQ(we->gsnrData.z, 1000);
    EXPECT_EQ(we->recMode, 0);
    EXPECT_EQ(we->bitrate, 2000000u);
    EXPECT_EQ(we->gpsData.lat, 3733.5);
    EXPECT_EQ(we->gpsData.gSpeed, 42);
    EXPECT_EQ(we->gpsData.gpsFix, 3);
    EXPECT_EQ(uint32_t(we->EventType), 0xABABABABu) << "not written";
    EXPECT_EQ(uint32_t(we->reserved1[0]), 0xABABABABu) << "not written";
    const uint8_t* data = VideoData(we);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 5), (std::vector<uint8_t>{0, 0, 0, 1, 0x65}));
    // Head moves by the 104-byte element header plus the payload rounded up to the alignment: 104
    // + 1024 = 1128.
    EXPECT_EQ(Head(), 104u + 1024u);

    kit::scriptFakeFrames({{33, kit::kFakeAuto}});
    ASSERT_EQ(Encode(), ENCODE_VIDEO_OK);
    EXPECT_EQ(At(1128)->frameType, 3);
    // 33 bytes round up to 64, so head reaches 1128 + 104 + 64 = 1296.
    EXPECT_EQ(Head(), 1128u + 104u + 64u);
    const auto proc = CallsOf(Op::Process);
    EXPECT_EQ(proc.back().inputID, 3) << "capture buffer index + 1";
    // The output buffer holds one uncompressed 4:2:0 frame, 640 * 480 * 3 / 2 = 460800 bytes.
    EXPECT_EQ(proc.back().outBufSize, kW * kH * 3 / 2);
}

TEST_F(EncodeVideoTest, RingFullSkipsTheFrameWithoutEncoding) {
    OpenEncoder();
    // The tail sits VIDEO_MAX_ENCODE_BYTES - 1 ahead of head, one byte short of the margin, so the
    // ring counts as full.
    SetPositions(0x10000, 0x10000 + VIDEO_MAX_ENCODE_BYTES - 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Encode(1), ENCODE_VIDEO_RING_FULL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(": V enc buffer is full()...\n"),
              std::string::npos);
    EXPECT_EQ(Head(), 0x10000u);
    EXPECT_EQ(Processes(), 0u);
    // A full ring is found before any encoder call, so even a forced frame sends no IDR request
    // and no process call.
    EXPECT_EQ(CallsOf(Op::SetParams).size(), 1u) << "no IDR asked for";
}

TEST_F(EncodeVideoTest, NoEncoderFillsTheRecordButPublishesNothing) {
    ASSERT_EQ(OpenCodecEngine(), 0);
    // Without an encoder the header fields are still written into the element at head, but head
    // stays at 0, so nothing is published.
    EXPECT_EQ(Encode(), ENCODE_VIDEO_NO_ENCODER);
    EXPECT_EQ(At(0)->codecType, 5);
    EXPECT_EQ(Head(), 0u);
}

// Each failure leaves the element unpublished.
TEST_F(EncodeVideoTest, FramesOfBadSizeOrTypeAndEncoderFailuresAreRejected) {
    OpenEncoder();
    // The size limit is the encoder's buffer (460800 here), and both oversize traces name it as
    // the max. B-frames and frames with no type are both traced with type 0.
    struct Case {
        const char* what;
        kit::FakeFrame frame;
        bool failProcess;
        int result;
        const char* trace;
    } cases[] = {
        {"zero bytes", {0, kit::kFakeAuto}, false, ENCODE_VIDEO_BAD_SIZE,
         "E__,CODECMGR"},
        // A misbehaving codec reporting more than the buffer it was given
        // (640x480: 460800 bytes).
        {"more than its buffer", {kW * kH * 3 / 2 + 1, IVIDEO_P_FRAME, true}, false,
         ENCODE_VIDEO_BAD_SIZE, ": @@@ zqara we->frameSize over 460801[max 460800]\n"},
        {"more than a ring element holds", {int(VIDEO_MAX_FRAME_BYTES) + 1, IVIDEO_P_FRAME, true},
         false, ENCODE_VIDEO_BAD_SIZE, ": @@@ zqara we->frameSize over 1048449[max 460800]\n"},
        {"B-frame", {500, IVIDEO_B_FRAME}, false, ENCODE_VIDEO_BAD_TYPE,
         ": @@@ zqara we->frameType is invalid 0\n"},
        {"no frame type", {500, IVIDEO_NA_FRAME}, false, ENCODE_VIDEO_BAD_TYPE,
         ": @@@ zqara we->frameType is invalid 0\n"},
        {"encoder failure", {}, true, ENCODE_VIDEO_FAILED,
         ": VIDENC1_process() failed with a fatal error (-1 ext: 0x8000)\n"},
    };
    // Each case scripts one frame; Head staying at 0 shows the element was never published.
    for (const Case& c : cases) {
        kit::scriptFakeFrames({c.frame});
        if (c.failProcess) kit::failNext(Op::Process);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Encode(), c.result) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.trace), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(Head(), 0u) << c.what;
    }
}

TEST_F(EncodeVideoTest, TheEncoderIsNeverGivenMoreThanARingElementHolds) {
    OpenEncoder(30, 1920, 1088, 8000000);
    ce_.imageWidth = 1920;
    ce_.imageHeight = 1088;
    // A 1920x1088 frame would need 1920 * 1088 * 3 / 2 = 3133440 bytes of output, so the buffer
    // handed to the encoder is capped at VIDEO_MAX_FRAME_BYTES.
    std::vector<uint8_t> big(1920 * 1088 * 3 / 2);
    kit::scriptFakeFrames({{int(VIDEO_MAX_FRAME_BYTES), kit::kFakeAuto}});
    ASSERT_EQ(EncodeVideo(&ce_, big.data(), 0, 0, 8000000), ENCODE_VIDEO_OK);
    EXPECT_EQ(CallsOf(Op::Process).back().outBufSize, int(VIDEO_MAX_FRAME_BYTES));
    // A frame of the full VIDEO_MAX_FRAME_BYTES moves head by exactly the header plus that size,
    // with no alignment padding, and the sum still fits in the margin.
    EXPECT_EQ(Head(), 104u + VIDEO_MAX_FRAME_BYTES);
    EXPECT_LE(104u + VIDEO_MAX_FRAME_BYTES, VIDEO_MAX_ENCODE_BYTES);
    // One byte more and the fake encoder fails the call rather than write past the capped buffer.
    kit::scriptFakeFrames({{int(VIDEO_MAX_FRAME_BYTES) + 1, kit::kFakeAuto}});
    EXPECT_EQ(EncodeVideo(&ce_, big.data(), 0, 0, 8000000), ENCODE_VIDEO_FAILED)
        << "the encoder refuses to write past its buffer";
}

TEST_F(EncodeVideoTest, ForcedFrameAsksForAnIdrAroundTheEncodeAndReports100) {
    OpenEncoder();
    // A plain encode first, since the very first frame is an IDR in any case.
    ASSERT_EQ(Encode(), ENCODE_VIDEO_OK);
    ASSERT_EQ(Encode(1, 1000000), ENCODE_VIDEO_FORCED_IDR);
    const auto calls = kit::videoCalls();
    ASSERT_GE(calls.size(), 3u);
    // The last three logged calls must be SETPARAMS asking for the IDR, the process call that
    // yields it, then SETPARAMS withdrawing the request, all at the requested 1000000 bit rate.
    const auto& before = calls[calls.size() - 3];
    const auto& proc = calls[calls.size() - 2];
    const auto& after = calls[calls.size() - 1];
    EXPECT_EQ(before.op, Op::SetParams);
    EXPECT_EQ(before.dyn.forceFrame, IVIDEO_IDR_FRAME);
    EXPECT_EQ(before.dyn.targetBitRate, 1000000);
    EXPECT_EQ(before.dyn.targetFrameRate, 30000) << "the creation's parameters";
    EXPECT_EQ(proc.op, Op::Process);
    EXPECT_EQ(proc.type, IVIDEO_IDR_FRAME);
    EXPECT_EQ(after.op, Op::SetParams);
    EXPECT_EQ(after.dyn.forceFrame, IVIDEO_NA_FRAME);
    EXPECT_EQ(after.dyn.targetBitRate, 1000000);
}

// A forced frame reports 100 only when it really is the IDR asked for, so
// the capture thread asks again on its next frame otherwise.
TEST_F(EncodeVideoTest, ForcedRequestThatFailedOrGaveAPFrameIsNotReportedAsDone) {
    OpenEncoder();
    ASSERT_EQ(Encode(), ENCODE_VIDEO_OK);
    const uint32_t before = Head();
    // When the IDR request fails the frame is still encoded; it comes out a P-frame and is
    // reported as a plain OK.
    kit::failNext(Op::SetParams);
    EXPECT_EQ(Encode(1), ENCODE_VIDEO_OK);
    EXPECT_EQ(At(before)->frameType, 3) << "published as the P-frame it is";
    // This time the request succeeds but the scripted frame is a P-frame, so again only OK. The
    // third forced call gets a real IDR and reports FORCED_IDR.
    kit::scriptFakeFrames({{500, IVIDEO_P_FRAME}});
    EXPECT_EQ(Encode(1), ENCODE_VIDEO_OK);
    EXPECT_EQ(Encode(1), ENCODE_VIDEO_FORCED_IDR);
}

// A frame encoded but discarded by the ring: reported as "no room", and
// the next frame is an IDR, so no file holds a P-frame whose reference is
// missing.
TEST_F(EncodeVideoTest, FrameTheRingDiscardsIsReportedAndTheNextIsAnIdr) {
    OpenEncoder();
    ASSERT_EQ(Encode(), ENCODE_VIDEO_OK);
    // h is 4 MiB minus VIDEO_MAX_ENCODE_BYTES.
    const uint32_t h = uint32_t(kRing) - VIDEO_MAX_ENCODE_BYTES;
    g_VideoBuffer.head = h;  // exactly the guaranteed room left, tails near the start
    kit::scriptFakeFrames({{500, IVIDEO_P_FRAME}});
    // The frame is encoded, but the ring turns it down when publishing, so head stays at h.
    EXPECT_EQ(Encode(), ENCODE_VIDEO_RING_FULL);
    EXPECT_EQ(Head(), h);
    // The writer moves on: the start of the ring is free again.
    g_VideoBuffer.tail_normal = 2 * VIDEO_MAX_ENCODE_BYTES;
    g_VideoBuffer.tail_event = 2 * VIDEO_MAX_ENCODE_BYTES;
    EXPECT_EQ(Encode(0), ENCODE_VIDEO_OK);
    // The next unforced frame lands at h as an IDR, and publishing it wraps head to 0.
    EXPECT_EQ(At(h)->frameType, 2) << "an IDR without being asked";
    EXPECT_EQ(Head(), 0u) << "published and wrapped";
    EXPECT_EQ(Encode(0), ENCODE_VIDEO_OK);
    EXPECT_EQ(At(0)->frameType, 3);
}

// End to end with x264: the frames taken from the ring by the normal
// consumer and written one after the other decode, with an IDR each second.
TEST_F(EncodeVideoTest, FramesReadBackFromTheRingDecode) {
    // The real x264 backend is chosen before opening, so the ring holds real H.264.
    kit::setVideoBackend(kit::VideoBackend::X264);
    OpenEncoder();
    // mkdtemp replaces the six X's to create a unique directory.
    char dir[] = "/tmp/ws-codecmgr-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/ring.264";
    std::ofstream out(path, std::ios::binary);
    std::string expected;
    for (int i = 0; i < 75; ++i) {
        testing_venc::MakeFrame(frame_, kW, kH, i);
        // Frames 30 and 60 are forced, and frame 0 is an IDR anyway, so the expected string is I,
        // 29 P, I, 29 P, I, 14 P for the 75 frames.
        const int r = Encode(i > 0 && i % 30 == 0);
        ASSERT_EQ(r, i > 0 && i % 30 == 0 ? ENCODE_VIDEO_FORCED_IDR : ENCODE_VIDEO_OK) << i;
        expected += i % 30 == 0 ? 'I' : 'P';
        // The ring is drained after every frame the way the normal consumer drains it. tail_event
        // is kept level with tail_normal, so neither tail holds back room for head.
        while (const uint8_t* e = GetCurTail(&g_VideoBuffer, REC_NORMAL)) {
            const auto* we = reinterpret_cast<const VideoBufferElement*>(e);
            out.write(reinterpret_cast<const char*>(VideoData(we)), we->frameSize);
            UpdateNextTail(&g_VideoBuffer, REC_NORMAL, AV_TYPE_VIDEO);
            g_VideoBuffer.tail_event = g_VideoBuffer.tail_normal.load();
        }
    }
    out.close();
    // The written file is decoded back and must give one frame type per encoded frame, in order.
    EXPECT_EQ(testing_h264::DecodedTypes(path), expected);
    std::remove(path.c_str());
    rmdir(dir);
}

// The anonymous part of this process's resident memory, in KiB.
long RssAnonKiB() {
    // Scans /proc/self/status for the RssAnon line and returns -1 if no such line is found.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

// A virtual hour of the capture thread's encoder calls at 30 frames/s (an
// IDR forced each second, a reset each minute), the ring emptied behind
// them: the recorder's memory must not grow with the frames it encoded.
TEST_F(EncodeVideoTest, AnHourOfFramesLeavesMemoryFlat) {
    kit::logVideoCalls(false);  // as in the recorder
    OpenEncoder();
    // Encodes whole minutes of 30 frames a second. At second 59 of each minute the encoder is
    // reset before that second's frames, and each second's first frame is forced and must report
    // FORCED_IDR.
    auto encodeMinutes = [&](int from, int to) {
        for (int sec = from * 60; sec < to * 60; ++sec) {
            if (sec % 60 == 59) {
                ASSERT_EQ(Venc1Reset(kW, kH, 2000000, 30), 0);
            }
            for (int f = 0; f < 30; ++f) {
                // The ring is emptied before every frame, so each frame lands at offset 0 and the
                // ring itself never grows; any growth measured comes from elsewhere.
                SetPositions(0, 0);
                ASSERT_EQ(Encode(f == 0), f == 0 ? ENCODE_VIDEO_FORCED_IDR : ENCODE_VIDEO_OK);
            }
        }
    };
    encodeMinutes(0, 30);
    // Memory is sampled after the first half hour, once buffers have been allocated. The second
    // half may add less than 1024 KiB.
    const long half = RssAnonKiB();
    ASSERT_GT(half, 0);
    encodeMinutes(30, 60);
    EXPECT_LT(RssAnonKiB() - half, 1024) << "KiB more over the second half hour";
}

}  // namespace
