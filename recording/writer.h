// The shared rings between the encoders and the writer thread.
//
// A SHARED_BUFFER has one producer head (the video encoder or the speech
// thread) and two consumer tails (the writer's normal and event streams).
// Elements are built in place: the producer takes the head address, fills a
// VideoBufferElement or AudioBufferElement there with its data behind it,
// and commits the element's length. The event tail never passes the normal
// tail, and the head never comes within maxEncodeBytes of the event tail.
// Head and tail updates run under `qlock`; tails and free space are read
// without it.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/global.h"

// A ring of encoded elements. Positions are byte offsets from pBufBase.
struct SHARED_BUFFER {
    uint8_t* pBufBase;
    int32_t bufSize;
    // Written under qlock, read without it: the acquire/release pairs make
    // an element's bytes visible to the consumer that sees the new head.
    std::atomic<uint32_t> tail_normal;
    std::atomic<uint32_t> tail_event;
    std::atomic<uint32_t> head;
    uint32_t maxEncodeBytes;  // room guaranteed at every head; also the wrap margin
    uint32_t alignByte;       // data lengths are rounded up with this mask (31)
};

// The time stamp of a ring element: 32-bit seconds and microseconds, as the
// board's time value.
struct TimeVal32 {
    int32_t tv_sec;
    int32_t tv_usec;
};
inline timeval ToTimeval(TimeVal32 t) {
    return timeval{t.tv_sec, t.tv_usec};
}
inline TimeVal32 ToTimeVal32(timeval t) {
    return TimeVal32{int32_t(t.tv_sec), int32_t(t.tv_usec)};
}

// One encoded video frame; the H.264 data begin at encodedBuffer.
struct VideoBufferElement {
    TimeVal32 timestamp;  // wall-clock capture time
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t codecType;  // 5 (DCODEC_H264)
    int32_t EventType;  // carried, unused
    int32_t frameSize;  // bytes of encoded data, 1..0x100000
    int32_t frameType;  // 2 I, 3 P, 6 IDR
    int32_t frameRate;
    GSnrData_t gsnrData;
    int32_t recMode;  // 0
    uint32_t bitrate;
    int32_t reserved1[2];
    G_GPS_DATA gpsData;
    uint8_t encodedBuffer[1];
};
static_assert(sizeof(VideoBufferElement) == 104, "video element record is 104 bytes");
static_assert(offsetof(VideoBufferElement, timestamp) == 0);
static_assert(offsetof(VideoBufferElement, frameSize) == 24);
static_assert(offsetof(VideoBufferElement, frameType) == 28);
static_assert(offsetof(VideoBufferElement, gsnrData) == 36);
static_assert(offsetof(VideoBufferElement, bitrate) == 52);
static_assert(offsetof(VideoBufferElement, gpsData) == 64);
static_assert(offsetof(VideoBufferElement, encodedBuffer) == 96, "H.264 data begin at byte 96");

// One encoded 100 ms audio block; the G.711 data begin at audio_buffer.
struct AudioBufferElement {
    TimeVal32 timestamp;
    int32_t frame_size;  // bytes of encoded data (800 per block)
    int32_t reserved[5];
    uint8_t audio_buffer[1];
};
static_assert(sizeof(AudioBufferElement) == 36, "audio element record is 36 bytes");
static_assert(offsetof(AudioBufferElement, frame_size) == 8);
static_assert(offsetof(AudioBufferElement, audio_buffer) == 32, "G.711 data begin at byte 32");

// The data of an element (the bytes from its last member on).
inline uint8_t* VideoData(VideoBufferElement* e) {
    return reinterpret_cast<uint8_t*>(e) + offsetof(VideoBufferElement, encodedBuffer);
}
inline const uint8_t* VideoData(const VideoBufferElement* e) {
    return reinterpret_cast<const uint8_t*>(e) + offsetof(VideoBufferElement, encodedBuffer);
}
inline uint8_t* AudioData(AudioBufferElement* e) {
    return reinterpret_cast<uint8_t*>(e) + offsetof(AudioBufferElement, audio_buffer);
}
inline const uint8_t* AudioData(const AudioBufferElement* e) {
    return reinterpret_cast<const uint8_t*>(e) + offsetof(AudioBufferElement, audio_buffer);
}

// Consumers (GetCurTail, UpdateNextTail) and element kinds (UpdateNextTail).
enum { REC_NORMAL = 0, REC_EVENT = 1 };
enum { AV_TYPE_VIDEO = 1, AV_TYPE_AUDIO = 2 };

// The rings in use.
inline constexpr uint32_t RING_ALIGN_BYTE = 31;
inline constexpr uint32_t VIDEO_MAX_ENCODE_BYTES = 0x100000;
inline constexpr int32_t AUDIO_RING_SIZE = 0x100000;
inline constexpr uint32_t AUDIO_MAX_ENCODE_BYTES = 2048;

