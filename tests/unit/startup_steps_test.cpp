// The steps of the start-up and the shutdown one by one, and the ends of a
// start-up that fails: the battery thresholds, the clock from time.ini, the
// card markers, the thread start, the failed-start tail with its unmount and
// reboot, the watchdog around the format, the release order, the crash
// handler, the power-recovery wait without an ADC.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "board/shell.h"
#include "board/watchdog.h"
#include "board_io.h"
#include "core/adckey.h"
#include "core/config.h"
#include "core/orlin.h"
#include "core/sdcard.h"
#include "app/startup.h"
#include "core/util.h"
#include "kit/cmem.h"
#include "kit/host.h"
#include "media/codecmgr.h"
#include "recording/recstream.h"
#include "recording/writer.h"
#include "vboard/card.h"
#include "vboard/scenario.h"

namespace {

namespace fs = std::filesystem;

struct Rebooted {};

class StartupStepsTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        fs::remove_all(host("/media/mmcblk0p1"));
        card("");
        board::setRebootHandler([] { throw Rebooted{}; });
        clock_.setAutoAdvance(true);
    }
    void TearDown() override {
        // A release step destroys the ring lock: leave it as start-up makes
        // it for the tests that follow in this process.
        EXPECT_EQ(Mutex_Init(), 0);
        board::setRebootHandler(nullptr);
        vboard::SetShellHandler("reboot", nullptr);
        if (fd_wdt >= 0) board::WatchdogClose(fd_wdt);
        fd_wdt = -1;
        _umount(STORAGE_TYPE_SD);
        CloseBuzzer();
        Adc_Close(&adc);
        BoardIoTest::TearDown();
    }
    void card(const std::string& section) {
        write("/board.ini", "[card]\n" + section);
        vboard::PrepareCard(root_, vboard::Scenario::Load(host("/board.ini")));
    }
    void cardTree() {
        for (const char* d : {"normal", "recsw", "gsnr", "log", "config", "software"})
            fs::create_directories(host(std::string("/vboard/card/") + d));
        write("/vboard/card/config/set.ini", "[SET]\nRESOLUTION=3\n");
    }
    bool mounted() const { return fs::is_symlink(host("/media/mmcblk0p1")); }
    // RecorderMain up to its reboot; false when it returned instead.
    bool runUntilReboot() {
        try {
            RecorderMain();
        } catch (const Rebooted&) {
            return true;
        }
        return false;
    }
    static int Count(const std::vector<std::string>& lines, const std::string& line) {
        return int(std::count(lines.begin(), lines.end(), line));
    }
};

