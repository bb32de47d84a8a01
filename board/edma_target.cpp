// The EDMA copy device's requests on the board.
#include "board/edma.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "board/paths.h"

namespace board {

int EdmaOpen() { return ::open(BoardPath("/dev/dm365mmap").c_str(), O_RDWR | O_SYNC); }

int EdmaTransfer(int fd, edma_params* params) {
    return ::ioctl(fd, DM365MM_REQ_TRANSFER, params) == -1 ? -1 : 0;
}

int EdmaRequest(int fd, unsigned long request) { return ::ioctl(fd, request) == -1 ? -1 : 0; }

int EdmaClose(int fd) { return ::close(fd); }

}  // namespace board
