// The virtual microphone's feeding of its FIFO.
#include "vboard/mic.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <alsa/asoundlib.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "tests/unit/test_board.h"
#include "tests/unit/test_mic.h"

namespace {

using MicFeedTest = BoardTest;

// A feeder far behind the clock (a launcher the host held up, a high time
// scale) writes what the FIFO takes, oldest block first, builds no more, and
// goes on from the present: the rest is lost, as a device's samples are.
TEST_F(MicFeedTest, AFeederFarBehindWritesWhatTheFifoTakesAndGoesOnFromThePresent) {
    TestMic m(root_);
    ASSERT_TRUE(m.ok());
    const int reader =
        ::open((root_ + vboard::Microphone::kFifoBoardPath).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int fifoBytes = fcntl(reader, F_GETPIPE_SZ);
    constexpr int kBlockBytes = vboard::kMicBlockFrames * 2;

    const auto started = std::chrono::steady_clock::now();
    const int written = m.mic.feedUntil(1e7);  // 1e8 blocks owed: 160 GB of samples
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(written, fifoBytes / kBlockBytes);
    EXPECT_EQ(m.waitingBytes(), written * kBlockBytes);

    std::vector<int16_t> block(vboard::kMicBlockFrames);
    ASSERT_EQ(::read(reader, block.data(), kBlockBytes), kBlockBytes);
    for (int j = 0; j < vboard::kMicBlockFrames; ++j)
        ASSERT_EQ(block[size_t(j)], ToneSample(1000, uint64_t(j))) << "the first block, sample " << j;

    // Once the device has read, the next block is the one due after 1e7 s.
    std::vector<char> drain(static_cast<size_t>(fifoBytes));
    while (::read(reader, drain.data(), drain.size()) > 0) {
    }
    EXPECT_NEAR(m.mic.nextDue(1e7), 1e7 + 0.1, 1e-6);
    EXPECT_EQ(m.mic.feedUntil(1e7 + 0.1), 1);
    ASSERT_EQ(::read(reader, block.data(), kBlockBytes), kBlockBytes);
    EXPECT_EQ(block[5], ToneSample(1000, 100000000ull * vboard::kMicBlockFrames + 5));
    ::close(reader);
}

// The sound library splits ALSA_CONFIG_PATH at blanks and colons: a root
// whose path holds them is handed over through a private link, with which the
// library opens the board's capture device, and which goes with the
// microphone. A plain root is named as it is.
TEST_F(MicFeedTest, AConfigurationPathTheSoundLibraryWouldSplitIsHandedOverThroughALink) {
    namespace fs = std::filesystem;
    const std::string plain = root_ + "/plain";
    const std::string split = root_ + "/my board:it's \"x\"";
    fs::path link;
    {
        TestMic p(plain);
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p.mic.configFile(), plain + vboard::Microphone::kConfigBoardPath);
        TestMic m(split, {});
        ASSERT_TRUE(m.ok());
        link = m.mic.configFile();
        EXPECT_EQ(link.string().find_first_of(" :"), std::string::npos) << link;
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_TRUE(fs::equivalent(link, split + vboard::Microphone::kConfigBoardPath));
        snd_pcm_t* pcm = nullptr;
        ASSERT_EQ(snd_pcm_open(&pcm, "plughw:0,0", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK), 0);
        snd_pcm_close(pcm);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(link.parent_path())) << link.parent_path();
}

}  // namespace
