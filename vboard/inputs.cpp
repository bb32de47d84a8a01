/*
 * Builds a fresh board's device and sysfs files under a root, then drives the scenario's ADC
 * channels and keys into them. MakeBoardFiles has to run first: WriteAdc opens the register file
 * without creating it and returns quietly if it is missing. BoardInputs remembers, per channel and
 * key, the last value it wrote, so repeated apply calls only touch files whose value changed.
 * nextChange gives the caller the next instant at which calling apply matters.
 */
#include "vboard/inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <limits>

#include "board/adc.h"
#include "vboard/fb.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

// GPIO line numbers of the record and reset keys; MakeBoardFiles creates their gpio<N> folders and
// BoardInputs writes their value files.
constexpr int kGpioRecord = 69, kGpioReset = 70;

// Missing parent folders are created first, so deep sysfs paths need one call; the truncating open
// replaces earlier content, and a failed open writes nothing and reports nothing.
void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace

void MakeBoardFiles(const fs::path& root) {
    for (const char* dev : {"dev/watchdog", "dev/pwm3", "dev/rtc0", "dev/gsensor", "dev/video0",
                            "dev/davinci_previewer", "dev/davinci_resizer", "dev/dm365_aew"})
        writeFile(root / dev, "");
    // Zero-filled to the full register record size, so a program mapping the whole record finds
    // every byte backed by the file.
    writeFile(root / "dev/davinci_adc", std::string(sizeof(DM365_ADC_REG_t), '\0'));
    MakeFramebufferDevice(root);
    const fs::path leds = root / "sys/class/leds";
    for (const char* led : {"led0:blue:record", "led1:red:overwrite", "alarmout1", "alarmout2"})
        writeFile(leds / led / "trigger", "none\n");
    const fs::path gpio = root / "sys/class/gpio";
    writeFile(gpio / "export", "");
    writeFile(gpio / "unexport", "");
    // Both key lines start as inputs reading 1, the released state.
    for (int line : {kGpioRecord, kGpioReset}) {
        const fs::path dir = gpio / ("gpio" + std::to_string(line));
        writeFile(dir / "direction", "in\n");
        writeFile(dir / "value", "1\n");
    }
}

void WriteAdc(const fs::path& root, int channel, uint32_t value) {
    const int fd = ::open((root / "dev/davinci_adc").c_str(), O_WRONLY);
    if (fd < 0) return;
    // Channel words are consecutive 32-bit entries starting at ADxDAT, so channel 4 (dc) lands 16
    // bytes past ADxDAT.
    const off_t at = off_t(offsetof(DM365_ADC_REG_t, ADxDAT) + sizeof(uint32_t) * size_t(channel));
    if (::pwrite(fd, &value, sizeof value, at) != ssize_t(sizeof value)) {
        // A board root being torn down; nothing to drive any more.
    }
    ::close(fd);
}

void WriteKey(const fs::path& root, int gpio, bool pressed) {
    const fs::path value = root / "sys/class/gpio" / ("gpio" + std::to_string(gpio)) / "value";
    // Writes a sibling temporary file and renames it over the value; a failed rename is swallowed
    // through ec, leaving the old value in place.
    const fs::path tmp = value.string() + ".tmp";
    writeFile(tmp, pressed ? "0\n" : "1\n");
    std::error_code ec;
    fs::rename(tmp, value, ec);
}

BoardInputs::BoardInputs(const Scenario& sc) {
    // The fourth field is handed to Timeline::valueAt as its before value, and written starts at
    // -1 so the first apply writes each channel unless its value is -1.
    channels_ = {
        {"dc", 4, sc.timeline("adc", "dc"), kDefaultDc, -1},
        {"battery", 0, sc.timeline("adc", "battery"), kDefaultBattery, -1},
        {"supercap", 2, sc.timeline("adc", "supercap"), kDefaultSuperCap, -1},
    };
    keys_ = {
        {"record", kGpioRecord, sc.keyPresses("record"), -1},
        {"reset", kGpioReset, sc.keyPresses("reset"), -1},
    };
}

// A press covers the half-open span [at, at + duration): pressed at t = at, released at t = at +
// duration, so a zero-length press is never seen.
bool BoardInputs::Key::pressedAt(double t) const {
    for (const KeyPress& p : presses)
        if (t >= p.at && t < p.at + p.duration) return true;
    return false;
}

std::vector<std::string> BoardInputs::apply(const fs::path& root, double t) {
    std::vector<std::string> changes;
    // Channels are handled before keys, so the returned list has ADC changes first, in dc,
    // battery, supercap order.
    for (Channel& c : channels_) {
        const int v = c.timeline.valueAt(t, c.before);
        if (v == c.written) continue;
        WriteAdc(root, c.adcCh, uint32_t(v));
        c.written = v;
        changes.push_back(std::string(c.name) + ' ' + std::to_string(v));
    }
    for (Key& k : keys_) {
        // Kept as 0 or 1 to compare with written, whose initial -1 forces the first write.
        const int pressed = k.pressedAt(t) ? 1 : 0;
        if (pressed == k.written) continue;
        WriteKey(root, k.gpio, pressed == 1);
        k.written = pressed;
        changes.push_back(std::string(k.name) + (pressed ? " pressed" : " released"));
    }
    return changes;
}

double BoardInputs::nextChange(double t) const {
    double next = std::numeric_limits<double>::infinity();
    auto consider = [&](double at) {
        // Only instants strictly after t count, so passing the returned value back moves on; a
        // press at 2 lasting 0.5 with t = 2 gives 2.5.
        if (at > t && at < next) next = at;
    };
    for (const Channel& c : channels_)
        for (const auto& point : c.timeline.points) consider(point.first);
    for (const Key& k : keys_)
        for (const KeyPress& p : k.presses) {
            consider(p.at);
            // The end of a press is a change too, since pressedAt turns false exactly there.
            consider(p.at + p.duration);
        }
    return next;
}

}  // namespace vboard
