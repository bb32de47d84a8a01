// UBX binary protocol of u-blox receivers: frames of two sync bytes, class,
// message ID, a little-endian 16-bit payload length, the payload and an
// 8-bit Fletcher checksum pair. The decoder turns the navigation messages
// into a UbxNavData_t set (a set is complete once all seven have arrived),
// keeps the acknowledgements and configuration answers apart for the
// receiver's set-up, and collects the two messages of the custom class 0x11.
// UbxProbe detects a receiver, UbxConfig sets it to 9600 baud UBX-only output
// of seven navigation messages at rate 1.
//
// Input is taken strictly: a frame reaches a record only with a right
// checksum and the length its message has (NAV-SVINFO by its channel count,
// at most 32), so no frame is copied past its record.
//
// The module's parser is process-wide and not locked: decode, probe and
// configure from the one thread that owns the port.
#pragma once

#include <bit>
#include <cstdint>

#include "sensors/gpsport.h"

static_assert(std::endian::native == std::endian::little,
              "UBX records are read in place and the wire is little endian");

using U1_t = uint8_t;
using I1_t = int8_t;
using X1_t = uint8_t;
using U2_t = uint16_t;
using I2_t = int16_t;
using X2_t = uint16_t;
using U4_t = uint32_t;
using I4_t = int32_t;
using X4_t = uint32_t;

enum {
    UBX_SYNC1 = 0xB5,
    UBX_SYNC2 = 0x62,
    UBX_CLASS_NAV = 0x01,
    UBX_CLASS_RXM = 0x02,
    UBX_CLASS_INF = 0x04,
    UBX_CLASS_ACK = 0x05,
    UBX_CLASS_CFG = 0x06,
    UBX_CLASS_MON = 0x0A,
    UBX_CLASS_AID = 0x0B,
    UBX_CLASS_TIM = 0x0D,
    UBX_CLASS_QV = 0x11,  // custom class
};

// Message IDs.
enum {
    UBX_NAV_POSLLH = 0x02,
    UBX_NAV_STATUS = 0x03,
    UBX_NAV_DOP = 0x04,
    UBX_NAV_SOL = 0x06,
    UBX_NAV_VELNED = 0x12,
    UBX_NAV_TIMEUTC = 0x21,
    UBX_NAV_SVINFO = 0x30,
    UBX_ACK_NAK = 0x00,
    UBX_ACK_ACK = 0x01,
    UBX_CFG_PRT = 0x00,
    UBX_CFG_MSG = 0x01,
    UBX_CFG_RST = 0x04,
    UBX_CFG_DAT = 0x06,
    UBX_CFG_ANT = 0x13,
    UBX_CFG_SBAS = 0x16,
    UBX_CFG_NAVX5 = 0x23,
    UBX_CFG_NAV5 = 0x24,
    UBX_MON_VER = 0x04,
    UBX_QV_OBD = 0x11,
    UBX_QV_EXT = 0x12,
};

enum UBX_STATE {
    UBX_STATE_SYNC1 = 0,
    UBX_STATE_SYNC2,
    UBX_STATE_CLASS,
    UBX_STATE_ID,
    UBX_STATE_LENGTH_LOW,
    UBX_STATE_LENGTH_HIGH,
    UBX_STATE_PAYLOAD,
    UBX_STATE_CHKSUM1,
    UBX_STATE_CHKSUM2 = 8,
};

enum UBX_MSG_ID {
    UBX_ID_NavPsdllh = 0,
    UBX_ID_NavStatus,
    UBX_ID_NavVelned,
    UBX_ID_NavTimeUtc,
    UBX_ID_NavSvInfo,
    UBX_ID_NavSol,
    UBX_ID_NavDop = 6,
};

// Fix types of NAV-STATUS and NAV-SOL.
enum {
    NO_FIX = 0,
    DEAD_RECKING_ONLY = 1,
    _2D_FIX = 2,
    _3D_FIX = 3,
    GPS_DEAD_RECKING_COMBINE = 4,
    TIME_ONLY_FIX = 5,
};

constexpr int kUbxFrameOverhead = 8;  // sync, class, ID, length, checksum pair
constexpr int kUbxMaxChannels = 32;

// Every record is a whole frame as on the wire.
#define UBX_FRAME_HEAD \
    U1_t Sync1;        \
    U1_t Sync2;        \
    U1_t ClsId;        \
    U1_t MsgId;        \
    U2_t length
#define UBX_FRAME_TAIL \
    U1_t chksumA;      \
    U1_t chksumB

#pragma pack(push, 1)

struct UbxNavPsdllh_t {
    UBX_FRAME_HEAD;
    U4_t iTOW;
    I4_t lon, lat, height, hMSL;
    U4_t hAcc, vAcc;
    UBX_FRAME_TAIL;
};

struct UbxNavStatus_t {
    UBX_FRAME_HEAD;
    U4_t iTOW;
    U1_t gpsFix;
    X1_t flags, fixStat, flags2;
    U4_t ttff, msss;
    UBX_FRAME_TAIL;
};

