// The virtual board's camera side: the emulation of the four devices behind
// board/camera.h, sharing one virtual sensor.
//
// - "/dev/video0": a V4L2 capture device with user-pointer buffers in
//   contiguous memory. While it streams, the sensor completes a frame every
//   1/30 s of virtual time; each frame fills the oldest queued buffer (the
//   capture picture at the requested size with its frame number drawn in, and
//   behind it the resizer's preview picture) stamped with the virtual wall
//   time and the accelerometer sample of that instant, or is dropped when no
//   buffer is queued (its pixels, as the settings of that instant make them,
//   are drawn when the program dequeues the buffer). Exposure and gain brighten the scene; the centre
//   controls move the read-out window one step at a time. The light on the
//   scene follows the scenario's [camera] `brightness`, `light_red`,
//   `light_green` and `light_blue` timelines (per cent from a second on),
//   or SetSceneLight; `still = 1` (or SetSceneStill) stops the scene sliding.
// - "/dev/davinci_previewer" and "/dev/davinci_resizer": operation mode,
//   configuration and the previewer's module parameters; the white-balance
//   module tints the pictures, the resizer's output 2 places the preview.
// - "/dev/dm365_aew": the statistics engine, one buffer per sensor frame
//   from the same scene, written into contiguous memory.
//
// A device file missing under the board root fails to open. Fault words of
// <root>/vboard/<device>.fail (vboard/faults.h), devices "camera",
// "previewer", "resizer" and "aew":
// - every device: "open" and the request words below fail with EIO;
// - camera: "querycap" "enuminput" "s_input" "g_input" "s_std" "s_ctrl"
//   "g_ctrl" "g_fmt" "try_fmt" "s_fmt" "cropcap" "g_crop" "s_crop" "reqbufs"
//   "qbuf" "dqbuf" "streamon" "streamoff"; misbehaviours: "notv4l2" (EINVAL
//   to QUERYCAP), "nocapture" and "nostreaming" (a capability missing),
//   "offer" (TRY_FMT offers another size), "grant" (REQBUFS grants one
//   buffer fewer), "stuck" (a centre step is accepted but the window stays);
// - resizer and previewer: "s_oper_mode" "g_oper_mode" "s_config" "g_config",
//   previewer also "enum", "s_param" and "g_control" (any module) and
//   "module<id>" (setting that module);
//   misbehaviour "mode" (the mode read back differs);
// - aew: "s_param" "enable" "disable" "read"; misbehaviour "foreign" (a read
//   returns an address that is none of the three buffers).
#pragma once

#include <cstdint>
#include <vector>

#include "board/ipipe.h"
#include "vboard/scene.h"

namespace vboard {

// Forgets everything the camera side holds (tests): open descriptors,
// buffers, controls, configurations and module parameters.
void ResetCamera();

// The sensor as the devices left it.
struct CameraStatus {
    int exposure;      // lines
    uint32_t gain;     // gain word
    int hOffset;       // read-out window steps from the centre
    int vOffset;
    bool streaming;
    uint64_t dropped;  // frames dropped since stream-on (no buffer queued)
};
CameraStatus CameraState();

// The light on the scene for every frame that ends from now on, in place of
// the scenario's timelines (tests).
void SetSceneLight(const SceneLight& light);
// Stops the scene sliding (it stands as at frame 0) or lets it slide again.
// The frame numbers drawn into the pictures go on counting.
void SetSceneStill(bool still);

// What the previewer holds for one module: whether it was set since the
// reset, whether the driver's defaults apply, and else the parameters (and
// for the gamma module the three tables as sent).
struct PreviewerModule {
    bool set = false;
    bool defaults = true;
    std::vector<uint8_t> param;
    std::vector<ipipe_gamma_entry> table_r, table_b, table_g;
};
PreviewerModule PreviewerModuleState(int moduleId);
uint32_t PreviewerMode();
prev_continuous_config PreviewerConfig();
uint32_t ResizerMode();
rsz_continuous_config ResizerConfig();

}  // namespace vboard
