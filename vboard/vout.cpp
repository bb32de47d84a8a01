// The video display outputs on the virtual board (see vboard/vout.h).
#include "vboard/vout.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "board/paths.h"
#include "board/vout.h"
#include "kit/cmem.h"
#include "vboard/devices.h"
#include "vboard/faults.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

// kMaxBuffers bounds both the slot array and any grant; kPage rounds each mapped buffer so buffer
// offsets are whole pages apart.
constexpr uint32_t kMaxBuffers = 32;
constexpr size_t kKeptFrames = 32;
constexpr uint32_t kPage = 4096;

// In user-pointer mode userptr and length come from each QBUF; in driver-mapped mode mem and
// offset are set once by REQBUFS. queued holds from QBUF until DQBUF or STREAMOFF.
struct Buffer {
    unsigned long userptr = 0;  // user-pointer mode: the caller's memory
    void* mem = nullptr;        // driver-mapped mode: ours, in contiguous memory
    uint32_t length = 0;
    uint32_t offset = 0;
    bool queued = false;
};

// One per open descriptor, keyed by descriptor in g_outs; only the first `granted` slots of bufs
// are in use, and queue holds their indexes in QBUF order.
struct Output {
    std::string device;  // "video2"
    v4l2_pix_format fmt{};
    uint32_t memory = 0;
    uint32_t granted = 0;
    Buffer bufs[kMaxBuffers];
    std::deque<uint32_t> queue;
    bool streaming = false;
};

// g_mu guards every map and counter below; the helpers in this namespace expect it held by their
// caller.
std::mutex g_mu;
std::map<int, Output> g_outs;
std::map<void*, std::string> g_maps;  // mapped address -> device
std::map<std::string, std::deque<ShownFrame>> g_shown;
// 0 means each REQBUFS grants the count asked.
int g_grant = 0;
int g_opens = 0;

int fail(int err) {
    errno = err;
    return -1;
}

std::string deviceOf(const std::string& devPath) { return fs::path(devPath).filename().string(); }

// sizeimage is 736 x 480 x 3 / 2 = 529920 bytes: 353280 of luma plus half as many of interleaved
// chroma.
v4l2_pix_format driverFormat() {
    v4l2_pix_format f{};
    f.width = 720;
    f.height = 480;
    f.pixelformat = V4L2_PIX_FMT_NV12;
    f.field = V4L2_FIELD_INTERLACED;
    f.bytesperline = 736;
    f.sizeimage = 736 * 480 * 3 / 2;
    return f;
}

// Resets every slot, not only the granted ones, and empties the queue; the streaming flag is left
// as it is.
void releaseBuffers(Output& o) {
    for (Buffer& b : o.bufs) {
        if (b.mem) CMEM_free(b.mem, &CMEM_HEAP_NONCACHED);
        b = Buffer{};
    }
    o.granted = 0;
    o.queue.clear();
}

uint8_t* memoryOf(const Output& o, const Buffer& b) {
    return o.memory == V4L2_MEMORY_MMAP ? static_cast<uint8_t*>(b.mem)
                                        : reinterpret_cast<uint8_t*>(b.userptr);
}

// The picture of a buffer queued while streaming: what the display shows.
void recordShown(const Output& o, const Buffer& b) {
    ShownFrame f;
    f.width = o.fmt.width;
    f.height = o.fmt.height;
    f.pitch = o.fmt.bytesperline;
    // For the default format 736 x 480 this is 529920 bytes; the copy never reads past the
    // buffer's length.
    const size_t bytes = size_t(f.pitch) * f.height * 3 / 2;
    const uint8_t* mem = memoryOf(o, b);
    f.nv12.assign(mem, mem + std::min<size_t>(bytes, b.length));
    // The file is truncated on each shown frame, so it holds only the latest; write failures are
    // ignored.
    std::ofstream out(BoardPath("/vboard/" + o.device + ".frame"), std::ios::binary | std::ios::trunc);
    out << "NV12 " << f.width << ' ' << f.height << ' ' << f.pitch << '\n';
    out.write(reinterpret_cast<const char*>(f.nv12.data()), std::streamsize(f.nv12.size()));
    std::deque<ShownFrame>& kept = g_shown[o.device];
    // Once 32 frames are kept, the oldest is dropped before the new one is added.
    if (kept.size() >= kKeptFrames) kept.pop_front();
    kept.push_back(std::move(f));
}

