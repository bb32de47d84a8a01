// The virtual board's scenario file (board.ini): sections of key = value
// lines that say how the board behaves during a run (start time, time scale,
// the card, the devices' timelines). Every section and key the board knows
// is one line of the schema in scenario.cpp, which also checks its value;
// `wsboard --help` lists them. Lines starting with '#' or ';' are comments,
// and so is the rest of a line from a '#' or ';' after a blank.
//
//   [board]
//   start_time = 1367409600        ; virtual wall seconds at the start
//   time_scale = 10                ; virtual seconds per real second
//   [adc]                          ; ADC counts from a virtual second on
//   dc = 0:1000, 60:850, 90:1000   ; (seconds from the start : value)
//   [keys]                         ; presses (second : held seconds)
//   reset = 120:3.1, 200:0.5
//   [mic]                          ; the microphone (vboard/mic.h)
//   tone = 1000                    ; Hz, or wav = FILE; neither: silence
//   [gsensor]                      ; the accelerometer (vboard/accel.h)
//   shock = 30:x:1500:0.2          ; second : axis : mG : seconds, added to rest
//   [gps]                          ; a receiver on /dev/ttyS1 (vboard/gps.h)
//   nmea = drive.nmea              ; a receiver log, relative to this file
//   [camera]
//   drop_late = 0                  ; frames wait for a late program (default 1:
//                                  ; dropped, as the real driver does)
//   brightness = 0:100, 30:200     ; the light on the scene, per cent
//   light_red = 0:100, 40:125      ; its colour (also light_green, light_blue)
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vboard {

// The highest [board] time_scale: above every scale a run or test uses, and
// low enough that the board's feeding keeps up within a pass.
inline constexpr long long kMaxTimeScale = 1000;

// The most a scenario may hold, and a file it names (a G-sensor CSV, a WAV,
// a receiver log).
inline constexpr size_t kMaxScenarioBytes = size_t(1) << 20;
inline constexpr size_t kMaxInputFileBytes = size_t(64) << 20;

// Reads a whole input file into *contents: a regular file of at most
// maxBytes (a device, a FIFO or a file that keeps growing would never end).
// Otherwise false with one line in *error naming the file
// ("x.nmea: not a regular file").
bool ReadInputFile(const std::string& path, size_t maxBytes, std::string* contents,
                   std::string* error);
// The first maxBytes of such a file, or all of a shorter one: for a file of
// which only a known part is wanted (a framebuffer's frame), by the same
// rules but with no limit on the file's size.
bool ReadInputHead(const std::string& path, size_t maxBytes, std::string* contents,
                   std::string* error);
// Makes (or replaces) the file at path holding bytes; false with one line in
// *error naming the file.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error);

// A number that is the whole text (no blank, no NUL, nothing after it),
// finite; nullopt otherwise.
std::optional<double> ParseNumber(const std::string& text);

// Text from a file or a command line as a one-line message shows it: every
// byte outside printable ASCII (a NUL, an escape sequence) as \xNN, and no
// more than about `max` characters of it, then "...".
std::string Printable(std::string_view text, size_t max = 60);
// The same in double quotes: "text", or "text"... when cut.
std::string QuoteText(std::string_view text, size_t max = 60);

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
    // Reads and checks a scenario file (at most kMaxScenarioBytes) against
    // the schema, and the files it names with the readers the board uses. On
    // the first fault returns false with one line in *error naming the file,
    // the line and the key ("board.ini:3: [board] time_scale: ...").
    // The text and the files' bytes are kept as they were checked: the run
    // uses them, never the paths again.
    static bool Read(const std::string& path, Scenario* out, std::string* error);
    // Reads a scenario file that the launcher has checked (the program's
    // side reads the board's copy); a missing file gives an empty scenario.
    static Scenario Load(const std::string& path);

    // Whether the file holds the section, with or without keys ([gps]
    // alone is a receiver making a drive).
    bool has(const std::string& section) const { return values_.count(section) != 0; }
    std::string get(const std::string& section, const std::string& key,
                    const std::string& def = "") const;
    long long getInt(const std::string& section, const std::string& key, long long def) const;
    double getDouble(const std::string& section, const std::string& key, double def) const;
    void set(const std::string& section, const std::string& key, const std::string& value);
    void addSection(const std::string& section);

    // The text Read read ("" for a scenario from Load or set).
    const std::string& text() const { return text_; }
    // The bytes of the file [section] key names, as Read read and checked
    // them; nullptr, with "<path>: ..." in *error, when it holds none.
    const std::string* file(const std::string& section, const std::string& key,
                            std::string* error) const;
    void setFile(const std::string& section, const std::string& key, std::string bytes);
    // The files it holds as ("[section] key", the path the key names).
    std::vector<std::pair<std::string, std::string>> files() const;

    // The list values below leave out (and report on standard error) items
    // that do not parse, which only a file read without its check can hold.

    // "t:v, t:v, ..." of [section] key, in time order.
    Timeline timeline(const std::string& section, const std::string& key) const;
    // "t:d, t:d, ..." of [keys] key ("record" or "reset").
    std::vector<KeyPress> keyPresses(const std::string& key) const;
    // "t:d, ..." spans of [section] key (start second : seconds).
    std::vector<KeyPress> spans(const std::string& section, const std::string& key) const;
    // [gsensor] motion "t:axis:mG:d, ..." of key (axis x, y or z: 0, 1, 2).
    struct AccelEvent {
        double at;
        int axis;
        int mg;
        double duration;
    };
    std::vector<AccelEvent> accelEvents(const std::string& key) const;

    // The schema as a table for a person: "[section] key = example  meaning".
    static void PrintKeys(std::FILE* out);

private:
    std::map<std::string, std::map<std::string, std::string>> values_;
    std::string text_;
    std::map<std::pair<std::string, std::string>, std::string> files_;  // (section, key): bytes
};

}  // namespace vboard
