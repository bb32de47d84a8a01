// The scenario's inputs and how the virtual board drives them into its files.
#include "vboard/inputs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "board_io.h"
#include "vboard/mic.h"

namespace {

// Writes text to a scenario file and reads it back checked; *error gets the
// fault when there is one.
vboard::Scenario scenario(const std::string& text, std::string* error = nullptr) {
    char tmpl[] = "/tmp/ws-scenario-XXXXXX";
    const int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
    vboard::Scenario sc;
    std::string why;
    const bool ok = vboard::Scenario::Read(tmpl, &sc, &why);
    if (error)
        *error = ok ? "" : why.substr(why.find(':'));  // without the temporary name
    else
        EXPECT_TRUE(ok) << why;
    std::remove(tmpl);
    return sc;
}

TEST(ScenarioInputs, TimelinesAndPresses) {
    const vboard::Scenario sc = scenario(
        "; a comment\n[adc]\ndc = 60:850, 0:1000, 90.5:1000   ; DC back\n"
        "[keys]\nreset = 120:3.1, 200:0.5 # two presses\n");
    const vboard::Timeline dc = sc.timeline("adc", "dc");
    const auto presses = sc.keyPresses("reset");
    ASSERT_EQ(dc.points.size(), 3u);
    EXPECT_EQ(dc.valueAt(-1, 5), 5);
    EXPECT_EQ(dc.valueAt(0, 5), 1000);
    EXPECT_EQ(dc.valueAt(59.9, 5), 1000);
    EXPECT_EQ(dc.valueAt(60, 5), 850);
    EXPECT_EQ(dc.valueAt(90.5, 5), 1000);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].at, 120);
    EXPECT_DOUBLE_EQ(presses[0].duration, 3.1);
    EXPECT_TRUE(sc.keyPresses("record").empty());
    EXPECT_TRUE(sc.timeline("adc", "battery").points.empty());
}

// [gps] alone stands for a receiver; a file named relative to the scenario
// is found beside it by every reader, whatever folder they run in.
TEST(ScenarioInputs, DeviceSectionsWithoutKeysAndFilesBesideTheScenario) {
    char csv[] = "/tmp/ws-drive-XXXXXX";
    ::close(mkstemp(csv));
    const vboard::Scenario sc =
        scenario("[gps]\n[gsensor]\ncsv = " + std::string(csv).substr(5) + "\n");
    std::remove(csv);
    EXPECT_TRUE(sc.has("gps"));
    EXPECT_FALSE(sc.has("mic"));
    EXPECT_EQ(sc.get("gsensor", "csv"), csv);
}

// The checks every value goes through; the launcher's messages around them
// are tested with the launcher.
TEST(ScenarioInputs, FaultsNameTheLineAndTheKey) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[board]\ntime_scale = 0\n", ":2: [board] time_scale: \"0\" is not a number above 0"},
        {"[board]\ntime_scale = nan\n",
         ":2: [board] time_scale: \"nan\" is not a number above 0 and at most 1000"},
        {"[board]\ntime_scale = 1e9\n",
         ":2: [board] time_scale: \"1e9\" is not a number above 0 and at most 1000"},
        {"[card]\nsize_kib = -1\n",
         ":2: [card] size_kib: \"-1\" is not a whole number from 1 to 2147483647"},
        {"[card]\ninserted = 1\ninserted = 0\n",
         ":3: [card] inserted: given again (first on line 2)"},
        {"[adc\ndc = 0:1000\n", ":1: malformed section header \"[adc\""},
        {"[gsm]\n", ":1: unknown section [gsm]; sections: board, card, adc, keys"},
        {"[adc]\ndcc = 0:1000\n",
         ":2: [adc] unknown key \"dcc\"; keys of [adc]: dc, battery, supercap"},
        {"time_scale = 2\n", ":1: key \"time_scale\" before any [section]"},
        {"[adc]\ndc 0:1000\n", ":2: \"dc 0:1000\" is not key = value"},
        {"[adc]\ndc =\n", ":2: [adc] dc: no value"},
        {"[adc]\ndc = 0:1000, 60:x\n",
         ":2: [adc] dc: \"60:x\" is not second:value (second 0 or more, value a whole number "
         "from 0 to 1023)"},
        {"[adc]\ndc = -5:1000\n",
         ":2: [adc] dc: \"-5:1000\" is not second:value (second 0 or more, value a whole number "
         "from 0 to 1023)"},
        {"[keys]\nrecord = 10:0\n",
         ":2: [keys] record: \"10:0\" is not second:seconds (second 0 or more, seconds above 0)"},
        {"[gsensor]\nshock = 12:x:-40000:1\n",
         ":2: [gsensor] shock: \"12:x:-40000:1\" is not second:axis:mG:seconds (axis x, y or z, "
         "mG from -32768 to 32767)"},
        {"[gsensor]\ncsv = none.csv\n", ":2: [gsensor] csv: /tmp/none.csv: cannot read: No such file"},
        {"[board]\nencoder = x265\n", ":2: [board] encoder: \"x265\" is not one of: x264 fake"},
        {"[gps]\nlatitude = 95\n", ":2: [gps] latitude: \"95\" is not a number from -90 to 90"},
        {"[mic]\ntone = 4000\n",
         ":2: [mic] tone: \"4000\" is not a whole number from 1 to 3999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        scenario(c.text, &error);
        // The lists of sections and keys grow with the board's devices.
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error);
    }
}

