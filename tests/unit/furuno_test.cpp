/*
 * Tests the Furuno binary GPS module: its decoders of 7-bit groups, the byte-at-a-time
 * ProcessFURUNO parser, FurunoDecode, which reports when a whole set of position, time, satellite
 * and precision frames has arrived, request encoding, and FurunoConfig and FurunoProbe over a
 * scripted serial port. Frames come from builders in receiver_fakes.h. The parser keeps its state
 * between calls, so the fixture resets the module before and after each test, and tests reset it
 * again between cases. The clock advances by itself so that timed reads can be measured.
 */
#include "sensors/furuno/furuno.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "receiver_fakes.h"
#include "test_board.h"

namespace {

class FurunoTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        // The Probe test relies on this to see 200 ms pass on ws_mono_ms.
        clock_.setAutoAdvance(true);
        FurunoResetModule();
    }
    void TearDown() override {
        FurunoResetModule();
        BoardTest::TearDown();
    }

    // The results of a frame's bytes, ORed.
    int frame(const Bytes& b, FurunoData_t* target) {
        int r = 0;
        // Each byte gives a result; ORing keeps any bit a byte sets. With a target, position gives
        // 1, time 2, satellites 4 and precision 8.
        for (uint8_t c : b) r |= ProcessFURUNO(c, target);
        return r;
    }
    int decode(const Bytes& b) { return FurunoDecode(b.data(), int(b.size()), &set_); }

    // The decoded target, value-initialised and shared by the frame and decode helpers.
    FurunoData_t set_{};
};

TEST_F(FurunoTest, GroupDecoders) {
    const struct {
        Bytes groups;
        int32_t value;
    } longs[] = {
        {{0x40, 0x00, 0x00, 0x00}, -134217728},  // bit 27 set: negative
        {{0x3F, 0x7F, 0x7F, 0x7F}, 134217727},
        {{0x7F, 0x7F, 0x7F, 0x7F}, -1},
        {{0x80, 0x81, 0x80, 0x80}, 1 << 14},  // the high bits are not values
    };
    // Four groups of 7 bits, most significant first, form a 28-bit two's-complement value, and bit
    // 7 of each byte is dropped: 0x40 sets bit 27, giving -2^27, and 0x80 0x81 0x80 0x80 leaves
    // only 1 in the second group, that is 1 << 14.
    for (const auto& c : longs) EXPECT_EQ(DecodeFurunoLong(c.groups.data()), c.value) << HexOf(c.groups);

    const struct {
        Bytes groups;
        int32_t value;
    } shorts3[] = {{{0x3F, 0x7F, 0x7F}, 1048575}, {{0x40, 0x00, 0x00}, -1048576}, {{0x7F, 0x7F, 0x7F}, -1}};
    // Three groups give 21 bits: 0x3F 0x7F 0x7F is 2^20 - 1, and 0x40 sets the sign bit.
    for (const auto& c : shorts3) EXPECT_EQ(DecodeFurunoShort3(c.groups.data()), c.value) << HexOf(c.groups);

    const struct {
        Bytes groups;
        uint16_t value;
    } ushorts[] = {{{0x7F, 0x7F}, 16383}, {{0x01, 0x00}, 128}, {{0x81, 0x80}, 128}};
    // Two groups give an unsigned 14-bit value: 0x01 0x00 is 1 << 7, and the high bits of 0x81
    // 0x80 are dropped for the same 128.
    for (const auto& c : ushorts) EXPECT_EQ(DecodeFurunoUShort(c.groups.data()), c.value) << HexOf(c.groups);

    const struct {
        uint8_t group;
        int uvalue, svalue;
    } chars[] = {{0x3F, 63, 63}, {0x40, 64, -64}, {0x7F, 127, -1}, {0xC1, 65, -63}, {0x85, 5, 5}};
    // One group keeps 7 bits; the signed form takes bit 6 as the sign, so 0x40 is -64 and 0xC1,
    // seen as 0x41, is 65 or -63.
    for (const auto& c : chars) {
        EXPECT_EQ(DecodeFurunoUChar(&c.group), c.uvalue) << int(c.group);
        EXPECT_EQ(DecodeFurunoChar(&c.group), c.svalue) << int(c.group);
    }
}

