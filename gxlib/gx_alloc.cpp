#include "gxlib/gx_alloc.h"

#include <cstdlib>

namespace {
// Allocations still allowed before they start failing; -1: no limit. The
// library runs on one thread at a time, like its callers' tests.
int g_allowed = -1;

bool refused() {
    if (g_allowed < 0) return false;
    if (g_allowed == 0) return true;
    --g_allowed;
    return false;
}
}  // namespace

void* gx_malloc(size_t size) { return refused() ? nullptr : std::malloc(size); }

void* gx_calloc(size_t count, size_t size) {
    return refused() ? nullptr : std::calloc(count, size);
}

void* gx_realloc(void* p, size_t size) { return refused() ? nullptr : std::realloc(p, size); }

void gx_free(void* p) { std::free(p); }

void gx_fail_allocations_after(int after) { g_allowed = after < 0 ? -1 : after; }
