// Reads and configures a receiver that speaks the UBX binary protocol. One byte-at-a-time state
// machine, kept in the single g_ubx instance, assembles each frame, checks its checksum and sends
// it by class: navigation frames go into their own member of UbxNavData_t, and acknowledgements
// and configuration answers go into a one-slot reply buffer. UbxDecode ORs the bit of each
// navigation message and reports a set once all seven have arrived. The set-up functions write
// configuration frames and read the port through the same parser, taking answers from the reply
// slot. UbxConfig runs its steps in a fixed order and stops at the first one that fails.
#define TRACE_TAG "UBX____"
#include "sensors/ubx/ubx.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"

namespace {

// While this file exists, UbxWaitAck returns 0 at once and UbxProbe returns 1 without sending
// anything, so set-up can go on with no receiver answering.
constexpr const char* kAckSkipMarker = "/media/mmcblk0p1/ubx_ack_skip";
constexpr const char* kDisplayLog = "/mnt/log/ubx_binary.txt";
// OR of the seven distinct bits in kNavRows (0x01 through 0x40), so a set is complete only when
// every one of the seven navigation messages has been seen.
constexpr int kAllNavMessages = 0x7F;
constexpr int kReadSize = 4096;
// An empty read is retried at once without the 100 ms pause, so it still uses up one of these
// reads.
constexpr int kAckReads = 10;
// Each of these reads is followed by a 500 ms pause, even an empty one.
constexpr int kPollReads = 5;
constexpr int kPrtAttempts = 6;
constexpr size_t kReplySize = sizeof(UbxCfgNavX5_t);  // the largest answer taken

// Parser position plus the reply slot; g_ubx is shared by decoding and by the set-up waits.
struct UbxModule {
    UBX_STATE m_nState;
    // Next byte to write in m_pData; once a frame completes it equals the whole frame length,
    // which GetCheckSum uses.
    uint16_t m_wIndex;
    uint16_t m_pLength;  // payload bytes still to come
    // The current frame as received: sync pair, class, id, little-endian length, payload, checksum
    // pair.
    UbxPacketData_t m_pData;
    uint8_t m_nClass;  // class of the frame being read (or just read)
    // Checksum computed over the received frame, compared with its last two bytes.
    uint8_t m_nChkSumA, m_nChkSumB;
    int m_nMsgFlag;  // navigation messages seen since the last complete set
    // The last acknowledgement or configuration answer, for the set-up's waits.
    unsigned char reply[kReplySize];
    // Set by keepReply and cleared by takeReply; with only one slot, a newer answer overwrites one
    // that was never read.
    bool replyFresh;
};
// UbxResetModule restores this zeroed state.
UbxModule g_ubx{};

// Byte view of the frame: 0-1 sync, 2 class, 3 id, 4-5 length, payload from 6.
unsigned char* frameBytes() { return reinterpret_cast<unsigned char*>(&g_ubx.m_pData); }

// Little-endian: length bytes 0x1C 0x00 give 28.
int payloadLength(const unsigned char* frame) { return frame[4] | (frame[5] << 8); }
// Whole frame size: 6 header bytes, payload, 2 checksum bytes, which must match what
// kUbxFrameOverhead covers.
int frameLength(const unsigned char* frame) { return payloadLength(frame) + kUbxFrameOverhead; }

// ---- the frame parser ------------------------------------------------------

void restart() { g_ubx.m_nState = UBX_STATE_SYNC1; }

// Keeps one more byte of the frame; a frame that would not fit is dropped.
bool store(unsigned char data) {
    UbxModule& m = g_ubx;
    // Overflow restarts the parser, so the frame is dropped partway; the caller returns 0, and
    // later bytes are scanned for a new first sync byte.
    if (m.m_wIndex >= kUbxFrameBufferSize) {
        restart();
        return false;
    }
    frameBytes()[m.m_wIndex++] = data;
    return true;
}

// Any other class restarts at the class byte, so the frame is skipped without reading its length;
// RXM, INF, AID and TIM pass here but ProcessData ignores them.
bool classAccepted(unsigned char c) {
    switch (c) {
    case UBX_CLASS_NAV:
    case UBX_CLASS_RXM:
    case UBX_CLASS_INF:
    case UBX_CLASS_ACK:
    case UBX_CLASS_CFG:
    case UBX_CLASS_MON:
    case UBX_CLASS_AID:
    case UBX_CLASS_TIM:
    case UBX_CLASS_QV:
        return true;
    default:
        return false;
    }
}

// ---- navigation messages ---------------------------------------------------

struct NavRow {
    uint8_t id;
    // Bit that UbxDecode ORs into m_nMsgFlag when this message arrives.
    int bit;
    size_t offset;  // member of UbxNavData_t
    // Whole record, header and checksum fields included; navLengthRight expects a payload of size
    // minus overhead.
    size_t size;
};

// Each navigation message's place in UbxNavData_t; ProcessClassNav copies by offset and size, so
// these must match the record layout.
constexpr NavRow kNavRows[] = {
    {UBX_NAV_POSLLH, 0x01, offsetof(UbxNavData_t, NavPsdllh), sizeof(UbxNavPsdllh_t)},
    {UBX_NAV_STATUS, 0x02, offsetof(UbxNavData_t, NavStatus), sizeof(UbxNavStatus_t)},
    {UBX_NAV_VELNED, 0x04, offsetof(UbxNavData_t, NavVelned), sizeof(UbxNavVelned_t)},
    {UBX_NAV_TIMEUTC, 0x08, offsetof(UbxNavData_t, NavTimeUtc), sizeof(UbxNavTimeUtc_t)},
    {UBX_NAV_SVINFO, 0x10, offsetof(UbxNavData_t, NavSvInfo), sizeof(UbxNavSvInfo_t)},
    {UBX_NAV_SOL, 0x20, offsetof(UbxNavData_t, NavSol), sizeof(UbxNavSol_t)},
    {UBX_NAV_DOP, 0x40, offsetof(UbxNavData_t, NavDop), sizeof(UbxNavDop_t)},
};

// Linear search; nullptr for an id that has no row.
const NavRow* navRow(unsigned char id) {
    for (const NavRow& r : kNavRows)
        if (r.id == id) return &r;
    return nullptr;
}

// The payload length a navigation frame must have: NAV-SVINFO by its
// channel count (at most 32), the others by their record.
bool navLengthRight(const NavRow& r, const unsigned char* frame) {
    const int len = payloadLength(frame);
    if (r.id != UBX_NAV_SVINFO) return len == int(r.size) - kUbxFrameOverhead;
    // NAV-SVINFO payload is an 8-byte head followed by one fixed-size record per channel.
    constexpr int kHead = 8, kChannel = int(sizeof(UbxSatInfo_t));
    if (len < kHead) return false;
    // numCh is payload byte 4 (frame byte 10); e.g. numCh 3 requires a payload of 8 + 3 × kChannel
    // bytes.
    const int numCh = frame[6 + 4];
    // Capping numCh keeps the later copy inside the record's channel array.
    return numCh <= kUbxMaxChannels && len == kHead + kChannel * numCh;
}

// Text appended with printf formats.
struct Lines {
    std::string text;
    // Each call is formatted into a 256-byte line, so longer output is cut; the attribute lets the
    // compiler check the format arguments (argument 1 is this).
    __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
        char line[256];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        text += line;
    }
};

