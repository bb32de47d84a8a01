// Routes GPS requests through a constant table indexed by protocol number, whose rows hold a name
// and optional handlers. A caller's GpsMgr keeps only the bound protocol and speed unit, and every
// Mgr call looks up its row with rowOf and calls that row's handlers, never the binding's own
// pointers. A missing handler gives a fixed result: 0 for init, decode, encode and speed unit, 1
// for probe and config. Until MgrInit or MgrSetProtocol binds a protocol, the binding's -1 is
// refused.
#define TRACE_TAG "GPSMGR___"
#include "sensors/gpsmgr.h"

#include <cstring>
#include <iterator>

#include "board/trace.h"
#include "sensors/furuno/furuno.h"
#include "sensors/nmea/nmea.h"
#include "sensors/ubx/ubx.h"

namespace {

// Each row works on its protocol's member of the decode target.
int nmeaInit(GpsData_t* pB) { return NmeaInit(pB ? &pB->nmea : nullptr); }
// The union member handed on matches the protocol of the row, so a decode writes only that
// protocol's view of the target.
int nmeaDecode(const unsigned char* pBuff, int size, GpsData_t* pGps) {
    return NmeaDecode(pBuff, size, pGps ? &pGps->nmea : nullptr);
}
int nmeaEncode(char* pBuff, int size, const GpsData_t* pGps) {
    return pGps ? NmeaEncode(pBuff, size, &pGps->nmea) : 0;
}
int furunoInit(GpsData_t* pB) { return FurunoInit(pB ? &pB->furuno : nullptr); }
int furunoDecode(const unsigned char* pBuff, int size, GpsData_t* pGps) {
    return FurunoDecode(pBuff, size, pGps ? &pGps->furuno : nullptr);
}
// The request is the first bytes of the target (command header, command).
int furunoEncode(char* pBuff, int size, const GpsData_t* pGps) {
    return pGps ? FurunoEncode(pBuff, size, reinterpret_cast<const unsigned char*>(pGps)) : 0;
}
int ubxInit(GpsData_t* pB) { return UbxInit(pB ? &pB->ubx : nullptr); }
int ubxDecode(const unsigned char* pBuff, int size, GpsData_t* pGps) {
    return UbxDecode(pBuff, size, pGps ? &pGps->ubx : nullptr);
}

// The handler table.
constexpr GpsMgr Manager[] = {
    {.protocol = GPS_PROTOCOL_NMEA,
     .name = "NMEA",
     .Init = nmeaInit,
     .Decode = nmeaDecode,
     .Encode = nmeaEncode,
     .SetSpeedUnit = NmeaSetSpeedUnit},
    {.protocol = GPS_PROTOCOL_FURUNO,
     .name = "FURUNO",
     .Init = furunoInit,
     .Decode = furunoDecode,
     .Encode = furunoEncode,
     .Probe = FurunoProbe,
     .Config = FurunoConfig},
    {.protocol = GPS_PROTOCOL_UBX,
     .name = "UBX",
     .Init = ubxInit,
     .Decode = ubxDecode,
     .Probe = UbxProbe,
     .Config = UbxConfig},
    {.protocol = GPS_PROTOCOL_GARMIN, .name = "GARMIN"},
};

const GpsMgr* rowOf(int protocol) {
    // The index is the protocol number, so the rows must stay in enum order: 3 gives the GARMIN
    // row with no handlers, while -1 or 4 give nullptr.
    if (protocol < 0 || protocol >= int(std::size(Manager))) return nullptr;
    return &Manager[protocol];
}

}  // namespace

int MgrSetProtocol(GpsMgr* mgr, int protocol) {
    OUT("MgrSetProtocol : %d\n", protocol);
    if (!rowOf(protocol)) return -1;
    mgr->protocol = protocol;
    return 0;
}

int MgrSetSpeedUnit(GpsMgr* mgr, int unit) {
    const GpsMgr* r = rowOf(mgr->protocol);
    if (!r) return -1;
    // Any non-zero unit becomes 1, e.g. 5 is stored and passed on as 1.
    mgr->speed_unit = unit ? 1 : 0;
    return r->SetSpeedUnit ? r->SetSpeedUnit(mgr->speed_unit) : 0;
}

int MgrGetProtocol(const GpsMgr* mgr) { return mgr->protocol; }

int MgrQuarryProtocol(const GpsMgr*, int protocol, char* buf) {
    const GpsMgr* r = rowOf(protocol);
    if (!r) return -1;
    // Copies the whole 80-byte field, its trailing zeros included, so buf must hold 80 bytes even
    // for "UBX".
    std::memcpy(buf, r->name, sizeof r->name);
    OUT("prot:%d name %s \n", protocol, r->name);
    return 0;
}

int MgrInit(GpsMgr* mgr, GpsData_t* pB, int protocol, int unit) {
    // Binding comes first so the speed unit reaches the new protocol's handler; if the unit step
    // fails, the protocol stays bound.
    if (MgrSetProtocol(mgr, protocol) != 0 || MgrSetSpeedUnit(mgr, unit) < 0) return -1;
    const GpsMgr* r = rowOf(protocol);
    // r is non-null here because MgrSetProtocol accepted the number.
    return r->Init ? r->Init(pB) : 0;
}

int MgrDecode(GpsMgr* mgr, const unsigned char* pBuff, int size, GpsData_t* pGps) {
    const GpsMgr* r = rowOf(mgr->protocol);
    return r && r->Decode ? r->Decode(pBuff, size, pGps) : 0;
}

int MgrEncode(GpsMgr* mgr, char* pBuff, int size, const GpsData_t* pGps) {
    const GpsMgr* r = rowOf(mgr->protocol);
    // The encoder's byte count collapses to 1 or 0; UBX has no encoder and always yields 0.
    return r && r->Encode && r->Encode(pBuff, size, pGps) > 0 ? 1 : 0;
}

int MgrProbe(GpsMgr* mgr, int fd, int protocol, GpsReadFn rd, GpsWriteFn wr) {
    const GpsMgr* r = rowOf(protocol);
    if (!r) return 0;
    if (!r->Probe) return 1;
    const int found = r->Probe(fd, rd, wr);
    // Only a non-zero probe result rebinds, so probing several protocols in turn leaves the last
    // one found.
    if (found) {
        mgr->protocol = protocol;
        OUT(">>> %s GPS detected <<<\n", r->name);
    }
    return found;
}

int MgrConfig(GpsMgr*, int fd, int protocol, GpsReadFn rd, GpsWriteFn wr) {
    const GpsMgr* r = rowOf(protocol);
    if (!r) return 0;
    // Configuration never touches the binding, whichever protocol is named.
    return r->Config ? r->Config(fd, rd, wr) : 1;
}
