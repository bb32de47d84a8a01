// The writer's file streams: a recording file opened for appending, fully
// buffered in one of the four stream buffers that OpenRecordBuffer allocates
// at start-up (512 KiB for each mdt, 32 KiB for each mdx), so that the card
// sees few large writes. dmFileWrite puts a whole buffer into a stream;
// data larger than the room left go to the card at once behind the buffered
// bytes (one writev), so the ring's bytes are copied at most once. Closing
// flushes, syncs the data to the card and closes; a stream on a card that is
// gone is dropped without writing.
#pragma once

#include <cstddef>
#include <cstdint>

// One open recording file.
struct REC_STREAM {
    int fd = -1;
    uint8_t* buf = nullptr;  // stream buffer (not owned)
    size_t size = 0;         // its size
    size_t used = 0;         // bytes waiting in it
    int err = 0;             // errno of the write that failed; nothing is written after it
};

// The stream buffers: entry 0 serves the normal pair, entry 1 the event pair.
enum { REC_BUF_NORMAL = 0, REC_BUF_EVENT = 1, REC_BUF_COUNT = 2 };
inline constexpr size_t REC_DATA_BUFFER_SIZE = 0x80000;
inline constexpr size_t REC_INDEX_BUFFER_SIZE = 0x8000;
extern uint8_t* pDataBuffer[REC_BUF_COUNT];
extern uint8_t* pIndexBuffer[REC_BUF_COUNT];

// Allocates and clears the four buffers. Returns 0, or -1 after a failed
// allocation.
int OpenRecordBuffer();
// Frees the buffers; a stream still open on one of them is dropped first.
void CloseRecordBuffer();

// Creates a new file (host path) for appending and attaches the buffer; a
// file of that name is left as it is. Returns 0, or -1 with errno set
// (EEXIST: the name is taken).
int RecStreamOpen(REC_STREAM* st, const char* path, uint8_t* buf, size_t size);
// Flushes what waits, syncs the data to the card and closes. Returns 0, or
// the errno value of the write, sync or close that failed (the stream is
// closed anyway).
int RecStreamClose(REC_STREAM* st);
// Closes without writing what waits in the buffer (the card is gone).
void RecStreamDrop(REC_STREAM* st);

// Writes len bytes completely into the stream. Returns len, or -1 (a write
// failed or timed out: st->err tells why). With the run closed (quit 0) it
// writes nothing and returns len, to keep the card quiet at power loss.
int dmFileWrite(REC_STREAM* st, const void* data, int len);