// Common head of every dump line: the two sync bytes, class and id in hex, then the payload
// length.
#define UBX_HEAD_FMT "%02X %02X, %02X %02X, %d, "
#define UBX_HEAD_ARGS(r) r.Sync1, r.Sync2, r.ClsId, r.MsgId, int(r.length)

// Every field of a stored navigation record in wire order, one line per message.
std::string navLines(unsigned char id, const UbxNavData_t& d) {
    Lines l;
    // An id not listed gives an empty string.
    switch (id) {
    case UBX_NAV_POSLLH: {
        const UbxNavPsdllh_t& r = d.NavPsdllh;
        l.add("NAV_POSLLH : " UBX_HEAD_FMT "%u, %d, %d, %d, %d, %u, %u, %u, %u\n", UBX_HEAD_ARGS(r),
              r.iTOW, r.lon, r.lat, r.height, r.hMSL, r.hAcc, r.vAcc, r.chksumA, r.chksumB);
        break;
    }
    case UBX_NAV_STATUS: {
        const UbxNavStatus_t& r = d.NavStatus;
        l.add("NAV_STATUS : " UBX_HEAD_FMT "%u, %u, 0x%X, 0x%X, 0x%X, %u, %u, %u, %u\n",
              UBX_HEAD_ARGS(r), r.iTOW, r.gpsFix, r.flags, r.fixStat, r.flags2, r.ttff, r.msss,
              r.chksumA, r.chksumB);
        break;
    }
    case UBX_NAV_VELNED: {
        const UbxNavVelned_t& r = d.NavVelned;
        l.add("NAV_VELNED : " UBX_HEAD_FMT "%u, %d, %d, %d, %u, %u, %d, %u, %u, %u, %u\n",
              UBX_HEAD_ARGS(r), r.iTOW, r.velN, r.velE, r.velD, r.speed, r.gSpeed, r.heading,
              r.sAcc, r.cAcc, r.chksumA, r.chksumB);
        break;
    }
    case UBX_NAV_TIMEUTC: {
        const UbxNavTimeUtc_t& r = d.NavTimeUtc;
        l.add("NAV_TIMEUTC : " UBX_HEAD_FMT "%u, %u, %d, %u, %u, %u, %u, %u, %u, 0x%X, %u, %u\n",
              UBX_HEAD_ARGS(r), r.iTOW, r.tAcc, r.nano, unsigned(r.year), r.month, r.day, r.hour,
              r.min, r.sec, r.valid, r.chksumA, r.chksumB);
        break;
    }
    case UBX_NAV_SVINFO: {
        const UbxNavSvInfo_t& r = d.NavSvInfo;
        l.add("NAV_SVINFO : " UBX_HEAD_FMT "%u, %u, 0x%X, %u, %u, %u\n", UBX_HEAD_ARGS(r), r.iTOW,
              r.numCh, r.globalFlags, unsigned(r.reserved2), r.chksumA, r.chksumB);
        // Limited by numCh and also by kUbxMaxChannels, so a bad count in the record cannot read
        // beyond the array.
        for (int i = 0; i < r.numCh && i < kUbxMaxChannels; ++i) {
            const UbxSatInfo_t& s = r.Sat[i];
            l.add("  Sat %u, %u, 0x%X, 0x%X, %u, %d, %d, %d\n", s.chn, s.svid, s.flags, s.quality,
                  s.cno, s.elev, s.azim, s.prRes);
        }
        break;
    }
    case UBX_NAV_SOL: {
        const UbxNavSol_t& r = d.NavSol;
        l.add("NAV_SOL : " UBX_HEAD_FMT
              "%u, %d, %d, %u, 0x%X, %d, %d, %d, %u, %d, %d, %d, %u, %u, %u, %u, %u, %u, %u\n",
              UBX_HEAD_ARGS(r), r.iTOW, r.fTOW, r.week, r.gpsFix, r.flags, r.ecefX, r.ecefY,
              r.ecefZ, r.pAcc, r.ecefVX, r.ecefVY, r.ecefVZ, r.sAcc, unsigned(r.pDOP), r.reserved1,
              r.numSV, r.reserved2, r.chksumA, r.chksumB);
        break;
    }
    case UBX_NAV_DOP: {
        const UbxNavDop_t& r = d.NavDop;
        l.add("NAV_DOP : " UBX_HEAD_FMT "%u, %u, %u, %u, %u, %u, %u, %u, %u, %u\n",
              UBX_HEAD_ARGS(r), r.iTOW, unsigned(r.gDOP), unsigned(r.pDOP), unsigned(r.tDOP),
              unsigned(r.vDOP), unsigned(r.hDOP), unsigned(r.nDOP), unsigned(r.eDOP), r.chksumA,
              r.chksumB);
        break;
    }
    default:
        break;
    }
    return l.text;
}

