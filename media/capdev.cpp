// Sets up the V4L2 capture device and splits the contiguous memory block (g_CMEMBuffer) into frame
// buffers. initCaptureDevice opens the device and checks that it can stream. It selects the camera
// input, sets the standard, exposure, NV12 format and zoom crop, then requests user-pointer
// buffers and starts streaming through CaptureStreamOn. Those buffers are the pool's pairs of a
// capture frame and a preview frame, so AssignCMEMBuf (recording) or AssignCMEMBufPlayback must
// lay out the pool first; both also place the buffers that follow the pairs (the video ring, or
// the file, resizer and decoder buffers). VerifyBlackArea, convert420sp_to_420p and the
// frame-marker helpers work on frames already in memory.
#define TRACE_TAG "CAPTURE_"
#include "media/capdev.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/camera.h"
#include "board/paths.h"
#include "board/trace.h"
#include "core/global.h"
#include "display/display_v4l2.h"
#include "media/aewb.h"
#include "recording/writer.h"

// The open capture descriptor while capture is up, -1 otherwise; CaptureStreamOn's sensor-window
// restore reads it.
int g_capture_fd = -1;
// Set by the two layout functions to the start of the block (recording) or to the playback buffers
// placed after the last pair.
uint8_t* g_CaptureBuffer = nullptr;
uint8_t* g_FileBuffer = nullptr;
uint8_t* g_RszBuffer = nullptr;
uint8_t* g_VDecBuffer[9] = {};
uint8_t* g_VDecTmpBuffer[2] = {};

