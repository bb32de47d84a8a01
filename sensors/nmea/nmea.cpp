#define TRACE_TAG "GPGSV___"
#include "sensors/nmea/nmea.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "board/trace.h"

FILE* gps_dump_fp = nullptr;

namespace {

constexpr int kDecodeWindow = 960;  // bytes of one read that reach the parser
constexpr int kCommandSize = 14;    // 13 characters and the terminator
constexpr int kDataSize = 256;      // 255 characters (with the leading ',') and the terminator
constexpr int kMaxField = 25;
constexpr int kMaxFieldLen = 25;  // 24 characters and the terminator
constexpr int kMaxSats = 36;      // nine GSV messages of four satellites
constexpr int kSatsPerMsg = 4;

enum NP_STATE {
    NP_STATE_SOM = 0,
    NP_STATE_CMD = 1,
    NP_STATE_DATA = 2,
    NP_STATE_CHECKSUM_1 = 3,
    NP_STATE_CHECKSUM_2 = 4,
};

using FieldTable = char[kMaxField][kMaxFieldLen];

// The module's one parser and set of records.
struct NmeaModule {
    NGPGGA gga;
    NGPGSA gsa;
    NGPGSV gsv;
    NGPGSV glgsv;
    NGPRMB rmb;
    NGPRMC rmc;
    NGPZDA zda;
    uint16_t count_gga, count_gsv, count_glgsv, count_rmc;  // Counts last handed out
    int m_nState;
    uint8_t m_btChecksum;
    uint8_t m_btReceivedChecksum;
    uint16_t m_wIndex;
    char m_pCommand[kCommandSize];
    char m_pData[kDataSize];
    unsigned m_dwCommandCount;
    int SpeedUnit;
    // One field table per decoder.
    FieldTable ggaFields, gsvFields, rmcFields;
};
NmeaModule g_nmea{};

std::mutex g_initMutex;
bool g_initDone = false;

// ---- the sentence table ------------------------------------------------

struct NP_PROTOCOL {
    const char* name;
    void* pB;
    void* (*Reset)(void*);
    int (*Decode)(const char*, void*);
    int (*Encode)(char*, int, const NmeaData_t*);  // may be empty
};

template <typename R, R* (*F)(R*)>
void* resetAs(void* p) {
    return F(static_cast<R*>(p));
}
template <typename R, int (*F)(const char*, R*)>
int decodeAs(const char* data, void* p) {
    return F(data, static_cast<R*>(p));
}

const NP_PROTOCOL nmea[] = {
    {"GGA", &g_nmea.gga, resetAs<NGPGGA, ResetGPGGA>, decodeAs<NGPGGA, DecodeGPGGA>, EncodeGPGGA},
    {"GPGSV", &g_nmea.gsv, resetAs<NGPGSV, ResetGPGSV>, decodeAs<NGPGSV, DecodeGPGSV>, nullptr},
    {"GLGSV", &g_nmea.glgsv, resetAs<NGPGSV, ResetGPGSV>, decodeAs<NGPGSV, DecodeGPGSV>, nullptr},
    {"RMC", &g_nmea.rmc, resetAs<NGPRMC, ResetGPRMC>, decodeAs<NGPRMC, DecodeGPRMC>, EncodeGPRMC},
};
constexpr int total_messages = int(std::size(nmea));

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// A row names a sentence type: "GGA" and "RMC" of any two-letter talker,
// the satellite rows their talker too. Proprietary sentences ("$P...") are
// never one of ours.
bool commandMatches(const char* row, const char* cmd) {
    if (std::strlen(cmd) != 5 || cmd[0] == 'P' || !isUpper(cmd[0]) || !isUpper(cmd[1]))
        return false;
    return std::strlen(row) == 3 ? std::strcmp(cmd + 2, row) == 0 : std::strcmp(cmd, row) == 0;
}

// ---- the byte state machine --------------------------------------------

void startSentence() {
    g_nmea.m_btChecksum = 0;
    g_nmea.m_wIndex = 0;
    g_nmea.m_nState = NP_STATE_CMD;
}

void abandonSentence() { g_nmea.m_nState = NP_STATE_SOM; }

// One more byte of the command or data part (with its terminator the part
// fills at most `size` bytes); a part that would not fit abandons the sentence.
void storeByte(char* part, int size, unsigned char data) {
    NmeaModule& m = g_nmea;
    if (m.m_wIndex >= size - 1) {
        abandonSentence();
        return;
    }
    part[m.m_wIndex++] = char(data);
    m.m_btChecksum ^= data;
}

// An upper-case hexadecimal digit's value, -1 for anything else.
int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- field conversions ---------------------------------------------------

// A number field: empty, or an optional sign, digits and an optional
// fraction (at least one digit). No exponent, no inf or nan, no spaces.
bool isNumber(const char* f) {
    if (*f == '\0') return true;
    if (*f == '+' || *f == '-') ++f;
    int digits = 0;
    while (*f >= '0' && *f <= '9') ++f, ++digits;
    if (*f == '.') {
        ++f;
        while (*f >= '0' && *f <= '9') ++f, ++digits;
    }
    return *f == '\0' && digits > 0;
}

bool allDigits(const char* f, int n) {
    for (int i = 0; i < n; ++i)
        if (f[i] < '0' || f[i] > '9') return false;
    return true;
}

// A time field: empty, or hhmmss with an optional fraction.
bool isTime(const char* f) {
    if (*f == '\0') return true;
    if (std::strlen(f) < 6 || !allDigits(f, 6)) return false;
    f += 6;
    if (*f == '\0') return true;
    if (*f++ != '.') return false;
    return allDigits(f, int(std::strlen(f)));
}

// A date field: empty, or ddmmyy.
bool isDate(const char* f) { return *f == '\0' || (std::strlen(f) == 6 && allDigits(f, 6)); }

double number(const char* f) { return *f ? std::strtod(f, nullptr) : 0.0; }

// A whole number of the record's type from a number field: the integer
// part, held within the type's range.
template <typename T>
T integer(const char* f) {
    const double v = std::trunc(number(f));
    constexpr double lo = double(std::numeric_limits<T>::min());
    constexpr double hi = double(std::numeric_limits<T>::max());
    return T(v < lo ? lo : (v > hi ? hi : v));
}

// The two characters at pos of a field as a number (absent characters end it).
uint8_t piece(const char* f, int pos) {
    if (int(std::strlen(f)) <= pos) return 0;
    int v = 0;
    for (int i = pos; i < pos + 2 && f[i] >= '0' && f[i] <= '9'; ++i) v = v * 10 + (f[i] - '0');
    return uint8_t(v);
}

char firstChar(const char* f) { return f[0]; }

// hhmmss of field f into the three members.
void readTime(const char* f, uint8_t* h, uint8_t* m, uint8_t* s) {
    *h = piece(f, 0);
    *m = piece(f, 2);
    *s = piece(f, 4);
}

// Splits pData into the decoder's table; fewer than five fields is no sentence.
int splitFields(const char* pData, FieldTable& t) {
    std::memset(t, 0, sizeof t);
    return GetFieldAll(pData, &t[0][0], kMaxField, kMaxFieldLen);
}

// ---- encoding --------------------------------------------------------------

// A character field as text: empty unless the character can stand in a
// sentence (a NUL or a control byte would break the line and its checksum).
const char* charField(char c, char (&out)[2]) {
    const bool printable = c > ' ' && c < 0x7f && c != ',' && c != '*' && c != '$';
    out[0] = printable ? c : '\0';
    out[1] = '\0';
    return out;
}

// Bounded appending: stops for good once the text would not fit.
struct Text {
    char* buf;
    int size;
    int len = 0;
    bool ok = true;