struct UbxNavVelned_t {
    UBX_FRAME_HEAD;
    U4_t iTOW;
    I4_t velN, velE, velD;
    U4_t speed, gSpeed;
    I4_t heading;
    U4_t sAcc, cAcc;
    UBX_FRAME_TAIL;
};

struct UbxNavTimeUtc_t {
    UBX_FRAME_HEAD;
    U4_t iTOW, tAcc;
    I4_t nano;
    U2_t year;
    U1_t month, day, hour, min, sec;
    X1_t valid;
    UBX_FRAME_TAIL;
};

struct UbxSatInfo_t {
    U1_t chn, svid;
    X1_t flags, quality;
    U1_t cno;
    I1_t elev;
    I2_t azim;
    I4_t prRes;
};

// The checksum pair sits after the last channel sent; the record's own
// pair fields hold it only for a frame of 32 channels.
struct UbxNavSvInfo_t {
    UBX_FRAME_HEAD;
    U4_t iTOW;
    U1_t numCh;
    X1_t globalFlags;
    U2_t reserved2;
    UbxSatInfo_t Sat[kUbxMaxChannels];
    UBX_FRAME_TAIL;
};

struct UbxNavSol_t {
    UBX_FRAME_HEAD;
    U4_t iTOW;
    I4_t fTOW;
    I2_t week;
    U1_t gpsFix;
    X1_t flags;
    I4_t ecefX, ecefY, ecefZ;
    U4_t pAcc;
    I4_t ecefVX, ecefVY, ecefVZ;
    U4_t sAcc;
    U2_t pDOP;
    U1_t reserved1, numSV;
    U4_t reserved2;
    UBX_FRAME_TAIL;
};

struct UbxNavDop_t {
    UBX_FRAME_HEAD;
    U4_t iTOW;
    U2_t gDOP, pDOP, tDOP, vDOP, hDOP, nDOP, eDOP;
    UBX_FRAME_TAIL;
};

// ACK-ACK and ACK-NAK.
struct UbxAck_t {
    UBX_FRAME_HEAD;
    U1_t ReturnClsID, ReturnMsgID;
    UBX_FRAME_TAIL;
};

struct UbxCfgPrtUART_t {
    UBX_FRAME_HEAD;
    U1_t portID, reserved0;
    X2_t txReady;
    X4_t mode;  // bits 7..6 of the first byte: character length
    U4_t baudRate;
    X2_t inProtoMask, outProtoMask;
    X2_t flags;
    U2_t reserved5;
    UBX_FRAME_TAIL;
};

struct UbxCfgMsgRate_t {
    UBX_FRAME_HEAD;
    U1_t _class, msg, rate;
    UBX_FRAME_TAIL;
};

struct UbxCfgReset_t {
    UBX_FRAME_HEAD;
    X2_t navBbrMask;
    U1_t resetMode, reserved1;
    UBX_FRAME_TAIL;
};

struct UbxCfgAnt_t {
    UBX_FRAME_HEAD;
    X2_t flags, pins;
    UBX_FRAME_TAIL;
};

struct UbxCfgSBAS_t {
    UBX_FRAME_HEAD;
    X1_t mode, usage;
    U1_t maxSBAS;
    X1_t scanmode2;
    X4_t scanmode1;
    UBX_FRAME_TAIL;
};

struct UbxCfgNavX5_t {
    UBX_FRAME_HEAD;
    U2_t version;
    X2_t mask1;
    X4_t mask2;
    U1_t res1, res2;
    U1_t minSVs, maxSVs, minCNO;
    U1_t res3;
    U1_t iniFix3D;
    U1_t res4;
    U1_t res5[2];
    U2_t wknRollover;
    U1_t res6[4];
    U1_t reserved[16];  // payload offsets 24..39
    UBX_FRAME_TAIL;
};

struct UbxCfgNav5_t {
    UBX_FRAME_HEAD;
    X2_t mask;
    U1_t dynModel, fixMode;
    I4_t fixedAlt;
    U4_t fixedAltVar;
    I1_t minElev;
    U1_t drLimit;
    U2_t pDop, tDop, pAcc, tAcc;
    U1_t staticHoldThresh;
    U1_t reserved1;
    U4_t reserved2, reserved3, reserved4;
    UBX_FRAME_TAIL;
};

// Poll requests: empty payload, or one byte (e.g. the port of CFG-PRT).
struct UbxPoll0_t {
    UBX_FRAME_HEAD;
    UBX_FRAME_TAIL;
};

struct UbxPoll1_t {
    UBX_FRAME_HEAD;
    U1_t data1;
    UBX_FRAME_TAIL;
};

// Custom class 0x11.
struct UbxQvObd_t {
    UBX_FRAME_HEAD;
    U1_t data[40];
    UBX_FRAME_TAIL;
};

struct UbxQvExt_t {
    UBX_FRAME_HEAD;
    U1_t data[4];
    UBX_FRAME_TAIL;
};

// Any frame: the header and then the payload with the checksum pair after it.
constexpr int kUbxFrameBufferSize = 4096;
struct UbxPacketData_t {
    UBX_FRAME_HEAD;
    U1_t PayLoad[kUbxFrameBufferSize - 6];
};

