/*
 * Drives the EDMA copy device through a descriptor. DM365MM_init opens it once and counts callers,
 * and DM365MM_exit closes it when the count returns to zero. Each copy checks that the descriptor
 * is open, resolves both buffers to physical addresses, fills an edma_params block and passes it
 * to transfer, which serialises programming behind dmaLock. refcount is a plain int, so init and
 * exit must not run on two threads at once.
 */
#include "display/dmacopy/dm365mm.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "board/edma.h"
#include "gxlib/layer.h"  // g_LcdType
#include "kit/cmem.h"

namespace {

// -1 means closed; isOpen and every request read it.
std::atomic<int> dm365mm_fd{-1};
int refcount = 0;
std::mutex dmaLock;  // one transfer programmed at a time

// A 200000-byte memcpy runs as three 65535-byte transfers and one of 3395 bytes.
constexpr size_t kMaxChunk = 0xFFFF;  // the engine's 16-bit array count

void error(const char* text) { std::fputs(text, stderr); }

bool isOpen() { return dm365mm_fd.load(std::memory_order_relaxed) >= 0; }

// Physical addresses of both buffers; false (reported) when either lies
// outside contiguous memory.
bool physOf(void* dst, const void* src, uint32_t* dstPhys, uint32_t* srcPhys) {
    *dstPhys = uint32_t(CMEM_getPhys(dst));
    *srcPhys = uint32_t(CMEM_getPhys(const_cast<void*>(src)));
    // A 0 from CMEM_getPhys for either buffer is refused, so the engine is not given physical
    // address 0.
    if (*dstPhys != 0 && *srcPhys != 0) return true;
    error("DM365MM Error: memcpy: buffer not in contiguous memory\n");
    return false;
}

int transfer(edma_params* p) {
    int r;
    {
        // Only programming the transfer is serialised; the error line is written after the lock is
        // released.
        std::lock_guard<std::mutex> lock(dmaLock);
        r = board::EdmaTransfer(dm365mm_fd.load(std::memory_order_relaxed), p);
    }
    if (r == 0) return 0;
    error("DM365MM Error: memcpy: Failed to do memcpy\n");
    return -1;
}

bool checkOpen() {
    if (isOpen()) return true;
    error("DM365MM Error: memcpy: You must initialize DM365MM before making API calls.\n");
    return false;
}

// The two planes of a quarter turn, from the source base s and destination
// base d: g_LcdType non-zero reads each source line from its end down a
// destination column; 0 reads the source lines from the last upwards.
struct Turn {
    edma_params luma, chroma;
};
Turn quarterTurn(uint32_t d, uint32_t s, int w, int h, bool lcd) {
    const uint32_t uw = uint32_t(w), uh = uint32_t(h);
    // dstbidx is h in both planes because consecutive source elements land one destination line
    // apart. Each plane uses syncmode 2, unlike the plain copies' 1.
    auto plane = [&](uint32_t src, int sb, int sc, uint32_t dst, int dc, int a, int b, int c) {
        edma_params p{};
        p.src = src;
        p.srcbidx = sb;
        p.srccidx = sc;
        p.dst = dst;
        p.dstbidx = h;
        p.dstcidx = dc;
        p.acnt = a;
        p.bcnt = b;
        p.ccnt = c;
        p.bcntrld = 0;
        p.syncmode = 2;
        return p;
    };
    if (lcd)
        return {plane(s + uw - 1, -1, w, d, 1, 1, w, h),
                plane(s + uw * uh + uw - 2, -2, w, d + uw * uh, 2, 2, w / 2, h / 2)};
    // Otherwise source lines are read forward from the last one upwards (srccidx -w). Luma starts
    // at line h - 1 and chroma at line h*3/2 - 1; with w = 320 and h = 240, chroma starts at s +
    // 359 * 320.
    return {plane(s + (uh - 1) * uw, 1, -w, d, 1, 1, w, h),
            plane(s + (uh * 3 / 2 - 1) * uw, 2, -w, d + uw * uh, 2, 2, w / 2, h / 2)};
}

// A request without argument; each failure with its own text.
int simpleRequest(unsigned long request, const char* closedText, const char* failedText) {
    if (!isOpen()) {
        error(closedText);
        return -1;
    }
    if (board::EdmaRequest(dm365mm_fd.load(std::memory_order_relaxed), request) == 0) return 0;
    error(failedText);
    return -1;
}

}  // namespace

