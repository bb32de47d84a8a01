#include "sensors/nmea/nmea.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "nmea_text.h"

namespace {

std::string line(const std::string& body) { return NmeaLine(body); }

const std::string kGga = "GPGGA,235724,4808.9978,N,01135.0800,E,1,04,1.4,464.4,M,46.2,M,,0";
const std::string kRmc = "GPRMC,235724,A,4808.9978,N,01135.0800,E,0.0,0.0,060419,,,A";
// The sentence that closes every framing case: it hands out the set.
const std::string kTail = line("GPRMC,120000,A,3733.9900,N,12658.6800,E,5.0,90.0,010513,,,A");

// The start of an RMC up to its '*' whose checksum is `target` (below
// 0x80): two characters of the free magnetic-variation direction field make
// it so.
std::string rmcWithChecksum(unsigned char target) {
    const std::string body = "GPRMC,120000,A,4808.9978,N,01135.0800,E,0.0,0.0,060419,,%%,A";
    const unsigned char rest = (unsigned char)std::stoi(vboard::NmeaChecksum("$" + body).substr(1), nullptr, 16);
    auto fits = [](int c) { return c > ' ' && c < 0x7f && c != ',' && c != '*' && c != '$'; };
    for (int a = '0'; a <= 'z'; ++a) {
        const int b = rest ^ target ^ a;  // '%' ^ '%' is 0
        if (!fits(a) || !fits(b)) continue;
        std::string s = body;
        s[s.find('%')] = char(a);
        s[s.find('%')] = char(b);
        return "$" + s + "*";
    }
    return "";
}

// How many sentences of each record some bytes decoded.
struct Seen {
    int gga, gsv, glgsv, rmc;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{gga " << s.gga << ", gsv " << s.gsv << ", glgsv " << s.glgsv << ", rmc " << s.rmc
              << "}";
}

class NmeaTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitGlobalData();
        NmeaResetModule();
        NmeaInit(nullptr);
    }
    void TearDown() override { NmeaResetModule(); }

    // One read: exactly these bytes (ASan sees any read past them).
    int decode(const std::string& bytes) {
        std::vector<unsigned char> buf(bytes.begin(), bytes.end());
        return NmeaDecode(buf.data(), int(buf.size()), &out_);
    }
    // What the bytes decoded, the closing RMC not counted.
    Seen seen(const std::string& bytes) {
        decode(bytes + kTail);
        return {out_.gga.Count, out_.gsv.Count, out_.glgsv.Count, out_.rmc.Count - 1};
    }

    NmeaData_t out_{};
};

