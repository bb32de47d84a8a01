// The video display plane against the virtual output device "/dev/video2"
// and the virtual EDMA: creation and its refusals, the buffer grant, the
// one-slot mailbox and the black frames, the turned LCD source, a driver
// failure in the display thread, and the frame clearing.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "board_io.h"
#include "core/global.h"
#include "app/startup.h"
#include "display/display_v4l2.h"
#include "display/dmacopy/dm365mm.h"
#include "kit/cmem.h"
#include "vboard/edma.h"
#include "vboard/vout.h"
#include "trace_lines.h"

namespace {

constexpr size_t kFrame = 736 * 480 * 3 / 2;

std::vector<uint8_t> black(size_t luma) {
    std::vector<uint8_t> f(luma, 0);
    f.resize(luma * 3 / 2, 0x80);
    return f;
}

class DisplayTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        CMEM_init();
        vboard::ResetVideoOut();
        vboard::ResetEdma();
        testing::internal::CaptureStdout();
        ASSERT_EQ(DM365MM_init(), 0);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        DM365MM_exit();
        Display_v4l2_free(set_);
        CMEM_free(source_, &CMEM_HEAP_NONCACHED);
        vboard::ResetVideoOut();
        CMEM_exit();
        BoardIoTest::TearDown();
    }

    // A plane of 736 x 480 over a set of `count` buffers, its thread stopped
    // so that the test makes the passes.
    PDisplay_Handle_t createStopped(int count, int width = 736, int height = 480) {
        set_ = Display_v4l2_alloc(width, height, count);
        PDisplay_Handle_t h = Display_v4l2_create("/dev/video2", width, height, set_);
        if (h) stopThread(h);
        return h;
    }
    void stopThread(PDisplay_Handle_t h) {
        while (clock_.sleepers() == 0) std::this_thread::yield();  // idle: nothing offered
        h->bRunning.store(0);
        clock_.advanceUs(50000);
        pthread_join(h->ThreadId, nullptr);
        h->ThreadId = 0;
    }
    uint8_t* source(size_t bytes, unsigned seed) {
        CMEM_free(source_, &CMEM_HEAP_NONCACHED);
        source_ = static_cast<uint8_t*>(CMEM_alloc(bytes, &CMEM_HEAP_NONCACHED));
        std::mt19937 rng(seed);
        for (size_t i = 0; i < bytes; ++i) source_[i] = uint8_t(rng());
        return source_;
    }
    std::vector<vboard::ShownFrame> shown() const { return vboard::VideoOutShown("/dev/video2"); }

    PDisplay_v4l2_buf_t set_ = nullptr;
    uint8_t* source_ = nullptr;
};

TEST_F(DisplayTest, OnlyDisplayDevices) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Display_v4l2_create("/dev/video0", 736, 480, nullptr), nullptr);
    EXPECT_TRUE(HasTraceLine(testing::internal::GetCapturedStderr(),
                        R"(E__,DISPALY_V4L2_####: /dev/video0 not a display device)"));
    EXPECT_EQ(vboard::VideoOutOpens(), 0);

    std::filesystem::remove(host("/dev/video3"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Display_v4l2_create("/dev/video3", 736, 480, nullptr), nullptr);
    EXPECT_TRUE(HasTraceLine(testing::internal::GetCapturedStderr(),
                        R"(E__,DISPALY_V4L2_####: Cannot open /dev/video3 (No such file or directory))"));
}

// The set's buffers are asked for in user-pointer mode; the driver's grant
// decides: below three is too few, above the set's count is capped.
TEST_F(DisplayTest, BufferGrant) {
    set_ = Display_v4l2_alloc(736, 480, 3);
    ASSERT_EQ(set_->numDisBufs, 3);
    EXPECT_EQ(set_->szDisBufs[0], kFrame);
    vboard::SetVideoOutGrant(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Display_v4l2_create("/dev/video2", 736, 480, set_), nullptr);
    EXPECT_TRUE(HasTraceLine(testing::internal::GetCapturedStderr(),
                        R"(E__,DISPALY_V4L2_####: Insufficient buffer memory on /dev/video0)"));
    EXPECT_EQ(vboard::VideoOutOpens(), 1);
    EXPECT_EQ(vboard::VideoOutDescriptors(), 0) << "closed again";

    vboard::SetVideoOutGrant(5);
    PDisplay_Handle_t h = Display_v4l2_create("/dev/video2", 736, 480, set_);
    ASSERT_NE(h, nullptr);
    stopThread(h);
    EXPECT_EQ(h->numDisBufs, 3) << "no more than the set holds";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h->displaybufs[i], set_->displaybufs[i]);
    EXPECT_EQ(h->displaybufs[3], nullptr);
    const auto frames = shown();
    ASSERT_EQ(frames.size(), 3u) << "each buffer once round the queue";
    EXPECT_EQ(frames[0].pitch, 736u);
    EXPECT_EQ(frames[0].nv12, black(736 * 480));
    EXPECT_EQ(Display_v4l2_delete(h), 0);
    EXPECT_EQ(vboard::VideoOutDescriptors(), 0);
}

