/*
 * Tests the UBX receiver module on byte streams built by the receiver fakes. The parser is fed
 * through UbxDecode, or byte by byte through ProcessUBX. It checks each frame's sync bytes, class,
 * length and checksum, stores accepted navigation frames and class 0x11 frames into a
 * UbxNavData_t, and reports a complete set once all seven navigation messages have arrived. The
 * set-up calls (UbxProbe, UbxWaitAck, UbxConfig, TestPollData) talk to a scripted receiver through
 * ScriptedPort's read and write functions, and the fake records each written frame with its time.
 * The parser keeps its state between calls, so tests and cases that need a clean start call
 * UbxResetModule first.
 */
#include "sensors/ubx/ubx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "receiver_fakes.h"
#include "test_board.h"

namespace {

class UbxTest : public BoardTest {
protected:
    // Waits move the auto-advancing clock instead of taking real time, so their lengths can be
    // read back through now().
    void SetUp() override {
        BoardTest::SetUp();
        clock_.setAutoAdvance(true);
        UbxResetModule();
    }
    void TearDown() override {
        // Resets again so that a half-read frame does not carry into the next test.
        UbxResetModule();
        BoardTest::TearDown();
    }

    // Feeds a whole run of bytes to UbxDecode, which stores into set_. The tests read its result
    // as 1 when the run completes a set of the seven navigation messages, and 0 otherwise.
    int decode(const Bytes& b, int display = 0) {
        return UbxDecode(b.data(), int(b.size()), &set_, display);
    }
    // Program milliseconds, used to time the set-up's waits.
    static int64_t now() { return ws_mono_ms(); }

