// The hardware clock "/dev/rtc0", which holds UTC: set at start-up from
// time.ini and by the GPS thread from the GPS time.
#pragma once

#include <ctime>

// Writes t (seconds since 1970, UTC) into the hardware clock. 0 or -1.
int rtc_settime(time_t t);
// Reads the hardware clock into *t; a clock that reads a year before 2009 is
// first set to 1 January 2009 at the time of day it read. 0 or -1.
int rtc_gettime(time_t* t);