// The display of one navigation frame: standard output and the card's log,
// opened for each frame.
void displayNav(unsigned char id, const UbxNavData_t& d) {
    // The text is built once and written to both places.
    const std::string text = navLines(id, d);
    std::fputs(text.c_str(), stdout);
    // Opened in append mode for each frame; if the open fails, only the message is printed, and
    // the text has already gone to standard output.
    FILE* f = std::fopen(BoardPath(kDisplayLog).c_str(), "a");
    if (!f) {
        std::printf("file open error ubx_binary.txt\n");
        return;
    }
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// ---- answers of the receiver -----------------------------------------------

struct CfgRow {
    uint8_t id;
    size_t size;  // whole frame
};

// Whole-frame size each configuration answer must have; CFG-DAT is taken only as a 10-byte frame.
constexpr CfgRow kCfgRows[] = {
    {UBX_CFG_PRT, sizeof(UbxCfgPrtUART_t)}, {UBX_CFG_MSG, sizeof(UbxCfgMsgRate_t)},
    {UBX_CFG_RST, sizeof(UbxCfgReset_t)},   {UBX_CFG_ANT, sizeof(UbxCfgAnt_t)},
    {UBX_CFG_DAT, 10},                      {UBX_CFG_SBAS, sizeof(UbxCfgSBAS_t)},
    {UBX_CFG_NAVX5, sizeof(UbxCfgNavX5_t)}, {UBX_CFG_NAV5, sizeof(UbxCfgNav5_t)},
};

void keepReply(const unsigned char* frame, size_t size) {
    // Cleared first so a shorter answer leaves no bytes of an earlier, longer one.
    std::memset(g_ubx.reply, 0, sizeof g_ubx.reply);
    std::memcpy(g_ubx.reply, frame, size);
    g_ubx.replyFresh = true;
}

// The answer that arrived since the last look, or nullptr.
const unsigned char* takeReply() {
    // Reading clears the flag, so each answer is seen once.
    if (!g_ubx.replyFresh) return nullptr;
    g_ubx.replyFresh = false;
    return g_ubx.reply;
}

// Feeds the bytes of one read to the parser and hands each answer that
// completes to `look`; stops as soon as `look` gives a result (not 1).
template <typename Look>
int feedAnswers(const unsigned char* buf, int n, Look look) {
    for (int i = 0; i < n; ++i) {
        // A null record means navigation and QV frames are parsed but not stored while set-up
        // waits; the parser state is the same one UbxDecode uses.
        ProcessUBX(buf[i], nullptr, 0);
        if (const unsigned char* r = takeReply()) {
            const int res = look(r);
            // look returns 1 to keep going; 0 or -1 ends the feed with that result.
            if (res != 1) return res;
        }
    }
    // 1 means the bytes ran out with no result.
    return 1;
}

// One read of the port: the bytes read (0 for none or an error).
int readPort(int fd, GpsReadFn rd, unsigned char (&buf)[kReadSize]) {
    const int n = rd(fd, buf, sizeof buf);
    // A negative count (error) becomes 0; a count above the buffer is limited to kReadSize.
    return n < 0 ? 0 : (n > kReadSize ? kReadSize : n);
}

// ---- frames sent -----------------------------------------------------------

template <typename F>
F ubxFrame(uint8_t cls, uint8_t id) {
    // Value-initialized, so every field not set later, the checksum included, starts at zero.
    F f{};
    f.Sync1 = UBX_SYNC1;
    f.Sync2 = UBX_SYNC2;
    f.ClsId = cls;
    f.MsgId = id;
    // Payload length is the record size minus header and checksum.
    f.length = uint16_t(sizeof(F) - kUbxFrameOverhead);
    return f;
}

template <typename F>
const unsigned char* bytesOf(const F& f) {
    return reinterpret_cast<const unsigned char*>(&f);
}

// The checksum is made just before the frame goes; a send counts only when
// the whole frame was written.
template <typename F>
bool sendFrame(int fd, GpsWriteFn wr, F& f) {
    // The checksum is written into the frame's own checksum fields, computed fresh on each send,
    // so the same frame can be sent again after a change.
    GetCheckSum(bytesOf(f), int(sizeof f), &f.chksumA, &f.chksumB);
    return wr(fd, &f, sizeof f) == int(sizeof f);
}

bool ackSkip() { return BoardFileExists(kAckSkipMarker); }

}  // namespace

