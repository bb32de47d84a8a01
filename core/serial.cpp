// Opens the serial ports raw and configures them from small numeric codes, then restores their
// saved settings when they are closed, with thin read and write calls in between. AllocComPort
// checks each code against its table, builds the name "/dev/ttyS<comm>" and passes the matching
// terminal flags to SerialOpen. FreeComPort hands off to SerialClose.
#define TRACE_TAG "SERIAL__"
#include "core/serial.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/paths.h"
#include "board/trace.h"
#include "board/uart.h"

namespace {
// The baud code is an index into this table; for example, code 4 gives B115200.
constexpr speed_t kBaud[] = {B4800, B9600, B19200, B38400, B115200};
constexpr tcflag_t kData[] = {CS5, CS6, CS7, CS8};
constexpr tcflag_t kParity[] = {0, PARENB, PARENB | PARODD};
constexpr tcflag_t kStop[] = {0, CSTOPB};

// True when code is a valid index of the array. The size comes from the array itself, so adding an
// entry widens the accepted range.
template <typename T, size_t N>
bool inTable(const T (&)[N], int code) {
    return code >= 0 && size_t(code) < N;
}
}  // namespace

int AllocComPort(int comm, int baud, int data, int parity, int stop, termios* oldTermios) {
    if (comm < 0 || comm > 3 || !inTable(kBaud, baud) || !inTable(kData, data) ||
        !inTable(kParity, parity) || !inTable(kStop, stop))
        return 0;
    char name[16];
    std::snprintf(name, sizeof name, "/dev/ttyS%d", comm);
    return SerialOpen(name, kBaud[baud], kData[data], kStop[stop], kParity[parity], oldTermios);
}

int FreeComPort(int fd, termios* oldTermios) {
    if (fd <= 0) return -1;
    return SerialClose(fd, oldTermios);
}

int SerialOpen(const char* device, speed_t BaudRate, tcflag_t DataBit, tcflag_t StopBit,
               tcflag_t ParityBit, termios* pOldTermIos) {
    if (!device) {
        ERR("Error : unknown device\n");
        return -1;
    }
    const int fd = open(BoardPath(device).c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::perror(device);
        return -1;
    }
    // Saved before the port is reconfigured, so that SerialClose can put it back.
    if (pOldTermIos) tcgetattr(fd, pOldTermIos);
    // Raw: no echo, no canonical mode, no translation; a read returns what
    // has arrived after 200 ms at the latest.
    termios tio{};
    // The input, output and local flags stay zero from the value-initialisation, which is what
    // makes the port raw.
    tio.c_cflag = CLOCAL | CREAD | BaudRate | DataBit | StopBit | ParityBit;
    cfsetispeed(&tio, BaudRate);
    cfsetospeed(&tio, BaudRate);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 2;
    // Drops any input that arrived under the old settings.
    tcflush(fd, TCIFLUSH);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        std::perror(device);
        close(fd);
        return -1;
    }
    return fd;
}

int SerialClose(int fd, const termios* pOldTermIos) {
    if (fd <= 0) {
        ERR("~SerialClose(%d)\n", fd);
        return -1;
    }
    if (pOldTermIos) tcsetattr(fd, TCSANOW, pOldTermIos);
    close(fd);
    return 0;
}

// Returns within the line's read time-out (200 ms) with whatever has arrived.
int ReadComPort(int fd, void* buf, size_t size) {
    if (fd <= 0) return 0;
    return board::UartRead(fd, buf, size);
}

int WriteComPort(int fd, const void* buf, size_t size) {
    if (fd <= 0) return 0;
    const ssize_t n = write(fd, buf, size);
    // A short write is only logged. The count is returned as is, and it is -1 on error.
    if (n < ssize_t(size)) DBG("failed to write()... %d, %s\n", errno, std::strerror(errno));
    return int(n);
}