// ad_user_value.txt: nine "word number" lines in the order of the
// thresholds; a line that does not parse keeps its own threshold only.
TEST_F(StartupStepsTest, BatteryThresholdsFromTheCard) {
    struct Case {
        const char* what;
        std::string file;  // empty: none
        std::vector<int> expected;
    } cases[] = {
        {"no file", "", {945, 915, 885, 922, 898, 885, 873, 873, 863}},
        {"all nine", "a 1\nb 2\nc 3\nd 4\ne 5\nf 6\ng 7\nh 8\ni 9\n", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"a bad line in the middle", "a 1\nb x\nc 3\n\nd 4 5\ne 5\nf 6\ng 7\nh 8\n",
         {1, 915, 3, 922, 898, 5, 6, 7, 8}},
        {"an over-long word", std::string(100, 'w') + " 1\nb 2\n",
         {945, 2, 885, 922, 898, 885, 873, 873, 863}},
        {"more than nine lines", "a 1\nb 2\nc 3\nd 4\ne 5\nf 6\ng 7\nh 8\ni 9\nj 10\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"no line end at the last", "a 11\nb 12", {11, 12, 885, 922, 898, 885, 873, 873, 863}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(host("/media/mmcblk0p1/ad_user_value.txt"));
        if (!c.file.empty()) write("/media/mmcblk0p1/ad_user_value.txt", c.file);
        ReadBatteryThresholds();
        const std::vector<int> got = {gbl.adBatRecStartWithDC, gbl.adSCRecStartWithDC,
                                      gbl.adBatRecStartNoDC,   gbl.adBatIcon3,
                                      gbl.adBatIcon2,          gbl.adBatIcon1,
                                      gbl.adBatIcon0,          gbl.adBatLow,
                                      gbl.adBatShutdown};
        EXPECT_EQ(got, c.expected);
    }
}

// time.ini sets the system time and the RTC (up to 10 tries, 100 ms apart);
// language.ini gives the time offset.
TEST_F(StartupStepsTest, ClockFromTheTimeFile) {
    struct Case {
        const char* what;
        bool timeFile;
        int rtcFailures;
        int sets;  // RTC set requests seen
        const char* language;
        int offset;
    } cases[] = {
        {"no time.ini", false, 0, 0, nullptr, 0},
        {"RTC set at once", true, 0, 1, "[SET]\nTIMEOFFSET=540\n", 540},
        {"RTC set at the fourth try", true, 3, 4, nullptr, 0},
        {"RTC never set", true, 12, 10, "[SET]\nLANGUAGE=1\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock_.setWall(timeval{1367409600, 0});
        fs::remove(host("/vboard/rtc.log"));
        fs::remove(host("/home/root/system/language.ini"));
        fs::remove(host("/media/mmcblk0p1/config/time.ini"));
        if (c.timeFile) write("/media/mmcblk0p1/config/time.ini", "[SET]\nUTCTIME=2014.02.03;04:05:06\n");
        if (c.language) write("/home/root/system/language.ini", c.language);
        write("/vboard/rtc.fail", std::to_string(c.rtcFailures));
        gbl.timeOffset = 77;
        const int64_t mono0 = clock_.monoNowUs();
        SetClockFromTimeFile();
        timeval now;
        ws_gettimeofday(&now);
        const time_t expected = c.timeFile ? 1391400306 : 1367409600;
        EXPECT_GE(now.tv_sec, expected);
        EXPECT_LE(now.tv_sec, expected + 2);
        const auto rtc = vboard::DeviceRequests("rtc");
        EXPECT_EQ(Count(rtc, "set 2014-02-03 04:05:06") + Count(rtc, "failed (injected)"), c.sets);
        EXPECT_EQ(Count(rtc, "set 2014-02-03 04:05:06"), c.rtcFailures < c.sets ? 1 : 0);
        // 100 ms between the tries.
        EXPECT_GE(clock_.monoNowUs() - mono0, int64_t(std::max(0, c.sets - 1)) * 100000);
        EXPECT_EQ(gbl.timeOffset, c.offset);
    }
}

TEST_F(StartupStepsTest, CardMarkers) {
    ReadCardMarkers();
    SetGlobalConfig(0);
    EXPECT_EQ(gbl.agcTest, 0);
    EXPECT_EQ(gblGetHideUI(), 0);
    write("/media/mmcblk0p1/test_agc", "");
    write("/media/mmcblk0p1/no_ui", "");
    ReadCardMarkers();
    SetGlobalConfig(0);
    EXPECT_EQ(gbl.agcTest, 1);
    EXPECT_EQ(gblGetHideUI(), 1);
}

// A thread that cannot be created is a system error and no later thread
// starts.
TEST_F(StartupStepsTest, FailedThreadCreationStopsTheLaterThreads) {
    static int calls;
    calls = 0;
    testing::internal::CaptureStderr();
    StartThreads([](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
        ++calls;
        return EAGAIN;
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 1);
    EXPECT_NE(err.find("Failed to pthread_create()... Ctrl thread, 11"), std::string::npos) << err;
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SYSTEM_ERROR);
    EXPECT_EQ(gblGetQuit(), 1);
}

// A start-up whose card is not fit ends in a reboot: with BEEPERROR -1 (the
// default) the card is unmounted; with the no-card pattern it is not. A
// missing watchdog is tolerated on the way.
TEST_F(StartupStepsTest, FailedStartEndsInAReboot) {
    struct Case {
        const char* what;
        const char* flashSettings;
        bool watchdog;
        bool mountedAtReboot;
        bool noCardPattern;
    } cases[] = {
        {"card too small, BEEPERROR -1", "[SET]\nRESOLUTION=3\n", true, false, false},
        {"card too small, BEEPERROR 5", "[SET]\nBEEPERROR=5\n", true, true, true},
        {"no watchdog", "[SET]\nRESOLUTION=3\n", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        card("size_kib = 3499999\n");
        cardTree();
        write("/home/root/system/set.ini", c.flashSettings);
        if (!c.watchdog) fs::remove(host("/dev/watchdog"));
        bool mountedAtReboot = false;
        vboard::SetShellHandler("reboot", [&](const std::vector<std::string>&) {
            mountedAtReboot = mounted();
            board::Reboot();
            return 0;
        });
        testing::internal::CaptureStderr();
        EXPECT_TRUE(runUntilReboot());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mountedAtReboot, c.mountedAtReboot);
        EXPECT_EQ(!beeps().empty() && beeps().back() == "5000/1000", c.noCardPattern);
        const auto wdt = vboard::DeviceRequests("watchdog");
        if (c.watchdog) {
            ASSERT_FALSE(wdt.empty());
            EXPECT_EQ(wdt.back(), "close") << "the last keep-alive and the close before the reboot";
            EXPECT_EQ(wdt[wdt.size() - 2], "keepalive");
        } else {
            EXPECT_NE(err.find("WDT(/dev/watchdog) device open fail"), std::string::npos);
            EXPECT_TRUE(wdt.empty());
        }
    }
}

// "reboot -f" that comes back: the watchdog is armed again and left open,
// never fed, so that it resets the board.
TEST_F(StartupStepsTest, RebootThatComesBackLeavesTheWatchdogArmed) {
    card("size_kib = 3499999\n");
    cardTree();
    vboard::SetShellHandler("reboot", [](const std::vector<std::string>&) { return 0; });
    int fdAtReboot = -1;
    board::setRebootHandler([&] {
        fdAtReboot = fd_wdt;
        throw Rebooted{};
    });
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runUntilReboot());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("reboot -f came back"), std::string::npos);
    EXPECT_GE(fdAtReboot, 0) << "the watchdog is open";
    const auto wdt = vboard::DeviceRequests("watchdog");
    ASSERT_GE(wdt.size(), 3u);
    EXPECT_EQ(wdt[wdt.size() - 3], "close") << "closed for the reboot first";
    EXPECT_EQ(wdt[wdt.size() - 2], "open");
    EXPECT_EQ(wdt.back(), "enable") << "then armed again, with no keep-alive after";
}