    __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
        if (!ok) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, size_t(size - len), fmt, ap);
        va_end(ap);
        if (n < 0 || n >= size - len) {
            ok = false;
            return;
        }
        len += n;
    }
    // "*hh\r\n" after the sentence begun at `start`; returns the sentence's
    // length, or 0 (and nothing left in the buffer) when it did not fit.
    int finish(int start) {
        add("%02X\r\n", MakeNMEACheckSum(buf + start, len - start));
        if (ok) return len - start;
        if (size > start) buf[start] = '\0';
        return 0;
    }
};

bool noPosition(uint8_t h, uint8_t m, uint8_t s, double lat, double lon) {
    return h == 0 && m == 0 && s == 0 && lat == 0 && lon == 0;
}

int encodeGSV(char* pBuff, int size, const NGPGSV& gsv, const char* talker) {
    if (!pBuff || size <= 0) return 0;
    const int start = int(strnlen(pBuff, size_t(size)));
    if (start >= size) return start;
    int end = start;
    const int msgs = gsv.TotalNumOfMsg > kMaxSats / kSatsPerMsg ? kMaxSats / kSatsPerMsg
                                                                 : gsv.TotalNumOfMsg;
    for (int k = 1; k <= msgs; ++k) {
        Text t{pBuff + end, size - end};
        t.add("$%s,%d,%d,%02d", talker, msgs, k, gsv.TotalNumSatsInView);
        for (int i = 0; i < kSatsPerMsg; ++i) {
            const NPSatInfo& s = gsv.SatInfo[(k - 1) * kSatsPerMsg + i];
            t.add(",%02d,%02d,%03d,%02d", s.satelliteID, s.Elevation, s.Azimuth, s.Snr);
        }
        t.add("*");
        const int n = t.finish(0);
        if (n == 0) break;
        end += n;
    }
    return end;
}

}  // namespace

