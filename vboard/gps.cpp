/*
 * Simulates a GPS receiver on a serial line. A receiver either replays a log or generates a drive
 * one second at a time. send queues byte chunks on a 960-bytes-per-second line, and lineFreeAt_
 * keeps chunks from overlapping. take first calls produce to queue whatever is due up to t, then
 * hands out only the bytes whose transmission has finished by t. feed drains the pseudo-terminal
 * and writes take's bytes. Drive state (lat_, lon_, nextSecond_) advances only through produce,
 * which calls driveSecond for seconds 0, 1, 2 and so on in order.
 */
#include "vboard/gps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

namespace vboard {

namespace {

constexpr double kMetresPerDegree = 111320;  // of latitude, and of longitude at the equator
constexpr double kKnotsPerKmh = 1 / 1.852;
constexpr double kPi = 3.14159265358979323846;

// The satellites in view: PRN, elevation, azimuth and the signal level they
// come in with a fix.
struct Satellite {
    int prn, elevation, azimuth, snr;
};
// PRN 29 has level 0, so it is never tracked or counted; with a fix 9 of the 10 are in use.
constexpr Satellite kSky[] = {
    {2, 62, 281, 44}, {5, 38, 112, 41}, {6, 17, 41, 33},  {9, 8, 319, 27},  {12, 71, 183, 46},
    {17, 24, 241, 36}, {19, 45, 298, 42}, {23, 11, 78, 29}, {25, 53, 37, 43}, {29, 5, 156, 0},
};
// These are the first entries of kSky (PRNs 2, 5 and 6).
constexpr int kSatsWithoutFix = 3;  // still tracked while the fix is lost

// A small, repeatable jitter in -range..range from a second and a satellite.
int jitter(long long k, int prn, int range) {
    // A pure hash of k and prn, so reruns of a scenario give identical sentences.
    unsigned h = unsigned(k) * 2654435761u ^ unsigned(prn) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // For range 5 this is h % 11 - 5, in -5..5.
    return int(h % unsigned(2 * range + 1)) - range;
}

// ddmm.mmmmm (or dddmm.mmmmm) and the hemisphere of a coordinate.
std::string coordinate(double deg, int degDigits, char pos, char neg) {
    // Rounds once on total minutes, so minutes never print as 60: 37.5665 gives 225,399,000, then
    // 37 degrees, 33 minutes and .99000, that is "3733.99000,N".
    const long long m5 = std::llround(std::fabs(deg) * 60 * 100000);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld%02lld.%05lld,%c", degDigits, m5 / 6000000,
                  m5 / 100000 % 60, m5 % 100000, deg < 0 ? neg : pos);
    return buf;
}

// The checksum covers the body after '$', followed by "*hh" and CRLF.
std::string sentence(const std::string& body) {
    const std::string s = "$" + body;
    return s + NmeaChecksum(s) + "\r\n";
}

// Half-open windows: a window at 10 lasting 5 covers seconds 10 to 14.
bool inWindow(const std::vector<KeyPress>& windows, long long k) {
    for (const KeyPress& w : windows)
        if (double(k) >= w.at && double(k) < w.at + w.duration) return true;
    return false;
}

}  // namespace

std::string NmeaChecksum(const std::string& sentence) {
    unsigned char sum = 0;
    // Index 0 is skipped whatever it holds; summing stops at '*' or the end, so a sentence that
    // already has its checksum gives the same result.
    for (size_t i = 1; i < sentence.size() && sentence[i] != '*'; ++i) sum ^= sentence[i];
    char buf[4];
    // Two uppercase hex digits; buf holds exactly "*hh" and the terminator.
    std::snprintf(buf, sizeof buf, "*%02X", sum);
    return buf;
}