// ---- decoding --------------------------------------------------------------

int UbxInit(UbxNavData_t* pB) {
    // Restarts only the frame parser; set progress (m_nMsgFlag) and pB are left as they are.
    OUT("UbxInit(%p)\n", static_cast<void*>(pB));
    restart();
    return 1;
}

int UbxDecode(const unsigned char* pBuff, int size, UbxNavData_t* pGps, int displayGpsMsg) {
    // A null buffer or a size of zero or less gives 0 without touching the parser.
    if (!pBuff || size <= 0) return 0;
    UbxModule& m = g_ubx;
    int result = 0;
    for (int i = 0; i < size; ++i) {
        const int r = ProcessUBX(pBuff[i], pGps, displayGpsMsg);
        // Only navigation messages make up a set; an answer's 1 is no POSLLH.
        if (r == 0 || m.m_nClass != UBX_CLASS_NAV) continue;
        m.m_nMsgFlag |= r;
        // Order does not matter: POSLLH (0x01), STATUS (0x02) through DOP (0x40) in any order
        // reach 0x7F; a repeated message only rewrites its record and bit.
        if ((m.m_nMsgFlag & kAllNavMessages) == kAllNavMessages) {
            m.m_nMsgFlag = 0;
            // Parsing goes on after a completed set, so later bytes count toward the next set;
            // result stays 1 for the whole buffer.
            result = 1;
        }
    }
    return result;
}

// Writes nothing into pBuff and always returns 0; it only traces its arguments.
int UbxEncode(char* pBuff, int size, const UbxNavData_t* pGps) {
    OUT("UbxDecode(%p, %d, %p)\n", static_cast<void*>(pBuff), size,
        static_cast<const void*>(pGps));
    return 0;
}

