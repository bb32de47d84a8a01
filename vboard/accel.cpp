#include "vboard/accel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "board/clock.h"
#include "board/paths.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

constexpr int kOneG = 1000;
constexpr const char* kCsvCopy = "/vboard/accel.csv";

bool within(const std::vector<KeyPress>& spans, double sec) {
    for (const KeyPress& s : spans)
        if (sec >= s.at && sec < s.at + s.duration) return true;
    return false;
}

// The sensor's 16-bit range.
int32_t saturate(double v) {
    if (std::isnan(v)) return 0;
    return int32_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// "second,x,y,z" lines; blank lines, '#' comments and a header line are
// skipped, other lines that do not parse are reported.
std::vector<std::pair<double, gsnr_sample_t>> readCsv(const std::string& path) {
    std::vector<std::pair<double, gsnr_sample_t>> rows;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "vboard: accelerometer: cannot read %s\n", path.c_str());
        return rows;
    }
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
        std::istringstream f(line);
        double t = 0, v[3] = {};
        char c[3] = {};
        if (f >> t >> c[0] >> v[0] >> c[1] >> v[1] >> c[2] >> v[2] && c[0] == ',' &&
            c[1] == ',' && c[2] == ',' && t >= 0) {
            rows.push_back({t, gsnr_sample_t{saturate(v[0]), saturate(v[1]), saturate(v[2])}});
            continue;
        }
        if (n > 1 || std::isdigit(static_cast<unsigned char>(line[0])))
            std::fprintf(stderr, "vboard: accelerometer: %s:%d ignored\n", path.c_str(), n);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return rows;
}

std::mutex g_mu;
std::shared_ptr<const Accelerometer> g_accel;
double g_runStartSecond = 0;

}  // namespace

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
    for (const char* key : {"shock", "braking", "steering"})
        for (const auto& e : sc.accelEvents(key)) motion_.push_back({e, false});
    for (const auto& e : sc.accelEvents("tilt")) motion_.push_back({e, true});
    if (!sc.get("gsensor", "csv").empty()) csv_ = readCsv(csvPath);
    zero_ = sc.spans("gsensor", "zero");
    readFail_ = sc.spans("gsensor", "read_fail");
}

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
            v[m.e.axis] += m.e.mg * (m.e.duration > 0 ? std::min(1.0, in / m.e.duration) : 1.0);
        } else if (sec < m.e.at + m.e.duration) {
            v[m.e.axis] += m.e.mg;
        }
    }
    return gsnr_sample_t{saturate(v[0]), saturate(v[1]), saturate(v[2])};
}

bool Accelerometer::readFailsAt(double sec) const { return within(readFail_, sec); }

std::shared_ptr<const Accelerometer> CurrentAccelerometer() {
    {
        std::lock_guard<std::mutex> g(g_mu);
        if (g_accel) return g_accel;
    }
    ReloadAccelerometer();
    std::lock_guard<std::mutex> g(g_mu);
    return g_accel;
}

void ReloadAccelerometer() {
    auto accel = std::make_shared<const Accelerometer>(Scenario::Load(BoardPath("/board.ini")),
                                                       BoardPath(kCsvCopy));
    const char* from = std::getenv("WAYSCRIBE_SCENARIO_SECOND");
    std::lock_guard<std::mutex> g(g_mu);
    g_accel = std::move(accel);
    g_runStartSecond = from ? std::atof(from) : 0;
}

double ScenarioSecond(const timeval& t) {
    board::Clock& c = board::clock();
    const int64_t wall = board::toUs(c.wallNow());
    const int64_t mono = c.monoNowUs();
    CurrentAccelerometer();  // the run's start second is read with the model
    std::lock_guard<std::mutex> g(g_mu);
    return g_runStartSecond + double(mono + (board::toUs(t) - wall)) / 1e6;
}

gsnr_sample_t AccelSampleAt(const timeval& t) {
    return CurrentAccelerometer()->sampleAt(ScenarioSecond(t));
}

bool PrepareAccelerometer(const fs::path& root, const Scenario& sc, const fs::path& scenarioDir) {
    std::error_code ec;
    if (sc.getInt("gsensor", "present", 1) == 0) fs::remove(root / "dev/gsensor", ec);
    const std::string csv = sc.get("gsensor", "csv");
    if (csv.empty()) return true;
    const fs::path from = fs::path(csv).is_absolute() ? fs::path(csv) : scenarioDir / csv;
    fs::create_directories(root / "vboard", ec);
    if (!fs::copy_file(from, root / fs::path(kCsvCopy).relative_path(),
                       fs::copy_options::overwrite_existing, ec)) {
        std::fprintf(stderr, "wsboard: [gsensor] csv: cannot copy %s: %s\n", from.c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace vboard
