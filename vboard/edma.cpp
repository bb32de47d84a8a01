// The EDMA copy device on the virtual board (see vboard/edma.h).
#include "vboard/edma.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "board/paths.h"
#include "kit/host.h"
#include "vboard/devices.h"
#include "vboard/faults.h"

namespace vboard {

namespace {

constexpr const char* kDevice = "dm365mmap";
constexpr const char* kDevPath = "/dev/dm365mmap";
// The engine's 16-bit count limit, checked in runTransfer before any address is translated.
constexpr int32_t kMaxCount = 0xFFFF;
// Once this many records are held, the next EdmaTransfer empties the list before adding its own,
// which keeps the record bounded.
constexpr size_t kKeptTransfers = 4096;

std::mutex g_mu;
std::vector<edma_params> g_transfers;
int g_outside = 0;
// The count is lowered each time a request of that number reaches plannedFailure.
std::map<unsigned long, int> g_failIn;  // request -> requests until the planned failure

// Whether a planned failure of `request` is due now.
bool plannedFailure(unsigned long request) {
    std::lock_guard<std::mutex> g(g_mu);
    const auto it = g_failIn.find(request);
    if (it == g_failIn.end()) return false;
    // Example: nth 3 is lowered to 2 and then 1 by the next two requests, which pass; the third
    // reaches 0, fails and removes the entry.
    if (--it->second > 0) return false;
    g_failIn.erase(it);
    return true;
}

// The checks of every request; false with errno set.
bool admit(int fd, unsigned long request, const char* word) {
    if (!AdmitRequest(fd, kDevPath, kDevice)) return false;
    // File faults are checked first; because of the short-circuit, a request that the file fails
    // does not advance the planned countdown.
    if (TakeFault(kDevice, word) || plannedFailure(request)) {
        LogRequest(kDevice, std::string(word) + " failed (injected)");
        errno = EIO;
        return false;
    }
    return true;
}

// The host address of the byte at `phys`, for one side of a transfer whose
// every access lies within [phys + lo, phys + hi): nullptr when that range is
// not inside one contiguous block.
uint8_t* sideBase(uint32_t phys, int32_t bidx, int32_t cidx, const edma_params& p) {
    // b and c are the offsets of the last array and the last frame, and either may be negative.
    // Example: acnt 4, bcnt 3, bidx -8, ccnt 2 and cidx 100 give b -16 and c 100, so lo is phys-16
    // and hi is phys+104, a 120-byte range.
    const int64_t b = int64_t(bidx) * (p.bcnt - 1), c = int64_t(cidx) * (p.ccnt - 1);
    const int64_t lo = int64_t(phys) + std::min<int64_t>(0, b) + std::min<int64_t>(0, c);
    const int64_t hi = int64_t(phys) + std::max<int64_t>(0, b) + std::max<int64_t>(0, c) + p.acnt;
    if (lo <= 0) return nullptr;
    auto* first = static_cast<uint8_t*>(kit::CmemPhysToVirt(static_cast<unsigned long>(lo), size_t(hi - lo)));
    // The whole range is looked up as one block, and the pointer returned for lo is moved forward
    // to the byte at phys.
    return first ? first + (int64_t(phys) - lo) : nullptr;
}

std::string describe(const edma_params& p) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "transfer 0x%08x 0x%08x a %d b %d c %d sidx %d/%d didx %d/%d sync %d", p.src,
                  p.dst, p.acnt, p.bcnt, p.ccnt, p.srcbidx, p.srccidx, p.dstbidx, p.dstcidx,
                  p.syncmode);
    return text;
}