std::unique_ptr<GpsReceiver> GpsReceiver::FromScenario(const Scenario& sc, long long startWall,
                                                       std::string* error) {
    // Without a [gps] section error is left untouched.
    if (!sc.has("gps")) return nullptr;
    // A non-empty nmea key chooses replay, and every drive key is then ignored.
    if (!sc.get("gps", "nmea").empty()) {
        const std::string* log = sc.file("gps", "nmea", error);
        if (!log) {
            *error = "[gps] nmea: " + *error;
            return nullptr;
        }
        return Replay(*log, sc.getInt("gps", "loop", 0) != 0);
    }
    // Keys the section leaves out keep GpsDrive's defaults.
    GpsDrive d;
    d.latitude = sc.getDouble("gps", "latitude", d.latitude);
    d.longitude = sc.getDouble("gps", "longitude", d.longitude);
    d.altitude = sc.getDouble("gps", "altitude", d.altitude);
    d.speed = sc.timeline("gps", "speed");
    d.heading = sc.timeline("gps", "heading");
    d.nofix = sc.spans("gps", "nofix");
    return Drive(d, startWall);
}

std::unique_ptr<GpsReceiver> GpsReceiver::Replay(std::string log, bool loop) {
    std::unique_ptr<GpsReceiver> r(new GpsReceiver);
    r->log_ = std::move(log);
    r->loop_ = loop;
    // The whole log is queued to start at time 0; an empty log queues nothing, even with loop.
    if (!r->log_.empty()) r->send(0, r->log_);
    return r;
}

std::unique_ptr<GpsReceiver> GpsReceiver::Drive(const GpsDrive& drive, long long startWall) {
    std::unique_ptr<GpsReceiver> r(new GpsReceiver);
    r->isDrive_ = true;
    r->drive_ = drive;
    r->startWall_ = startWall;
    r->lat_ = drive.latitude;
    r->lon_ = drive.longitude;
    return r;
}

void GpsReceiver::send(double notBefore, std::string bytes) {
    // A chunk starts when the line frees if that is later: 480 bytes sent at 0 occupy it until
    // 0.5.
    const double start = std::max(notBefore, lineFreeAt_);
    lineFreeAt_ = start + double(bytes.size()) / kBytesPerSec;
    chunks_.push_back({start, std::move(bytes)});
}

void GpsReceiver::produce(double t) {
    if (isDrive_) {
        // Each whole second up to t, inclusive, queues its sentences at that second, or later if
        // the line is still busy.
        for (; double(nextSecond_) <= t; ++nextSecond_) send(double(nextSecond_), driveSecond(nextSecond_));
        return;
    }
    while (loop_ && !log_.empty() && lineFreeAt_ <= t) send(lineFreeAt_, log_);
}

std::string GpsReceiver::take(double t) {
    produce(t);
    std::string out;
    while (!chunks_.empty()) {
        Chunk& c = chunks_.front();
        // A byte is on the other side once its ten bits have gone.
        const double due = std::floor((t - c.start) * kBytesPerSec);
        const size_t upTo = due <= 0 ? 0 : std::min(c.bytes.size(), size_t(due));
        if (upTo > c.sent) out.append(c.bytes, c.sent, upTo - c.sent);
        // sent never falls, so an earlier t gives no bytes again.
        c.sent = std::max(c.sent, upTo);
        // Later chunks start after this one, so nothing of them is due yet.
        if (c.sent < c.bytes.size()) break;
        chunks_.pop_front();
    }
    return out;
}

void GpsReceiver::feed(int fd, double t) {
    if (!nonBlocking_) {
        // Set once and remembered per receiver, so feed expects the same descriptor on every call.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        nonBlocking_ = true;
    }
    char drain[256];
    // Reads until the master is empty (read fails with EAGAIN) or closed.
    while (::read(fd, drain, sizeof drain) > 0) {
    }
    // take has already consumed these bytes, so what write refuses is dropped, not retried.
    const std::string bytes = take(t);
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0) break;  // the line's buffer is full: the rest is lost
        off += size_t(n);
    }
}

