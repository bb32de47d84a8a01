// The scenario's inputs and how the virtual board drives them into its files.
#include "vboard/inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "board_io.h"

namespace {

vboard::Scenario scenario(const std::string& text) {
    char tmpl[] = "/tmp/ws-scenario-XXXXXX";
    const int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
    vboard::Scenario sc = vboard::Scenario::Load(tmpl);
    std::remove(tmpl);
    return sc;
}

TEST(ScenarioInputs, TimelinesAndPresses) {
    const vboard::Scenario sc = scenario(
        "[adc]\ndc = 60:850, 0:1000, bad, 90.5:1000, 7\n"
        "[keys]\nreset = 120:3.1, 200:0.5, 9:x, 10:0\n");
    testing::internal::CaptureStderr();
    const vboard::Timeline dc = sc.timeline("adc", "dc");
    const auto presses = sc.keyPresses("reset");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(dc.points.size(), 3u);
    EXPECT_EQ(dc.valueAt(-1, 5), 5);
    EXPECT_EQ(dc.valueAt(0, 5), 1000);
    EXPECT_EQ(dc.valueAt(59.9, 5), 1000);
    EXPECT_EQ(dc.valueAt(60, 5), 850);
    EXPECT_EQ(dc.valueAt(90.5, 5), 1000);
    EXPECT_NE(err.find("[adc] dc: ignored \"bad\""), std::string::npos);
    EXPECT_NE(err.find("[adc] dc: ignored \"7\""), std::string::npos);
    EXPECT_NE(err.find("[keys] reset: ignored \"9:x\""), std::string::npos);
    ASSERT_EQ(presses.size(), 2u);  // a press held for 0 s is none
    EXPECT_EQ(presses[0].at, 120);
    EXPECT_DOUBLE_EQ(presses[0].duration, 3.1);
    EXPECT_TRUE(sc.keyPresses("record").empty());
    EXPECT_TRUE(sc.timeline("adc", "battery").points.empty());
}

class BoardInputsTest : public BoardIoTest {
protected:
    uint32_t adc(int ch) const {
        const std::string regs = read("/dev/davinci_adc");
        uint32_t w = 0;
        std::memcpy(&w, regs.data() + 3096 + 4 * ch, 4);
        return w;
    }
    std::string key(int gpio) const {
        return read("/sys/class/gpio/gpio" + std::to_string(gpio) + "/value");
    }
};

TEST_F(BoardInputsTest, FilesFollowTheScenarioAtItsTimes) {
    vboard::BoardInputs in(scenario("[adc]\ndc = 0:1000, 2:850, 4:1000\nbattery = 3:700\n"
                                    "[keys]\nreset = 1:0.5\nrecord = 2.5:1\n"));
    const struct {
        double t;
        uint32_t dc, bat, scap;
        const char *record, *reset;
        double next;
    } steps[] = {
        {0, 1000, 950, 1000, "1\n", "1\n", 1},  {0.99, 1000, 950, 1000, "1\n", "1\n", 1},
        {1, 1000, 950, 1000, "1\n", "0\n", 1.5}, {1.5, 1000, 950, 1000, "1\n", "1\n", 2},
        {2, 850, 950, 1000, "1\n", "1\n", 2.5},  {2.5, 850, 950, 1000, "0\n", "1\n", 3},
        {3.2, 850, 700, 1000, "0\n", "1\n", 3.5}, {10, 1000, 700, 1000, "1\n", "1\n", INFINITY},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.t);
        in.apply(root_, s.t);
        EXPECT_EQ(adc(4), s.dc);
        EXPECT_EQ(adc(0), s.bat);
        EXPECT_EQ(adc(2), s.scap);
        EXPECT_EQ(key(69), s.record);
        EXPECT_EQ(key(70), s.reset);
        EXPECT_EQ(in.nextChange(s.t), s.next);
    }
}

TEST_F(BoardInputsTest, AFreshBoardHasItsDeviceAndSysfsFiles) {
    for (const char* f : {"/dev/watchdog", "/dev/pwm3", "/dev/rtc0", "/sys/class/gpio/export",
                          "/sys/class/gpio/unexport", "/sys/class/gpio/gpio69/direction",
                          "/sys/class/leds/alarmout2/trigger", "/sys/class/leds/led0:blue:record/trigger"})
        EXPECT_TRUE(exists(f)) << f;
    EXPECT_EQ(read("/dev/davinci_adc").size(), 3124u);
    EXPECT_EQ(key(70), "1\n");
    EXPECT_EQ(led("led1:red:overwrite"), "off");
}

}  // namespace
