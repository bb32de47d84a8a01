#include "sensors/gpsmgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/serial.h"
#include "receiver_fakes.h"
#include "sensors/nmea/nmea.h"
#include "test_board.h"

namespace {

// The binary rows keep their logs on the board.
class GpsMgrTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();  // also starts the shared state afresh
        NmeaResetModule();
    }
    void TearDown() override {
        NmeaResetModule();
        BoardTest::TearDown();
    }
};

int neverRead(int, void*, size_t) { return 0; }
int neverWrite(int, const void*, size_t) { return 0; }

// What each protocol row offers, through a fresh binding.
TEST_F(GpsMgrTest, RowsAndRefusedNumbers) {
    const struct {
        int protocol;
        int init;  // MgrInit result
        int probe, config;
        const char* name;
    } cases[] = {
        {GPS_PROTOCOL_NMEA, 0, 1, 1, "NMEA"},
        {GPS_PROTOCOL_FURUNO, 1, 0, 0, "FURUNO"},  // a receiver that never answers
        {GPS_PROTOCOL_UBX, 1, 0, 0, "UBX"},
        {GPS_PROTOCOL_GARMIN, 0, 1, 1, "GARMIN"},
        {4, -1, 0, 0, nullptr},
        {-1, -1, 0, 0, nullptr},
    };
    const unsigned char bytes[] = "$GPRMC,235724,A,4808.9978,N,01135.0800,E,0.0,0.0,060419,,,A*7A\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        GpsMgr m;
        GpsData_t data{};
        EXPECT_EQ(MgrInit(&m, &data, c.protocol, 1), c.init);
        // A refused number leaves the binding as it was (unbound).
        EXPECT_EQ(MgrGetProtocol(&m), c.init < 0 ? -1 : c.protocol);
        EXPECT_EQ(m.speed_unit, c.init < 0 ? 0 : 1);
        // NMEA bytes decode and encode only through the NMEA row.
        const bool nmea = c.protocol == GPS_PROTOCOL_NMEA;
        EXPECT_EQ(MgrDecode(&m, bytes, int(sizeof bytes - 1), &data), nmea ? 1 : 0);
        char text[256] = "";
        EXPECT_EQ(MgrEncode(&m, text, sizeof text, &data), nmea ? 1 : 0);
        EXPECT_EQ(MgrProbe(&m, 3, c.protocol, neverRead, neverWrite), c.probe);
        EXPECT_EQ(MgrGetProtocol(&m), c.init < 0 ? -1 : c.protocol);  // a probe binds nothing here
        EXPECT_EQ(MgrConfig(&m, 3, c.protocol, neverRead, neverWrite), c.config);
        char name[80];
        std::memset(name, '#', sizeof name);
        EXPECT_EQ(MgrQuarryProtocol(&m, c.protocol, name), c.name ? 0 : -1);
        if (c.name) {
            EXPECT_STREQ(name, c.name);
        }
    }
}

TEST_F(GpsMgrTest, MessagesOnStandardOutput) {
    GpsMgr m;
    char name[80];
    testing::internal::CaptureStdout();
    MgrSetProtocol(&m, 2);
    MgrSetProtocol(&m, 7);
    MgrQuarryProtocol(&m, 0, name);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(MgrGetProtocol(&m), 2);
    // The module's line numbers aside.
    for (size_t at = out.find("GPSMGR___"); at != std::string::npos; at = out.find("GPSMGR___", at + 1))
        out.replace(at + 9, 4, "%");
    EXPECT_EQ(out,
              "GPSMGR___%: MgrSetProtocol : 2\n"
              "GPSMGR___%: MgrSetProtocol : 7\n"
              "GPSMGR___%: prot:0 name NMEA \n");
}

