// The camera side's seam on the virtual board and the capture device
// "/dev/video0" (see vboard/camera.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/clock.h"
#include "board/paths.h"
#include "kit/cmem.h"
#include "kit/host.h"
#include "vboard/accel.h"
#include "vboard/camera_pipe.h"
#include "vboard/faults.h"
#include "vboard/framecode.h"
#include "vboard/scenario.h"

namespace vboard {

namespace cam {

namespace {

using board::CameraDevice;

// A DQBUF with nothing queued gives up after this much virtual time, as a
// driver's time-out would, instead of blocking its caller for ever.
constexpr int64_t kStarvedUs = 2000000;
// Bounds for hOffset and vOffset, which HCENTER and VCENTER move one step at a time; captureArea
// adds the offset to the crop's left or top, as a fraction of the sensor bounds.
constexpr int kWindowRange = 32;  // read-out window steps each way

struct Size {
    uint32_t width, height;
};
// The only width and height pairs adjustFormat keeps; any other request becomes 1920x1088.
constexpr Size kCaptureSizes[] = {{320, 240},   {640, 480},   {1280, 720},
                                  {1440, 1088}, {1920, 1088}, {2176, 1632}};

// Rounds up to a multiple of 32 by adding 31 and clearing the low five bits: 1440 stays 1440, 1000
// becomes 1024.
uint32_t round32(uint32_t n) { return (n + 31) & ~31u; }

// Sets errno and returns -1, the ioctl convention, so request handlers can return it directly.
int fail(int err) {
    errno = err;
    return -1;
}

// The crop bounds of the current standard: the whole sensor in that mode.
v4l2_rect bounds(const Pipe& p) {
    // 4:3 reads the 2176x1632 sensor; every other standard reads 1920x1088.
    if (p.standard == CAPTURE_STD_4_3) return {0, 0, 2176, 1632};
    return {0, 0, 1920, 1088};
}

// Until S_CROP the crop is the whole bounds; S_STD clears cropSet, so a crop made under one
// standard never carries over to the other.
v4l2_rect currentCrop(const Pipe& p) { return p.cropSet ? p.crop : bounds(p); }

bool supported(uint32_t width, uint32_t height) {
    return std::any_of(std::begin(kCaptureSizes), std::end(kCaptureSizes),
                       [&](const Size& s) { return s.width == width && s.height == height; });
}

// TRY_FMT and S_FMT: NV12, progressive, pitch a multiple of 32.
void adjustFormat(v4l2_pix_format& f) {
    if (!supported(f.width, f.height)) {
        f.width = 1920;
        f.height = 1088;
    }
    // The "offer" fault answers with a size other than the one asked for: 640x480 becomes
    // 1280x720, and any other size becomes 640x480.
    if (TakeFault("camera", "offer")) {
        const bool vga = f.width == 640 && f.height == 480;
        f.width = vga ? 1280 : 640;
        f.height = vga ? 720 : 480;
    }
    f.pixelformat = V4L2_PIX_FMT_NV12;
    f.field = V4L2_FIELD_NONE;
    // NV12 is a full luma plane plus an interleaved chroma plane of half that size: 1920x1088
    // gives a pitch of 1920 and 1920*1088*3/2 = 3133440 bytes.
    f.bytesperline = round32(f.width);
    f.sizeimage = f.bytesperline * f.height * 3 / 2;
}

// The part of the sensor the capture picture shows.
SensorArea captureArea(const Pipe& p) {
    // Example: 16:9, no crop, hOffset 2 gives left 2/1920 (about 0.001) and a width of 1.0.
    const v4l2_rect b = bounds(p), c = currentCrop(p);
    return {double(c.left + p.hOffset) / b.width, double(c.top + p.vOffset) / b.height,
            double(c.width) / b.width, double(c.height) / b.height};
}

// Where the resizer's output 2 puts the preview behind a capture picture, if
// it fits a buffer of `length` bytes.
void placePreview(const Pipe& p, uint32_t length, FramePicture& f) {
    const rsz_output_spec& o = p.resizer.config.output2;
    // There is no preview unless the resizer runs continuously with output 2 enabled, in YUV420SP
    // and with even, nonzero dimensions; otherwise f is left as it was.
    if (p.resizer.mode != IMP_MODE_CONTINUOUS || !o.enable || o.pix_fmt != IPIPE_YUV420SP ||
        o.width == 0 || o.height == 0 || o.width % 2 || o.height % 2)
        return;
    // The preview's luma follows the capture image rounded up to 32, then user_y_ofst; its chroma
    // follows the luma plane, then user_c_ofst. For a 3133440-byte capture, a 640x480 output and
    // zero offsets, luma is at 3133440 and chroma at 3440640, so the buffer needs 3594240 bytes.
    // Everything is computed in 64 bits, so the sums cannot wrap before the check.
    const uint64_t area = uint64_t(o.width) * o.height;
    const uint64_t luma = round32(p.format.sizeimage) + uint64_t(o.user_y_ofst);
    const uint64_t chroma = luma + area + o.user_c_ofst;
    if (chroma + area / 2 > length) return;
    f.preview = true;
    f.previewLuma = uint32_t(luma);
    f.previewChroma = uint32_t(chroma);
    f.previewWidth = o.width;
    f.previewHeight = o.height;
}

// Narrows to the sample's 16-bit words: 40000 becomes 32767.
int16_t sampleWord(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// Wall time minus monotonic time. The two clocks are read one after the
// other: the reading between the closest pair of monotonic reads of three
// tries is kept, and it is taken anew only when the wall clock was set (it
// moved by more than any reading error), so frames keep exact 1/30 s steps.
int64_t wallOffset() {
    // Of the three tries, keeps the wall reading whose surrounding monotonic reads were closest
    // together, and pairs it with the earlier read.
    int64_t best = 0, spread = INT64_MAX;
    for (int i = 0; i < 3; ++i) {
        const int64_t before = ws_mono_us();
        const int64_t wall = board::toUs(board::clock().wallNow());
        const int64_t after = ws_mono_us();
        if (after - before < spread) {
            spread = after - before;
            best = wall - before;
        }
    }
    return best;
}
// Differences up to half a second count as reading error and keep the stored offset; larger ones
// mean the wall clock was set.
constexpr int64_t kWallSetUs = 500000;

// Sensor frame k fills buffer `index`; it was taken at the end of its frame
// time, with the settings in force then.
void fill(Pipe& p, uint32_t index, uint64_t k) {
    // Only records the frame in p.done: its buffer, sequence, timestamp, accelerometer sample and
    // picture settings. The drawing waits until the frame is dequeued, but it uses the settings
    // captured here, so changes made later do not alter this frame.
    FramePicture f;
    f.width = int(p.format.width);
    f.height = int(p.format.height);
    f.pitch = int(p.format.bytesperline);
    f.area = captureArea(p);
    f.scene = SceneFrame(p, k);
    f.sensor = p.sensor;
    f.light = LightOf(p, k);
    placePreview(p, p.buffers[index].length, f);
    const timeval taken = FrameTime(p, k);
    // The sample is read at the frame's own timestamp, so the picture and its G-sensor data
    // describe the same instant.
    const gsnr_sample_t g = AccelSampleAt(taken);
    p.done.push_back(
        {index, uint32_t(k), taken, {sampleWord(g.x), sampleWord(g.y), sampleWord(g.z)}, f});
}

// Draws frame `number` into the buffer at `userptr`: the picture with its
// number, and the preview behind it.
void draw(unsigned long userptr, uint32_t number, const FramePicture& f) {
    auto* base = reinterpret_cast<uint8_t*>(userptr);
    // In NV12 the chroma plane starts right after pitch*height luma bytes.
    uint8_t* chroma = base + size_t(f.pitch) * size_t(f.height);
    RenderScene(base, chroma, f.pitch, f.width, f.height, f.area, f.scene, f.sensor, f.light);
    DrawFrameCode(base, chroma, f.pitch, f.width, number);
    // The preview is drawn with its width as its pitch, at the offsets placePreview chose inside
    // the same buffer.
    if (f.preview)
        RenderScene(base + f.previewLuma, base + f.previewChroma, int(f.previewWidth),
                    int(f.previewWidth), int(f.previewHeight), f.area, f.scene, f.sensor, f.light);
}

void streamOff(Pipe& p) {
    // Drops both the queued buffers and the filled ones that were not dequeued, and unmarks every
    // buffer. Change::Stream wakes waiters on both the capture and the statistics condition
    // variables.
    p.streaming = false;
    p.queue.clear();
    p.done.clear();
    for (CaptureBuffer& b : p.buffers) b.queued = false;
    Changed(p, Change::Stream);
}

int control(Pipe& p, v4l2_control& c, bool set) {
    switch (c.id) {
    case CAPTURE_CID_EXPOSURE:
        // Exposure lines must be between 1 and 0xFFFF, else ERANGE; gain is taken as given.
        if (!set) c.value = p.sensor.lines;
        else if (c.value < 1 || c.value > 0xFFFF) return fail(ERANGE);
        else p.sensor.lines = c.value;
        return 0;
    case CAPTURE_CID_GAIN:
        if (set) p.sensor.gain = uint32_t(c.value);
        else c.value = int32_t(p.sensor.gain);
        return 0;
    case CAPTURE_CID_HCENTER:
    case CAPTURE_CID_VCENTER: {
        int& offset = c.id == CAPTURE_CID_HCENTER ? p.hOffset : p.vOffset;
        if (!set) {
            c.value = offset;
            return 0;
        }
        // 1 steps the window by +1 and 0 by -1, clamped to ±32 (at 32, another +1 stays 32). Under
        // the "stuck" fault the step is lost, yet the call still succeeds.
        if (c.value != 0 && c.value != 1) return fail(EINVAL);
        if (!TakeFault("camera", "stuck"))
            offset = std::clamp(offset + (c.value ? 1 : -1), -kWindowRange, kWindowRange);
        return 0;
    }
    default: return fail(EINVAL);
    }
}

// The fault word of each request.
struct Word {
    unsigned long request;
    const char* word;
};
// Also the list of requests the capture device answers: any request missing here gets ENOTTY
// before any fault is checked.
constexpr Word kCaptureWords[] = {
    {VIDIOC_QUERYCAP, "querycap"}, {VIDIOC_ENUMINPUT, "enuminput"}, {VIDIOC_S_INPUT, "s_input"},
    {VIDIOC_G_INPUT, "g_input"},   {VIDIOC_S_STD, "s_std"},         {VIDIOC_S_CTRL, "s_ctrl"},
    {VIDIOC_G_CTRL, "g_ctrl"},     {VIDIOC_G_FMT, "g_fmt"},         {VIDIOC_TRY_FMT, "try_fmt"},
    {VIDIOC_S_FMT, "s_fmt"},       {VIDIOC_CROPCAP, "cropcap"},     {VIDIOC_G_CROP, "g_crop"},
    {VIDIOC_S_CROP, "s_crop"},     {VIDIOC_REQBUFS, "reqbufs"},     {VIDIOC_QBUF_EX, "qbuf"},
    {VIDIOC_DQBUF_EX, "dqbuf"},    {VIDIOC_STREAMON, "streamon"},   {VIDIOC_STREAMOFF, "streamoff"},
};

int queueBuffer(Pipe& p, const v4l2_buffer_ex& b) {
    // The index must be granted and not already queued, the pointer nonzero, and the length at
    // least the current sizeimage.
    if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_USERPTR ||
        b.index >= p.granted || p.buffers[b.index].queued || b.m.userptr == 0 ||
        b.length < p.format.sizeimage)
        return fail(EINVAL);
    // User pointers must be physically contiguous memory, all of it.
    void* start = reinterpret_cast<void*>(b.m.userptr);
    // The buffer's physical address must map back to the same start address over the whole length,
    // else EFAULT.
    if (kit::CmemPhysToVirt(CMEM_getPhys(start), b.length) != start) return fail(EFAULT);
    // A buffer whose frame is filled but not yet dequeued cannot be queued again.
    for (const DoneFrame& d : p.done)
        if (d.index == b.index) return fail(EINVAL);
    p.buffers[b.index] = {true, b.m.userptr, b.length};
    p.queue.push_back(b.index);
    Changed(p, Change::Queue);
    return 0;
}

int dequeueBuffer(Pipe& p, std::unique_lock<std::mutex>& lk, v4l2_buffer_ex& b) {
    if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_USERPTR)
        return fail(EINVAL);
    const int64_t start = ws_mono_us();
    // Each pass first fills any frames now due. With no buffer queued it waits out kStarvedUs
    // counted from the call's start and then fails with EIO; with buffers queued it waits until
    // the next frame slot ends, as often as needed. A change of generation (a queue, stream or
    // close) wakes it early, and a stream that has stopped ends it with EINVAL.
    for (int64_t now = start;; now = ws_mono_us()) {
        CatchUp(p, now);
        if (!p.done.empty()) break;
        if (!p.streaming) return fail(EINVAL);
        const bool starved = p.queue.empty();
        if (starved && now - start >= kStarvedUs) return fail(EIO);
        const int64_t until = starved ? start + kStarvedUs : FrameEndUs(p, p.nextSlot);
        const uint64_t seen = p.generation;
        board::clock().waitFor(lk, p.cv, until - now, [&] { return p.generation != seen; });
    }
    // Frames leave p.done in the order they were filled.
    const DoneFrame d = p.done.front();
    p.done.pop_front();
    CaptureBuffer& cb = p.buffers[d.index];
    cb.queued = false;
    b.index = d.index;
    b.bytesused = p.format.sizeimage;
    b.flags = V4L2_BUF_FLAG_DONE;
    b.field = V4L2_FIELD_NONE;
    // The extended buffer holds 32-bit timestamp fields, so seconds and microseconds are narrowed.
    b.timestamp.tv_sec = int32_t(d.timestamp.tv_sec);
    b.timestamp.tv_usec = int32_t(d.timestamp.tv_usec);
    b.sequence = d.sequence;
    b.m.userptr = cb.userptr;
    b.length = cb.length;
    b.GSensor = d.sample;
    // The buffer is the caller's alone now: it is drawn without the lock, so
    // the other devices' requests (the statistics' reads, exposure changes)
    // never wait for a picture.
    lk.unlock();
    draw(b.m.userptr, d.sequence, d.picture);
    // The lock is taken again because the caller's unique_lock expects to hold it on return.
    lk.lock();
    return 0;
}

int requestBuffers(Pipe& p, int fd, v4l2_requestbuffers& r) {
    if (r.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r.memory != V4L2_MEMORY_USERPTR)
        return fail(EINVAL);
    // Refused while streaming, or while a different fd holds the grant.
    if (p.streaming || (p.owner >= 0 && p.owner != fd)) return fail(EBUSY);
    uint32_t n = std::min<uint32_t>(r.count, kMaxBuffers);
    // The "grant" fault grants one buffer fewer than would have been given.
    if (n > 0 && TakeFault("camera", "grant")) --n;
    p.granted = n;
    // A grant of zero gives up ownership, so REQBUFS with count 0 frees the device for another fd.
    p.owner = n ? fd : -1;
    for (CaptureBuffer& b : p.buffers) b = CaptureBuffer{};
    r.count = n;
    return 0;
}

}  // namespace

// Built on first use; the static initializer runs ResetPipe once, and C++ makes that first
// initialization thread-safe.
Pipe& pipe() {
    static Pipe p;
    static const bool fresh = [] {
        ResetPipe(p);
        return true;
    }();
    (void)fresh;
    return p;
}

void ResetPipe(Pipe& p) {
    // Raising both generations makes every waiting predicate see a change.
    ++p.generation;
    ++p.statisticsGeneration;
    p.open.clear();
    p.sensor = SensorSettings{};
    p.hOffset = p.vOffset = 0;
    p.standard = CAPTURE_STD_16_9;
    p.input = 0;
    p.format = v4l2_pix_format{};
    p.format.width = 1920;
    p.format.height = 1088;
    // Fills in the pitch and size of the default format; the "offer" fault is consulted here as
    // well.
    adjustFormat(p.format);
    p.cropSet = false;
    p.owner = -1;
    p.granted = 0;
    streamOff(p);
    p.dropped = 0;
    // The camera sections of board.ini are read again on every reset.
    const Scenario sc = Scenario::Load(BoardPath("/board.ini"));
    p.dropLate = sc.getInt("camera", "drop_late", 1) != 0;
    p.light = LightPlan{};
    p.light.brightness = sc.timeline("camera", "brightness");
    p.light.colour[0] = sc.timeline("camera", "light_red");
    p.light.colour[1] = sc.timeline("camera", "light_green");
    p.light.colour[2] = sc.timeline("camera", "light_blue");
    p.light.still = sc.getInt("camera", "still", 0) != 0;
    p.previewer = PreviewerState{};
    p.previewer.config = DefaultPreviewerConfig();
    p.resizer = ResizerState{};
    p.resizer.config = DefaultResizerConfig();
    p.statistics = StatisticsState{};
}

uint64_t FramesDone(const Pipe& p, int64_t nowUs) {
    // Counts the frames whose end is at or before nowUs. The division gives an estimate, and both
    // loops correct it against FrameEndUs's truncation. At 30 frames a second, 66666 µs after
    // start the estimate is 1; frame 1 ends at 66666, which is not after now, so the result is 2.
    if (!p.streaming || nowUs < p.startUs) return 0;
    uint64_t n = uint64_t(nowUs - p.startUs) * kFps / 1000000;
    while (FrameEndUs(p, n) <= nowUs) ++n;
    while (n > 0 && FrameEndUs(p, n - 1) > nowUs) --n;
    return n;
}

int64_t FrameEndUs(const Pipe& p, uint64_t k) {
    // Each end is computed from startUs, not accumulated, so truncation never drifts: at 30 a
    // second the ends are 33333, 66666 and 100000.
    return p.startUs + int64_t((k + 1) * 1000000 / kFps);
}

timeval FrameTime(const Pipe& p, uint64_t k) {
    // Turns the monotonic frame end into wall time using the offset taken at STREAMON or at the
    // last detected clock set.
    return board::fromUs(FrameEndUs(p, k) + p.wallOffsetUs);
}

SceneLight LightOf(const Pipe& p, uint64_t k) {
    const LightPlan& plan = p.light;
    // A light set through SetSceneLight applies only to frames ending after it was set; earlier
    // frames keep the scenario's timelines.
    if (plan.set && FrameEndUs(p, k) > plan.setAtUs) return plan.light;
    const bool timed = !plan.brightness.points.empty() ||
                       std::any_of(std::begin(plan.colour), std::end(plan.colour),
                                   [](const Timeline& t) { return !t.points.empty(); });
    if (!timed) return SceneLight{};
    const double sec = ScenarioSecond(FrameTime(p, k));
    SceneLight light;
    // Timelines hold percent, defaulting to 100, which becomes 1.0.
    light.brightness = plan.brightness.valueAt(sec, 100) / 100.0;
    for (int c = 0; c < 3; ++c) light.colour[c] = plan.colour[c].valueAt(sec, 100) / 100.0;
    return light;
}

// A still scene renders frame 0 every time, while sequence numbers keep advancing.
uint32_t SceneFrame(const Pipe& p, uint64_t k) { return p.light.still ? 0 : uint32_t(k); }

void Changed(Pipe& p, Change change) {
    ++p.generation;
    p.cv.notify_all();
    // Queue changes wake only the capture waiters; every other change also wakes the statistics
    // waiters.
    if (change == Change::Queue) return;
    ++p.statisticsGeneration;
    p.statisticsCv.notify_all();
}

void CatchUp(Pipe& p, int64_t nowUs) {
    const uint64_t due = FramesDone(p, nowUs);
    // When nothing new is due, the clocks are not read at all.
    if (p.nextSlot >= due) return;
    const int64_t offset = wallOffset();
    if (std::llabs(offset - p.wallOffsetUs) > kWallSetUs) p.wallOffsetUs = offset;
    while (p.nextSlot < due) {
        // With no buffer to fill, dropLate skips the missed slots and counts them as dropped
        // (nextSlot 5 and due 8 add 3 and jump to 8). Without it, nextSlot stays, and buffers
        // queued later receive those older frames in order.
        if (p.queue.empty()) {
            if (!p.dropLate) break;
            p.dropped += due - p.nextSlot;
            p.nextSlot = due;
            break;
        }
        const uint32_t index = p.queue.front();
        p.queue.pop_front();
        // Buffers receive frames in the order they were queued.
        fill(p, index, p.nextSlot++);
    }
}

void Readout(const Pipe& p, int* width, int* height) {
    // 16:9 reads out 1920x1088, 4:3 reads out 1792x1344.
    const bool wide = p.standard != CAPTURE_STD_4_3;
    *width = wide ? 1920 : 1792;
    *height = wide ? 1088 : 1344;
}

// The fault section for each device; the statistics device uses "aew".
const char* FaultName(CameraDevice device) {
    switch (device) {
    case CameraDevice::Capture: return "camera";
    case CameraDevice::Previewer: return "previewer";
    case CameraDevice::Resizer: return "resizer";
    case CameraDevice::Statistics: return "aew";
    }
    return "";
}

bool Fails(CameraDevice device, const std::string& word) {
    // When the fault is taken, errno is EIO and the caller returns -1.
    if (!TakeFault(FaultName(device), word)) return false;
    errno = EIO;
    return true;
}

int CaptureRequest(Pipe& p, std::unique_lock<std::mutex>& lk, int fd, unsigned long request,
                   void* arg) {
    // Checks run in this order: an unknown request gets ENOTTY, a null arg gets EFAULT, then the
    // request's fault word, then ownership.
    const Word* w = std::find_if(std::begin(kCaptureWords), std::end(kCaptureWords),
                                 [&](const Word& x) { return x.request == request; });
    if (w == std::end(kCaptureWords)) return fail(ENOTTY);
    if (!arg) return fail(EFAULT);
    if (Fails(CameraDevice::Capture, w->word)) return -1;
    // Only the fd holding the buffer grant may queue, dequeue, start or stop streaming.
    const bool owns = p.owner == fd;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        if (TakeFault("camera", "notv4l2")) return fail(EINVAL);
        auto& cap = *static_cast<v4l2_capability*>(arg);
        cap = v4l2_capability{};
        std::snprintf(reinterpret_cast<char*>(cap.driver), sizeof cap.driver, "vboard-camera");
        std::snprintf(reinterpret_cast<char*>(cap.card), sizeof cap.card, "virtual camera");
        std::snprintf(reinterpret_cast<char*>(cap.bus_info), sizeof cap.bus_info, "vboard");
        cap.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        if (TakeFault("camera", "nocapture")) cap.capabilities &= ~V4L2_CAP_VIDEO_CAPTURE;
        if (TakeFault("camera", "nostreaming")) cap.capabilities &= ~V4L2_CAP_STREAMING;
        // device_caps repeats the capabilities left after the faults.
        cap.device_caps = cap.capabilities;
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        auto& in = *static_cast<v4l2_input*>(arg);
        if (in.index != 0) return fail(EINVAL);
        const uint32_t index = in.index;
        in = v4l2_input{};
        in.index = index;
        std::snprintf(reinterpret_cast<char*>(in.name), sizeof in.name, "%s", CAPTURE_INPUT_NAME);
        in.type = V4L2_INPUT_TYPE_CAMERA;
        in.std = CAPTURE_STD_4_3 | CAPTURE_STD_16_9;
        return 0;
    }
    case VIDIOC_S_INPUT:
        if (*static_cast<int*>(arg) != 0) return fail(EINVAL);
        p.input = 0;
        return 0;
    case VIDIOC_G_INPUT: *static_cast<int*>(arg) = p.input; return 0;
    case VIDIOC_S_STD: {
        const v4l2_std_id id = *static_cast<v4l2_std_id*>(arg);
        if (id != CAPTURE_STD_4_3 && id != CAPTURE_STD_16_9) return fail(EINVAL);
        // Refused while streaming; a new standard drops any crop.
        if (p.streaming) return fail(EBUSY);
        p.standard = id;
        p.cropSet = false;
        return 0;
    }
    case VIDIOC_S_CTRL:
    case VIDIOC_G_CTRL:
        CatchUp(p, ws_mono_us());  // frames already taken keep their exposure
        return control(p, *static_cast<v4l2_control*>(arg), request == VIDIOC_S_CTRL);
    case VIDIOC_G_FMT:
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        auto& f = *static_cast<v4l2_format*>(arg);
        if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        if (request == VIDIOC_G_FMT) {
            f.fmt.pix = p.format;
            return 0;
        }
        adjustFormat(f.fmt.pix);
        if (request == VIDIOC_TRY_FMT) return 0;
        // TRY_FMT hands back the adjusted format without storing it. S_FMT stores it only before
        // any buffers are granted.
        if (p.streaming || p.granted) return fail(EBUSY);
        p.format = f.fmt.pix;
        return 0;
    }
    case VIDIOC_CROPCAP: {
        auto& c = *static_cast<v4l2_cropcap*>(arg);
        if (c.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        c.bounds = c.defrect = bounds(p);
        c.pixelaspect = {1, 1};
        return 0;
    }
    case VIDIOC_G_CROP:
    case VIDIOC_S_CROP: {
        auto& c = *static_cast<v4l2_crop*>(arg);
        if (c.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        if (request == VIDIOC_G_CROP) {
            c.c = currentCrop(p);
            return 0;
        }
        const v4l2_rect b = bounds(p);
        v4l2_rect r = c.c;
        // Width and height are made even and clamped to 2 through the bounds; left and top are
        // made even and clamped so the rectangle fits. For 16:9 with left 1901 and width 101, the
        // width becomes 100 and the left 1820.
        r.width = std::clamp<uint32_t>(r.width & ~1u, 2, b.width);
        r.height = std::clamp<uint32_t>(r.height & ~1u, 2, b.height);
        r.left = std::clamp<int32_t>(r.left & ~1, 0, int32_t(b.width - r.width));
        r.top = std::clamp<int32_t>(r.top & ~1, 0, int32_t(b.height - r.height));
        p.crop = r;
        p.cropSet = true;
        return 0;
    }
    case VIDIOC_REQBUFS: return requestBuffers(p, fd, *static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QBUF_EX:
        if (!owns) return fail(EBUSY);
        return queueBuffer(p, *static_cast<v4l2_buffer_ex*>(arg));
    case VIDIOC_DQBUF_EX:
        if (!owns) return fail(EBUSY);
        return dequeueBuffer(p, lk, *static_cast<v4l2_buffer_ex*>(arg));
    case VIDIOC_STREAMON:
        if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE || !owns) return fail(EINVAL);
        // STREAMON while already streaming does nothing; otherwise it restarts the frame clock at
        // slot 0 and zeroes the drop and statistics counts.
        if (!p.streaming) {
            p.streaming = true;
            p.startUs = ws_mono_us();
            p.wallOffsetUs = wallOffset();
            p.nextSlot = 0;
            p.dropped = 0;
            p.statistics.delivered = 0;
            Changed(p, Change::Stream);
        }
        return 0;
    case VIDIOC_STREAMOFF:
        if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE || !owns) return fail(EINVAL);
        streamOff(p);
        return 0;
    }
    return fail(ENOTTY);
}

