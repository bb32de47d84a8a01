// The sound device on the real libasound, through the virtual microphone:
// whole blocks paced by the feeder, overrun recovery, the buffer and period
// rules, the reset; the failures the host's devices cannot produce
// (suspend, non-blocking retries, I/O errors) through the PCM call seam.
#include "media/audio.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/unit/test_board.h"
#include "tests/unit/test_mic.h"

namespace {

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// The seam's scripted failures: the first `failures` calls answer `result`.
struct Script {
    int failures = 0;
    snd_pcm_sframes_t result = 0;
    int calls = 0;
    int resumeAgain = 0;  // resume answers -EAGAIN so often, then 0
    int resumes = 0;
};
Script g_script;

snd_pcm_sframes_t ScriptedReadi(snd_pcm_t* rc, void* buf, snd_pcm_uframes_t n) {
    ++g_script.calls;
    if (g_script.failures > 0) {
        --g_script.failures;
        return g_script.result;
    }
    return snd_pcm_readi(rc, buf, n);
}
snd_pcm_sframes_t ScriptedWritei(snd_pcm_t* rc, const void* buf, snd_pcm_uframes_t n) {
    ++g_script.calls;
    if (g_script.failures > 0) {
        --g_script.failures;
        return g_script.result;
    }
    return snd_pcm_writei(rc, buf, n);
}
int ScriptedResume(snd_pcm_t*) {
    ++g_script.resumes;
    return g_script.resumeAgain-- > 0 ? -EAGAIN : 0;
}

class AudioTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        g_script = {};
    }
    void TearDown() override {
        Sound_alsa_delete(h_);
        g_soundPcmCalls = kLibraryCalls;
        BoardTest::TearDown();
    }
    // Creates the start-up's capture device; the trace goes to err_.
    void create(const Sound_Attrs& attrs = StartupSoundAttrs()) {
        testing::internal::CaptureStderr();
        h_ = Sound_alsa_create(&attrs);
        err_ = testing::internal::GetCapturedStderr();
    }
    static constexpr SoundPcmCalls kLibraryCalls = {snd_pcm_readi, snd_pcm_writei, snd_pcm_resume};

    Sound_Handle h_ = nullptr;
    std::string err_;
    int16_t block_[800] = {};
};

TEST_F(AudioTest, AReadOf1600BytesReturns800FramesPacedByTheFeeder) {
    TestMic m(root_);
    // The feeder writes each block once its 100 ms have passed on the scaled
    // clock; it notes the virtual time of each block it wrote.
    board::ScaledClock scaled(clock_.wallNow(), 2);
    board::setClock(&scaled);
    create();
    ASSERT_NE(h_, nullptr) << err_;
    EXPECT_EQ(h_->sampleRate, 8000);
    EXPECT_EQ(h_->periodSize, 1600);
    EXPECT_NE(h_->bufSize, h_->periodSize);
    EXPECT_EQ(err_.find("E__,"), std::string::npos) << err_;

    std::mutex mu;
    std::vector<double> posted;
    std::atomic<bool> stop{false};
    const int64_t origin = ws_mono_us();
    const auto now = [origin] { return double(ws_mono_us() - origin) / 1e6; };
    std::thread feeder([&] {
        while (!stop) {
            const double t = now();
            const int n = m.mic.feedUntil(t);
            {
                std::lock_guard<std::mutex> lk(mu);
                posted.insert(posted.end(), size_t(n), t);
            }
            ws_usleep(int64_t((m.mic.nextDue(t) - t) * 1e6) + 1);
        }
    });
    std::vector<double> read;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(Sound_alsa_read(h_, block_, 1600), 1600);
        read.push_back(now());
        // 1000 Hz: every block holds the same 100 periods.
        for (int j = 0; j < 800; ++j) ASSERT_EQ(block_[j], ToneSample(1000, uint64_t(j))) << j;
    }
    stop = true;
    feeder.join();
    // Each read waited for a block of its own: the i-th read ended no
    // earlier than the i-th block was written.
    std::lock_guard<std::mutex> lk(mu);
    ASSERT_GE(posted.size(), read.size());
    for (size_t i = 0; i < read.size(); ++i) EXPECT_GE(read[i], posted[i]) << "read " << i;
}

