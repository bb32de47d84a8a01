// The shared rings: head and tail arithmetic under qlock.
#include <pthread.h>

#include <cassert>
#include <cstring>

#include "recording/writer.h"

#define TRACE_TAG "WRITER__"
#include "board/trace.h"

// Producers commit elements at head; the normal and event consumers each advance their own tail.
SHARED_BUFFER g_VideoBuffer;
SHARED_BUFFER g_AudioBuffer;

namespace {

// Statically initialised, so the ring functions can lock it before Mutex_Init runs.
pthread_mutex_t qlock = PTHREAD_MUTEX_INITIALIZER;

struct QLockHold {
    QLockHold() { pthread_mutex_lock(&qlock); }
    ~QLockHold() { pthread_mutex_unlock(&qlock); }
    QLockHold(const QLockHold&) = delete;
    QLockHold& operator=(const QLockHold&) = delete;
};

// Positions compare as signed 32-bit values, as the ring has always done.
int32_t Pos(const std::atomic<uint32_t>& p, std::memory_order order = std::memory_order_relaxed) {
    return int32_t(p.load(order));
}

// The consumer's current element, or -1 when it has none.
int64_t TailPosition(const SHARED_BUFFER* ring, int dataType) {
    // The acquire load of head makes an element's bytes, written before the producer's release
    // store, visible here.
    const uint32_t head = ring->head.load(std::memory_order_acquire);
    if (dataType == REC_NORMAL) {
        const uint32_t tail = ring->tail_normal.load(std::memory_order_relaxed);
        // A tail equal to head means this consumer has nothing to read.
        return tail == head ? int64_t(-1) : int64_t(tail);
    }
    const uint32_t tail = ring->tail_event.load(std::memory_order_relaxed);
    // The event consumer gets nothing while it is level with the normal tail, so it never
    // overtakes the normal consumer.
    if (tail == head || tail == ring->tail_normal.load(std::memory_order_acquire)) return -1;
    return int64_t(tail);
}

std::atomic<uint32_t>& Tail(SHARED_BUFFER* ring, int dataType) {
    return dataType == REC_NORMAL ? ring->tail_normal : ring->tail_event;
}

}  // namespace

void SetupSharedBuffer(SHARED_BUFFER* ring, void* base, int32_t size, uint32_t maxEncodeBytes,
                       uint32_t alignByte) {
    assert(WriterState() != WRITER_RUNNING && "a ring is laid only while the writer holds none");
    QLockHold hold;
    ring->pBufBase = static_cast<uint8_t*>(base);
    ring->bufSize = size;
    ring->maxEncodeBytes = maxEncodeBytes;
    ring->alignByte = alignByte;
    ring->head.store(0, std::memory_order_release);
    ring->tail_normal.store(0, std::memory_order_release);
    ring->tail_event.store(0, std::memory_order_release);
}

void ResetSharedBuffer(SHARED_BUFFER* ring) {
    assert(WriterState() != WRITER_RUNNING && "a ring is reset only while the writer holds none");
    QLockHold hold;
    ring->head.store(0, std::memory_order_release);
    ring->tail_normal.store(0, std::memory_order_release);
    ring->tail_event.store(0, std::memory_order_release);
}

uint32_t NextPosition(const SHARED_BUFFER* ring, uint32_t pos, uint32_t length) {
    const int64_t next = int64_t(pos) + int64_t(length);
    // Every element starts where at least maxEncodeBytes fit before the end. Example: bufSize
    // 1000, maxEncodeBytes 100; pos 850 with length 60 gives 910, leaving 90, so 0; pos 800 gives
    // 860, leaving 140, so 860.
    if (int64_t(ring->bufSize) - next < int64_t(ring->maxEncodeBytes)) return 0;
    return uint32_t(next);
}

uint8_t* GetCurHead(SHARED_BUFFER* ring) {
    QLockHold hold;
    int32_t h = Pos(ring->head);
    const int32_t e = Pos(ring->tail_event);
    const int32_t m = int32_t(ring->maxEncodeBytes);
    // With too little room at the end and at least maxEncodeBytes free before the event tail, head
    // moves to 0 before the producer writes.
    if (h >= e && ring->bufSize - h < m && e >= m) {
        h = 0;
        ring->head.store(0, std::memory_order_release);
    }
    // Only the event tail bounds the room, since it never passes the normal tail. Behind the tail
    // the gap must hold maxEncodeBytes; otherwise nullptr means the producer must drop or wait.
    const bool full = h >= e ? (ring->bufSize - h < m && e < m) : (e - h < m);
    return full ? nullptr : ring->pBufBase + h;
}

