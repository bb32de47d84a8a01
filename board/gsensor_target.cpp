// The G-sensor driver's requests on the board.
#include "board/gsensor.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "board/paths.h"

// These tie the header's literal request numbers to the kernel's encoding macros, so a change to
// gsnr_read_t's size breaks the build instead of sending a wrong request.
static_assert(CMD_GSNR_READ == _IOR('g', 3, gsnr_read_t), "read request code");
static_assert(CMD_GSNR_TIMER_START == _IO('g', 4), "timer start request code");
static_assert(CMD_GSNR_TIMER_STOP == _IO('g', 5), "timer stop request code");

namespace board {

int GsensorOpen() { return ::open(BoardPath("/dev/gsensor").c_str(), O_RDWR | O_NONBLOCK); }

int GsensorTimerStart(int fd) { return ::ioctl(fd, CMD_GSNR_TIMER_START, 0) < 0 ? -1 : 0; }

int GsensorTimerStop(int fd) { return ::ioctl(fd, CMD_GSNR_TIMER_STOP, 0) < 0 ? -1 : 0; }

// Each call hands over one set; on the non-blocking descriptor an empty queue gives -1 with EAGAIN
// instead of waiting.
int GsensorRead(int fd, gsnr_read_t* rd) { return ::ioctl(fd, CMD_GSNR_READ, rd) < 0 ? -1 : 0; }

int GsensorClose(int fd) { return ::close(fd); }

}  // namespace board
