// Inside the virtual camera side (vboard/camera.h): the state the four
// emulated devices share under one lock, and each device's request handler.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "board/camera.h"
#include "board/h3a.h"
#include "board/ipipe.h"
#include "vboard/camera.h"
#include "vboard/scenario.h"
#include "vboard/scene.h"

namespace vboard::cam {

inline constexpr int kFps = 30;  // the sensor's frame rate
inline constexpr int kMaxBuffers = 8;

struct CaptureBuffer {
    bool queued = false;
    unsigned long userptr = 0;
    uint32_t length = 0;
};

// What a completed frame shows, as the sensor and the resizer took it. The
// picture is drawn when the program dequeues the buffer (vboard/camera.cpp).
struct FramePicture {
    int width = 0, height = 0, pitch = 0;
    SensorArea area;
    uint32_t scene = 0;
    SensorSettings sensor;
    SceneLight light;
    // The resizer's preview behind the capture picture, if it has one.
    bool preview = false;
    uint32_t previewLuma = 0, previewChroma = 0, previewWidth = 0, previewHeight = 0;
};

struct DoneFrame {
    uint32_t index;
    uint32_t sequence;
    timeval timestamp;
    bma2x2acc sample;
    FramePicture picture;
};

struct PreviewerState {
    uint32_t mode = IMP_MODE_SINGLE_SHOT;
    prev_continuous_config config{};
    std::map<int, PreviewerModule> modules;
};

struct ResizerState {
    uint32_t mode = IMP_MODE_SINGLE_SHOT;
    rsz_continuous_config config{};
};

struct StatisticsState {
    bool configured = false;
    bool enabled = false;
    aew_configuration config{};
    size_t bufferBytes = 0;
    int next = 0;            // buffer the next frame goes to
    uint64_t delivered = 0;  // frames completed when the last buffer was read
};

// The light on the scene over time: the scenario's [camera] timelines (per
// cent, from a scenario second on) until a test sets a light of its own for
// the frames that end after a moment.
struct LightPlan {
    Timeline brightness, colour[3];
    bool set = false;
    int64_t setAtUs = 0;  // monotonic
    SceneLight light;
    bool still = false;  // the scene stands as at frame 0
};

struct Pipe {
    std::mutex mu;
    // Waiters look again when their counter moved (Changed below): the
    // capture device's at every change, the statistics' at the changes of the
    // stream, not at every queued buffer.
    std::condition_variable cv, statisticsCv;
    uint64_t generation = 0, statisticsGeneration = 0;
    std::map<int, board::CameraDevice> open;  // descriptor -> device

    // The sensor and the capture device.
    SensorSettings sensor;
    int hOffset = 0, vOffset = 0;
    v4l2_std_id standard = CAPTURE_STD_16_9;
    int input = 0;
    v4l2_pix_format format{};
    v4l2_rect crop{};
    bool cropSet = false;
    int owner = -1;  // descriptor that holds the buffers
    uint32_t granted = 0;
    CaptureBuffer buffers[kMaxBuffers];
    std::deque<uint32_t> queue;  // queued buffers, oldest first
    std::deque<DoneFrame> done;  // filled buffers, oldest first
    bool streaming = false;
    int64_t startUs = 0;    // monotonic time of stream-on
    int64_t wallOffsetUs = 0;  // wall time minus monotonic time
    uint64_t nextSlot = 0;  // first frame not yet completed
    uint64_t dropped = 0;
    // [camera] drop_late = 0: frames the program is late for wait for a buffer
    // instead of being dropped (lossless runs on a loaded host).
    bool dropLate = true;

    LightPlan light;

    PreviewerState previewer;
    ResizerState resizer;
    StatisticsState statistics;
};

Pipe& pipe();  // the one camera side
void ResetPipe(Pipe& p);  // back to the state of a fresh board (lock held)

// Frames completed since stream-on by monotonic time nowUs, and the time
// frame k completes.
uint64_t FramesDone(const Pipe& p, int64_t nowUs);
int64_t FrameEndUs(const Pipe& p, uint64_t k);
// The virtual wall time frame k was taken at (the end of its frame time).
timeval FrameTime(const Pipe& p, uint64_t k);
// The light frame k was taken in, and the frame of the scene it shows.
SceneLight LightOf(const Pipe& p, uint64_t k);
uint32_t SceneFrame(const Pipe& p, uint64_t k);
// Completes the frames due by nowUs: fills queued buffers, drops the rest.
void CatchUp(Pipe& p, int64_t nowUs);
// Wakes the waiters after a change (the lock held): a change of the stream
// (stream on or off, a close, the statistics disabled) wakes all of them, a
// queued buffer only the capture device's.
enum class Change { Queue, Stream };
void Changed(Pipe& p, Change change);
// The sensor read-out size of the current standard.
void Readout(const Pipe& p, int* width, int* height);

// The image pipe's default configurations. Fields the recorder keeps as they
// come are given a recognisable pattern.
rsz_continuous_config DefaultResizerConfig();
prev_continuous_config DefaultPreviewerConfig();

// The fault file name of a device.
const char* FaultName(board::CameraDevice device);
// A request of the device fails (errno EIO) when its fault file says so.
bool Fails(board::CameraDevice device, const std::string& word);

// Request handlers, called with the lock held; -1 with errno on failure.
int CaptureRequest(Pipe& p, std::unique_lock<std::mutex>& lk, int fd, unsigned long request,
                   void* arg);
void CaptureClosed(Pipe& p, int fd);
int PreviewerRequest(Pipe& p, unsigned long request, void* arg);
int ResizerRequest(Pipe& p, unsigned long request, void* arg);
void ImagePipeClosed(Pipe& p, board::CameraDevice device);
int StatisticsRequest(Pipe& p, unsigned long request, void* arg);
ssize_t StatisticsRead(Pipe& p, std::unique_lock<std::mutex>& lk, void* buf, size_t size);
void StatisticsClosed(Pipe& p);

}  // namespace vboard::cam
