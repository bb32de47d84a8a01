// The board's own files and inputs: the device and sysfs files a fresh board
// has, and the ADC channels and keys driven into them from the scenario at
// its virtual times (the launcher does this while the program runs).
//
// ADC: "/dev/davinci_adc" is a 3124-byte register file that the program maps
// shared; the board writes the ADxDAT words of the battery (0),
// super-capacitor (2) and DC input (4) channels. Keys: the GPIO value files
// "/sys/class/gpio/gpio69/value" (record) and ".../gpio70/value" (reset) hold
// "1" released and "0" pressed (active low), replaced whole by a rename so a
// reader never sees a half-written file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vboard/scenario.h"

namespace vboard {

// Creates the files a fresh board has under root: the devices
// ("/dev/watchdog", "/dev/pwm3", "/dev/rtc0", "/dev/gsensor", the ADC
// register file, the camera side's "/dev/video0", "/dev/davinci_previewer",
// "/dev/davinci_resizer" and "/dev/dm365_aew", the OSD framebuffer "/dev/fb2"), the LED and alarm-output
// folders with their triggers off, and the GPIO export files with the two key
// lines (inputs, released).
void MakeBoardFiles(const std::filesystem::path& root);

void WriteAdc(const std::filesystem::path& root, int channel, uint32_t value);
void WriteKey(const std::filesystem::path& root, int gpio, bool pressed);

class BoardInputs {
public:
    // Without a timeline the board has DC power (1000), a charged battery
    // (950) and super-capacitor (1000), and no key is pressed.
    static constexpr int kDefaultDc = 1000, kDefaultBattery = 950, kDefaultSuperCap = 1000;

    explicit BoardInputs(const Scenario& sc);

    // Brings the files to their state t virtual seconds after the scenario's
    // start; writes only what changed since the last call. Returns the
    // changes ("dc 850", "record pressed").
    std::vector<std::string> apply(const std::filesystem::path& root, double t);
    // The first second after t at which an input changes (infinity if none).
    double nextChange(double t) const;

private:
    struct Channel {
        const char* name;  // the scenario's key
        int adcCh;
        Timeline timeline;
        int before;
        int written;
    };
    struct Key {
        const char* name;
        int gpio;
        std::vector<KeyPress> presses;
        int written;  // -1 nothing yet, else 1 pressed / 0 released
        bool pressedAt(double t) const;
    };
    std::vector<Channel> channels_;
    std::vector<Key> keys_;
};

}  // namespace vboard