void CaptureClosed(Pipe& p, int fd) {
    // Only the owner's close stops the stream and releases the grant.
    if (p.owner != fd) return;
    streamOff(p);
    p.owner = -1;
    p.granted = 0;
}

}  // namespace cam

void ResetCamera() {
    cam::Pipe& p = cam::pipe();
    std::lock_guard<std::mutex> lk(p.mu);
    cam::ResetPipe(p);
}

CameraStatus CameraState() {
    cam::Pipe& p = cam::pipe();
    std::unique_lock<std::mutex> lk(p.mu);
    // Catches up first, so the drop count includes frames due up to now.
    cam::CatchUp(p, ws_mono_us());
    return {p.sensor.lines, p.sensor.gain, p.hOffset, p.vOffset, p.streaming, p.dropped};
}

void SetSceneLight(const SceneLight& light) {
    cam::Pipe& p = cam::pipe();
    std::lock_guard<std::mutex> lk(p.mu);
    p.light.set = true;
    // Timestamped, so LightOf applies the light only to frames ending after this moment.
    p.light.setAtUs = ws_mono_us();
    p.light.light = light;
}

void SetSceneStill(bool still) {
    cam::Pipe& p = cam::pipe();
    std::lock_guard<std::mutex> lk(p.mu);
    p.light.still = still;
}

}  // namespace vboard

