#define TRACE_TAG "GPSMGR___"
#include "sensors/gpsmgr.h"

#include <cstring>
#include <iterator>

#include "board/trace.h"
#include "sensors/nmea/nmea.h"

namespace {

// The NMEA row works on the nmea member of the decode target.
int nmeaInit(GpsData_t* pB) { return NmeaInit(pB ? &pB->nmea : nullptr); }
int nmeaDecode(const unsigned char* pBuff, int size, GpsData_t* pGps) {
    return NmeaDecode(pBuff, size, pGps ? &pGps->nmea : nullptr);
}
int nmeaEncode(char* pBuff, int size, const GpsData_t* pGps) {
    return pGps ? NmeaEncode(pBuff, size, &pGps->nmea) : 0;
}

// The handler table. The Furuno row gets FurunoInit, FurunoDecode,
// FurunoEncode, FurunoProbe and FurunoConfig, the UBX row UbxInit, UbxDecode,
// UbxProbe and UbxConfig, with their protocol modules; until then a call
// through them gives a row's neutral result.
constexpr GpsMgr Manager[] = {
    {.protocol = GPS_PROTOCOL_NMEA,
     .name = "NMEA",
     .Init = nmeaInit,
     .Decode = nmeaDecode,
     .Encode = nmeaEncode,
     .SetSpeedUnit = NmeaSetSpeedUnit},
    {.protocol = GPS_PROTOCOL_FURUNO, .name = "FURUNO"},
    {.protocol = GPS_PROTOCOL_UBX, .name = "UBX"},
    {.protocol = GPS_PROTOCOL_GARMIN, .name = "GARMIN"},
};

const GpsMgr* rowOf(int protocol) {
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
    mgr->speed_unit = unit ? 1 : 0;
    return r->SetSpeedUnit ? r->SetSpeedUnit(mgr->speed_unit) : 0;
}

int MgrGetProtocol(const GpsMgr* mgr) { return mgr->protocol; }

int MgrQuarryProtocol(const GpsMgr*, int protocol, char* buf) {
    const GpsMgr* r = rowOf(protocol);
    if (!r) return -1;
    std::memcpy(buf, r->name, sizeof r->name);
    OUT("prot:%d name %s \n", protocol, r->name);
    return 0;
}

int MgrInit(GpsMgr* mgr, GpsData_t* pB, int protocol, int unit) {
    if (MgrSetProtocol(mgr, protocol) != 0 || MgrSetSpeedUnit(mgr, unit) < 0) return -1;
    const GpsMgr* r = rowOf(protocol);
    return r->Init ? r->Init(pB) : 0;
}

int MgrDecode(GpsMgr* mgr, const unsigned char* pBuff, int size, GpsData_t* pGps) {
    const GpsMgr* r = rowOf(mgr->protocol);
    return r && r->Decode ? r->Decode(pBuff, size, pGps) : 0;
}

int MgrEncode(GpsMgr* mgr, char* pBuff, int size, const GpsData_t* pGps) {
    const GpsMgr* r = rowOf(mgr->protocol);
    return r && r->Encode && r->Encode(pBuff, size, pGps) > 0 ? 1 : 0;
}

int MgrProbe(GpsMgr* mgr, int fd, int protocol, GpsReadFn rd, GpsWriteFn wr) {
    const GpsMgr* r = rowOf(protocol);
    if (!r) return 0;
    if (!r->Probe) return 1;
    const int found = r->Probe(fd, rd, wr);
    if (found) {
        mgr->protocol = protocol;
        OUT(">>> %s GPS detected <<<\n", r->name);
    }
    return found;
}

int MgrConfig(GpsMgr*, int fd, int protocol, GpsReadFn rd, GpsWriteFn wr) {
    const GpsMgr* r = rowOf(protocol);
    if (!r) return 0;
    return r->Config ? r->Config(fd, rd, wr) : 1;
}