    UbxNavData_t set_{};
    UbxReceiverFake rx_{7};
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Which parts of the set differ: one bit per member in record order
// (navigation messages 0x01..0x40, QvExt 0x80, QvObd 0x100).
int changed(const UbxNavData_t& a, const UbxNavData_t& b) {
    // Compares raw bytes, so every field and any padding count. A NAV-SOL decoded alone gives
    // 0x20.
    const auto differs = [&](const auto& x, const auto& y) {
        return std::memcmp(&x, &y, sizeof x) != 0;
    };
    return (differs(a.NavPsdllh, b.NavPsdllh) ? 0x01 : 0) |
           (differs(a.NavStatus, b.NavStatus) ? 0x02 : 0) |
           (differs(a.NavVelned, b.NavVelned) ? 0x04 : 0) |
           (differs(a.NavTimeUtc, b.NavTimeUtc) ? 0x08 : 0) |
           (differs(a.NavSvInfo, b.NavSvInfo) ? 0x10 : 0) |
           (differs(a.NavSol, b.NavSol) ? 0x20 : 0) | (differs(a.NavDop, b.NavDop) ? 0x40 : 0) |
           (differs(a.QvExt, b.QvExt) ? 0x80 : 0) |
           (differs(a.QvObd, b.QvObd) || a.NumObd != b.NumObd ? 0x100 : 0);
}

// Returns a copy with one byte replaced. at() throws for an index past the end instead of writing
// outside the buffer.
Bytes withByte(Bytes b, size_t at, uint8_t v) {
    b.at(at) = v;
    return b;
}

TEST_F(UbxTest, ChecksumOfKnownFrames) {
    // Whole frames, sync and checksum bytes included, go to GetCheckSum, and the pair it computes
    // must equal the frame's own last two bytes.
    for (const char* golden : {"b5 62 06 24 00 00 2a 84", "b5 62 06 00 01 00 01 08 22",
                               "b5 62 0a 04 00 00 0e 34",
                               "b5 62 06 13 04 00 01 00 8b 29 d2 10"}) {
        const Bytes f = Hex(golden);
        unsigned char a = 0, b = 0;
        GetCheckSum(f.data(), int(f.size()), &a, &b);
        EXPECT_EQ(a, f[f.size() - 2]) << golden;
        EXPECT_EQ(b, f[f.size() - 1]) << golden;
    }
}

// What one frame (then a good NAV-DOP, to show the parser is in step again)
// leaves in the set.
TEST_F(UbxTest, FramesTakenOrDropped) {
    // posllh29 carries one byte more than POSLLH's 28. sv33 claims 33 channels of 12 bytes each.
    // svMismatch claims two channels but carries three channels' worth of bytes (36).
    const Bytes sol = UbxNavBytes(0x06);
    const Bytes posllh29 = UbxFrameBytes(0x01, 0x02, Bytes(29, 5));
    const Bytes sv2 = UbxNavBytes(0x30, 1, 2);
    const Bytes sv33 = UbxFrameBytes(0x01, 0x30, Le().u4(1).u1(33).fill(3, 0).fill(12 * 33, 1).b);
    const Bytes svMismatch = UbxFrameBytes(0x01, 0x30, Le().u4(1).u1(2).fill(3, 0).fill(36, 1).b);
    const struct {
        const char* what;
        Bytes bytes;
        int changes;
    } cases[] = {
        {"NAV-SOL", sol, 0x20},
        {"NAV-SOL, wrong chksumB", withByte(sol, sol.size() - 1, uint8_t(sol.back() + 1)), 0},
        {"NAV-SOL, wrong chksumA", withByte(sol, sol.size() - 2, uint8_t(sol[sol.size() - 2] ^ 1)), 0},
        {"NAV-SOL, wrong second sync byte", withByte(sol, 1, 0x63), 0},
        {"class 0x03 is not accepted", UbxFrameBytes(0x03, 0x06, Bytes(52, 1)), 0},
        {"POSLLH one byte too long", posllh29, 0},
        {"SVINFO of two channels", sv2, 0x10},
        {"SVINFO of 33 channels", sv33, 0},
        {"SVINFO longer than its channels", svMismatch, 0},
        {"unknown NAV message", UbxFrameBytes(0x01, 0x99, Bytes(8, 1)), 0},
        {"ACK-ACK", UbxAckBytes(true, 0x06, 0x24), 0},
        {"CFG-PRT answer", UbxFrameBytes(0x06, 0x00, Bytes(20, 0xEE)), 0},
        {"CFG-NAV5 answer of the wrong length", UbxFrameBytes(0x06, 0x24, Bytes(40, 0xEE)), 0},
        {"MON-VER", UbxFrameBytes(0x0A, 0x04, Bytes(40, 'v')), 0},
        {"TIM", UbxFrameBytes(0x0D, 0x01, Bytes(16, 1)), 0},
        {"a frame cut short, then another", Bytes(sol.begin(), sol.begin() + 20), 0},
    };
    // A good NAV-DOP after each case must change only NavDop (0x40), which shows the parser is
    // back in step.
    const Bytes dop = UbxNavBytes(0x04);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UbxResetModule();
        UbxNavData_t before;
        // Every byte starts at 0xA5, so any store by the decoder shows in changed(); only NumObd
        // is zeroed.
        std::memset(&before, 0xA5, sizeof before);
        before.NumObd = 0;
        set_ = before;
        decode(c.bytes);
        EXPECT_EQ(changed(before, set_), c.changes);
        // Takes the state before the DOP, so that only the DOP's own change is measured.
        const UbxNavData_t after = set_;
        decode(dop);
        // A frame cut short swallows the start of the next one.
        EXPECT_EQ(changed(after, set_), std::string(c.what).starts_with("a frame cut") ? 0 : 0x40);
    }
}

TEST_F(UbxTest, FrameStoredInItsRecord) {
    // Seven 32-bit fields make 28 bytes, the POSLLH length the decoder takes. -1234567 goes in as
    // its unsigned bit pattern and must come back signed.
    decode(UbxFrameBytes(0x01, 0x02, Le().u4(1000).u4(uint32_t(-1234567)).u4(481000000).u4(500000)
                                         .u4(450000).u4(3000).u4(4000).b));
    // Fields of the packed records are compared as values (+), not bound to.
    EXPECT_EQ(+set_.NavPsdllh.lon, -1234567);
    EXPECT_EQ(+set_.NavPsdllh.lat, 481000000);
    EXPECT_EQ(+set_.NavPsdllh.vAcc, 4000u);
    // length is the payload length from the frame's header.
    EXPECT_EQ(+set_.NavPsdllh.length, 28);

    // SVINFO of two channels: the channels not sent read 0, and the record's
    // checksum fields hold the frame's pair.
    std::memset(&set_.NavSvInfo, 0xA5, sizeof set_.NavSvInfo);
    // The 0xA5 fill shows that channels the frame does not carry are cleared to 0, not left as
    // they were.
    const Bytes sv = UbxNavBytes(0x30, 20, 2);
    decode(sv);
    const UbxNavSvInfo_t& s = set_.NavSvInfo;
    EXPECT_EQ(s.numCh, 2);
    EXPECT_EQ(s.Sat[1].svid, 21);
    EXPECT_EQ(+s.Sat[1].azim, 180);
    EXPECT_EQ(s.Sat[2].svid, 0);
    EXPECT_EQ(+s.Sat[31].prRes, 0);
    EXPECT_EQ(s.chksumA, sv[sv.size() - 2]);
    EXPECT_EQ(s.chksumB, sv.back());
}

// The largest frame the 4096-byte buffer holds, and one byte more.
TEST_F(UbxTest, FrameBufferLimit) {
    // 4088 payload bytes, plus six header bytes and two checksum bytes, make a 4096-byte frame.
    // 4089 payload bytes are one byte over, and that frame must be dropped.
    for (const int payload : {4088, 4089}) {
        SCOPED_TRACE(payload);
        UbxResetModule();
        const Bytes mon = UbxFrameBytes(0x0A, 0x02, Bytes(size_t(payload), 0x11));
        int results = 0;
        // Sums ProcessUBX's results byte by byte, so a finished frame that is accepted shows up as
        // 1.
        for (uint8_t b : mon) results += ProcessUBX(b, &set_, 0);
        EXPECT_EQ(results, payload == 4088 ? 1 : 0);
        // Either way the parser takes the next frame.
        EXPECT_EQ(decode(UbxNavBytes(0x04)), 0);
        EXPECT_EQ(+set_.NavDop.length, 18);
        set_ = UbxNavData_t{};
    }
}

// The seven navigation messages in every order complete one set each, with
// answers and repeats in between counting for nothing.
TEST_F(UbxTest, CompleteSetInAnyOrder) {
    // Sorting first lets next_permutation walk all 7! = 5040 orders. Each order's first six
    // messages return 0 right after the previous order completed a set, which shows that
    // completing a set clears the messages seen.
    std::vector<uint8_t> order = UbxNavIds();
    std::sort(order.begin(), order.end());
    int permutations = 0;
    do {
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(decode(UbxNavBytes(order[i])), i + 1 == order.size() ? 1 : 0)
                << "permutation " << permutations << ", message " << i;
        }
        ++permutations;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(permutations, 5040);

    // POSLLH over and over, acknowledgements, configuration answers and
    // monitor messages: no set.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(decode(UbxNavBytes(0x02)), 0);
    // Seven POSLLH frames above count as one message. An ACK, an answer of class 0x06 ID 0x01 and
    // a MON-VER in one read count for nothing.
    EXPECT_EQ(decode(UbxAckBytes(true, 0x06, 0x01) + UbxFrameBytes(0x06, 0x01, {1, 2, 1}) +
                     UbxFrameBytes(0x0A, 0x04, Bytes(40, 'v'))),
              0);
    // POSLLH from above plus these five make six messages; the answers between them did not
    // disturb the count, and DOP then completes the set.
    for (uint8_t id : {0x03, 0x12, 0x21, 0x30, 0x06}) EXPECT_EQ(decode(UbxNavBytes(id)), 0);
    EXPECT_EQ(decode(UbxNavBytes(0x04)), 1);

    // One read holding a whole set, split anywhere, is one set.
    Bytes all;
    for (uint8_t id : UbxNavIds()) all = all + UbxNavBytes(id);
    // The split comes at three different points; the parser holds the partial frame across calls,
    // so the second part completes the set.
    for (size_t cut : {size_t(1), size_t(37), all.size() - 1}) {
        EXPECT_EQ(decode(Bytes(all.begin(), all.begin() + long(cut))), 0);
        EXPECT_EQ(decode(Bytes(all.begin() + long(cut), all.end())), 1);
    }
}

TEST_F(UbxTest, InitRestartsTheParserOnly) {
    // POSLLH, STATUS and VELNED are seen; nine bytes of a DOP then leave the parser mid-frame.
    for (uint8_t id : {0x02, 0x03, 0x12}) decode(UbxNavBytes(id));
    const Bytes dop = UbxNavBytes(0x04);
    decode(Bytes(dop.begin(), dop.begin() + 9));
    testing::internal::CaptureStdout();
    EXPECT_EQ(UbxInit(&set_), 1);
    EXPECT_TRUE(contains(testing::internal::GetCapturedStdout(), "UbxInit("));
    // The half frame is gone, the messages seen so far still count.
    EXPECT_EQ(decode(UbxNavBytes(0x21) + UbxNavBytes(0x30) + UbxNavBytes(0x06)), 0);
    // The whole DOP is the seventh message. As the cut-short case above shows, a surviving half
    // frame would instead swallow these bytes as its own rest.
    EXPECT_EQ(decode(dop), 1);

    char text[64];
    testing::internal::CaptureStdout();
    // UbxEncode answers 0 and writes only a trace line to stdout, the one checked next.
    EXPECT_EQ(UbxEncode(text, sizeof text, &set_), 0);
    EXPECT_TRUE(contains(testing::internal::GetCapturedStdout(), "UbxDecode("));
}

TEST_F(UbxTest, CustomClassMessages) {
    // A class 0x11, ID 0x11 frame with a 40-byte payload is an OBD record; n fills the payload so
    // each record can be told apart.
    auto obd = [](uint8_t n) { return UbxFrameBytes(0x11, 0x11, Bytes(40, n)); };
    testing::internal::CaptureStdout();
    // OBD records never complete a navigation set.
    for (uint8_t n = 1; n <= 8; ++n) EXPECT_EQ(decode(obd(n)), 0);
    const UbxNavData_t eight = set_;
    // The ninth record is refused with a trace line and changes nothing: the count stays at 8, and
    // the eighth slot still holds record 8.
    decode(obd(9));
    EXPECT_EQ(WithoutLineNumbers(testing::internal::GetCapturedStdout(), "UBX____"),
              "UBX____%: Too Many OBD Data\n");
    EXPECT_EQ(+set_.NumObd, 8);
    EXPECT_EQ(changed(eight, set_), 0);
    EXPECT_EQ(set_.QvObd[7].data[0], 8);
    // Each OBD record keeps its frame's checksum pair; here it is byte B of the first record's
    // frame.
    EXPECT_EQ(set_.QvObd[0].chksumB, obd(1).back());

    set_ = UbxNavData_t{};
    decode(UbxFrameBytes(0x11, 0x11, Bytes(41, 1)));  // not an OBD record
    EXPECT_EQ(+set_.NumObd, 0);

    // QvExt stores the frame itself: 6 header bytes, 4 payload bytes and 2 checksum bytes fill its
    // 12 bytes exactly.
    const Bytes ext = UbxFrameBytes(0x11, 0x12, {1, 2, 3, 4});
    decode(ext);
    EXPECT_EQ(HexOf(Bytes(reinterpret_cast<uint8_t*>(&set_.QvExt),
                          reinterpret_cast<uint8_t*>(&set_.QvExt) + 12)),
              HexOf(ext));
    // A longer one is cut to the record's twelve bytes.
    const Bytes longer = UbxFrameBytes(0x11, 0x12, {9, 8, 7, 6, 5, 4, 3});
    // A 7-byte payload makes a 15-byte frame, of which only the first 12 bytes are kept.
    decode(longer);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&set_.QvExt),
                    reinterpret_cast<uint8_t*>(&set_.QvExt) + 12),
              Bytes(longer.begin(), longer.begin() + 12));

    testing::internal::CaptureStdout();
    // An unknown ID in class 0x11 is printed in hex, with no tag.
    decode(UbxFrameBytes(0x11, 0x13, {1}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown msg ID 13\n");
}

// With the display flag each navigation frame is printed and appended to
// the card's log.
TEST_F(UbxTest, DisplayPrintsAndLogs) {
    // The decoder appends to a log file under /mnt/log on the board root, so the directory must
    // exist first.
    std::filesystem::create_directories(host("/mnt/log"));
    const Bytes pos = UbxFrameBytes(0x01, 0x02, Le().u4(1000).u4(uint32_t(-1234567)).u4(481000000)
                                                    .u4(500000).u4(450000).u4(3000).u4(4000).b);
    // numCh 2 with two 12-byte channels. The negative elevation and prRes go in as unsigned bit
    // patterns and must print signed.
    const Bytes sv = UbxFrameBytes(0x01, 0x30, Le().u4(2000).u1(2).u1(0x03).u2(0)
                                                   .u1(0).u1(12).u1(0x0D).u1(0x07).u1(45).u1(uint32_t(-5)).u2(300).u4(uint32_t(-20))
                                                   .u1(1).u1(33).u1(0x00).u1(0x01).u1(0).u1(60).u2(90).u4(0).b);
    testing::internal::CaptureStdout();
    decode(pos + sv, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    char expected[512];
    // The checksum pair prints as two decimal numbers, taken from each frame's last two bytes.
    std::snprintf(expected, sizeof expected,
                  "NAV_POSLLH : B5 62, 01 02, 28, 1000, -1234567, 481000000, 500000, 450000, "
                  "3000, 4000, %u, %u\n"
                  "NAV_SVINFO : B5 62, 01 30, 32, 2000, 2, 0x3, 0, %u, %u\n"
                  "  Sat 0, 12, 0xD, 0x7, 45, -5, 300, -20\n"
                  "  Sat 1, 33, 0x0, 0x1, 0, 60, 90, 0\n",
                  pos[pos.size() - 2], pos.back(), sv[sv.size() - 2], sv.back());
    EXPECT_EQ(out, expected);
    // The log gets exactly the text that was printed.
    EXPECT_EQ(read("/mnt/log/ubx_binary.txt"), expected);

    // Without the directory the open fails, and that failure is printed.
    std::filesystem::remove_all(host("/mnt/log"));
    testing::internal::CaptureStdout();
    decode(UbxNavBytes(0x04), 1);
    EXPECT_TRUE(contains(testing::internal::GetCapturedStdout(), "file open error ubx_binary.txt\n"));
}

// ---- the receiver's set-up -----------------------------------------------------

TEST_F(UbxTest, WaitAck) {
    const Bytes ack = UbxAckBytes(true, 0x06, 0x13);
    const Bytes nak = UbxAckBytes(false, 0x06, 0x13);
    const Bytes other = UbxAckBytes(true, 0x06, 0x16);
    // chatter is a POSLLH and a CFG-ANT frame, neither of which answers the wait.
    const Bytes chatter = UbxNavBytes(0x02) + UbxFrameBytes(0x06, 0x13, {1, 0, 0x8B, 0x29});
    // reads_done counts the fake's reads; ms is the program time the wait took.
    const struct {
        const char* what;
        std::vector<Bytes> reads;
        int result;
        int reads_done;
        int64_t ms;  // on the program's clock
    } cases[] = {
        {"ACK-ACK", {ack}, 0, 1, 0},
        {"ACK-NAK", {nak}, -1, 1, 0},
        {"ACK-ACK after other frames", {chatter + ack}, 0, 1, 0},
        {"ACK-ACK split over two reads", {Bytes(ack.begin(), ack.begin() + 4),
                                          Bytes(ack.begin() + 4, ack.end())}, 0, 2, 100},
        {"ACK-ACK after two silent reads", {{}, {}, ack}, 0, 3, 400},
        {"ACK-ACK with a wrong checksum", {withByte(ack, 9, 0)}, -1, 10, 100 + 9 * 200},
        {"another message's ACK", {other}, -1, 10, 100 + 9 * 200},
        {"silence", {}, -1, 10, 10 * 200},
    };
    // Timing in the table: a read that brought bytes but not the answer is followed by 100 ms, and
    // an empty read by 200 ms, for at most ten reads. A bad checksum therefore costs 100 + 9 × 200
    // = 1900 ms. A NAK ends the wait at once with -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UbxResetModule();
        UbxReceiverFake rx(8);
        for (const Bytes& r : c.reads) rx.deliver(r);
        const int64_t start = now();
        // Only an ACK-ACK for class 0x06, ID 0x13 returns 0. An ACK for another ID is waited past,
        // like silence.
        EXPECT_EQ(UbxWaitAck(rx.fd(), ScriptedPort::Read, ScriptedPort::Write, 0x06, 0x13), c.result);
        EXPECT_EQ(rx.reads(), c.reads_done);
        EXPECT_EQ(now() - start, c.ms);
    }
}

TEST_F(UbxTest, AckSkipMarkerAnswersForTheReceiver) {
    // An empty ubx_ack_skip file on the card makes the probe and the wait succeed without touching
    // the silent receiver: no read and no write.
    write("/media/mmcblk0p1/ubx_ack_skip", "");
    rx_.silent = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(UbxProbe(rx_.fd(), ScriptedPort::Read, ScriptedPort::Write), 1);
    EXPECT_EQ(UbxWaitAck(rx_.fd(), ScriptedPort::Read, ScriptedPort::Write, 0x06, 0x24), 0);
    EXPECT_EQ(WithoutLineNumbers(testing::internal::GetCapturedStdout(), "UBX____"),
              "UBX____%: UbxProbe()\n"
              "UBX____%: Configured GPS TEST MODE\n"
              "UBX____%: Configured GPS TEST MODE\n");
    EXPECT_EQ(rx_.reads(), 0);
    EXPECT_TRUE(rx_.written().empty());
}

TEST_F(UbxTest, Probe) {
    rx_.chatter = true;
    // The probe is a CFG-NAV5 poll, the same frame that opens the whole set-up.
    EXPECT_EQ(UbxProbe(rx_.fd(), ScriptedPort::Read, ScriptedPort::Write), 1);
    ASSERT_EQ(rx_.written().size(), 1u);
    EXPECT_EQ(HexOf(rx_.written()[0].bytes), "b5 62 06 24 00 00 2a 84");

    UbxReceiverFake silent(8);
    silent.silent = true;
    testing::internal::CaptureStdout();
    // A silent receiver fails the probe after the wait's ten reads.
    EXPECT_EQ(UbxProbe(silent.fd(), ScriptedPort::Read, ScriptedPort::Write), 0);
    EXPECT_TRUE(contains(testing::internal::GetCapturedStdout(), "failed to UbxWaitAck()\n"));
    EXPECT_EQ(silent.reads(), 10);

    UbxReceiverFake cut(9);
    // A failed first write ends the probe before any read.
    cut.failWrite(0);
    EXPECT_EQ(UbxProbe(cut.fd(), ScriptedPort::Read, ScriptedPort::Write), 0);
    EXPECT_EQ(cut.reads(), 0);
}

// The frames of the whole set-up, byte for byte.
const std::vector<std::string> kConfigFrames = {
    "b5 62 06 24 00 00 2a 84",                    // CFG-NAV5 poll
    "b5 62 06 04 04 00 00 00 01 00 0f 66",        // CFG-RST hot start
    "b5 62 06 00 14 00 01 00 00 00 d0 08 00 00 80 25 00 00 01 00 01 00 00 00 00 00 9a 79",
    "b5 62 06 00 01 00 01 08 22",                 // CFG-PRT poll of port 1
    "b5 62 06 01 03 00 01 21 01 2d 85",           // TIMEUTC at rate 1
    "b5 62 06 13 04 00 01 00 8b 29 d2 10",        // CFG-ANT
    "b5 62 06 16 08 00 01 07 02 00 00 02 02 00 32 d9",
    "b5 62 06 24 24 00 ff ff 00 03 00 00 00 00 10 27 00 00 05 00 fa 00 fa 00 64 00 2c 01 6e 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 7e 14",
    "b5 62 06 23 28 00 00 00 ff ff 03 00 00 00 03 02 03 10 07 00 00 01 00 00 43 06 00 00 00 00 "
    "00 00 00 00 01 01 00 01 00 64 78 00 00 00 00 00 9a 2b",
    "b5 62 06 01 03 00 01 02 01 0e 47",  // POSLLH
    "b5 62 06 01 03 00 01 06 01 12 4f",  // SOL
    "b5 62 06 01 03 00 01 12 01 1e 67",  // VELNED
    "b5 62 06 01 03 00 01 21 01 2d 85",  // TIMEUTC
    "b5 62 06 01 03 00 01 04 01 10 4b",  // DOP
    "b5 62 06 01 03 00 01 03 01 0f 49",  // STATUS
    "b5 62 06 01 03 00 01 30 01 3c a3",  // SVINFO
    "b5 62 0a 04 00 00 0e 34",           // MON-VER poll
};

TEST_F(UbxTest, ConfigSendsTheWholeSetUp) {
    rx_.chatter = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(UbxConfig(rx_.fd(), ScriptedPort::Read, ScriptedPort::Write), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "CFG_PRT Polling CONFIG : OK\n"));
    EXPECT_TRUE(WithoutLineNumbers(out, "UBX____").ends_with("UBX____%: ~UbxConfig()\n"));
    const auto& w = rx_.written();
    // One write per frame, in kConfigFrames' order, byte for byte.
    ASSERT_EQ(w.size(), kConfigFrames.size());
    for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(HexOf(w[i].bytes), kConfigFrames[i]) << i;
    // The receiver has 200 ms after the reset and after the port change.
    EXPECT_GE(w[2].atMs - w[1].atMs, 200);
    EXPECT_GE(w[3].atMs - w[2].atMs, 200);
    // It holds the port settings sent.
    EXPECT_EQ(HexOf(rx_.config[0x00]),
              "01 00 00 00 d0 08 00 00 80 25 00 00 01 00 01 00 00 00 00 00");
}

