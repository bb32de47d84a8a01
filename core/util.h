// Error reporting and thread names: SET_ERROR is the one report of a fault
// that stops or limits recording; GetThreadName names a THREAD_TYPE_* value.
#pragma once

// Stores and signals an ERROR_CODE_* fault (see util.cpp for the table).
// Returns 0. Callable from any thread once InitGlobalData has run.
int SET_ERROR(int code);

// "Ctrl", "Timer", ... for THREAD_TYPE_* values; nullptr for any other value.
const char* GetThreadName(int type);

// Starts a new run for the format-request rule (at most one request per
// run). InitGlobalData runs it.
void ResetFormatRequestLatch();

// Storage devices that _mount and _umount know.
enum {
    STORAGE_TYPE_UNKNOWN = 0,
    STORAGE_TYPE_SD = 1,    // /dev/mmcblk0p1 on /media/mmcblk0p1, vfat
    STORAGE_TYPE_NAND = 2,  // /dev/mtdblock4 on /mnt/nand, jffs2
};
