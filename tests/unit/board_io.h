// Test fixture for the board I/O: a fresh board root with the files a fresh
// board has (devices, LEDs, alarm outputs, GPIO keys) and readers of what
// the program did to them.
#pragma once

#include <string>
#include <vector>

#include "core/buzled.h"
#include "test_board.h"
#include "vboard/devices.h"
#include "vboard/inputs.h"
#include "vboard/shell.h"

class BoardIoTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        vboard::MakeBoardFiles(root_);
        // The LED memory outlives a test's board: forget the last action.
        BuzzerLedCtrlEx(BZ_LED_UNDEFINED);
        vboard::ClearShellLog();
    }

    // What an LED shows, from its sysfs files: "off", "on" or "blink ON/OFF".
    std::string led(const std::string& name) const {
        const std::string dir = "/sys/class/leds/" + name + "/";
        const std::string trigger = read(dir + "trigger");
        if (trigger == "none\n") return "off";
        if (trigger == "default-on\n") return "on";
        if (trigger == "timer\n")
            return "blink " + firstLine(dir + "delay_on") + "/" + firstLine(dir + "delay_off");
        return "? " + trigger;
    }
    std::string blue() const { return led("led0:blue:record"); }
    std::string red() const { return led("led1:red:overwrite"); }

    // The LED and alarm-output commands run so far.
    std::vector<std::string> ledCommands() const {
        std::vector<std::string> out;
        for (const std::string& c : vboard::ShellLog())
            if (c.find("/sys/class/leds/") != std::string::npos) out.push_back(c);
        return out;
    }
    // The buzzer patterns played so far ("100/300 100/300"), in order.
    std::vector<std::string> beeps() const {
        std::vector<std::string> out;
        for (const std::string& r : vboard::DeviceRequests("buzzer")) {
            if (r.rfind("pattern ", 0) != 0) continue;
            const std::string pairs = r.substr(8, r.find(" repeat") - 8);
            out.push_back(pairs);
        }
        return out;
    }

    void pressKey(int gpio, bool pressed) const { vboard::WriteKey(root_, gpio, pressed); }

private:
    std::string firstLine(const std::string& boardPath) const {
        const std::string s = read(boardPath);
        return s.substr(0, s.find('\n'));
    }
};
