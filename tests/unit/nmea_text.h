// NMEA sentences for tests, with checksums made apart from the recorder's
// own code (the virtual receiver's).
#pragma once

#include <string>

#include "vboard/gps.h"

// "$<body>*hh\r\n".
inline std::string NmeaLine(const std::string& body) {
    const std::string s = "$" + body;
    return s + vboard::NmeaChecksum(s) + "\r\n";
}