int runTransfer(const edma_params& p) {
    if (p.acnt < 0 || p.bcnt < 0 || p.ccnt < 0 || p.acnt > kMaxCount || p.bcnt > kMaxCount ||
        p.ccnt > kMaxCount) {
        errno = EINVAL;
        return -1;
    }
    // Reached only after validation; a zero count returns success without translating or touching
    // memory.
    if (p.acnt == 0 || p.bcnt == 0 || p.ccnt == 0) return 0;  // a null transfer
    uint8_t* src = sideBase(p.src, p.srcbidx, p.srccidx, p);
    uint8_t* dst = sideBase(p.dst, p.dstbidx, p.dstcidx, p);
    // Both sides are translated before any copy starts, so a refused transfer copies nothing.
    if (!src || !dst) {
        {
            std::lock_guard<std::mutex> g(g_mu);
            ++g_outside;
        }
        std::fprintf(stderr, "vboard: EDMA transfer outside contiguous memory refused: %s\n",
                     describe(p).c_str());
        LogRequest(kDevice, "transfer refused (outside contiguous memory)");
        errno = EFAULT;
        return -1;
    }
    // Each array of acnt bytes is moved on its own with memmove, which tolerates overlap within
    // one array; the int64 loop counters keep the offset products out of 32-bit arithmetic.
    for (int64_t c = 0; c < p.ccnt; ++c)
        for (int64_t b = 0; b < p.bcnt; ++b)
            std::memmove(dst + c * p.dstcidx + b * p.dstbidx, src + c * p.srccidx + b * p.srcbidx,
                         size_t(p.acnt));
    return 0;
}

}  // namespace

std::vector<edma_params> EdmaTransfers() {
    std::lock_guard<std::mutex> g(g_mu);
    return g_transfers;
}

int EdmaOutsideAccesses() {
    std::lock_guard<std::mutex> g(g_mu);
    return g_outside;
}

void FailEdmaRequest(unsigned long request, int nth) {
    std::lock_guard<std::mutex> g(g_mu);
    // A count of 0 or below removes any planned failure for that request.
    if (nth > 0)
        g_failIn[request] = nth;
    else
        g_failIn.erase(request);
}

void ResetEdma() {
    std::lock_guard<std::mutex> g(g_mu);
    g_transfers.clear();
    g_outside = 0;
    g_failIn.clear();
}

}  // namespace vboard

namespace board {

int EdmaOpen() {
    // Open has no descriptor to check yet, so only the fault file is consulted; the open is logged
    // only when it succeeds.
    if (vboard::TakeFault(vboard::kDevice, "open")) {
        errno = EIO;
        return -1;
    }
    const int fd = ::open(BoardPath(vboard::kDevPath).c_str(), O_RDWR | O_SYNC);
    if (fd >= 0) vboard::LogRequest(vboard::kDevice, "open");
    return fd;
}

int EdmaTransfer(int fd, edma_params* params) {
    {
        std::lock_guard<std::mutex> g(vboard::g_mu);
        // The record is kept before the checks, so refused and failed transfers also appear in
        // EdmaTransfers.
        if (vboard::g_transfers.size() >= vboard::kKeptTransfers) vboard::g_transfers.clear();
        vboard::g_transfers.push_back(*params);
    }
    if (!vboard::admit(fd, DM365MM_REQ_TRANSFER, "transfer")) return -1;
    if (vboard::runTransfer(*params) != 0) return -1;
    // Logged only after the copy succeeds; a refusal outside contiguous memory logs its own line
    // in runTransfer.
    vboard::LogRequest(vboard::kDevice, vboard::describe(*params));
    return 0;
}

int EdmaRequest(int fd, unsigned long request) {
    // Any other request number fails with EINVAL before the checks, so it uses up no fault and is
    // not logged.
    const char* word = request == DM365MM_REQ_WAIT_SEQUENCER ? "wait"
                     : request == DM365MM_REQ_CLEAR_PENDING  ? "clear"
                                                             : nullptr;
    if (!word) {
        errno = EINVAL;
        return -1;
    }
    if (!vboard::admit(fd, request, word)) return -1;
    vboard::LogRequest(vboard::kDevice, word);
    return 0;
}

int EdmaClose(int fd) {
    const int r = ::close(fd);
    if (r == 0) vboard::LogRequest(vboard::kDevice, "close");
    return r;
}

}  // namespace board
