// The V4L2 video display plane. Nothing creates the plane in this product;
// the capture device uses its frame clearing.
#pragma once

#include <cstdint>

// Fills an NV12 frame whose lines are exactly `width` bytes with black:
// width x height bytes of 0 (luma), then width x height / 2 bytes of 0x80
// (chroma). Returns 0.
int Display_v4l2_clear(uint8_t* buf, int width, int height);
