// Contiguous memory on the host: each block is one page-aligned allocation,
// given a physical address range of its own above a made-up base, so that
// CMEM_getPhys and the physical view behave as on the board.
#include "kit/cmem.h"

#include <sys/mman.h>

#include <mutex>
#include <vector>

#include "kit/host_state.h"

namespace {

constexpr size_t kPage = 4096;
constexpr unsigned long kPhysBase = 0x84000000UL;

struct Block {
    unsigned char* virt;
    size_t size;
    unsigned long phys;
};

std::mutex g_mu;
bool g_ready = false;
std::vector<Block> g_blocks;
unsigned long g_nextPhys = kPhysBase;

size_t RoundToPage(size_t n) { return (n + kPage - 1) / kPage * kPage; }

const Block* Containing(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (const Block& blk : g_blocks)
        if (b >= blk.virt && b < blk.virt + blk.size) return &blk;
    return nullptr;
}

}  // namespace

int CMEM_init() {
    std::lock_guard lk(g_mu);
    g_ready = true;
    return 0;
}

int CMEM_exit() {
    std::lock_guard lk(g_mu);
    g_ready = false;
    return 0;
}

void* CMEM_alloc(size_t size, const CMEM_AllocParams*) {
    std::lock_guard lk(g_mu);
    if (!g_ready || size == 0 || kit::detail::takeFailure(kit::Op::CmemAlloc)) return nullptr;
    const size_t rounded = RoundToPage(size);
    // Zeroed pages straight from the kernel, touched only when used: filling
    // 50 MiB up front costs a slow host most of a second of start-up.
    void* m = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    auto* p = static_cast<unsigned char*>(m);
    g_blocks.push_back({p, size, g_nextPhys});
    g_nextPhys += rounded + kPage;  // a gap, so blocks never look adjacent
    return p;
}

int CMEM_free(void* ptr, const CMEM_AllocParams*) {
    std::lock_guard lk(g_mu);
    for (auto it = g_blocks.begin(); it != g_blocks.end(); ++it) {
        if (it->virt != ptr) continue;
        munmap(it->virt, RoundToPage(it->size));
        g_blocks.erase(it);
        // Addresses are 32 bits on the board: with nothing left allocated
        // they start again, so a long process (the unit tests) never runs
        // beyond them.
        if (g_blocks.empty()) g_nextPhys = kPhysBase;
        return 0;
    }
    return -1;
}

unsigned long CMEM_getPhys(void* ptr) {
    std::lock_guard lk(g_mu);
    const Block* blk = Containing(ptr);
    return blk ? blk->phys + static_cast<unsigned long>(static_cast<unsigned char*>(ptr) - blk->virt)
               : 0;
}

namespace kit {

void* CmemPhysToVirt(unsigned long phys, size_t len) {
    std::lock_guard lk(g_mu);
    for (const Block& blk : g_blocks)
        if (phys >= blk.phys && len <= blk.size && phys - blk.phys <= blk.size - len)
            return blk.virt + (phys - blk.phys);
    return nullptr;
}

}  // namespace kit
