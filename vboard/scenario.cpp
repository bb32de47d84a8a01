#include "vboard/scenario.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vboard {

namespace {
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
// The "a:b" pairs of a comma-separated list; bad entries are reported.
std::vector<std::pair<double, double>> pairs(const std::string& list, const std::string& where) {
    std::vector<std::pair<double, double>> out;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        item = trim(item);
        if (item.empty()) continue;
        const auto colon = item.find(':');
        char* end1 = nullptr;
        char* end2 = nullptr;
        const std::string a = colon == std::string::npos ? "" : trim(item.substr(0, colon));
        const std::string b = colon == std::string::npos ? "" : trim(item.substr(colon + 1));
        const double x = std::strtod(a.c_str(), &end1);
        const double y = std::strtod(b.c_str(), &end2);
        if (a.empty() || b.empty() || *end1 != '\0' || *end2 != '\0' || x < 0) {
            std::fprintf(stderr, "board.ini: %s: ignored \"%s\"\n", where.c_str(), item.c_str());
            continue;
        }
        out.emplace_back(x, y);
    }
    return out;
}

}  // namespace

int Timeline::valueAt(double t, int before) const {
    int v = before;
    for (const auto& [from, value] : points) {
        if (from > t) break;
        v = value;
    }
    return v;
}

Timeline Scenario::timeline(const std::string& section, const std::string& key) const {
    Timeline tl;
    for (const auto& [t, v] : pairs(get(section, key), "[" + section + "] " + key))
        tl.points.emplace_back(t, static_cast<int>(v));
    std::stable_sort(tl.points.begin(), tl.points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return tl;
}

std::vector<KeyPress> Scenario::keyPresses(const std::string& key,
                                           const std::string& section) const {
    std::vector<KeyPress> presses;
    for (const auto& [t, d] : pairs(get(section, key), "[" + section + "] " + key))
        if (d > 0) presses.push_back({t, d});
    return presses;
}

std::vector<Scenario::AccelEvent> Scenario::accelEvents(const std::string& key) const {
    // A whole field as a number; false for anything else.
    const auto number = [](const std::string& f, double* v) {
        char* end = nullptr;
        *v = std::strtod(f.c_str(), &end);
        return !f.empty() && *end == '\0';
    };
    std::vector<AccelEvent> events;
    std::istringstream in(get("gsensor", key));
    for (std::string item; std::getline(in, item, ',');) {
        item = trim(item);
        if (item.empty()) continue;
        std::vector<std::string> f;
        std::istringstream parts(item);
        for (std::string p; std::getline(parts, p, ':');) f.push_back(trim(p));
        double at = 0, mg = 0, duration = 0;
        if (f.size() != 4 || f[1].size() != 1 || !std::strchr("xyz", f[1][0]) ||
            !number(f[0], &at) || !number(f[2], &mg) || !number(f[3], &duration) || at < 0 ||
            duration < 0 || mg < -32768 || mg > 32767) {
            std::fprintf(stderr, "board.ini: [gsensor] %s: ignored \"%s\"\n", key.c_str(),
                         item.c_str());
            continue;
        }
        events.push_back({at, f[1][0] - 'x', int(mg), duration});
    }
    return events;
}

std::vector<KeyPress> Scenario::spans(const std::string& section, const std::string& key) const {
    std::vector<KeyPress> out;
    for (const auto& [t, d] : pairs(get(section, key), "[" + section + "] " + key))
        if (d > 0) out.push_back({t, d});
    return out;
}

Scenario Scenario::Load(const std::string& path) {
    Scenario sc;
    std::ifstream in(path);
    std::string section;
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = trim(line.substr(1, line.size() - 2));
            sc.values_[section];  // a section may stand for a device even without keys
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        sc.values_[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return sc;
}

std::string Scenario::get(const std::string& section, const std::string& key,
                          const std::string& def) const {
    auto s = values_.find(section);
    if (s == values_.end()) return def;
    auto k = s->second.find(key);
    return k == s->second.end() ? def : k->second;
}

long long Scenario::getInt(const std::string& section, const std::string& key,
                           long long def) const {
    const std::string v = get(section, key);
    if (v.empty()) return def;
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 0);
    return (end && *end == '\0') ? n : def;
}

double Scenario::getDouble(const std::string& section, const std::string& key,
                           double def) const {
    const std::string v = get(section, key);
    if (v.empty()) return def;
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    return (end && *end == '\0') ? d : def;
}

void Scenario::set(const std::string& section, const std::string& key, const std::string& value) {
    values_[section][key] = value;
}

}  // namespace vboard
