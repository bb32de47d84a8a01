#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "vboard/gps.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Field i (0: the sentence name) of a sentence without its checksum.
std::string field(const std::string& sentence, int i) {
    std::string body = sentence.substr(1, sentence.find('*') - 1);
    std::istringstream in(body);
    std::string f;
    for (int k = 0; k <= i && std::getline(in, f, ','); ++k) {
    }
    return f;
}

bool checksumRight(const std::string& l) {
    const size_t star = l.find('*');
    return l.size() == star + 4 && l.back() == '\r' &&
           vboard::NmeaChecksum(l.substr(0, star)) == l.substr(star, 3);
}

TEST(GpsReceiver, ScenarioChoosesTheReceiver) {
    const fs::path dir = fs::temp_directory_path() / ("wsgps-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string ini = (dir / "board.ini").string();
    std::ofstream(dir / "drive.nmea", std::ios::binary) << "$GPTXT,hello*00\r\n";
    const auto read = [&](const std::string& text) {
        std::ofstream(ini) << text;
        vboard::Scenario sc;
        std::string why;
        EXPECT_TRUE(vboard::Scenario::Read(ini, &sc, &why)) << why;
        return sc;
    };
    std::string error;
    EXPECT_EQ(vboard::GpsReceiver::FromScenario(read("[board]\ntime_scale = 2\n"), 0, &error), nullptr);
    EXPECT_EQ(error, "");
    // The log read with the scenario (relative to its folder), sent as it
    // stands, whatever became of the file since.
    const vboard::Scenario withLog = read("[gps]\nnmea = drive.nmea\n");
    fs::remove(dir / "drive.nmea");
    auto r = vboard::GpsReceiver::FromScenario(withLog, 0, &error);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->take(1), "$GPTXT,hello*00\r\n");
    // A scenario not read with its files has no log to send.
    EXPECT_EQ(vboard::GpsReceiver::FromScenario(vboard::Scenario::Load(ini), 0, &error), nullptr);
    EXPECT_EQ(error, "[gps] nmea: drive.nmea: not read with the scenario");
    error.clear();
    // An empty section: a drive standing at the default place.
    r = vboard::GpsReceiver::FromScenario(read("[gps]\n"), 1367409600, &error);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->take(1).find("$GPRMC,120000.00,A,3733.99000,N,12658.68000,E,0.000,"), std::string::npos);
    fs::remove_all(dir);
}

// 9600 baud: a byte every 1/960 s, counted once its last bit has gone.
TEST(GpsReceiver, ReplaysALogAtTheLineRate) {
    std::string log;
    for (int i = 0; i < 1500; ++i) log += char('0' + i % 10);
    auto once = vboard::GpsReceiver::Replay(log, false);
    EXPECT_EQ(once->take(0), "");
    EXPECT_EQ(once->take(0.5), log.substr(0, 480));
    EXPECT_EQ(once->take(0.5), "");
    EXPECT_EQ(once->take(1.25), log.substr(480, 720));
    EXPECT_EQ(once->take(100), log.substr(1200));
    EXPECT_EQ(once->take(200), "");  // played once

    auto looped = vboard::GpsReceiver::Replay(log, true);
    const std::string twice = looped->take(3000.0 / 960);
    EXPECT_EQ(twice, log + log);
}

TEST(GpsReceiver, DriveSendsOneSetEachSecond) {
    vboard::GpsDrive d;
    d.latitude = -33.5;  // south and west
    d.longitude = -70.75;
    d.altitude = 520;
    d.speed.points = {{0, 0}, {2, 72}};
    d.heading.points = {{0, 90}};
    d.nofix = {{4, 2}};  // seconds 4 and 5
    auto r = vboard::GpsReceiver::Drive(d, 1554594444);  // 2019-04-06 23:47:24

    // Second 0 starts on the line at 0: nothing has gone before.
    EXPECT_EQ(r->take(0), "");
    std::vector<std::vector<std::string>> seconds;
    for (int k = 0; k < 7; ++k) seconds.push_back(lines(r->take(k + 0.999)));
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        const auto& s = seconds[size_t(k)];
        ASSERT_EQ(s.size(), 5u);  // GGA, three GSV, RMC
        for (const std::string& l : s) EXPECT_TRUE(checksumRight(l)) << l;
        EXPECT_EQ(field(s[0], 0), "GPGGA");
        EXPECT_EQ(field(s[1], 0), "GPGSV");
        EXPECT_EQ(field(s[3], 0), "GPGSV");
        EXPECT_EQ(field(s[4], 0), "GPRMC");
        char hms[32];
        std::snprintf(hms, sizeof hms, "2347%02d.00", 24 + k);
        EXPECT_EQ(field(s[4], 1), hms);
        EXPECT_EQ(field(s[4], 9), "060419");
        const bool fix = k < 4 || k > 5;
        EXPECT_EQ(field(s[4], 2), fix ? "A" : "V");
        EXPECT_EQ(field(s[0], 6), fix ? "1" : "0");
        if (!fix) {
            EXPECT_EQ(field(s[4], 3), "");
            continue;
        }
        EXPECT_EQ(field(s[4], 4), "S");
        EXPECT_EQ(field(s[4], 6), "W");
        EXPECT_EQ(field(s[0], 9), "520.0");
        EXPECT_EQ(field(s[4], 7), k < 2 ? "0.000" : "38.877");  // 72 km/h in knots
        EXPECT_EQ(field(s[4], 8), "90.00");
    }
    // Heading east at 20 m/s from second 2 on: the longitude moves west's
    // way back (towards 0), the latitude stays.
    const double lon1 = std::stod(field(seconds[1][4], 5)), lon3 = std::stod(field(seconds[3][4], 5));
    const double east = (70.75 - (std::floor(lon3 / 100) + std::fmod(lon3, 100) / 60)) * 111320 *
                        std::cos(33.5 * std::numbers::pi / 180);
    EXPECT_NEAR(east, 20, 0.02);
    EXPECT_EQ(lon1, 7045.0);
    EXPECT_EQ(field(seconds[1][4], 3), field(seconds[3][4], 3));
    // Without a fix only a few satellites keep a level.
    EXPECT_EQ(field(seconds[4][1], 3), "10");  // in view
    EXPECT_EQ(field(seconds[4][2], 7), "");
    EXPECT_NE(field(seconds[4][1], 7), "");
}

// A second's sentences start with the second and follow at the line rate.
TEST(GpsReceiver, DriveSecondsStartOnTheSecond) {
    auto r = vboard::GpsReceiver::Drive(vboard::GpsDrive{}, 1367409600);
    const std::string first = r->take(0.1);
    EXPECT_EQ(first.size(), 96u);
    const std::string rest = r->take(0.999);
    EXPECT_EQ((first + rest).substr(0, 7), "$GPGGA,");
    EXPECT_LT((first + rest).size(), 960u);
    EXPECT_EQ(r->take(1.0 + 0.5 / 960), "");  // second 1 begins, no byte through yet
    EXPECT_EQ(r->take(1.0 + 1.0 / 960 + 1e-9), "$");
}

}  // namespace
