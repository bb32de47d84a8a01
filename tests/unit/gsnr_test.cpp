#include "sensors/gsnr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "board_io.h"
#include "core/adckey.h"
#include "core/orlin.h"
#include "gsnr_helpers.h"
#include "sensors/gsnrtrig.h"
#include "vboard/accel.h"

namespace {

// One second of GPS input as the timer's speed class sees it.
struct Second {
    bool newRecord;  // the GPS thread decoded a record in this second
    int fix;
    unsigned speed;
    int classAfter;  // g_hystMode after CheckHystMode
};

void run(const std::vector<Second>& seconds) {
    ResetHystMode();
    g_gpsCnt = 0;  // no GPS record since start
    int n = 0;
    for (const Second& s : seconds) {
        ++n;
        if (s.newRecord) g_gpsCnt.fetch_add(1);
        g_gpsFix = s.fix;
        g_gpsSpeed = s.speed;
        EXPECT_EQ(CheckHystMode(), 0);
        EXPECT_EQ(g_hystMode.load(), s.classAfter) << "second " << n;
    }
}

constexpr int L = HYST_MODE_LOW, H = HYST_MODE_HIGH;

TEST(CheckHystMode, UpAtTwentyDownAtTenWithAFixOnly) {
    run({
        {false, 3, 50, L},  // no GPS record since start: the speed is not taken
        {true, 3, 19, L},
        {true, 0, 40, L},   // no fix: decays from 19 instead
        {true, 2, 20, H},   // a 2-D fix counts
        {true, 3, 15, H},   // between the limits the class stays
        {true, 3, 11, H},
        {true, 3, 10, L},
        {true, 3, 15, L},
    });
}

TEST(CheckHystMode, SpeedDecaysFiveKmhPerSecondWithoutNewData) {
    run({
        {true, 3, 40, H},
        {false, 3, 40, H},  // 35
        {false, 3, 40, H},  // 30
        {false, 3, 40, H},  // 25
        {false, 3, 40, H},  // 20
        {false, 3, 40, H},  // 15
        {false, 3, 40, L},  // 10
        {false, 3, 40, L},  // 5
        {false, 3, 40, L},  // 0, never below
        {true, 3, 20, H},   // a new record brings the speed back at once
    });
}

// ---------------------------------------------------------------------------
// The G-sensor thread.

constexpr timeval kStartTime{1367409600, 0};  // 2013-05-01 12:00:00 UTC
const std::string kAngleFile = "/home/root/system/angle_info.ini";

class GsnrThreadTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        clock_.setAutoAdvance(true);  // each pass's 50 ms sleep moves the clock
        SetDefaultParameter(&g_usrcfg);
        g_usrcfg.recMode = 2;
        ASSERT_EQ(OpenBuzzer(), 0);
        gbl.quit = 2;
        gbl.powerStatus = POWER_STATUS_NORMAL;
        gRecMode = 0;
        gTriggerOn = 0;
        g_hystMode = HYST_MODE_LOW;
        vboard::ReloadAccelerometer();
    }
    void TearDown() override {
        if (g_fd_gsnr >= 0) GSnrEnd();
        CloseBuzzer();
        BoardIoTest::TearDown();
    }

    void scenario(const std::string& gsensorSection) {
        write("/board.ini", "[gsensor]\n" + gsensorSection);
        vboard::ReloadAccelerometer();
    }
    void start() {
        ASSERT_EQ(GSnrStart(), 0);
        stream_.jumpTo(kStartTime);
    }
    void passes(int n) {
        for (int i = 0; i < n; ++i) GSnrPass();
    }
    // Hand-made reads through everything a pass does after its read.
    void process(const std::vector<Xyz>& samples) {
        for (gsnr_read_t rd : stream_.reads(samples)) GSnrProcessRead(&rd);
    }
    double sinceStart(const timeval& t) const {
        return double(board::toUs(t) - board::toUs(kStartTime)) / 1e6;
    }

    ReadStream stream_;
};