// What the file holds reaches the message printable and short (a binary
// file, an escape sequence), and the reason still ends the line.
TEST(ScenarioInputs, TheFileTextInAMessageIsPrintableAndShort) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {std::string("\0ELF\x01\n", 6), ":1: \"\\x00ELF\\x01\" is not key = value"},
        {"[board]\n\x1b[2Jscale = 2\n",
         ":2: [board] unknown key \"\\x1B[2Jscale\"; keys of [board]: start_time"},
        {"[adc]\ndc = 0:" + std::string(100, '9') + "\n",
         ":2: [adc] dc: \"0:" + std::string(58, '9') + "\"... is not second:value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        scenario(c.text, &error);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
}

// A value is taken whole or refused: nothing may follow its number, not even
// after a NUL (where the C library's parse stops); and what the check took
// is what the board reads.
TEST(ScenarioInputs, AValueIsWholeOrRefused) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"[board]\nstart_time = 1367409600\0junk\n"s,
         ":2: [board] start_time: \"1367409600\\x00junk\" is not a whole number from 0 to"},
        {"[board]\ntime_scale = 10\0\n"s,
         ":2: [board] time_scale: \"10\\x00\" is not a number above 0 and at most 1000"},
        {"[adc]\ndc = 0:1000\0x, 5:900\n"s, ":2: [adc] dc: \"0:1000\\x00x\" is not second:value"},
        {"[gps]\nnmea = /dev/null\0x\n"s,
         ":2: [gps] nmea: /dev/null\\x00x: not a file name (it holds a NUL)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        scenario(c.text, &error);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
    const vboard::Scenario sc = scenario("[card]\nsize_kib = 010\n[board]\ntime_scale = 2.5\n");
    EXPECT_EQ(sc.getInt("card", "size_kib", 0), 10);
    EXPECT_EQ(sc.getDouble("board", "time_scale", 0), 2.5);
}

// The scenario and every file it names are read when the scenario is: a
// regular file of a bounded size (a device or a FIFO never ends), each file
// through the reader the board uses, so a fault names the user's file (and
// its line) before anything is made.
class ScenarioFilesTest : public BoardTest {
protected:
    std::string readError(const std::string& ini) {
        write("/s.ini", ini);
        vboard::Scenario sc;
        std::string error;
        return vboard::Scenario::Read(host("/s.ini"), &sc, &error) ? "" : error;
    }
};

