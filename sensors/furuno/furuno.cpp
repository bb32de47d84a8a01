// Parses the Furuno binary stream one byte at a time and builds the commands sent to the receiver.
// ProcessFURUNO runs a two-state machine over one process-wide frame buffer. It collects bytes
// from a header up to the frame's fixed length, or up to the request terminator, then checks the
// terminator and the XOR sum and passes the frame to ProcessData. ProcessData decodes the 7-bit
// groups into the caller's FurunoData_t and returns one bit per frame kind. FurunoDecode ORs those
// bits in the module and reports when all four kinds have arrived.
#define TRACE_TAG "FURUNO__"
#include "sensors/furuno/furuno.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "board/trace.h"

namespace {

constexpr int kFrameBufferSize = 4096;
// The bits 1, 2, 4 and 8 that ProcessData returns for position, time, satellites and precision.
constexpr int kAllFrames = 0x0F;
// 60 minutes times 10000 per degree, so a raw 21600000 becomes 36.0 degrees.
constexpr double kUnitsPerDegree = 600000.0;  // 1/10000 of a minute
constexpr int kMaxSatsInPosition = 12;
constexpr int kMaxSatsInView = 32;

struct FurunoModule {
    FRN_STATE m_nState;
    uint16_t m_wIndex;
    uint8_t m_pData[kFrameBufferSize];
    int m_nMsgFlag;  // frames seen since the last complete set
};
FurunoModule g_frn{};

bool isHeader(uint8_t b) {
    // Any other byte in the start state is dropped, so bytes between frames are skipped until a
    // header appears.
    return b == FRN_HEADER_REQUEST || (b >= FRN_HEADER_POS && b <= FRN_HEADER_DIFF);
}

// The whole length of a data frame by its header; 0 for the request frame,
// which has no fixed length and ends at its terminator.
int dataFrameLength(uint8_t header) {
    switch (header) {
    case FRN_HEADER_POS:
        return sizeof(FurunoStreamPos_t);
    case FRN_HEADER_TIME:
        return sizeof(FurunoStreamTime_t);
    case FRN_HEADER_SATS:
        return sizeof(FurunoStreamSats_t);
    case FRN_HEADER_DIFF:
        return sizeof(FurunoStreamDiff_t);
    default:
        return 0;
    }
}

void restart() { g_frn.m_nState = FRN_STATE_SOM; }

// Command header, command, type, sum, terminator.
FurunoConfigOutputCmd_t outputCommand(uint8_t cmd, uint8_t type) {
    FurunoConfigOutputCmd_t c{FRN_HEADER_COMMAND, cmd, type, 0, FRN_TERM_COMMAND};
    // The sum covers only header, cmd and type, the first 3 bytes; it is their XOR.
    c.sum = MakeSum(reinterpret_cast<const uint8_t*>(&c), 3);
    return c;
}

template <typename C>
bool sendWhole(int fd, GpsWriteFn wr, const C& c) {
    // A short write or a negative return counts as failure.
    return wr(fd, &c, sizeof c) == int(sizeof c);
}

}  // namespace

// ---- the 7-bit groups -------------------------------------------------------

uint8_t DecodeFurunoUChar(const uint8_t* p) { return p[0] & 0x7F; }

int8_t DecodeFurunoChar(const uint8_t* p) {
    const int v = p[0] & 0x7F;
    // Bit 6 is the sign: 0x7F gives 127 - 128 = -1, while 0x3F stays 63.
    return int8_t(v & 0x40 ? v - 0x80 : v);
}

uint16_t DecodeFurunoUShort(const uint8_t* p) {
    // The top bit of each byte is discarded: 0x81, 0x02 give 1 << 7 | 2 = 130.
    return uint16_t((p[0] & 0x7F) << 7 | (p[1] & 0x7F));
}

namespace {
// n groups into a value of 7n bits, sign-extended from its top bit.
int32_t signedGroups(const uint8_t* p, int n) {
    int32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 7 | (p[i] & 0x7F);
    const int bits = 7 * n;
    // With n = 3, bits = 21, and a set bit 20 subtracts 2^21: 0x7F, 0x7F, 0x7F give 2097151 -
    // 2097152 = -1.
    return v & (int32_t(1) << (bits - 1)) ? v - (int32_t(1) << bits) : v;
}
}  // namespace

int32_t DecodeFurunoShort3(const uint8_t* p) { return signedGroups(p, 3); }
int32_t DecodeFurunoLong(const uint8_t* p) { return signedGroups(p, 4); }

uint8_t MakeSum(const uint8_t* p, int count) {
    uint8_t s = 0;
    for (int i = 0; i < count; ++i) s ^= p[i];
    return s;
}