TEST_F(AudioTest, AnOverrunIsRecoveredAndTheReadCompletes) {
    // The feeder holds its samples back from 1 s to 2 s, then delivers them
    // at once: more than the capture buffer holds.
    TestMic m(root_, {{"tone", "1000"}, {"pause", "1:1"}});
    create();
    ASSERT_NE(h_, nullptr) << err_;
    ASSERT_EQ(m.mic.feedUntil(0.1), 1);
    ASSERT_EQ(Sound_alsa_read(h_, block_, 1600), 1600);  // the stream runs
    EXPECT_EQ(m.mic.feedUntil(1.5), 0);                    // paused
    ASSERT_EQ(m.mic.feedUntil(2.0), 19);
    ASSERT_GE(m.waitingBytes() / 2, h_->bufSize);
    // The recovery discards the backlog; the read then waits for the next
    // block.
    std::thread late([&] {
        while (m.waitingBytes() != 0) std::this_thread::yield();
        m.mic.feedUntil(2.1);
    });
    testing::internal::CaptureStderr();
    const int got = Sound_alsa_read(h_, block_, 1600);
    const std::string err = testing::internal::GetCapturedStderr();
    late.join();
    EXPECT_EQ(got, 1600);
    EXPECT_NE(err.find("E__,AUDIO"), std::string::npos) << err;
    EXPECT_NE(err.find(": Recovering from underrun\n"), std::string::npos) << err;
    EXPECT_EQ(snd_pcm_state(h_->rcIn), SND_PCM_STATE_RUNNING);
    EXPECT_EQ(m.waitingBytes(), 0);
}

