// The virtual board's accelerometer: the sample it measures at a virtual
// instant. The G-sensor device and the camera (every captured frame carries
// the sample taken with it) both read it here, so they always agree.
#pragma once

#include <sys/time.h>

#include "core/global.h"

namespace vboard {

// The sample at virtual time t, in milli-g. At rest the board measures 1 g
// on its vertical axis (z).
GSnrData_t AccelSampleAt(const timeval& t);

}  // namespace vboard