// The format is framed by watchdog keep-alives; a rebuild that fails after
// the format (the card does not mount) ends the start-up as a failed
// format and keeps the settings of flash.
TEST_F(StartupStepsTest, KeepAlivesAroundTheFormatAndARebuildFailingAfterIt) {
    cardTree();
    fd_wdt = board::WatchdogOpen();
    ASSERT_GE(fd_wdt, 0);
    int keepAlivesAtFormat = -1;
    vboard::SetShellHandler("mkdosfs", [&](const std::vector<std::string>&) {
        keepAlivesAtFormat = Count(vboard::DeviceRequests("watchdog"), "keepalive");
        card("partition_mounts = 0\ndevice_mounts = 0\n");  // the card fails right after
        return 0;
    });
    write("/home/root/do_format", "3");
    write("/home/root/system/set.ini", "[SET]\nRESOLUTION=5\n");
    EXPECT_EQ(InitRecorder(), -1);
    vboard::SetShellHandler("mkdosfs", nullptr);
    EXPECT_EQ(keepAlivesAtFormat, 1) << "a keep-alive just before the format";
    EXPECT_EQ(Count(vboard::DeviceRequests("watchdog"), "keepalive"), 2) << "and one after it";
    EXPECT_FALSE(mounted());
    EXPECT_EQ(read("/home/root/system/set.ini"), "[SET]\nRESOLUTION=5\n");
    EXPECT_EQ(read("/home/root/do_format"), "3") << "counted again by the failed-start tail";
}

