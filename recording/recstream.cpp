// The writer's buffered file streams and dmFileWrite.
#include "recording/recstream.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "board/clock.h"
#include "board/cardwrite.h"
#include "core/global.h"
#include "recording/writer.h"

#define TRACE_TAG "WRITER__"
#include "board/trace.h"

uint8_t* pDataBuffer[REC_BUF_COUNT];
uint8_t* pIndexBuffer[REC_BUF_COUNT];

namespace {

constexpr int64_t kRetryMs = 100;       // wait after EAGAIN / EINTR
constexpr int64_t kTimeoutMs = 30000;   // give up a write after 30 s
constexpr int64_t kSlowWriteMs = 2000;  // report writes that take this long
constexpr size_t kPageBytes = 4096;     // writes are whole pages of the page cache

enum WriteOutcome { WRITTEN, FAILED, STOPPED };

// Puts the bytes of `parts` to the file in order, retrying while the card is
// busy: one write(2), or one writev(2) when more than one part is left. A run
// that reaches quit 0 stops writing at once (STOPPED): the power is going.
WriteOutcome WriteOut(REC_STREAM* st, iovec* parts, int count, int64_t startMs) {
    for (;;) {
        while (count > 0 && parts->iov_len == 0) {
            ++parts;
            --count;
        }
        if (count == 0) return WRITTEN;
        const ssize_t r = count == 1 ? board::CardWrite(st->fd, parts->iov_base, parts->iov_len)
                                     : board::CardWritev(st->fd, parts, count);
        if (r > 0) {
            for (size_t done = size_t(r); done > 0;) {  // past what went out
                const size_t step = std::min(done, parts->iov_len);
                parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + step;
                parts->iov_len -= step;
                done -= step;
                if (parts->iov_len == 0) {
                    ++parts;
                    --count;
                }
            }
        } else {
            const int e = r < 0 ? errno : EIO;
            if (e != EAGAIN && e != EINTR) {
                ERR("write() error.. %d - %s\n", e, std::strerror(e));
                st->err = e;
                return FAILED;
            }
            if (ws_mono_ms() - startMs > kTimeoutMs) {
                ERR("write() timeout... 30sec\n");
                st->err = ETIMEDOUT;
                return FAILED;
            }
            ws_msleep(kRetryMs);
        }
        if (gblGetQuit() == 0) {
            ERR("STOP writing to prevent SD broken... written time : %d msec\n",
                int(ws_mono_ms() - startMs));
            return STOPPED;
        }
    }
}

WriteOutcome Flush(REC_STREAM* st, int64_t startMs) {
    iovec part{st->buf, st->used};
    const WriteOutcome o = WriteOut(st, &part, 1, startMs);
    st->used = 0;
    return o;
}

// Buffers the bytes. Data larger than the room left go to the card at once,
// behind what waits in the buffer, in one writev (as stdio does with large
// writes), so they are not copied: up to a whole number of pages, the few
// bytes beyond are kept in the buffer. Every write thus stays a multiple of
// the page size.
WriteOutcome Put(REC_STREAM* st, const uint8_t* p, size_t n, int64_t startMs) {
    if (n <= st->size - st->used) {
        std::memcpy(st->buf + st->used, p, n);
        st->used += n;
        return WRITTEN;
    }
    const size_t direct = ((st->used + n) & ~(kPageBytes - 1)) - st->used;
    iovec parts[2] = {{st->buf, st->used}, {const_cast<uint8_t*>(p), direct}};
    const WriteOutcome o = WriteOut(st, parts, 2, startMs);
    st->used = n - direct;
    std::memcpy(st->buf, p + direct, st->used);
    return o;
}

void FreeBuffer(uint8_t*& buf) {
    std::free(buf);
    buf = nullptr;
}

}  // namespace

int OpenRecordBuffer() {
    for (int i = 0; i < REC_BUF_COUNT; ++i) {
        pDataBuffer[i] = static_cast<uint8_t*>(std::calloc(1, REC_DATA_BUFFER_SIZE));
        if (!pDataBuffer[i]) {
            ERR("data_buffer[%d] malloc error\n", i);
            return -1;
        }
        pIndexBuffer[i] = static_cast<uint8_t*>(std::calloc(1, REC_INDEX_BUFFER_SIZE));
        if (!pIndexBuffer[i]) {
            ERR("index_buffer[%d] malloc error\n", i);
            return -1;
        }
    }
    return 0;
}

void CloseRecordBuffer() {
    // A stream still open here was never closed by the writer: its buffer
    // must not be written from after it is freed.
    DropOpenRecordings();
    for (int i = 0; i < REC_BUF_COUNT; ++i) {
        FreeBuffer(pDataBuffer[i]);
        FreeBuffer(pIndexBuffer[i]);
    }
}

int RecStreamOpen(REC_STREAM* st, const char* path, uint8_t* buf, size_t size) {
    // Never over a file of the same name: a recording is not overwritten.
    const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    *st = REC_STREAM{fd, buf, size, 0, 0};
    return 0;
}

int RecStreamClose(REC_STREAM* st) {
    if (st->err == 0 && st->used > 0) Flush(st, ws_mono_ms());
    // A closed recording must survive a later power cut.
    if (st->err == 0 && board::CardDataSync(st->fd) != 0) {
        st->err = errno;
        ERR("fdatasync() error.. %d - %s\n", st->err, std::strerror(st->err));
    }
    if (close(st->fd) != 0 && st->err == 0) st->err = errno;
    const int err = st->err;
    *st = REC_STREAM{};
    return err;
}

void RecStreamDrop(REC_STREAM* st) {
    close(st->fd);
    *st = REC_STREAM{};
}

int dmFileWrite(REC_STREAM* st, const void* data, int len) {
    if (!st) {
        ERR("@@@@@ FP is NULL\n");
        return -1;
    }
    if (len > 0xfffff)
        ERR("\n\n@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\ninvalid frame size ............%d\n\n",
            len);
    if (len <= 0) {
        ERR("\n\n@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\nERROR!!!! frame size is under 0..........."
            " %d\n\n",
            len);
        return -1;
    }
    if (gblGetQuit() == 0) return len;
    if (st->err != 0) return -1;  // nothing more goes to a file after a failed write
    const int64_t start = ws_mono_ms();
    const WriteOutcome o = Put(st, static_cast<const uint8_t*>(data), size_t(len), start);
    if (o == STOPPED) return len;
    if (o == FAILED) return -1;
    gblAddSDSize(uint32_t(len));
    const int64_t ms = ws_mono_ms() - start;
    if (ms >= kSlowWriteMs)
        DBG("[%04d] %s(), %s(%ld>=%d)\n", __LINE__, "dmFileWrite", "write", long(ms),
            int(kSlowWriteMs));
    return len;
}
