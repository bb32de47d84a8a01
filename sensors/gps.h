// GPS thread: reads the receiver on serial port 1 (9600 baud, 8N1), decodes
// its NMEA sentences through the protocol manager and publishes the result:
// the GPS status, the fix record copied into every video frame, the last
// decoded set for the drive log, and the speed words of the speed class.
// Once per run it sets the hardware clock (never the program's clock) from
// the GPS time. Files on the card switch on two debug dumps and two factory
// tests of the receiver.
#pragma once

#include "core/global.h"

// GPS status values of gbl.gpsStatus.
enum {
    GPS_STATUS_NONE = 0,   // no data (a silent or undecodable line)
    GPS_STATUS_FIX = 1,    // valid fix
    GPS_STATUS_NOFIX = 2,  // data without a valid fix
};

// Thread body: 50 ms passes plus a read until shutdown. Returns nullptr.
void* GpsThread(void* arg);

// The thread's start: read buffer, port, NMEA binding, dump and test files.
// -1 when the run cannot go on (no buffer), else 0.
int GpsStart();
// One pass of the loop: liveness, 50 ms sleep, one read and what follows.
void GpsPass();
// The thread's end: closes the port (restoring its settings) and the files.
void GpsEnd();

// The fix record of a decoded set: south and west negative, speed in km/h,
// values held within their fields.
int MakeGPSData(G_GPS_DATA* d, const NmeaData_t* nmea);
// Sorts count SNR values in descending order in place; returns the array.
int* SortSatInfo(int* snr, int count);