// One second of the drive: where the car is at the second's start, what the
// receiver sees, then the car moves on for a second.
std::string GpsReceiver::driveSecond(long long k) {
    // A negative speed counts as standing still.
    const double speedKmh = std::max(0, drive_.speed.valueAt(double(k), 0));
    // Normalises into [0, 360): -90 becomes 270.
    const double course = std::fmod(std::fmod(double(drive_.heading.valueAt(double(k), 0)), 360) + 360, 360);
    const bool fix = !inWindow(drive_.nofix, k);

    const time_t wall = time_t(startWall_ + k);
    struct tm utc{};
    gmtime_r(&wall, &utc);
    char hms[40], dmy[40];
    std::snprintf(hms, sizeof hms, "%02d%02d%02d.00", utc.tm_hour, utc.tm_min, utc.tm_sec);
    // ddmmyy: tm_mon counts from 0, and the year keeps two digits.
    std::snprintf(dmy, sizeof dmy, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);

    std::string out;
    char buf[160];
    const std::string lat = coordinate(lat_, 2, 'N', 'S');
    const std::string lon = coordinate(lon_, 3, 'E', 'W');
    const int inUse = fix ? int(std::count_if(std::begin(kSky), std::end(kSky),
                                              [](const Satellite& s) { return s.snr > 0; }))
                          : 0;
    // Quality 1 with HDOP 0.85 to 0.95 and a fixed geoid separation; without a fix, quality 0 with
    // HDOP 99.99.
    if (fix)
        std::snprintf(buf, sizeof buf, "GPGGA,%s,%s,%s,1,%02d,%.2f,%.1f,M,18.5,M,,", hms, lat.c_str(),
                      lon.c_str(), inUse, 0.9 + jitter(k, 0, 5) / 100.0, drive_.altitude);
    else
        std::snprintf(buf, sizeof buf, "GPGGA,%s,,,,,0,00,99.99,,,,,,", hms);
    out += sentence(buf);

    // Satellites in view, four to a message; without a fix only a few are
    // tracked and the others have no level.
    const int inView = int(std::size(kSky));
    // Ten satellites need 3 messages, holding 4, 4 and 2.
    const int msgs = (inView + 3) / 4;
    for (int m = 0; m < msgs; ++m) {
        std::string body = "GPGSV," + std::to_string(msgs) + "," + std::to_string(m + 1) + "," +
                           std::to_string(inView);
        for (int i = m * 4; i < std::min(inView, m * 4 + 4); ++i) {
            const Satellite& s = kSky[i];
            // An untracked satellite ends with an empty level field; a tracked one without a fix
            // comes in 12 lower, so PRN 2 gives 44 - 12 = 32, plus or minus 2.
            const bool tracked = s.snr > 0 && (fix || i < kSatsWithoutFix);
            std::snprintf(buf, sizeof buf, ",%02d,%02d,%03d,", s.prn, s.elevation, s.azimuth);
            body += buf;
            if (tracked) body += std::to_string(s.snr + jitter(k, s.prn, 2) - (fix ? 0 : 12));
        }
        out += sentence(body);
    }

    // 50 km/h is reported as 26.998 knots.
    if (fix)
        std::snprintf(buf, sizeof buf, "GPRMC,%s,A,%s,%s,%.3f,%.2f,%s,,,A", hms, lat.c_str(),
                      lon.c_str(), speedKmh * kKnotsPerKmh, course, dmy);
    else
        std::snprintf(buf, sizeof buf, "GPRMC,%s,V,,,,,,,%s,,,N", hms, dmy);
    out += sentence(buf);

    // A second along the course.
    const double metres = speedKmh / 3.6;
    lat_ += metres * std::cos(course * kPi / 180) / kMetresPerDegree;
    lon_ += metres * std::sin(course * kPi / 180) / (kMetresPerDegree * std::cos(lat_ * kPi / 180));
    return out;
}

}  // namespace vboard
