// The speech encoder thread on the real sound device (the virtual
// microphone) and the kit's G.711 encoder, one pass at a time under the
// manual clock: the blocks it publishes, their stamps, the muted start, the
// full ring, the capture-stream resets, the failures; and the thread body on
// a scaled clock.
#include "media/speech.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/orlin.h"
#include "kit/g711.h"
#include "kit/host.h"
#include "media/codecmgr.h"
#include "recording/writer.h"
#include "tests/unit/h264_check.h"
#include "tests/unit/test_board.h"
#include "tests/unit/test_mic.h"
#include "tests/unit/writer_fixture.h"

namespace {

constexpr uint32_t kElement = 836;  // 36-byte record + 800 bytes

class SpeechTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        kit::resetHost();
        mic_ = std::make_unique<TestMic>(root_);
        const Sound_Attrs attrs = StartupSoundAttrs();
        testing::internal::CaptureStderr();  // the virtual board has no mixer
        g_hSound_I = Sound_alsa_create(&attrs);
        testing::internal::GetCapturedStderr();
        ASSERT_NE(g_hSound_I, nullptr);
        useRing(AUDIO_RING_SIZE);
        ASSERT_EQ(OpenCodecEngine(), 0);
        SetDefaultParameter(&g_usrcfg);
        g_usrcfg.recAudio = 1;
        gblSetUIMode(UI_MODE_RECORD);
        clock_.setAutoAdvance(true);
        s_ = SpeechBegin();
    }
    void TearDown() override {
        if (s_) SpeechEnd(s_);
        Sound_alsa_delete(g_hSound_I);
        g_hSound_I = nullptr;
        CloseCodecEngine();
        mic_.reset();
        BoardTest::TearDown();
    }
    void useRing(int32_t size) {
        ring_.assign(size_t(size) / 8, 0);
        SetupSharedBuffer(&g_AudioBuffer, ring_.data(), size, AUDIO_MAX_ENCODE_BYTES,
                          RING_ALIGN_BYTE);
    }
    // One pass with the microphone's next block waiting for it.
    void passWithBlock() {
        mic_->mic.feedUntil(micSec_ += 0.1);
        SpeechPass(s_);
    }
    // The pass that enters record mode with audio on: it restarts the
    // capture stream, discarding what waits, before it reads; its block
    // comes while the read waits.
    void enter() {
        mic_->mic.feedUntil(micSec_ += 0.1);
        FeedOnRead feed(*mic_, micSec_ += 0.1);
        SpeechPass(s_);
    }
    // The elements published so far, oldest first (the ring never wrapped).
    std::vector<const AudioBufferElement*> published() const {
        std::vector<const AudioBufferElement*> out;
        const uint32_t head = g_AudioBuffer.head.load();
        for (uint32_t pos = 0; pos < head; pos += kElement)
            out.push_back(reinterpret_cast<const AudioBufferElement*>(g_AudioBuffer.pBufBase + pos));
        return out;
    }
    bool streamRestarted() const { return snd_pcm_state(g_hSound_I->rcIn) == SND_PCM_STATE_PREPARED; }
    timeval now() {
        timeval tv;
        ws_gettimeofday(&tv);
        return tv;
    }

    std::unique_ptr<TestMic> mic_;
    std::vector<uint64_t> ring_;
    SPEECH_STATE* s_ = nullptr;
    double micSec_ = 0;
};

TEST_F(SpeechTest, WithAudioOffTheThreadOnlyIdles) {
    g_usrcfg.recAudio = 0;
    mic_->mic.feedUntil(0.1);
    const int64_t t0 = ws_mono_us();
    for (int i = 0; i < 5; ++i) SpeechPass(s_);
    EXPECT_EQ(ws_mono_us() - t0, 5 * 50000);
    EXPECT_EQ(g_cnt_speech_enc.load(), 5);
    EXPECT_EQ(g_hSe, nullptr) << "the encoder is never opened";
    EXPECT_EQ(mic_->waitingBytes(), 1600) << "the device is never read";
    EXPECT_EQ(g_AudioBuffer.head.load(), 0u);
}

