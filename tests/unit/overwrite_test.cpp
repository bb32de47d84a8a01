#include "recording/overwrite.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board_io.h"
#include "core/orlin.h"
#include "recording/storagemgr.h"

namespace {

// The overwrite thread's passes on the manual clock: each poll's sleep moves
// the clock.
class OverwriteTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        for (const char* d : {"normal", "recsw", "gsnr", "log", "config"})
            std::filesystem::create_directories(host(std::string("/media/mmcblk0p1/") + d));
        SetDefaultParameter(&g_usrcfg);
        g_usrcfg.recMode = 3;
        g_usrcfg.normalOverwrite = g_usrcfg.recswOverwrite = g_usrcfg.gsnrOverwrite = 1;
        g_usrcfg.useTriggerEvent = 1;
        gbl.quit = 2;
        gbl.powerStatus = POWER_STATUS_EMPTY;
        ResetStorageManager();
        clock_.setAutoAdvance(true);
        s0_ = ws_time(nullptr);
    }
    // Polls until virtual second `sec` (from the start) has begun; returns
    // the seconds (from the start) at which a policy ran.
    std::vector<long> pollUntil(long sec) {
        std::vector<long> runs;
        while (ws_time(nullptr) < s0_ + sec)
            if (OverwritePoll()) runs.push_back(long(ws_time(nullptr) - s0_));
        return runs;
    }
    // Polls until half a second into virtual second `sec`.
    void pollIntoSecond(long sec, std::vector<long>* runs) {
        for (long r : pollUntil(sec)) runs->push_back(r);
        for (timeval now{}; ws_gettimeofday(&now) == 0 && now.tv_usec < 500000;)
            if (OverwritePoll()) runs->push_back(long(ws_time(nullptr) - s0_));
    }

    time_t s0_ = 0;
};

TEST_F(OverwriteTest, PolicyRunsOnRequestAfterPowerUpAndEveryMinute) {
    write("/version", "WS-1.2.3\n");
    write("/home/root/system/format.log", "2013-05-07 auto\n");
    write("/media/mmcblk0p1/config/time.ini", "[SET]\n");
    OverwriteStart();
    std::vector<long> runs;
    // Power EMPTY: only a closed event recording makes it run, at the next
    // second change after the request is seen.
    pollIntoSecond(10, &runs);
    gblSetCheckOverwrite(1);
    pollIntoSecond(100, &runs);
    EXPECT_EQ(gbl.checkOverwrite, 0);
    EXPECT_FALSE(exists("/media/mmcblk0p1/config/version.ini"));
    // The first second past EMPTY: the one-time work, and the count restarts.
    gblSetPowerStatus(POWER_STATUS_NORMAL);
    for (long r : pollUntil(230)) runs.push_back(r);
    // The request's run restarts the count in its own second, so the next
    // periodic run comes 59 s later, then every 60 s.
    EXPECT_EQ(runs, std::vector<long>({11, 70, 101, 160, 220}));
    EXPECT_TRUE(exists("/media/mmcblk0p1/config/version.ini"));
    EXPECT_EQ(read("/media/mmcblk0p1/config/format.log"), "2013-05-07 auto\n");
    EXPECT_FALSE(exists("/media/mmcblk0p1/config/time.ini")) << "serves one start only";
    // Once only: a new time.ini stays.
    write("/media/mmcblk0p1/config/time.ini", "[SET]\n");
    pollUntil(300);
    EXPECT_TRUE(exists("/media/mmcblk0p1/config/time.ini"));
}

TEST_F(OverwriteTest, NothingRunsWhileClosingOrWithAFatalError) {
    gblSetPowerStatus(POWER_STATUS_FULL);
    OverwriteStart();
    gblSetCheckOverwrite(1);
    for (int quit : {1, 0}) {
        gblSetQuit(quit);
        EXPECT_TRUE(pollUntil(ws_time(nullptr) - s0_ + 70).empty()) << quit;
    }
    gblSetQuit(2);
    gblSetFatalErrorCode(ERROR_CODE_SYSTEM_ERROR);
    const int64_t before = ws_mono_ms();
    EXPECT_EQ(OverwritePoll(), 0);
    EXPECT_EQ(ws_mono_ms() - before, 100) << "it idles in 100 ms steps";
    EXPECT_TRUE(pollUntil(ws_time(nullptr) - s0_ + 70).empty());
    EXPECT_EQ(gbl.checkOverwrite, 1);
    gblClearFatalErrorCode();
    EXPECT_EQ(pollUntil(ws_time(nullptr) - s0_ + 2).size(), 1u);
    EXPECT_EQ(gbl.checkOverwrite, 0);
}

// The start-up run is for settings under which nothing else asks for one.
TEST_F(OverwriteTest, StartUpRunForSettings) {
    struct Case {
        int normal, trigger, recsw, gsnr;
        bool run;
    } cases[] = {
        {1, 1, 1, 1, false}, {0, 1, 1, 1, false}, {1, 0, 0, 0, false},
        {0, 0, 1, 1, true},  {0, 1, 0, 0, true},
    };
    for (const Case& c : cases) {
        gbl.Total_SDSize = 0;
        g_usrcfg.normalOverwrite = c.normal;
        g_usrcfg.useTriggerEvent = c.trigger;
        g_usrcfg.recswOverwrite = c.recsw;
        g_usrcfg.gsnrOverwrite = c.gsnr;
        OverwriteStart();
        EXPECT_EQ(gbl.Total_SDSize != 0, c.run) << c.normal << c.trigger << c.recsw << c.gsnr;
    }
}

TEST_F(OverwriteTest, TheCardFullPatternShowsOncePerRun) {
    const auto full = [](int on) {
        gblSetNormalFull(on);
        gblSetGsnrFull(on);
        gblSetRecswFull(on);
    };
    OverwriteStart();
    full(1);
    pollUntil(2);
    EXPECT_EQ(red(), "blink 2000/2000");
    BuzzerLedCtrlEx(BZ_LED_NORMAL_REC_ON);
    full(0);
    pollUntil(4);
    full(1);
    pollUntil(6);
    EXPECT_EQ(red(), "off") << "shown once in a run";
    OverwriteStart();  // the next run
    pollUntil(8);
    EXPECT_EQ(red(), "blink 2000/2000");
}

}  // namespace
