#include "vboard/accel.h"

namespace vboard {

GSnrData_t AccelSampleAt(const timeval&) { return GSnrData_t{0, 0, 1000}; }

}  // namespace vboard
