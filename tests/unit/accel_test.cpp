// The virtual board's accelerometer and its G-sensor device.
#include "vboard/accel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "board/gsensor.h"
#include "test_board.h"
#include "vboard/devices.h"
#include "vboard/inputs.h"

namespace {

bool Eq(const gsnr_sample_t& a, const gsnr_sample_t& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
std::string Text(const gsnr_sample_t& v) {
    return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
}

class AccelTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        vboard::MakeBoardFiles(root_);
        // Each test starts with no scenario second in the environment, so the model's time is not
        // shifted by a value an earlier test left behind.
        unsetenv("WAYSCRIBE_SCENARIO_SECOND");
    }
    // Writes the given lines as the [gsensor] section of /board.ini and, if given, the CSV at
    // /vboard/accel.csv, then builds the model from them. With no CSV the file is not written, but
    // its path is still passed.
    vboard::Accelerometer model(const std::string& gsensor, const std::string& csv = "") {
        write("/board.ini", "[gsensor]\n" + gsensor);
        if (!csv.empty()) write("/vboard/accel.csv", csv);
        return vboard::Accelerometer(vboard::Scenario::Load(host("/board.ini")),
                                     host("/vboard/accel.csv"));
    }
    // Compares all three axes and reports both samples as "x,y,z" when they differ.
    void expectAt(const vboard::Accelerometer& m, double sec, gsnr_sample_t want) {
        const gsnr_sample_t got = m.sampleAt(sec);
        EXPECT_TRUE(Eq(got, want)) << "at " << sec << " s: " << Text(got) << ", not " << Text(want);
    }
};

TEST_F(AccelTest, RestOnTheMountingAxisPlusTheScenarioMotion) {
    testing::internal::CaptureStderr();
    // A shock entry reads second:axis:mG:seconds. The test expects three entries to be skipped
    // with a stderr note: the -40000 one, the unknown axis q, and the one missing its duration.
    const vboard::Accelerometer m = model(
        "mount = -x\n"
        "shock = 10:y:1500:0.2, 10.1:y:100:1, 12:x:-40000:1, 13:q:5:1, 14:z:5\n"
        "braking = 20:x:-450:1.5\n"
        "steering = 20.5:y:380:2\n"
        "tilt = 30:z:600:2\n"
        "zero = 40:1\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[gsensor] shock: ignored \"12:x:-40000:1\""), std::string::npos) << err;
    EXPECT_NE(err.find("ignored \"13:q:5:1\""), std::string::npos);
    EXPECT_NE(err.find("ignored \"14:z:5\""), std::string::npos);
    expectAt(m, 0, {-1000, 0, 0});
    expectAt(m, 9.999, {-1000, 0, 0});
    // With mount = -x, rest is -1000 on x. The 0.2 s shock of 1500 and the 1 s shock of 100
    // overlap at 10.15, giving 1600; from 10.2 only the 100 is left.
    expectAt(m, 10, {-1000, 1500, 0});
    expectAt(m, 10.15, {-1000, 1600, 0});  // overlapping motion adds up
    expectAt(m, 10.2, {-1000, 100, 0});    // the end is not part of it
    // Braking of -450 on x adds to the -1000 rest, giving -1450.
    expectAt(m, 20.6, {-1450, 380, 0});
    // A tilt ramps over its duration and then holds: 600 over 2 s gives 300 after 1 s.
    expectAt(m, 31, {-1000, 0, 300});  // half way into the tilt
    expectAt(m, 90, {-1000, 0, 600});  // and it stays
    expectAt(m, 40.5, {0, 0, 0});
}

TEST_F(AccelTest, SamplesSaturateAtTheSensorsRange) {
    // The shocks alone sum to 34000 and -41000 mG, past the 16-bit range, so samples clamp at
    // 32767 and -32768.
    const vboard::Accelerometer m = model("shock = 1:z:32000:1, 1:z:2000:1, 2:z:-32000:1, 2:z:-9000:1\n");
    expectAt(m, 1.5, {0, 0, 32767});
    expectAt(m, 2.5, {0, 0, -32768});
}

TEST_F(AccelTest, CsvIsReplayedAsItStands) {
    // With a CSV the shock entry is not replayed; otherwise it would show 999 on x from second 0
    // to 99. The rows are sorted by time. Comments, blank lines, spaces and CR endings are
    // accepted, and the 40000 on the last row clamps.
    const vboard::Accelerometer m = model("csv = drive.csv\nshock = 0:x:999:99\n",
                                          "second,x,y,z\n"
                                          "# a comment\n"
                                          "2.5, 10, 20, 30\r\n"
                                          "\n"
                                          "1, -5, 0, 990\n"
                                          "4,0,0,40000");
    expectAt(m, 0.5, {0, 0, 1000});  // at rest before the first line
    expectAt(m, 1, {-5, 0, 990});    // in time order, each line holds
    expectAt(m, 2.4, {-5, 0, 990});
    expectAt(m, 3.9, {10, 20, 30});
    expectAt(m, 100, {0, 0, 32767});
}

