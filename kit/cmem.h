// Physically contiguous memory (CMEM). On the host a block is one aligned
// allocation with a made-up physical address range, so that a physical
// address can be checked and mapped back (kit/host.h).
#pragma once

#include <cstddef>

struct CMEM_AllocParams {
    int type;  // heap or pool; the host keeps one kind
    int flags;  // cached or not; no difference on the host
    size_t alignment;
};

// Heap memory, not cached, byte alignment: what every block of the program
// asks for.
inline constexpr CMEM_AllocParams CMEM_HEAP_NONCACHED = {0x40000, 0, 1};

int CMEM_init();  // 0, or -1
int CMEM_exit();
// A zero-filled block of `size` bytes, or nullptr (also before CMEM_init).
void* CMEM_alloc(size_t size, const CMEM_AllocParams* params);
int CMEM_free(void* ptr, const CMEM_AllocParams* params);  // 0, or -1 for a foreign pointer
// The physical address of any byte of an allocated block; 0 otherwise.
unsigned long CMEM_getPhys(void* ptr);