// A ring lies on memory aligned to RING_BASE_ALIGN, and its elements follow
// one another back to back, each a record plus its data rounded up to
// RING_ALIGN_BYTE + 1 bytes. So every record starts aligned for its widest
// field and none is ever read or written unaligned: the ARM926 does not trap
// an unaligned word access, it loads a rotated, wrong value.
inline constexpr size_t RING_BASE_ALIGN = 8;
template <class Element>
constexpr bool StaysAlignedInRing() {
    return RING_BASE_ALIGN % alignof(Element) == 0 && sizeof(Element) % alignof(Element) == 0 &&
           (RING_ALIGN_BYTE + 1) % alignof(Element) == 0;
}
static_assert(StaysAlignedInRing<VideoBufferElement>(), "video elements stay aligned");
static_assert(StaysAlignedInRing<AudioBufferElement>(), "audio elements stay aligned");

// Length of an element: its record plus the data rounded up with the mask.
constexpr uint32_t ElementLength(uint32_t recordSize, uint32_t dataLength, uint32_t alignByte) {
    return recordSize + ((dataLength + alignByte) & ~alignByte);
}
// The most data an element may carry so that the whole element fits the
// room a head position is guaranteed.
constexpr uint32_t MaxElementData(uint32_t recordSize, uint32_t maxEncodeBytes,
                                  uint32_t alignByte) {
    return (maxEncodeBytes - recordSize) & ~alignByte;
}
// The encoder's output limit for the video ring: 1,048,448 bytes.
inline constexpr uint32_t VIDEO_MAX_FRAME_BYTES =
    MaxElementData(sizeof(VideoBufferElement), VIDEO_MAX_ENCODE_BYTES, RING_ALIGN_BYTE);
static_assert(VIDEO_MAX_FRAME_BYTES == 1048448);

extern SHARED_BUFFER g_VideoBuffer;
extern SHARED_BUFFER g_AudioBuffer;

// Laying a ring and resetting its positions move the tails under the
// consumer's feet, so both are done only while the writer holds no element:
// before it starts, while it waits at start-up for the power-up sequence, or
// once it has stopped (WriterState() other than WRITER_RUNNING). Debug builds
// assert it.
//
// Lays a ring on memory (RING_BASE_ALIGN-aligned) with all positions 0.
void SetupSharedBuffer(SHARED_BUFFER* ring, void* base, int32_t size, uint32_t maxEncodeBytes,
                       uint32_t alignByte);
// Sets all three positions to 0 under qlock (entering record mode): whatever
// the ring held is abandoned.
void ResetSharedBuffer(SHARED_BUFFER* ring);

// The position after an element of `length` bytes at `pos`: 0 when fewer
// than maxEncodeBytes would remain to the end. The producer and both
// consumers step with this one rule, so a tail wraps where the head wrapped.
uint32_t NextPosition(const SHARED_BUFFER* ring, uint32_t pos, uint32_t length);

// Address where the producer may build the next element, or nullptr when
// the ring is full.
uint8_t* GetCurHead(SHARED_BUFFER* ring);
// Commits the element just built (`size` = its ElementLength). Returns 0, or
// -1 when the element was discarded: larger than maxEncodeBytes, or its
// commit would bring the head within the margin of the event tail. After a
// discard the next GetCurHead hands out the same position again; the
// producer counts the element as lost (the video encoder forces an IDR next).
int UpdateNextHead(SHARED_BUFFER* ring, uint32_t size);
// Address of the next element for consumer dataType (REC_NORMAL, REC_EVENT),
// or nullptr when it has none. The event consumer has none while its tail
// equals the normal tail.
uint8_t* GetCurTail(SHARED_BUFFER* ring, int dataType);
// Steps consumer dataType past its current element; avType AV_TYPE_VIDEO
// (1) for a video element, any other value for audio. Returns 0; an empty
// tail stays where it is.
int UpdateNextTail(SHARED_BUFFER* ring, int dataType, int avType);
// Free space before the producer reaches the event tail, in KiB.
int GetBufferFreeK(SHARED_BUFFER* ring);
// Diagnostic hook; prints nothing. Returns 0.
int PrintBufferFreeK(int frameType, SHARED_BUFFER* ring, int bitrateStatus);

// qlock: the one mutex of both rings.
int Mutex_Init();
int Mutex_Destroy();
int Mutex_Lock();
int Mutex_Unlock();

// ---------------------------------------------------------------------------
// The writer thread: drains both rings through both tails into the normal
// recordings (folder "normal", cut on the first I-frame of each new clock
// minute divisible by 5) and the event recordings ("recsw" for the record
// key, "gsnr" for the G-sensor; a trigger's window from preSec before to
// postSec after, cut at 60 s).

struct REC_STREAM;
struct TriggerList_t;
struct Trigger_t;