// Returns what ProcessData gives for a frame whose checksum matched, otherwise 0.
int ProcessUBX(unsigned char data, UbxNavData_t* pGps, int displayGpsMsg) {
    UbxModule& m = g_ubx;
    switch (m.m_nState) {
    case UBX_STATE_SYNC1:
        // Bytes before a first sync byte are skipped.
        if (data != UBX_SYNC1) return 0;
        // The index is reset only here, so each frame is stored from byte 0.
        m.m_wIndex = 0;
        store(data);
        m.m_nState = UBX_STATE_SYNC2;
        return 0;
    case UBX_STATE_SYNC2:
        // The mismatched byte is dropped even if it is itself a first sync byte; it is not taken
        // as the start of a new frame.
        if (data != UBX_SYNC2) {
            restart();
            return 0;
        }
        store(data);
        m.m_nState = UBX_STATE_CLASS;
        return 0;
    case UBX_STATE_CLASS:
        if (!classAccepted(data)) {
            restart();
            return 0;
        }
        m.m_nClass = data;
        store(data);
        m.m_nState = UBX_STATE_ID;
        return 0;
    case UBX_STATE_ID:
        store(data);
        m.m_nState = UBX_STATE_LENGTH_LOW;
        return 0;
    case UBX_STATE_LENGTH_LOW:
        store(data);
        m.m_pLength = data;
        m.m_nState = UBX_STATE_LENGTH_HIGH;
        return 0;
    case UBX_STATE_LENGTH_HIGH:
        store(data);
        m.m_pLength = uint16_t(m.m_pLength | (data << 8));
        // A zero payload (e.g. a poll frame) goes straight to the checksum.
        m.m_nState = m.m_pLength ? UBX_STATE_PAYLOAD : UBX_STATE_CHKSUM1;
        return 0;
    case UBX_STATE_PAYLOAD:
        if (!store(data)) return 0;
        // E.g. a length of 28 stores 28 payload bytes, then moves to the checksum.
        if (--m.m_pLength == 0) m.m_nState = UBX_STATE_CHKSUM1;
        return 0;
    case UBX_STATE_CHKSUM1:
        if (!store(data)) return 0;
        m.m_nState = UBX_STATE_CHKSUM2;
        return 0;
    case UBX_STATE_CHKSUM2: {
        if (!store(data)) return 0;
        // The state is reset before dispatch; the frame bytes stay in m_pData until the next first
        // sync byte overwrites byte 0.
        restart();
        GetCheckSum(frameBytes(), m.m_wIndex, &m.m_nChkSumA, &m.m_nChkSumB);
        const unsigned char* f = frameBytes();
        // The computed pair must equal the two received checksum bytes; a mismatch drops the frame
        // silently.
        if (f[m.m_wIndex - 2] != m.m_nChkSumA || f[m.m_wIndex - 1] != m.m_nChkSumB) return 0;
        return ProcessData(f, pGps, displayGpsMsg);
    }
    }
    // A state outside the known cases goes back to waiting for a sync byte.
    restart();
    return 0;
}

int ProcessData(const unsigned char* frame, UbxNavData_t* pGps, int displayGpsMsg) {
    switch (frame[2]) {
    case UBX_CLASS_NAV:
        return ProcessClassNav(frame, pGps, displayGpsMsg);
    case UBX_CLASS_ACK:
        return ProcessClassAck(frame);
    case UBX_CLASS_CFG:
        return ProcessClassCfg(frame);
    case UBX_CLASS_MON:
        // MON frames are accepted but not stored.
        return 1;
    case UBX_CLASS_QV:
        return ProcessClassQv(frame, pGps);
    default:  // RXM, INF, AID, TIM
        return 0;
    }
}

// Returns the message's row bit, or 0 when there is no record, the id is unknown or the length is
// wrong.
int ProcessClassNav(const unsigned char* frame, UbxNavData_t* pGps, int displayGpsMsg) {
    if (!pGps) return 0;
    const NavRow* r = navRow(frame[3]);
    if (!r) {
        OUT("@@@@@@@@@@@@ Unknown msg ID %X\n", frame[3]);
        return 0;
    }
    if (!navLengthRight(*r, frame)) return 0;
    // Header and payload, the rest of the record cleared (channels not
    // sent), and the checksum pair in the record's own fields.
    unsigned char* member = reinterpret_cast<unsigned char*>(pGps) + r->offset;
    // Frame without its checksum pair; for a message other than NAV-SVINFO this is the record size
    // minus 2, so only the two checksum bytes get cleared and then rewritten.
    const size_t body = size_t(frameLength(frame)) - 2;
    std::memcpy(member, frame, body);
    // For NAV-SVINFO with fewer channels than the maximum, the unused channel records are cleared
    // here.
    std::memset(member + body, 0, r->size - body);
    // The checksum goes in the last two bytes of the record, where a full-size record holds it.
    member[r->size - 2] = frame[body];
    member[r->size - 1] = frame[body + 1];
    // Only a displayGpsMsg of exactly 1 displays, and what is shown is the record just stored.
    if (displayGpsMsg == 1) displayNav(r->id, *pGps);
    return r->bit;
}

int ProcessClassAck(const unsigned char* frame) {
    // The acknowledged class and id sit at frame bytes 6 and 7, as the set-up waits read them.
    if (frameLength(frame) != int(sizeof(UbxAck_t))) return 0;
    keepReply(frame, sizeof(UbxAck_t));
    return 1;
}

