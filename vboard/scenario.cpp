#include "vboard/scenario.h"

#include <cstdlib>
#include <fstream>

namespace vboard {

namespace {
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
}  // namespace

Scenario Scenario::Load(const std::string& path) {
    Scenario sc;
    std::ifstream in(path);
    std::string section;
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = trim(line.substr(1, line.size() - 2));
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