// ---- lifecycle -------------------------------------------------------------

int NmeaInit(NmeaData_t*) {
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_initDone) return 0;
    g_initDone = true;
    g_nmea.m_nState = NP_STATE_SOM;
    g_nmea.m_dwCommandCount = 0;
    for (const NP_PROTOCOL& row : nmea) row.Reset(row.pB);
    g_nmea.count_gga = g_nmea.count_gsv = g_nmea.count_glgsv = g_nmea.count_rmc = 0;
    return 0;
}

void NmeaResetModule() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    g_initDone = false;
    g_nmea = NmeaModule{};
}

int NmeaSetSpeedUnit(int unit) {
    g_nmea.SpeedUnit = unit ? 1 : 0;
    return 0;
}

// ---- decoding --------------------------------------------------------------

int NmeaDecode(const unsigned char* pBuff, int size, NmeaData_t* pGps) {
    if (pBuff && size > 0) {
        // Only the newest bytes of a large read: the older ones are stale.
        const int from = size > kDecodeWindow ? size - kDecodeWindow : 0;
        for (int i = from; i < size; ++i) {
            if (gps_dump_fp) std::fputc(pBuff[i], gps_dump_fp);
            ProcessNMEA(pBuff[i]);
        }
    }
    if (g_nmea.rmc.Count == g_nmea.count_rmc || !pGps) return 0;
    GetNmeaData(pGps);
    return 1;
}

