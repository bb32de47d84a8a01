/*
 * The virtual board's accelerometer model, built from the scenario's [gsensor] settings and motion
 * events or from a CSV of samples. PrepareAccelerometer runs at setup: it copies the scenario's
 * CSV into the board root, and removes the device node when the sensor is absent.
 * CurrentAccelerometer builds one shared model from board.ini and that copy the first time it is
 * asked, under g_mu. AccelSampleAt turns a wall-clock time into a scenario second and asks the
 * model for the sample at that second. ReloadAccelerometer swaps in a fresh model, and callers
 * that still hold the old pointer keep using it.
 */
#include "vboard/accel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

#include "board/clock.h"
#include "board/paths.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

// Gravity in mG, placed on the mount axis when the sensor is at rest.
constexpr int kOneG = 1000;
constexpr const char* kCsvCopy = "/vboard/accel.csv";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Spans are half-open, [at, at + duration); a span of zero duration matches no second.
bool within(const std::vector<KeyPress>& spans, double sec) {
    for (const KeyPress& s : spans)
        if (sec >= s.at && sec < s.at + s.duration) return true;
    return false;
}

// The sensor's 16-bit range.
int32_t saturate(double v) {
    // NaN becomes 0, and other values are clamped and rounded: 40000 gives 32767, and -1.5 gives
    // -2.
    if (std::isnan(v)) return 0;
    return int32_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// A line of only blanks gives an empty view.
std::string_view trimmed(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// One "second,x,y,z" line: four numbers, the second 0 or more.
std::optional<std::pair<double, gsnr_sample_t>> csvRow(std::string_view line) {
    double v[4] = {};
    for (int i = 0; i < 4; ++i) {
        // The first three fields end at a comma; the fourth takes the rest of the line. A line
        // with fewer than three commas is rejected.
        const size_t comma = i < 3 ? line.find(',') : line.size();
        if (comma == std::string_view::npos) return std::nullopt;
        const std::optional<double> n = ParseNumber(std::string(trimmed(line.substr(0, comma))));
        if (!n) return std::nullopt;
        v[i] = *n;
        // The min keeps remove_prefix within the line when the last field ends it.
        line.remove_prefix(std::min(comma + 1, line.size()));
    }
    // A negative second rejects the row.
    if (v[0] < 0) return std::nullopt;
    return std::pair{v[0], gsnr_sample_t{saturate(v[1]), saturate(v[2]), saturate(v[3])}};
}

// A first line that is no row is a header, unless it starts with a digit
// (a row gone wrong) or with the byte-order mark some editors put first: as
// in a scenario, the mark is refused rather than a first row lost with it.
bool isHeader(std::string_view line) {
    // Blank lines are skipped before this is called, so line[0] exists.
    return !std::isdigit(static_cast<unsigned char>(line[0])) && !line.starts_with(kByteOrderMark);
}

}  // namespace

bool ReadAccelCsv(const std::string& path, AccelCsv* rows, std::string* error) {
    // rows is cleared first, so a failed read leaves no rows.
    rows->clear();
    std::string text;
    return ReadInputFile(path, kMaxInputFileBytes, &text, error) &&
           ParseAccelCsv(path, text, rows, error);
}

bool ParseAccelCsv(const std::string& path, std::string_view text, AccelCsv* rows,
                   std::string* error) {
    rows->clear();
    int n = 0;
    for (size_t from = 0; from < text.size(); ++n) {
        const size_t end = std::min(text.find('\n', from), text.size());
        const std::string_view line = text.substr(from, end - from);
        from = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
        if (const auto row = csvRow(line)) {
            rows->push_back(*row);
            continue;
        }
        if (n == 0 && isHeader(line)) continue;
        *error = Printable(path, std::string::npos) + ":" + std::to_string(n + 1) + ": " +
                 QuoteText(line) + " is not second,x,y,z (numbers in mG, the second 0 or more)";
        rows->clear();
        return false;
    }
    // The sort is stable, so rows with equal seconds keep file order; sampleAt then uses the last
    // of them.
    std::stable_sort(rows->begin(), rows->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
}

namespace {

std::mutex g_mu;
std::shared_ptr<const Accelerometer> g_accel;
double g_runStartSecond = 0;

}  // namespace

// The mount is "x", "y" or "z" with an optional leading "-": "-y" gives axis 1 and sign -1. Any
// other value is reported and keeps the members' defaults.
Accelerometer::Accelerometer(const Scenario& sc, const std::string& csvPath) {
    const std::string mount = sc.get("gsensor", "mount", "z");
    const bool negative = !mount.empty() && mount[0] == '-';
    const std::string axis = negative ? mount.substr(1) : mount;
    if (axis.size() == 1 && axis[0] >= 'x' && axis[0] <= 'z') {
        mountAxis_ = axis[0] - 'x';
        mountSign_ = negative ? -1 : 1;
    } else {
        std::fprintf(stderr, "board.ini: [gsensor] mount: ignored \"%s\"\n", mount.c_str());
    }
    // Shock, braking and steering events act only during their span.
    for (const char* key : {"shock", "braking", "steering"})
        for (const auto& e : sc.accelEvents(key)) motion_.push_back({e, false});
    // Tilt events stay in effect once they start, so they are marked as lasting.
    for (const auto& e : sc.accelEvents("tilt")) motion_.push_back({e, true});
    // The CSV is read only when the scenario names one. A read failure is reported and leaves csv_
    // empty, so the motion events are used instead.
    if (std::string error; !sc.get("gsensor", "csv").empty() && !ReadAccelCsv(csvPath, &csv_, &error))
        std::fprintf(stderr, "vboard: accelerometer: %s\n", error.c_str());
    zero_ = sc.spans("gsensor", "zero");
    readFail_ = sc.spans("gsensor", "read_fail");
}

// A zero span gives all axes 0. Rows from a CSV replace the events and gravity completely. Before
// the first row, the sample is gravity alone; after it, the latest row at or before sec is
// returned as stored. For example, with rows at 0 and 2, second 1.5 returns row 0.
gsnr_sample_t Accelerometer::sampleAt(double sec) const {
    if (within(zero_, sec)) return gsnr_sample_t{0, 0, 0};
    double v[3] = {};
    v[mountAxis_] = mountSign_ * kOneG;
    if (!csv_.empty()) {
        const auto next = std::upper_bound(csv_.begin(), csv_.end(), sec,
                                           [](double s, const auto& row) { return s < row.first; });
        if (next == csv_.begin()) return gsnr_sample_t{saturate(v[0]), saturate(v[1]), saturate(v[2])};
        return std::prev(next)->second;
    }
    for (const Motion& m : motion_) {
        if (sec < m.e.at) continue;
        if (m.stays) {
            const double in = sec - m.e.at;
            // A tilt ramps up over its duration. With 500 mG and a duration of 2 s starting at 10
            // s, second 11 adds 250, and every second from 12 on adds 500.
            v[m.e.axis] += m.e.mg * (m.e.duration > 0 ? std::min(1.0, in / m.e.duration) : 1.0);
        } else if (sec < m.e.at + m.e.duration) {
            v[m.e.axis] += m.e.mg;
        }
    }
    return gsnr_sample_t{saturate(v[0]), saturate(v[1]), saturate(v[2])};
}

bool Accelerometer::readFailsAt(double sec) const { return within(readFail_, sec); }

namespace {

// Reads the board root's accelerometer, with g_mu held: threads that meet
// it first together read it once (and report a fault in it once).
void loadLocked() {
    // The run's start second comes from WAYSCRIBE_SCENARIO_SECOND. It is 0 when the variable is
    // unset, and std::atof also gives 0 for text that is not a number.
    g_accel = std::make_shared<const Accelerometer>(Scenario::Load(BoardPath("/board.ini")),
                                                    BoardPath(kCsvCopy));
    const char* from = std::getenv("WAYSCRIBE_SCENARIO_SECOND");
    g_runStartSecond = from ? std::atof(from) : 0;
}

}  // namespace

std::shared_ptr<const Accelerometer> CurrentAccelerometer() {
    std::lock_guard<std::mutex> g(g_mu);
    // Only the first caller builds the model; later callers share the same pointer.
    if (!g_accel) loadLocked();
    return g_accel;
}

void ReloadAccelerometer() {
    std::lock_guard<std::mutex> g(g_mu);
    loadLocked();
}

// Maps wall time t onto the monotonic clock: mono + (t - wall now), in microseconds. If t is 0.5 s
// before now and the monotonic clock reads 10 s, the result is 9.5 plus the start second.
double ScenarioSecond(const timeval& t) {
    board::Clock& c = board::clock();
    const int64_t wall = board::toUs(c.wallNow());
    const int64_t mono = c.monoNowUs();
    // Makes sure loadLocked has set g_runStartSecond before it is read under the lock.
    CurrentAccelerometer();  // the run's start second is read with the model
    std::lock_guard<std::mutex> g(g_mu);
    return g_runStartSecond + double(mono + (board::toUs(t) - wall)) / 1e6;
}

gsnr_sample_t AccelSampleAt(const timeval& t) {
    return CurrentAccelerometer()->sampleAt(ScenarioSecond(t));
}

bool PrepareAccelerometer(const fs::path& root, const Scenario& sc) {
    std::error_code ec;
    // present = 0 removes the device node; errors from the removal are ignored.
    if (sc.getInt("gsensor", "present", 1) == 0) fs::remove(root / "dev/gsensor", ec);
    if (sc.get("gsensor", "csv").empty()) return true;
    std::string error;
    const std::string* bytes = sc.file("gsensor", "csv", &error);
    // relative_path drops the leading "/", so the copy goes to root/vboard/accel.csv, which is
    // where the model reads it.
    const std::string copy = (root / fs::path(kCsvCopy).relative_path()).string();
    fs::create_directories(root / "vboard", ec);
    // A missing file in the scenario or a failed write is reported, and false is returned.
    if (!bytes || !WriteWholeFile(copy, *bytes, &error)) {
        std::fprintf(stderr, "wsboard: [gsensor] csv: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace vboard