// A time frame whose XOR sum is the data terminator.
Bytes timeFrameSummingToTerminator() {
    // Searches for a second whose checksum byte, at index 8, equals 0xEA, the value position
    // frames end with; the parser must not end the frame at that byte.
    for (int sec = 0; sec < 60; ++sec) {
        Bytes f = FurunoTimeFrame(19, 4, 6, 23, 57, sec);
        if (f[8] == 0xEA) return f;
    }
    return {};
}

TEST_F(FurunoTest, FramesTakenOrDropped) {
    const Bytes time = FurunoTimeFrame();
    Bytes badSum = time;
    // Flipping one bit of the checksum byte makes the sum wrong.
    badSum[8] ^= 0x01;
    Bytes badTerm = FurunoPosFrame();
    badTerm.back() = 0xDA;
    FurunoPos many;
    many.sats = 13;
    const Bytes request = FurunoFrame({0xD0, 0x01, 0xEA, 0x02}, 0xDA);
    // With no target, every frame whose sum and end byte pass gives 1; with a target, a frame
    // gives its kind's bit, or 0 when its contents are refused (over 12 satellites in a position,
    // over 32 in view, requests).
    const struct {
        const char* what;
        Bytes bytes;
        int result, withoutTarget;
    } cases[] = {
        {"time", time, 2, 1},
        {"time with a wrong sum", badSum, 0, 0},
        {"time whose sum is the terminator", timeFrameSummingToTerminator(), 2, 1},
        {"position", FurunoPosFrame(), 1, 1},
        {"position ending in another terminator", badTerm, 0, 0},
        {"position with 13 satellites", FurunoPosFrame(many), 0, 1},
        {"satellites, 32 in view", FurunoSatsFrame(32), 4, 1},
        {"satellites, 33 in view", FurunoSatsFrame(33), 0, 1},
        {"precision", FurunoDiffFrame(), 8, 1},
        {"request with 0xEA inside", request, 0, 1},
        {"request with a wrong sum", Bytes(request.begin(), request.begin() + 3) + Bytes{0xDA}, 0, 0},
        {"no header", Bytes{0x01, 0x02, 0xEA, 0xDA, 0xCA}, 0, 0},
    };
    // An empty result would mean no second gave that sum, and that case would test nothing.
    ASSERT_EQ(timeFrameSummingToTerminator().size(), 10u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh parser; the captured stdout takes the messages of refused
        // frames.
        FurunoResetModule();
        testing::internal::CaptureStdout();
        EXPECT_EQ(frame(c.bytes, &set_), c.result);
        EXPECT_EQ(frame(c.bytes, nullptr), c.withoutTarget);
        testing::internal::GetCapturedStdout();
        // The parser is in step for the next frame.
        EXPECT_EQ(frame(FurunoDiffFrame(), &set_), 8);
    }
}

TEST_F(FurunoTest, MessagesOfRejectedFrames) {
    FurunoPos many;
    many.sats = 13;
    testing::internal::CaptureStdout();
    // Three refused frames in one stream print their messages in order; WithoutLineNumbers masks
    // the number after each prefix.
    frame(FurunoPosFrame(many) + FurunoSatsFrame(40) + FurunoFrame({0xD0, 0x01}, 0xDA), &set_);
    EXPECT_EQ(WithoutLineNumbers(testing::internal::GetCapturedStdout(), "FURUNO__"),
              "FURUNO__%: num_of_sat is larger than 12 : 13\n"
              "FURUNO__%: num_of_sat is larger than 32 : 40\n"
              ">>FRN_DATA_REQUEST\n");
}