TEST_F(NmeaTest, Framing) {
    // Checksums that a reading of the digits as character minus '0' (or
    // minus 55) would wrongly accept.
    const std::string rmc3 = rmcWithChecksum(0x03);
    const std::string rmc7A = rmcWithChecksum(0x7A);
    const std::string rmc9 = rmcWithChecksum(0x09);   // "0@"
    const std::string rmc50 = rmcWithChecksum(0x50);  // "5G"
    const std::string rmc2A = rmcWithChecksum(0x2A);  // "0a"
    for (const std::string* r : {&rmc3, &rmc7A, &rmc9, &rmc50, &rmc2A}) ASSERT_FALSE(r->empty());
    std::string pad255 = ",120001,A,4808.9978,N,01135.0800,E,0.0,0.0,060419,,";
    const std::string data255 = pad255 + std::string(255 - pad255.size() - 2, 'x') + ",A";
    const std::string data256 = pad255 + std::string(256 - pad255.size() - 2, 'x') + ",A";
    const struct {
        const char* what;
        std::string bytes;
        Seen want;
    } cases[] = {
        {"valid GGA", line(kGga), {1, 0, 0, 0}},
        {"valid RMC", line(kRmc), {0, 0, 0, 1}},
        {"wrong checksum", "$" + kRmc + "*7B\r\n", {0, 0, 0, 0}},
        {"CR without checksum", "$" + kRmc + "\r\n", {0, 0, 0, 1}},
        {"GGA with CR only", "$" + kGga + "\r", {1, 0, 0, 0}},
        // LF is data: the sentence is still open when the next '$' comes.
        {"LF without checksum", "$" + kRmc + "\n", {0, 0, 0, 0}},
        {"both digits right", rmc3 + "03\r\n", {0, 0, 0, 1}},
        {"one digit only", rmc3 + "3\r\n", {0, 0, 0, 0}},
        {"first digit is the sum, second wrong", rmc3 + "3Z\r\n", {0, 0, 0, 0}},
        {"upper-case letter digit", rmc7A + "7A\r\n", {0, 0, 0, 1}},
        {"lower-case letter digit", rmc7A + "7a\r\n", {0, 0, 0, 0}},
        {"lower-case letter read as a number", rmc2A + "0a\r\n", {0, 0, 0, 0}},
        {"'@' for a digit", rmc9 + "0@\r\n", {0, 0, 0, 0}},
        {"'G' for a digit", rmc50 + "5G\r\n", {0, 0, 0, 0}},
        {"space for a digit", rmc3 + " 3\r\n", {0, 0, 0, 0}},
        {"CR right after '*'", rmc3 + "\r\n", {0, 0, 0, 0}},
        {"data of 255 bytes", line("GPRMC" + data255), {0, 0, 0, 1}},
        {"data of 256 bytes", line("GPRMC" + data256), {0, 0, 0, 0}},
        {"doubled '$'", "$" + line(kRmc), {0, 0, 0, 1}},
        // A broken sentence never swallows the next one.
        {"truncated, then whole", "$GPGGA,12" + line(kRmc), {0, 0, 0, 1}},
        {"truncated checksum, then whole", "$" + kGga + "*7" + line(kRmc), {0, 0, 0, 1}},
        {"CR in the command", "$GPR\rMC" + kRmc.substr(5) + "\r", {0, 0, 0, 0}},
        {"command of 14 characters", "$GPRMCABCDEFGHI" + kRmc.substr(5) + "\r", {0, 0, 0, 0}},
        {"binary between sentences", std::string("\x00\xff\x80\xb5\x62\x01\x07", 7) + line(kGga) +
                                         std::string("\xb5\x62\x0d\x0a", 4) + line(kRmc),
         {1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NmeaResetModule();
        NmeaInit(nullptr);
        out_ = NmeaData_t{};
        EXPECT_EQ(seen(c.bytes), c.want);
    }
}

// Which record a sentence goes to: the sentence type of any two-letter
// talker, never a proprietary sentence or a longer command.
TEST_F(NmeaTest, Dispatch) {
    const struct {
        const char* command;
        Seen want;
    } cases[] = {
        {"GNGGA", {1, 0, 0, 0}}, {"BDGGA", {1, 0, 0, 0}}, {"GLRMC", {0, 0, 0, 1}},
        {"GNRMC", {0, 0, 0, 1}}, {"GPGSV", {0, 1, 0, 0}}, {"GLGSV", {0, 0, 1, 0}},
        {"GNGSV", {0, 0, 0, 0}}, {"GPGSA", {0, 0, 0, 0}}, {"GPVTG", {0, 0, 0, 0}},
        {"PGRMC", {0, 0, 0, 0}}, {"PXGGA", {0, 0, 0, 0}}, {"GPGGARMC", {0, 0, 0, 0}},
        {"GGA", {0, 0, 0, 0}},   {"XGPGGA", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        NmeaResetModule();
        NmeaInit(nullptr);
        out_ = NmeaData_t{};
        // Data that the rows of the type accept.
        const std::string body = std::string(c.command) +
                                 (std::string(c.command).find("GSV") != std::string::npos
                                      ? ",1,1,01,05,40,100,33"
                                      : ",235724,1,2,3,4,5,6,7,060419,9,10,A");
        EXPECT_EQ(seen(line(body)), c.want);
    }
}

TEST_F(NmeaTest, SentenceSplitAtEveryByteDecodesTheSame) {
    const std::string bytes = line(kGga) + line(kRmc);
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        NmeaResetModule();
        NmeaInit(nullptr);
        out_ = NmeaData_t{};
        const int first = decode(bytes.substr(0, cut));
        const int second = decode(bytes.substr(cut));
        EXPECT_EQ(first + second, 1);
        EXPECT_EQ(out_.gga.Count, 1);
        EXPECT_EQ(out_.rmc.Count, 1);
        EXPECT_EQ(out_.gga.Altitude, 464.4);
    }
}

// Only the newest 960 bytes of a read are parsed.
TEST_F(NmeaTest, OnlyTheLast960BytesOfAReadCount) {
    const std::string early = line("GPRMC,100000,A,4808.9978,N,01135.0800,E,0.0,0.0,060419,,,A");
    const std::string late = line("GPRMC,100002,A,4808.9978,N,01135.0800,E,0.0,0.0,060419,,,A");
    std::string read = early;
    // A GGA across the cut at 1500 - 960 = 540 loses its start.
    read += std::string(540 - 20 - read.size(), 'x');
    read += line(kGga);
    read += std::string(1500 - late.size() - read.size(), 'x');
    read += late;
    ASSERT_EQ(read.size(), 1500u);
    EXPECT_EQ(decode(read), 1);
    EXPECT_EQ(out_.rmc.Count, 1);
    EXPECT_EQ(out_.rmc.Second, 2);
    EXPECT_EQ(out_.gga.Count, 0);

    // 961 bytes: the first, a '$', is dropped and its sentence with it.
    const std::string rmc = line(kRmc);
    EXPECT_EQ(decode(rmc + std::string(961 - rmc.size(), 'x')), 0);
    EXPECT_EQ(decode(rmc + std::string(960 - rmc.size(), 'x')), 1);
}

// A set is handed out per new RMC with what arrived since the last one;
// records without news keep their older copy.
TEST_F(NmeaTest, SetsAreHandedOutPerRmc) {
    EXPECT_EQ(decode(line(kGga)), 0);
    EXPECT_EQ(out_.gga.Count, 0);  // a GGA waits for its RMC
    EXPECT_EQ(decode(line(kRmc)), 1);
    EXPECT_EQ(out_.gga.Count, 1);
    out_.gga.Altitude = -1;  // the caller's copy: untouched while GGA has no news
    EXPECT_EQ(decode(line(kRmc)), 1);
    EXPECT_EQ(out_.gga.Altitude, -1);
    EXPECT_EQ(out_.rmc.Count, 2);
    EXPECT_EQ(decode(line("GPGSV,1,1,01,05,40,100,33")), 0);
    EXPECT_EQ(GetNmeaData(&out_), 1);  // the GSV changed since the last hand-out
    EXPECT_EQ(GetNmeaData(&out_), 0);
}

TEST_F(NmeaTest, GgaFields) {
    const struct {
        const char* data;
        bool decoded;
        int hour, minute, second;
        double lat;
        int quality, sats;
    } cases[] = {
        {",235959,4808.9978,N,01135.0800,E,1,04,1.4,464.4,M,46.2,M,,", true, 23, 59, 59, 4808.9978, 1, 4},
        {",235724.02,4808.9978,N,01135.0800,E,2,12,1.4,464.4,M,46.2,M,,", true, 23, 57, 24, 4808.9978, 2, 12},
        {",235724,4808.9978,N,01135.0800,E,,04,1.4,464.4,M,46.2,M,,", true, 23, 57, 24, 4808.9978, 208, 4},
        {",,,,,,0,00,99.99,,,,,,", true, 0, 0, 0, 0, 0, 0},
        {",235724,-0,N,01135.0800,E,1,04", true, 23, 57, 24, 0, 1, 4},
        {",235724,999999999999999999999999,N,0,E,1,04", true, 23, 57, 24, 1e24, 1, 4},
        // Numbers only as digits with a sign and a fraction; times as digits.
        {",235724,1e300,N,01135.0800,E,1,04", false, 0, 0, 0, 0, 0, 0},
        {",235724,-1e300,N,01135.0800,E,1,04", false, 0, 0, 0, 0, 0, 0},
        {",235724,inf,N,01135.0800,E,1,04", false, 0, 0, 0, 0, 0, 0},
        {",235724,nan,N,01135.0800,E,1,04", false, 0, 0, 0, 0, 0, 0},
        {",235724,0x1p10,N,01135.0800,E,1,04", false, 0, 0, 0, 0, 0, 0},
        {",235724, 4808.9,N,01135.0800,E,1,04", false, 0, 0, 0, 0, 0, 0},
        {",235724,4808.9978,N,01135.0800,E,1,04,1.4,4e2", false, 0, 0, 0, 0, 0, 0},
        {",2359,4808.9978,N,01135.0800,E,1,04", false, 0, 0, 0, 0, 0, 0},
        {",ab1234,4808.9978,N,01135.0800,E,1,04", false, 0, 0, 0, 0, 0, 0},
        {",1,2,3", false, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        NGPGGA g;
        ResetGPGGA(&g);
        testing::internal::CaptureStderr();
        EXPECT_EQ(DecodeGPGGA(c.data, &g), c.decoded ? 1 : 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g.Count, c.decoded ? 1 : 0);
        if (!c.decoded) continue;
        EXPECT_EQ(g.Hour, c.hour);
        EXPECT_EQ(g.Minute, c.minute);
        EXPECT_EQ(g.Second, c.second);
        EXPECT_DOUBLE_EQ(g.Latitude, c.lat);
        EXPECT_EQ(g.GPSQuality, c.quality);
        EXPECT_EQ(g.NumOfSatsInUse, c.sats);
    }
    // Too few fields: the system error printer says so.
    NGPGGA g;
    ResetGPGGA(&g);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DecodeGPGGA(",1,2,3,4", &g), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("GetFieldAll: ", 0), 0u);
    EXPECT_EQ(DecodeGPGGA(",123456,2,3,4,5", &g), 1);
}

TEST_F(NmeaTest, RmcFields) {
    NGPRMC r;
    ResetGPRMC(&r);
    EXPECT_EQ(r.Status, 'V');
    EXPECT_EQ(r.Year, 2000);
    EXPECT_EQ(DecodeGPRMC(",235959,A,4808.9978,S,01135.0800,W,54.0,359.9,311299,3.5,E,D", &r), 1);
    EXPECT_EQ(r.Hour, 23);
    EXPECT_EQ(r.Second, 59);
    EXPECT_EQ(r.Day, 31);
    EXPECT_EQ(r.Month, 12);
    EXPECT_EQ(r.Year, 2099);
    EXPECT_EQ(r.NSIndicator, 'S');
    EXPECT_EQ(r.EWIndicator, 'W');
    EXPECT_EQ(r.GroundSpeed, 54.0);
    EXPECT_EQ(r.Course, 359.9);
    EXPECT_EQ(r.MagVar, 3);
    EXPECT_EQ(r.MagIndicator, 0);  // not decoded
    EXPECT_EQ(r.Mode, 'D');
    EXPECT_EQ(gbl.tm_gps.tm_year, 199);  // the calendar time of the sentence
    EXPECT_EQ(gbl.tm_gps.tm_mon, 11);

    // An NMEA 2 receiver: no mode field; before the fix: no date.
    EXPECT_EQ(DecodeGPRMC(",081836,V,,,,,,,,,", &r), 1);
    EXPECT_EQ(r.Mode, 0);
    EXPECT_EQ(r.Day, 0);
    EXPECT_EQ(r.Year, 2000);
    EXPECT_EQ(r.Count, 2);

    // Malformed or short sentences change nothing, silently.
    for (const char* bad : {",235959,A,4808.9978,N,01135.0800,E,54.0,1.0,ab1299",
                            ",235959,A,4808.9978,N,01135.0800,E,54.0,1.0,3112",
                            ",235959,A,4808.9978,N,01135.0800,E,nan,1.0,311299",
                            ",235959,A,4808.9978,N,01135.0800,E,1,1,311299,-1e9", ",1,A,3,4"}) {
        SCOPED_TRACE(bad);
        testing::internal::CaptureStderr();
        EXPECT_EQ(DecodeGPRMC(bad, &r), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(r.Count, 2);
    }
    // The integer part, within the field's 8 bits.
    EXPECT_EQ(DecodeGPRMC(",123456,A,3,4,5,6,7,8,311299,999.9", &r), 1);
    EXPECT_EQ(r.MagVar, 255);
}

TEST_F(NmeaTest, GsvMessageNumbers) {
    const struct {
        int n, m;
        bool decoded;
        const char* message;  // on standard output
    } cases[] = {
        {0, 1, false, ""},
        {1, 1, true, ""},
        {8, 8, true, ""},
        {9, 1, false, "GPGSV___%: Number of GPGSV Messages : 9\n"},
        {10, 1, false, ""},
        {3, 0, false, "GPGSV___%: Msg Num : 0\n"},
        {3, 9, true, ""},  // beyond n, still within the 36 entries
        {3, 10, false, "GPGSV___%: Msg Num : 10\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "/" << c.m);
        NGPGSV g;
        ResetGPGSV(&g);
        const std::string data = "," + std::to_string(c.n) + "," + std::to_string(c.m) +
                                 ",12,07,35,090,40,08,20,180,,09,10,270,25,10,05,045,20";
        testing::internal::CaptureStdout();
        EXPECT_EQ(DecodeGPGSV(data.c_str(), &g), c.decoded ? 1 : 0);
        std::string out = testing::internal::GetCapturedStdout();
        // The line number is the module's own.
        if (out.size() > 12) out.replace(8, 4, "%");
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(g.Count, c.decoded ? 1 : 0);
        if (c.decoded) {
            EXPECT_EQ(g.TotalNumOfMsg, c.n);
            EXPECT_EQ(g.SatInfo[(c.m - 1) * 4 + 3].satelliteID, 10);
        }
    }
}

TEST_F(NmeaTest, GsvGroupFillsItsEntries) {
    decode(line("GPGSV,3,1,10,02,62,281,44,05,38,112,41,06,17,041,33,09,08,319,27") +
           line("GPGSV,3,2,10,12,71,183,46,17,24,241,36,19,45,298,42,23,11,078,29") +
           line("GPGSV,3,3,10,25,53,037,43,29,05,156,") + line(kRmc));
    const NGPGSV& g = out_.gsv;
    EXPECT_EQ(g.TotalNumOfMsg, 3);
    EXPECT_EQ(g.TotalNumSatsInView, 10);
    EXPECT_EQ(g.Count, 3);
    EXPECT_EQ(g.SatInfo[0].satelliteID, 2);
    EXPECT_EQ(g.SatInfo[4].Elevation, 71);
    EXPECT_EQ(g.SatInfo[7].Azimuth, 78);
    EXPECT_EQ(g.SatInfo[8].Snr, 43);
    EXPECT_EQ(g.SatInfo[9].satelliteID, 29);
    EXPECT_EQ(g.SatInfo[9].Snr, 0);  // in view, not tracked
    for (int i : {10, 11}) {
        EXPECT_EQ(g.SatInfo[i].satelliteID, 0);
        EXPECT_EQ(g.SatInfo[i].Snr, 0);
    }
    EXPECT_EQ(out_.glgsv.Count, 0);

    // Values are held within their fields.
    NGPGSV h;
    ResetGPGSV(&h);
    EXPECT_EQ(DecodeGPGSV(",1,1,99999,70000,-99999,99999,99", &h), 1);
    EXPECT_EQ(h.TotalNumSatsInView, 65535);
    EXPECT_EQ(h.SatInfo[0].satelliteID, 65535);
    EXPECT_EQ(h.SatInfo[0].Elevation, -32768);
    EXPECT_EQ(h.SatInfo[0].Azimuth, 32767);
    EXPECT_EQ(DecodeGPGSV(",1,1,04,05,4e1,100,33", &h), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DecodeGPGSV(",1,1,00", &h), 0);  // no satellites: too few fields
    EXPECT_NE(testing::internal::GetCapturedStderr().find("GetFieldAll"), std::string::npos);
}

TEST_F(NmeaTest, FieldSplitting) {
    // A table of four rows, followed by a sentinel byte that must survive.
    constexpr int kLen = 8;
    const struct {
        const char* data;
        int count;
        const char* fields[4];
    } cases[] = {
        {",a,,b", 3, {"a", "", "b", ""}},
        {",a,b,", 2, {"a", "b", "", ""}},  // a ',' at the end adds no field
        {",,,", 2, {"", "", "", ""}},
        {",0123456789,x", 2, {"0123456", "x", "", ""}},  // cut to the row's length
        {",a,b*,c", 2, {"a", "b", "", ""}},
        {",1,2,3,4,5,6", 6, {"1", "2", "3", "4"}},  // counted beyond the table
        {"", 0, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        char flat[4 * kLen + 1];
        std::memset(flat, 0, sizeof flat);
        flat[4 * kLen] = '#';
        EXPECT_EQ(GetFieldAll(c.data, flat, 4, kLen), c.count);
        EXPECT_EQ(flat[4 * kLen], '#');
        for (int i = 0; i < 4; ++i) EXPECT_STREQ(flat + i * kLen, c.fields[i]) << i;
    }
    char f[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(GetAField("", f, 3), -1);
    EXPECT_EQ(GetAField("abcdef,g", f, 3), 0);
    EXPECT_STREQ(f, "ab");
    EXPECT_EQ(f[3], '#');
    EXPECT_EQ(GetFieldAll(nullptr, f, 1, 3), -1);
    EXPECT_EQ(GetFieldAll(",a", f, 0, 3), -1);
}

TEST_F(NmeaTest, ChecksumOfASentence) {
    const char* real = "$GPRMC,235724.02,A,4808.9978,N,01135.0800,E,000.0,000.0,060419,003.0,E,A*";
    EXPECT_EQ(MakeNMEACheckSum(real, int(std::strlen(real))), 0x3E);
    const std::string before = std::string("$GPGGA,junk") + real;
    EXPECT_EQ(MakeNMEACheckSum(before.c_str(), 4096), 0x3E);  // ends at the text's end
    EXPECT_EQ(MakeNMEACheckSum("ab*$AB*", 100), 'A' ^ 'B');    // '*' before any '$' is text
    EXPECT_EQ(MakeNMEACheckSum("no dollar", 100), 0);
    EXPECT_EQ(MakeNMEACheckSum("$AB", 0), 0);  // the first character at least
    EXPECT_EQ(MakeNMEACheckSum("$AB", 2), 'A');
    EXPECT_EQ(MakeNMEACheckSum(nullptr, 10), 0);
}

class NmeaEncodeTest : public NmeaTest {
protected:
    NmeaData_t set() {
        NmeaData_t d{};
        ResetGPGGA(&d.gga);
        ResetGPRMC(&d.rmc);
        EXPECT_EQ(DecodeGPGGA(kGga.c_str() + 5, &d.gga), 1);
        EXPECT_EQ(DecodeGPRMC(kRmc.c_str() + 5, &d.rmc), 1);
        return d;
    }
    // Encodes into `size` bytes followed by sentinels.
    std::string encode(const NmeaData_t& d, int size, int* n) {
        std::vector<char> buf(size_t(size) + 8, '#');
        *n = NmeaEncode(buf.data(), size, &d);
        for (int i = size; i < size + 8; ++i) EXPECT_EQ(buf[size_t(i)], '#') << "past the buffer";
        return std::string(buf.data(), size_t(*n));
    }
};

TEST_F(NmeaEncodeTest, GoldenSentences) {
    const NmeaData_t d = set();
    int n = 0;
    const std::string text = encode(d, 1024, &n);
    EXPECT_EQ(text,
              "$GPGGA,235724,4808.9978,N,01135.0800,E,1,04,1.4,464.4,M,46.2,M,,0*71\r\n"
              "$GPRMC,235724,A,4808.9978,N,01135.0800,E,0.0,0.0,060419,,,A*7A\r\n");
    EXPECT_EQ(n, int(text.size()));
    // Each line's checksum stands on its own.
    const size_t second = text.find("$GPRMC");
    EXPECT_EQ(vboard::NmeaChecksum(text.substr(0, second)), "*71");
    EXPECT_EQ(vboard::NmeaChecksum(text.substr(second)), "*7A");
}

// A GGA is left out only without time and position (like the RMC): second
// 0, minute 0 and hour 00 are ordinary times.
TEST_F(NmeaEncodeTest, EmptySetsAreLeftOut) {
    const struct {
        int h, m, s;
        double lat, lon;
        bool written;
    } cases[] = {
        {10, 0, 15, 4808.9978, 1135.08, true}, {0, 12, 34, 4808.9978, 1135.08, true},
        {10, 20, 0, 4808.9978, 1135.08, true}, {10, 20, 30, 0, 1135.08, true},
        {0, 0, 0, 0, 1135.08, true},           {0, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << ":" << c.m << ":" << c.s << " " << c.lat);
        NmeaData_t d = set();
        d.gga.Hour = d.rmc.Hour = uint8_t(c.h);
        d.gga.Minute = d.rmc.Minute = uint8_t(c.m);
        d.gga.Second = d.rmc.Second = uint8_t(c.s);
        d.gga.Latitude = d.rmc.Latitude = c.lat;
        d.gga.Longitude = d.rmc.Longitude = c.lon;
        char buf[256];
        EXPECT_EQ(EncodeGPGGA(buf, sizeof buf, &d) > 0, c.written);
        EXPECT_EQ(EncodeGPRMC(buf, sizeof buf, &d) > 0, c.written);
    }
}

// A character the receiver left out (or one that cannot stand in a
// sentence) becomes an empty field, never a NUL or a line break.
TEST_F(NmeaEncodeTest, MissingCharactersGiveEmptyFields) {
    NmeaData_t d = set();
    d.rmc.Mode = 0;
    d.rmc.Status = '\n';
    d.rmc.NSIndicator = 0;
    d.gga.EWIndicator = ',';
    int n = 0;
    const std::string text = encode(d, 1024, &n);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_NE(text.find("$GPGGA,235724,4808.9978,N,01135.0800,,1,"), std::string::npos);
    EXPECT_NE(text.find("$GPRMC,235724,,4808.9978,,01135.0800,E,"), std::string::npos);
    EXPECT_NE(text.find(",060419,,,*"), std::string::npos);
    const size_t second = text.find("$GPRMC");
    EXPECT_EQ(text.substr(second).substr(text.size() - second - 5, 3),
              vboard::NmeaChecksum(text.substr(second)));
}

// The largest values the parser lets through still fit the drive log's
// buffer; a buffer too small for a sentence gets none of it.
TEST_F(NmeaEncodeTest, OutputStaysWithinTheBuffer) {
    NmeaData_t d{};
    const std::string big = "-99999999999999999999999";  // 24 characters, the most a field holds
    const std::string data = ",235724," + big + ",N," + big + ",E,9,99," + big + "," + big + ",M," + big;
    ASSERT_EQ(DecodeGPGGA(data.c_str(), &d.gga), 1);
    const std::string rdata = ",235724,A," + big + ",N," + big + ",E," + big + "," + big + ",311299";
    ASSERT_EQ(DecodeGPRMC(rdata.c_str(), &d.rmc), 1);
    int whole = 0;
    const std::string text = encode(d, 1024, &whole);
    ASSERT_GT(whole, 0);
    EXPECT_LT(whole, 400);
    const int gga = int(text.find("$GPRMC"));
    const int rmc = whole - gga;
    for (int size : {whole, whole + 1, gga, gga + 1, gga - 1, rmc, 10, 1}) {
        SCOPED_TRACE(size);
        int n = 0;
        const std::string part = encode(d, size, &n);
        EXPECT_LT(n, size);  // the terminator always fits
        // Whole sentences only: GGA, RMC or both.
        EXPECT_TRUE(n == 0 || n == gga || n == rmc || n == whole) << n;
        if (n > 0) {
            EXPECT_EQ(part.substr(part.size() - 2), "\r\n");
        }
    }
}

TEST_F(NmeaEncodeTest, SatelliteSentences) {
    NmeaData_t d{};
    decode(line("GPGSV,2,1,05,02,62,281,44,05,38,112,41,06,17,041,33,09,08,319,27") +
           line("GPGSV,2,2,05,12,71,183,46") + line(kRmc));
    d.gsv = out_.gsv;
    char buf[512] = "head\r\n";
    const int n = EncodeGPGSV(buf, sizeof buf, &d);
    EXPECT_EQ(std::string(buf, size_t(n)),
              "head\r\n"
              "$GPGSV,2,1,05,02,62,281,44,05,38,112,41,06,17,041,33,09,08,319,27*" +
                  vboard::NmeaChecksum("$GPGSV,2,1,05,02,62,281,44,05,38,112,41,06,17,041,33,09,08,319,27").substr(1) +
                  "\r\n$GPGSV,2,2,05,12,71,183,46,00,00,000,00,00,00,000,00,00,00,000,00*" +
                  vboard::NmeaChecksum("$GPGSV,2,2,05,12,71,183,46,00,00,000,00,00,00,000,00,00,00,000,00")
                      .substr(1) +
                  "\r\n");
    char small[40] = "";
    EXPECT_EQ(EncodeGLGSV(small, sizeof small, &d), 0);  // no GLONASS satellites
}

TEST_F(NmeaTest, ModfSplitsWithTheSignOfX) {
    double ip = 1;
    EXPECT_EQ(d_modf(0, &ip), 0);
    EXPECT_EQ(ip, 0);
    EXPECT_DOUBLE_EQ(d_modf(-12.25, &ip), -0.25);
    EXPECT_EQ(ip, -12);
    EXPECT_DOUBLE_EQ(d_modf(1e12 + 0.5, &ip), 0.5);
    EXPECT_EQ(ip, 2147483647.0);
}

// The first NmeaInit of the process resets; a later one (the drive log
// binding NMEA too) leaves the running decoder alone.
TEST_F(NmeaTest, OnlyTheFirstInitResets) {
    decode("$GPRMC,235724,A,4808.99");
    std::thread other([] { NmeaInit(nullptr); });
    NmeaInit(nullptr);
    other.join();
    EXPECT_EQ(decode("78,N,01135.0800,E,0.0,0.0,060419,,,A\r"), 1);
    EXPECT_EQ(out_.rmc.Latitude, 4808.9978);
}

}  // namespace