// A CSV is whole or refused, at its first line that does not parse (the
// launcher checks the user's file with the scenario; a board's copy that
// does not read replays nothing).
TEST_F(AccelTest, CsvLinesThatDoNotParseAreRefusedWithTheirLine) {
    using namespace std::string_literals;
    // The shared tail of every refusal message; the part before it names the line number and the
    // raw line, with non-printing bytes escaped as \xNN.
    const std::string kForm = " is not second,x,y,z (numbers in mG, the second 0 or more)";
    const struct {
        std::string text;
        std::string error;  // after "<file>:"
    } cases[] = {
        {"0,1,2,3\n10,nan,0,1000\n", "2: \"10,nan,0,1000\"" + kForm},
        {"0,1,2,3\n3, 1, 2\n", "2: \"3, 1, 2\"" + kForm},
        {"0,1,2,3,4\n", "1: \"0,1,2,3,4\"" + kForm},
        {"0,1,2,3,\n", "1: \"0,1,2,3,\"" + kForm},
        {"0,1,,3\n", "1: \"0,1,,3\"" + kForm},
        {"0,1,2,3\n-1,0,0,0\n", "2: \"-1,0,0,0\"" + kForm},
        {"0,1,2,3\0junk\n"s, "1: \"0,1,2,3\\x00junk\"" + kForm},
        {"0,1,2,3\nsecond,x,y,z\n", "2: \"second,x,y,z\"" + kForm},  // a header comes first
        {"0,1e999,2,3\n", "1: \"0,1e999,2,3\"" + kForm},
        // A byte-order mark is refused, not taken for a header with the first row.
        {"\xEF\xBB\xBF" "0,1,2,3\n", "1: \"\\xEF\\xBB\\xBF0,1,2,3\"" + kForm},
        {"\xEF\xBB\xBFsecond,x,y,z\n0,1,2,3\n", "1: \"\\xEF\\xBB\\xBFsecond,x,y,z\"" + kForm},
    };
    const std::string path = host("/drive.csv");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        write("/drive.csv", c.text);
        // Starts non-empty so the test shows that a refused file leaves no rows at all.
        vboard::AccelCsv rows{{0, {}}};
        std::string error;
        EXPECT_FALSE(vboard::ReadAccelCsv(path, &rows, &error));
        EXPECT_EQ(error, path + ":" + c.error);
        EXPECT_TRUE(rows.empty());
    }
    testing::internal::CaptureStderr();
    // On the board a bad CSV is reported on stderr against the board's copy, and only rest is
    // replayed.
    const vboard::Accelerometer m = model("csv = drive.csv\n", "0,1,2,3\n1,x,y,z\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "vboard: accelerometer: " + host("/vboard/accel.csv") + ":2: \"1,x,y,z\"" + kForm + "\n");
    expectAt(m, 0.5, {0, 0, 1000});
}

// The CSV on the board is the one read with the scenario, whatever became
// of the user's file since.
TEST_F(AccelTest, LauncherWritesTheCsvReadWithTheScenarioAndCanLeaveTheSensorOut) {
    write("/scenarios/drive.csv", "0,1,2,3\n");
    write("/scenarios/s.ini", "[gsensor]\ncsv = drive.csv\n");
    vboard::Scenario sc;
    std::string error;
    ASSERT_TRUE(vboard::Scenario::Read(host("/scenarios/s.ini"), &sc, &error)) << error;
    // The user's file is removed after the scenario was read, so the board's CSV can only come
    // from the text kept at read time.
    std::filesystem::remove(host("/scenarios/drive.csv"));
    EXPECT_TRUE(vboard::PrepareAccelerometer(root_, sc));
    EXPECT_EQ(read("/vboard/accel.csv"), "0,1,2,3\n");
    EXPECT_TRUE(exists("/dev/gsensor"));
    sc = vboard::Scenario::Load(host("/scenarios/s.ini"));  // names a CSV it did not read
    sc.set("gsensor", "present", "0");
    testing::internal::CaptureStderr();
    // The freshly loaded scenario never read the CSV, so preparing fails with that note and
    // /dev/gsensor is not made.
    EXPECT_FALSE(vboard::PrepareAccelerometer(root_, sc));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "wsboard: [gsensor] csv: drive.csv: not read with the scenario\n");
    EXPECT_FALSE(exists("/dev/gsensor"));
}

