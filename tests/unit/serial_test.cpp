/*
 * Serial port tests against a pseudo-terminal that SetUp opens at the board's /dev/ttyS1, which
 * AllocComPort reaches through port code 1. The fixture keeps the master end to talk to the line.
 * AllocComPort takes coded port, baud, data size, parity and stop values. It returns 0 for a code
 * out of range, -1 for a missing device and a descriptor otherwise, saving the old termios when
 * asked. FreeComPort and SerialClose take that termios back.
 */
#include "core/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "board_io.h"
#include "line_input.h"
#include "vboard/pty.h"

namespace {

class SerialTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        // port_ holds the master end, so tests can write bytes onto the line and read back what
        // the port sent.
        port_ = vboard::PtyPort::Open(host("/dev/ttyS1"));
        ASSERT_NE(port_, nullptr);
    }
    void TearDown() override {
        port_.reset();
        BoardIoTest::TearDown();
    }
    std::unique_ptr<vboard::PtyPort> port_;
};

TEST_F(SerialTest, CodesOutOfRangeOpenNothing) {
    // Each row pushes one code past its range: port 4 or -1, baud 5 or -1, data size 4, parity 3,
    // stop 2. The rest are the valid codes 1, 1, 3, 0, 0, and every row must give 0.
    const int cases[][5] = {{4, 1, 3, 0, 0}, {-1, 1, 3, 0, 0}, {1, 5, 3, 0, 0}, {1, -1, 3, 0, 0},
                            {1, 1, 4, 0, 0}, {1, 1, 3, 3, 0}, {1, 1, 3, 0, 2}};
    for (const auto& c : cases) EXPECT_EQ(AllocComPort(c[0], c[1], c[2], c[3], c[4], nullptr), 0);
    // A port that is not there.
    EXPECT_EQ(AllocComPort(2, 1, 3, 0, 0, nullptr), -1);
}

// The settings as the line sees them, on a real pseudo-terminal. A pty keeps
// all but the character size and the parity enable, which it forces to 8
// data bits without parity.
TEST_F(SerialTest, OpensRawWithTheCodedSettings) {
    // Baud codes 0-4 map to 4800, 9600, 19200, 38400 and 115200, and data codes 0-3 map to
    // CS5-CS8. Parity 1 is even, parity 2 is odd, and stop 1 adds CSTOPB.
    const struct {
        int baud, data, parity, stop;
        speed_t speed;
        tcflag_t cflags;
    } cases[] = {
        {1, 3, 0, 0, B9600, CS8},
        {1, 3, 0, 1, B9600, CS8 | CSTOPB},
        {1, 3, 2, 0, B9600, CS8 | PARENB | PARODD},
        {1, 3, 1, 0, B9600, CS8 | PARENB},
        {0, 0, 0, 0, B4800, CS5},
        {4, 2, 0, 0, B115200, CS7},
        {3, 1, 0, 0, B38400, CS6},
        {2, 3, 0, 0, B19200, CS8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << c.data << c.parity << c.stop);
        termios old{};
        const int fd = AllocComPort(1, c.baud, c.data, c.parity, c.stop, &old);
        ASSERT_GT(fd, 0);
        termios now{};
        ASSERT_EQ(tcgetattr(fd, &now), 0);
        // Only CSTOPB and PARODD are compared, because the pty overrides the size and parity
        // enable bits.
        EXPECT_EQ(now.c_cflag & (CSTOPB | PARODD), c.cflags & (CSTOPB | PARODD));
        EXPECT_TRUE(now.c_cflag & CLOCAL);
        EXPECT_TRUE(now.c_cflag & CREAD);
        EXPECT_EQ(cfgetospeed(&now), c.speed);
        // Raw mode means no canonical input, echo or signals, and no input or output processing.
        // VMIN 0 with VTIME 2 makes a read return after 0.2 s without data.
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(now.c_iflag, 0u);
        EXPECT_EQ(now.c_oflag, 0u);
        EXPECT_EQ(now.c_cc[VMIN], 0);
        EXPECT_EQ(now.c_cc[VTIME], 2);
        EXPECT_EQ(FreeComPort(fd, &old), 0);
    }
}

TEST_F(SerialTest, CloseRestoresTheOldSettings) {
    termios old{};
    const int fd = AllocComPort(1, 1, 3, 0, 0, &old);
    ASSERT_GT(fd, 0);
    ASSERT_TRUE(old.c_lflag & ICANON);  // a fresh terminal line is canonical
    EXPECT_EQ(FreeComPort(fd, &old), 0);
    // Reopening the slave shows the settings the next user of the line would find after
    // FreeComPort put old back.
    const int again = open(port_->slave().c_str(), O_RDWR | O_NOCTTY);
    termios now{};
    ASSERT_EQ(tcgetattr(again, &now), 0);
    EXPECT_TRUE(now.c_lflag & ICANON);
    close(again);
}

// The read time-out runs on the program's clock: 200 ms of it on a silent
// line, however long that takes in real time.
TEST_F(SerialTest, ReadsWhatArrivesAndTimesOutOnASilentLine) {
    clock_.setAutoAdvance(true);
    const int fd = AllocComPort(1, 1, 3, 0, 0, nullptr);
    ASSERT_GT(fd, 0);
    const std::string sentence = "$GPRMC,120000,A*00\r\n";
    ASSERT_EQ(::write(port_->master(), sentence.data(), sentence.size()), ssize_t(sentence.size()));
    // The read below is only timed once all the sentence's bytes are queued, so it must not wait
    // at all.
    ASSERT_TRUE(WaitForLineInput(fd, int(sentence.size())));
    char buf[200];
    int64_t t0 = ws_mono_us();
    const int n = ReadComPort(fd, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), sentence);
    EXPECT_EQ(ws_mono_us(), t0);  // bytes waiting: no wait

    t0 = ws_mono_us();
    EXPECT_EQ(ReadComPort(fd, buf, sizeof buf), 0);
    EXPECT_EQ(ws_mono_us() - t0, 200000);

    // What WriteComPort sends comes out unchanged at the master end.
    EXPECT_EQ(WriteComPort(fd, "AB", 2), 2);
    char echo[2] = {};
    EXPECT_EQ(::read(port_->master(), echo, 2), 2);
    EXPECT_EQ(std::string(echo, 2), "AB");
    EXPECT_EQ(SerialClose(fd, nullptr), 0);
}

// Descriptors 0 and -1 mean no port. Free and close return -1, read and write move 0 bytes, and
// SerialOpen with a null device logs an error.
TEST_F(SerialTest, NoPortMeansNothingHappens) {
    char buf[4];
    EXPECT_EQ(FreeComPort(0, nullptr), -1);
    EXPECT_EQ(FreeComPort(-1, nullptr), -1);
    EXPECT_EQ(ReadComPort(0, buf, sizeof buf), 0);
    EXPECT_EQ(WriteComPort(-1, buf, sizeof buf), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SerialClose(0, nullptr), -1);
    EXPECT_EQ(SerialOpen(nullptr, B9600, CS8, 0, 0, nullptr), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("E__,SERIAL__"), std::string::npos);
    EXPECT_NE(err.find(": ~SerialClose(0)\n"), std::string::npos);
    EXPECT_NE(err.find(": Error : unknown device\n"), std::string::npos);
}

}  // namespace
