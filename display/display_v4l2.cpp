#define TRACE_TAG "DISPALY_V4L2_"
#include "display/display_v4l2.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/clock.h"
#include "board/trace.h"
#include "board/vout.h"
#include "core/global.h"
#include "core/util.h"
#include "display/dmacopy/dm365mm.h"
#include "kit/cmem.h"

namespace {

constexpr int kTvWidth = 736;  // the composite frame; any other width is a portrait LCD
constexpr int kMappedBuffers = 3;
constexpr int kMinBuffers = 3;
// The driver's messages name this device whatever was opened.
constexpr char kDriverMessageDevice[] = "/dev/video0";

int round32(int n) { return (n + 31) & ~31; }

uint32_t memoryOf(PDisplay_Handle_t h) {
    return h->userbuf ? V4L2_MEMORY_USERPTR : V4L2_MEMORY_MMAP;
}

v4l2_buffer bufferRecord(PDisplay_Handle_t h, uint32_t index) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    b.memory = memoryOf(h);
    b.index = index;
    if (h->userbuf) {
        b.m.userptr = reinterpret_cast<unsigned long>(h->displaybufs[index]);
        b.length = h->szDisBufs[index];
    }
    return b;
}

int queue(PDisplay_Handle_t h, uint32_t index) {
    v4l2_buffer b = bufferRecord(h, index);
    return board::VideoOutIoctl(h->fd, VIDIOC_QBUF, &b);
}

// The index of the buffer the driver hands back, or -1 (errno set).
int dequeue(PDisplay_Handle_t h) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    b.memory = memoryOf(h);
    if (board::VideoOutIoctl(h->fd, VIDIOC_DQBUF, &b) < 0) return -1;
    if (b.index >= uint32_t(kMaxDisplayBuffers) || !h->displaybufs[b.index]) {
        errno = EINVAL;  // a buffer we never gave it
        return -1;
    }
    return int(b.index);
}

// Requests the buffers: how many to use, or -1 (reported).
int requestBuffers(PDisplay_Handle_t h) {
    v4l2_requestbuffers req{};
    req.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    req.memory = memoryOf(h);
    req.count = h->userbuf ? uint32_t(std::max(h->userbuf->numDisBufs, 0)) : kMappedBuffers;
    if (board::VideoOutIoctl(h->fd, VIDIOC_REQBUFS, &req) < 0) {
        ERR("VIDIOC_REQBUFS failed on %s (%s)\n", kDriverMessageDevice, std::strerror(errno));
        return -1;
    }
    // Never more than the set holds, nor than the object can keep.
    uint32_t usable = std::min(req.count, uint32_t(kMaxDisplayBuffers));
    if (h->userbuf) usable = std::min(usable, uint32_t(h->userbuf->numDisBufs));
    if (usable < kMinBuffers) {
        ERR("Insufficient buffer memory on %s\n", kDriverMessageDevice);
        return -1;
    }
    DBG("%d display buffers were successfully allocated.\n", int(usable));
    return int(usable);
}

// Takes buffer i (the set's, or the driver's mapped), clears it and queues
// it. -1 (reported) stops the creation.
int prepareBuffer(PDisplay_Handle_t h, int i, int width, int height) {
    uint8_t* addr = nullptr;
    uint32_t size = 0;
    if (h->userbuf) {
        addr = h->userbuf->displaybufs[i];
        size = h->userbuf->szDisBufs[i];
    } else {
        v4l2_buffer b = bufferRecord(h, uint32_t(i));
        if (board::VideoOutIoctl(h->fd, VIDIOC_QUERYBUF, &b) < 0) {
            ERR("VIODIC_QBUF failed (%s)\n", std::strerror(errno));
            return -1;
        }
        addr = static_cast<uint8_t*>(board::VideoOutMap(h->fd, b.length, off_t(b.m.offset)));
        if (!addr) {
            ERR("Failed to mmap buffer (%s)\n", std::strerror(errno));
            return -1;
        }
        size = b.length;
    }
    h->displaybufs[i] = addr;  // kept at once: delete unmaps every mapped buffer
    h->szDisBufs[i] = size;
    Display_v4l2_clear(addr, width, height);
    DBG("buffer %d: size %u, virtual %p, physical 0x%08lx\n", i, size, static_cast<void*>(addr),
        CMEM_getPhys(addr));
    if (queue(h, uint32_t(i)) < 0) {
        ERR("VIODIC_QBUF failed (%s)\n", std::strerror(errno));
        return -1;
    }
    ++h->numDisBufs;
    return 0;
}

PDisplay_Handle_t failCreate(PDisplay_Handle_t h) {
    Display_v4l2_delete(h);
    return nullptr;
}

}  // namespace