TEST_F(AccelTest, MotionFollowsTheRunsMonotonicTimeNotTheWallClock) {
    write("/board.ini", "[gsensor]\nshock = 100:x:500:10\n");
    // The run starts at scenario second 95. After 4 s it is second 99, before the shock at 100, so
    // x is 0; one second later x is 500.
    setenv("WAYSCRIBE_SCENARIO_SECOND", "95", 1);  // a later run of the scenario
    vboard::ReloadAccelerometer();
    clock_.advanceUs(4000000);
    timeval now{};
    ws_gettimeofday(&now);
    EXPECT_EQ(vboard::AccelSampleAt(now).x, 0);
    EXPECT_EQ(vboard::AccelSampleAt(board::fromUs(board::toUs(now) + 1000000)).x, 500);
    // A one-hour wall-clock jump is ignored: 2 s more of monotonic time is second 101, still
    // inside the 10 s shock.
    clock_.setWall({now.tv_sec + 3600, 0});  // the recorder sets its clock
    clock_.advanceUs(2000000);
    ws_gettimeofday(&now);
    EXPECT_EQ(vboard::AccelSampleAt(now).x, 500);
    unsetenv("WAYSCRIBE_SCENARIO_SECOND");
}

TEST_F(AccelTest, DeviceHandsOverEachSetOfNineOnceAndKeepsTwoSeconds) {
    write("/board.ini", "[gsensor]\nshock = 0.5:x:700:0.3\nread_fail = 3.5:0.1\n");
    vboard::ReloadAccelerometer();
    const int fd = board::GsensorOpen();
    ASSERT_GE(fd, 0);
    gsnr_read_t rd{};
    // Reads fail with EINVAL until the timer is started.
    EXPECT_EQ(board::GsensorRead(fd, &rd), -1);
    EXPECT_EQ(errno, EINVAL) << "the timer is not running";
    timeval start{};
    ws_gettimeofday(&start);
    ASSERT_EQ(board::GsensorTimerStart(fd), 0);
    // A set of nine samples is ready every 50 ms: at 49999 µs there is none, at 50000 µs there is
    // one.
    clock_.advanceUs(49999);
    EXPECT_EQ(board::GsensorRead(fd, &rd), -1);
    EXPECT_EQ(errno, EAGAIN);
    clock_.advanceUs(1);
    ASSERT_EQ(board::GsensorRead(fd, &rd), 0);
    for (int i = 0; i < 9; ++i) {
        // Sample i is stamped i*50000/9 µs after the start in integer µs, e.g. 5555 for i = 1; z
        // holds the 1000 mG rest.
        EXPECT_EQ(board::toUs({rd.timeStamp[i].tv_sec, rd.timeStamp[i].tv_usec}),
                  board::toUs(start) + i * 50000 / 9);
        EXPECT_EQ(rd.z[i], 1000);
    }
    EXPECT_EQ(board::GsensorRead(fd, &rd), -1);
    EXPECT_EQ(errno, EAGAIN) << "a set is handed over once";
    const auto firstUs = [&rd, &start] {
        return board::toUs({rd.timeStamp[0].tv_sec, rd.timeStamp[0].tv_usec}) - board::toUs(start);
    };
    // A reader that falls behind gets the sets in order...
    clock_.advanceUs(500000);
    // At 550 ms the first pending set is the one that starts at 50 ms. The ninth read after it is
    // the set at 500 ms, which lies inside the 0.5 to 0.8 s shock of 700.
    ASSERT_EQ(board::GsensorRead(fd, &rd), 0);
    EXPECT_EQ(firstUs(), 50000);
    for (int set = 2; set < 10; ++set) ASSERT_EQ(board::GsensorRead(fd, &rd), 0);
    ASSERT_EQ(board::GsensorRead(fd, &rd), 0);
    EXPECT_EQ(firstUs(), 500000);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rd.x[i], 700);
    // ... but only the last two seconds of them (40 sets): 16 are lost here.
    clock_.advanceUs((GSNR_KEPT_SETS + 16) * 50000);
    ASSERT_EQ(board::GsensorRead(fd, &rd), 0);
    EXPECT_EQ(firstUs(), 1350000);
    while (board::GsensorRead(fd, &rd) == 0) {
    }
    // Reads within a read_fail span fail.
    clock_.advanceUs(200000);
    EXPECT_EQ(board::GsensorRead(fd, &rd), -1);
    EXPECT_EQ(errno, EIO);
    clock_.advanceUs(100000);
    EXPECT_EQ(board::GsensorRead(fd, &rd), 0);
    EXPECT_EQ(board::GsensorTimerStop(fd), 0);
    EXPECT_EQ(board::GsensorClose(fd), 0);
    // The device logs each request, an overrun with its count and gap, and each injected failure,
    // in order.
    EXPECT_EQ(vboard::DeviceRequests("gsensor"),
              (std::vector<std::string>{"open", "timer start",
                                        "overrun: 16 sets lost, no read for 2800 ms",
                                        "read failed (injected)", "timer stop", "close"}));
}

}  // namespace
