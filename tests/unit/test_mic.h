// The virtual microphone for tests of the sound code on the real libasound:
// the FIFO and the board's ALSA configuration under a test's board root
// (ALSA_CONFIG_PATH names it while the object lives), and the feeder, which
// a test drives on the scenario's virtual seconds.
#pragma once

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>

#include "media/audio.h"
#include "vboard/mic.h"

class TestMic {
public:
    // [mic] keys of the scenario, e.g. {{"tone", "1000"}, {"pause", "1:1"}}.
    explicit TestMic(const std::string& root,
                     const std::vector<std::pair<std::string, std::string>>& keys = {
                         {"tone", "1000"}}) {
        vboard::Scenario sc;
        for (const auto& [k, v] : keys) sc.set("mic", k, v);
        std::string error;
        ok_ = mic.open(root, sc, &error);
        EXPECT_TRUE(ok_) << error;
        setenv("ALSA_CONFIG_PATH", mic.configFile().c_str(), 1);
        fifo_ = ::open((root + vboard::Microphone::kFifoBoardPath).c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~TestMic() {
        unsetenv("ALSA_CONFIG_PATH");
        if (fifo_ >= 0) close(fifo_);
    }
    TestMic(const TestMic&) = delete;
    TestMic& operator=(const TestMic&) = delete;

    // Bytes waiting in the FIFO (written, not yet read by the device).
    int waitingBytes() const {
        int n = -1;
        ioctl(fifo_, FIONREAD, &n);
        return n;
    }
    bool ok() const { return ok_; }

    vboard::Microphone mic;

private:
    bool ok_ = false;
    int fifo_ = -1;
};

// Makes the next read find its block written while it waits: the first PCM
// read after this (after whatever restart of the stream came before it)
// first runs `before` (e.g. to advance the clock by the block's 100 ms) and
// feeds the microphone up to `sec`.
class FeedOnRead {
public:
    FeedOnRead(TestMic& m, double sec, std::function<void()> before = {}) {
        mic_ = &m;
        sec_ = sec;
        before_ = std::move(before);
        g_soundPcmCalls.readi = Readi;
    }
    ~FeedOnRead() {
        g_soundPcmCalls.readi = snd_pcm_readi;
        mic_ = nullptr;
    }
    FeedOnRead(const FeedOnRead&) = delete;
    FeedOnRead& operator=(const FeedOnRead&) = delete;

private:
    static snd_pcm_sframes_t Readi(snd_pcm_t* rc, void* buf, snd_pcm_uframes_t n) {
        if (mic_) {
            if (before_) before_();
            mic_->mic.feedUntil(sec_);
            mic_ = nullptr;
        }
        return snd_pcm_readi(rc, buf, n);
    }
    static inline TestMic* mic_ = nullptr;
    static inline double sec_ = 0;
    static inline std::function<void()> before_;
};

// Sample n of the microphone's tone of `hz`.
inline int16_t ToneSample(int hz, uint64_t n) {
    vboard::Scenario sc;
    sc.set("mic", "tone", std::to_string(hz));
    vboard::MicSource source;
    std::string error;
    EXPECT_TRUE(source.load(sc, &error)) << error;
    return source.sample(n);
}

// The settings start-up creates the microphone with.
inline Sound_Attrs StartupSoundAttrs() {
    Sound_Attrs a = Sound_Attrs_MONO_DEFAULT;
    a.mode = Sound_Mode_INPUT;
    a.bufSize = 1600;
    a.leftGain = a.rightGain = 3;
    return a;
}