int DM365MM_init() {
    // Only the first call opens the device. A failed open leaves refcount at 0, so a later call
    // retries.
    if (refcount == 0) {
        const int fd = board::EdmaOpen();
        if (fd < 0) {
            error("DM365MM Error: init: Failed to open /dev/dm365mmap.\n");
            return -1;
        }
        dm365mm_fd.store(fd, std::memory_order_relaxed);
    }
    ++refcount;
    std::printf("\r\n DM365MM Init Successful");
    return 0;
}

int DM365MM_exit() {
    if (!isOpen()) {
        error("DM365MM Error: exit: You must initialize DM365MM before making API calls.\n");
        return -1;
    }
    // Each exit balances one init; the device is closed and the descriptor reset to -1 only when
    // the count reaches 0.
    if (--refcount > 0) return 0;
    const int r = board::EdmaClose(dm365mm_fd.load(std::memory_order_relaxed));
    dm365mm_fd.store(-1, std::memory_order_relaxed);
    return r;
}

int DM365MM_clearPending() {
    return simpleRequest(DM365MM_REQ_CLEAR_PENDING, "DM365MM Error: clearPending: invalid fd\n",
                         "DM365MM Error: clearPending: Clear Pending failed.\n");
}

int DM365MM_waitForSequencer() {
    return simpleRequest(
        DM365MM_REQ_WAIT_SEQUENCER, "DM365MM Error: waitForSequencer: invalid fd\n",
        "DM365MM Error: waitForSequencer: Wait failed, process interrupted in between.\n");
}

int DM365MM_memcpy(void* dst, const void* src, size_t size) {
    if (!checkOpen()) return -1;
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    // A size of 0 skips the loop and returns 0 without resolving either buffer.
    for (size_t left = size; left > 0;) {
        const size_t chunk = std::min(left, kMaxChunk);
        edma_params p{};
        // Addresses are resolved per chunk, so a buffer outside contiguous memory fails at the
        // chunk that reaches it, after earlier chunks were copied.
        if (!physOf(d, s, &p.dst, &p.src)) return -1;
        // Each chunk is a single array (bcnt = ccnt = 1), so the index steps never advance within
        // a transfer.
        p.srcbidx = p.srccidx = p.dstbidx = p.dstcidx = int32_t(chunk);
        p.acnt = int32_t(chunk);
        p.bcnt = p.ccnt = p.bcntrld = 1;
        p.syncmode = 1;
        if (transfer(&p) != 0) return -1;
        d += chunk;
        s += chunk;
        left -= chunk;
    }
    return 0;
}

int DM365MM_videocopy(void* dst, const void* src, int width, int height) {
    if (!checkOpen()) return -1;
    edma_params p{};
    if (!physOf(dst, src, &p.dst, &p.src)) return -1;
    // The pitch rounds up to 32 bytes, so 720 gives 736. The line count covers luma plus
    // half-height chroma: a height of 480 gives 720 lines.
    const int pitch = (width + 31) & ~31;
    const int lines = height * 3 / 2;  // luma, then the interleaved chroma
    p.srcbidx = p.dstbidx = pitch;
    p.srccidx = p.dstcidx = pitch * lines;
    p.acnt = pitch;
    p.bcnt = p.bcntrld = lines;
    p.ccnt = 1;
    p.syncmode = 1;
    return transfer(&p);
}

int DM365MM_videocopyR(void* dst, const void* src, int width, int height) {
    if (!checkOpen()) return -1;
    // The turn uses lines of exactly width bytes, so both sizes must be positive multiples of 32.
    if (width <= 0 || width % 32 != 0) {
        std::fprintf(stderr, "DM365MM Error: width %d is not multiple of 32\n", width);
        return -1;
    }
    if (height <= 0 || height % 32 != 0) {
        std::fprintf(stderr, "DM365MM Error: height %d is not multiple of 32\n", height);
        return -1;
    }
    uint32_t d = 0, s = 0;
    if (!physOf(dst, src, &d, &s)) return -1;
    Turn turn = quarterTurn(d, s, width, height, g_LcdType != 0);
    // Luma is turned before chroma, and chroma is not attempted if luma fails.
    if (transfer(&turn.luma) != 0) return -1;
    return transfer(&turn.chroma);
}