TEST_F(FurunoTest, DecodedValues) {
    FurunoPos south;
    // Positions are in ten-thousandths of a minute: 33 * 600000 is 33 degrees and 520000 is 52
    // minutes, so 33 + 52/60 gives -33.866667; the longitude gives 70 + 39/60 = 70.65.
    south.lat = -(33 * 600000 + 520000);   // 33 deg 52.0000' S
    south.lon = -(70 * 600000 + 390000);   // 70 deg 39.0000' W
    south.alt = -1234;
    frame(FurunoPosFrame(south) + FurunoTimeFrame() + FurunoSatsFrame() + FurunoDiffFrame(), &set_);

    const FurunoPositionInfo_t& p = set_.pos;
    EXPECT_NEAR(p.dbLatitude, -33.866667, 1e-6);
    EXPECT_NEAR(p.dbLongitude, -70.65, 1e-9);
    // Fields of the packed records are compared as values (+), not bound to.
    EXPECT_EQ(+p.dwAltitude, -123);
    EXPECT_EQ(+p.speed, 56);
    EXPECT_EQ(+p.wCourse, 270);
    EXPECT_EQ(p.number_of_sat, 7);
    EXPECT_EQ(p.header, 0xE0);
    EXPECT_EQ(p.term, 0xEA);

    const FurunoTimeInfo_t& t = set_.time;
    EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.sec}),
              std::vector<int>({19, 4, 6, 23, 57, 24}));

    EXPECT_EQ(set_.sat.num_of_sat, 9);
    EXPECT_EQ(set_.sat.Sat[11].num, 12);
    EXPECT_EQ(+set_.sat.Sat[11].wCourse, 110);
    EXPECT_EQ(set_.sat.Sat[11].angle, 16);
    EXPECT_EQ(set_.sat.Sat[11].level, 41);

    EXPECT_EQ(+set_.diff.wHdop, 12);
    EXPECT_EQ(+set_.diff.wVdop, 340);
    EXPECT_EQ(set_.diff.status, 2);

    // North and east stay positive.
    frame(FurunoPosFrame(), &set_);
    EXPECT_NEAR(set_.pos.dbLatitude, 35.05, 1e-9);
    EXPECT_NEAR(set_.pos.dbLongitude, 139.75, 1e-9);
}

TEST_F(FurunoTest, CompleteSetInAnyOrder) {
    std::vector<Bytes> frames = {FurunoPosFrame(), FurunoTimeFrame(), FurunoSatsFrame(),
                                 FurunoDiffFrame()};
    std::vector<int> order = {0, 1, 2, 3};
    do {
        // In every order only the fourth frame completes a set; the next order starts at 0 again,
        // so a complete set starts a new one.
        for (size_t i = 0; i < order.size(); ++i)
            ASSERT_EQ(decode(frames[size_t(order[i])]), i + 1 == order.size() ? 1 : 0);
    } while (std::next_permutation(order.begin(), order.end()));

    // Repeats of one kind make no set; a whole set split anywhere is one.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(decode(FurunoTimeFrame()), 0);
    FurunoResetModule();
    const Bytes all = frames[0] + frames[1] + frames[2] + frames[3];
    // Cuts after 1 byte, after 23 and before the last byte: the parser holds the partial frame
    // across calls, and the rest completes the set.
    for (size_t cut : {size_t(1), size_t(23), all.size() - 1}) {
        EXPECT_EQ(decode(Bytes(all.begin(), all.begin() + long(cut))), 0);
        EXPECT_EQ(decode(Bytes(all.begin() + long(cut), all.end())), 1);
    }
}

TEST_F(FurunoTest, EncodeDataRequest) {
    const struct {
        Bytes request;
        int size;
        const char* bytes;  // nullptr: nothing written
    } cases[] = {
        {{0xC0, 0xA0}, 5, "c0 a0 87 e7 ca"}, {{0xC0, 0xA1}, 5, "c0 a1 87 e6 ca"},
        {{0xC0, 0xA2}, 8, "c0 a2 87 e5 ca"}, {{0xC0, 0xA3}, 5, "c0 a3 87 e4 ca"},
        {{0xC0, 0xA4}, 5, "c0 a4 87 e3 ca"}, {{0xC0, 0xA5}, 5, nullptr},
        {{0xC0, 0x9F}, 5, nullptr},          {{0xC1, 0xA0}, 5, nullptr},
        {{0xC0, 0xA0}, 4, nullptr},  // no room
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(HexOf(c.request) + " into " + std::to_string(c.size));
        Bytes buf(size_t(c.size) + 1, 0x5A);  // one guard byte after the room given
        const int n = FurunoEncode(reinterpret_cast<char*>(buf.data()), c.size, c.request.data());
        // Ids 0xA0 to 0xA4 under header 0xC0 give five bytes: header, id, 0x87, a byte that
        // changes with the id (a0 to e7, a1 to e6) and 0xCA. Other ids or headers, or room under
        // 5, give 0.
        EXPECT_EQ(n, c.bytes ? 5 : 0);
        if (c.bytes) {
            EXPECT_EQ(HexOf(Bytes(buf.begin(), buf.begin() + 5)), c.bytes);
        }
        // Every byte from n on must still be the guard 0x5A, so nothing is written past the count
        // or the room given.
        EXPECT_EQ(std::count(buf.begin() + n, buf.end(), 0x5A), long(buf.size()) - n);
    }
}