// The first 20 blocks after the thread starts are silence whatever the
// microphone hears; each published element is 836 bytes.
TEST_F(SpeechTest, FirstTwentyBlocksAreSilenceThenTheMicrophone) {
    enter();
    for (int i = 1; i < 22; ++i) passWithBlock();
    const auto blocks = published();
    ASSERT_EQ(blocks.size(), 22u);
    EXPECT_EQ(g_AudioBuffer.head.load(), 22 * kElement);
    for (size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(b);
        ASSERT_EQ(blocks[b]->frame_size, 800);
        for (int j = 0; j < 800; ++j) {
            const uint8_t expected = b < 20 ? 0xD5 : kit::ALawEncode(ToneSample(1000, uint64_t(j)));
            ASSERT_EQ(AudioData(blocks[b])[j], expected) << j;
        }
    }
}

// Block i after the entry into record mode is stamped entry + i x 100 ms;
// block 300 carries the clock's time (here 101 ms go by per block), and the
// count starts again from it.
TEST_F(SpeechTest, StampsAdvance100MsAndFollowTheClockEvery300thBlock) {
    std::vector<timeval> clockAt;
    for (int i = 0; i < 302; ++i) {
        clock_.advanceUs(101000);
        clockAt.push_back(now());
        if (i == 0)
            enter();
        else
            passWithBlock();
    }
    const auto blocks = published();
    ASSERT_EQ(blocks.size(), 302u);
    const int64_t entry = board::toUs(clockAt[0]);
    for (int i = 1; i < 300; ++i)
        ASSERT_EQ(board::toUs(ToTimeval(blocks[size_t(i - 1)]->timestamp)), entry + i * 100000)
            << "block " << i;
    const int64_t resync = board::toUs(clockAt[299]);
    EXPECT_EQ(board::toUs(ToTimeval(blocks[299]->timestamp)), resync);
    EXPECT_EQ(board::toUs(ToTimeval(blocks[300]->timestamp)), resync + 100000);
    EXPECT_EQ(board::toUs(ToTimeval(blocks[301]->timestamp)), resync + 200000);
}

// The capture stream restarts after every 100th block that found room in the
// ring; a full ring drops blocks, 100 ms apart, without counting them.
TEST_F(SpeechTest, StreamRestartsEvery100thPublishedBlockAndAFullRingDropsBlocks) {
    useRing(64 * 1024);
    enter();
    int publishedBlocks = 1, restarts = 0;
    // No consumer: the ring fills.
    testing::internal::CaptureStderr();
    for (;;) {
        const uint32_t before = g_AudioBuffer.head.load();
        const int64_t t0 = ws_mono_us();
        passWithBlock();
        if (g_AudioBuffer.head.load() == before) {
            EXPECT_GE(ws_mono_us() - t0, 100000);
            break;
        }
        ++publishedBlocks;
        ASSERT_FALSE(streamRestarted()) << publishedBlocks;
    }
    ASSERT_LT(publishedBlocks, 100);
    const uint32_t head = g_AudioBuffer.head.load();
    for (int i = 0; i < 2; ++i) {
        const int64_t t0 = ws_mono_us();
        passWithBlock();
        EXPECT_GE(ws_mono_us() - t0, 100000);
        EXPECT_FALSE(streamRestarted());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_AudioBuffer.head.load(), head);
    EXPECT_NE(err.find("D__,SPEECH_E"), std::string::npos);
    EXPECT_NE(err.find(": A enc buffer is full()...\n"), std::string::npos) << err;
    // The writer catches up; the count goes on from where it was.
    ResetSharedBuffer(&g_AudioBuffer);
    while (publishedBlocks < 100) {
        passWithBlock();
        ++publishedBlocks;
        restarts += streamRestarted();
    }
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(streamRestarted()) << "the 100th published block restarts the stream";
}