// The period asked for, what the device grants, and the buffer: never above
// 500 ms, never a single period.
TEST_F(AudioTest, PeriodAndBufferRules) {
    const struct {
        const char* name;
        int period;             // frames asked for
        const char* device;     // extra keys of the virtual device
        int grantedPeriod;      // 0: the creation fails
        const char* message;
    } cases[] = {
        {"start-up settings", 1600, "", 1600, nullptr},
        {"rounded period is taken", 1600, "\t\tperiod_bytes [ 1024 2048 ]\n", 1024,
         "Failed to set buffer size (1600) , got (1024) on plughw:0,0"},
        {"a 500 ms period leaves no second period", 4000, "", 0,
         "Can't use period size equal to buf size (4000 == 4000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestMic m(root_);
        vboard::WriteAlsaConfig(root_, c.device);
        Sound_Attrs attrs = StartupSoundAttrs();
        attrs.bufSize = c.period;
        const int fds = OpenDescriptors();
        create(attrs);
        if (c.message) {
            EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
        }
        if (c.grantedPeriod == 0) {
            EXPECT_EQ(h_, nullptr);
            EXPECT_NE(err_.find("Failed to init hardware param structure on plughw:0,0"),
                      std::string::npos)
                << err_;
            EXPECT_EQ(OpenDescriptors(), fds) << "the failed creation released its device";
            continue;
        }
        ASSERT_NE(h_, nullptr) << err_;
        EXPECT_EQ(h_->periodSize, c.grantedPeriod);
        EXPECT_GT(h_->bufSize, h_->periodSize);
        EXPECT_LE(int64_t(h_->bufSize) * 1000000 / h_->sampleRate, 500000);
        snd_pcm_uframes_t avail = 0, start = 0, stop = 0;
        snd_pcm_sw_params_get_avail_min(h_->swParamsIn, &avail);
        snd_pcm_sw_params_get_start_threshold(h_->swParamsIn, &start);
        snd_pcm_sw_params_get_stop_threshold(h_->swParamsIn, &stop);
        EXPECT_EQ(avail, snd_pcm_uframes_t(h_->periodSize));
        EXPECT_EQ(start, 1u) << "capture starts with the first read";
        EXPECT_EQ(stop, snd_pcm_uframes_t(h_->bufSize));
        Sound_alsa_delete(h_);
        h_ = nullptr;
    }
}

TEST_F(AudioTest, ResetDiscardsWhatWaitsAndTheStreamRestartsWithTheNextRead) {
    TestMic m(root_);
    EXPECT_EQ(Sound_alsa_reset(nullptr), -1);
    create();
    ASSERT_NE(h_, nullptr) << err_;
    m.mic.feedUntil(0.2);
    ASSERT_EQ(Sound_alsa_read(h_, block_, 1600), 1600);
    ASSERT_EQ(m.waitingBytes(), 1600);
    ASSERT_EQ(Sound_alsa_reset(h_), 0);
    EXPECT_EQ(m.waitingBytes(), 0);
    EXPECT_EQ(snd_pcm_state(h_->rcIn), SND_PCM_STATE_PREPARED);
    m.mic.feedUntil(0.3);
    EXPECT_EQ(Sound_alsa_read(h_, block_, 1600), 1600);
    EXPECT_EQ(snd_pcm_state(h_->rcIn), SND_PCM_STATE_RUNNING);
    EXPECT_EQ(Sound_alsa_read(nullptr, block_, 1600), -1);
    EXPECT_EQ(Sound_alsa_read(h_, nullptr, 1600), -1);
}

// Results of the PCM call that the host's devices never give, and what the
// read makes of them.
TEST_F(AudioTest, ReadRecoversFromOverrunAndSuspendAndFailsOnOtherErrors) {
    TestMic m(root_);
    create();
    ASSERT_NE(h_, nullptr) << err_;
    g_soundPcmCalls = {ScriptedReadi, snd_pcm_writei, ScriptedResume};
    clock_.setAutoAdvance(true);
    const struct {
        const char* name;
        snd_pcm_sframes_t result;
        int resumeAgain;
        int expect;
        int64_t waitedUs;  // virtual time the recovery took
        const char* message;
    } cases[] = {
        {"non-blocking retry", -EAGAIN, 0, 1600, 0, nullptr},
        {"overrun", -EPIPE, 0, 1600, 0, ": Recovering from underrun\n"},
        {"suspended, resumed after two seconds", -ESTRPIPE, 2, 1600, 2000000,
         ": Recovering from underrun\n"},
        {"input/output error", -EIO, 0, -1, 0,
         ": Failed to read from plughw:0,0 (Input/output error)\n"},
    };
    double t = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Sound_alsa_reset(h_), 0);
        g_script = {1, c.result, 0, c.resumeAgain, 0};
        // A block is always waiting, also after a recovery discarded one.
        std::atomic<bool> done{false};
        std::thread feeder([&] {
            while (!done) {
                if (m.waitingBytes() == 0) m.mic.feedUntil(t += 0.1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const int64_t before = ws_mono_us();
        testing::internal::CaptureStderr();
        const int got = Sound_alsa_read(h_, block_, 1600);
        const std::string err = testing::internal::GetCapturedStderr();
        done = true;
        feeder.join();
        EXPECT_EQ(got, c.expect);
        EXPECT_EQ(ws_mono_us() - before, c.waitedUs);
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
        EXPECT_EQ(g_script.calls, c.expect < 0 ? 1 : 2) << "a failure ends the read at once";
        EXPECT_EQ(g_script.resumes, c.result == -ESTRPIPE ? c.resumeAgain + 1 : 0);
    }
}

TEST_F(AudioTest, WriteWholeBlocksAndAFailedRecoveryEndsTheWrite) {
    // A playback device of the library's own (the virtual board has none).
    write("/usr/share/alsa/playback.conf", "pcm.plughw {\n"
                             "\t@args [ CARD DEV SUBDEV ]\n"
                             "\t@args.CARD { type string default \"0\" }\n"
                             "\t@args.DEV { type integer default 0 }\n"
                             "\t@args.SUBDEV { type integer default -1 }\n"
                             "\ttype plug\n"
                             "\tslave.pcm { type null }\n"
                             "}\n");
    setenv("ALSA_CONFIG_PATH", host("/usr/share/alsa/playback.conf").c_str(), 1);
    Sound_Attrs attrs = StartupSoundAttrs();
    attrs.mode = Sound_Mode_OUTPUT;
    attrs.bufSize = 400;
    create(attrs);
    unsetenv("ALSA_CONFIG_PATH");
    ASSERT_NE(h_, nullptr) << err_;
    EXPECT_EQ(h_->rcIn, nullptr);
    // This configuration has no mixer: traced, and not a failure.
    EXPECT_NE(err_.find(": Failed to attach mixer on hw:0 (No such file or directory)\n"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find(": Failed to configure sound mixer device\n"), std::string::npos) << err_;
    g_soundPcmCalls = {snd_pcm_readi, ScriptedWritei, snd_pcm_resume};
    EXPECT_EQ(Sound_alsa_write(h_, block_, 1600), 1600);
    g_script = {1, -EPIPE};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Sound_alsa_write(h_, block_, 1600), 1600);
    g_script = {1, -EIO};
    EXPECT_EQ(Sound_alsa_write(h_, block_, 1600), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_script.calls, 1) << "no retry after a failed recovery";
    EXPECT_NE(err.find(": Failed to write to plughw:0,0 (Input/output error)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(Sound_alsa_read(h_, block_, 1600), -1) << "no capture stream";
    testing::internal::CaptureStderr();
    EXPECT_EQ(Sound_alsa_write(nullptr, block_, 1600), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("D__,AUDIO"), std::string::npos);
}

// The codec's mixer: start-up sets the capture gains only; the speaker
// levels and switches reach the playback controls.
TEST_F(AudioTest, MixerGainsAndSwitches) {
    TestMic m(root_);
    const auto mixer = [this](const std::string& control) {
        const std::string state = read(vboard::Microphone::kMixerBoardPath);
        const auto at = state.find(control + "=");
        return at == std::string::npos ? std::string("?")
                                       : state.substr(at + control.size() + 1,
                                                      state.find('\n', at) - at - control.size() - 1);
    };
    create();
    ASSERT_NE(h_, nullptr) << err_;
    EXPECT_EQ(mixer("Capture Volume"), "3 3");
    EXPECT_EQ(mixer("Speaker Out Playback Volume"), "0 0") << "input mode leaves playback alone";

    const struct {
        int level;
        const char* gains;
    } levels[] = {{0, "0 0"}, {1, "45 45"}, {2, "51 51"}, {3, "57 57"},
                  {4, "63 63"}, {7, "31 31"}, {-1, "31 31"}};
    for (const auto& l : levels) {
        SCOPED_TRACE(l.level);
        EXPECT_EQ(SetSpeakerVolume(l.level), 0);
        EXPECT_EQ(mixer("Speaker Out Playback Volume"), l.gains);
        EXPECT_EQ(mixer("Line Out Playback Volume"), l.gains);
        EXPECT_EQ(mixer("Capture Volume"), "3 3") << "output mode leaves capture alone";
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(setMixerSwitch(1, 0), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mixer("Speaker Out Playback Switch"), "1 1");
    EXPECT_EQ(mixer("Line Out Playback Switch"), "0 0");
    EXPECT_NE(err.find(":  setMixerSwitch(1, 0)\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": Sound Element 0.Capture\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": Sound Element 0.Speaker Out\n"), std::string::npos) << err;
}

TEST_F(AudioTest, NoDeviceWithoutTheBoardsConfiguration) {
    // Without the launcher's configuration ALSA reads the board root's,
    // which this board lacks: the host's own sound card is never opened.
    unsetenv("ALSA_CONFIG_PATH");
    create();
    EXPECT_EQ(h_, nullptr);
    EXPECT_NE(err_.find("Failed to open ALSA sound device for input plughw:0,0"),
              std::string::npos)
        << err_;
    EXPECT_EQ(std::string(getenv("ALSA_CONFIG_PATH")),
              root_ + vboard::Microphone::kConfigBoardPath);
    unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace
