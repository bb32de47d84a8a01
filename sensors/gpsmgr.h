// GPS protocol manager: one interface in front of the receiver protocols the
// recorder knows (NMEA 0183, the Furuno and UBX binary protocols, an empty
// Garmin entry). A user holds its own binding (GpsMgr), binds it to a
// protocol with MgrInit and then decodes received bytes (MgrDecode) or
// encodes a decoded set back into text (MgrEncode). MgrProbe and MgrConfig
// detect and configure a receiver through the protocol's own routines.
//
// Protocol numbers: 0 NMEA, 1 FURUNO, 2 UBX, 3 GARMIN; every other number is
// refused (-1 for set/init/query, 0 for decode/encode/probe/config).
#pragma once

#include <sys/time.h>

#include <cstddef>

#include "core/global.h"
#include "sensors/furuno/furuno.h"
#include "sensors/gpsport.h"
#include "sensors/ubx/ubx.h"

enum {
    GPS_PROTOCOL_NMEA = 0,
    GPS_PROTOCOL_FURUNO = 1,
    GPS_PROTOCOL_UBX = 2,
    GPS_PROTOCOL_GARMIN = 3,
};

// The decode target: the decoded set of whichever protocol is bound.
union GpsData_t {
    NmeaData_t nmea;
    FurunoData_t furuno;
    UbxNavData_t ubx;
    timeval timestamp;
    unsigned char raw[1024];
};
static_assert(sizeof(GpsData_t) == 1024, "the decode target is 1024 bytes");

struct GpsMgr {
    int protocol = -1;  // the bound row; unbound at first
    int speed_unit = 0;
    char name[80] = {};
    // Entry points (rows of the handler table; a binding's own are unused).
    int (*Init)(GpsData_t* pB) = nullptr;
    int (*Decode)(const unsigned char* pBuff, int size, GpsData_t* pGps) = nullptr;
    int (*Encode)(char* pBuff, int size, const GpsData_t* pGps) = nullptr;
    int (*SetSpeedUnit)(int unit) = nullptr;
    int (*Probe)(int fd, GpsReadFn rd, GpsWriteFn wr) = nullptr;
    int (*Config)(int fd, GpsReadFn rd, GpsWriteFn wr) = nullptr;
};

// 0, or -1 for a refused number (binding unchanged).
int MgrSetProtocol(GpsMgr* mgr, int protocol);
// speed_unit = 1 for a non-zero unit, else 0, passed to the protocol. The
// protocol's result (0 without one), -1 when the binding's protocol is refused.
int MgrSetSpeedUnit(GpsMgr* mgr, int unit);
int MgrGetProtocol(const GpsMgr* mgr);
// Copies the protocol's name into buf (room for 80 characters). 0, or -1.
int MgrQuarryProtocol(const GpsMgr* mgr, int protocol, char* buf);
// Binds and initialises: the protocol's Init result (0 without one), -1 when
// the protocol or unit is refused.
int MgrInit(GpsMgr* mgr, GpsData_t* pB, int protocol, int unit);
// Non-zero when a new decoded set is in *pGps.
int MgrDecode(GpsMgr* mgr, const unsigned char* pBuff, int size, GpsData_t* pGps);
// 1 when the protocol's encoder wrote anything, else 0.
int MgrEncode(GpsMgr* mgr, char* pBuff, int size, const GpsData_t* pGps);
// The protocol's probe result; on success the binding takes that protocol.
// A protocol without a probe answers 1 and leaves the binding as it is.
int MgrProbe(GpsMgr* mgr, int fd, int protocol, GpsReadFn rd, GpsWriteFn wr);
// The protocol's configuration result, 1 for a protocol without one.
int MgrConfig(GpsMgr* mgr, int fd, int protocol, GpsReadFn rd, GpsWriteFn wr);