namespace {

// Used only in messages; the device itself is opened through board::CameraOpen.
constexpr char kCaptureDevice[] = "/dev/video0";

// The video ring must hold more than the room one element may take.
constexpr size_t kMinVideoRing = 2 * VIDEO_MAX_ENCODE_BYTES;

// The playback buffers behind the pairs: the file buffer, the resizer
// buffer at +0x80000, then nine decoder frames and two decoder scratch
// buffers from +0x140000, all this far apart.
constexpr size_t kDecoderSpacing = 3523616;
// The room playback needs after the last pair: 0x140000 + 11 x 3523616 = 1310720 + 38759776 =
// 40070496 bytes.
constexpr size_t kPlaybackBytes = 0x140000 + 11 * kDecoderSpacing;

// Rounds up to a multiple of 32, e.g. 1000 -> 1024, while 1440 stays 1440.
size_t round32(size_t n) { return (n + 31) & ~size_t(31); }

// Size of an NV12 frame whose line pitch is the width rounded to 32, e.g. 1920 x 1080: 1080 x 1920
// x 3 / 2 = 3110400 bytes.
size_t frameBytes(int width, int height) {
    return size_t(height) * round32(size_t(width)) * 3 / 2;
}

int request(int fd, unsigned long req, void* arg) { return board::CameraIoctl(fd, req, arg); }

// Reads errno when called, so it must come right after the failing request, before any other call
// that may set it.
const char* why() { return std::strerror(errno); }

// Lays out the pairs from `start`, each frame cleared to black. Returns the
// end of the last pair, or nullptr (pool cleared) when they would pass
// `limit`.
uint8_t* layPairs(PCapBuf_t pool, uint8_t* start, const uint8_t* limit, int width, int height,
                  int displayWidth, int displayHeight) {
    *pool = CapBuf_t{};
    // Rounding the capture frame keeps the preview frame on a 32-byte boundary, and rounding the
    // preview keeps the next pair aligned when `start` is.
    const size_t capture = round32(frameBytes(width, height));
    const size_t pair = capture + round32(frameBytes(displayWidth, displayHeight));
    // The pool is cleared before this check, so a refusal leaves bufCnt at 0 and no stale
    // pointers; all CAPTURE_BUFFER_COUNT pairs must fit or none are laid.
    if (width <= 0 || height <= 0 || displayWidth <= 0 || displayHeight <= 0 || limit < start ||
        size_t(limit - start) / CAPTURE_BUFFER_COUNT < pair)
        return nullptr;
    uint8_t* p = start;
    for (int i = 0; i < CAPTURE_BUFFER_COUNT; ++i, p += pair) {
        pool->pCapBuf[i] = p;
        pool->pPrevBuf[i] = p + capture;
        Display_v4l2_clear(pool->pCapBuf[i], width, height);
        Display_v4l2_clear(pool->pPrevBuf[i], displayWidth, displayHeight);
        DBG("[%d] CapBuf %p, PrevBuf %p\n", i, static_cast<void*>(pool->pCapBuf[i]),
            static_cast<void*>(pool->pPrevBuf[i]));
        ++pool->bufCnt;
    }
    return p;
}

// Stores the unrounded frame sizes; CaptureStreamOn adds them to get the length of each queued
// buffer.
void storeSizes(PCapBuf_t pool, int width, int height, int displayWidth, int displayHeight) {
    pool->szCapBuf = frameBytes(width, height);
    pool->szPrevBuf = frameBytes(displayWidth, displayHeight);
}

// initCaptureDevice steps 2 and 3: a streaming capture device, its camera
// input selected.
int checkDeviceAndInput(int fd) {
    v4l2_capability cap{};
    if (request(fd, VIDIOC_QUERYCAP, &cap) < 0) {
        if (errno == EINVAL)
            ERR("%s is no V4L2 device\n", kCaptureDevice);
        else
            ERR("Failed VIDIOC_QUERYCAP on %s (%s)\n", kCaptureDevice, why());
        return -1;
    }
    if (!(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE)) {
        ERR("%s is no video capture device\n", kCaptureDevice);
        return -1;
    }
    if (!(cap.capabilities & V4L2_CAP_STREAMING)) {
        ERR("%s does not support streaming i/o\n", kCaptureDevice);
        return -1;
    }
    v4l2_input input{};
    // Walks the inputs from index 0 until the driver rejects an index (the list is exhausted) or a
    // camera input carries CAPTURE_INPUT_NAME.
    for (;; ++input.index) {
        if (request(fd, VIDIOC_ENUMINPUT, &input) < 0) {
            ERR("Camera input not found (%s)\n", why());
            return -1;
        }
        if (input.type == V4L2_INPUT_TYPE_CAMERA &&
            std::strcmp(reinterpret_cast<const char*>(input.name), CAPTURE_INPUT_NAME) == 0)
            break;
    }
    int index = int(input.index);
    if (request(fd, VIDIOC_S_INPUT, &index) < 0) {
        ERR("Failed to set video input to %d (%s)\n", index, why());
        return -1;
    }
    // Reads the input back, because a successful S_INPUT alone is not taken as proof of the
    // switch.
    int selected = -1;
    if (request(fd, VIDIOC_G_INPUT, &selected) < 0) {
        ERR("Failed to retrieve video input setting\n");
        return -1;
    }
    if (selected != index) {
        DBG("Attempted to set video input to %d, but it still has asetting of %d\n", index,
            selected);
        return -1;
    }
    return 0;
}

// initCaptureDevice steps 4 to 8: standard, exposure, format and crop.
int setStandardFormatAndCrop(int fd, int width, int height, int zoom) {
    // The standard follows the size (4:3 or 16:9), and the exposure follows the standard: 200 for
    // 4:3, 1110 otherwise.
    v4l2_std_id standard = GetStandard(width, height);
    if (request(fd, VIDIOC_S_STD, &standard) < 0) {
        ERR("VIDIOC_S_STD failed on %s (%s)\n", kCaptureDevice, why());
        return -1;
    }
    v4l2_control exposure{CAPTURE_CID_EXPOSURE, GetExposure(standard)};
    if (request(fd, VIDIOC_S_CTRL, &exposure) < 0) {
        ERR("VIDIOC_S_CTRL failed %d, %s\n", errno, why());
        return -1;
    }
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (request(fd, VIDIOC_G_FMT, &fmt) < 0) {
        ERR("VIDIOC_G_FMT failed %d, %s\n", errno, why());
        return -1;
    }
    // NV12 with the pitch rounded to 32, e.g. width 1000 gives pitch 1024 and, at height 600,
    // sizeimage 1024 x 600 x 3 / 2 = 921600.
    const uint32_t pitch = uint32_t(round32(size_t(width)));
    fmt.fmt.pix.width = uint32_t(width);
    fmt.fmt.pix.height = uint32_t(height);
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    fmt.fmt.pix.bytesperline = pitch;
    fmt.fmt.pix.sizeimage = pitch * uint32_t(height) * 3 / 2;
    // TRY_FMT lets the driver adjust the request without applying it; a changed width or height is
    // refused here before S_FMT commits anything.
    if (request(fd, VIDIOC_TRY_FMT, &fmt) < 0) {
        ERR("VIDIOC_TRY_FMT failed %d, %s\n", errno, why());
        return -1;
    }
    if (fmt.fmt.pix.width != uint32_t(width) || fmt.fmt.pix.height != uint32_t(height)) {
        ERR("Failed to set resolution %d x %d (%d x %d)\n", width, height, int(fmt.fmt.pix.width),
            int(fmt.fmt.pix.height));
        return -1;
    }
    if (request(fd, VIDIOC_S_FMT, &fmt) < 0) {
        ERR("VIDIOC_S_FMT failed %d, %s\n", errno, why());
        return -1;
    }
    // An out-of-range zoom makes SetDigitalZoom return 0, so it does not fail initialisation.
    if (SetDigitalZoom(fd, width, height, zoom) < 0) {
        ERR("SetDigitalZoom() failed %d, %s\n", errno, why());
        return -1;
    }
    return 0;
}

// initCaptureDevice step 9: the pool's buffers, queued, and streaming.
int requestBuffersAndStream(int fd, PCapBuf_t pool, int dropCnt) {
    // USERPTR: the driver allocates nothing and captures into the pool's memory, one buffer per
    // laid pair.
    v4l2_requestbuffers req{};
    req.count = uint32_t(pool->bufCnt);
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_USERPTR;
    if (request(fd, VIDIOC_REQBUFS, &req) < 0) {
        ERR("VIDIOC_REQBUFS failed on %s (%s)\n", kCaptureDevice, why());
        return -1;
    }
    DBG("%d capture buffers were successfully allocated.\n", int(req.count));
    // Receiving fewer buffers than pairs is a failure, and so is a failure to queue and start
    // streaming; both report as lack of buffer memory.
    if (req.count < uint32_t(pool->bufCnt) || CaptureStreamOn(fd, pool, dropCnt) < 0) {
        ERR("Insufficient buffer memory on %s\n", kCaptureDevice);
        return -1;
    }
    return 0;
}

// A row gives the crop sizes for zoom 2, 3 and 4 when the capture width is either of its two
// widths; only width and height of each rect are used.
struct ZoomRow {
    int widths[2];  // capture widths the row is for
    v4l2_rect crop[3];  // zoom 2, 3, 4 (width and height)
};
constexpr ZoomRow kZoom[] = {
    {{2176, 640}, {{0, 0, 1536, 1152}, {0, 0, 1344, 1008}, {0, 0, 1088, 816}}},
    {{1920, 1280}, {{0, 0, 1536, 864}, {0, 0, 1280, 720}, {0, 0, 1024, 576}}},
    {{1440, 1440}, {{0, 0, 1152, 864}, {0, 0, 960, 720}, {0, 0, 768, 576}}},
};

// Centred, with an even offset: ((bounds - size) / 2 + 1) rounded down to even.
int32_t centred(uint32_t bounds, uint32_t size) {
    // E.g. bounds 2176 and size 1536: (640 / 2 + 1) & ~1 = 320; bounds 1632 and size 1152: (240 +
    // 1) & ~1 = 240.
    return ((int32_t(bounds) - int32_t(size)) / 2 + 1) & ~1;
}

// Reads one 32-bit word from the middle of every lineStep-th line of a band; on the first word
// that differs from `expected` it reports the line, address and value and returns false.
bool bandClean(const uint8_t* band, size_t pitch, int lines, int lineStep, uint32_t expected,
               int* line, const uint8_t** at, uint32_t* found) {
    for (int l = 0; l < lines; l += lineStep) {
        uint32_t word;
        std::memcpy(&word, band + size_t(l) * pitch + pitch / 2, sizeof word);
        if (word != expected) {
            *line = l;
            *at = band + size_t(l) * pitch + pitch / 2;
            *found = word;
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns the open descriptor, or -1 after closing it when any step fails; the pool must already
// be laid out, since its pointers are queued here.
int initCaptureDevice(PCapBuf_t pCapBuf, int captureWidth, int captureHeight, int zoom,
                      int dropCnt) {
    DBG("captureWidth = %d, captureHeight = %d\n", captureWidth, captureHeight);
    const int fd = board::CameraOpen(board::CameraDevice::Capture);
    if (fd < 0) {
        ERR("Cannot open %s (%s)\n", kCaptureDevice, why());
        return -1;
    }
    g_capture_fd = fd;  // the sensor window's restore in CaptureStreamOn uses it
    if (checkDeviceAndInput(fd) < 0 ||
        setStandardFormatAndCrop(fd, captureWidth, captureHeight, zoom) < 0 ||
        requestBuffersAndStream(fd, pCapBuf, dropCnt) < 0) {
        // Nobody else gets this descriptor: close it here.
        board::CameraClose(fd);
        g_capture_fd = -1;
        return -1;
    }
    DBG("End of initCapturedDevice\n");
    return fd;
}

// Stops streaming and closes the device; failures are only logged. g_capture_fd is cleared only
// when it holds this descriptor.
void cleanupCaptureDevice(int fd) {
    DBG(" %s()\n", __func__);
    if (CaptureStreamOff(fd) < 0) ERR("VIDIOC_STREAMOFF failed (%s)\n", why());
    if (board::CameraClose(fd) < 0) ERR("Failed to close capture device (%s)\n", why());
    if (fd == g_capture_fd) g_capture_fd = -1;
    DBG("~%s(%d)\n", __func__, fd);
}

// The third argument (the drop count) is ignored. The sensor's visible area is restored first when
// the position file exists.
int CaptureStreamOn(int fd, PCapBuf_t pCapBuf, int) {
    if (BoardFileExists(SENSOR_POSITION_FILE)) aewb_set_sensor_visible_area();
    const int count = pCapBuf->bufCnt < CAPTURE_BUFFER_COUNT ? pCapBuf->bufCnt : CAPTURE_BUFFER_COUNT;
    int queued = 0;
    // Queues pairs in order and stops at the first missing pointer or refused buffer; `queued`
    // counts only the accepted ones.
    for (int i = 0; i < count; ++i, ++queued) {
        if (!pCapBuf->pCapBuf[i]) {
            ERR("CapBuf[%d] is not allocated\n", i);
            break;
        }
        DBG("Capture driver buffer %d at virtual address %#lx\n", i,
            reinterpret_cast<unsigned long>(pCapBuf->pCapBuf[i]));
        v4l2_buffer_ex buf{};
        buf.index = uint32_t(i);
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_USERPTR;
        buf.m.userptr = reinterpret_cast<unsigned long>(pCapBuf->pCapBuf[i]);
        // One driver buffer covers the pair: its length is the stored capture size plus the stored
        // preview size.
        buf.length = uint32_t(pCapBuf->szCapBuf + pCapBuf->szPrevBuf);
        if (request(fd, VIDIOC_QBUF_EX, &buf) < 0) {
            ERR("VIODIC_QBUF failed (%s)\n", why());
            break;
        }
    }
    DBG("Doing initCapturedDevice()\n");
    // Streaming with a pair missing would run short of it for good, and with
    // none queued no frame would ever come.
    if (queued < pCapBuf->bufCnt) return -1;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (request(fd, VIDIOC_STREAMON, &type) < 0) {
        ERR("VIDIOC_STREAMON failed on %s (%s)\n", kCaptureDevice, why());
        return -1;
    }
    return 0;
}

int CaptureStreamOff(int fd) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return request(fd, VIDIOC_STREAMOFF, &type) < 0 ? -1 : 0;
}

v4l2_std_id GetStandard(int width, int height) {
    // Only 640 x 480 and 2176 x 1632 count as 4:3; every other size gets the 16:9 standard.
    if ((width == 640 && height == 480) || (width == 2176 && height == 1632))
        return CAPTURE_STD_4_3;
    return CAPTURE_STD_16_9;
}

int GetExposure(v4l2_std_id standard) { return standard == CAPTURE_STD_4_3 ? 200 : 1110; }

// Zoom 1 crops to the full sensor bounds, except that a 1440-wide capture is limited to 1440 wide;
// zoom 2-4 takes the table row for the capture width, e.g. 1920 at zoom 3 gives 1280 x 720. With
// no matching row the crop stays at the bounds. Zoom outside 1-4 is logged and returns 0 with the
// crop unchanged.
int SetDigitalZoom(int fd, int captureWidth, int, int zoom) {
    if (zoom < 1 || zoom > 4) {
        DBG("Invalid parameter %d\n", zoom);
        return 0;
    }
    v4l2_cropcap cap{};
    cap.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (request(fd, VIDIOC_CROPCAP, &cap) < 0) {
        ERR("VIDIOC_CROPCAP failed %d, %s\n", errno, why());
        return -1;
    }
    DBG("cropCap width %d, height %d\n", int(cap.bounds.width), int(cap.bounds.height));
    v4l2_crop crop{};
    crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (request(fd, VIDIOC_G_CROP, &crop) < 0) {
        ERR("VIDIOC_G_CROP failed %d, %s\n", errno, why());
        return -1;
    }
    DBG("crop.c.width(%d), crop.c.height(%d), crop.c.left(%d), crop.c.top(%d)\n",
        int(crop.c.width), int(crop.c.height), int(crop.c.left), int(crop.c.top));
    // Starts from the full bounds so that the unzoomed and unmatched cases need no further step.
    crop.c = cap.bounds;
    if (captureWidth == 1440 && cap.bounds.width > 1440) crop.c.width = 1440;
    if (zoom > 1) {
        for (const ZoomRow& row : kZoom) {
            if (captureWidth != row.widths[0] && captureWidth != row.widths[1]) continue;
            crop.c.width = row.crop[zoom - 2].width;
            crop.c.height = row.crop[zoom - 2].height;
        }
    }
    // The crop is centred on the sensor bounds whatever its size.
    crop.c.left = centred(cap.bounds.width, crop.c.width);
    crop.c.top = centred(cap.bounds.height, crop.c.height);
    DBG("crop.c.width(%d), crop.c.height(%d), crop.c.left(%d), crop.c.top(%d)\n",
        int(crop.c.width), int(crop.c.height), int(crop.c.left), int(crop.c.top));
    if (request(fd, VIDIOC_S_CROP, &crop) < 0) {
        ERR("VIDIOC_S_CROP failed %d, %s\n", errno, why());
        return -1;
    }
    return 0;
}

// The pairs start at CAPTURE_POOL_OFFSET, and the limit keeps kMinVideoRing bytes free at the end
// of the block for the encoder's ring.
int AssignCMEMBuf(PCapBuf_t pCapBuf, int imageWidth, int imageHeight, int DisplayWidth,
                  int DisplayHeight) {
    DBG("%s(%p, %d, %d, %d, %d)\n", __func__, static_cast<void*>(pCapBuf), imageWidth,
        imageHeight, DisplayWidth, DisplayHeight);
    if (!g_CMEMBuffer) {
        ERR("Failed to allocate contiguous memory block.\n");
        return -1;
    }
    auto* block = static_cast<uint8_t*>(g_CMEMBuffer);
    g_CaptureBuffer = block;
    uint8_t* end = layPairs(pCapBuf, block + CAPTURE_POOL_OFFSET,
                            block + CMEM_BLOCK_SIZE - kMinVideoRing, imageWidth, imageHeight,
                            DisplayWidth, DisplayHeight);
    if (!end) {
        ERR("%s(): %d x %d frames do not fit the contiguous block\n", __func__, imageWidth,
            imageHeight);
        return -1;
    }
    DBG("CapBufSize: %d\n", int(end - block));
    // Recording needs more than two pairs.
    if (pCapBuf->bufCnt <= 2) {
        DBG("!%s()...bufCnt(%d)\n", __func__, pCapBuf->bufCnt);
        return -1;
    }
    storeSizes(pCapBuf, imageWidth, imageHeight, DisplayWidth, DisplayHeight);
    DBG("~%s()...bufCnt(%d)\n", __func__, pCapBuf->bufCnt);
    // All the space from the end of the last pair to the end of the block becomes the video ring;
    // the layout limit guarantees at least kMinVideoRing bytes.
    const auto ringSize = int32_t(block + CMEM_BLOCK_SIZE - end);
    SetupSharedBuffer(&g_VideoBuffer, end, ringSize, VIDEO_MAX_ENCODE_BYTES, RING_ALIGN_BYTE);
    DBG("g_VideoBuffer at %p, size %d\n", static_cast<void*>(end), int(ringSize));
    return 0;
}

// The pairs start at the beginning of the block, and kPlaybackBytes are kept free after them for
// the playback buffers.
int AssignCMEMBufPlayback(PCapBuf_t pCapBuf, int imageWidth, int imageHeight, int DisplayWidth,
                          int DisplayHeight) {
    DBG("%s()\n", __func__);
    if (!g_CMEMBuffer) {
        ERR("Failed to allocate contiguous memory block.\n");
        return -1;
    }
    auto* block = static_cast<uint8_t*>(g_CMEMBuffer);
    uint8_t* end = layPairs(pCapBuf, block, block + CMEM_BLOCK_SIZE - kPlaybackBytes, imageWidth,
                            imageHeight, DisplayWidth, DisplayHeight);
    if (!end) {
        ERR("%s(): %d x %d frames do not fit the contiguous block\n", __func__, imageWidth,
            imageHeight);
        return -1;
    }
    DBG("\nCapBufSize: %d\n", int(end - block));
    // Playback needs more than four pairs.
    if (pCapBuf->bufCnt <= 4) return -1;
    storeSizes(pCapBuf, imageWidth, imageHeight, DisplayWidth, DisplayHeight);
    // File buffer at the end of the pairs, resizer at +0x80000, then nine decoder frames and two
    // scratch buffers from +0x140000, each kDecoderSpacing apart.
    g_FileBuffer = end;
    g_RszBuffer = end + 0x80000;
    for (int i = 0; i < 9; ++i) g_VDecBuffer[i] = end + 0x140000 + size_t(i) * kDecoderSpacing;
    for (int i = 0; i < 2; ++i)
        g_VDecTmpBuffer[i] = end + 0x140000 + size_t(9 + i) * kDecoderSpacing;
    return 0;
}

// The frame is a display-sized NV12 image with the resized picture centred vertically and equal
// bands above and below, e.g. display height 1080 and resize height 720 give bands of 180 lines.
// The chroma plane starts after DisplayHeight luma lines and has half as many lines.
int VerifyBlackArea(uint8_t* virtp, int DisplayWidth, int DisplayHeight, int RszWidth,
                    int RszHeight) {
    const size_t pitch = round32(size_t(DisplayWidth));
    const int band = (DisplayHeight - RszHeight) / 2;
    uint8_t* chroma = virtp + pitch * size_t(DisplayHeight);
    // Blank the top of the picture: two luma lines and one chroma line.
    std::memset(virtp + size_t(band) * pitch, 0, 2 * round32(size_t(RszWidth)));
    std::memset(chroma + size_t(band) * pitch / 2, 0x80, round32(size_t(RszWidth)));
    // With no band above or below (equal or larger resize height), there is nothing to check.
    if (band <= 0) return 0;

    // One word in the middle of every 4th luma line and every 2nd chroma
    // line of each band.
    const size_t below = size_t(band + RszHeight);
    // Luma bands must read 0 and chroma bands 0x80808080. Chroma bands have half the lines and
    // start at half the luma line offset, since a chroma line pairs with two luma lines.
    const struct {
        const uint8_t* start;
        int lines, step;
        uint32_t expected;
    } bands[] = {
        {virtp, band, 4, 0},
        {virtp + below * pitch, band, 4, 0},
        {chroma, band / 2, 2, 0x80808080},
        {chroma + below * pitch / 2, band / 2, 2, 0x80808080},
    };
    for (const auto& b : bands) {
        int line = 0;
        const uint8_t* at = nullptr;
        uint32_t found = 0;
        if (bandClean(b.start, pitch, b.lines, b.step, b.expected, &line, &at, &found)) continue;
        DBG("Black Aread is Dirty. Line (%d), Addr(%p), (0x%x)\n", line,
            static_cast<const void*>(at), found);
        // A dirty band clears the whole display frame to black, and the function returns -1.
        Display_v4l2_clear(virtp, DisplayWidth, DisplayHeight);
        return -1;
    }
    return 0;
}

// Converts NV12 to planar I420: luma is copied as is, and the interleaved Cb/Cr bytes (luma / 2 of
// them) are split into a Cb and a Cr plane of luma / 4 each. E.g. 4 x 2: 8 luma bytes, then 4
// chroma bytes become 2 Cb and 2 Cr.
int convert420sp_to_420p(const uint8_t* srcimage, uint8_t* dstimage, int width, int height) {
    if (!srcimage) {
        std::printf("srcimage is NULL");
        return -1;
    }
    if (!dstimage) {
        std::printf("dstimage is NULL");
        return -1;
    }
    const size_t luma = size_t(width) * size_t(height);
    std::memcpy(dstimage, srcimage, luma);
    uint8_t* cb = dstimage + luma;
    uint8_t* cr = cb + luma / 4;
    for (size_t i = 0; i < luma / 2; i += 2) {
        cb[i / 2] = srcimage[luma + i];
        cr[i / 2] = srcimage[luma + i + 1];
    }
    return 0;
}

namespace {
constexpr uint32_t kStartMarker = 0xF1F2F3F4, kEndMarker = 0x1F2F3F4F;
// The end marker's word, when the buffer has one (at least two words).
uint32_t* endWord(uint32_t* pBuf, unsigned szBuf) {
    // The second-to-last word, e.g. szBuf 16 (4 words) gives index 2; below 8 bytes there is no
    // room for both markers.
    return szBuf / 4 >= 2 ? pBuf + szBuf / 4 - 2 : nullptr;
}
}  // namespace

int IsOldFrame(uint32_t* pBuf, unsigned szBuf) {
    uint32_t* end = pBuf ? endWord(pBuf, szBuf) : nullptr;
    if (!end) return 0;
    // The buffer is old if either marker is still in place; only when both words differ from the
    // markers is it taken as new.
    if (pBuf[0] != kStartMarker && *end != kEndMarker) return 0;
    ERR("Found Old Frame, SDF(%x), EDF(%x)\n", pBuf[0], *end);
    return 1;
}

// Stamps both markers, so IsOldFrame reports the buffer as old until both words have changed.
int TouchOldFrame(uint32_t* pBuf, unsigned szBuf) {
    uint32_t* end = pBuf ? endWord(pBuf, szBuf) : nullptr;
    if (!end) return 0;
    pBuf[0] = kStartMarker;
    *end = kEndMarker;
    return 0;
}
