// The camera side of the board: the V4L2 capture device "/dev/video0", the
// image pipe's previewer and resizer (board/ipipe.h) and the H3A statistics
// engine (board/h3a.h). All four are opened, driven by requests and closed
// through the one seam below; this header also holds the capture device's
// own records: the buffer record that carries the accelerometer sample taken
// with each frame, the sensor controls and the two video standards.
#pragma once

#include <linux/videodev2.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace board {

enum class CameraDevice { Capture, Previewer, Resizer, Statistics };

inline const char* CameraDevicePath(CameraDevice device) {
    switch (device) {
    case CameraDevice::Capture: return "/dev/video0";
    case CameraDevice::Previewer: return "/dev/davinci_previewer";
    case CameraDevice::Resizer: return "/dev/davinci_resizer";
    case CameraDevice::Statistics: return "/dev/dm365_aew";
    }
    return "";
}

// Opens the device read-write. Returns the descriptor or -1 (errno set).
int CameraOpen(CameraDevice device);
// One driver request on a descriptor from CameraOpen: the driver's result
// (never negative on success), or -1 with errno.
int CameraIoctl(int fd, unsigned long request, void* arg);
// A read of the statistics engine (the physical address of the buffer just
// filled). Bytes read, or -1 with errno.
ssize_t CameraRead(int fd, void* buf, size_t size);
int CameraClose(int fd);  // 0 or -1

}  // namespace board

// The accelerometer sample the capture driver takes with each frame, milli-g.
struct bma2x2acc {
    int16_t x, y, z;
};

// The capture driver's buffer record: the board kernel's V4L2 buffer record
// with the accelerometer sample appended (76 bytes on the board). The user
// pointer is as wide as a pointer, so the layout holds only on the board.
struct v4l2_buffer_ex {
    uint32_t index;
    uint32_t type;  // V4L2_BUF_TYPE_VIDEO_CAPTURE
    uint32_t bytesused;
    uint32_t flags;
    uint32_t field;
    struct {
        int32_t tv_sec, tv_usec;  // capture time, the board's wall clock
    } timestamp;
    v4l2_timecode timecode;
    uint32_t sequence;
    uint32_t memory;  // V4L2_MEMORY_USERPTR
    union {
        uint32_t offset;
        unsigned long userptr;
    } m;
    uint32_t length;
    uint32_t input;
    uint32_t reserved;
    bma2x2acc GSensor;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(v4l2_buffer_ex) == 76, "the driver's buffer record is 76 bytes");
static_assert(offsetof(v4l2_buffer_ex, GSensor) == 68);
#endif

// Queueing and dequeueing with the extended record.
inline constexpr unsigned long VIDIOC_QBUF_EX = _IOWR('V', 15, v4l2_buffer_ex);
inline constexpr unsigned long VIDIOC_DQBUF_EX = _IOWR('V', 17, v4l2_buffer_ex);

// Sensor controls (VIDIOC_S_CTRL / VIDIOC_G_CTRL).
inline constexpr uint32_t CAPTURE_CID_EXPOSURE = 0x980911;  // shutter, sensor lines
inline constexpr uint32_t CAPTURE_CID_GAIN = 0x980913;      // analogue code << 16 | AGC word
// Read-out window: setting 0 moves it one step left (up), 1 one step right
// (down); reading gives the current offset.
inline constexpr uint32_t CAPTURE_CID_HCENTER = 0x980916;
inline constexpr uint32_t CAPTURE_CID_VCENTER = 0x980917;

// The sensor's two read-out modes as video standards.
inline constexpr v4l2_std_id CAPTURE_STD_4_3 = 0x1000000000000000ULL;
inline constexpr v4l2_std_id CAPTURE_STD_16_9 = 0x0400000000000000ULL;

// The name of the capture device's camera input (type V4L2_INPUT_TYPE_CAMERA).
inline constexpr char CAPTURE_INPUT_NAME[] = "Camera";