// A block the ring takes at first but refuses at its commit (it would end
// past the wrap point while the oldest element still lies at the start) is
// lost like a block of a full ring: reported, waited on, not published.
TEST_F(SpeechTest, BlockRefusedAtItsCommitIsLost) {
    enter();
    const uint32_t head = AUDIO_RING_SIZE - AUDIO_MAX_ENCODE_BYTES - 32;
    g_AudioBuffer.head.store(head);
    ASSERT_NE(GetCurHead(&g_AudioBuffer), nullptr) << "room for the block at first";
    testing::internal::CaptureStderr();
    const int64_t t0 = ws_mono_us();
    passWithBlock();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(ws_mono_us() - t0, 100000);
    EXPECT_NE(err.find(": A enc buffer is full()...\n"), std::string::npos) << err;
    EXPECT_EQ(g_AudioBuffer.head.load(), head);
}

TEST_F(SpeechTest, FatalErrorStopsCaptureWithoutClosingTheEncoder) {
    enter();
    ASSERT_NE(g_hSe, nullptr);
    gblSetFatalErrorCode(ERROR_CODE_SD_ERROR);
    const uint32_t head = g_AudioBuffer.head.load();
    const int64_t t0 = ws_mono_us();
    passWithBlock();
    EXPECT_EQ(ws_mono_us() - t0, 50000);
    EXPECT_EQ(mic_->waitingBytes(), 1600) << "nothing read";
    EXPECT_EQ(g_AudioBuffer.head.load(), head);
    EXPECT_NE(g_hSe, nullptr);
}

TEST_F(SpeechTest, EncoderFailuresAreSystemErrorsAndNothingIsPublished) {
    kit::failNext(kit::Op::SpeechCreate);
    testing::internal::CaptureStderr();
    enter();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("D__,CODECMGR"), std::string::npos);
    EXPECT_NE(err.find(": Can't open speech encoder\n"), std::string::npos) << err;
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SYSTEM_ERROR);

    // With an encoder, a failed block is not published.
    gbl.fatalErrorCode = 0;
    ASSERT_EQ(OpenAudioEncoder(), 0);
    passWithBlock();
    const uint32_t head = g_AudioBuffer.head.load();
    kit::failNext(kit::Op::SpeechProcess);
    testing::internal::CaptureStderr();
    passWithBlock();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("E__,CODECMGR"), std::string::npos);
    EXPECT_NE(err.find(": SPHENC1_process() failed, status=-1\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": failed to EncodeAudio()\n"), std::string::npos) << err;
    EXPECT_EQ(g_AudioBuffer.head.load(), head);
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SYSTEM_ERROR);
}