// ---- decoding ----------------------------------------------------------------

int FurunoInit(FurunoData_t* pB) {
    OUT("FurunoInit(%p)\n", static_cast<void*>(pB));
    restart();
    return 1;
}

int FurunoDecode(const unsigned char* pBuff, int size, FurunoData_t* pGps) {
    if (!pBuff || size <= 0) return 0;
    int result = 0;
    for (int i = 0; i < size; ++i) {
        g_frn.m_nMsgFlag |= ProcessFURUNO(pBuff[i], pGps);
        // The flag persists across calls, so a set can complete over several buffers. Bits that
        // arrive after the reset count toward the next set.
        if ((g_frn.m_nMsgFlag & kAllFrames) == kAllFrames) {
            g_frn.m_nMsgFlag = 0;
            result = 1;
        }
    }
    return result;
}

int ProcessFURUNO(unsigned char data, FurunoData_t* pGps) {
    FurunoModule& m = g_frn;
    switch (m.m_nState) {
    case FRN_STATE_SOM:
        if (!isHeader(data)) return 0;
        m.m_wIndex = 0;
        m.m_pData[m.m_wIndex++] = data;
        m.m_nState = FRN_STATE_DATA;
        return 0;
    case FRN_STATE_DATA: {
        // Only a request frame can grow this long, since data frames end at their length. At 4096
        // bytes the frame is dropped and the current byte is lost.
        if (m.m_wIndex >= kFrameBufferSize) {
            restart();
            return 0;
        }
        m.m_pData[m.m_wIndex++] = data;
        // A data frame ends at its length, the request at its terminator.
        const int length = dataFrameLength(m.m_pData[0]);
        // A position frame ends when the index reaches 23 even if an earlier byte equals a
        // terminator. A request frame, with length 0, ends only at FRN_TERM_REQUEST.
        if (length ? m.m_wIndex < length : data != FRN_TERM_REQUEST) return 0;
        // Restarting first means every exit below leaves the parser waiting for a header. The
        // buffer itself stays intact and is read after this.
        restart();
        if (data != (length ? FRN_TERM_DATA : FRN_TERM_REQUEST)) return 0;
        // The sum byte sits just before the terminator and covers every byte from the header up to
        // it.
        const int sumAt = m.m_wIndex - 2;
        if (MakeSum(m.m_pData, sumAt) != m.m_pData[sumAt]) return 0;
        // Without a target, any frame that passes the checks returns 1, including a request frame;
        // FurunoProbe relies on this.
        return pGps ? ProcessData(m.m_pData, pGps) : 1;
    }
    }
    // Reached only for a state value outside the two cases.
    OUT("RESET... process!!!!\n");
    restart();
    return 0;
}