// Two users bind NMEA: the decoder's state belongs to the first; the drive
// log's binding encodes its own copy without touching it.
TEST_F(GpsMgrTest, SecondNmeaBindingLeavesTheDecoderAlone) {
    GpsMgr gps, log;
    GpsData_t decoded{}, copy{};
    ASSERT_EQ(MgrInit(&gps, &decoded, GPS_PROTOCOL_NMEA, 0), 0);
    const std::string first = "$GPGGA,235724,4808.9978,N,01135.0800,E,1,04,1.4,464.4,M,46.2,M,,0*71\r\n$GPRMC,2357";
    MgrDecode(&gps, reinterpret_cast<const unsigned char*>(first.data()), int(first.size()), &decoded);
    ASSERT_EQ(MgrInit(&log, &copy, GPS_PROTOCOL_NMEA, 0), 0);
    const std::string rest = "24,A,4808.9978,N,01135.0800,E,0.0,0.0,060419,,,A*7A\r\n";
    EXPECT_EQ(MgrDecode(&gps, reinterpret_cast<const unsigned char*>(rest.data()), int(rest.size()), &decoded), 1);
    copy.nmea = decoded.nmea;
    char text[1024];
    EXPECT_EQ(MgrEncode(&log, text, sizeof text, &copy), 1);
    EXPECT_STREQ(text,
                 "$GPGGA,235724,4808.9978,N,01135.0800,E,1,04,1.4,464.4,M,46.2,M,,0*71\r\n"
                 "$GPRMC,235724,A,4808.9978,N,01135.0800,E,0.0,0.0,060419,,,A*7A\r\n");
    GpsData_t empty{};
    EXPECT_EQ(MgrEncode(&log, text, sizeof text, &empty), 0);  // nothing to write
}

// The binary protocols through their rows, with receivers behind the
// serial routines (which have the shapes of the port's own).
static_assert(std::is_same_v<decltype(&ReadComPort), GpsReadFn>);
static_assert(std::is_same_v<decltype(&WriteComPort), GpsWriteFn>);

class GpsMgrReceiverTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        clock_.setAutoAdvance(true);
        UbxResetModule();
        FurunoResetModule();
    }
};

TEST_F(GpsMgrReceiverTest, UbxRow) {
    UbxReceiverFake rx(5);
    GpsMgr m;
    GpsData_t data{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(MgrProbe(&m, rx.fd(), GPS_PROTOCOL_UBX, ScriptedPort::Read, ScriptedPort::Write), 1);
    EXPECT_EQ(MgrConfig(&m, rx.fd(), GPS_PROTOCOL_UBX, ScriptedPort::Read, ScriptedPort::Write), 1);
    EXPECT_EQ(MgrInit(&m, &data, GPS_PROTOCOL_UBX, 0), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(": >>> UBX GPS detected <<<\n"), std::string::npos);
    EXPECT_EQ(MgrGetProtocol(&m), GPS_PROTOCOL_UBX);

    Bytes set;
    for (uint8_t id : UbxNavIds()) set = set + UbxNavBytes(id);
    EXPECT_EQ(MgrDecode(&m, set.data(), int(set.size()) - 1, &data), 0);
    EXPECT_EQ(MgrDecode(&m, &set.back(), 1, &data), 1);
    EXPECT_EQ(+data.ubx.NavDop.length, 18);
    char text[64];
    EXPECT_EQ(MgrEncode(&m, text, sizeof text, &data), 0);  // no encoder
}

TEST_F(GpsMgrReceiverTest, FurunoRow) {
    FurunoReceiverFake rx(5);
    rx.emitSet();
    GpsMgr m;
    GpsData_t data{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(MgrProbe(&m, rx.fd(), GPS_PROTOCOL_FURUNO, ScriptedPort::Read, ScriptedPort::Write), 1);
    EXPECT_EQ(MgrConfig(&m, rx.fd(), GPS_PROTOCOL_FURUNO, ScriptedPort::Read, ScriptedPort::Write), 1);
    EXPECT_EQ(MgrInit(&m, &data, GPS_PROTOCOL_FURUNO, 0), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>> FURUNO GPS detected <<<"), std::string::npos);
    EXPECT_EQ(rx.written().size(), 2u);

    const Bytes set = FurunoPosFrame() + FurunoTimeFrame() + FurunoSatsFrame() + FurunoDiffFrame();
    EXPECT_EQ(MgrDecode(&m, set.data(), int(set.size()), &data), 1);
    EXPECT_EQ(data.furuno.time.minute, 57);

    // The encoder writes the data request held at the start of the target.
    GpsData_t request{};
    request.raw[0] = 0xC0;
    request.raw[1] = 0xA1;
    char text[8] = {};
    EXPECT_EQ(MgrEncode(&m, text, sizeof text, &request), 1);
    EXPECT_EQ(HexOf(Bytes(text, text + 5)), "c0 a1 87 e6 ca");
}

}  // namespace