// A device that fails at once is not polled in a tight loop.
TEST_F(SpeechTest, AFailedReadWaits100MsBeforeTheNextPass) {
    Sound_Handle device = g_hSound_I;
    g_hSound_I = nullptr;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        const int64_t t0 = ws_mono_us();
        SpeechPass(s_);
        EXPECT_EQ(ws_mono_us() - t0, 100000);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    g_hSound_I = device;
    EXPECT_NE(err.find("E__,SPEECH_E"), std::string::npos);
    EXPECT_NE(err.find(": Failed to Sound_alsa_reset()\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": Error reading the data from speech file\n\n\n"), std::string::npos) << err;
    EXPECT_EQ(gbl.fatalErrorCode, 0) << "a failed read is not a fault";
}

// Leaving record mode closes the encoder; entering it again starts the
// audio road afresh: the ring, the capture stream and the stamps.
TEST_F(SpeechTest, ModeChangesCloseAndReopenTheAudioRoad) {
    enter();
    for (int i = 0; i < 3; ++i) passWithBlock();
    gblSetUIMode(UI_MODE_LIVE);
    SpeechPass(s_);
    EXPECT_EQ(g_hSe, nullptr);
    clock_.advanceUs(5000000);
    gblSetUIMode(UI_MODE_RECORD);
    const timeval entry = now();
    enter();
    passWithBlock();
    EXPECT_NE(g_hSe, nullptr);
    const auto blocks = published();
    ASSERT_EQ(blocks.size(), 2u) << "the ring starts again from its beginning";
    EXPECT_EQ(board::toUs(ToTimeval(blocks[0]->timestamp)), board::toUs(entry) + 100000);
}

TEST(EncodeAudio, ALawBytesFollowTheStandardTable) {
    kit::resetHost();
    ASSERT_EQ(OpenCodecEngine(), 0);
    ASSERT_EQ(OpenAudioEncoder(), 0);
    const int16_t pcm[] = {0, -1, 1000, -1000, 32767, -32768};
    const uint8_t alaw[] = {0xD5, 0x55, 0xFA, 0x7A, 0xAA, 0x2A};
    uint8_t out[8] = {};
    int bytes = sizeof out;
    ASSERT_EQ(EncodeAudio(reinterpret_cast<const uint8_t*>(pcm), sizeof pcm, out, &bytes), 0);
    EXPECT_EQ(bytes, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], alaw[i]) << pcm[i];
    EXPECT_EQ(kit::ALawDecode(out[0]), 8);
    EXPECT_EQ(kit::ALawDecode(out[2]), 1008);
    kit::failNext(kit::Op::SpeechProcess);
    bytes = sizeof out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(EncodeAudio(reinterpret_cast<const uint8_t*>(pcm), sizeof pcm, out, &bytes), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bytes, int(sizeof out)) << "the count is left as it was";
    CloseAudioEncoder();
    EXPECT_EQ(g_hSe, nullptr);
    CloseCodecEngine();
}

// The thread body on a scaled clock, the microphone fed as the launcher
// feeds it: blocks 100 ms apart until shutdown, then the encoder closed.
TEST_F(SpeechTest, ThreadPublishesUntilShutdown) {
    SpeechEnd(s_);
    s_ = nullptr;
    board::ScaledClock scaled(now(), 5);
    board::setClock(&scaled);
    std::atomic<bool> stop{false};
    const int64_t origin = ws_mono_us();
    std::thread feeder([&] {
        while (!stop) {
            const double t = double(ws_mono_us() - origin) / 1e6;
            mic_->mic.feedUntil(t);
            ws_usleep(int64_t((mic_->mic.nextDue(t) - t) * 1e6) + 1);
        }
    });
    testing::internal::CaptureStderr();
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, speechEncThrFxn, nullptr), 0);
    while (g_AudioBuffer.head.load() < 25 * kElement) std::this_thread::yield();
    gblSetShutdown(1);
    pthread_join(thread, nullptr);
    stop = true;
    feeder.join();
    board::setClock(&clock_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": start speechEncThread()\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": speechEncThrFxn() Thread Terminated\n"), std::string::npos) << err;
    EXPECT_EQ(g_hSe, nullptr);
    const auto blocks = published();
    ASSERT_GE(blocks.size(), 25u);
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_EQ(board::toUs(ToTimeval(blocks[i]->timestamp)) -
                      board::toUs(ToTimeval(blocks[i - 1]->timestamp)),
                  100000);
    // Sample 2 of the 1000 Hz tone is its peak.
    EXPECT_EQ(AudioData(blocks[24])[2], kit::ALawEncode(ToneSample(1000, 2)));
}

// The audio road into recordings: the speech thread reads the microphone's
// tone through the real library and the writer interleaves its blocks with
// the test producer's video, stepped together on the manual clock across a
// five-minute cut.
class SpeechRecordingTest : public WriterFixture {};