TEST_F(GsnrThreadTest, WithoutADeviceTheThreadEndsAtOnce) {
    std::filesystem::remove(host("/dev/gsensor"));
    testing::internal::CaptureStderr();
    const int before = g_cnt_gnsr.load();
    EXPECT_EQ(GSnrThread(nullptr), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountIn(err, "E__,GSNR____"), 1);
    EXPECT_EQ(CountIn(err, ": failed to open /dev/gsensor. (2) No such file or directory"), 1);
    EXPECT_EQ(CountIn(err, "Entering G-Sensor main loop."), 0);
    EXPECT_EQ(g_cnt_gnsr.load(), before) << "its liveness counter never moves";
    EXPECT_EQ(g_fd_gsnr, -1);
}

TEST_F(GsnrThreadTest, DeviceRequestFailures) {
    // The timer does not start: traced, the device closed, no thread.
    write("/vboard/gsensor.fail", "1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(GSnrStart(), -1);
    EXPECT_EQ(CountIn(testing::internal::GetCapturedStderr(),
                    "E__,GSNR____"), 1);
    EXPECT_EQ(vboard::DeviceRequests("gsensor"),
              (std::vector<std::string>{"open", "failed (injected)", "close"}));
    EXPECT_EQ(g_fd_gsnr, -1);

    // Reads that fail skip their pass; the thread stays alive.
    scenario("read_fail = 0:0.5\n");
    start();
    const int before = g_cnt_gnsr.load();
    passes(9);  // reads at 50..450 ms fail
    timeval t{};
    int x, y, z;
    gblGetGsnrLogData(&x, &y, &z, &t);
    EXPECT_EQ(t.tv_sec, 0) << "nothing processed";
    EXPECT_EQ(g_cnt_gnsr.load(), before + 9);
    passes(2);
    gblGetGsnrLogData(&x, &y, &z, &t);
    EXPECT_EQ(t.tv_sec, kStartTime.tv_sec);

    // A failed timer stop at the end is only traced.
    write("/vboard/gsensor.fail", "1");
    testing::internal::CaptureStderr();
    GSnrEnd();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountIn(err, "E__,GSNR____"), 1);
    EXPECT_EQ(CountIn(err, ": failed to ioctl() CMD_GSNR_TIMER_STOP"), 1);
    EXPECT_EQ(CountIn(err, "GSnrThread() Thread Terminated"), 1);
    EXPECT_EQ(vboard::DeviceRequests("gsensor").back(), "close");
}

TEST_F(GsnrThreadTest, ShockOnTheVirtualAccelerometerPostsItsTime) {
    scenario("shock = 3:y:-1500:0.2\n");
    start();
    passes(80);  // 4 s
    int value = 0;
    timeval t{};
    ASSERT_TRUE(TakeGsensorTrigger(&value, nullptr, &t));
    EXPECT_EQ(value, 64);
    // The 7th sample of the shock (Y needs a run of 7 at 600 mG).
    EXPECT_NEAR(sinceStart(t), 3 + 6 * 0.05 / 9, 1e-3);
    EXPECT_EQ(gTriggerOn.load(), 1);
}

// Passes that run late (here 500 ms of board time each, ten sets) read
// every set pending, so shocks of 60 ms (about eleven samples) are all seen
// whichever part of a pass they fall in, and the driver loses no set.
TEST_F(GsnrThreadTest, LatePassesCatchUpAndMissNoShortShock) {
    constexpr int kShocks = 10;
    std::string shocks;
    for (int i = 0; i < kShocks; ++i)  // each 50 ms later within its pass than the one before
        shocks += (i ? ", " : "") + std::to_string(3 + 2 * i + 0.05 * i + 0.01) + ":x:1800:0.06";
    scenario("shock = " + shocks + "\n");
    start();
    std::vector<double> posted;
    for (int pass = 0; pass < 2 * (2 * kShocks + 4); ++pass) {
        clock_.advanceUs(450000);  // the pass is late; its sleep adds the last 50 ms
        GSnrPass();
        timeval t{};
        if (TakeGsensorTrigger(nullptr, nullptr, &t)) posted.push_back(sinceStart(t));
    }
    ASSERT_EQ(posted.size(), size_t(kShocks));
    for (int i = 0; i < kShocks; ++i) {
        const double at = 3 + 2 * i + 0.05 * i + 0.01;
        EXPECT_GE(posted[size_t(i)], at) << i;
        EXPECT_LT(posted[size_t(i)], at + 0.06) << i;
    }
    for (const std::string& r : vboard::DeviceRequests("gsensor"))
        EXPECT_EQ(r.find("lost"), std::string::npos) << r;
}

