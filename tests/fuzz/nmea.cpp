// Feeds arbitrary bytes to the NMEA parser as the GPS thread does (reads of
// up to 960 parsed bytes), then encodes the decoded set as the drive log
// does, into its 1024-character buffer and into a small one. Checks that
//   - any split of the bytes into reads decodes the same records;
//   - every encoded line is a whole GGA or RMC sentence with two upper-case
//     checksum digits that are right, and nothing is written past a buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/global.h"
#include "sensors/nmea/nmea.h"
#include "quiet.h"

namespace {

// Closes every feed: hands out the final records.
const std::string kFlush = "$GPRMC,000001,V,,,,,,,010100,,,N*52\r\n";

void feed(const uint8_t* data, size_t size, size_t (*next)(size_t left, uint32_t* state),
          uint32_t seed, NmeaData_t* out) {
    NmeaResetModule();
    NmeaInit(nullptr);
    *out = NmeaData_t{};
    uint32_t state = seed;
    for (size_t at = 0; at < size;) {
        const size_t n = next(size - at, &state);
        std::vector<unsigned char> read(data + at, data + at + n);  // exactly the read's bytes
        NmeaDecode(read.data(), int(read.size()), out);
        at += n;
    }
    if (NmeaDecode(reinterpret_cast<const unsigned char*>(kFlush.data()), int(kFlush.size()), out) != 1)
        abort();
}

size_t whole(size_t left, uint32_t*) { return left < 960 ? left : 960; }

size_t pieces(size_t left, uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    const size_t n = 1 + (*state >> 8) % 960;
    return n < left ? n : left;
}

bool same(const NGPGGA& a, const NGPGGA& b) {
    return a.Hour == b.Hour && a.Minute == b.Minute && a.Second == b.Second &&
           a.Latitude == b.Latitude && a.NSIndicator == b.NSIndicator &&
           a.Longitude == b.Longitude && a.EWIndicator == b.EWIndicator &&
           a.GPSQuality == b.GPSQuality && a.NumOfSatsInUse == b.NumOfSatsInUse &&
           a.HDOP == b.HDOP && a.Altitude == b.Altitude && a.Unit1 == b.Unit1 &&
           a.Separation == b.Separation && a.Unit2 == b.Unit2 && a.Count == b.Count;
}

bool same(const NGPGSV& a, const NGPGSV& b) {
    if (a.TotalNumOfMsg != b.TotalNumOfMsg || a.TotalNumSatsInView != b.TotalNumSatsInView ||
        a.Count != b.Count)
        return false;
    for (int i = 0; i < 36; ++i) {
        const NPSatInfo &x = a.SatInfo[i], &y = b.SatInfo[i];
        if (x.satelliteID != y.satelliteID || x.Elevation != y.Elevation ||
            x.Azimuth != y.Azimuth || x.Snr != y.Snr)
            return false;
    }
    return true;
}

bool same(const NGPRMC& a, const NGPRMC& b) {
    return a.Hour == b.Hour && a.Minute == b.Minute && a.Second == b.Second &&
           a.Status == b.Status && a.Latitude == b.Latitude && a.NSIndicator == b.NSIndicator &&
           a.Longitude == b.Longitude && a.EWIndicator == b.EWIndicator &&
           a.GroundSpeed == b.GroundSpeed && a.Course == b.Course && a.Day == b.Day &&
           a.Month == b.Month && a.Year == b.Year && a.MagVar == b.MagVar && a.Mode == b.Mode &&
           a.Count == b.Count;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "$GPGGA,...*hh\r\n" or "$GPRMC,...*hh\r\n" lines, nothing else.
void checkSentences(const char* text, int n) {
    if (n < 0 || int(strnlen(text, size_t(n) + 1)) != n) abort();
    for (int at = 0; at < n;) {
        const char* s = text + at;
        if (std::strncmp(s, "$GPGGA,", 7) != 0 && std::strncmp(s, "$GPRMC,", 7) != 0) abort();
        unsigned sum = 0;
        int i = 1;
        for (; at + i < n && s[i] != '*'; ++i) {
            if (s[i] == '\r' || s[i] == '\n' || s[i] == '$') abort();
            sum ^= static_cast<unsigned char>(s[i]);
        }
        if (at + i + 5 > n || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0 || s[i + 3] != '\r' ||
            s[i + 4] != '\n')
            abort();
        if (unsigned(hex(s[i + 1]) * 16 + hex(s[i + 2])) != sum) abort();
        at += i + 5;
    }
}

void encodeInto(const NmeaData_t& set, int size) {
    // Exactly `size` bytes on the heap: ASan sees any write past them.
    std::unique_ptr<char[]> buf(new char[size_t(size)]);
    const int n = NmeaEncode(buf.get(), size, &set);
    if (n >= size) abort();
    checkSentences(buf.get(), n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    QuietFuzzerOutput(argc, argv);
    InitGlobalData();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t seed = size > 0 ? data[0] : 0;
    NmeaData_t a, b;
    feed(data, size, whole, seed, &a);
    feed(data, size, pieces, seed, &b);
    if (!same(a.gga, b.gga) || !same(a.gsv, b.gsv) || !same(a.glgsv, b.glgsv) || !same(a.rmc, b.rmc))
        abort();

    encodeInto(b, 1024);
    encodeInto(b, 1 + int(seed % 160));

    // The satellite sentences, after some text already in the buffer.
    char gsv[1024] = "x";
    EncodeGPGSV(gsv, sizeof gsv, &b);
    EncodeGLGSV(gsv, sizeof gsv, &b);
    if (gsv[sizeof gsv - 1] != '\0' && strnlen(gsv, sizeof gsv) == sizeof gsv) abort();
    return 0;
}