void ProcessNMEA(unsigned char data) {
    NmeaModule& m = g_nmea;
    // A '$' always begins a sentence: a broken one never swallows the next.
    if (data == '$') {
        startSentence();
        return;
    }
    switch (m.m_nState) {
    case NP_STATE_SOM:
        break;
    case NP_STATE_CMD:
        if (data == '\r' || data == '\n') {
            abandonSentence();
        } else if (data == ',') {
            m.m_pCommand[m.m_wIndex] = '\0';
            m.m_btChecksum ^= data;
            m.m_pData[0] = ',';
            m.m_wIndex = 1;
            m.m_nState = NP_STATE_DATA;
        } else if (data == '*') {
            m.m_pCommand[m.m_wIndex] = '\0';
            m.m_pData[0] = '\0';
            m.m_nState = NP_STATE_CHECKSUM_1;
        } else {
            storeByte(m.m_pCommand, kCommandSize, data);
        }
        break;
    case NP_STATE_DATA:
        if (data == '*') {
            m.m_pData[m.m_wIndex] = '\0';
            m.m_nState = NP_STATE_CHECKSUM_1;
        } else if (data == '\r') {
            // A sentence without checksum is taken as it is.
            m.m_pData[m.m_wIndex] = '\0';
            ProcessCommand(m.m_pCommand, m.m_pData);
            m.m_nState = NP_STATE_SOM;
        } else {
            storeByte(m.m_pData, kDataSize, data);
        }
        break;
    case NP_STATE_CHECKSUM_1: {
        // Both digits are needed: one right digit proves nothing.
        const int v = hexDigit(data);
        if (v < 0) {
            abandonSentence();
            break;
        }
        m.m_btReceivedChecksum = uint8_t(v << 4);
        m.m_nState = NP_STATE_CHECKSUM_2;
        break;
    }
    case NP_STATE_CHECKSUM_2: {
        const int v = hexDigit(data);
        if (v >= 0) {
            m.m_btReceivedChecksum = uint8_t(m.m_btReceivedChecksum | v);
            if (m.m_btReceivedChecksum == m.m_btChecksum) ProcessCommand(m.m_pCommand, m.m_pData);
        }
        m.m_nState = NP_STATE_SOM;
        break;
    }
    default:
        m.m_nState = NP_STATE_SOM;
        break;
    }
}

int ProcessCommand(const char* pCommand, const char* pData) {
    ++g_nmea.m_dwCommandCount;
    for (const NP_PROTOCOL& row : nmea)
        if (row.Decode && commandMatches(row.name, pCommand)) return row.Decode(pData, row.pB) ? 1 : 0;
    return 0;
}

int GetNmeaData(NmeaData_t* pGps) {
    NmeaModule& m = g_nmea;
    int copied = 0;
    auto copyIfNew = [&](auto& dst, const auto& src, uint16_t& handedOut) {
        if (src.Count == handedOut) return;
        dst = src;
        handedOut = src.Count;
        copied = 1;
    };
    copyIfNew(pGps->gga, m.gga, m.count_gga);
    copyIfNew(pGps->gsv, m.gsv, m.count_gsv);
    copyIfNew(pGps->glgsv, m.glgsv, m.count_glgsv);
    copyIfNew(pGps->rmc, m.rmc, m.count_rmc);
    return copied;
}

int GetAField(const char* pData, char* pField, int nMaxFieldLen) {
    if (!pData || !pField || nMaxFieldLen <= 0) return -1;
    int i = 0;
    for (; pData[i] && pData[i] != ',' && pData[i] != '*'; ++i)
        if (i < nMaxFieldLen - 1) pField[i] = pData[i];
    pField[i < nMaxFieldLen - 1 ? i : nMaxFieldLen - 1] = '\0';
    return i == 0 ? -1 : 0;
}

int GetFieldAll(const char* pData, char* pArrayField, int nMaxField, int nMaxFieldLen) {
    if (!pData || !pArrayField || nMaxField <= 0 || nMaxFieldLen <= 0) return -1;
    int n = 0;
    for (const char* p = pData; *p && *p != '*'; ++p) {
        if (*p != ',') continue;
        // A ',' at the very end adds no field.
        if (p[1] == '\0' || p[1] == '*') break;
        if (n < nMaxField) GetAField(p + 1, pArrayField + n * nMaxFieldLen, nMaxFieldLen);
        ++n;
    }
    return n;
}

NGPGGA* ResetGPGGA(NGPGGA* p) {
    if (!p) return nullptr;
    *p = NGPGGA{};
    p->Unit1 = p->Unit2 = 'M';
    return p;
}