// The writer's run flag, owned by the capture thread; the writer runs while
// it is non-zero.
struct WRITER_CTX {
    std::atomic<int> bRunning{0};
};

// The streams of the open recordings (nullptr while closed). Written by the
// writer thread only; other threads test them to learn whether a recording
// is open.
extern std::atomic<REC_STREAM*> g_normal_data_fp, g_normal_idx_fp;
extern std::atomic<REC_STREAM*> g_event_data_fp, g_event_idx_fp;

// Whether the writer holds its normal / event data file open: a recording
// is open while its data stream is (read without a lock).
inline bool NormalDataFileOpen() { return g_normal_data_fp.load(std::memory_order_relaxed) != nullptr; }
inline bool EventDataFileOpen() { return g_event_data_fp.load(std::memory_order_relaxed) != nullptr; }

// File types of the writer and the storage manager.
enum { FILE_TYPE_NORMAL = 1, FILE_TYPE_RECSW = 2, FILE_TYPE_GSNR = 4, FILE_TYPE_PHOTO = 8 };

// What the write functions make of an element (the thread consumes or keeps
// it by this code; negative codes are errors).
enum {
    WR_ERR_SIZE = -101,     // frame size outside 1..0x100000 (system error)
    WR_ERR_TYPE = -100,     // frame type not 2, 3 or 6 (system error)
    WR_ERR_SYSTEM = -102,   // file open too long, sequence number exhausted (system error)
    WR_ERR_FILE = -1,       // file cannot be created or written (SD error)
    WR_WRITTEN = 1,         // written: normal phase or pre-event
    WR_POST = 2,            // written in a post-event window
    WR_NOT_YET = 3,         // not in an event window yet
    WR_CLOSED = 4,          // closed because the run is closing, or too old for any window
    WR_AUDIO = 6,           // audio written
    WR_NO_FILE_CLOSING = 8, // no file created: the run is closing
    WR_P_SKIPPED = 9,       // P-frame not recorded (no file open, or parking mode)
    WR_KEEP = 10,           // file being cut, waiting for the other medium, or no file yet
    WR_NORMAL_FULL = 11,    // normal folder full
    WR_NOT_RECORDED = 12,   // stream not recorded in this recording mode
    WR_CARD_FULL = 13,      // the card is full: file closed, or folder full for a new one
};

// Writes one element to its stream's file; returns a WR_* code.
int VideoWrite_normal(VideoBufferElement* video, TriggerList_t* list, Trigger_t* trigger);
int VideoWrite_event(VideoBufferElement* video, TriggerList_t* list, Trigger_t* trigger);
int AudioWrite_normal(AudioBufferElement* audio);
int AudioWrite_event(AudioBufferElement* audio, TriggerList_t* list, Trigger_t* trigger);

// Opens a recording pair for the first frame at `tv`: FILE_TYPE_NORMAL, _RECSW
// or _GSNR. A name already on the card is never overwritten: the recording
// takes the next sequence number. Returns 0; 100 while the run is closing;
// -1 when a file cannot be created or written; -2 when the folder's sequence
// number is exhausted.
int Create_File(int type, timeval tv);
// Closes the normal pair (FILE_TYPE_NORMAL) or the event pair (any other
// type; also asks for an overwrite check). Returns 0, or the errno value of
// a write, sync or close that failed: the pair is closed anyway, and what
// was still buffered after the failure is lost.
int Close_File(int type);
// Closes every open pair without writing what waits in its buffers.
void DropOpenRecordings();

// The thread body (arg: WRITER_CTX*). Returns nullptr.
void* writerThread(void* arg);

// The thread's own state: trigger queues, current triggers, when each tail
// last held an element. One instance per run of the thread.
struct WRITER_STATE;
WRITER_STATE* WriterBegin();
// Start of the thread: waits while the power status is EMPTY (and ctx runs),
// then drops what was captured before the thread started.
void WriterStartUp(WRITER_STATE* w, const WRITER_CTX* ctx);
// One pass over the four tails. Returns the number of elements consumed (0:
// the pass found no work, the thread may wait).
int WriterPass(WRITER_STATE* w);
// End of the thread: closes the files (or drops them when the card is gone
// or failed a write), clears the trigger slot and frees the state.
void WriterEnd(WRITER_STATE* w);

// Where the writer is: stopped (before WriterBegin, after WriterEnd), waiting
// at start-up, or running its passes (holding ring elements).
enum { WRITER_STOPPED = 0, WRITER_WAITING = 1, WRITER_RUNNING = 2 };
int WriterState();
// Wakes a writer that waits for work (a producer committed an element).
void WriterWake();
// Puts the writer module's memory (cut minute, event start, per-second
// counts, file offsets) back as it is at process start, for tests that run
// the writer many times in one process. No file may be open.
void WriterResetState();
