// The graphics library's one allocator: every record, pixel memory and item
// array of the library comes from here, so that a test can make allocations
// fail and walk every out-of-memory path.
#pragma once

#include <cstddef>

void* gx_malloc(size_t size);
void* gx_calloc(size_t count, size_t size);
void* gx_realloc(void* p, size_t size);
void gx_free(void* p);

// Test hook: after `after` more successful allocations every allocation
// fails; -1 (the default) lets them all through again.
void gx_fail_allocations_after(int after);
// Test hook: the blocks allocated and not yet freed, so a test can tell
// that whatever it made was released exactly once.
long gx_live_allocations();
