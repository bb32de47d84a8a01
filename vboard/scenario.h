// The virtual board's scenario file (board.ini): sections of key=value lines
// that say how the board behaves during a run (start time, time scale, and
// the devices' timelines as they are added).
//
//   [board]
//   start_time = 1367409600        ; virtual wall seconds at the start
//   time_scale = 10                ; virtual seconds per real second
//   [adc]                          ; ADC counts from a virtual second on
//   dc = 0:1000, 60:850, 90:1000   ; (seconds from the start : value)
//   battery = 0:950
//   supercap = 0:1000
//   [keys]                         ; presses (second : held seconds)
//   record = 30:0.2
//   reset = 120:3.1, 200:0.5
//   [mic]                          ; the microphone (vboard/mic.h)
//   tone = 1000                    ; Hz, or wav = FILE; neither: silence
//   pause = 30:2                   ; samples held back (second : seconds)
//   [watchdog]
//   timeout = 60                   ; the driver's time-out, virtual seconds
//   [gsensor]                      ; the accelerometer (vboard/accel.h)
//   mount = z                      ; the axis reading +1 g at rest (x, y, z, -x, ...)
//   shock = 30:x:1500:0.2          ; second : axis : mG : seconds, added to rest
//   braking = 40:x:-450:1.5        ; the same form
//   steering = 50:y:380:2
//   tilt = 60:x:300:5              ; ramps in over the seconds, then stays
//   csv = drive.csv                ; "second,x,y,z" in mG, replayed as it stands
//   zero = 70:1                    ; all-zero samples (second : seconds)
//   read_fail = 75:0.5             ; the device's reads fail
//   present = 1                    ; 0: the board has no /dev/gsensor
//   [gps]                          ; a receiver on /dev/ttyS1 (silent without it)
//   nmea = drive.nmea              ; a receiver log, relative to this file, sent as it stands
//   loop = 1                       ; start the log again at its end (default once)
//   latitude = 37.5665             ; without a log, a generated drive: start in
//   longitude = 126.978            ; decimal degrees (south, west negative),
//   altitude = 38                  ; metres,
//   speed = 0:0, 20:50             ; km/h and heading (degrees from north) from a
//   heading = 0:90                 ; second on, windows without a fix
//   nofix = 60:15                  ; (second : length in seconds)
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vboard {

// A piecewise-constant input: each point (second, value) holds from its
// second after the scenario's start until the next point.
struct Timeline {
    std::vector<std::pair<double, int>> points;  // in time order
    int valueAt(double t, int before) const;     // `before` ahead of the first point
};

struct KeyPress {
    double at;        // seconds after the scenario's start
    double duration;  // seconds held
};

class Scenario {
public:
    // Reads a scenario file; a missing file gives an empty scenario.
    static Scenario Load(const std::string& path);

    bool has(const std::string& section) const { return values_.count(section) != 0; }
    std::string get(const std::string& section, const std::string& key,
                    const std::string& def = "") const;
    long long getInt(const std::string& section, const std::string& key, long long def) const;
    double getDouble(const std::string& section, const std::string& key, double def) const;
    void set(const std::string& section, const std::string& key, const std::string& value);

    // "t:v, t:v, ..." of [section] key; entries that do not parse are
    // reported on standard error and left out.
    Timeline timeline(const std::string& section, const std::string& key) const;
    // "t:d, t:d, ..." of [keys] key ("record" or "reset"), or of another
    // section's key (e.g. [mic] pause).
    std::vector<KeyPress> keyPresses(const std::string& key,
                                     const std::string& section = "keys") const;

    // [gsensor] motion "t:axis:mG:d, ..." of key (axis x, y or z: 0, 1, 2);
    // entries that do not parse are reported and left out.
    struct AccelEvent {
        double at;
        int axis;
        int mg;
        double duration;
    };
    std::vector<AccelEvent> accelEvents(const std::string& key) const;
    // "t:d, ..." spans of [section] key (start second : seconds).
    std::vector<KeyPress> spans(const std::string& section, const std::string& key) const;

private:
    std::map<std::string, std::map<std::string, std::string>> values_;
};

}  // namespace vboard
