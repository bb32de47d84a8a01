#define TRACE_TAG "AEWB_"
#include "media/aewb.h"

#include <cstdio>
#include <cstdlib>

#include "board/camera.h"
#include "board/paths.h"
#include "board/trace.h"
#include "media/capdev.h"
#include "media/cfgline.h"

uint8_t* g_aewb_prt = nullptr;

namespace {

int readControl(uint32_t id, int* value) {
    v4l2_control c{id, 0};
    if (board::CameraIoctl(g_capture_fd, VIDIOC_G_CTRL, &c) < 0) return -1;
    *value = c.value;
    return 0;
}

// Sets the centre control to 0 (left, up) or 1 (right, down) and reads the
// new offset back.
int step(uint32_t id, int direction, int* offset) {
    v4l2_control c{id, direction};
    if (board::CameraIoctl(g_capture_fd, VIDIOC_S_CTRL, &c) < 0) return -1;
    return readControl(id, offset);
}

// One step of the window with its trace; `failure` is the step's message.
int move(uint32_t id, int direction, const char* failure) {
    int offset = 0;
    if (step(id, direction, &offset) < 0) {
        ERR("%s", failure);
        return -1;
    }
    if (id == CAPTURE_CID_HCENTER)
        DBG("H_OFFSET : %d\n", offset);
    else
        DBG("V_OFFSET : %d\n", offset);
    return 0;
}

// Steps one axis toward its target until it is there, a read or a step
// fails, or a step brings it no closer (a window at the end of its range, or
// a sensor that takes steps without moving): the loop always ends.
void restoreAxis(uint32_t id, int target, int (*increase)(), int (*decrease)()) {
    int now = 0;
    if (readControl(id, &now) < 0) return;
    while (now != target) {
        if ((now < target ? increase() : decrease()) < 0) return;
        int next = 0;
        if (readControl(id, &next) < 0 || std::abs(target - next) >= std::abs(target - now)) return;
        now = next;
    }
}

}  // namespace

int ReadSensorPosition(const char* path, int* hOffset, int* vOffset) {
    std::FILE* f = std::fopen(BoardPath(path).c_str(), "r");
    if (!f) {
        ERR("failed to fopen(%s)\n", path);
        return -1;
    }
    char line[256];
    for (CfgLine r; (r = ReadCfgLine(f, line)) != CfgLine::End;) {
        if (r != CfgLine::Line) continue;
        int value = 0;
        if (std::sscanf(line, "h_offset = %d", &value) == 1)
            *hOffset = value;
        else if (std::sscanf(line, "v_offset = %d", &value) == 1)
            *vOffset = value;
    }
    std::fclose(f);
    return 0;
}

int aewb_set_sensor_visible_area() {
    int h = 0, v = 0;
    if (ReadSensorPosition(SENSOR_POSITION_FILE, &h, &v) < 0) {
        ERR("failed to ReadSensorPosition(%s)\n", SENSOR_POSITION_FILE);
        return -1;
    }
    restoreAxis(CAPTURE_CID_HCENTER, h, aewb_move_horizontal_right, aewb_move_horizontal_left);
    restoreAxis(CAPTURE_CID_VCENTER, v, aewb_move_vertical_down, aewb_move_vertical_up);
    return 0;
}

int aewb_move_horizontal_left() {
    return move(CAPTURE_CID_HCENTER, 0, "Fail to set horizontal moving left.. \n");
}

int aewb_move_horizontal_right() {
    return move(CAPTURE_CID_HCENTER, 1, "Fail to set horizontal moving right.. \n");
}

int aewb_move_vertical_up() {
    return move(CAPTURE_CID_VCENTER, 0, "Fail to set vertical moving up.. \n");
}

int aewb_move_vertical_down() {
    return move(CAPTURE_CID_VCENTER, 1, "Fail to set vertical moving down.. \n");
}