int ProcessData(const unsigned char* frame, FurunoData_t* pGps) {
    if (!pGps) return 0;
    switch (frame[0]) {
    case FRN_HEADER_REQUEST:
        std::printf(">>FRN_DATA_REQUEST\n");
        return 0;
    case FRN_HEADER_POS: {
        FurunoStreamPos_t f;
        // The frame is copied into the packed struct instead of being read in place from the byte
        // buffer.
        std::memcpy(&f, frame, sizeof f);
        const int sats = DecodeFurunoChar(&f.number_of_sat);
        // A count with the sign bit set or above 12 rejects the whole frame. pos then keeps its
        // old value and the position bit stays unset.
        if (sats < 0 || sats > kMaxSatsInPosition) {
            OUT("num_of_sat is larger than 12 : %d\n", sats);
            return 0;
        }
        FurunoPositionInfo_t p{};
        p.header = f.header;
        p.mode = f.mode;
        p.status = f.status;
        // The values are signed, so south and west come out negative.
        p.dbLatitude = DecodeFurunoLong(f.btLatitude) / kUnitsPerDegree;
        p.dbLongitude = DecodeFurunoLong(f.btLongitude) / kUnitsPerDegree;
        // Integer division truncates toward zero: -15 becomes -1.
        p.dwAltitude = DecodeFurunoLong(f.btAltitude) / 10;
        p.speed = DecodeFurunoShort3(f.speed) / 10;
        // The course has at most 14 bits, so the result is at most 16383 / 10 = 1638.
        p.wCourse = uint16_t(DecodeFurunoUShort(f.btCourse) / 10);
        p.number_of_sat = uint8_t(sats);
        p.sum = f.sum;
        p.term = f.term;
        pGps->pos = p;
        return 1;
    }
    case FRN_HEADER_TIME: {
        FurunoStreamTime_t f;
        std::memcpy(&f, frame, sizeof f);
        pGps->time = FurunoTimeInfo_t{f.header,
                                      f.status,
                                      DecodeFurunoUChar(&f.year),
                                      DecodeFurunoUChar(&f.month),
                                      DecodeFurunoUChar(&f.day),
                                      DecodeFurunoUChar(&f.hour),
                                      DecodeFurunoUChar(&f.minute),
                                      DecodeFurunoUChar(&f.sec),
                                      f.sum,
                                      f.term};
        return 2;
    }
    case FRN_HEADER_SATS: {
        FurunoStreamSats_t f;
        std::memcpy(&f, frame, sizeof f);
        FurunoSatInfo_t s{};
        s.header = f.header;
        s.num_of_sat = DecodeFurunoUChar(&f.num_of_sat);
        if (s.num_of_sat > kMaxSatsInView) {
            OUT("num_of_sat is larger than 32 : %d\n", s.num_of_sat);
            return 0;
        }
        // All 12 entries are decoded, whatever num_of_sat says.
        for (int i = 0; i < 12; ++i) {
            const FurunoStreamSat_t& w = f.Sat[i];
            s.Sat[i] = SatInfo_t{DecodeFurunoUChar(&w.num), DecodeFurunoUShort(w.btCourse),
                                 DecodeFurunoUChar(&w.angle), DecodeFurunoUChar(&w.status),
                                 DecodeFurunoUChar(&w.level)};
        }
        s.sum = f.sum;
        s.term = f.term;
        pGps->sat = s;
        return 4;
    }
    case FRN_HEADER_DIFF: {
        FurunoStreamDiff_t f;
        std::memcpy(&f, frame, sizeof f);
        FurunoDiffInfo_t d{};
        d.header = f.header;
        d.wHdop = DecodeFurunoUShort(f.btHdop);
        d.wVdop = DecodeFurunoUShort(f.btVdop);
        d.status = DecodeFurunoUChar(&f.status);
        d.sum = f.sum;
        d.term = f.term;
        pGps->diff = d;
        return 8;
    }
    default:
        return 0;
    }
}

// ---- requests and the receiver's set-up ------------------------------------

int FurunoEncode(char* pBuff, int size, const unsigned char* pReq) {
    if (!pBuff || !pReq || size < int(sizeof(FurunoConfigOutputCmd_t))) return 0;
    // The request's bytes after the first two are ignored, and the type is always 0x87.
    if (pReq[0] != FRN_HEADER_COMMAND || pReq[1] < 0xA0 || pReq[1] > 0xA4) return 0;
    const FurunoConfigOutputCmd_t c = outputCommand(pReq[1], 0x87);
    std::memcpy(pBuff, &c, sizeof c);
    return sizeof c;
}

int FurunoProbe(int fd, GpsReadFn rd, GpsWriteFn) {
    if (!rd) return 0;
    unsigned char buf[kFrameBufferSize];
    int n = rd(fd, buf, sizeof buf);
    // A negative read leaves the loop empty, so the probe returns 0.
    if (n > int(sizeof buf)) n = sizeof buf;
    int found = 0;
    for (int i = 0; i < n; ++i)
        if (ProcessFURUNO(buf[i], nullptr)) found = 1;
    return found;
}

int FurunoConfig(int fd, GpsReadFn, GpsWriteFn wr) {
    if (!wr) return 0;
    const FurunoConfigOutputCmd_t output = outputCommand(0xA3, 0x8F);
    FurunoConfigParamCmd_t param{};
    param.header = FRN_HEADER_COMMAND;
    param.cmd = 0xA2;
    param.rsrv1 = 0x86;
    param.hdop = 0x8A;
    param.maskAngleParam = 0x85;
    param.maskSignalRepeatParam = 0x81;
    param.prohibitSat5 = param.prohibitSat4 = param.prohibitSat3 = param.prohibitSat2 =
        param.prohibitSat1 = 0x80;
    param.rsrv2 = 0x81;
    param.rsrv3 = 0x81;
    param.datum[0] = 0x80;
    param.datum[1] = 0x81;
    param.rsrv4 = 0x80;
    param.rsrv5 = 0x80;
    // The sum is the XOR of the 17 bytes before it.
    param.sum = MakeSum(reinterpret_cast<const uint8_t*>(&param), int(offsetof(FurunoConfigParamCmd_t, sum)));
    param.term = FRN_TERM_COMMAND;
    // The parameter command is not sent when the output command fails.
    if (!sendWhole(fd, wr, output) || !sendWhole(fd, wr, param)) {
        OUT("failed to WriteComPort()\n");
        return 0;
    }
    return 1;
}

// Unlike restart, this also clears the frame buffer and the set flag.
void FurunoResetModule() { g_frn = FurunoModule{}; }
