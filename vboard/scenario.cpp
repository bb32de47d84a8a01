/*
 * Reads board.ini into a Scenario: parse walks the lines, keeps the current [section], checks each
 * key against the kSchema table and stores its value with Scenario::set, and for a file key also
 * stores the bytes read while checking it. With an error string (Scenario::Read) the first fault
 * stops the read and is described with the file's name and line. Without one (Scenario::Load)
 * faulty lines are left out and values are stored unchecked. The typed accessors (timeline, spans,
 * accelEvents) parse the stored text again on each call with the same item parsers that checkValue
 * uses, and they report and skip bad items. Alongside are helpers that read bounded input files,
 * write whole files and show text with its non-printable bytes escaped.
 */
#include "vboard/scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include "vboard/accel.h"
#include "vboard/gps.h"
#include "vboard/mic.h"

namespace vboard {

namespace {

namespace fs = std::filesystem;

// What a value must look like.
enum class Kind {
    // min and max come from the KeySpec; the Choice and file kinds ignore them.
    Whole,     // a whole number from min to max
    Number,    // a number from min to max
    Positive,  // a number above 0, at most max when max is not 0
    Choice,    // one of the words of `choices` ("a|b")
    Timeline,  // "second:value, ..." (seconds >= 0, values whole from min to max)
    Spans,     // "second:seconds, ..." (seconds >= 0, lasting > 0)
    Motion,    // "second:axis:mG:seconds, ..." (accelerometer motion)
    // Files, relative to the scenario's folder, read and checked as the
    // board reads them:
    AccelCsv,  // "second,x,y,z" lines
    MicWav,    // a PCM WAV file
    GpsLog,    // a receiver log
};

// One row of the schema: where a key lives, the kind that decides how checkValue tests its value,
// and the example and meaning that PrintKeys lists.
struct KeySpec {
    const char* section;
    const char* key;
    Kind kind;
    // Kinds without bounds store 0, 0. For Positive a max of 0 means no upper bound; for example,
    // the watchdog timeout accepts any number above 0.
    long long min, max;   // Whole, Number, Timeline values; Positive's max
    const char* choices;  // Choice
    const char* example;  // a value as it would stand in the file
    const char* meaning;
};

// Every key a scenario may hold, one line each; a section is known once one
// of its keys is.
constexpr KeySpec kSchema[] = {
    {"board", "start_time", Kind::Whole, 0, 4102444799, "", "1367409600",
     "virtual wall seconds (UTC) at the start (default: the host's time); past 2038-01-19 the "
     "recorder's 32-bit time stamps wrap, as on the board"},
    {"board", "time_scale", Kind::Positive, 0, kMaxTimeScale, "", "10",
     "virtual seconds per real second, at most 1000 (default 1)"},
    {"board", "encoder", Kind::Choice, 0, 0, "x264|fake", "fake",
     "the H.264 back-end: x264 (default) or the fast fake"},
    {"board", "raise_priority", Kind::Whole, 0, 1, "", "0",
     "0: neither the program nor the launcher's feeding of the board raises its priority "
     "(nice -20), even as root (default 1)"},
    {"card", "inserted", Kind::Whole, 0, 1, "", "1", "card in its slot (default 1)"},
    {"card", "size_kib", Kind::Whole, 1, 2147483647, "", "7800000",
     "the card's size in KiB (default 7800000)"},
    {"card", "partition_mounts", Kind::Whole, 0, 1, "", "0",
     "the partition /dev/mmcblk0p1 mounts (default 1)"},
    {"card", "device_mounts", Kind::Whole, 0, 1, "", "1",
     "the whole device /dev/mmcblk0 mounts (default 1)"},
    {"card", "formatted", Kind::Whole, 0, 1, "", "0",
     "the card holds a file system (default 1; 0 mounts only after mkdosfs)"},
    {"card", "other_kib", Kind::Whole, 0, 2147483647, "", "2500000",
     "KiB taken by files the recorder does not know, e.g. a PC's (default 0)"},
    {"card", "write_kib_s", Kind::Timeline, 0, 1000000, "", "0:400, 180:0",
     "recording writes in KiB per virtual second from each second on (default 0: unlimited)"},
    {"adc", "dc", Kind::Timeline, 0, 1023, "", "0:1000, 60:850, 70:1000",
     "DC input in ADC counts from each second on (default 1000; 900 or less is no power)"},
    {"adc", "battery", Kind::Timeline, 0, 1023, "", "0:950", "battery (default 950)"},
    {"adc", "supercap", Kind::Timeline, 0, 1023, "", "0:1000",
     "super-capacitor (default 1000)"},
    {"keys", "record", Kind::Spans, 0, 0, "", "30:0.2",
     "record key presses: second:held seconds, ..."},
    {"keys", "reset", Kind::Spans, 0, 0, "", "120:3.5",
     "reset key presses (3 s or more: a long press)"},
    {"watchdog", "timeout", Kind::Positive, 0, 0, "", "60",
     "the watchdog driver's time-out in virtual seconds (default 60)"},
    {"gsensor", "mount", Kind::Choice, 0, 0, "x|y|z|-x|-y|-z", "-x",
     "the axis reading +1 g at rest (default z)"},
    {"gsensor", "shock", Kind::Motion, 0, 0, "", "30:x:1500:0.2",
     "second:axis:mG:seconds, ..., added to the rest value"},
    {"gsensor", "braking", Kind::Motion, 0, 0, "", "40:x:-450:1.5", "the same form as shock"},
    {"gsensor", "steering", Kind::Motion, 0, 0, "", "50:y:380:2", "the same form as shock"},
    {"gsensor", "tilt", Kind::Motion, 0, 0, "", "60:x:300:5",
     "the same form as shock; ramps in over the seconds, then stays"},
    {"gsensor", "csv", Kind::AccelCsv, 0, 0, "", "drive.csv",
     "\"second,x,y,z\" lines in mG, each holding until the next line (instead of the motion)"},
    {"gsensor", "zero", Kind::Spans, 0, 0, "", "70:1", "all-zero samples: second:seconds, ..."},
    {"gsensor", "read_fail", Kind::Spans, 0, 0, "", "75:0.5",
     "the device's reads fail: second:seconds, ..."},
    {"gsensor", "present", Kind::Whole, 0, 1, "", "0", "0: the board has no /dev/gsensor"},
    {"mic", "tone", Kind::Whole, 1, 3999, "", "1000",
     "a sine of this many Hz (no tone and no wav: silence)"},
    {"mic", "wav", Kind::MicWav, 0, 0, "", "speech.wav", "a PCM WAV file, 8000 Hz mono 16-bit, looped"},
    {"mic", "pause", Kind::Spans, 0, 0, "", "30:2",
     "the samples held back, then delivered at once: second:seconds, ..."},
    {"gps", "nmea", Kind::GpsLog, 0, 0, "", "drive.nmea",
     "a receiver log sent byte for byte from second 0, before the recorder opens the port "
     "(a [gps] without it: a generated drive)"},
    {"gps", "loop", Kind::Whole, 0, 1, "", "1", "1: the log starts again at its end (default 0)"},
    {"gps", "latitude", Kind::Number, -90, 90, "", "37.5665",
     "the drive's start, decimal degrees, south negative"},
    {"gps", "longitude", Kind::Number, -180, 180, "", "126.978",
     "the drive's start, decimal degrees, west negative"},
    {"gps", "altitude", Kind::Number, -500, 9000, "", "38", "the drive's altitude in metres"},
    {"gps", "speed", Kind::Timeline, 0, 400, "", "0:0, 20:50",
     "the car's speed in km/h from each second on (default 0)"},
    {"gps", "heading", Kind::Timeline, 0, 359, "", "0:90",
     "its heading in degrees from north from each second on (default 0)"},
    {"gps", "nofix", Kind::Spans, 0, 0, "", "60:15", "windows without a fix: second:seconds, ..."},
    {"camera", "drop_late", Kind::Whole, 0, 1, "", "0",
     "0: frames wait for a late program (default 1: dropped, as the driver does)"},
    {"camera", "brightness", Kind::Timeline, 0, 100000, "", "0:100, 30:200, 60:50",
     "the light on the scene in per cent from each second on (default 100; 0 is black)"},
    {"camera", "light_red", Kind::Timeline, 0, 1000, "", "0:100, 40:125",
     "the light's red in per cent of white from each second on (default 100)"},
    {"camera", "light_green", Kind::Timeline, 0, 1000, "", "0:100", "the same for green"},
    {"camera", "light_blue", Kind::Timeline, 0, 1000, "", "0:100, 40:80", "the same for blue"},
    {"camera", "still", Kind::Whole, 0, 1, "", "1",
     "1: the scene stands still (default 0: it slides)"},
};

// Linear search on both names; nullptr for a pair the schema lacks, which callers treat as an
// unknown key.
const KeySpec* findKey(const std::string& section, const std::string& key) {
    for (const KeySpec& k : kSchema)
        if (section == k.section && key == k.key) return &k;
    return nullptr;
}

// A section is known only through its keys, so a name with no schema row is never a known section.
bool knownSection(const std::string& section) {
    return std::any_of(std::begin(kSchema), std::end(kSchema),
                       [&](const KeySpec& k) { return section == k.section; });
}

// "a, b, c": the sections, or the keys of one section.
std::string listOf(const std::string& section) {
    std::string out;
    for (const KeySpec& k : kSchema) {
        // With an empty section every row contributes its section name, and repeats are removed
        // below. Otherwise only that section's rows contribute their key names, in schema order.
        const std::string item = section.empty() ? k.section : k.key;
        if (!section.empty() && section != k.section) continue;
        // A repeat is found by searching ", name, " in the list padded with ", " at both ends, so
        // one name never matches inside a longer one; for example, out "board, card" is searched
        // as ", board, card, ".
        if (section.empty() && (", " + out + ", ").find(", " + item + ", ") != std::string::npos)
            continue;
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

// Strips blanks, tabs, CR and LF at both ends. All-blank text gives "" before any substr is taken
// with npos.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The line without a comment that follows a blank.
std::string stripComment(const std::string& line) {
    // Starts at index 1, so a marker in the first column is left for parse to drop. A marker that
    // follows a non-blank stays in the value: "a=b;c" keeps ";c", while "a=b ;c" becomes "a=b ".
    for (size_t i = 1; i < line.size(); ++i)
        if ((line[i] == ';' || line[i] == '#') && (line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    return line;
}

// Whether a number's parse ended at the end of its text (an embedded NUL
// ends the C string early).
bool parsedWhole(const std::string& s, const char* end) { return end == s.c_str() + s.size(); }

// Base-10 strtoll, which accepts leading blanks and a sign. Empty text, trailing characters,
// overflow or a result outside min..max give nullopt; for example, "12x" fails, and so does "300"
// with a max of 255.
std::optional<long long> whole(const std::string& s, long long min, long long max) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    // Cleared first, because strtoll sets errno only on overflow and a stale value would fail a
    // good number.
    errno = 0;
    const long long n = std::strtoll(s.c_str(), &end, 10);
    if (!parsedWhole(s, end) || errno != 0 || n < min || n > max) return std::nullopt;
    return n;
}

// How a kind of file's bytes are checked: with the board's own parser.
using FileCheck = bool (*)(const std::string& path, const std::string& bytes, std::string* error);
// Returns a captureless lambda converted to the function pointer. nullptr marks a kind that is not
// a file, and parse uses that test to tell file keys apart.
FileCheck fileCheck(Kind kind) {
    switch (kind) {
    case Kind::AccelCsv:
        return [](const std::string& path, const std::string& bytes, std::string* error) {
            AccelCsv rows;
            return ParseAccelCsv(path, bytes, &rows, error);
        };
    case Kind::MicWav:
        return [](const std::string& path, const std::string& bytes, std::string* error) {
            std::vector<int16_t> samples;
            return ParseMicWav(path, bytes, &samples, error);
        };
    case Kind::GpsLog:  // sent as it stands
        // Any readable regular file within the size limit passes.
        return [](const std::string&, const std::string&, std::string*) { return true; };
    default:
        return nullptr;
    }
}

// The items of a comma-separated list (blank items skipped), each through
// parse (an optional result). A bad item: with `bad`, the list ends there
// (nullopt) and *bad holds the item; without, the item is reported on
// standard error as "board.ini: `where`: ignored ..." and left out.
template <typename Parse>
auto items(const std::string& list, Parse parse, std::string* bad, const std::string& where)
    -> std::optional<std::vector<typename decltype(parse(std::string()))::value_type>> {
    // The element type is whatever the parser's optional holds, for example std::pair<double, int>
    // for timedValue.
    std::vector<typename decltype(parse(std::string()))::value_type> out;
    std::istringstream in(list);
    // Splitting at ',' turns "0:1000, 60:850" into "0:1000" and " 60:850", which are trimmed next.
    // "a,,b" yields an empty item, which is skipped.
    for (std::string item; std::getline(in, item, ',');) {
        item = trim(item);
        if (item.empty()) continue;
        if (auto v = parse(item)) {
            out.push_back(*v);
            continue;
        }
        // A given bad means the caller wants a verdict, so the first faulty item ends the list.
        // The accessors pass nullptr and so always get a vector back.
        if (bad) {
            *bad = item;
            return std::nullopt;
        }
        std::fprintf(stderr, "board.ini: %s: ignored \"%s\"\n", where.c_str(), item.c_str());
    }
    return out;
}

// The ':'-separated fields of an item.
std::vector<std::string> fields(const std::string& item) {
    std::vector<std::string> f;
    std::istringstream parts(item);
    for (std::string p; std::getline(parts, p, ':');) f.push_back(trim(p));
    // getline yields no field after a trailing ':', so an empty one is added to keep the count
    // true to the colons: "1:2:" has three fields and fails the two-field check instead of passing
    // as "1" and "2".
    if (!item.empty() && item.back() == ':') f.push_back("");
    return f;
}

// "second:value", the value a whole number from min to max.
auto timedValue(long long min, long long max) {
    // A closure, so items applies the key's own bounds. The second may be fractional and the value
    // is narrowed to int, which the schema's bounds keep in range; for example, "60:850" gives
    // {60.0, 850}.
    return [min, max](const std::string& item) -> std::optional<std::pair<double, int>> {
        const auto f = fields(item);
        if (f.size() != 2) return std::nullopt;
        const std::optional<double> at = ParseNumber(f[0]);
        const std::optional<long long> v = whole(f[1], min, max);
        if (!at || *at < 0 || !v) return std::nullopt;
        return std::pair<double, int>(at.value(), int(v.value()));
    };
}

// "second:seconds", lasting more than 0.
std::optional<KeyPress> span(const std::string& item) {
    const auto f = fields(item);
    if (f.size() != 2) return std::nullopt;
    const std::optional<double> at = ParseNumber(f[0]), d = ParseNumber(f[1]);
    // A press may start at second 0 but must last more than 0: "120:3.5" gives {120, 3.5}, while
    // "30:0" fails.
    if (!at || *at < 0 || !d || *d <= 0) return std::nullopt;
    return KeyPress{at.value(), d.value()};
}

// "second:axis:mG:seconds" of the accelerometer.
std::optional<Scenario::AccelEvent> motion(const std::string& item) {
    const auto f = fields(item);
    // The axis must be the single letter x, y or z, stored as 0, 1 or 2 by subtracting 'x'. mG
    // must fit 16 bits and, unlike span, a length of 0 is accepted; for example, "30:x:1500:0.2"
    // gives {30, 0, 1500, 0.2}.
    if (f.size() != 4 || f[1].size() != 1 || f[1][0] < 'x' || f[1][0] > 'z') return std::nullopt;
    const std::optional<double> at = ParseNumber(f[0]), d = ParseNumber(f[3]);
    const std::optional<long long> mg = whole(f[2], -32768, 32767);
    if (!at || *at < 0 || !d || *d < 0 || !mg) return std::nullopt;
    return Scenario::AccelEvent{at.value(), f[1][0] - 'x', int(mg.value()), d.value()};
}

// Why a value does not fit its key; empty when it does. A file is looked
// for relative to `dir`, the scenario's folder, and its bytes go to *bytes.
std::string checkValue(const KeySpec& k, const std::string& v, const std::string& dir,
                       std::string* bytes) {
    // An empty value fails every kind before its own test runs.
    if (v.empty()) return "no value";
    const std::string quoted = QuoteText(v);
    std::string bad;
    switch (k.kind) {
    case Kind::Whole:
        if (whole(v, k.min, k.max)) return "";
        return quoted + " is not a whole number from " + std::to_string(k.min) + " to " +
               std::to_string(k.max);
    case Kind::Number: {
        const auto d = ParseNumber(v);
        if (d && *d >= double(k.min) && *d <= double(k.max)) return "";
        return quoted + " is not a number from " + std::to_string(k.min) + " to " +
               std::to_string(k.max);
    }
    case Kind::Positive: {
        const auto d = ParseNumber(v);
        if (d && *d > 0 && (k.max == 0 || *d <= double(k.max))) return "";
        return quoted + " is not a number above 0" +
               (k.max == 0 ? "" : " and at most " + std::to_string(k.max));
    }
    case Kind::Choice: {
        // The choices are padded with '|' and searched for "|v|", so only a whole word matches. A
        // value that holds '|' is refused first, since "x|y" would otherwise match inside
        // "|x|y|z|-x|-y|-z|".
        const std::string words = std::string("|") + k.choices + "|";
        if (v.find('|') == std::string::npos && words.find("|" + v + "|") != std::string::npos)
            return "";
        std::string list = k.choices;
        // The message lists the choices with blanks: "x|y|z" becomes "x y z".
        std::replace(list.begin(), list.end(), '|', ' ');
        return quoted + " is not one of: " + list;
    }
    case Kind::Timeline:
        // Only the verdict matters here: the parsed items are dropped, and the empty where is
        // never printed, because bad is given.
        if (items(v, timedValue(k.min, k.max), &bad, "")) return "";
        return QuoteText(bad) + " is not second:value (second 0 or more, value a whole number from " +
               std::to_string(k.min) + " to " + std::to_string(k.max) + ")";
    case Kind::Spans:
        if (items(v, span, &bad, "")) return "";
        return QuoteText(bad) + " is not second:seconds (second 0 or more, seconds above 0)";
    case Kind::Motion:
        if (items(v, motion, &bad, "")) return "";
        return QuoteText(bad) +
               " is not second:axis:mG:seconds (axis x, y or z, mG from -32768 to 32767)";
    case Kind::AccelCsv:
    case Kind::MicWav:
    case Kind::GpsLog: {
        // An absolute path is used as written and a relative one is joined to the scenario's
        // folder. *bytes keeps what was read so that parse can store it.
        const std::string path = v[0] == '/' ? v : dir + "/" + v;
        // Reading and checking share bad, so the returned message is the one from whichever step
        // failed.
        if (ReadInputFile(path, kMaxInputFileBytes, bytes, &bad) &&
            fileCheck(k.kind)(path, *bytes, &bad))
            return "";
        return bad;
    }
    }
    // Reached only by a Kind value outside the enumerators.
    return "";
}

// Keys of one section that cannot both be given: the second one given is
// the mistake (at its line).
struct ExclusiveKeys {
    const char* section;
    const char* first;
    const char* second;
};
constexpr ExclusiveKeys kExclusiveKeys[] = {
    {"mic", "tone", "wav"},  // one sound source
};

template <typename Fault>
bool exclusiveKeysApart(const std::map<std::string, int>& firstLine, int* lineNo, Fault fault) {
    const auto lineOf = [&](const char* section, const char* key) {
        // Keys are joined with '\n' as parse joins them, a character that no line read by getline
        // holds.
        const auto it = firstLine.find(std::string(section) + "\n" + key);
        return it == firstLine.end() ? 0 : it->second;
    };
    for (const ExclusiveKeys& k : kExclusiveKeys) {
        const int a = lineOf(k.section, k.first), b = lineOf(k.section, k.second);
        if (!a || !b) continue;
        *lineNo = std::max(a, b);
        const char* later = a > b ? k.first : k.second;
        const char* other = a > b ? k.second : k.first;
        return fault("[" + std::string(k.section) + "] " + later + ": " + other + " is given too (line " +
                     std::to_string(std::min(a, b)) + "); " + k.first + " and " + k.second +
                     " exclude each other");
    }
    return true;
}

// Reads a scenario. With `error` it stops at the first fault and describes
// it; without, it leaves faulty lines out (a file checked before).
bool parse(std::istream& in, const std::string& name, Scenario* sc, std::string* error) {
    // Relative file values are joined to the folder of name, or to "." when name has no folder
    // part.
    const std::string dir = fs::path(name).parent_path().empty()
                                ? std::string(".")
                                : fs::path(name).parent_path().string();
    // The first line of each key, used to refuse repeats and, at the end, to check exclusive keys.
    std::map<std::string, int> firstLine;  // "section\nkey" -> line
    std::string section;
    int lineNo = 0;
    // Writes the message only when error is given. Its result tells the caller whether to
    // continue, so every fault ends the read with error and is skipped without it.
    auto fault = [&](const std::string& what) {
        if (error) *error = Printable(name, std::string::npos) + ":" + std::to_string(lineNo) + ": " + what;
        return error == nullptr;  // go on only when nobody asks
    };
    for (std::string raw; std::getline(in, raw);) {
        ++lineNo;
        // Trimmed before stripping so a leading marker sits at index 0 and is dropped just below,
        // and trimmed again so the blank before a comment goes.
        const std::string line = trim(stripComment(trim(raw)));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // A header without its ']' leaves no section, so the keys after it count as before any
            // section and are refused, or skipped when no error is asked for.
            if (line.back() != ']') {
                if (!fault("malformed section header " + QuoteText(line))) return false;
                section.clear();
                continue;
            }
            // Blanks inside the brackets are dropped: "[ mic ]" is the section mic.
            section = trim(line.substr(1, line.size() - 2));
            if (knownSection(section))
                sc->addSection(section);  // a device's section counts even without keys
            else if (!fault("unknown section [" + Printable(section) + "]; sections: " + listOf("")))
                return false;
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            if (!fault(QuoteText(line) + " is not key = value")) return false;
            continue;
        }
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (!knownSection(section)) {
            // An empty section means no header yet, or a malformed one; only this case gives a
            // fault of its own here.
            if (section.empty() && !fault("key " + QuoteText(key) + " before any [section]")) return false;
            continue;  // its section was reported
        }
        const KeySpec* spec = findKey(section, key);
        const std::string where = "[" + section + "] " + key + ": ";
        if (!spec) {
            if (!fault("[" + section + "] unknown key " + QuoteText(key) + "; keys of [" + section +
                       "]: " + listOf(section)))
                return false;
            continue;
        }
        // emplace keeps the first line of a repeated key. A repeat is a fault, and without error
        // its value is dropped, so the first one stands.
        const auto [first, isNew] = firstLine.emplace(section + "\n" + key, lineNo);
        if (!isNew) {
            if (!fault(where + "given again (first on line " + std::to_string(first->second) + ")"))
                return false;
            continue;
        }
        // Unchecked, a value goes as it stands: its reader leaves out what
        // does not parse.
        std::string bytes;
        // Values are checked, and file values read, only when error is given. A failing check is
        // always fatal, since error is set whenever checkValue runs.
        if (const std::string why = error ? checkValue(*spec, value, dir, &bytes) : "";
            !why.empty()) {
            fault(where + why);
            return false;
        }
        // A file is read relative to the scenario's folder, whoever reads it.
        const bool checkedFile = fileCheck(spec->kind) && error;
        // Only a checked file value is made absolute. Without error the name is stored as written
        // and no bytes are kept, so Scenario::file later reports it as not read.
        const bool relativeFile = checkedFile && value[0] != '/';
        sc->set(section, key, relativeFile ? fs::absolute(dir + "/" + value).string() : value);
        if (checkedFile) sc->setFile(section, key, std::move(bytes));
    }
    // Exclusive keys are compared only after the whole file is read, since the second key may come
    // on any later line.
    return !error || exclusiveKeysApart(firstLine, &lineNo, fault);
}

}  // namespace

// The shown form of text: up to about `max` characters, *cut when more of
// the text followed.
std::string shownText(std::string_view text, size_t max, bool* cut) {
    std::string out;
    *cut = false;
    for (const char ch : text) {
        // The limit is checked before each character, so a final escape can take the output up to
        // three characters past max.
        if (out.size() >= max) {
            *cut = true;
            break;
        }
        const auto c = static_cast<unsigned char>(ch);
        // Printable ASCII goes through as it is. Every other byte, tabs and UTF-8 bytes included,
        // becomes \xHH; a tab, for example, shows as \x09.
        if (c >= 0x20 && c < 0x7f) {
            out += ch;
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    }
    return out;
}

namespace {

std::string cannotRead(int err) { return std::string(": cannot read: ") + std::strerror(err); }
std::string largerThan(size_t maxBytes) {
    // Whole MiB by a 20-bit shift, rounded down: a limit of 1.5 MiB shows as 1 MiB.
    return ": larger than " + std::to_string(maxBytes >> 20) + " MiB";
}

// Why the file open as fd is no input of at most maxBytes; "" when it is.
std::string unfitInput(int fd, size_t maxBytes) {
    struct stat st{};
    // A negative fd means open failed, and errno still holds its cause, since nothing that sets
    // errno ran in between.
    if (fd < 0 || fstat(fd, &st) != 0) return cannotRead(errno);
    if (S_ISDIR(st.st_mode)) return cannotRead(EISDIR);
    if (!S_ISREG(st.st_mode)) return ": not a regular file";
    // The size at open; readInput checks again against what it actually read.
    if (uint64_t(st.st_size) > maxBytes) return largerThan(maxBytes);
    return "";
}

// Reads fd to its end or to `limit` bytes; why that failed, or "".
std::string readUpTo(int fd, size_t limit, std::string* contents) {
    char buf[65536];
    // Stops at limit even when the file is longer, at end of file, or at the first error other
    // than EINTR, which retries.
    while (contents->size() < limit) {
        const ssize_t n = read(fd, buf, std::min(sizeof buf, limit - contents->size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return cannotRead(errno);
        if (n == 0) break;
        contents->append(buf, size_t(n));
    }
    return "";
}

// ReadInputFile (whole) or ReadInputHead.
bool readInput(const std::string& path, size_t maxBytes, bool whole, std::string* contents,
               std::string* error) {
    contents->clear();
    // npos shows the whole path, escaped but never cut.
    const std::string name = Printable(path, std::string::npos);
    // A NUL would end the C string passed to open early and so name a different file.
    if (path.find('\0') != std::string::npos) {
        *error = name + ": not a file name (it holds a NUL)";
        return false;
    }
    // Non-blocking: a FIFO opens at once, to be refused.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A head read accepts a regular file of any size and reads only its first maxBytes.
    std::string why = unfitInput(fd, whole ? maxBytes : SIZE_MAX);
    // A whole file is read to one byte past maxBytes: one that grew is caught.
    if (why.empty()) why = readUpTo(fd, whole ? maxBytes + 1 : maxBytes, contents);
    // Only a whole read can exceed maxBytes, by its one extra byte.
    if (why.empty() && contents->size() > maxBytes) why = largerThan(maxBytes);
    if (fd >= 0) close(fd);
    if (why.empty()) return true;
    // On failure contents is emptied, so a caller never gets part of a file.
    contents->clear();
    *error = name + why;
    return false;
}

}  // namespace

bool ReadInputFile(const std::string& path, size_t maxBytes, std::string* contents,
                   std::string* error) {
    return readInput(path, maxBytes, true, contents, error);
}

bool ReadInputHead(const std::string& path, size_t maxBytes, std::string* contents,
                   std::string* error) {
    return readInput(path, maxBytes, false, contents, error);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error) {
    // Creates the file or truncates it, with mode 0644 before the umask. Short writes are
    // continued and EINTR retried.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure and ends the loop.
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // The write's errno is saved before close. A failed close replaces it only when every write
    // succeeded.
    int err = errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) return true;
    *error = "cannot write " + Printable(path, std::string::npos) + ": " + std::strerror(err);
    return false;
}

// strtod also takes forms such as "1e3" and leading blanks. Only a finite value with nothing after
// it counts, so "inf", "nan" and "5s" all give nullopt.
std::optional<double> ParseNumber(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (!parsedWhole(s, end) || !std::isfinite(d)) return std::nullopt;
    return d;
}

// A cut is marked by "..." after the text; QuoteText puts the mark outside the quotes, so the
// quoted part is exactly what was shown.
std::string Printable(std::string_view text, size_t max) {
    bool cut = false;
    const std::string shown = shownText(text, max, &cut);
    return cut ? shown + "..." : shown;
}

std::string QuoteText(std::string_view text, size_t max) {
    bool cut = false;
    const std::string shown = shownText(text, max, &cut);
    return "\"" + shown + "\"" + (cut ? "..." : "");
}

// Expects points sorted by second, as Scenario::timeline leaves them; the last point at or before
// t wins, or before when none does. For example, points 0:1000, 60:850, 70:1000 give 850 at t=65
// and 1000 at t=70.
int Timeline::valueAt(double t, int before) const {
    int v = before;
    for (const auto& [from, value] : points) {
        if (from > t) break;
        v = value;
    }
    return v;
}

// Parses into a local Scenario and assigns *out only on success, so a failed read leaves *out as
// it was. The file's text is kept in text_.
bool Scenario::Read(const std::string& path, Scenario* out, std::string* error) {
    std::string text;
    if (!ReadInputFile(path, kMaxScenarioBytes, &text, error)) return false;
    std::istringstream in(text);
    Scenario sc;
    if (!parse(in, path, &sc, error)) return false;
    sc.text_ = std::move(text);
    *out = std::move(sc);
    return true;
}

// Never fails: an unreadable file parses as empty text, and parse runs without error, keeping only
// the lines it can use.
Scenario Scenario::Load(const std::string& path) {
    Scenario sc;
    std::string text, error;
    ReadInputFile(path, kMaxScenarioBytes, &text, &error);  // none: an empty scenario
    std::istringstream in(text);
    parse(in, path, &sc, nullptr);
    return sc;
}

// Parses the stored text again on each call; an unknown key gives an empty timeline.
Timeline Scenario::timeline(const std::string& section, const std::string& key) const {
    Timeline tl;
    const KeySpec* spec = findKey(section, key);
    if (!spec) return tl;
    const std::string where = "[" + section + "] " + key;
    // .value() cannot be empty here: without bad, items always returns a list and leaves out the
    // bad items with a message.
    tl.points = items(get(section, key), timedValue(spec->min, spec->max), nullptr, where).value();
    // stable_sort keeps the file's order among equal seconds, so with "10:1, 10:2" valueAt(10)
    // gives 2.
    std::stable_sort(tl.points.begin(), tl.points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return tl;
}

std::vector<KeyPress> Scenario::keyPresses(const std::string& key) const {
    return spans("keys", key);
}

// Unlike timeline, spans keep the file's order and are not sorted.
std::vector<KeyPress> Scenario::spans(const std::string& section, const std::string& key) const {
    return items(get(section, key), span, nullptr, "[" + section + "] " + key).value();
}

std::vector<Scenario::AccelEvent> Scenario::accelEvents(const std::string& key) const {
    // The events keep the file's order as well.
    return items(get("gsensor", key), motion, nullptr, "[gsensor] " + key).value();
}

std::string Scenario::get(const std::string& section, const std::string& key,
                          const std::string& def) const {
    // def when the section or the key is absent; a section added without keys gives def for every
    // key.
    auto s = values_.find(section);
    if (s == values_.end()) return def;
    auto k = s->second.find(key);
    return k == s->second.end() ? def : k->second;
}

long long Scenario::getInt(const std::string& section, const std::string& key,
                           long long def) const {
    // The full long long range, so only text that is not a whole number, or that overflows, falls
    // back to def. The schema's bounds are not applied here.
    return whole(get(section, key), LLONG_MIN, LLONG_MAX).value_or(def);
}

double Scenario::getDouble(const std::string& section, const std::string& key,
                           double def) const {
    return ParseNumber(get(section, key)).value_or(def);
}

void Scenario::set(const std::string& section, const std::string& key, const std::string& value) {
    // A second set overwrites the first; parse refuses repeated keys before they get here.
    values_[section][key] = value;
}

// operator[] creates an empty key map, so the section exists even when it has no keys.
void Scenario::addSection(const std::string& section) { values_[section]; }

const std::string* Scenario::file(const std::string& section, const std::string& key,
                                  std::string* error) const {
    // Bytes exist only for values read with checking (Scenario::Read). The pointer refers into
    // files_ and lives as long as this Scenario and its entry.
    const auto it = files_.find({section, key});
    if (it != files_.end()) return &it->second;
    *error = Printable(get(section, key), std::string::npos) + ": not read with the scenario";
    return nullptr;
}

void Scenario::setFile(const std::string& section, const std::string& key, std::string bytes) {
    files_[{section, key}] = std::move(bytes);
}

std::vector<std::pair<std::string, std::string>> Scenario::files() const {
    std::vector<std::pair<std::string, std::string>> out;
    // Each stored file as "[section] key" with its path value, in the map's key order.
    for (const auto& [at, bytes] : files_)
        out.emplace_back("[" + at.first + "] " + at.second, get(at.first, at.second));
    return out;
}

void Scenario::PrintKeys(std::FILE* out) {
    for (const KeySpec& k : kSchema) {
        // One row per schema key, in schema order, with the example standing as the value.
        const std::string line = std::string("[") + k.section + "] " + k.key + " = " + k.example;
        std::fprintf(out, "  %-36s  %s\n", line.c_str(), k.meaning);  // two blanks at least
    }
}

}  // namespace vboard
