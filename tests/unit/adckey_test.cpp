#include "core/adckey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "board/watchdog.h"
#include "board_io.h"

namespace {

class KeyTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        gblSetKey(0, 0);
    }
};

// Polls the reset key `held` times while pressed, then once released.
int resetPressFor(int held) {
    int r = -1;
    for (int i = 0; i < held; ++i) {
        vboard::WriteKey(board::root(), GPIO_NUM_KEY_RESET, true);
        ReadKeyRst(&r);
        if (r != 0) return -r;  // nothing may be reported while held
    }
    vboard::WriteKey(board::root(), GPIO_NUM_KEY_RESET, false);
    ReadKeyRst(&r);
    return r;
}

TEST_F(KeyTest, ResetKeyIsTakenOnReleaseByItsPollCount) {
    const struct {
        int polls, result;
    } cases[] = {{0, 0}, {1, 50000}, {59, 50000}, {60, 3000000}, {100, 3000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.polls);
        gblClearKeyRst();
        EXPECT_EQ(resetPressFor(c.polls), c.result);
    }
}

TEST_F(KeyTest, ResetKeyHeldForeverReportsNothing) {
    pressKey(GPIO_NUM_KEY_RESET, true);
    int r = -1;
    for (int i = 0; i < 500; ++i) {
        ReadKeyRst(&r);
        ASSERT_EQ(r, 0);
    }
}