// Without a set: three driver buffers in contiguous memory, each mapped, and
// every mapped buffer unmapped again, also when the creation stops
// half-way; a refused unmap counts against the delete's result.
TEST_F(DisplayTest, DriverMappedBuffers) {
    PDisplay_Handle_t h = Display_v4l2_create("/dev/video2", 736, 480, nullptr);
    ASSERT_NE(h, nullptr);
    stopThread(h);
    EXPECT_EQ(h->numDisBufs, 3);
    EXPECT_EQ(vboard::VideoOutMappings(), 3);
    EXPECT_NE(CMEM_getPhys(h->displaybufs[2]), 0u) << "the EDMA engine reaches them";
    write("/vboard/video2.fail", "munmap 2\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Display_v4l2_delete(h), -2);
    EXPECT_TRUE(HasTraceLine(testing::internal::GetCapturedStderr(),
                        R"(E__,DISPALY_V4L2_####: munmap failed (Input/output error))"));
    EXPECT_EQ(vboard::VideoOutDescriptors(), 0);

    // Every step that fails releases all that was built.
    struct Stop {
        const char* fail;
        const char* message;
    };
    for (const Stop& s : {Stop{"g_fmt 1\n", "Failed to determine video display format"},
                          Stop{"s_fmt 1\n", "failed to Display_v4l2_config"},
                          Stop{"reqbufs 1\n", "VIDIOC_REQBUFS failed on /dev/video0"},
                          Stop{"mmap 1\n", "Failed to mmap buffer"},
                          Stop{"querybuf 1\n", "VIODIC_QBUF failed"},
                          Stop{"qbuf 1\n", "VIODIC_QBUF failed"},  // mapped, not queued
                          Stop{"streamon 1\n", "VIDIOC_STREAMON failed on /dev/video2"}}) {
        SCOPED_TRACE(s.fail);
        vboard::ResetVideoOut();
        write("/vboard/video2.fail", s.fail);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Display_v4l2_create("/dev/video2", 736, 480, nullptr), nullptr);
        EXPECT_TRUE(HasTraceLine(testing::internal::GetCapturedStderr(),
                            std::string("E__,DISPALY_V4L2_####: ") + s.message));
        EXPECT_EQ(vboard::VideoOutMappings(), 0);
        EXPECT_EQ(vboard::VideoOutDescriptors(), 0);
    }
}

// The one-slot mailbox: a pending frame is not replaced; after clear_all the
// next three buffers go out black and the pending frame is dropped; a frame
// offered then arrives byte for byte.
TEST_F(DisplayTest, MailboxAndBlackFrames) {
    PDisplay_Handle_t h = createStopped(3);
    ASSERT_NE(h, nullptr);
    uint8_t* first = source(kFrame, 1);
    std::vector<uint8_t> other(kFrame, 7);
    EXPECT_EQ(Display_v4l2_Update(h, first), 0);
    EXPECT_EQ(Display_v4l2_Update(h, other.data()), 0);
    EXPECT_EQ(h->DisplaySrcBuf.load(), first) << "the first offer stays";

    EXPECT_EQ(Display_v4l2_clear_all(h), 0);
    const size_t before = shown().size();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(DisplayPass(h), 0);
    EXPECT_EQ(h->DisplaySrcBuf.load(), nullptr) << "dropped";
    EXPECT_EQ(h->CntClearAll.load(), 0);
    auto frames = shown();
    ASSERT_EQ(frames.size(), before + 3);
    for (size_t i = before; i < frames.size(); ++i) EXPECT_EQ(frames[i].nv12, black(736 * 480));
    EXPECT_TRUE(vboard::EdmaTransfers().empty()) << "black frames are not copied";

    uint8_t* next = source(kFrame, 2);
    Display_v4l2_Update(h, next);
    ASSERT_EQ(DisplayPass(h), 0);
    EXPECT_EQ(h->DisplaySrcBuf.load(), nullptr);
    frames = shown();
    ASSERT_EQ(frames.size(), before + 4);
    EXPECT_EQ(frames.back().nv12, std::vector<uint8_t>(next, next + kFrame));
    vboard::ShownFrame kept;  // as fbshot reads it
    ASSERT_TRUE(vboard::ReadShownFrame("/dev/video2", &kept));
    EXPECT_EQ(std::make_tuple(kept.width, kept.height, kept.pitch), std::make_tuple(720u, 480u, 736u));
    EXPECT_EQ(kept.nv12, frames.back().nv12);
    ASSERT_EQ(vboard::EdmaTransfers().size(), 1u);
    EXPECT_EQ(vboard::EdmaTransfers()[0].acnt, 736);
    EXPECT_EQ(Display_v4l2_delete(h), 0);
}