namespace {

// The commit of UpdateNextHead under qlock: 0, or -1 when discarded.
int CommitHead(SHARED_BUFFER* ring, uint32_t size) {
    QLockHold hold;
    const int32_t h = Pos(ring->head);
    const int32_t e = Pos(ring->tail_event);
    const int64_t m = ring->maxEncodeBytes;
    const uint32_t next = NextPosition(ring, uint32_t(h), size);
    if (h >= e) {
        // Wrapping to 0 is allowed only when the start is clear of the event tail.
        if (next == 0 && e < m) return -1;
    } else if (int64_t(e) - (int64_t(h) + size) < m) {
        return -1;
    }
    // The release store publishes the element's bytes to the consumers' acquire loads.
    ring->head.store(next, std::memory_order_release);
    return 0;
}

}  // namespace

int UpdateNextHead(SHARED_BUFFER* ring, uint32_t size) {
    // Checked before taking qlock; a size over maxEncodeBytes could run past the room GetCurHead
    // promised.
    if (size == 0 || size > ring->maxEncodeBytes) {
        DBG("element of %u bytes does not fit the ring's room of %u: dropped\n", size,
            ring->maxEncodeBytes);
        return -1;
    }
    if (CommitHead(ring, size) != 0) return -1;
    WriterWake();  // outside qlock
    return 0;
}

uint8_t* GetCurTail(SHARED_BUFFER* ring, int dataType) {
    const int64_t pos = TailPosition(ring, dataType);
    return pos < 0 ? nullptr : ring->pBufBase + pos;
}

int UpdateNextTail(SHARED_BUFFER* ring, int dataType, int avType) {
    // Only the low byte of alignByte is used.
    const uint32_t a = ring->alignByte & 0xFF;
    QLockHold hold;
    const int64_t pos = TailPosition(ring, dataType);
    // An empty ring returns 0, the same as a moved tail.
    if (pos < 0) return 0;
    const uint8_t* elem = ring->pBufBase + pos;
    int32_t dataLength;
    uint32_t recordSize;
    if (avType == AV_TYPE_VIDEO) {
        // memcpy reads the length field whatever the alignment of the element inside the ring.
        std::memcpy(&dataLength, elem + offsetof(VideoBufferElement, frameSize), sizeof dataLength);
        recordSize = sizeof(VideoBufferElement);
    } else {
        std::memcpy(&dataLength, elem + offsetof(AudioBufferElement, frame_size),
                    sizeof dataLength);
        recordSize = sizeof(AudioBufferElement);
    }
    const uint32_t length = ElementLength(recordSize, uint32_t(dataLength), a);
    // NextPosition applies the same end-of-buffer wrap as CommitHead, so the tail follows head's
    // positions.
    Tail(ring, dataType)
        .store(NextPosition(ring, uint32_t(pos), length), std::memory_order_release);
    return 0;
}

int GetBufferFreeK(SHARED_BUFFER* ring) {
    // Read without qlock, so the figure is approximate.
    const uint32_t h = ring->head.load(std::memory_order_relaxed);
    const uint32_t e = ring->tail_event.load(std::memory_order_relaxed);
    int64_t free;
    if (h == e)
        free = ring->bufSize;
    else if (h > e)
        free = int64_t(e) + ring->bufSize - h;
    else
        free = int64_t(e) - h;
    return int(free / 1024);
}

int PrintBufferFreeK(int frameType, SHARED_BUFFER* ring, int bitrateStatus) {
    (void)frameType;
    (void)bitrateStatus;
    (void)ring->head.load(std::memory_order_relaxed);
    (void)ring->tail_event.load(std::memory_order_relaxed);
    return 0;
}

int Mutex_Init() {
    return pthread_mutex_init(&qlock, nullptr) == 0 ? 0 : -1;
}
int Mutex_Destroy() {
    return pthread_mutex_destroy(&qlock) == 0 ? 0 : -1;
}
// Ring functions that lock qlock themselves must not be called while this holds it.
int Mutex_Lock() {
    return pthread_mutex_lock(&qlock) == 0 ? 0 : -1;
}
int Mutex_Unlock() {
    return pthread_mutex_unlock(&qlock) == 0 ? 0 : -1;
}