TEST_F(SpeechRecordingTest, RecordingsHoldTheMicrophonesToneBesideTheirVideo) {
    constexpr int kToneHz = 440;
    g_usrcfg.recAudio = 1;
    TestMic mic(root_, {{"tone", std::to_string(kToneHz)}});
    const Sound_Attrs attrs = StartupSoundAttrs();
    testing::internal::CaptureStderr();
    g_hSound_I = Sound_alsa_create(&attrs);
    ASSERT_NE(g_hSound_I, nullptr) << testing::internal::GetCapturedStderr();
    ASSERT_EQ(OpenCodecEngine(), 0);
    gblSetUIMode(UI_MODE_RECORD);
    setNow(At(10, 4, 30));
    start();  // video only; the audio comes from the speech thread
    SPEECH_STATE* speech = SpeechBegin();

    // Entering record mode restarts the capture stream before the first
    // read: its block comes while the read waits, 100 ms later.
    double micSec = 0.1;
    mic.mic.feedUntil(micSec);
    {
        FeedOnRead feed(mic, micSec += 0.1, [this] { clock_.advanceUs(100000); });
        SpeechPass(speech);
    }
    int64_t audioDue = board::toUs(now()) + 100000;
    const int64_t end = board::toUs(At(10, 5, 30));
    while (audioDue <= end) {
        const int64_t next = std::min(producer_->nextDueUs(), audioDue);
        setNow(board::fromUs(next));
        producer_->produceUntil(now());
        if (next == audioDue) {
            mic.mic.feedUntil(micSec += 0.1);
            SpeechPass(speech);
            audioDue += 100000;
        }
        drain();
    }
    finish();
    SpeechEnd(speech);
    testing::internal::GetCapturedStderr();
    Sound_alsa_delete(g_hSound_I);
    g_hSound_I = nullptr;
    CloseCodecEngine();
    ASSERT_EQ(gbl.fatalErrorCode, 0);

    const auto files = recordings("normal");
    ASSERT_EQ(files.size(), 2u);
    const int64_t cut = At(10, 5, 0).tv_sec;
    int64_t lastStamp = -1;
    for (size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f].rec.mdtPath);
        const mdcheck::Recording& rec = files[f].rec;
        EXPECT_TRUE(rec.complete()) << rec.summary();
        const double video = double(rec.videoFrames()) / 30, audio = double(rec.audioFrames()) / 10;
        EXPECT_NEAR(audio, video, 0.2);
        // The cut waited for the audio: every block before the cut minute
        // is in the first file, every later one in the second, none lost.
        for (const auto& fr : rec.frames) {
            if (fr.mediaType != 2) continue;
            const int64_t stamp = fr.timeSec * 1000 + fr.timeMsec;
            EXPECT_EQ(fr.timeSec < cut, f == 0) << fr.timeSec;
            if (lastStamp >= 0) {
                EXPECT_EQ(stamp - lastStamp, 100) << fr.timeSec << "." << fr.timeMsec;
            }
            lastStamp = stamp;
        }
        EXPECT_EQ(rec.frames.front().mediaType, 1) << "a file starts on its video";
        if (f == 1) {
            EXPECT_EQ(rec.frames.front().timeSec, cut);
        }

        // ffmpeg decodes the G.711 to the tone (after the muted first 2 s).
        const std::string g711 = host("/tmp/audio.g711"), pcm = host("/tmp/audio.pcm");
        std::FILE* out = std::fopen(g711.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::string error;
        EXPECT_EQ(mdcheck::Extract(rec, 2, out, &error), long(rec.audioFrames())) << error;
        std::fclose(out);
        int status = -1;
        const std::string errors = testing_h264::RunCommand(
            "ffmpeg -v error -y -f alaw -ar 8000 -ac 1 -i " + g711 + " -f s16le " + pcm + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << errors;
        std::ifstream in(pcm, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        ASSERT_EQ(samples.size(), rec.audioFrames() * 800);
        const size_t from = f == 0 ? 20 * 800 : 0;
        ASSERT_GT(samples.size(), from + 8000);
        int rising = 0;
        int peak = 0;
        for (size_t i = from + 1; i < samples.size(); ++i) {
            rising += samples[i - 1] < 0 && samples[i] >= 0;
            peak = std::max(peak, int(samples[i]));
        }
        const double seconds = double(samples.size() - from - 1) / 8000;
        EXPECT_NEAR(rising / seconds, kToneHz, 1.0);
        EXPECT_NEAR(peak, 8000, 300);
        if (f == 0) {
            EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + long(from),
                                    [](int16_t v) { return v == 8; }))
                << "the muted start decodes to A-law silence";
        }
    }
}

}  // namespace
