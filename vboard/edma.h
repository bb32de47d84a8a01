// The virtual board's EDMA copy device (board/edma.h on the host).
//
// "/dev/dm365mmap" is a plain file under the board root; a missing file fails
// to open. A transfer runs at once in software: every array of every frame
// is copied as the record describes, with the physical addresses translated
// through the contiguous-memory registry. A transfer that would touch one
// byte outside a contiguous block (source or destination) is refused with
// EFAULT and copies nothing; it is announced on standard error and counted,
// so that a test sees it. Counts above 65535 (the engine's 16-bit fields) or
// below 0 are refused with EINVAL; a count of 0 moves nothing.
//
// Requests are logged in <root>/vboard/dm365mmap.log: "open", "transfer
// <src> <dst> a <acnt> b <bcnt> c <ccnt> sidx <b>/<c> didx <b>/<c> sync <n>"
// (addresses in hex), "wait", "clear", "close", a refusal as "transfer
// refused (outside contiguous memory)". Fault words of
// <root>/vboard/dm365mmap.fail (vboard/faults.h): "open", "transfer", "wait",
// "clear" fail with EIO.
#pragma once

#include <vector>

#include "board/edma.h"

namespace vboard {

// Every transfer record the device was given since the last reset, in order
// (refused ones too).
std::vector<edma_params> EdmaTransfers();
// Transfers refused since the last reset because they reached outside
// contiguous memory.
int EdmaOutsideAccesses();
// The `nth` request (1: the next one) of this number from now fails with
// EIO (tests); 0 cancels.
void FailEdmaRequest(unsigned long request, int nth);
// Forgets the record, the count and the planned failures.
void ResetEdma();

}  // namespace vboard
