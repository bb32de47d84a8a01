// The virtual board's scenario file (board.ini): sections of key=value lines
// that say how the board behaves during a run (start time, time scale, and
// the devices' timelines as they are added).
#pragma once

#include <map>
#include <string>

namespace vboard {

class Scenario {
public:
    // Reads a scenario file; a missing file gives an empty scenario.
    static Scenario Load(const std::string& path);

    std::string get(const std::string& section, const std::string& key,
                    const std::string& def = "") const;
    long long getInt(const std::string& section, const std::string& key, long long def) const;
    double getDouble(const std::string& section, const std::string& key, double def) const;
    void set(const std::string& section, const std::string& key, const std::string& value);

private:
    std::map<std::string, std::map<std::string, std::string>> values_;
};

}  // namespace vboard