int setFormat(Output& o, v4l2_format* f) {
    const v4l2_pix_format& p = f->fmt.pix;
    if (f->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || p.pixelformat != V4L2_PIX_FMT_NV12 ||
        p.width == 0 || p.height == 0 || p.bytesperline < p.width)
        return fail(EINVAL);
    // Refused while buffers are granted, since their sizes came from the format; REQBUFS with
    // count 0 frees them first.
    if (o.granted > 0) return fail(EBUSY);
    o.fmt = p;
    return 0;
}

int requestBuffers(Output& o, v4l2_requestbuffers* r) {
    if (r->type != V4L2_BUF_TYPE_VIDEO_OUTPUT ||
        (r->memory != V4L2_MEMORY_USERPTR && r->memory != V4L2_MEMORY_MMAP))
        return fail(EINVAL);
    if (o.streaming) return fail(EBUSY);
    // Buffers are released before anything else, so a zero count or a failed allocation leaves
    // none; the memory mode is taken even for count 0.
    releaseBuffers(o);
    o.memory = r->memory;
    if (r->count == 0) return 0;
    // Asked 4 with no grant set gives 4; with a grant of 2 gives 2; asked 50 gives 32. The granted
    // count is written back to r->count.
    const uint32_t count = std::min(g_grant > 0 ? uint32_t(g_grant) : r->count, kMaxBuffers);
    // 529920 bytes round up to 130 pages, 532480 bytes, so buffer i sits at offset i x 532480
    // while its length stays 529920.
    const uint32_t size = (o.fmt.sizeimage + kPage - 1) / kPage * kPage;
    for (uint32_t i = 0; i < count; ++i) {
        Buffer& b = o.bufs[i];
        b.length = o.fmt.sizeimage;
        b.offset = i * size;
        // An allocation failure frees the buffers allocated so far and leaves granted at 0.
        if (o.memory == V4L2_MEMORY_MMAP && !(b.mem = CMEM_alloc(size, &CMEM_HEAP_NONCACHED))) {
            releaseBuffers(o);
            return fail(ENOMEM);
        }
    }
    o.granted = count;
    r->count = count;
    return 0;
}

void describeBuffer(const Output& o, uint32_t index, v4l2_buffer* b) {
    const Buffer& buf = o.bufs[index];
    b->index = index;
    b->type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    b->memory = o.memory;
    b->length = buf.length;
    // bytesused always reports the format's full image size.
    b->bytesused = o.fmt.sizeimage;
    b->field = o.fmt.field;
    if (o.memory == V4L2_MEMORY_MMAP)
        b->m.offset = buf.offset;
    else
        b->m.userptr = buf.userptr;
}

int queueBuffer(Output& o, const v4l2_buffer* b) {
    if (b->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || b->memory != o.memory || b->index >= o.granted ||
        o.bufs[b->index].queued)
        return fail(EINVAL);
    Buffer& buf = o.bufs[b->index];
    if (o.memory == V4L2_MEMORY_USERPTR) {
        // A user buffer must be non-null and hold a whole image of the current format.
        if (b->m.userptr == 0 || b->length < o.fmt.sizeimage) return fail(EINVAL);
        buf.userptr = b->m.userptr;
        buf.length = b->length;
    }
    buf.queued = true;
    o.queue.push_back(b->index);
    // The picture is taken at QBUF, not at DQBUF; buffers queued before STREAMON are never
    // recorded.
    if (o.streaming) recordShown(o, buf);
    return 0;
}

