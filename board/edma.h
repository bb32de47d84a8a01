// The DM365 EDMA copy device "/dev/dm365mmap": a kernel driver that programs
// one transfer of the EDMA engine between physical addresses and waits for
// it, waits for the sequencer, or clears pending events. Our declarations of
// the driver's record and request numbers.
#pragma once

#include <cstdint>

// One transfer: ccnt frames of bcnt arrays of acnt bytes. Array b of frame c
// moves from src + c * srccidx + b * srcbidx to dst + c * dstcidx + b *
// dstbidx (byte steps, signed).
struct edma_params {
    uint32_t src;           // physical source address
    uint32_t dst;           // physical destination address
    uint32_t srcmode;       // 0: incrementing
    uint32_t srcfifowidth;  // 0
    int32_t srcbidx;
    int32_t srccidx;
    uint32_t dstmode;
    uint32_t dstfifowidth;
    int32_t dstbidx;
    int32_t dstcidx;
    int32_t acnt;
    int32_t bcnt;
    int32_t ccnt;
    int32_t bcntrld;
    int32_t syncmode;  // 1: one event per frame of arrays; 2: as the rotations use it
};
static_assert(sizeof(edma_params) == 60, "fifteen 32-bit words");

inline constexpr unsigned long DM365MM_REQ_TRANSFER = 7;        // edma_params*: run and wait
inline constexpr unsigned long DM365MM_REQ_WAIT_SEQUENCER = 8;  // no argument
inline constexpr unsigned long DM365MM_REQ_CLEAR_PENDING = 9;   // no argument

namespace board {

// Opens "/dev/dm365mmap" read-write with synchronous writes: the descriptor,
// or -1 with errno set.
int EdmaOpen();
// Request 7 with the transfer record: 0, or -1 with errno set.
int EdmaTransfer(int fd, edma_params* params);
// Request 8 or 9 (no argument): 0, or -1 with errno set.
int EdmaRequest(int fd, unsigned long request);
int EdmaClose(int fd);

}  // namespace board
