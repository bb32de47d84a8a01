// The EDMA copy service: moves image data between buffers of contiguous
// memory (kit/cmem.h) with the DM365's EDMA engine instead of the processor,
// through the copy device (board/edma.h). A plain copy in chunks, a copy of
// one NV12 frame, and a copy that turns an NV12 frame by 90 degrees for a
// portrait LCD (the direction from g_LcdType).
//
// Every call returns 0 or -1 and reports a failure with one untagged
// "DM365MM Error: ..." line on standard error. A buffer outside contiguous
// memory is refused: the engine would be given physical address 0. Any
// thread may copy (one transfer is programmed at a time); init and exit
// belong to the main thread's start-up and shutdown.
#pragma once

#include <cstddef>

// Opens the device on the first call; every successful call counts.
int DM365MM_init();
// Balances one init; the last closes the device.
int DM365MM_exit();
int DM365MM_clearPending();
int DM365MM_waitForSequencer();
// size bytes, in transfers of at most 65535 bytes; 0 bytes copies nothing.
int DM365MM_memcpy(void* dst, const void* src, size_t size);
// One NV12 frame of lines width rounded up to a multiple of 32 bytes.
int DM365MM_videocopy(void* dst, const void* src, int width, int height);
// One NV12 frame of width x height (both multiples of 32, lines exactly
// width bytes) into a frame height wide and width tall.
int DM365MM_videocopyR(void* dst, const void* src, int width, int height);
