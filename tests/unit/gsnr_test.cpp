#include "sensors/gsnr.h"

#include <gtest/gtest.h>

namespace {

// One second of GPS input as the timer's speed class sees it.
struct Second {
    bool newRecord;  // the GPS thread decoded a record in this second
    int fix;
    unsigned speed;
    int classAfter;  // g_hystMode after CheckHystMode
};

void run(const std::vector<Second>& seconds) {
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

}  // namespace
