#include "gxlib/gx_alloc.h"

#include <atomic>
#include <cstdlib>

namespace {
// Allocations still allowed before they start failing; -1: no limit. The
// library runs on one thread at a time, like its callers' tests.
int g_allowed = -1;
std::atomic<long> g_live{0};

bool refused() {
    if (g_allowed < 0) return false;
    if (g_allowed == 0) return true;
    --g_allowed;
    return false;
}

void* counted(void* p) {
    if (p) g_live.fetch_add(1, std::memory_order_relaxed);
    return p;
}
}  // namespace

void* gx_malloc(size_t size) { return refused() ? nullptr : counted(std::malloc(size)); }

void* gx_calloc(size_t count, size_t size) {
    return refused() ? nullptr : counted(std::calloc(count, size));
}

void* gx_realloc(void* p, size_t size) {
    if (refused()) return nullptr;
    void* q = std::realloc(p, size);
    return p ? q : counted(q);
}

void gx_free(void* p) {
    if (p) g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

void gx_fail_allocations_after(int after) { g_allowed = after < 0 ? -1 : after; }

long gx_live_allocations() { return g_live.load(std::memory_order_relaxed); }