NGPGSV* ResetGPGSV(NGPGSV* p) {
    if (!p) return nullptr;
    *p = NGPGSV{};
    return p;
}

NGPRMC* ResetGPRMC(NGPRMC* p) {
    if (!p) return nullptr;
    *p = NGPRMC{};
    p->Status = 'V';
    p->Day = 1;
    p->Month = 1;
    p->Year = 2000;
    return p;
}

int DecodeGPGGA(const char* pData, NGPGGA* p) {
    FieldTable& f = g_nmea.ggaFields;
    if (splitFields(pData, f) <= 4) {
        std::perror("GetFieldAll");
        return 0;
    }
    if (!isTime(f[0]) || !isNumber(f[1]) || !isNumber(f[3]) || !isNumber(f[7]) ||
        !isNumber(f[8]) || !isNumber(f[10]))
        return 0;
    readTime(f[0], &p->Hour, &p->Minute, &p->Second);
    p->Latitude = number(f[1]);
    p->NSIndicator = firstChar(f[2]);
    p->Longitude = number(f[3]);
    p->EWIndicator = firstChar(f[4]);
    p->GPSQuality = uint8_t(firstChar(f[5]) - '0');  // an empty field reads 208
    p->NumOfSatsInUse = piece(f[6], 0);
    p->HDOP = number(f[7]);
    p->Altitude = number(f[8]);
    p->Unit1 = firstChar(f[9]);
    p->Separation = number(f[10]);
    p->Unit2 = firstChar(f[11]);
    ++p->Count;
    return 1;
}

int DecodeGPGSV(const char* pData, NGPGSV* p) {
    FieldTable& f = g_nmea.gsvFields;
    if (splitFields(pData, f) <= 4) {
        std::perror("GetFieldAll");
        return 0;
    }
    for (const auto& field : f)
        if (!isNumber(field)) return 0;
    const int n = integer<int>(f[0]);
    if (n < 1 || n > 9) return 0;
    if (n == 9) {  // more than 35 satellites
        OUT("Number of GPGSV Messages : %d\n", n);
        return 0;
    }
    const int m = integer<int>(f[1]);
    if (m < 1 || m > 9) {
        OUT("Msg Num : %d\n", m);
        return 0;
    }
    p->TotalNumSatsInView = integer<uint16_t>(f[2]);
    p->TotalNumOfMsg = uint8_t(n);
    for (int i = 0; i < kSatsPerMsg; ++i) {
        NPSatInfo& s = p->SatInfo[(m - 1) * kSatsPerMsg + i];
        s.satelliteID = integer<uint16_t>(f[3 + 4 * i]);
        s.Elevation = integer<int16_t>(f[4 + 4 * i]);
        s.Azimuth = integer<int16_t>(f[5 + 4 * i]);
        s.Snr = integer<int16_t>(f[6 + 4 * i]);
    }
    ++p->Count;
    return 1;
}

int DecodeGPRMC(const char* pData, NGPRMC* p) {
    FieldTable& f = g_nmea.rmcFields;
    if (splitFields(pData, f) <= 4) return 0;
    if (!isTime(f[0]) || !isNumber(f[2]) || !isNumber(f[4]) || !isNumber(f[6]) ||
        !isNumber(f[7]) || !isDate(f[8]) || !isNumber(f[9]))
        return 0;
    readTime(f[0], &p->Hour, &p->Minute, &p->Second);
    p->Status = firstChar(f[1]);
    p->Latitude = number(f[2]);
    p->NSIndicator = firstChar(f[3]);
    p->Longitude = number(f[4]);
    p->EWIndicator = firstChar(f[5]);
    p->GroundSpeed = number(f[6]);
    p->Course = number(f[7]);
    p->Day = piece(f[8], 0);
    p->Month = piece(f[8], 2);
    p->Year = uint16_t(2000 + piece(f[8], 4));
    struct tm t{};
    t.tm_sec = p->Second;
    t.tm_min = p->Minute;
    t.tm_hour = p->Hour;
    t.tm_mday = p->Day;
    t.tm_mon = p->Month - 1;
    t.tm_year = p->Year - 1900;
    gblSetGPSTime(&t);
    p->MagVar = integer<uint8_t>(f[9]);
    p->Mode = firstChar(f[11]);
    ++p->Count;
    return 1;
}

