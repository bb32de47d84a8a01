// The serial routines through which a receiver protocol probes and
// configures its receiver: the port's read (up to size bytes, returning
// within the line's read time-out with the bytes read) and write (the bytes
// written). ReadComPort and WriteComPort have these shapes.
#pragma once

#include <cstddef>

using GpsReadFn = int (*)(int fd, void* buf, size_t size);
using GpsWriteFn = int (*)(int fd, const void* buf, size_t size);