// Stand-in drivers with read rules other than ours. Set k carries k in its
// x values, and its stamps may be cut to a coarser resolution than the set
// period (all sets within one resolution step share their stamps). A queue
// completes a set every 50 ms and hands over the oldest set not read yet (it
// keeps all of them; no pass here falls behind). The others never run dry:
// every request hands over either the newest set completed (the same set
// again until the next one completes) or a fresh one (sets arriving faster
// than they are processed); after 10000 reads they do run dry, so a pass
// without a bound ends and fails the test instead of hanging it.
struct StandInDriver {
    enum Kind { kQueue, kNewest, kFresh } kind;
    int64_t stampStepUs;
    int64_t startUs = ws_mono_us();  // its timer's start
    int reads = 0;
    int16_t made = 0;
    ReadStream stream{kStartTime};
    gsnr_read_t set{};

    void make(int64_t due) {
        for (; made < due; ++made) {
            set = stream.next(Repeat({made, 0, 1000}, 9));
            for (gsnr_time_t& t : set.timeStamp) {
                const timeval cut = board::fromUs(
                    board::toUs({t.tv_sec, t.tv_usec}) / stampStepUs * stampStepUs);
                t = {int32_t(cut.tv_sec), int32_t(cut.tv_usec)};
            }
        }
    }
};
StandInDriver* g_standIn = nullptr;

int StandInRead(int, gsnr_read_t* rd) {
    StandInDriver& d = *g_standIn;
    if (++d.reads > 10000) return -1;
    const int64_t completed = (ws_mono_us() - d.startUs) / (GSNR_SET_PERIOD_MS * 1000);
    switch (d.kind) {
    case StandInDriver::kQueue:
        if (d.made >= completed) {
            errno = EAGAIN;
            return -1;
        }
        d.make(d.made + 1);
        break;
    case StandInDriver::kNewest: d.make(1 + completed); break;
    case StandInDriver::kFresh: d.make(d.reads); break;
    }
    *rd = d.set;
    return 0;
}

// The x values of save_g_value.txt, one per sample processed.
std::vector<int> SavedX(const std::string& lines) {
    std::vector<int> xs;
    std::istringstream in(lines);
    long sec = 0;
    int x = 0;
    char comma = 0;
    std::string rest;
    while (in >> sec >> comma >> x && std::getline(in, rest)) xs.push_back(x);
    return xs;
}