TEST_F(UbxTest, ConfigStopsAtARefusal) {
    // A NAK for CFG-ANT, the sixth frame, ends the set-up right after it: six writes and nothing
    // past them.
    rx_.nak = {0x13};  // CFG-ANT
    testing::internal::CaptureStdout();
    EXPECT_EQ(UbxConfig(rx_.fd(), ScriptedPort::Read, ScriptedPort::Write), 0);
    EXPECT_TRUE(contains(WithoutLineNumbers(testing::internal::GetCapturedStdout(), "UBX____"),
                         "UBX____%: failed to UbxWaitAck()\n"));
    ASSERT_EQ(rx_.written().size(), 6u);
    EXPECT_EQ(rx_.ids().back(), std::make_pair(uint8_t(0x06), uint8_t(0x13)));
}

// The port settings must come back on a poll; the set-up tries six times.
TEST_F(UbxTest, ConfigRetriesThePortSettings) {
    // CFG-PRT frames with a 20-byte payload are the port settings sent; the polls carry a 1-byte
    // payload.
    auto countPrtSets = [](const UbxReceiverFake& rx) {
        return std::count_if(rx.frames.begin(), rx.frames.end(), [](const auto& f) {
            return f.cls == 0x06 && f.id == 0x00 && f.payload.size() == 20;
        });
    };
    {
        SCOPED_TRACE("the echo comes on the second poll");
        UbxReceiverFake rx(8);
        // The first poll goes unanswered, so the second try sends the port settings again.
        rx.ignorePrtPolls = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(UbxConfig(rx.fd(), ScriptedPort::Read, ScriptedPort::Write), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        // The first try's failed poll is reported with its count before the second try succeeds.
        EXPECT_TRUE(contains(out, "failed to UbxWaitPoll()- retry_cnt: 1 \n"));
        EXPECT_EQ(countPrtSets(rx), 2);
    }
    {
        SCOPED_TRACE("the receiver keeps another speed");
        UbxReceiverFake rx(9);
        rx.mangleEcho = [](Bytes& p) { p[8] = 0xC0, p[9] = 0x12; };  // 4800 baud
        testing::internal::CaptureStdout();
        const int64_t start = now();
        // Every echo differs in speed, so all six tries fail and no seventh starts.
        EXPECT_EQ(UbxConfig(rx.fd(), ScriptedPort::Read, ScriptedPort::Write), 0);
        const int64_t took = now() - start;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(contains(out, "CFG_PRT Polling CONFIG : baudRate FAIL\n"));
        EXPECT_TRUE(contains(out, "failed to UbxWaitPoll()- retry_cnt: 6 \n"));
        EXPECT_FALSE(contains(out, "retry_cnt: 7"));
        EXPECT_EQ(countPrtSets(rx), 6);
        // The last frame written is a CFG-PRT, so nothing after the port step is sent.
        EXPECT_EQ(rx.ids().back(), std::make_pair(uint8_t(0x06), uint8_t(0x00)));
        // Each try: 200 ms, then five reads of the poll wait, 500 ms after each.
        EXPECT_GE(took, 6 * (200 + 5 * 500));
    }
}

// A write cut short ends the set-up where it happened.
TEST_F(UbxTest, ConfigStopsAtAShortWrite) {
    // write is the index of the frame whose write fails; message says whether that failure prints
    // its line. Writes 7 and 8 fail without it.
    const struct {
        int write;  // index in kConfigFrames
        bool message;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {5, true},
                 {7, false}, {8, false}, {12, true}, {16, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write);
        UbxResetModule();
        UbxReceiverFake rx(8);
        rx.failWrite(c.write);
        testing::internal::CaptureStdout();
        EXPECT_EQ(UbxConfig(rx.fd(), ScriptedPort::Read, ScriptedPort::Write), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(contains(out, "failed to WriteComPort()\n"), c.message);
        // The failing write is the last one the fake sees, and the closing trace never comes.
        EXPECT_EQ(rx.written().size(), size_t(c.write + 1));
        EXPECT_FALSE(contains(out, "~UbxConfig()"));
    }
}

TEST_F(UbxTest, PollDataComparison) {
    // Builds a 20-byte CFG-PRT payload: port 1, a zero byte, txReady, mode, baud rate, the input
    // and output protocol masks, and two zero words.
    auto prt = [](uint32_t mode, uint32_t baud, uint16_t in, uint16_t out, uint16_t txReady = 0) {
        return UbxFrameBytes(0x06, 0x00, Le().u1(1).u1(0).u2(txReady).u4(mode).u4(baud).u2(in)
                                             .u2(out).u2(0).u2(0).b);
    };
    const Bytes sent = prt(0x8D0, 9600, 1, 1);
    const Bytes ant = UbxFrameBytes(0x06, 0x13, {1, 0, 0x8B, 0x29});
    // For a CFG-PRT only mode, baud rate and both protocol masks decide: txReady 0x55 passes, and
    // mode 0x8C0 against 0x8D0 (bit 0x10) passes while 0x890 (bit 0x40) fails. A different length
    // or ID fails with the general line, and so does any differing byte in another message.
    const struct {
        const char* what;
        Bytes received, sent;
        int result;
        const char* line;
    } cases[] = {
        {"same settings", prt(0x8D0, 9600, 1, 1), sent, 1, "CFG_PRT Polling CONFIG : OK\n"},
        {"other flags, same settings", prt(0x8C0, 9600, 1, 1, 0x55), sent, 1, "CFG_PRT Polling CONFIG : OK\n"},
        {"7-bit characters", prt(0x890, 9600, 1, 1), sent, 0, "CFG_PRT Polling CONFIG : mode FAIL\n"},
        {"another speed", prt(0x8D0, 4800, 1, 1), sent, 0, "CFG_PRT Polling CONFIG : baudRate FAIL\n"},
        {"NMEA in too", prt(0x8D0, 9600, 3, 1), sent, 0, "CFG_PRT Polling CONFIG : inProtoMask FAIL\n"},
        {"NMEA out too", prt(0x8D0, 9600, 1, 3), sent, 0, "CFG_PRT Polling CONFIG : outProtoMask FAIL\n"},
        {"a longer answer", UbxFrameBytes(0x06, 0x00, Bytes(21, 0)), sent, 0, "Received data is different from sent data \n"},
        {"another message", UbxFrameBytes(0x06, 0x01, Bytes(20, 0)), sent, 0, "Received data is different from sent data \n"},
        {"the same CFG-ANT", ant, ant, 1, "\nSnd buffer\n"},
        {"another CFG-ANT", UbxFrameBytes(0x06, 0x13, {1, 0, 0x8B, 0x28}), ant, 0, "Received data is different from sent data \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        EXPECT_EQ(TestPollData(c.received.data(), c.sent.data(), int(c.sent.size())), c.result);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(out.starts_with("Recieved UBX_CLASS_CFG ClassId 06, MsgId ")) << out;
        EXPECT_TRUE(contains(out, c.line)) << out;
        // The receive buffer is printed only when the answer matches.
        EXPECT_EQ(contains(out, "\nRcv buffer\n"), c.result == 1);
    }
}

TEST_F(UbxTest, DisplayBuffer) {
    Bytes b;
    for (uint8_t i = 0; i < 20; ++i) b.push_back(i);
    testing::internal::CaptureStdout();
    // Prints sixteen bytes per row after a 0x%04x offset, with a dash after the eighth byte and a
    // space after each byte; 20 bytes give one full row and a row of four.
    display_buffer(b.data(), int(b.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "0x0000 00 01 02 03 04 05 06 07 - 08 09 0a 0b 0c 0d 0e 0f \n0x0010 10 11 12 13 \n");
}

}  // namespace
