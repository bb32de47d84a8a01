// The EDMA copy service over the virtual copy device: the reference count,
// the transfers each copy programs, the bytes that arrive (the quarter turns
// against a turn computed by plain loops), and the refusals.
#include <gtest/gtest.h>

#include <random>

#include "board_io.h"
#include "display/dmacopy/dm365mm.h"
#include "gxlib/layer.h"
#include "kit/cmem.h"
#include "vboard/edma.h"

namespace {

// A block of contiguous memory filled with seeded bytes.
struct Block {
    // Allocates from the non-cached contiguous heap so the engine can reach the block, then fills
    // it from a seeded generator. Different seeds keep source and destination apart, and a null
    // allocation leaves the fill loop with nothing to do.
    explicit Block(size_t n, unsigned seed = 1) : size(n) {
        p = static_cast<uint8_t*>(CMEM_alloc(n, &CMEM_HEAP_NONCACHED));
        std::mt19937 rng(seed);
        for (size_t i = 0; i < n && p; ++i) p[i] = uint8_t(rng());
    }
    ~Block() { CMEM_free(p, &CMEM_HEAP_NONCACHED); }
    // Copies bytes [from, from + n) out of the block; the caller keeps the range within it.
    std::vector<uint8_t> bytes(size_t from, size_t n) const { return {p + from, p + from + n}; }
    uint8_t* p;
    size_t size;
};

class Dm365mmTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        CMEM_init();
        vboard::ResetEdma();
        // g_LcdType is saved because the quarter-turn test changes it; TearDown restores it.
        savedLcd_ = g_LcdType;
    }
    void TearDown() override {
        g_LcdType = savedLcd_;
        while (opened_-- > 0) DM365MM_exit();
        vboard::ResetEdma();
        CMEM_exit();
        BoardIoTest::TearDown();
    }
    // Each successful init bumps opened_, so TearDown calls DM365MM_exit once per init still open;
    // tests that exit themselves decrement it.
    void init() {
        testing::internal::CaptureStdout();
        ASSERT_EQ(DM365MM_init(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\n DM365MM Init Successful");
        ++opened_;
    }
    int opened_ = 0;
    int savedLcd_ = 0;
};

TEST_F(Dm365mmTest, ReferenceCount) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(DM365MM_exit(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DM365MM Error: exit: You must initialize DM365MM before making API calls.\n");
    init();
    // A second init only counts: the device log shows one open, and the first exit leaves the
    // device open.
    init();
    EXPECT_EQ(DM365MM_exit(), 0);
    // Keeps TearDown from exiting a count already released.
    --opened_;
    EXPECT_EQ(vboard::DeviceRequests("dm365mmap"), std::vector<std::string>{"open"})
        << "opened once, still open";
    EXPECT_EQ(DM365MM_exit(), 0);
    --opened_;
    EXPECT_EQ(vboard::DeviceRequests("dm365mmap"), (std::vector<std::string>{"open", "close"}));

    std::filesystem::remove(host("/dev/dm365mmap"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(DM365MM_init(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DM365MM Error: init: Failed to open /dev/dm365mmap.\n");
    testing::internal::CaptureStderr();
    // The failed init left the count at zero, so exit reports that it was never initialized.
    EXPECT_EQ(DM365MM_exit(), -1) << "the failed init was not counted";
    testing::internal::GetCapturedStderr();
}

// Without init every call returns -1 before any request. The three copy calls all report under the
// memcpy name, and the other two report an invalid descriptor.
TEST_F(Dm365mmTest, ClosedDeviceAttemptsNothing) {
    Block a(64), b(64);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DM365MM_memcpy(b.p, a.p, 64), -1);
    EXPECT_EQ(DM365MM_videocopy(b.p, a.p, 32, 1), -1);
    EXPECT_EQ(DM365MM_videocopyR(b.p, a.p, 32, 32), -1);
    EXPECT_EQ(DM365MM_waitForSequencer(), -1);
    EXPECT_EQ(DM365MM_clearPending(), -1);
    const std::string init = "DM365MM Error: memcpy: You must initialize DM365MM before making API calls.\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              init + init + init + "DM365MM Error: waitForSequencer: invalid fd\n" +
                  "DM365MM Error: clearPending: invalid fd\n");
    EXPECT_TRUE(vboard::EdmaTransfers().empty());
}

// Copies in transfers of at most 65535 bytes, each one array of one frame.
TEST_F(Dm365mmTest, MemcpyChunks) {
    init();
    Block src(200000, 7), dst(200000, 8);
    struct Case {
        size_t size;
        std::vector<int32_t> chunks;
    };
    // These cases test the limits of the 65535-byte chunk. Exactly 65535 is one transfer, 65536
    // splits into 65535 and 1, and zero programs none. 200000 gives three full chunks plus 200000
    // - 196605 = 3395.
    for (const Case& c : {Case{65535, {65535}}, Case{65536, {65535, 1}}, Case{0, {}},
                          Case{200000, {65535, 65535, 65535, 3395}}}) {
        SCOPED_TRACE(c.size);
        vboard::ResetEdma();
        // Clearing the destination makes bytes the copy did not write stand out.
        std::memset(dst.p, 0, dst.size);
        ASSERT_EQ(DM365MM_memcpy(dst.p, src.p, c.size), 0);
        const std::vector<edma_params> t = vboard::EdmaTransfers();
        ASSERT_EQ(t.size(), c.chunks.size());
        uint32_t offset = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            const int32_t n = c.chunks[i];
            // Each chunk starts at the physical addresses advanced by the chunks before it.
            EXPECT_EQ(t[i].src, CMEM_getPhys(src.p) + offset);
            EXPECT_EQ(t[i].dst, CMEM_getPhys(dst.p) + offset);
            EXPECT_EQ(t[i].acnt, n);
            EXPECT_EQ(t[i].srcbidx, n);
            EXPECT_EQ(t[i].srccidx, n);
            EXPECT_EQ(t[i].dstbidx, n);
            EXPECT_EQ(t[i].dstcidx, n);
            // One array of acnt bytes per transfer, with every index equal to the chunk size.
            EXPECT_EQ(std::make_tuple(t[i].bcnt, t[i].ccnt, t[i].bcntrld, t[i].syncmode),
                      std::make_tuple(1, 1, 1, 1));
            EXPECT_EQ(t[i].srcmode | t[i].dstmode | t[i].srcfifowidth | t[i].dstfifowidth, 0u);
            offset += uint32_t(n);
        }
        EXPECT_EQ(dst.bytes(0, c.size), src.bytes(0, c.size));
        EXPECT_EQ(dst.bytes(c.size, 16), std::vector<uint8_t>(16, 0)) << "nothing beyond";
    }
}

// A refused second transfer ends the copy: the first chunk arrived, the rest
// did not.
TEST_F(Dm365mmTest, RefusedChunkStopsTheCopy) {
    init();
    Block src(65536 + 100, 3), dst(65536 + 100, 4);
    std::memset(dst.p, 0, dst.size);
    // Refuses the second transfer request; 65636 bytes split into chunks of 65535 and 101.
    vboard::FailEdmaRequest(DM365MM_REQ_TRANSFER, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DM365MM_memcpy(dst.p, src.p, 65536 + 100), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DM365MM Error: memcpy: Failed to do memcpy\n");
    // Both requests are recorded although the second was refused, and no further request follows.
    EXPECT_EQ(vboard::EdmaTransfers().size(), 2u);
    EXPECT_EQ(dst.bytes(0, 65535), src.bytes(0, 65535));
    EXPECT_EQ(dst.bytes(65535, 101), std::vector<uint8_t>(101, 0));
}

// Memory the engine cannot reach is never handed to it: a buffer outside
// contiguous memory is refused before any request, and a transfer running
// past the end of a block is refused by the device.
TEST_F(Dm365mmTest, OnlyContiguousMemory) {
    init();
    Block block(4096);
    std::vector<uint8_t> heap(4096);
    testing::internal::CaptureStderr();
    // A heap buffer is refused on either side before any request, and videocopy and videocopyR
    // report it under the memcpy name.
    EXPECT_EQ(DM365MM_memcpy(heap.data(), block.p, 16), -1);
    EXPECT_EQ(DM365MM_videocopy(block.p, heap.data(), 32, 2), -1);
    EXPECT_EQ(DM365MM_videocopyR(block.p, heap.data(), 32, 32), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DM365MM Error: memcpy: buffer not in contiguous memory\n"
              "DM365MM Error: memcpy: buffer not in contiguous memory\n"
              "DM365MM Error: memcpy: buffer not in contiguous memory\n");
    EXPECT_TRUE(vboard::EdmaTransfers().empty());

    Block other(4096, 2);
    const std::vector<uint8_t> before = other.bytes(0, 4096);
    testing::internal::CaptureStderr();
    // Starting 4000 bytes in, 200 bytes run 104 past the 4096-byte block; the virtual device
    // refuses the access and counts it, and the other block is left as it was.
    EXPECT_EQ(DM365MM_memcpy(other.p, block.p + 4000, 200), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(vboard::EdmaOutsideAccesses(), 1);
    EXPECT_EQ(other.bytes(0, 4096), before) << "nothing copied";
}

TEST_F(Dm365mmTest, VideocopyOneTransfer) {
    init();
    const size_t frame = 736 * 480 * 3 / 2;
    Block src(frame, 5), dst(frame + 64, 6);
    const std::vector<uint8_t> tail = dst.bytes(frame, 64);
    ASSERT_EQ(DM365MM_videocopy(dst.p, src.p, 736, 480), 0);
    const std::vector<edma_params> t = vboard::EdmaTransfers();
    ASSERT_EQ(t.size(), 1u);
    // One transfer covers the whole NV12 frame: lines of 736 bytes, 720 of them (480 luma plus 240
    // chroma), so the frame stride 529920 is 736 * 720.
    EXPECT_EQ(std::make_tuple(t[0].acnt, t[0].bcnt, t[0].bcntrld, t[0].ccnt, t[0].syncmode),
              std::make_tuple(736, 720, 720, 1, 1));
    EXPECT_EQ(std::make_tuple(t[0].srcbidx, t[0].dstbidx, t[0].srccidx, t[0].dstcidx),
              std::make_tuple(736, 736, 529920, 529920));
    EXPECT_EQ(dst.bytes(0, frame), src.bytes(0, frame));
    // The 64 bytes past the frame keep their seeded values.
    EXPECT_EQ(dst.bytes(frame, 64), tail);
}

// The quarter turn of an NV12 frame against the same turn done by plain
// loops: pixel (x, y) of the w x h source lands at line w - 1 - x, column y
// (g_LcdType 1) or at line x, column h - 1 - y (0); chroma moves in Cb/Cr
// pairs, each pair standing for two pixels of two lines.
std::vector<uint8_t> referenceTurn(const uint8_t* s, int w, int h, bool lcd) {
    std::vector<uint8_t> d(size_t(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int line = lcd ? w - 1 - x : x, col = lcd ? y : h - 1 - y;
            d[size_t(line) * h + col] = s[size_t(y) * w + x];
        }
    // Both chroma planes start after w * h luma bytes; each destination chroma line holds h / 2
    // pairs, which is h bytes, the same as a luma line.
    const uint8_t* sc = s + size_t(w) * h;
    uint8_t* dc = d.data() + size_t(w) * h;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const int line = lcd ? w / 2 - 1 - x : x, pair = lcd ? y : h / 2 - 1 - y;
            for (int k = 0; k < 2; ++k)
                dc[size_t(line) * h + size_t(pair) * 2 + k] = sc[size_t(y) * w + size_t(x) * 2 + k];
        }
    return d;
}

TEST_F(Dm365mmTest, QuarterTurnMatchesPlainLoops) {
    init();
    // Both sizes have width and height that are multiples of 32, the only ones the turn accepts,
    // and each is turned for both LCD types.
    for (const auto& [w, h] : {std::pair{64, 32}, std::pair{32, 96}}) {
        for (int lcd : {0, 1}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " lcd " + std::to_string(lcd));
            g_LcdType = lcd;
            const size_t frame = size_t(w) * h * 3 / 2;
            // The source seed varies with size and LCD type, so no case can pass on bytes left by
            // another.
            Block src(frame, unsigned(w + lcd)), dst(frame, 9);
            vboard::ResetEdma();
            ASSERT_EQ(DM365MM_videocopyR(dst.p, src.p, w, h), 0);
            EXPECT_EQ(dst.bytes(0, frame), referenceTurn(src.p, w, h, lcd != 0));
            const std::vector<edma_params> t = vboard::EdmaTransfers();
            // Luma and chroma are turned by separate transfers, each with syncmode 2 and no
            // B-count reload.
            ASSERT_EQ(t.size(), 2u) << "luma, then chroma";
            for (const edma_params& p : t)
                EXPECT_EQ(std::make_tuple(p.syncmode, p.bcntrld), std::make_tuple(2, 0));
            // The chroma transfer writes just past the w * h luma bytes of the destination.
            EXPECT_EQ(t[1].dst, CMEM_getPhys(dst.p) + uint32_t(w * h));
        }
    }
    EXPECT_EQ(vboard::EdmaOutsideAccesses(), 0);
}

TEST_F(Dm365mmTest, QuarterTurnRefusals) {
    init();
    Block a(720 * 480 * 3 / 2), b(720 * 480 * 3 / 2);
    struct Case {
        int w, h;
        const char* message;
    };
    // 720 = 22.5 * 32 and 240 = 7.5 * 32 are refused, as is a zero width; width is checked first,
    // so 320 x 240 names the height.
    for (const Case& c : {Case{720, 480, "DM365MM Error: width 720 is not multiple of 32\n"},
                          Case{320, 240, "DM365MM Error: height 240 is not multiple of 32\n"},
                          Case{0, 32, "DM365MM Error: width 0 is not multiple of 32\n"}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(DM365MM_videocopyR(b.p, a.p, c.w, c.h), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    // Refused sizes program no transfer.
    EXPECT_TRUE(vboard::EdmaTransfers().empty());

    // A refused luma transfer ends the turn before the chroma one.
    vboard::FailEdmaRequest(DM365MM_REQ_TRANSFER, 1);
    testing::internal::CaptureStderr();
    // 64 x 32 passes the size check, so the refusal comes from the first transfer, the luma one,
    // and the chroma transfer is never requested.
    EXPECT_EQ(DM365MM_videocopyR(b.p, a.p, 64, 32), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DM365MM Error: memcpy: Failed to do memcpy\n");
    EXPECT_EQ(vboard::EdmaTransfers().size(), 1u);
}

TEST_F(Dm365mmTest, SequencerAndPendingEvents) {
    init();
    EXPECT_EQ(DM365MM_waitForSequencer(), 0);
    EXPECT_EQ(DM365MM_clearPending(), 0);
    // Each line injects one failure of the next matching request; the log records them as failed
    // after the two earlier successes.
    write("/vboard/dm365mmap.fail", "wait 1\nclear 1\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(DM365MM_waitForSequencer(), -1);
    EXPECT_EQ(DM365MM_clearPending(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DM365MM Error: waitForSequencer: Wait failed, process interrupted in between.\n"
              "DM365MM Error: clearPending: Clear Pending failed.\n");
    EXPECT_EQ(vboard::DeviceRequests("dm365mmap"),
              (std::vector<std::string>{"open", "wait", "clear", "wait failed (injected)",
                                        "clear failed (injected)"}));
}

}  // namespace