int dequeueBuffer(Output& o, v4l2_buffer* b) {
    if (b->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return fail(EINVAL);
    if (!o.streaming) return fail(EINVAL);
    if (o.queue.empty()) return fail(EAGAIN);
    // Buffers come back in the order they were queued, whatever their indexes, and at once, with
    // no display pacing.
    const uint32_t index = o.queue.front();
    o.queue.pop_front();
    o.bufs[index].queued = false;
    describeBuffer(o, index, b);
    return 0;
}

// The fault word of each request.
struct Word {
    unsigned long request;
    const char* word;
};
// Requests missing from this table, including unknown ones, are never failed by injection.
constexpr Word kWords[] = {
    {VIDIOC_G_FMT, "g_fmt"},       {VIDIOC_S_FMT, "s_fmt"},         {VIDIOC_REQBUFS, "reqbufs"},
    {VIDIOC_QUERYBUF, "querybuf"}, {VIDIOC_QBUF, "qbuf"},           {VIDIOC_DQBUF, "dqbuf"},
    {VIDIOC_STREAMON, "streamon"}, {VIDIOC_STREAMOFF, "streamoff"},
};

int request(Output& o, unsigned long req, void* arg) {
    switch (req) {
    case VIDIOC_G_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return fail(EINVAL);
        f->fmt.pix = o.fmt;
        return 0;
    }
    case VIDIOC_S_FMT: return setFormat(o, static_cast<v4l2_format*>(arg));
    case VIDIOC_REQBUFS: return requestBuffers(o, static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || o.memory != V4L2_MEMORY_MMAP ||
            b->index >= o.granted)
            return fail(EINVAL);
        describeBuffer(o, b->index, b);
        return 0;
    }
    case VIDIOC_QBUF: return queueBuffer(o, static_cast<const v4l2_buffer*>(arg));
    case VIDIOC_DQBUF: return dequeueBuffer(o, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        // STREAMON and STREAMOFF take a pointer to the buffer type as an int.
        if (*static_cast<const int*>(arg) != V4L2_BUF_TYPE_VIDEO_OUTPUT) return fail(EINVAL);
        if (req == VIDIOC_STREAMON) {
            if (o.granted == 0) return fail(EINVAL);
            o.streaming = true;
            return 0;
        }
        // STREAMOFF hands every queued buffer back without DQBUF; the buffers stay granted and can
        // be queued again.
        o.streaming = false;
        o.queue.clear();
        for (Buffer& b : o.bufs) b.queued = false;
        return 0;
    }
    default: return fail(ENOTTY);
    }
}

// When TakeFault reports a fault for the word, the failure is logged and errno set to EIO; the
// caller then returns -1.
bool injected(const std::string& device, const char* word) {
    if (!TakeFault(device, word)) return false;
    LogRequest(device, std::string(word) + " failed (injected)");
    errno = EIO;
    return true;
}

}  // namespace

void SetVideoOutGrant(int count) {
    std::lock_guard<std::mutex> g(g_mu);
    g_grant = count;
}

std::vector<ShownFrame> VideoOutShown(const std::string& devPath) {
    std::lock_guard<std::mutex> g(g_mu);
    // Only the last path component is used, so any path ending in "video2" names the same device.
    const auto it = g_shown.find(deviceOf(devPath));
    return it == g_shown.end() ? std::vector<ShownFrame>()
                               : std::vector<ShownFrame>(it->second.begin(), it->second.end());
}

bool ReadShownFrame(const std::string& devPath, ShownFrame* frame) {
    std::ifstream in(BoardPath("/vboard/" + deviceOf(devPath) + ".frame"), std::ios::binary);
    std::string tag;
    // in.get() must consume exactly the one newline after the header; zero sizes or a pitch below
    // the width are rejected.
    if (!(in >> tag >> frame->width >> frame->height >> frame->pitch) || tag != "NV12" ||
        in.get() != '\n' || frame->pitch < frame->width || frame->width == 0 || frame->height == 0)
        return false;
    frame->nv12.assign(size_t(frame->pitch) * frame->height * 3 / 2, 0);
    in.read(reinterpret_cast<char*>(frame->nv12.data()), std::streamsize(frame->nv12.size()));
    // A file shorter than its header promises gives false.
    return size_t(in.gcount()) == frame->nv12.size();
}

int VideoOutOpens() {
    std::lock_guard<std::mutex> g(g_mu);
    return g_opens;
}

int VideoOutDescriptors() {
    std::lock_guard<std::mutex> g(g_mu);
    return int(g_outs.size());
}

int VideoOutMappings() {
    std::lock_guard<std::mutex> g(g_mu);
    return int(g_maps.size());
}