TEST_F(FurunoTest, ConfigSendsBothCommands) {
    FurunoReceiverFake rx(7);
    // Both commands go out and 1 is returned.
    EXPECT_EQ(FurunoConfig(rx.fd(), ScriptedPort::Read, ScriptedPort::Write), 1);
    ASSERT_EQ(rx.written().size(), 2u);
    EXPECT_EQ(HexOf(rx.written()[0].bytes), "c0 a3 8f ec ca");
    EXPECT_EQ(HexOf(rx.written()[1].bytes),
              "c0 a2 86 8a 85 81 80 80 80 80 80 81 81 80 81 80 80 eb ca");
    EXPECT_EQ(rx.reads(), 0);  // no answer is awaited

    for (int failing : {0, 1}) {
        SCOPED_TRACE(failing);
        FurunoReceiverFake cut(8 + failing);
        cut.failWrite(failing);
        testing::internal::CaptureStdout();
        EXPECT_EQ(FurunoConfig(cut.fd(), ScriptedPort::Read, ScriptedPort::Write), 0);
        EXPECT_EQ(WithoutLineNumbers(testing::internal::GetCapturedStdout(), "FURUNO__"),
                  "FURUNO__%: failed to WriteComPort()\n");
        // The count is failing + 1, so no write follows the failed one.
        EXPECT_EQ(cut.written().size(), size_t(failing + 1));
    }
}

TEST_F(FurunoTest, Probe) {
    FurunoReceiverFake rx(7);
    rx.emitSet();
    // A whole set from the receiver makes the probe return 1.
    EXPECT_EQ(FurunoProbe(rx.fd(), ScriptedPort::Read, ScriptedPort::Write), 1);

    rx.deliver(Bytes{0x24, 0x47, 0x50} + FurunoFrame({0xE1, 0x01}) + Bytes{0xEA});  // no frame whole
    EXPECT_EQ(FurunoProbe(rx.fd(), ScriptedPort::Read, ScriptedPort::Write), 0);

    // A fresh parser, so only the bytes delivered next count.
    FurunoResetModule();
    const Bytes time = FurunoTimeFrame();
    // Leading bytes that start no frame are skipped, and one whole time frame is enough for 1.
    rx.deliver(Bytes{0x00, 0xFF} + time);
    EXPECT_EQ(FurunoProbe(rx.fd(), ScriptedPort::Read, ScriptedPort::Write), 1);

    // A silent line: one read, the line's 200 ms on the program's clock.
    const int64_t start = ws_mono_ms();
    const int reads = rx.reads();
    EXPECT_EQ(FurunoProbe(rx.fd(), ScriptedPort::Read, ScriptedPort::Write), 0);
    EXPECT_EQ(rx.reads(), reads + 1);
    EXPECT_EQ(ws_mono_ms() - start, 200);
    // The probe sends no command to the receiver.
    EXPECT_TRUE(rx.written().empty());
}

TEST_F(FurunoTest, InitRestartsTheParser) {
    const Bytes time = FurunoTimeFrame();
    // Half a time frame leaves the parser inside a frame; FurunoInit must restart it, so the
    // precision frame at once gives 8.
    frame(Bytes(time.begin(), time.begin() + 5), &set_);
    testing::internal::CaptureStdout();
    EXPECT_EQ(FurunoInit(&set_), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("FurunoInit("), std::string::npos);
    EXPECT_EQ(frame(FurunoDiffFrame(), &set_), 8);
}

}  // namespace