// ---- encoding --------------------------------------------------------------

unsigned char MakeNMEACheckSum(const char* pBuff, int size) {
    if (!pBuff) return 0;
    unsigned char sum = 0;
    bool started = false;
    int i = 0;
    do {
        const char c = pBuff[i];
        if (c == '\0') break;
        if (c == '$') {
            sum = 0;
            started = true;
        } else if (started && c == '*') {
            break;
        } else if (started) {
            sum ^= static_cast<unsigned char>(c);
        }
    } while (++i < size);
    return sum;
}

int NmeaEncode(char* pBuff, int size, const NmeaData_t* pGps) {
    if (!pBuff || size <= 0 || !pGps) return 0;
    pBuff[0] = '\0';
    int len = 0;
    for (int i = 0; i < total_messages; ++i)
        if (nmea[i].Encode) len += nmea[i].Encode(pBuff + len, size - len, pGps);
    return len;
}

// Left out only when there is neither a time nor a position: a GGA of second
// 0 or hour 00 is as good as any other.
int EncodeGPGGA(char* pBuff, int size, const NmeaData_t* p) {
    if (!pBuff || size <= 0) return 0;
    const NGPGGA& g = p->gga;
    if (noPosition(g.Hour, g.Minute, g.Second, g.Latitude, g.Longitude)) return 0;
    char ns[2], ew[2];
    Text t{pBuff, size};
    t.add("$GPGGA,%02d%02d%02d,", g.Hour, g.Minute, g.Second);
    t.add("%09.4f,%s,%010.4f,%s,", g.Latitude, charField(g.NSIndicator, ns), g.Longitude,
          charField(g.EWIndicator, ew));
    t.add("%1d,%02d,%2.1f,%.1f,M,%.1f,M,,0*", g.GPSQuality, g.NumOfSatsInUse, g.HDOP, g.Altitude,
          g.Separation);
    return t.finish(0);
}

int EncodeGPRMC(char* pBuff, int size, const NmeaData_t* p) {
    if (!pBuff || size <= 0) return 0;
    const NGPRMC& r = p->rmc;
    if (noPosition(r.Hour, r.Minute, r.Second, r.Latitude, r.Longitude)) return 0;
    char st[2], ns[2], ew[2], mode[2];
    Text t{pBuff, size};
    t.add("$GPRMC,%02d%02d%02d,%s,", r.Hour, r.Minute, r.Second, charField(r.Status, st));
    t.add("%09.4f,%s,%010.4f,%s,", r.Latitude, charField(r.NSIndicator, ns), r.Longitude,
          charField(r.EWIndicator, ew));
    t.add("%.1f,%.1f,%02d%02d%02d,,,%s*", r.GroundSpeed, r.Course, r.Day, r.Month, r.Year % 100,
          charField(r.Mode, mode));
    return t.finish(0);
}

int EncodeGPGSV(char* pBuff, int size, const NmeaData_t* p) {
    return encodeGSV(pBuff, size, p->gsv, "GPGSV");
}

int EncodeGLGSV(char* pBuff, int size, const NmeaData_t* p) {
    return encodeGSV(pBuff, size, p->glgsv, "GLGSV");
}

double d_modf(double x, double* iptr) {
    if (x == 0 || !std::isfinite(x)) {
        *iptr = 0;
        return 0;
    }
    const double whole = std::trunc(x);
    constexpr double lo = double(std::numeric_limits<int32_t>::min());
    constexpr double hi = double(std::numeric_limits<int32_t>::max());
    *iptr = whole < lo ? lo : (whole > hi ? hi : whole);
    return x - whole;
}