// Each set is taken once, in order, and none is lost, whatever the stamps:
// only the last set taken, handed over again, ends a pass early.
TEST_F(GsnrThreadTest, ADriverThatNeverRunsDryHoldsNoPass) {
    struct Case {
        const char* what;
        StandInDriver::Kind kind;
        int64_t stampStepUs;
        int readsPerPass;
        int firstSet;  // the first set a pass takes
        int setsPerPass;
    };
    constexpr int kBound = GSNR_KEPT_SETS + 1;
    constexpr int kPasses = 30;
    constexpr int64_t kSecondUs = 1000000;
    const Case cases[] = {
        {"the newest set on every request", StandInDriver::kNewest, 1, 2, 1, 1},
        {"the newest set, stamps in whole seconds", StandInDriver::kNewest, kSecondUs, 2, 1, 1},
        {"a fresh set on every request", StandInDriver::kFresh, 1, kBound, 0, kBound},
        {"a queue, stamps in whole 100 ms", StandInDriver::kQueue, 100000, 2, 0, 1},
        {"a queue, stamps in whole seconds", StandInDriver::kQueue, kSecondUs, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("/media/mmcblk0p1/save_g_value.txt", "");
        start();  // a new run: no set taken yet
        StandInDriver driver{c.kind, c.stampStepUs};
        g_standIn = &driver;
        const int before = g_cnt_gnsr.load();
        std::vector<int> reads;  // by each pass
        for (int pass = 1; pass <= kPasses; ++pass) {
            const int readsBefore = driver.reads;
            GSnrPass(StandInRead);
            reads.push_back(driver.reads - readsBefore);
        }
        EXPECT_EQ(reads, std::vector<int>(kPasses, c.readsPerPass));
        EXPECT_EQ(g_cnt_gnsr.load(), before + kPasses);
        GSnrEnd();
        std::vector<int> expected;
        for (int k = c.firstSet; k < c.firstSet + kPasses * c.setsPerPass; ++k)
            expected.insert(expected.end(), GSNR_SAMPLES_PER_READ, k);
        EXPECT_EQ(SavedX(read("/media/mmcblk0p1/save_g_value.txt")), expected);
    }
}

// The driver's stamps are wall time: after a clock set back, new sets carry
// the stamps of sets already taken (and at rest their samples too), and are
// taken all the same.
TEST_F(GsnrThreadTest, AClockSetBackDropsNoSetForGood) {
    for (const int64_t backUs : {3600 * int64_t(1000000), int64_t(1000000), int64_t(2000000)}) {
        SCOPED_TRACE(backUs);
        clock_.setWall(kStartTime);
        write("/media/mmcblk0p1/save_g_value.txt", "");
        start();
        passes(20);  // one set each
        clock_.setWall(board::fromUs(board::toUs(clock_.wallNow()) - backUs));
        passes(40);
        GSnrEnd();
        EXPECT_EQ(SavedX(read("/media/mmcblk0p1/save_g_value.txt")).size(),
                  size_t(GSNR_SAMPLES_PER_READ * 60));
    }
}

TEST_F(GsnrThreadTest, ParkingAfter30000QuietSamplesDrivingAfter5Loud) {
    g_usrcfg.parking_mode = 1;
    start();
    // Read k holds samples 9k..9k+8. The ring is full after sample 99 (read
    // 11), so counting starts with read 12; its 30000th quiet sample is
    // sample 2 of read 3345.
    passes(3345);
    EXPECT_EQ(gRecMode.load(), 0);
    passes(1);
    EXPECT_EQ(gRecMode.load(), 1);
    // Five samples 200 mG off the resting level (and far below a shock):
    // the 5th is sample 4 of read 3400, the first read of second 170.
    scenario("shock = 170:x:200:0.5\n");
    passes(3400 - 3346);
    EXPECT_EQ(gRecMode.load(), 1);
    passes(1);
    EXPECT_EQ(gRecMode.load(), 0);
    EXPECT_FALSE(gblCheckNewTrigger());
}

TEST(CheckParkingMode, RunsPerAxisAndAModeChangedElsewhereStartsAgain) {
    TRIGGER_CONTEXT set[NUM_AXIS]{};
    set[AXIS_Z].RingBuf.bufAvg = 1000;
    PARKING_STATE ps{};
    ReadStream s;
    const auto run = [&](const std::vector<Xyz>& samples, int mode) {  // whole reads
        EXPECT_EQ(samples.size() % 9, 0u);
        for (const gsnr_read_t& rd : s.reads(samples)) mode = CheckParkingMode(&ps, set, &rd, mode);
        return mode;
    };
    const Xyz loudX{51, 0, 1000}, loudZ{0, 0, 949}, quiet{50, -50, 1050};
    // Parking: loud runs of 4 on one axis, or alternating axes, do not drive off.
    EXPECT_EQ(run(Repeat(loudX, 4) + Repeat(quiet, 5) + Repeat(loudZ, 4) + Repeat(quiet, 5), 1), 1);
    EXPECT_EQ(run({loudX, loudZ, loudX, loudZ, loudX, loudZ, loudX, loudZ, quiet}, 1), 1);
    EXPECT_EQ(run(Repeat(loudZ, 5) + Repeat(quiet, 4), 1), 0);
    // Driving: one loud sample on every axis breaks the quiet runs; the
    // 30000th quiet sample in a row parks.
    EXPECT_EQ(run(Repeat(quiet, 29997), 0), 0);
    EXPECT_EQ(run(Repeat({51, 51, 1051}, 1) + Repeat(quiet, 29996), 0), 0);
    EXPECT_EQ(run(Repeat(quiet, 9), 0), 1);
    // Parked with 4 loud samples counted, a key press returns to driving:
    // the counts start again rather than carry over.
    EXPECT_EQ(run(Repeat(quiet, 5) + Repeat(loudX, 4), 1), 1);
    EXPECT_EQ(run(Repeat(quiet, 29997), 0), 0);
}

TEST_F(GsnrThreadTest, CalibrationOnAShortResetPress) {
    struct Case {
        Xyz sample0;
        int angle;
        const char* file;
    };
    const Case cases[] = {
        {{0, 20, 1000}, 0, "1, 0, 0, 20, 1000, 1.000000, 0.000000"},
        {{-500, 0, 866}, -30, "1, -30, -500, 0, 866, 0.866025, -0.500000"},
        {{-500, 0, 800}, -32, "1, -32, -500, 0, 800, 0.848048, -0.529919"},  // toward zero
        {{1000, 0, 100}, 45, "1, 45, 1000, 0, 100, 0.707107, 0.707107"},
        {{-1000, 0, -200}, -45, "1, -45, -1000, 0, -200, 0.707107, -0.707107"},
        {{0, 0, 0}, 0, "1, 0, 0, 0, 0, 1.000000, 0.000000"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        gblSetKey(0, KEY_RST_SHORT);
        gsnr_read_t rd = stream_.next({c.sample0, c.sample0});
        GSnrProcessRead(&rd);
        EXPECT_EQ(gblGetKeyRst(), 0);
        EXPECT_EQ(read(kAngleFile), c.file);
        ANGLE_INFO a{};
        gblGetAngleInfo(&a);
        EXPECT_EQ(a.adjust, 1);
        EXPECT_EQ(a.camAngle, c.angle);
        // The correction applies from this very read: the reference reads 1 g.
        if (c.sample0.z != 0) {
            EXPECT_EQ(rd.x[1], 0);
            EXPECT_EQ(rd.y[1], 0);
            EXPECT_EQ(rd.z[1], 1000);
        }
    }
    EXPECT_EQ(beeps(), std::vector<std::string>(std::size(cases), "100/100"));
}

TEST_F(GsnrThreadTest, AShortPressWithoutCalibrationIsOnlyConsumed) {
    start();
    for (int selfAdjOff = 0; selfAdjOff < 2; ++selfAdjOff) {
        g_usrcfg.selfAdj = selfAdjOff ? 0 : 1;
        gbl.powerStatus = selfAdjOff ? POWER_STATUS_FULL : POWER_STATUS_EMPTY;
        gblSetKey(0, KEY_RST_SHORT);
        process({{-500, 0, 866}});
        EXPECT_EQ(gblGetKeyRst(), 0);
    }
    EXPECT_FALSE(exists(kAngleFile));
    EXPECT_TRUE(beeps().empty());
    // A long press is the control thread's.
    gblSetKey(0, KEY_RST_LONG);
    process({kRest});
    EXPECT_EQ(gblGetKeyRst(), KEY_RST_LONG);
}

TEST_F(GsnrThreadTest, AngleFileIsCheckedBeforeItCorrects) {
    struct Case {
        const char* content;
        int result, angle;
    };
    const Case cases[] = {
        {"1, 30, 500, 0, 866, 0.866025, 0.500000", 0, 30},
        {"1, -60, 0, 0, 1000, 0.500000, -0.866025", 0, 45},
        {"1, 0, 0, 2001, 1000, 1.000000, 0.000000", -1, 0},
        {"1, 0, 0, 0, 1000, 1.000000", -1, 0},
        {"1, 0, 0, 0, 1000, 1.000000, 0.000000, 7", -1, 0},
        {"1, 0, 0, 0, 1000, nan, 0.000000", -1, 0},
        {"1, 0, 0, 0, 1000, 2.000000, 0.000000", -1, 0},
        {"1, 0, 0, 0, 1000, 0.500000, 0.500000", -1, 0},
        {"1, 0, 0, 0, 99999999999, 1.000000, 0.000000", -1, 0},
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        write(kAngleFile, c.content);
        ANGLE_INFO a{};
        EXPECT_EQ(ReadAngleInfo(&a), c.result);
        if (c.result == 0) {
            EXPECT_EQ(a.camAngle, c.angle);
        }
    }
    std::filesystem::remove(host(kAngleFile));
    ANGLE_INFO a{};
    EXPECT_EQ(ReadAngleInfo(&a), -1);

    // At the start an unusable file means no correction.
    write(kAngleFile, "1, 0, 0, 0, 1000, 1e30, 0.000000");
    gbl.angleInfo.adjust = 1;
    testing::internal::CaptureStderr();
    start();
    EXPECT_EQ(CountIn(testing::internal::GetCapturedStderr(), "There is no CAM ANGLE INFO.... ignore"), 1);
    gblGetAngleInfo(&a);
    EXPECT_EQ(a.adjust, 0);
    gsnr_read_t rd = stream_.next({{-500, 0, 866}});
    GSnrProcessRead(&rd);
    EXPECT_EQ(rd.x[0], -500);
}

TEST_F(GsnrThreadTest, ClearAngleMarkerRemovesAllThreeFiles) {
    write(kAngleFile, "1, 30, 500, 0, 866, 0.866025, 0.500000");
    write("/media/mmcblk0p1/config/angle_info.ini", "1, 30, 500, 0, 866, 0.866025, 0.500000");
    write("/media/mmcblk0p1/clear_angle", "");
    testing::internal::CaptureStderr();
    start();
    EXPECT_EQ(CountIn(testing::internal::GetCapturedStderr(), "Clear CAM ANGLE INFO....."), 1);
    EXPECT_FALSE(exists(kAngleFile));
    EXPECT_FALSE(exists("/media/mmcblk0p1/config/angle_info.ini"));
    EXPECT_FALSE(exists("/media/mmcblk0p1/clear_angle"));
    ANGLE_INFO a{};
    gblGetAngleInfo(&a);
    EXPECT_EQ(a.adjust, 0);
}

TEST_F(GsnrThreadTest, CorrectedValuesGoToSaveGValueAndAValueASecondToTheLog) {
    write("/media/mmcblk0p1/save_g_value.txt", "old contents\n");
    write(kAngleFile, "1, 0, 0, 20, 1000, 1.000000, 0.000000");  // only y - 20
    start();
    // Three samples in second 12:00:09, then the next second.
    stream_.jumpTo(board::fromUs(board::toUs({kStartTime.tv_sec + 10, 0}) - 3 * 50000 / 9));
    process({{0, 20, 1000}, {400, 20, 1000}, {-500, 20, 1000},  // second 9
             {-100, 20, 1000}, {-900, 20, 1000}, {-500, 20, 1000}, {-500, 20, 1000},
             {-500, 20, 1000}, {-500, 20, 1000}});
    int x = 0, y = 0, z = 0;
    timeval t{};
    gblGetGsnrLogData(&x, &y, &z, &t);
    // The farthest from the value published before (0), stamped with the
    // first sample of the next second.
    EXPECT_EQ(x, -500);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 1000);
    EXPECT_EQ(t.tv_sec, kStartTime.tv_sec + 10);
    EXPECT_EQ(t.tv_usec, 0);
    // In second 10, -100 and -900 lie equally far from -500: the later wins.
    stream_.jumpTo({kStartTime.tv_sec + 11, 0});
    process({kRest});
    gblGetGsnrLogData(&x, &y, &z, &t);
    EXPECT_EQ(x, -900);
    GSnrEnd();
    const std::string lines = read("/media/mmcblk0p1/save_g_value.txt");
    EXPECT_EQ(lines.substr(0, lines.find('\n', lines.find('\n') + 1) + 1),
              "1367409609, 0, 0, 1000\n1367409609, 400, 0, 1000\n");
    EXPECT_EQ(CountIn(lines, "\n"), 18);
}

TEST_F(GsnrThreadTest, ContinuousTestTrigger) {
    write("/media/mmcblk0p1/cont_trigger.txt", "2\n");
    start();
    const auto at = [this](int sec) {
        stream_.jumpTo({kStartTime.tv_sec + sec, 0});
        process({kRest});
    };
    at(0);  // the reference second
    at(119);
    EXPECT_FALSE(gblCheckNewTrigger());
    at(120);
    int value = 0, level = 0;
    timeval t{};
    ASSERT_TRUE(TakeGsensorTrigger(&value, &level, &t));
    EXPECT_EQ(value, 64);
    EXPECT_EQ(level, 6);
    EXPECT_EQ(t.tv_sec, kStartTime.tv_sec + 120);
    EXPECT_EQ(gTriggerOn.load(), 1);
    timeval prev{};
    gblGetPrevTriggerTime(&prev);
    EXPECT_EQ(prev.tv_sec, 0) << "the previous-trigger time is not the test trigger's";
    // Not while the power-up is EMPTY or a trigger waits.
    gbl.powerStatus = POWER_STATUS_EMPTY;
    at(240);
    EXPECT_FALSE(gblCheckNewTrigger());
    gbl.powerStatus = POWER_STATUS_NORMAL;
    gblSetNewTrigger({kStartTime.tv_sec + 241, 0}, 0x300, 0x400, 0);
    at(241);
    gblClearTrigger();
    at(242);
    ASSERT_TRUE(TakeGsensorTrigger(nullptr, nullptr, &t));
    EXPECT_EQ(t.tv_sec, kStartTime.tv_sec + 242);
    at(361);
    EXPECT_FALSE(gblCheckNewTrigger());
    at(362);
    EXPECT_TRUE(TakeGsensorTrigger());
}

TEST_F(GsnrThreadTest, NoContinuousTestTriggerWithoutAPositiveNumber) {
    for (const char* content : {"0", "-3", "99999999999", "x"}) {
        SCOPED_TRACE(content);
        write("/media/mmcblk0p1/cont_trigger.txt", content);
        start();
        stream_.jumpTo(kStartTime);
        process({kRest});
        stream_.jumpTo({kStartTime.tv_sec + 200000, 0});
        process({kRest});
        EXPECT_FALSE(gblCheckNewTrigger());
        GSnrEnd();
    }
}

TEST_F(GsnrThreadTest, SpeedSetsSeeMagnitudes) {
    // Simple: z at -1 g is 2 g from the resting average and shocks Z.
    start();
    process(Repeat(kRest, 108) + Repeat({0, 0, -1000}, 2));
    EXPECT_TRUE(TakeGsensorTrigger());
    GSnrEnd();
    // Speed sets: the same samples are 1 g, the resting level.
    g_usrcfg.gsSpeed = 1;
    start();
    stream_.jumpTo({kStartTime.tv_sec + 10, 0});
    process(Repeat(kRest, 108));
    gsnr_read_t rd = stream_.next({{0, 0, -1000}, {0, 0, -1000}});
    GSnrProcessRead(&rd);
    EXPECT_FALSE(gblCheckNewTrigger());
    EXPECT_EQ(rd.z[0], 1000);
    rd = stream_.next({{-32768, 32767, 0}});
    GSnrProcessRead(&rd);
    EXPECT_EQ(rd.x[0], 32767);  // |-32768| saturates
}

TEST_F(GsnrThreadTest, GatesStopTheDetectionAndItsRings) {
    struct Case {
        const char* name;
        void (*close)();
    };
    const Case cases[] = {
        {"G-sensor folder full", [] { gblSetGsnrFull(1); }},
        {"event recording off", [] { g_usrcfg.useTriggerEvent = 0; }},
        {"closing", [] { gblSetQuit(1); }},
        {"fatal error", [] { gblSetFatalErrorCode(ERROR_CODE_SW_WDT); }},
        {"battery low", [] { gbl.batteryLowPwrOff = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitGlobalData();
        gbl.quit = 2;
        g_usrcfg.useTriggerEvent = 1;
        g_usrcfg.parking_mode = 1;
        gRecMode = 0;
        start();
        c.close();
        // The rings are fed only behind the gates: no shock, and no parking
        // either, however long the board rests.
        process(Repeat(kRest, 30100) + Repeat({5000, 0, 1000}, 9));
        EXPECT_FALSE(gblCheckNewTrigger());
        EXPECT_EQ(gRecMode.load(), 0);
        GSnrEnd();
    }
}

TEST_F(GsnrThreadTest, OutsideRecordModeNothingIsEvaluatedAndTheSetsReloadOnReturn) {
    testing::internal::CaptureStderr();
    start();
    gblSetUIMode(UI_MODE_PLAYBACK);
    process(Repeat(kRest, 108) + Repeat({5000, 0, 1000}, 9));
    EXPECT_FALSE(gblCheckNewTrigger());
    gblSetUIMode(UI_MODE_RECORD);
    process(Repeat(kRest, 108) + Repeat({5000, 0, 1000}, 9));
    EXPECT_TRUE(gblCheckNewTrigger());
    EXPECT_EQ(CountIn(testing::internal::GetCapturedStderr(), "G-Sensor Trigger Simple Level"), 1);
}

TEST_F(GsnrThreadTest, ZeroSamplesAreReportedOnceAndTheResetFlagIsCleared) {
    start();
    gblSetResetGsnrTrgTime(1);
    testing::internal::CaptureStderr();
    process({kRest, {0, 0, 0}, {0, 0, 0}});
    process({{0, 0, 0}});
    EXPECT_EQ(CountIn(testing::internal::GetCapturedStderr(), "Error!!! G-Sensor Chip"), 1);
    EXPECT_EQ(gblGetResetGsnrTrgTime(), 0);
}

TEST_F(GsnrThreadTest, DuplicateReadsCountTwiceButStayContained) {
    // A driver that hands every set over twice: the duplicate is counted
    // like fresh samples (parking after the same number of reads, so half
    // the time), and a run within one read is not lengthened by it.
    g_usrcfg.parking_mode = 1;
    start();
    int delivered = 0;
    while (gRecMode.load() == 0 && delivered < 4000) {
        gsnr_read_t rd = stream_.next({kRest});
        for (int copy = 0; copy < 2 && gRecMode.load() == 0; ++copy, ++delivered) {
            gsnr_read_t dup = rd;
            GSnrProcessRead(&dup);
        }
    }
    EXPECT_EQ(delivered, 3346);
    EXPECT_EQ(stream_.samples(), 1673 * 9);
    // Y shocks need 7 samples: 4 at the end of a read, twice, are two runs.
    const Xyz y{0, 700, 1000};
    gsnr_read_t rd = stream_.next({kRest, kRest, kRest, kRest, kRest, y, y, y, y});
    for (int copy = 0; copy < 2; ++copy) {
        gsnr_read_t dup = rd;
        GSnrProcessRead(&dup);
    }
    EXPECT_FALSE(gblCheckNewTrigger());
}

}  // namespace