TEST_F(KeyTest, StoredResultBlocksTheResetKeyUntilCleared) {
    gblSetKey(0, KEY_RST_LONG);
    // A short press while the long one is stored is not read at all.
    int r = -1;
    for (bool pressed : {true, true, true, false}) {
        pressKey(GPIO_NUM_KEY_RESET, pressed);
        ReadKeyRst(&r);
        EXPECT_EQ(r, KEY_RST_LONG);
    }
    gblClearKeyRst();
    ReadKeyRst(&r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(resetPressFor(2), KEY_RST_SHORT);
}

TEST_F(KeyTest, RecordKeyGivesOnePressPerPressAndKeepsAnUnhandledOne) {
    int k = -1, presses = 0;
    for (int round = 0; round < 2; ++round) {
        pressKey(GPIO_NUM_KEY_RECORD, true);
        for (int i = 0; i < 10; ++i) {
            ReadKeyRec(&k);
            presses += k;
        }
        pressKey(GPIO_NUM_KEY_RECORD, false);
        ReadKeyRec(&k);
        presses += k;
    }
    EXPECT_EQ(presses, 2);
    // A press stored and not yet handled stays reported.
    gblSetKey(1, 0);
    ReadKeyRec(&k);
    EXPECT_EQ(k, 1);
}

// An unreadable level is never a pressed key.
TEST_F(KeyTest, GpioValueTable) {
    const std::string value = "/sys/class/gpio/gpio70/value";
    const struct {
        const char* content;  // nullptr: no file
        int level;
    } cases[] = {{"0\n", 0}, {"1\n", 1}, {"0", 0}, {"", -1}, {"\n", -1}, {"x", -1}, {nullptr, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(missing)");
        if (c.content)
            write(value, c.content);
        else
            std::filesystem::remove(host(value));
        EXPECT_EQ(ReadGpioValue(GPIO_NUM_KEY_RESET), c.level);
        int r = -1;
        ReadKeyRst(&r);
        ReadKeyRst(&r);
        EXPECT_EQ(r, 0);
        // Two polls of a pressed key make a short press; anything else none.
        EXPECT_EQ(resetPressFor(0), c.level == 0 ? KEY_RST_SHORT : 0);
    }
}

TEST_F(KeyTest, OpenAndCloseGpioLines) {
    clock_.setAutoAdvance(true);
    const int64_t t0 = clock_.monoNowUs();
    const struct {
        int inOut, value;
        const char* direction;
    } cases[] = {{0, 1, "in"}, {1, 1, "high"}, {1, 0, "low"}, {1, 7, "out"}};
    for (const auto& c : cases) {
        EXPECT_EQ(OpenGpioHandle2(GPIO_NUM_KEY_RECORD, c.inOut, c.value), 0);
        EXPECT_EQ(read("/sys/class/gpio/gpio69/direction"), c.direction);
    }
    EXPECT_EQ(read("/sys/class/gpio/export"), "69");
    EXPECT_EQ(clock_.monoNowUs() - t0, 4 * 100000);  // 50 ms after each write
    EXPECT_EQ(CloseGpioHandle2(GPIO_NUM_KEY_RECORD), 0);
    EXPECT_EQ(read("/sys/class/gpio/unexport"), "69");
    EXPECT_EQ(WriteGpioValue(GPIO_NUM_KEY_RECORD, 1), 0);
    EXPECT_EQ(ReadGpioValue(GPIO_NUM_KEY_RECORD), 1);

    // A line without its files cannot be opened.
    EXPECT_EQ(OpenGpioHandle2(12, 0, 0), -1);
    std::filesystem::remove(host("/sys/class/gpio/export"));
    std::filesystem::remove(host("/sys/class/gpio/unexport"));
    EXPECT_EQ(OpenGpioHandle2(GPIO_NUM_KEY_RECORD, 0, 0), -1);
    EXPECT_EQ(CloseGpioHandle2(GPIO_NUM_KEY_RECORD), -1);
}

TEST_F(KeyTest, AdcRegisters) {
    Adc_t a{-1, nullptr};
    int dc = -1, bat = -1, scap = -1;
    EXPECT_EQ(Adc_Read(&a, &dc, &bat, &scap), -1);  // not open: no reading
    EXPECT_EQ(dc + bat + scap, 0);

    ASSERT_EQ(Adc_Open(&a, 0xFFFF, 0x15), 0);
    const std::string regs = read("/dev/davinci_adc");
    ASSERT_EQ(regs.size(), sizeof(DM365_ADC_REG_t));
    auto word = [&](const std::string& r, size_t at) {
        uint32_t w;
        std::memcpy(&w, r.data() + at, 4);
        return w;
    };
    EXPECT_EQ(word(regs, 3092), 0x15u);    // CHSEL
    EXPECT_EQ(word(regs, 3088), 0xFFFFu);  // SETDIV
    EXPECT_EQ(word(regs, 3072), 3u);       // ADCTL: converting
    for (int ch = 0; ch < NUM_ADC_CH; ++ch) vboard::WriteAdc(root_, ch, 100 + ch);
    EXPECT_EQ(Adc_Read(&a, &dc, &bat, &scap), 0);
    EXPECT_EQ(dc, 104);
    EXPECT_EQ(bat, 100);
    EXPECT_EQ(scap, 102);
    vboard::WriteAdc(root_, ADC_CH_DC, 850);
    Adc_Read(&a, &dc, &bat, &scap);
    EXPECT_EQ(dc, 850);

    Adc_Close(&a);
    EXPECT_EQ(a.fd, -1);
    EXPECT_EQ(word(read("/dev/davinci_adc"), 3072), 0u);
    EXPECT_EQ(Adc_Read(&a, &dc, &bat, &scap), -1);

    std::filesystem::remove(host("/dev/davinci_adc"));
    EXPECT_EQ(Adc_Open(&a, 0xFFFF, 0x15), -1);
    EXPECT_EQ(a.fd, -1);
}

// A clock that moves only when the code under test sleeps (as the manual
// clock with auto-advance does) and then sets the board's inputs for the new
// time, so a key can be pressed and released at chosen times of a wait.
class ScriptedClock : public board::Clock {
public:
    explicit ScriptedClock(std::function<void(int64_t ms)> inputsAt) : inputsAt_(std::move(inputsAt)) {}
    timeval wallNow() override { return board::fromUs(int64_t(1367409600) * 1000000 + us_); }
    int setWall(const timeval&) override { return -1; }
    int64_t monoNowUs() override { return us_; }
    void sleepUs(int64_t us) override {
        us_ += us;
        inputsAt_(us_ / 1000);
    }
    bool waitFor(std::unique_lock<std::mutex>&, std::condition_variable&, int64_t timeoutUs,
                 const std::function<bool()>& pred) override {
        sleepUs(timeoutUs);
        return pred();
    }

private:
    int64_t us_ = 0;
    std::function<void(int64_t)> inputsAt_;
};

using ResetWaitTest = BoardIoTest;

TEST_F(ResetWaitTest, WaitsForAThreeSecondPressAndRelease) {
    // Held for 29 polls (0.6-3.4 s) and released: the wait goes on. Then held
    // for 30 polls (4.1-7.0 s) and released: taken at 7.1 s.
    ScriptedClock clk([this](int64_t ms) {
        pressKey(GPIO_NUM_KEY_RESET, (ms > 500 && ms <= 3400) || (ms > 4000 && ms <= 7000));
    });
    board::setClock(&clk);
    ASSERT_EQ(OpenBuzzer(), 0);
    CheckResetPressed();
    CloseBuzzer();
    EXPECT_EQ(gblGetReboot(), 1);
    EXPECT_EQ(clk.monoNowUs(), 8100000);  // 1 s after the release was seen
    const std::string beepLog = read("/vboard/buzzer.log");
    EXPECT_NE(beepLog.find("1367409607.100000 pattern 100/300 100/300"), std::string::npos);
    EXPECT_EQ(beeps(), std::vector<std::string>{"100/300 100/300"});
    EXPECT_EQ(blue(), "on");
    EXPECT_EQ(red(), "off");
    board::setClock(&clock_);
}

TEST_F(ResetWaitTest, KeepsTheWatchdogAliveEvery101stPollWhileItIsOpen) {
    clock_.setAutoAdvance(true);
    int pressedUs = 0;
    for (int pass = 1; pass <= 202; ++pass) EXPECT_EQ(CheckResetPoll(pass, &pressedUs), 0);
    EXPECT_TRUE(vboard::DeviceRequests("watchdog").empty());  // closed: none
    fd_wdt = board::WatchdogOpen();
    ASSERT_GT(fd_wdt, 0);
    for (int pass = 1; pass <= 202; ++pass) CheckResetPoll(pass, &pressedUs);
    EXPECT_EQ(vboard::DeviceRequests("watchdog"),
              (std::vector<std::string>{"open", "keepalive", "keepalive"}));
    board::WatchdogClose(fd_wdt);
    fd_wdt = -1;
}

}  // namespace
