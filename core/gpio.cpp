// Exports a sysfs GPIO line, sets its direction and edge, and keeps its value file open in the
// handle; closing shuts that file and unexports the line. Each step writes text into a sysfs file
// through WriteSysfsText, with paths built by GpioFilePath and mapped through BoardPath.
// OpenGpioHandle must run before handle->fd is used, and CloseGpioHandle leaves fd at -1.
#define TRACE_TAG "GPIO____"
#include "core/gpio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"

std::string GpioFilePath(int gpio, const char* file) {
    char p[64];
    std::snprintf(p, sizeof p, "/sys/class/gpio/gpio%d/%s", gpio, file);
    return BoardPath(p);
}

int WriteSysfsText(const std::string& path, const char* text) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return -2;
    const ssize_t len = ssize_t(std::strlen(text));
    const ssize_t n = write(fd, text, size_t(len));
    close(fd);
    // A short write and a failed write both return -1.
    return n == len ? 0 : -1;
}

int OpenGpioHandle(GPIO_HANDLE* handle) {
    static constexpr const char* kEdges[4] = {"none", "falling", "rising", "both"};
    DBG("%s(%d)\n", __func__, handle->gpio);
    char text[16];
    std::snprintf(text, sizeof text, "%d", handle->gpio);
    if (WriteSysfsText(BoardPath("/sys/class/gpio/export"), text) != 0) {
        ERR("failed to open GPIO(%d) to export it\n", handle->gpio);
        return -1;
    }
    ws_usleep(1);
    if (WriteSysfsText(GpioFilePath(handle->gpio, "direction"), handle->dir ? "out" : "in") != 0) {
        ERR("failed to open GPIO(%d) direction\n", handle->gpio);
        return -1;
    }
    ws_usleep(1);
    // An edge outside 0..3, such as 7, is written as "none" rather than indexing past kEdges.
    const char* edge = handle->edge >= 0 && handle->edge < 4 ? kEdges[handle->edge] : "none";
    if (WriteSysfsText(GpioFilePath(handle->gpio, "edge"), edge) != 0) {
        ERR("failed to open GPIO(%d) edge\n", handle->gpio);
        return -1;
    }
    ws_usleep(1);
    handle->fd = open(GpioFilePath(handle->gpio, "value").c_str(), O_RDWR);
    if (handle->fd < 0) {
        ERR("failed to open GPIO(%d) value\n", handle->gpio);
        return -1;
    }
    // Only output lines get their initial value; a failed write is logged but the open still
    // returns 0.
    if (handle->dir == 1) {
        std::snprintf(text, sizeof text, "%d", handle->value);
        if (write(handle->fd, text, std::strlen(text)) < 0)
            ERR("failed to open GPIO(%d) value\n", handle->gpio);
    }
    return 0;
}

void CloseGpioHandle(GPIO_HANDLE* handle) {
    if (handle->fd > 0) close(handle->fd);
    // Setting -1 here means a second call does not close the descriptor again.
    handle->fd = -1;
    char text[16];
    std::snprintf(text, sizeof text, "%d", handle->gpio);
    if (WriteSysfsText(BoardPath("/sys/class/gpio/unexport"), text) != 0)
        std::printf("Cannot open GPIO to unexport it\n");
}
