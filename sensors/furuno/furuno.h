// Furuno binary receiver protocol: frames that start with a header byte,
// carry their values in 7-bit groups (most significant group first) and end
// with an XOR sum byte and a terminator. The decoder turns the position,
// time, satellite and precision frames into a FurunoData_t set (complete
// once one of each has arrived); FurunoProbe looks for a receiver,
// FurunoConfig sends it the output and parameter commands, FurunoEncode
// writes a data request.
//
// Data frames have a fixed length per header and end there; the terminator
// is checked at that place, so a sum byte equal to the terminator does not
// cut a frame. Positions keep their sign (south and west negative).
//
// The module's parser is process-wide and not locked: use it from the one
// thread that owns the port.
#pragma once

#include <cstdint>

#include "sensors/gpsport.h"

enum {
    FRN_HEADER_REQUEST = 0xD0,
    FRN_HEADER_POS = 0xE0,
    FRN_HEADER_TIME = 0xE1,
    FRN_HEADER_SATS = 0xE2,
    FRN_HEADER_DIFF = 0xE3,
    FRN_TERM_REQUEST = 0xDA,
    FRN_TERM_DATA = 0xEA,
    FRN_HEADER_COMMAND = 0xC0,  // commands the recorder sends
    FRN_TERM_COMMAND = 0xCA,
};

enum FRN_STATE { FRN_STATE_SOM = 0, FRN_STATE_DATA = 1 };
enum FURUNO_MSG_ID { FURUNO_ID_POS = 0, FURUNO_ID_TIME = 1, FURUNO_ID_SAT = 2, FURUNO_ID_DIFF = 3 };

#pragma pack(push, 1)

// ---- frames as on the wire ----

struct FurunoStreamPos_t {
    uint8_t header, mode, status;
    uint8_t btLatitude[4], btLongitude[4], btAltitude[4];
    uint8_t speed[3];
    uint8_t btCourse[2];
    uint8_t number_of_sat;
    uint8_t sum, term;
};

struct FurunoStreamTime_t {
    uint8_t header, status, year, month, day, hour, minute, sec;
    uint8_t sum, term;
};

struct FurunoStreamSat_t {
    uint8_t num;
    uint8_t btCourse[2];
    uint8_t angle, status, level;
};

struct FurunoStreamSats_t {
    uint8_t header, num_of_sat;
    FurunoStreamSat_t Sat[12];
    uint8_t sum, term;
};

struct FurunoStreamDiff_t {
    uint8_t header;
    uint8_t btHdop[2], btVdop[2], btReserved1[2], btReserved2[2], btReserved3[2];
    uint8_t status, reserved4;
    uint8_t sum, term;
};

struct FurunoConfigOutputCmd_t {
    uint8_t header, cmd, type, sum, term;
};

struct FurunoConfigParamCmd_t {
    uint8_t header, cmd, rsrv1, hdop, maskAngleParam, maskSignalRepeatParam;
    uint8_t prohibitSat5, prohibitSat4, prohibitSat3, prohibitSat2, prohibitSat1;
    uint8_t rsrv2, rsrv3;
    uint8_t datum[2];
    uint8_t rsrv4, rsrv5;
    uint8_t sum, term;
};

// ---- the decoded set ----

struct FurunoPositionInfo_t {
    uint8_t header, mode, status;
    int32_t dwLatitude;  // not filled
    double dbLatitude;   // degrees, negative south
    int32_t dwLongitude;  // not filled
    double dbLongitude;   // degrees, negative west
    int32_t dwAltitude;
    int32_t speed;
    uint16_t wCourse;
    uint8_t number_of_sat;
    uint8_t sum, term;
};

struct FurunoTimeInfo_t {
    uint8_t header, status, year, month, day, hour, minute, sec, sum, term;
};

struct SatInfo_t {
    uint8_t num;
    uint16_t wCourse;
    uint8_t angle, status, level;
};

struct FurunoSatInfo_t {
    uint8_t header, num_of_sat;
    SatInfo_t Sat[12];
    uint8_t sum, term;
};

struct FurunoDiffInfo_t {
    uint8_t header;
    uint16_t wHdop, wVdop, wReserved1, wReserved2, wReserved3;
    uint8_t status, reserved4, sum, term;
};

// The furuno member of the protocol manager's decode target.
struct FurunoData_t {
    FurunoPositionInfo_t pos;
    FurunoTimeInfo_t time;
    FurunoSatInfo_t sat;
    FurunoDiffInfo_t diff;
};

#pragma pack(pop)

static_assert(sizeof(FurunoStreamPos_t) == 23);
static_assert(sizeof(FurunoStreamTime_t) == 10);
static_assert(sizeof(FurunoStreamSats_t) == 76);
static_assert(sizeof(FurunoStreamDiff_t) == 15);
static_assert(sizeof(FurunoConfigOutputCmd_t) == 5);
static_assert(sizeof(FurunoConfigParamCmd_t) == 19);
static_assert(sizeof(FurunoData_t) <= 1024, "the set fits the manager's decode target");

// The 7-bit group decoders; each takes the first group at the lowest address.
uint8_t DecodeFurunoUChar(const uint8_t* p);
int8_t DecodeFurunoChar(const uint8_t* p);     // 7-bit signed (bit 6 the sign)
uint16_t DecodeFurunoUShort(const uint8_t* p);  // 2 groups, 14 bits
int32_t DecodeFurunoShort3(const uint8_t* p);   // 3 groups, signed 21 bits
int32_t DecodeFurunoLong(const uint8_t* p);     // 4 groups, signed 28 bits
// XOR of the first count bytes.
uint8_t MakeSum(const uint8_t* p, int count);

// Resets the parser. Returns 1; the argument is not used.
int FurunoInit(FurunoData_t* pB);
// Runs each byte through the parser. Returns 1 when position, time,
// satellite and precision frames have all arrived since the last 1, else 0.
int FurunoDecode(const unsigned char* pBuff, int size, FurunoData_t* pGps);
// Writes the 5-byte data request for a request whose first two bytes are
// the command header 0xC0 and a command 0xA0..0xA4. Returns 5, or 0 when the
// request is not one or the buffer has no room.
int FurunoEncode(char* pBuff, int size, const unsigned char* pReq);

// One byte: the frame's result once a valid frame completes (without a
// target 1 for any valid frame), else 0.
int ProcessFURUNO(unsigned char data, FurunoData_t* pGps);
// A whole valid frame, by header: 1 position, 2 time, 4 satellites,
// 8 precision, 0 otherwise.
int ProcessData(const unsigned char* frame, FurunoData_t* pGps);

// 1 when one read of the port holds a valid frame, else 0.
int FurunoProbe(int fd, GpsReadFn rd, GpsWriteFn wr);
// 1 when the output and the parameter command were both written whole, else 0.
int FurunoConfig(int fd, GpsReadFn rd, GpsWriteFn wr);

// Tests only: the parser and the set flag as at start.
void FurunoResetModule();
