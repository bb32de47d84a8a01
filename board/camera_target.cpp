// The camera side's device files on the board.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "board/camera.h"
#include "board/paths.h"

namespace board {

int CameraOpen(CameraDevice device) {
    return ::open(BoardPath(CameraDevicePath(device)).c_str(), O_RDWR);
}

int CameraIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

ssize_t CameraRead(int fd, void* buf, size_t size) { return ::read(fd, buf, size); }

int CameraClose(int fd) { return ::close(fd); }

}  // namespace board