PDisplay_v4l2_buf_t Display_v4l2_alloc(int maxwidth, int maxheight, int cnt) {
    auto* set = static_cast<PDisplay_v4l2_buf_t>(std::calloc(1, sizeof(Display_v4l2_buf_t)));
    if (!set) {
        ERR("failed to malloc()\n");
        return nullptr;
    }
    // The driver's image is pitch x height x 3 / 2 bytes: lines rounded up
    // to 32 bytes, so the display never reads past a buffer.
    const size_t size = size_t(round32(maxwidth)) * size_t(std::max(maxheight, 0)) * 3 / 2;
    for (int i = 0; i < std::min(cnt, kMaxDisplayBuffers); ++i) {
        void* p = CMEM_alloc(size, &CMEM_HEAP_NONCACHED);
        if (!p) {
            ERR("failed to CMEM_alloc()\n");
            break;
        }
        set->displaybufs[i] = static_cast<uint8_t*>(p);
        set->szDisBufs[i] = uint32_t(size);
        ++set->numDisBufs;
    }
    return set;
}

void Display_v4l2_free(PDisplay_v4l2_buf_t buf) {
    if (!buf) return;
    for (uint8_t*& p : buf->displaybufs) {
        if (p) CMEM_free(p, &CMEM_HEAP_NONCACHED);
        p = nullptr;
    }
    std::free(buf);
}

int GetFieldInfo(int, int height) {
    return height == 480 ? V4L2_FIELD_INTERLACED : V4L2_FIELD_NONE;
}

int Display_v4l2_config(int fd, int width, int height) {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    if (board::VideoOutIoctl(fd, VIDIOC_G_FMT, &fmt) < 0) {
        ERR("Failed to determine video display format\n");
        return -1;
    }
    v4l2_pix_format& pix = fmt.fmt.pix;
    DBG("1. Video output set to size %dx%d pitch %d imageSize %d\n", int(pix.width),
        int(pix.height), int(pix.bytesperline), int(pix.sizeimage));
    pix.pixelformat = V4L2_PIX_FMT_NV12;
    if (width > 0 && uint32_t(width) <= pix.width) pix.width = uint32_t(width);
    if (height > 0 && uint32_t(height) <= pix.height) pix.height = uint32_t(height);
    pix.bytesperline = uint32_t(round32(width));
    pix.sizeimage = pix.bytesperline * uint32_t(height) * 3 / 2;
    pix.field = uint32_t(GetFieldInfo(width, height));
    DBG("2. Video output set to size %dx%d pitch %d imageSize %d\n", int(pix.width),
        int(pix.height), int(pix.bytesperline), int(pix.sizeimage));
    if (board::VideoOutIoctl(fd, VIDIOC_S_FMT, &fmt) < 0) {
        ERR("Failed VIDIOC_S_FMT (%s)\n", std::strerror(errno));
        return -1;
    }
    return 0;
}

namespace {

// Streaming on or off, unless it already is.
int setStreaming(PDisplay_Handle_t h, int on) {
    if (h->started == on) return 0;
    int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    if (board::VideoOutIoctl(h->fd, on ? VIDIOC_STREAMON : VIDIOC_STREAMOFF, &type) < 0) {
        ERR("%s failed (%s)\n", on ? "VIDIOC_STREAMON" : "VIDIOC_STREAMOFF", std::strerror(errno));
        return -1;
    }
    h->started = on;
    return 0;
}

}  // namespace

int Display_v4l2_streamon(PDisplay_Handle_t h) { return setStreaming(h, 1); }

int Display_v4l2_streamoff(PDisplay_Handle_t h) { return setStreaming(h, 0); }

PDisplay_Handle_t Display_v4l2_create(const char* displayDevice, int width, int height,
                                      PDisplay_v4l2_buf_t userbuf) {
    auto* h = new (std::nothrow) Display_Handle_t;
    if (!h) {
        ERR("Failed to allocate space for Display Object\n");
        return nullptr;
    }
    if (std::strcmp(displayDevice, "/dev/video2") != 0 &&
        std::strcmp(displayDevice, "/dev/video3") != 0) {
        ERR("%s not a display device\n", displayDevice);
        return failCreate(h);
    }
    h->fd = board::VideoOutOpen(displayDevice);
    if (h->fd < 0) {
        ERR("Cannot open %s (%s)\n", displayDevice, std::strerror(errno));
        return failCreate(h);
    }
    if (Display_v4l2_config(h->fd, width, height) < 0) {
        ERR("failed to Display_v4l2_config(%d, %d, %d)\n", h->fd, width, height);
        return failCreate(h);
    }
    h->userbuf = userbuf;
    const int count = requestBuffers(h);
    if (count < 0) return failCreate(h);
    for (int i = 0; i < count; ++i)
        if (prepareBuffer(h, i, width, height) < 0) return failCreate(h);
    if (Display_v4l2_streamon(h) < 0) {
        ERR("VIDIOC_STREAMON failed on %s (%s)\n", displayDevice, std::strerror(errno));
        return failCreate(h);
    }
    for (int i = 0; i < count; ++i) {  // once round the queue
        const int index = dequeue(h);
        if (index < 0) {
            ERR("VIDIOC_DQBUF failed (%s)\n", std::strerror(errno));
            continue;
        }
        if (queue(h, uint32_t(index)) < 0) ERR("VIDIOC_QBUF failed (%s)\n", std::strerror(errno));
    }
    h->width = width;
    h->height = height;
    h->bRunning.store(1, std::memory_order_release);
    const int err = pthread_create(&h->ThreadId, nullptr, DisplayThread, h);
    if (err != 0) {
        ERR("Failed to pthread_create()... DisplayThread thread, %d\n", err);
        h->ThreadId = 0;
        return failCreate(h);
    }
    return h;
}

