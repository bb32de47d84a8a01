// What the virtual camera's sensor sees: a smooth scene of slowly sliding
// light and colour gradients (so encoded frames stay small), lit by the
// sensor's exposure and tinted by its colour response and the image pipe's
// white-balance gains. The same scene gives the NV12 pictures of the capture
// device and the sums of the statistics engine, so both answer exposure,
// gain and white balance alike.
//
// Sensor model: a scene value v (0..1022, linear, mean 511) under a light of
// brightness L and colour l(colour) becomes the raw 10-bit sample
// v x L x l(colour) x E x response(colour), clipped at 1023, where
// E = lines / 1125 x (1 + analogue code byte / 16) x AGC word / 128. Pictures
// follow the gamma-corrected mean level of that raw signal after the white
// balance; the statistics engine sums raw samples before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/h3a.h"

namespace vboard {

// The sensor's own colour response (red, green, blue); the white balance's
// default gains make it neutral.
inline constexpr double kSensorResponse[3] = {1 / 1.32, 1.0, 1 / 1.5};

// The light on the scene: its brightness (1 as the scene was made, 0 a black
// night, large values burn the sensor out) and its colour as a factor on
// red, green and blue (1, 1, 1 white; anything else a colour cast). It acts
// before the sensor's exposure, gain and colour response and before the
// white balance, so the camera's loops see it as the world outside changing.
struct SceneLight {
    double brightness = 1;
    double colour[3] = {1, 1, 1};
};

struct SensorSettings {
    int lines = 1110;                 // shutter, sensor lines
    uint32_t gain = 128;              // analogue code << 16 | AGC word
    double wb[3] = {1.32, 1.0, 1.5};  // white-balance gains R, G, B
};

// The brightness factor E of the exposure (1 for 1125 lines at unity gain).
double ExposureFactor(int lines, uint32_t gainWord);

// The part of the sensor a picture shows, as fractions of the full sensor
// (left, top, width, height).
struct SensorArea {
    double left = 0, top = 0, width = 1, height = 1;
};

// Renders scene frame `frame` into an NV12 picture of width x height: luma
// lines of `pitch` bytes at `luma`, interleaved chroma lines of `pitch` bytes
// at `chroma`.
void RenderScene(uint8_t* luma, uint8_t* chroma, int pitch, int width, int height,
                 const SensorArea& area, uint32_t frame, const SensorSettings& s,
                 const SceneLight& light = {});

// Fills a statistics buffer (layout in board/h3a.h; `words` u16 long) for
// scene frame `frame` as the engine configured with `cfg` measures it on a
// sensor read-out of readoutWidth x readoutHeight moved by (hOffset, vOffset)
// pixels. Returns false when the buffer is too small for the windows.
bool SceneStatistics(uint16_t* buf, size_t words, const aew_configuration& cfg, int readoutWidth,
                     int readoutHeight, int hOffset, int vOffset, uint32_t frame,
                     const SensorSettings& s, const SceneLight& light = {});

// Bytes of the statistics buffer for a window grid.
size_t StatisticsBytes(const aew_configuration& cfg);

}  // namespace vboard
