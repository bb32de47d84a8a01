/*
 * Blacks an NV12 frame: luma bytes become 0, then half as many chroma bytes become 0x80.
 */
#include "display/display_v4l2.h"

#include <cstring>

int Display_v4l2_clear(uint8_t* buf, int width, int height) {
    const size_t luma = size_t(width) * size_t(height);
    std::memset(buf, 0, luma);
    std::memset(buf + luma, 0x80, luma / 2);
    return 0;
}