// The decoded set (the ubx member of the protocol manager's decode target).
struct UbxNavData_t {
    UbxNavPsdllh_t NavPsdllh;
    UbxNavStatus_t NavStatus;
    UbxNavVelned_t NavVelned;
    UbxNavTimeUtc_t NavTimeUtc;
    UbxNavSvInfo_t NavSvInfo;
    UbxNavSol_t NavSol;
    UbxNavDop_t NavDop;
    UbxQvExt_t QvExt;
    UbxQvObd_t QvObd[8];
    int NumObd;  // entries of QvObd in use
};

#pragma pack(pop)

static_assert(sizeof(UbxNavPsdllh_t) == 36);
static_assert(sizeof(UbxNavStatus_t) == 24);
static_assert(sizeof(UbxNavVelned_t) == 44);
static_assert(sizeof(UbxNavTimeUtc_t) == 28);
static_assert(sizeof(UbxSatInfo_t) == 12);
static_assert(sizeof(UbxNavSvInfo_t) == 400);
static_assert(sizeof(UbxNavSol_t) == 60);
static_assert(sizeof(UbxNavDop_t) == 26);
static_assert(sizeof(UbxAck_t) == 10);
static_assert(sizeof(UbxCfgPrtUART_t) == 28);
static_assert(sizeof(UbxCfgMsgRate_t) == 11);
static_assert(sizeof(UbxCfgReset_t) == 12);
static_assert(sizeof(UbxCfgAnt_t) == 12);
static_assert(sizeof(UbxCfgSBAS_t) == 16);
static_assert(sizeof(UbxCfgNavX5_t) == 48);
static_assert(sizeof(UbxCfgNav5_t) == 44);
static_assert(sizeof(UbxPoll0_t) == 8);
static_assert(sizeof(UbxPoll1_t) == 9);
static_assert(sizeof(UbxQvObd_t) == 48);
static_assert(sizeof(UbxQvExt_t) == 12);
static_assert(sizeof(UbxPacketData_t) == kUbxFrameBufferSize);
static_assert(sizeof(UbxNavData_t) <= 1024, "the set fits the manager's decode target");

// Resets the parser. Returns 1; the argument is not used.
int UbxInit(UbxNavData_t* pB);
// Runs each byte through the parser. Returns 1 when all seven navigation
// messages have arrived since the last 1, else 0. With displayGpsMsg each
// navigation frame is also printed and appended to /mnt/log/ubx_binary.txt.
int UbxDecode(const unsigned char* pBuff, int size, UbxNavData_t* pGps, int displayGpsMsg = 0);
// There is no UBX encoder: prints its call and returns 0.
int UbxEncode(char* pBuff, int size, const UbxNavData_t* pGps);

// One byte: the result of the frame it completes, 0 otherwise.
int ProcessUBX(unsigned char data, UbxNavData_t* pGps, int displayGpsMsg);
// A whole frame with a right checksum, by class: a navigation message's bit
// (POSLLH 0x01, STATUS 0x02, VELNED 0x04, TIMEUTC 0x08, SVINFO 0x10, SOL
// 0x20, DOP 0x40), 1 for an acknowledgement, a configuration answer or a
// monitor message, 0 for anything else or a frame not taken.
int ProcessData(const unsigned char* frame, UbxNavData_t* pGps, int displayGpsMsg);
int ProcessClassNav(const unsigned char* frame, UbxNavData_t* pGps, int displayGpsMsg);
// Acknowledgements and configuration answers go to the module's reply slot,
// never into the navigation set.
int ProcessClassAck(const unsigned char* frame);
int ProcessClassCfg(const unsigned char* frame);
int ProcessClassQv(const unsigned char* frame, UbxNavData_t* pGps);

// The checksum pair over the bytes from the class byte to the last payload
// byte of a frame of `length` bytes.
void GetCheckSum(const unsigned char* frame, int length, unsigned char* a, unsigned char* b);

// 1 when a UBX receiver answered a CFG-NAV5 poll, else 0.
int UbxProbe(int fd, GpsReadFn rd, GpsWriteFn wr);
// 1 when the whole configuration was acknowledged, else 0 (a receiver that
// stops answering is left half configured).
int UbxConfig(int fd, GpsReadFn rd, GpsWriteFn wr);
// 0 on ACK-ACK for (cls, id), -1 on ACK-NAK or after 10 reads.
int UbxWaitAck(int fd, GpsReadFn rd, GpsWriteFn wr, int cls, int id);
// 0 once the receiver acknowledged the sent frame's class and echoed the
// configuration in `sent` (a whole frame of `length` bytes); -1 otherwise.
int UbxWaitPoll(int fd, GpsReadFn rd, GpsWriteFn wr, const unsigned char* sent, int length);
// 1 when the received frame echoes the sent one (`length` bytes, the whole
// sent frame); only frames of the same message and length compare.
int TestPollData(const unsigned char* received, const unsigned char* sent, int length);
// Hex dump to standard output, 16 bytes a line.
void display_buffer(const unsigned char* p, int count);

// Tests only: the parser, the set flag and the reply slot as at start.
void UbxResetModule();
