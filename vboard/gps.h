// The virtual board's GPS receiver, on the line behind "/dev/ttyS1": the
// launcher writes what it sends into the master side of the port's
// pseudo-terminal at 9600 baud of virtual time (960 bytes per virtual
// second, 8N1), so the program reads it with its own serial code.
//
// It either replays a receiver log byte for byte (once, or over and over),
// or makes a drive: each second, from the second's start, a GGA, the GSV
// messages of its satellites and an RMC, with correct checksums, following
// a start position and speed and heading profiles, with windows in which it
// has no fix. The scenario's [gps] section chooses (see scenario.h); without
// it the line stays silent.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "vboard/scenario.h"

namespace vboard {

// A generated drive.
struct GpsDrive {
    double latitude = 37.5665;   // start, decimal degrees, south negative
    double longitude = 126.978;  // west negative
    double altitude = 38;        // metres
    Timeline speed;              // km/h from a second on (0 before the first point)
    Timeline heading;            // degrees from north
    std::vector<KeyPress> nofix;  // windows without a fix (start second, seconds)
};

class GpsReceiver {
public:
    static constexpr double kBytesPerSec = 960;

    // The receiver of a scenario's [gps] section, nullptr without one. A
    // log is the one read with the scenario; `startWall` is the virtual wall
    // second of the scenario's start. A scenario that holds no log it names
    // leaves *error set and gives nullptr.
    static std::unique_ptr<GpsReceiver> FromScenario(const Scenario& sc, long long startWall,
                                                     std::string* error);
    static std::unique_ptr<GpsReceiver> Replay(std::string log, bool loop);
    static std::unique_ptr<GpsReceiver> Drive(const GpsDrive& drive, long long startWall);

    // The bytes the line has carried since the last call, up to t virtual
    // seconds after the scenario's start.
    std::string take(double t);
    // Writes them into fd, a pseudo-terminal master, without blocking: what
    // the line cannot take is lost, as on a port nobody reads. Whatever the
    // program writes or echoes is read away.
    void feed(int fd, double t);

private:
    struct Chunk {
        double start;  // when its first byte starts on the line
        std::string bytes;
        size_t sent = 0;
    };
    GpsReceiver() = default;
    void send(double notBefore, std::string bytes);
    void produce(double t);
    // The sentences of second k of a drive (GGA, GSV..., RMC); moves the car on.
    std::string driveSecond(long long k);

    std::deque<Chunk> chunks_;
    double lineFreeAt_ = 0;
    bool nonBlocking_ = false;
    // Replay.
    std::string log_;
    bool loop_ = false;
    bool isDrive_ = false;
    // Drive.
    GpsDrive drive_;
    long long startWall_ = 0;
    long long nextSecond_ = 0;
    double lat_ = 0, lon_ = 0;  // where the car is at nextSecond_
};

// "*hh" of a sentence "$...": the XOR of the characters after '$'.
std::string NmeaChecksum(const std::string& sentence);

}  // namespace vboard