int ProcessClassCfg(const unsigned char* frame) {
    for (const CfgRow& r : kCfgRows) {
        if (r.id != frame[3]) continue;
        // A known id with the wrong length is dropped rather than searched for further.
        if (frameLength(frame) != int(r.size)) return 0;
        if (r.id == UBX_CFG_NAVX5) std::printf("CFG_NAVX5\n");
        keepReply(frame, r.size);
        return 1;
    }
    std::printf("unknown msg(%02X %02X %02X %02X)\n", frame[0], frame[1], frame[2], frame[3]);
    return 0;
}

int ProcessClassQv(const unsigned char* frame, UbxNavData_t* pGps) {
    if (!pGps) return 0;
    const int len = frameLength(frame);
    switch (frame[3]) {
    case UBX_QV_OBD:
        if (len != int(sizeof(UbxQvObd_t))) return 0;
        // A negative count, or a full QvObd array, rejects the frame.
        if (pGps->NumObd < 0 || pGps->NumObd >= int(std::size(pGps->QvObd))) {
            OUT("Too Many OBD Data\n");
            return 0;
        }
        std::memcpy(&pGps->QvObd[pGps->NumObd], frame, sizeof(UbxQvObd_t));
        pGps->NumObd = pGps->NumObd + 1;
        // Returns 0 even when the frame is stored, so QV frames never count toward a set.
        return 0;
    case UBX_QV_EXT: {
        // A longer frame is cut to the record's 12 bytes.
        const size_t n = len < int(sizeof(UbxQvExt_t)) ? size_t(len) : sizeof(UbxQvExt_t);
        // Cleared first, so a frame shorter than the record leaves the rest zero.
        std::memset(&pGps->QvExt, 0, sizeof pGps->QvExt);
        std::memcpy(&pGps->QvExt, frame, n);
        return 0;
    }
    default:
        std::printf("Unknown msg ID %X\n", frame[3]);
        return 0;
    }
}

void GetCheckSum(const unsigned char* frame, int length, unsigned char* a, unsigned char* b) {
    unsigned char ca = 0, cb = 0;
    // 8-bit Fletcher sum over class, id, length and payload (bytes 2 to length-3); e.g. bytes 06
    // 24 00 00 give A 0x2A and B 0x84. A length below 5 gives 0, 0.
    for (int i = 2; i <= length - 3; ++i) {
        ca = static_cast<unsigned char>(ca + frame[i]);
        cb = static_cast<unsigned char>(cb + ca);
    }
    *a = ca;
    *b = cb;
}

// ---- the receiver's set-up -------------------------------------------------

int UbxWaitAck(int fd, GpsReadFn rd, GpsWriteFn, int cls, int id) {
    // 0 on ACK-ACK for this class and id, -1 on ACK-NAK or after kAckReads reads with no answer;
    // the write function is not used.
    if (ackSkip()) {
        OUT("Configured GPS TEST MODE\n");
        return 0;
    }
    takeReply();  // only answers to this request count
    unsigned char buf[kReadSize];
    for (int i = 0; i < kAckReads; ++i) {
        const int n = readPort(fd, rd, buf);
        if (n == 0) continue;
        const int res = feedAnswers(buf, n, [&](const unsigned char* r) {
            // Answers to other requests and configuration answers are passed over.
            if (r[2] != UBX_CLASS_ACK || r[6] != cls || r[7] != id) return 1;
            return r[3] == UBX_ACK_ACK ? 0 : -1;
        });
        if (res != 1) return res;
        ws_msleep(100);
    }
    return -1;
}

// Succeeds only when both an acknowledgement and a matching echo of sent have arrived, in either
// order and possibly in different reads; a NAK ends with -1.
int UbxWaitPoll(int fd, GpsReadFn rd, GpsWriteFn, const unsigned char* sent, int length) {
    bool acked = false, echoed = false;
    takeReply();
    unsigned char buf[kReadSize];
    for (int i = 0; i < kPollReads; ++i) {
        const int n = readPort(fd, rd, buf);
        const int res = feedAnswers(buf, n, [&](const unsigned char* r) {
            // Only the acknowledged class is compared, not the id.
            if (r[2] == UBX_CLASS_ACK && r[6] == sent[2]) {
                if (r[3] != UBX_ACK_ACK) return -1;
                acked = true;
            } else if (r[2] == sent[2] && TestPollData(r, sent, length)) {
                echoed = true;
            }
            return acked && echoed ? 0 : 1;
        });
        if (res != 1) return res;
        ws_msleep(500);
    }
    OUT("~UbxWaitPoll()\n");
    return -1;
}