TEST_F(ScenarioFilesTest, FilesAreReadAndCheckedWithTheScenario) {
    write("/ok.csv", "second,x,y,z\n0, 1, 2, 3\n");
    write("/nan.csv", "second,x,y,z\n0,1,2,3\n\n10,nan,0,1000\n");
    write("/huge.csv", "0," + std::string(10 << 20, '9') + ",0,0\n");
    write("/bad.wav", "RIFF0000AVI LIST");
    // PCM, mono, 8000 Hz, 16-bit, one sample.
    write("/ok.wav", std::string("RIFF\x26\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0"
                                 "\x80\x3e\0\0\x02\0\x10\0data\x02\0\0\0\x01\0",
                                 46));
    ASSERT_EQ(mkfifo(host("/log.fifo").c_str(), 0600), 0);
    for (const auto& [name, size] : {std::pair{"/full.nmea", vboard::kMaxInputFileBytes},
                                     std::pair{"/big.nmea", vboard::kMaxInputFileBytes + 1}}) {
        write(name, "");
        std::filesystem::resize_file(host(name), size);
    }
    const std::string s = host("/s.ini");
    const struct {
        std::string ini;
        std::string error;  // "": read
    } cases[] = {
        {"[gsensor]\ncsv = ok.csv\n", ""},
        {"[gps]\nnmea = full.nmea\n", ""},  // 64 MiB
        {"[gsensor]\ncsv = nan.csv\n", s + ":2: [gsensor] csv: " + host("/nan.csv") +
                                            ":4: \"10,nan,0,1000\" is not second,x,y,z (numbers in "
                                            "mG, the second 0 or more)"},
        {"[gsensor]\ncsv = huge.csv\n",
         s + ":2: [gsensor] csv: " + host("/huge.csv") + ":1: \"0," + std::string(58, '9') + "\"..."},
        {"[mic]\nwav = bad.wav\n", s + ":2: [mic] wav: " + host("/bad.wav") + ": not a RIFF WAVE file"},
        {"[mic]\nwav = ok.wav\n", ""},
        {"[mic]\ntone = 1000\nwav = ok.wav\n",
         s + ":3: [mic] wav: tone is given too (line 2); tone and wav exclude each other"},
        {"[mic]\nwav = ok.wav\n[board]\ntime_scale = 2\n[mic]\ntone = 1000\n",
         s + ":6: [mic] tone: wav is given too (line 2); tone and wav exclude each other"},
        {"[gps]\nnmea = /dev/zero\n", s + ":2: [gps] nmea: /dev/zero: not a regular file"},
        {"[gps]\nnmea = log.fifo\n", s + ":2: [gps] nmea: " + host("/log.fifo") + ": not a regular file"},
        {"[gps]\nnmea = big.nmea\n", s + ":2: [gps] nmea: " + host("/big.nmea") + ": larger than 64 MiB"},
        {"; " + std::string(vboard::kMaxScenarioBytes, 'x') + "\n", s + ": larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini.substr(0, 40));
        const std::string error = readError(c.ini);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        EXPECT_EQ(error.empty(), c.error.empty()) << error;
    }
}

// The run uses the scenario and its files as they were read and checked:
// the launcher reads none of them again once the board root is emptied.
TEST_F(ScenarioFilesTest, TheRunUsesTheTextAndFilesAsReadNotTheirPaths) {
    const std::string ini = "[mic]\nwav = ok.wav\npause = 1:1\n";
    write("/s.ini", ini);
    write("/ok.wav", std::string("RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0"
                                 "\x80\x3e\0\0\x02\0\x10\0data\x04\0\0\0\x01\0\x02\0",
                                 48));
    vboard::Scenario sc;
    std::string error;
    ASSERT_TRUE(vboard::Scenario::Read(host("/s.ini"), &sc, &error)) << error;
    std::filesystem::remove(host("/s.ini"));
    std::filesystem::remove(host("/ok.wav"));
    EXPECT_EQ(sc.text(), ini);
    EXPECT_EQ(sc.files(), (std::vector<std::pair<std::string, std::string>>{{"[mic] wav", host("/ok.wav")}}));
    vboard::MicSource source;
    ASSERT_TRUE(source.load(sc, &error)) << error;
    EXPECT_EQ(source.sample(0), 1);
    EXPECT_EQ(source.sample(3), 2);  // looped
    // A scenario not read with its files has none to give.
    sc = vboard::Scenario();
    sc.set("mic", "wav", "ok.wav");
    EXPECT_FALSE(source.load(sc, &error));
    EXPECT_EQ(error, "[mic] wav: ok.wav: not read with the scenario");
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
