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

namespace {

std::string linePath(int gpio, const char* file) {
    char p[64];
    std::snprintf(p, sizeof p, "/sys/class/gpio/gpio%d/%s", gpio, file);
    return BoardPath(p);
}

bool writeText(const std::string& path, const char* text) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return false;
    const bool ok = write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
    close(fd);
    return ok;
}

}  // namespace

int OpenGpioHandle(GPIO_HANDLE* handle) {
    static constexpr const char* kEdges[4] = {"none", "falling", "rising", "both"};
    DBG("%s(%d)\n", __func__, handle->gpio);
    char text[16];
    std::snprintf(text, sizeof text, "%d", handle->gpio);
    if (!writeText(BoardPath("/sys/class/gpio/export"), text)) {
        ERR("failed to open GPIO(%d) to export it\n", handle->gpio);
        return -1;
    }
    ws_usleep(1);
    if (!writeText(linePath(handle->gpio, "direction"), handle->dir ? "out" : "in")) {
        ERR("failed to open GPIO(%d) direction\n", handle->gpio);
        return -1;
    }
    ws_usleep(1);
    const char* edge = handle->edge >= 0 && handle->edge < 4 ? kEdges[handle->edge] : "none";
    if (!writeText(linePath(handle->gpio, "edge"), edge)) {
        ERR("failed to open GPIO(%d) edge\n", handle->gpio);
        return -1;
    }
    ws_usleep(1);
    handle->fd = open(linePath(handle->gpio, "value").c_str(), O_RDWR);
    if (handle->fd < 0) {
        ERR("failed to open GPIO(%d) value\n", handle->gpio);
        return -1;
    }
    if (handle->dir == 1) {
        std::snprintf(text, sizeof text, "%d", handle->value);
        if (write(handle->fd, text, std::strlen(text)) < 0)
            ERR("failed to open GPIO(%d) value\n", handle->gpio);
    }
    return 0;
}

void CloseGpioHandle(GPIO_HANDLE* handle) {
    if (handle->fd > 0) close(handle->fd);
    handle->fd = -1;
    char text[16];
    std::snprintf(text, sizeof text, "%d", handle->gpio);
    if (!writeText(BoardPath("/sys/class/gpio/unexport"), text))
        std::printf("Cannot open GPIO to unexport it\n");
}