int TestPollData(const unsigned char* received, const unsigned char* sent, int length) {
    std::printf("Recieved UBX_CLASS_CFG ClassId %02X, MsgId %02X \n", received[2], received[3]);
    // The length checks guard the memcmp below, which compares length-8 payload bytes.
    if (length < kUbxFrameOverhead || received[3] != sent[3] || frameLength(received) != length) {
        std::printf("Received data is different from sent data \n");
        return 0;
    }
    if (sent[3] == UBX_CFG_PRT && length == int(sizeof(UbxCfgPrtUART_t))) {
        UbxCfgPrtUART_t rcv, snd;
        std::memcpy(&rcv, received, sizeof rcv);
        std::memcpy(&snd, sent, sizeof snd);
        const char* fail = nullptr;
        // Only bits 6 and 7 of mode are compared, then baud rate and protocol masks; other fields
        // may differ.
        if ((rcv.mode & 0xC0) != (snd.mode & 0xC0))
            fail = "mode";
        else if (rcv.baudRate != snd.baudRate)
            fail = "baudRate";
        else if (rcv.inProtoMask != snd.inProtoMask)
            fail = "inProtoMask";
        else if (rcv.outProtoMask != snd.outProtoMask)
            fail = "outProtoMask";
        if (fail) {
            std::printf("CFG_PRT Polling CONFIG : %s FAIL\n", fail);
            return 0;
        }
        std::printf("CFG_PRT Polling CONFIG : OK\n");
    } else if (std::memcmp(received + 6, sent + 6, size_t(length - kUbxFrameOverhead)) != 0) {
        std::printf("Received data is different from sent data \n");
        return 0;
    }
    std::printf("\nSnd buffer\n");
    display_buffer(sent, length);
    std::printf("\nRcv buffer\n");
    display_buffer(received, length);
    return 1;
}

// Hex dump with 16 bytes per row and a dash between the halves; e.g. 20 bytes print one full row,
// then a row from 0x0010 with 4 bytes.
void display_buffer(const unsigned char* p, int count) {
    for (int i = 0; i < count; ++i) {
        if (i == 0)
            std::printf("0x%04x ", i);
        else if (i % 16 == 0)
            std::printf("\n0x%04x ", i);
        else if (i % 8 == 0)
            std::printf("- ");
        std::printf("%02x ", p[i]);
    }
    std::printf("\n");
}

// A receiver counts as present when it acknowledges a NAV5 poll; 1 if so, else 0. The marker file
// returns 1 before the functions are checked.
int UbxProbe(int fd, GpsReadFn rd, GpsWriteFn wr) {
    OUT("UbxProbe()\n");
    if (ackSkip()) {
        OUT("Configured GPS TEST MODE\n");
        return 1;
    }
    if (!rd || !wr) return 0;
    auto poll = ubxFrame<UbxPoll0_t>(UBX_CLASS_CFG, UBX_CFG_NAV5);
    if (!sendFrame(fd, wr, poll)) return 0;
    if (UbxWaitAck(fd, rd, wr, UBX_CLASS_CFG, UBX_CFG_NAV5) != 0) {
        OUT("failed to UbxWaitAck()\n");
        return 0;
    }
    return 1;
}

namespace {

// The steps of the set-up share their failure lines.
struct ConfigSteps {
    int fd;
    GpsReadFn rd;
    GpsWriteFn wr;

    // quiet leaves out the trace on a failed write; the NAV5 and NAVX5 frames use it.
    template <typename F>
    bool send(F& f, bool quiet = false) {
        if (sendFrame(fd, wr, f)) return true;
        if (!quiet) OUT("failed to WriteComPort()\n");
        return false;
    }
    bool acked(uint8_t id) {
        if (UbxWaitAck(fd, rd, wr, UBX_CLASS_CFG, id) == 0) return true;
        OUT("failed to UbxWaitAck()\n");
        return false;
    }
    // One message of a class output at rate 1.
    bool rate1(uint8_t cls, uint8_t msg) {
        auto f = ubxFrame<UbxCfgMsgRate_t>(UBX_CLASS_CFG, UBX_CFG_MSG);
        f._class = cls;
        f.msg = msg;
        f.rate = 1;
        return send(f) && acked(UBX_CFG_MSG);
    }
    // 9600 baud, 8N1, UBX in and out only; the receiver must echo it on a poll.
    bool uartPort() {
        auto prt = ubxFrame<UbxCfgPrtUART_t>(UBX_CLASS_CFG, UBX_CFG_PRT);
        prt.portID = 1;
        prt.mode = 0x000008D0;
        prt.baudRate = 9600;
        prt.inProtoMask = 1;
        prt.outProtoMask = 1;
        // Each attempt sends the port setting again, then polls; a failed write ends all attempts
        // at once.
        for (int attempt = 1; attempt <= kPrtAttempts; ++attempt) {
            if (!send(prt)) return false;
            // Pause between the port setting and the poll of it.
            ws_msleep(200);
            auto poll = ubxFrame<UbxPoll1_t>(UBX_CLASS_CFG, UBX_CFG_PRT);
            poll.data1 = 1;
            if (!send(poll)) return false;
            if (UbxWaitPoll(fd, rd, wr, bytesOf(prt), int(sizeof prt)) == 0) return true;
            std::printf("failed to UbxWaitPoll()- retry_cnt: %d \n", attempt);
        }
        return false;
    }
};

}  // namespace