// The shutdown's release order around "sync": the card unmounted, the
// stream buffers and the block freed, the codec engine and the watchdog
// still open; then the engine closed and the watchdog fed once and closed.
TEST_F(StartupStepsTest, ReleaseOrder) {
    cardTree();
    ASSERT_EQ(_mount(STORAGE_TYPE_SD), 0);
    ASSERT_EQ(OpenRecordBuffer(), 0);
    kit::resetHost();
    OpenCodecAndMemory();
    ASSERT_NE(g_CMEMBuffer, nullptr);
    ASSERT_NE(g_hEngine, nullptr);
    fd_wdt = board::WatchdogOpen();
    bool synced = false;
    vboard::SetShellHandler("sync", [&](const std::vector<std::string>&) {
        synced = true;
        EXPECT_FALSE(mounted());
        EXPECT_EQ(pDataBuffer[0], nullptr);
        EXPECT_EQ(g_CMEMBuffer, nullptr);
        EXPECT_NE(g_hEngine, nullptr);
        EXPECT_GE(fd_wdt, 0);
        EXPECT_EQ(blue(), "off") << "the power-off pattern comes first";
        return 0;
    });
    ReleaseAll();
    vboard::SetShellHandler("sync", nullptr);
    EXPECT_TRUE(synced);
    EXPECT_EQ(g_hEngine, nullptr);
    EXPECT_EQ(fd_wdt, -1);
    const auto wdt = vboard::DeviceRequests("watchdog");
    ASSERT_GE(wdt.size(), 2u);
    EXPECT_EQ(wdt[wdt.size() - 2], "keepalive");
    EXPECT_EQ(wdt.back(), "close");
}

// Without the contiguous block no ring is laid: the run ends through the
// system error, and the release after it is safe.
TEST_F(StartupStepsTest, NoRingWithoutTheContiguousBlock) {
    kit::resetHost();
    kit::failNext(kit::Op::CmemAlloc);
    SetupSharedBuffer(&g_AudioBuffer, nullptr, 0, 0, 31);
    testing::internal::CaptureStderr();
    OpenCodecAndMemory();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed CMEM_alloc(g_CMEMBuffer)"),
              std::string::npos);
    EXPECT_EQ(g_CMEMBuffer, nullptr);
    EXPECT_EQ(g_AudioBuffer.pBufBase, nullptr);
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SYSTEM_ERROR);
    ReleaseAll();
}

// Waiting for the power to return without an ADC: the board reboots at once.
TEST_F(StartupStepsTest, PowerRecoveryWithoutAnAdcRebootsAtOnce) {
    adc.fd = -1;
    vboard::SetShellHandler("reboot", [](const std::vector<std::string>&) {
        board::Reboot();
        return 0;
    });
    const int64_t t0 = clock_.monoNowUs();
    EXPECT_THROW(CheckPowerRecovery(), Rebooted);
    EXPECT_LE(clock_.monoNowUs() - t0, 100000) << "one 100 ms wait";
}

// The crash handler prints the stack with async-signal-safe calls and ends
// the process with 255.
TEST_F(StartupStepsTest, CrashHandlerPrintsTheStackAndEnds) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipefd[1], STDERR_FILENO);
        alarm(10);  // a handler that hangs fails the test instead
        InstallCrashHandler();
        raise(SIGSEGV);
        _exit(0);
    }
    close(pipefd[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(out.rfind("Obtained ", 0), 0u) << out;
    EXPECT_NE(out.find(" stack frames.\n"), std::string::npos) << out;
}

// Once installed, the handler's backtrace allocates nothing: a crash inside
// malloc does not hang in the handler. (Measured in a fresh process; the
// sanitizers' allocators keep no such figures.)
TEST_F(StartupStepsTest, CrashHandlersBacktraceAllocatesNothing) {
#ifdef WS_SANITIZED
    GTEST_SKIP() << "mallinfo2 counts nothing under a sanitizer";
#else
#ifndef WS_UNDER_EMULATOR
    // A user-mode emulator cannot run the binary again for a threadsafe
    // death test; there the child is forked.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    EXPECT_EXIT(
        {
            InstallCrashHandler();
            void* frames[20];
            const size_t before = mallinfo2().uordblks;
            backtrace(frames, 20);
            _exit(mallinfo2().uordblks == before ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