// ---- the seam ----------------------------------------------------------------

namespace board {

int CameraOpen(CameraDevice device) {
    // The "open" fault is checked before the device node is opened. The fd is then recorded in
    // p.open, which routes every later ioctl, read and close.
    if (vboard::cam::Fails(device, "open")) return -1;
    const int fd = ::open(BoardPath(CameraDevicePath(device)).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    vboard::cam::Pipe& p = vboard::cam::pipe();
    std::lock_guard<std::mutex> lk(p.mu);
    p.open[fd] = device;
    return fd;
}

namespace {

// The device open on fd, or nullptr (errno EBADF). The lock is held.
const CameraDevice* deviceOf(const vboard::cam::Pipe& p, int fd) {
    const auto it = p.open.find(fd);
    if (it != p.open.end()) return &it->second;
    errno = EBADF;
    return nullptr;
}

}  // namespace

int CameraIoctl(int fd, unsigned long request, void* arg) {
    using namespace vboard::cam;
    Pipe& p = pipe();
    // The pipe lock is held for the whole request; the capture device receives the lock itself, so
    // DQBUF can wait on it and draw without holding it.
    std::unique_lock<std::mutex> lk(p.mu);
    const CameraDevice* device = deviceOf(p, fd);
    if (!device) return -1;
    switch (*device) {
    case CameraDevice::Capture: return CaptureRequest(p, lk, fd, request, arg);
    case CameraDevice::Previewer: return PreviewerRequest(p, request, arg);
    case CameraDevice::Resizer: return ResizerRequest(p, request, arg);
    case CameraDevice::Statistics: return StatisticsRequest(p, request, arg);
    }
    errno = ENOTTY;
    return -1;
}

ssize_t CameraRead(int fd, void* buf, size_t size) {
    using namespace vboard::cam;
    Pipe& p = pipe();
    std::unique_lock<std::mutex> lk(p.mu);
    const CameraDevice* device = deviceOf(p, fd);
    if (!device) return -1;
    // Only the statistics device supports read; the others fail with EINVAL.
    if (*device != CameraDevice::Statistics) {
        errno = EINVAL;
        return -1;
    }
    return StatisticsRead(p, lk, buf, size);
}

int CameraClose(int fd) {
    using namespace vboard::cam;
    Pipe& p = pipe();
    {
        std::lock_guard<std::mutex> lk(p.mu);
        // Device cleanup and the wake-up happen under the lock; the descriptor itself is closed
        // after the lock is released, and that close happens even for an fd this table does not
        // know.
        const auto it = p.open.find(fd);
        if (it != p.open.end()) {
            switch (it->second) {
            case CameraDevice::Capture: CaptureClosed(p, fd); break;
            case CameraDevice::Previewer:
            case CameraDevice::Resizer: ImagePipeClosed(p, it->second); break;
            case CameraDevice::Statistics: StatisticsClosed(p); break;
            }
            p.open.erase(it);
            Changed(p, Change::Stream);
        }
    }
    return ::close(fd);
}

}  // namespace board