// Each step runs only after the one before succeeded; the first failure returns 0, and 1 means
// every step passed.
int UbxConfig(int fd, GpsReadFn rd, GpsWriteFn wr) {
    OUT("UbxConfig()\n");
    if (!rd || !wr) return 0;
    ConfigSteps s{fd, rd, wr};

    auto nav5Poll = ubxFrame<UbxPoll0_t>(UBX_CLASS_CFG, UBX_CFG_NAV5);
    // A NAV5 poll that gets acknowledged shows the receiver is answering before anything is
    // changed.
    if (!s.send(nav5Poll) || !s.acked(UBX_CFG_NAV5)) return 0;

    auto rst = ubxFrame<UbxCfgReset_t>(UBX_CLASS_CFG, UBX_CFG_RST);
    rst.navBbrMask = 0;  // hot start
    rst.resetMode = 1;
    // The reset gets no acknowledgement wait, only the 200 ms pause before the port setting.
    if (!s.send(rst)) return 0;
    ws_msleep(200);

    if (!s.uartPort()) return 0;

    if (!s.rate1(UBX_CLASS_NAV, UBX_NAV_TIMEUTC)) return 0;

    auto ant = ubxFrame<UbxCfgAnt_t>(UBX_CLASS_CFG, UBX_CFG_ANT);
    ant.flags = 0x0001;
    ant.pins = 0x298B;
    if (!s.send(ant) || !s.acked(UBX_CFG_ANT)) return 0;

    auto sbas = ubxFrame<UbxCfgSBAS_t>(UBX_CLASS_CFG, UBX_CFG_SBAS);
    sbas.mode = 1;
    sbas.usage = 7;
    sbas.maxSBAS = 2;
    sbas.scanmode2 = 0;
    sbas.scanmode1 = 0x00020200;  // 00 02 02 00 on the wire
    if (!s.send(sbas) || !s.acked(UBX_CFG_SBAS)) return 0;

    auto nav5 = ubxFrame<UbxCfgNav5_t>(UBX_CLASS_CFG, UBX_CFG_NAV5);
    nav5.mask = 0xFFFF;
    nav5.dynModel = 0;
    nav5.fixMode = 3;
    nav5.fixedAlt = 0;
    nav5.fixedAltVar = 10000;
    nav5.minElev = 5;
    nav5.drLimit = 0;
    nav5.pDop = 250;
    nav5.tDop = 250;
    nav5.pAcc = 100;
    nav5.tAcc = 300;
    nav5.staticHoldThresh = 110;
    if (!s.send(nav5, true) || !s.acked(UBX_CFG_NAV5)) return 0;

    auto navx5 = ubxFrame<UbxCfgNavX5_t>(UBX_CLASS_CFG, UBX_CFG_NAVX5);
    navx5.version = 0;
    navx5.mask1 = 0xFFFF;
    navx5.mask2 = 3;
    navx5.res1 = 3;
    navx5.res2 = 2;
    navx5.minSVs = 3;
    navx5.maxSVs = 16;
    navx5.minCNO = 7;
    navx5.res3 = 0;
    navx5.iniFix3D = 0;
    navx5.res4 = 1;
    navx5.wknRollover = 1603;
    // Copied as they are into the reserved bytes.
    constexpr U1_t kFromOffset24[] = {0, 0, 0, 0, 0x01, 0x01, 0x00, 0x01, 0x00, 0x64, 0x78};
    std::memcpy(navx5.reserved, kFromOffset24, sizeof kFromOffset24);
    if (!s.send(navx5, true) || !s.acked(UBX_CFG_NAVX5)) return 0;

    // The same seven messages as kNavRows, each at rate 1 with its own acknowledgement, so
    // UbxDecode can complete sets.
    for (uint8_t msg : {UBX_NAV_POSLLH, UBX_NAV_SOL, UBX_NAV_VELNED, UBX_NAV_TIMEUTC, UBX_NAV_DOP,
                        UBX_NAV_STATUS, UBX_NAV_SVINFO})
        if (!s.rate1(UBX_CLASS_NAV, msg)) return 0;

    auto monVer = ubxFrame<UbxPoll0_t>(UBX_CLASS_MON, UBX_MON_VER);
    // The version poll is sent without waiting; a MON answer is parsed but not stored.
    if (!s.send(monVer)) return 0;
    OUT("~UbxConfig()\n");
    return 1;
}

// Clears parser, set progress and reply slot together.
void UbxResetModule() { g_ubx = UbxModule{}; }
