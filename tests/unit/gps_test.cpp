#include "sensors/gps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

#include "board_io.h"
#include "line_input.h"
#include "nmea_text.h"
#include "sensors/gsnr.h"
#include "sensors/nmea/nmea.h"
#include "vboard/gps.h"
#include "vboard/pty.h"

namespace {

// An RMC of a time and date with a position, status and speed.
std::string rmc(const char* hms, const char* dmy, char status = 'A', double knots = 0,
                const char* lat = "4808.9978") {
    char body[160];
    std::snprintf(body, sizeof body, "GPRMC,%s,%c,%s,N,01135.0800,E,%.2f,84.4,%s,,,A", hms, status,
                  lat, knots, dmy);
    return NmeaLine(body);
}

// A GSV group of the given satellites (id, SNR), elevation and azimuth made up.
std::string gsv(const std::vector<std::pair<int, int>>& sats) {
    const int n = int(sats.size());
    if (n == 0) return NmeaLine("GPGSV,1,1,00,,,,");  // none in view
    const int msgs = (n + 3) / 4;
    std::string out;
    for (int m = 0; m < msgs; ++m) {
        std::string body = "GPGSV," + std::to_string(msgs) + "," + std::to_string(m + 1) + "," +
                           std::to_string(n);
        for (int i = m * 4; i < std::min(n, m * 4 + 4); ++i)
            body += "," + std::to_string(sats[i].first) + ",45,180," + std::to_string(sats[i].second);
        out += NmeaLine(body);
    }
    return out;
}

class GpsThreadTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        NmeaResetModule();
        g_gpsSpeed = 0;
        g_gpsCnt = 0;
        g_gpsFix = 0;
        port_ = vboard::PtyPort::Open(host("/dev/ttyS1"));
        ASSERT_NE(port_, nullptr);
        // A second descriptor on the port shows what has arrived for the program.
        probe_ = open(port_->slave().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(probe_, 0);
        clock_.setAutoAdvance(true);
    }
    void TearDown() override {
        if (started_) GpsEnd();
        close(probe_);
        port_.reset();
        NmeaResetModule();
        BoardIoTest::TearDown();
    }