// A portrait LCD takes the turned source: its 240-line height is refused
// by the turn, the display keeps its picture and says so once.
TEST_F(DisplayTest, TurnedSourceRefusedOnce) {
    PDisplay_Handle_t h = createStopped(3, 240, 320);
    ASSERT_NE(h, nullptr);
    uint8_t* src = source(320 * 240 * 3 / 2, 3);
    const std::vector<uint8_t> before = shown().back().nv12;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        Display_v4l2_Update(h, src);
        ASSERT_EQ(DisplayPass(h), 0);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DM365MM Error: height 240 is not multiple of 32\n"), std::string::npos);
    EXPECT_EQ(CountTraceLines(err, R"(E__,DISPALY_V4L2_####: failed to copy the frame 320x240)"), 1);
    EXPECT_EQ(shown().back().nv12, before) << "the picture of the start kept";
    EXPECT_EQ(Display_v4l2_delete(h), 0);
}

// A dequeue the driver refuses ends the thread with a system error; the
// delete afterwards still stops streaming and closes.
TEST_F(DisplayTest, DriverFailureEndsTheThread) {
    set_ = Display_v4l2_alloc(736, 480, 3);
    PDisplay_Handle_t h = Display_v4l2_create("/dev/video2", 736, 480, set_);
    ASSERT_NE(h, nullptr);
    while (clock_.sleepers() == 0) std::this_thread::yield();
    write("/vboard/video2.fail", "dqbuf 1\n");
    testing::internal::CaptureStderr();
    Display_v4l2_Update(h, source(kFrame, 4));
    clock_.advanceUs(50000);
    while (gblGetFatalErrorCode() == 0) std::this_thread::yield();
    EXPECT_EQ(Display_v4l2_delete(h), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gblGetFatalErrorCode(), ERROR_CODE_SYSTEM_ERROR);
    EXPECT_TRUE(HasTraceLine(err, R"(E__,DISPALY_V4L2_####: VIDIOC_DQBUF failed (Input/output error))"));
    EXPECT_TRUE(HasTraceLine(err, R"(D__,DISPALY_V4L2_####: ~DisplayThread())"));
    EXPECT_EQ(vboard::VideoOutDescriptors(), 0);
}

// The start-up's set-up of a live picture, which nothing calls: a plane over
// three 736 x 480 buffers, or the failure line without the device.
TEST_F(DisplayTest, LivePictureSetUp) {
    ASSERT_EQ(InitVideoBuffer(), 0);
    stopThread(hDisplay);
    EXPECT_EQ(hDisplay->numDisBufs, 3);
    EXPECT_EQ(hDisplay->userbuf, displaybuf);
    EXPECT_EQ(Display_v4l2_delete(hDisplay), 0);
    Display_v4l2_free(displaybuf);

    std::filesystem::remove(host("/dev/video2"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(InitVideoBuffer(), -1);
    EXPECT_TRUE(HasTraceLine(testing::internal::GetCapturedStderr(),
                             "E__,MAIN____####: failed to Display_v4l2_create()"));
    EXPECT_EQ(hDisplay, nullptr);
    Display_v4l2_free(displaybuf);
    displaybuf = nullptr;
}

TEST_F(DisplayTest, FieldOrderAndBlackFrame) {
    EXPECT_EQ(GetFieldInfo(736, 480), 4);
    EXPECT_EQ(GetFieldInfo(240, 320), 1);
    std::vector<uint8_t> buf(kFrame + 16, 0x55);
    EXPECT_EQ(Display_v4l2_clear(buf.data(), 736, 480), 0);
    std::vector<uint8_t> expected = black(736 * 480);
    expected.resize(kFrame + 16, 0x55);
    EXPECT_EQ(buf, expected) << "353,280 bytes of 0, 176,640 of 128, nothing beyond";
}

}  // namespace
