// The H3A statistics engine on the virtual board (see vboard/camera.h).
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "board/clock.h"
#include "kit/host.h"
#include "vboard/camera_pipe.h"
#include "vboard/faults.h"

namespace vboard::cam {

namespace {

using board::CameraDevice;

// A read gives up after this much virtual time without a frame (the stream
// stopped or the engine disabled), so its caller is never stuck.
constexpr int64_t kNoFrameUs = 100000;
// Also the largest statistics size setParameters accepts, and the gap used for the "foreign"
// fault's address.
constexpr size_t kSlotBytes = 0x8000;  // the buffers lie 32 KiB apart
// The largest read-out in either direction.
constexpr uint32_t kSensorWidth = 1920, kSensorHeight = 1344;

// Sets errno and gives -1, so callers can return it directly.
int fail(int err) {
    errno = err;
    return -1;
}

bool even(uint32_t n) { return n % 2 == 0; }

// Windows need even sizes of at least 2 and even increments from 2 to 32, and must fit within 1920
// x 1344; 64-bit sums keep large counts from wrapping. Sixteen windows 120 wide from 0 just fit.
bool validWindows(const aew_window& w) {
    return w.hz_cnt >= 1 && w.vt_cnt >= 1 && w.width >= 2 && w.height >= 2 && even(w.width) &&
           even(w.height) && w.hz_line_incr >= 2 && w.hz_line_incr <= 32 &&
           w.vt_line_incr >= 2 && w.vt_line_incr <= 32 && even(w.hz_line_incr) &&
           even(w.vt_line_incr) && uint64_t(w.hz_start) + uint64_t(w.hz_cnt) * w.width <= kSensorWidth &&
           uint64_t(w.vt_start) + uint64_t(w.vt_cnt) * w.height <= kSensorHeight;
}

// Changes are refused while enabled; the configuration is stored only after every check passes, so
// a failed call keeps the previous one. Each buffer must be mapped for the full size, and success
// returns that size and restarts the rotation at buffer 0.
int setParameters(Pipe& p, const aew_configuration& c) {
    StatisticsState& s = p.statistics;
    if (s.enabled) return fail(EBUSY);
    if (c.out_format != AEW_OUT_SUM_ONLY || c.saturation_limit > 1023 || c.sum_shift > 15 ||
        !validWindows(c.window_config))
        return fail(EINVAL);
    const size_t bytes = StatisticsBytes(c);
    if (bytes > kSlotBytes) return fail(EINVAL);
    for (uint32_t phys : c.aewb_buf)
        if (!kit::CmemPhysToVirt(phys, bytes)) return fail(EFAULT);
    s.config = c;
    s.bufferBytes = bytes;
    s.configured = true;
    s.next = 0;
    return int(bytes);
}

// Writes the statistics of frame k into the next buffer; its address.
int deliver(Pipe& p, uint64_t k, uint32_t* address) {
    StatisticsState& s = p.statistics;
    // The buffers are used in turn: 0, 1, 2, 0 and so on.
    const uint32_t phys = s.config.aewb_buf[s.next];
    // Reports an address 32 KiB below the lowest buffer without writing anything or advancing the
    // rotation.
    if (TakeFault("aew", "foreign")) {  // a slot below all three buffers
        *address = *std::min_element(std::begin(s.config.aewb_buf), std::end(s.config.aewb_buf)) -
                   uint32_t(kSlotBytes);
        return 0;
    }
    void* buf = kit::CmemPhysToVirt(phys, s.bufferBytes);
    if (!buf) return fail(EFAULT);  // the memory went away
    int width = 0, height = 0;
    Readout(p, &width, &height);
    SceneStatistics(static_cast<uint16_t*>(buf), s.bufferBytes / 2, s.config, width, height,
                    p.hOffset, p.vOffset, SceneFrame(p, k), p.sensor, LightOf(p, k));
    s.next = (s.next + 1) % 3;
    *address = phys;
    return 0;
}

}  // namespace

int StatisticsRequest(Pipe& p, unsigned long request, void* arg) {
    const CameraDevice dev = CameraDevice::Statistics;
    StatisticsState& s = p.statistics;
    switch (request) {
    case AEW_S_PARAM:
        if (Fails(dev, "s_param")) return -1;
        if (!arg) return fail(EFAULT);
        return setParameters(p, *static_cast<const aew_configuration*>(arg));
    case AEW_ENABLE:
        if (Fails(dev, "enable")) return -1;
        if (!s.configured) return fail(EINVAL);
        s.enabled = true;
        // Frames already done count as delivered, so the first read waits for a frame that ends
        // after enabling.
        s.delivered = FramesDone(p, ws_mono_us());
        return 0;
    case AEW_DISABLE:
        if (Fails(dev, "disable")) return -1;
        s.enabled = false;
        Changed(p, Change::Stream);
        return 0;
    }
    // Any other request gives ENOTTY.
    return fail(ENOTTY);
}

// Hands over the physical address of the newest frame's statistics, skipping frames in between;
// otherwise it waits, with lk passed to the clock's wait, until a frame ends, the generation
// changes, or 100 ms of virtual time pass (EAGAIN).
ssize_t StatisticsRead(Pipe& p, std::unique_lock<std::mutex>& lk, void* buf, size_t size) {
    if (!buf || size < sizeof(uint32_t)) return fail(EINVAL);
    if (Fails(CameraDevice::Statistics, "read")) return -1;
    StatisticsState& s = p.statistics;
    const int64_t start = ws_mono_us();
    for (int64_t now = start;; now = ws_mono_us()) {
        // While disabled nothing is ever due, so the read can only time out.
        const uint64_t done = s.enabled ? FramesDone(p, now) : 0;
        if (done > s.delivered) {
            uint32_t address = 0;
            // delivered is left unchanged, so the next read tries again.
            if (deliver(p, done - 1, &address) != 0) return -1;
            s.delivered = done;
            std::memcpy(buf, &address, sizeof address);
            return ssize_t(sizeof address);
        }
        if (now - start >= kNoFrameUs) return fail(EAGAIN);
        int64_t until = start + kNoFrameUs;
        // Wakes at the current frame's end only while enabled and streaming.
        if (s.enabled && p.streaming) until = std::min(until, FrameEndUs(p, done));
        const uint64_t seen = p.statisticsGeneration;
        board::clock().waitFor(lk, p.statisticsCv, until - now,
                               [&] { return p.statisticsGeneration != seen; });
    }
}

// Only the flags are reset: the next user must issue S_PARAM again before enabling.
void StatisticsClosed(Pipe& p) {
    p.statistics.enabled = false;
    p.statistics.configured = false;
}

}  // namespace vboard::cam