void ResetVideoOut() {
    std::lock_guard<std::mutex> g(g_mu);
    // The real descriptors are closed as well, and all counters return to 0.
    for (auto& [fd, o] : g_outs) {
        releaseBuffers(o);
        ::close(fd);
    }
    g_outs.clear();
    g_maps.clear();
    g_shown.clear();
    g_grant = 0;
    g_opens = 0;
}

}  // namespace vboard

namespace board {

int VideoOutOpen(const char* devPath) {
    const std::string device = vboard::deviceOf(devPath);
    // The fault check comes before the real open, so an injected failure leaves no descriptor
    // behind.
    if (vboard::injected(device, "open")) return -1;
    const int fd = ::open(BoardPath(devPath).c_str(), O_RDWR);
    if (fd < 0) return -1;
    std::lock_guard<std::mutex> g(vboard::g_mu);
    vboard::Output& o = vboard::g_outs[fd];
    // The slot is reset to a fresh driver, since a descriptor number may be reused after a close.
    o = vboard::Output{};
    o.device = device;
    o.fmt = vboard::driverFormat();
    ++vboard::g_opens;
    return fd;
}

int VideoOutIoctl(int fd, unsigned long request, void* arg) {
    std::string device;
    {
        std::lock_guard<std::mutex> g(vboard::g_mu);
        const auto it = vboard::g_outs.find(fd);
        if (it == vboard::g_outs.end()) return vboard::fail(EBADF);
        device = it->second.device;
    }
    // The lock is dropped across the fault check, so the descriptor is looked up again afterwards;
    // a close in between gives EBADF.
    for (const vboard::Word& w : vboard::kWords)
        if (w.request == request && vboard::injected(device, w.word)) return -1;
    std::lock_guard<std::mutex> g(vboard::g_mu);
    const auto it = vboard::g_outs.find(fd);
    if (it == vboard::g_outs.end()) return vboard::fail(EBADF);
    return vboard::request(it->second, request, arg);
}

void* VideoOutMap(int fd, size_t length, off_t offset) {
    std::string device;
    {
        std::lock_guard<std::mutex> g(vboard::g_mu);
        const auto it = vboard::g_outs.find(fd);
        if (it == vboard::g_outs.end()) {
            errno = EBADF;
            return nullptr;
        }
        device = it->second.device;
    }
    if (vboard::injected(device, "mmap")) return nullptr;
    std::lock_guard<std::mutex> g(vboard::g_mu);
    vboard::Output& o = vboard::g_outs[fd];
    // A buffer matches by the exact offset QUERYBUF gave and a length no larger than its own; no
    // real mapping is made, and the buffer's own memory is returned, the same address on every
    // call.
    for (uint32_t i = 0; i < o.granted; ++i) {
        vboard::Buffer& b = o.bufs[i];
        if (b.mem && off_t(b.offset) == offset && length <= b.length) {
            vboard::g_maps[b.mem] = device;
            return b.mem;
        }
    }
    errno = EINVAL;
    return nullptr;
}

int VideoOutUnmap(void* addr, size_t) {
    std::string device;
    {
        std::lock_guard<std::mutex> g(vboard::g_mu);
        const auto it = vboard::g_maps.find(addr);
        if (it == vboard::g_maps.end()) return vboard::fail(EINVAL);
        device = it->second;
    }
    if (vboard::injected(device, "munmap")) return -1;
    std::lock_guard<std::mutex> g(vboard::g_mu);
    // Only the record is removed; the memory stays allocated until REQBUFS or close releases the
    // buffers.
    vboard::g_maps.erase(addr);
    return 0;
}

int VideoOutClose(int fd) {
    std::string device;
    {
        std::lock_guard<std::mutex> g(vboard::g_mu);
        const auto it = vboard::g_outs.find(fd);
        if (it == vboard::g_outs.end()) return vboard::fail(EBADF);
        device = it->second.device;
    }
    if (vboard::injected(device, "close")) return -1;
    std::lock_guard<std::mutex> g(vboard::g_mu);
    const auto it = vboard::g_outs.find(fd);
    if (it == vboard::g_outs.end()) return vboard::fail(EBADF);
    // Buffers are freed before the descriptor is forgotten and the real file closed.
    vboard::releaseBuffers(it->second);
    vboard::g_outs.erase(it);
    return ::close(fd);
}

}  // namespace board