int Display_v4l2_delete(PDisplay_Handle_t h) {
    DBG(" %s()\n", "Display_v4l2_delete");
    if (!h) return 0;
    int result = 0;
    if (h->ThreadId) {
        h->bRunning.store(0, std::memory_order_release);
        DBG("wait DisplayThread thread join\n");
        pthread_join(h->ThreadId, nullptr);
        h->ThreadId = 0;
    }
    if (h->fd >= 0) {
        if (Display_v4l2_streamoff(h) < 0) {
            ERR("failed to Display_v4l2_streamoff()\n");
            --result;
        }
        for (int i = 0; !h->userbuf && i < kMaxDisplayBuffers; ++i) {
            if (!h->displaybufs[i]) continue;
            if (board::VideoOutUnmap(h->displaybufs[i], h->szDisBufs[i]) < 0) {
                ERR("munmap failed (%s)\n", std::strerror(errno));
                --result;
            }
            h->displaybufs[i] = nullptr;
        }
        if (board::VideoOutClose(h->fd) < 0) {
            ERR("Failed to close capture device (%s)\n", std::strerror(errno));
            --result;
        }
        h->fd = -1;
    }
    delete h;
    DBG("~%s()\n", "Display_v4l2_delete");
    return result;
}

int Display_v4l2_clear(uint8_t* buf, int width, int height) {
    const size_t luma = size_t(width) * size_t(height);
    std::memset(buf, 0, luma);
    std::memset(buf + luma, 0x80, luma / 2);
    return 0;
}

int Display_v4l2_Update(PDisplay_Handle_t h, uint8_t* buf) {
    uint8_t* none = nullptr;
    h->DisplaySrcBuf.compare_exchange_strong(none, buf, std::memory_order_acq_rel);
    return 0;
}

int Display_v4l2_clear_all(PDisplay_Handle_t h) {
    h->CntClearAll.store(3, std::memory_order_release);
    return 0;
}

int DisplayPass(PDisplay_Handle_t h) {
    uint8_t* src = h->DisplaySrcBuf.load(std::memory_order_acquire);
    if (!src && h->CntClearAll.load(std::memory_order_acquire) == 0) {
        ws_msleep(50);
        return 0;
    }
    // A portrait LCD's source frame is the display turned: its height wide.
    const bool straight = h->width == kTvWidth;
    const int srcWidth = straight ? h->width : h->height;
    const int srcHeight = straight ? h->height : h->width;
    const int index = dequeue(h);
    if (index < 0) {
        ERR("VIDIOC_DQBUF failed (%s)\n", std::strerror(errno));
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
        return -1;
    }
    uint8_t* dst = h->displaybufs[index];
    if (h->CntClearAll.load(std::memory_order_acquire) > 0) {
        Display_v4l2_clear(dst, srcWidth, srcHeight);
        h->CntClearAll.fetch_sub(1, std::memory_order_acq_rel);
    } else {
        const int copied = straight ? DM365MM_videocopy(dst, src, srcWidth, srcHeight)
                                    : DM365MM_videocopyR(dst, src, srcWidth, srcHeight);
        // The buffer keeps its last picture; say so once, not every frame.
        if (copied != 0 && !h->copyFailed)
            ERR("failed to copy the frame %dx%d into display buffer %d\n", srcWidth, srcHeight,
                index);
        h->copyFailed = copied != 0;
    }
    h->DisplaySrcBuf.store(nullptr, std::memory_order_release);  // the slot is free again
    if (queue(h, uint32_t(index)) < 0) {
        ERR("VIDIOC_QBUF failed (%s)\n", std::strerror(errno));
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
        return -1;
    }
    return 0;
}

void* DisplayThread(void* arg) {
    auto* h = static_cast<PDisplay_Handle_t>(arg);
    DBG(" %s()\n", "DisplayThread");
    h->DisplaySrcBuf.store(nullptr, std::memory_order_release);
    while (!gblGetShutdown() && h->bRunning.load(std::memory_order_acquire))
        if (DisplayPass(h) < 0) break;
    DBG("~%s()\n", "DisplayThread");
    return nullptr;
}