    void start() {
        ASSERT_EQ(GpsStart(), 0);
        started_ = true;
    }
    void restart() {
        GpsEnd();
        GpsStart();
    }
    // Puts bytes on the line and waits (in real time) until the port has them
    // all, so the next pass reads them in one go.
    void send(const std::string& bytes) {
        ASSERT_EQ(::write(port_->master(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ASSERT_TRUE(WaitForLineInput(probe_, int(bytes.size())));
    }
    // One pass with these bytes waiting.
    void passWith(const std::string& bytes) {
        send(bytes);
        GpsPass();
    }
    static int status() {
        int gps = 0, zoom = 0, rest = 0;
        gblGetPhotoModeStatus(&gps, &zoom, &rest);
        return gps;
    }
    static G_GPS_DATA data() {
        G_GPS_DATA d;
        gblGetGPSData(&d);
        return d;
    }
    static GpsBuffer logData() {
        GpsBuffer b;
        gblGetGPSLogData(&b);
        return b;
    }
    void atWall(time_t sec) { clock_.setWall({sec, 0}); }

    std::unique_ptr<vboard::PtyPort> port_;
    int probe_ = -1;
    bool started_ = false;
};

TEST_F(GpsThreadTest, SpeedWordsAndFixRecord) {
    start();
    const struct {
        char status;
        double knots;
        unsigned gpsSpeed;  // the speed class's km/h: truncated
        int gSpeed;         // the frame record's: rounded
    } cases[] = {
        {'A', 54, 100, 100},
        {'A', 10.79, 19, 20},
        {'A', 0.27, 0, 1},
        {'V', 30, 0, 56},  // without a fix the speed words keep their value
        {'A', 99999999, 185199998, 32767},
    };
    unsigned count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knots);
        passWith(rmc("235724", "060419", c.status, c.knots));
        EXPECT_EQ(g_gpsCnt.load(), ++count);
        EXPECT_EQ(g_gpsSpeed.load(), c.gpsSpeed);
        EXPECT_EQ(g_gpsFix.load(), c.status == 'A' ? 3 : 0);
        EXPECT_EQ(status(), c.status == 'A' ? GPS_STATUS_FIX : GPS_STATUS_NOFIX);
        const G_GPS_DATA d = data();
        EXPECT_EQ(d.gSpeed, c.gSpeed);
        EXPECT_EQ(d.gpsFix, c.status == 'A' ? 3 : 0);
        EXPECT_EQ(d.heading, 84);
        EXPECT_EQ(d.year, 2019);
        EXPECT_EQ(d.hour, 23);
        EXPECT_DOUBLE_EQ(d.lat, 4808.9978);
    }
}

TEST(MakeGPSData, SignsRoundingAndLimits) {
    const struct {
        char ns, ew;
        double lat, lon, alt, course;
        double wantLat, wantLon;
        int32_t wantAlt;
        int16_t wantHeading;
    } cases[] = {
        {'N', 'E', 3733.99, 12658.68, 38.4, 359.6, 3733.99, 12658.68, 38, 360},
        {'S', 'W', 3733.99, 12658.68, 38.5, 0.4, -3733.99, -12658.68, 39, 0},
        {0, 0, 3733.99, 12658.68, -12.7, 90, -3733.99, -12658.68, -12, 90},  // no indicator: negative
        {'N', 'E', -3733.99, -1.5, 1e24, 1e9, 3733.99, 1.5, INT32_MAX, INT16_MAX},
        {'N', 'E', 0, 0, -1e24, -1e9, 0, 0, INT32_MIN, INT16_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ns << c.lat);
        NmeaData_t n{};
        n.rmc.NSIndicator = c.ns;
        n.rmc.EWIndicator = c.ew;
        n.rmc.Latitude = c.lat;
        n.rmc.Longitude = c.lon;
        n.rmc.Course = c.course;
        n.gga.Altitude = c.alt;
        G_GPS_DATA d;
        EXPECT_EQ(MakeGPSData(&d, &n), 0);
        EXPECT_EQ(d.lat, c.wantLat);
        EXPECT_EQ(d.lon, c.wantLon);
        EXPECT_EQ(d.alt, c.wantAlt);
        EXPECT_EQ(d.heading, c.wantHeading);
        EXPECT_EQ(d.gpsFix, 0);
    }
}

TEST(SortSatInfo, DescendingInPlace) {
    int v[] = {5, 9, 1, 9, 0, -3, 7};
    EXPECT_EQ(SortSatInfo(v, 7), v);
    EXPECT_EQ(std::vector<int>(v, v + 7), (std::vector<int>{9, 9, 7, 5, 1, 0, -3}));
    EXPECT_EQ(SortSatInfo(v, 0), v);
}

// The hardware clock takes the GPS time once per run, from a plausible
// calendar time at least 3 s away; the program's clock is never moved.
TEST_F(GpsThreadTest, ClockSync) {
    const time_t t2030 = 1897213045;  // 2030-02-13 11:37:25 UTC
    const struct {
        const char* what;
        std::string sentence;
        time_t wall;  // the program's clock
        bool set;
    } cases[] = {
        {"no fix, 2030, position, 5 s off", rmc("113725", "130230", 'V'), t2030 - 5, true},
        {"no fix, 5 s ahead", rmc("113725", "130230", 'V'), t2030 + 5, true},
        {"no fix, 2013", rmc("113725", "130213", 'V'), t2030 - 5, false},
        {"no fix, no position", rmc("113725", "130230", 'V', 0, ""), t2030 - 5, false},
        {"fix, 2 s off", rmc("113725", "130230"), t2030 - 2, false},
        {"fix, 3 s off", rmc("113725", "130230"), t2030 - 3, true},
        {"fix, 1999 (week rollover)", rmc("113725", "130299"), t2030, false},
        {"fix, 2050", rmc("113725", "130250"), t2030, false},
        {"fix, hour 24", rmc("243725", "130230"), t2030, false},
        {"fix, second 60", rmc("235960", "311230"), t2030, true},
        {"fix, month 13", rmc("113725", "131330"), t2030, false},
        {"fix, no date", rmc("113725", ""), t2030, false},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart();  // a new run
        std::filesystem::remove(host("/vboard/rtc.log"));
        atWall(c.wall);
        testing::internal::CaptureStderr();
        passWith(c.sentence);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(vboard::DeviceRequests("rtc").size(), c.set ? 1u : 0u);
        EXPECT_EQ(err.find("GPS Time Sync") != std::string::npos, c.set);
        EXPECT_LT(std::labs(clock_.wallNow().tv_sec - c.wall), 2);  // the program's clock stays
    }
    std::filesystem::remove(host("/vboard/rtc.log"));
    restart();
    atWall(t2030 - 5);
    passWith(rmc("113725", "130230"));
    ASSERT_EQ(vboard::DeviceRequests("rtc"), std::vector<std::string>{"set 2030-02-13 11:37:25"});
    // Once per run, whatever comes later.
    atWall(t2030 - 100);
    passWith(rmc("113727", "130230"));
    EXPECT_EQ(vboard::DeviceRequests("rtc").size(), 1u);
}

// A difference under 3 s leaves the sync open for a later set.
TEST_F(GpsThreadTest, ClockSyncWaitsForAWiderGap) {
    const time_t t = 1554594444;  // 2019-04-06 23:47:24 UTC
    start();
    atWall(t - 2);
    passWith(rmc("234724", "060419"));
    EXPECT_TRUE(vboard::DeviceRequests("rtc").empty());
    atWall(t + 10 - 3);
    passWith(rmc("234734", "060419"));
    EXPECT_EQ(vboard::DeviceRequests("rtc"), std::vector<std::string>{"set 2019-04-06 23:47:34"});
}

// The status falls to "no data" on the 41st poll in a row that brings
// nothing, and again after every further 41: counted in polls, so at every
// time scale alike (each poll waits 50 ms and a 200 ms read time-out).
TEST_F(GpsThreadTest, SilenceIsCountedInPolls) {
    for (double scale : {25.0, 250.0}) {
        SCOPED_TRACE(scale);
        board::ScaledClock scaled(timeval{1367409600, 0}, scale);
        board::setClock(&scaled);
        start();
        const int64_t t0 = ws_mono_us();
        testing::internal::CaptureStderr();
        for (int round = 0; round < 2; ++round) {
            gblSetGPSStatus(GPS_STATUS_FIX);
            for (int poll = 1; poll <= 41; ++poll) {
                GpsPass();
                ASSERT_EQ(status(), poll < 41 ? GPS_STATUS_FIX : GPS_STATUS_NONE) << "poll " << poll;
            }
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_GE(ws_mono_us() - t0, 82 * 250000);  // virtual time: at least the polls' waits
        size_t lines = 0;
        for (size_t at = err.find("@@ Failed ReadComPort in 2sec"); at != std::string::npos;
             at = err.find("@@ Failed ReadComPort in 2sec", at + 1))
            ++lines;
        EXPECT_EQ(lines, 2u);
        GpsEnd();
        started_ = false;
        board::setClock(&clock_);
    }
}

TEST_F(GpsThreadTest, BytesWithoutASetAreCountedToo) {
    start();
    gblSetGPSStatus(GPS_STATUS_FIX);
    const std::string gga = NmeaLine("GPGGA,235724,4808.9978,N,01135.0800,E,1,04,1.4,464.4,M,46.2,M,,0");
    for (int read = 1; read <= 41; ++read) {
        passWith(gga);
        ASSERT_EQ(status(), read < 41 ? GPS_STATUS_FIX : GPS_STATUS_NONE) << "read " << read;
    }
    // A decoded set starts that count again, bytes the count of silent polls.
    gblSetGPSStatus(GPS_STATUS_FIX);
    for (int read = 1; read <= 40; ++read) passWith(gga);
    passWith(rmc("235724", "060419"));
    for (int read = 1; read <= 40; ++read) passWith(gga);
    EXPECT_EQ(status(), GPS_STATUS_FIX);
    passWith(rmc("235725", "060419"));
    for (int poll = 1; poll <= 40; ++poll) GpsPass();
    passWith(rmc("235726", "060419"));
    for (int poll = 1; poll <= 40; ++poll) GpsPass();
    EXPECT_EQ(status(), GPS_STATUS_FIX);
}

// The drive log gets a set only with a position; the frame record always.
TEST_F(GpsThreadTest, LogDataOnlyWithAPosition) {
    start();
    atWall(1554594444);
    passWith(rmc("235724", "060419", 'A', 10, "0"));
    EXPECT_EQ(data().sec, 24);
    EXPECT_EQ(logData().timestamp.tv_sec, 0);
    EXPECT_EQ(logData().nmea.rmc.Count, 0);
    passWith(rmc("235725", "060419", 'A', 10));
    const GpsBuffer b = logData();
    EXPECT_EQ(b.nmea.rmc.Second, 25);
    EXPECT_DOUBLE_EQ(b.nmea.rmc.Latitude, 4808.9978);
    // Stamped with the program's clock when it was decoded.
    EXPECT_EQ(b.timestamp.tv_sec, 1554594444);
}

TEST_F(GpsThreadTest, DumpFiles) {
    write("/media/mmcblk0p1/save_gps.txt", "old");
    write("/media/mmcblk0p1/save_gps2.txt", "before\n");
    start();
    const std::string bytes = gsv({{1, 21}, {2, 0}, {3, 23}}) + rmc("235724", "060419");
    passWith(bytes);
    GpsEnd();
    started_ = false;
    // The hour is nine ahead of UTC, not wrapped; satellites without a level
    // are left out.
    EXPECT_EQ(read("/media/mmcblk0p1/save_gps.txt"),
              "[2019/04/06 32:57:24], fix:3\n\t[1] 1 : 21\n\t[3] 3 : 23\n");
    EXPECT_EQ(read("/media/mmcblk0p1/save_gps2.txt"), "before\n" + bytes);
}

// A GSV record that announces more satellites than it can hold lists the 36
// it has.
TEST_F(GpsThreadTest, AtMost36SatellitesCount) {
    write("/media/mmcblk0p1/save_gps.txt", "");
    start();
    std::string bytes;
    for (int m = 1; m <= 9; ++m) {
        std::string body = "GPGSV,8," + std::to_string(m) + ",40";
        for (int i = 0; i < 4; ++i) body += "," + std::to_string((m - 1) * 4 + i + 1) + ",45,180,30";
        bytes += NmeaLine(body);
    }
    passWith(bytes + rmc("235724", "060419"));
    GpsEnd();
    started_ = false;
    const std::string dump = read("/media/mmcblk0p1/save_gps.txt");
    EXPECT_NE(dump.find("\t[36] 36 : 30\n"), std::string::npos);
    EXPECT_EQ(dump.find("[37]"), std::string::npos);
}

class GpsFactoryTest : public GpsThreadTest {
protected:
    // One decoded set: the satellites and the RMC status.
    void set(const std::vector<std::pair<int, int>>& sats, char status = 'A') {
        passWith(gsv(sats) + rmc("235724", "060419", status));
    }
};

// test_gps 4, 30, 38, 4, 20: judged on the 15th set (second 30), averaging
// the four best levels of the sets numbered 20 to 30.
TEST_F(GpsFactoryTest, SatelliteLevelTest) {
    const struct {
        char lastStatus;
        int lastSats;
        int result;
    } cases[] = {
        {'A', 6, 2},
        {'V', 6, 1},  // no fix at the end
        {'A', 3, 1},  // fewer than `sat` satellites
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lastStatus << c.lastSats);
        write("/media/mmcblk0p1/test_gps", "num 4\nsec 30\navg 38\nsat 4\nsec2 20\n");
        testing::internal::CaptureStderr();
        started_ ? restart() : start();
        gblSetGPSTestResult(0);
        EXPECT_EQ(gblGetGPSTest(), 2);
        for (int i = 1; i <= 15; ++i) {
            // Set i: the best level 40 + i, then 40, 40, 40, 20, 10.
            std::vector<std::pair<int, int>> sats = {{3, 40}, {7, 20}, {9, 40 + i}, {12, 40}, {15, 10}, {22, 40}};
            if (i == 15) sats.resize(size_t(c.lastSats));
            set(sats, i == 15 ? c.lastStatus : 'A');
            if (i < 15) {
                ASSERT_EQ(gblGetGPSTestResult(), 0) << "set " << i;
            }
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(gblGetGPSTestResult(), c.result);
        if (c.lastSats == 6) {
            // (11 x 160 + 5 + ... + 15) / ((30 - 20 + 1) x 4) = 1870 / 44
            EXPECT_EQ(gblGetSatAvgDB(), 42);
            int db[20];
            gblGetSatDB(db);
            EXPECT_EQ(std::vector<int>(db, db + 7), (std::vector<int>{55, 40, 40, 40, 20, 10, 0}));
        }
        EXPECT_NE(err.find(c.result == 2 ? "GPS_TEST RESULT: [OK]" : "GPS_TEST RESULT: [NG]"),
                  std::string::npos);
        // Judged once; later sets only refresh the levels.
        set({{3, 10}});
        EXPECT_EQ(gblGetGPSTestResult(), c.result);
    }
}

// The test file must give all five values in range; otherwise the levels are
// only refreshed (mode 1).
TEST_F(GpsFactoryTest, SatelliteLevelTestFile) {
    const struct {
        const char* content;
        int mode;
    } cases[] = {
        {"num 4\nsec 30\navg 38\nsat 4\nsec2 20\n", 2},
        {"num 4\nsec 30\navg 38\nsat 4\n", 1},
        {"num 4\nsec 30\navg 38\nsat 4\nsec2 x\n", 1},
        {"num 1\nsec 30\navg 38\nsat 4\nsec2 20\n", 1},
        {"num 4\nsec 20\navg 38\nsat 4\nsec2 20\n", 1},
        {"", 1},
    };
    std::string longLabel(300, 'n');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        write("/media/mmcblk0p1/test_gps", c.content);
        started_ ? restart() : start();
        EXPECT_EQ(gblGetGPSTest(), c.mode);
    }
    write("/media/mmcblk0p1/test_gps", longLabel + " 4\nsec 30\navg 38\nsat 4\nsec2 20\n");
    restart();
    EXPECT_EQ(gblGetGPSTest(), 1);
}

// test_gps2 "12 30 2": satellite 12 must come in two sets at 30 dB or more;
// the first three sets do not count.
TEST_F(GpsFactoryTest, SingleSatelliteTest) {
    using Sats = std::vector<std::pair<int, int>>;
    const struct {
        const char* what;
        std::vector<Sats> sets;  // after the three ignored ones
        const char* trace;
        bool ok;
    } cases[] = {
        {"received twice", {{{5, 40}, {12, 35}}, {{12, 30}}}, "[GPS_TEST2] OK", true},
        {"not in view", {{{5, 40}, {13, 35}}}, "[GPS_TEST2] NG... no satID:12.. totalSat:2", false},
        {"too weak", {{{12, 35}}, {{12, 29}}}, "[GPS_TEST2] NG... DB:29", false},
        {"no level three times", {{{12, 0}}, {{12, 40}}, {{12, 0}}, {{12, 0}}},
         "[GPS_TEST2] NG... satID:12, rcv 0dB cnt:3", false},
        {"nothing in view three times", {{}, {{12, 0}}, {}, {}},
         "[GPS_TEST2] NG... can't rcv gps info data 3 times", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("/media/mmcblk0p1/test_gps2", "12 30 2\n");
        gblSetGPSTest2(0);
        BuzzerLedCtrlEx(BZ_LED_UNDEFINED);
        testing::internal::CaptureStderr();
        started_ ? restart() : start();
        EXPECT_EQ(gblGetGPSTest2(), 1);
        for (int i = 0; i < 3; ++i) set({});  // ignored
        testing::internal::CaptureStdout();
        for (const Sats& s : c.sets) set(s);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.trace), std::string::npos) << err;
        EXPECT_EQ(blue(), c.ok ? "blink 500/500" : "off");
        EXPECT_EQ(red(), c.ok ? "off" : "blink 500/500");
        // Over: later sets change nothing.
        vboard::ClearShellLog();
        set({{5, 40}});
        EXPECT_TRUE(ledCommands().empty());
    }
    // Satellites are printed up to the watched one.
    write("/media/mmcblk0p1/test_gps2", "12 30 5\n");
    restart();
    for (int i = 0; i < 3; ++i) set({});
    testing::internal::CaptureStdout();
    set({{5, 40}, {12, 35}, {14, 20}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[5, 40]\n[12, 35]\n\n");
    // A file without its three numbers starts nothing.
    gblSetGPSTest2(0);
    write("/media/mmcblk0p1/test_gps2", "12 x 2\n");
    restart();
    EXPECT_EQ(gblGetGPSTest2(), 0);
}

TEST_F(GpsThreadTest, ResetRequestSkipsAPass) {
    start();
    gblSetResetGPS(1);
    testing::internal::CaptureStderr();
    passWith(rmc("235724", "060419"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("@@@@@@@@@@ RESET GPS!!!!"), std::string::npos);
    EXPECT_EQ(gblGetResetGPS(), 0);
    EXPECT_EQ(g_gpsCnt.load(), 0u);
    GpsPass();  // the bytes are still there
    EXPECT_EQ(g_gpsCnt.load(), 1u);
}

// Without its port the run ends through a system error (the UART is part of
// the chip); the thread goes on until shutdown.
TEST_F(GpsThreadTest, NoPortIsASystemError) {
    std::filesystem::remove(host("/dev/ttyS1"));
    testing::internal::CaptureStderr();
    start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("E__,GPS_____"), std::string::npos);
    EXPECT_NE(err.find(": failed to AllocComPort()\n"), std::string::npos);
    EXPECT_EQ(gblGetFatalErrorCode(), ERROR_CODE_SYSTEM_ERROR);
    GpsPass();
    EXPECT_EQ(g_cnt_gps.load() > 0, true);
}

TEST_F(GpsThreadTest, EndRestoresTheLine) {
    start();
    termios raw{};
    ASSERT_EQ(tcgetattr(probe_, &raw), 0);
    EXPECT_EQ(raw.c_lflag & ICANON, 0u);
    testing::internal::CaptureStderr();
    GpsEnd();
    started_ = false;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(": GpsThread() Thread Terminated\n"), std::string::npos);
    termios now{};
    ASSERT_EQ(tcgetattr(probe_, &now), 0);
    EXPECT_NE(now.c_lflag & ICANON, 0u);
}

// The thread itself, on the virtual receiver's generated drive, with the
// board's clock running faster than real time: the published fix follows
// the drive (north at 36 km/h from a known start).
TEST_F(GpsThreadTest, ThreadFollowsTheReceiversDrive) {
    constexpr long long kStart = 1367409600;  // 12:00:00 UTC
    board::ScaledClock scaled(timeval{kStart, 0}, 20);
    board::setClock(&scaled);
    vboard::GpsDrive drive;
    drive.latitude = 37.5;
    drive.longitude = 127.25;
    drive.speed.points = {{0, 36}};
    drive.heading.points = {{0, 0}};
    const auto receiver = vboard::GpsReceiver::Drive(drive, kStart);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, GpsThread, nullptr), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_gpsCnt.load() < 5 && std::chrono::steady_clock::now() < deadline) {
        receiver->feed(port_->master(), double(ws_mono_us()) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    gblSetShutdown(1);
    pthread_join(thread, nullptr);
    board::setClock(&clock_);
    ASSERT_GE(g_gpsCnt.load(), 5u);

    const G_GPS_DATA d = data();
    EXPECT_EQ(d.gpsFix, 3);
    EXPECT_EQ(d.gSpeed, 36);
    EXPECT_EQ(d.heading, 0);
    EXPECT_EQ(d.year, 2013);
    EXPECT_EQ(d.hour, 12);
    EXPECT_EQ(status(), GPS_STATUS_FIX);
    EXPECT_EQ(g_gpsSpeed.load(), 35u);  // 19.438 knots x 1.852 = 35.99...
    // 10 m a second northwards: the latitude of the fix's second, ddmm.mmmmm.
    const double deg = 37.5 + 10.0 * (d.min * 60 + d.sec) / 111320;
    EXPECT_NEAR(d.lat, std::floor(deg) * 100 + (deg - std::floor(deg)) * 60, 2e-5);
    EXPECT_NEAR(d.lon, 12715.0, 1e-5);
    EXPECT_EQ(logData().nmea.gga.NumOfSatsInUse, 9);
}

}  // namespace
