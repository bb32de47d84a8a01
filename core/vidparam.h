// Video parameters of a resolution setting (encoded size, preview size, bit
// rate) and the rotation of a G-sensor sample by the calibrated camera angle.
// Also the unused video-standard probe and the Adler-32 checksum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/global.h"

// Resolution 1-6 to the encoded image size; others leave both unchanged.
void GetImageWidth(int resolution, int* imageWidth, int* imageHeight);
// Size of the resizer's preview output: TV (connTV nonzero) or LCD.
int GetRszWidth(int connTV, int width, int height);
int GetRszHeight(int connTV, int width, int height);
// Encoder bit rate in bits per second; a nonzero testBitrate replaces the
// 1920 x 1088, 30 fps rate. quality is not used.
int GetBitRate(int resolution, int fps, int quality, int testBitrate);
// G2 = G1 rotated about the y axis by the camera angle, so that a sample
// equal to the calibration reference reads (0, 0, 1000). Returns 0.
int AdjCamAngle(const GSnrData_t* G1, GSnrData_t* G2, ANGLE_INFO angleInfo);

// Reads the display's video standard (NTSC or PAL) into the y factor. 0 or -1.
int detectVideoStandard();
// Adler-32 of len bytes continued from init_val (1 starts a new sum).
uint32_t checksum(const uint8_t* data, size_t len, uint32_t init_val);
