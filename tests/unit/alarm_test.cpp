// The WAV reader's header checks and the alarm-sound player on the virtual
// board's playback device, whose file shows what was played.
#include "media/alarm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "core/orlin.h"
#include "media/audio.h"
#include "media/wav.h"
#include "tests/unit/test_board.h"
#include "vboard/mic.h"

namespace {

// Writes v little-endian into four bytes of s that must already exist, because operator[] does not
// grow the string. Put16 below does the same with two bytes.
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}
void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
}

// A canonical WAV file: its header fields, then `samples` bytes of data.
struct Wav {
    using Edit = std::function<void(std::string&)>;
    // The defaults make the canonical case, 8 kHz mono 16-bit with 3200 sample bytes, so a case
    // names only the fields it changes.
    Wav(uint16_t c = 1, uint32_t r = 8000, uint16_t b = 16, uint32_t n = 3200, Edit e = {})
        : channels(c), rate(r), bits(b), samplesBytes(n), edit(std::move(e)) {}

    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t samplesBytes;
    Edit edit;  // changes to the finished bytes

    // Builds the 44-byte header, then appends the samples. For example, stereo 16-bit gives a
    // frame of 2 * 2 = 4 bytes and a byte rate of 8000 * 4 = 32000.
    std::string bytes() const {
        std::string s(44, '\0');
        const uint16_t frame = uint16_t(channels * (bits / 8));
        std::memcpy(&s[0], "RIFF", 4);
        std::memcpy(&s[8], "WAVEfmt ", 8);
        Put32(s, 16, 16);
        Put16(s, 20, 1);
        Put16(s, 22, channels);
        Put32(s, 24, rate);
        Put32(s, 28, rate * frame);
        Put16(s, 32, frame);
        Put16(s, 34, bits);
        std::memcpy(&s[36], "data", 4);
        Put32(s, 40, samplesBytes);
        // The pattern is not all zero and changes from byte to byte, so played output can be told
        // apart from silence and from a shifted slice.
        for (uint32_t i = 0; i < samplesBytes; ++i) s += char(i * 7 + i / 256);
        // The RIFF size depends on the full length, so it is written only after the samples are
        // appended: 3244 - 8 = 3236 for the default file.
        Put32(s, 4, uint32_t(s.size() - 8));
        // The edit runs last, so it can break any field, including the size just written, or cut
        // the file short.
        if (edit) edit(s);
        return s;
    }
};

// 8 kHz mono 16-bit with `n` bytes of samples, and changes.
Wav Mono(uint32_t n, Wav::Edit e = {}) { return Wav(1, 8000, 16, n, std::move(e)); }
// The broken-header cases start from the canonical 3200-byte file, so a changed field is the only
// thing wrong with each.
Wav Edited(Wav::Edit e) { return Mono(3200, std::move(e)); }

// The samples part of a file.
std::string Samples(const std::string& wav) { return wav.substr(44); }

class WavTest : public BoardTest {};

// Each case breaks one field of an otherwise good file, so the expected code names the check that
// rejects it. "RIFF size past the file" drops a byte after the size was written, so the size
// claims one byte more than is present.
TEST_F(WavTest, HeaderChecksInTheirOrder) {
    const auto set32 = [](size_t at, uint32_t v) {
        return [=](std::string& s) { Put32(s, at, v); };
    };
    const auto set16 = [](size_t at, uint16_t v) {
        return [=](std::string& s) { Put16(s, at, v); };
    };
    struct Case {
        const char* what;
        Wav wav;
        int expect;
    };
    const Case cases[] = {
        {"canonical", {}, 0},
        {"48000 Hz", {1, 48000, 16}, 0},
        {"8-bit stereo", {2, 8000, 8}, 0},
        {"43 bytes", Edited([](std::string& s) { s.resize(43); }), -7},
        {"not RIFF", Edited(set32(0, 0x46464952 + 1)), -8},
        {"RIFF size one short", Edited([](std::string& s) { Put32(s, 4, uint32_t(s.size() - 9)); }),
         -9},
        {"RIFF size past the file", Edited([](std::string& s) { s.pop_back(); }), -9},
        {"not WAVE", Edited([](std::string& s) { s[8] = 'w'; }), -10},
        {"not fmt", Edited([](std::string& s) { s[15] = '_'; }), -11},
        {"fmt of 18 bytes", Edited(set32(16, 18)), -12},
        {"not PCM", Edited(set16(20, 3)), -13},
        {"no channels", Edited(set16(22, 0)), -2},
        {"3 channels", Edited(set16(22, 3)), -2},
        {"7999 Hz", {1, 7999, 16}, -1},
        {"48001 Hz", {1, 48001, 16}, -1},
        {"24-bit", {1, 8000, 24}, -3},
        {"12-bit in 2 bytes", Edited(set16(34, 12)), -14},
        {"8-bit in 2 bytes", Edited(set16(34, 8)), -14},
        {"no data chunk", Edited([](std::string& s) { s[36] = 'D'; }), -15},
        {"stereo byte rate off", {2, 8000, 16, 3200, set32(28, 8000 * 2)}, -16},
        {"empty data chunk", Mono(0), -19},
        {"less than a frame", {2, 8000, 16, 3}, -19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("/tmp/t.wav", c.wav.bytes());
        struct_wav w;
        EXPECT_EQ(wavReadOpen(&w, host("/tmp/t.wav").c_str()), c.expect);
        if (c.expect != 0) {
            // Every failing code must leave no file open behind it.
            EXPECT_EQ(w.pFile, nullptr) << "closed on failure";
            continue;
        }
        ASSERT_NE(w.pFile, nullptr);
        // A successful open leaves the stream just past the 44-byte header.
        EXPECT_EQ(std::ftell(w.pFile), 44) << "at the first sample";
        EXPECT_EQ(w.samplingRate, c.wav.rate);
        EXPECT_EQ(w.numOfChannels, c.wav.channels);
        EXPECT_EQ(w.numOfBitsPerSample, c.wav.bits);
        EXPECT_EQ(w.numOfBytesPerSample, c.wav.bits / 8);
        // For example, 8-bit stereo gives 3200 / (2 * 8 / 8) = 1600 frames, and so does the
        // canonical 16-bit mono.
        EXPECT_EQ(w.numOfFrames, 3200u / (c.wav.channels * c.wav.bits / 8u));
        EXPECT_EQ(w.szOfPcmData, 3200u);
        // Every accepted case has 3200 sample bytes, so each file is 44 + 3200 bytes.
        EXPECT_EQ(w.fileSize, 3244u);
        EXPECT_EQ(wavReadClose(&w), 0);
        EXPECT_EQ(w.pFile, nullptr);
    }
    struct_wav w;
    // A missing file has its own code, -5, apart from all the header codes.
    EXPECT_EQ(wavReadOpen(&w, host("/tmp/missing.wav").c_str()), -5);
}

// The single checks return the same codes that wavReadOpen reports: -1 for rate, -2 for channels
// and -3 for sample width.
TEST(WavChecks, Limits) {
    EXPECT_EQ(wavChkSamplingRate(8000), 0);
    EXPECT_EQ(wavChkSamplingRate(48000), 0);
    EXPECT_EQ(wavChkSamplingRate(0), -1);
    EXPECT_EQ(wavChkNumOfCnannels(2), 0);
    EXPECT_EQ(wavChkNumOfCnannels(0), -2);
    EXPECT_EQ(wavChkBytesPerSample(0), -3);
    EXPECT_EQ(wavChkBitsPerSample(15), 0) << "one byte: left to the bits-against-bytes check";
    EXPECT_EQ(wavChkBitsPerSample(7), -3);
}

// The player with the playback device open on the virtual board.
class AlarmTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        clock_.setAutoAdvance(true);  // the polls' sleeps move the clock
        vboard::WriteAlsaConfig(root_);
        // Points ALSA at the virtual board's configuration, so the output device writes to the
        // board's speaker file.
        setenv("ALSA_CONFIG_PATH", host(vboard::Microphone::kConfigBoardPath).c_str(), 1);
        // Both sound settings are on, so no case is filtered out by the settings unless the test
        // turns one off itself.
        g_usrcfg.operationSound = 1;
        g_usrcfg.triggerSound = 1;
        OpenSpeaker();
    }
    void TearDown() override {
        AlarmSoundRelease();
        Sound_alsa_delete(g_hSound_O);
        g_hSound_O = nullptr;
        // One test replaces the write call with PostAfter::Writei, and this puts the library call
        // back so later tests do not post requests.
        g_soundPcmCalls.writei = snd_pcm_writei;
        unsetenv("ALSA_CONFIG_PATH");
        BoardTest::TearDown();
    }
    void OpenSpeaker() {
        Sound_Attrs a = Sound_Attrs_MONO_DEFAULT;
        a.mode = Sound_Mode_OUTPUT;
        // The create call's stderr is kept and shown only when the device fails to open.
        testing::internal::CaptureStderr();
        g_hSound_O = Sound_alsa_create(&a);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(g_hSound_O, nullptr) << err;
    }
    // What the device played since it was opened; it is opened again.
    std::string Played() {
        // Closes the device before reading the file it wrote, then opens a new one so the test can
        // go on playing.
        Sound_alsa_delete(g_hSound_O);
        g_hSound_O = nullptr;
        std::string played = read(vboard::kSpeakerBoardPath);
        OpenSpeaker();
        return played;
    }
    // Returns the file's bytes so a test can compare them with what was played.
    std::string Sound(int id, const Wav& wav) {
        const std::string bytes = wav.bytes();
        write(AlarmSoundFile(id), bytes);
        return bytes;
    }
    // The silence a thread pass plays after a sound, all zero bytes.
    static std::string Silence() { return std::string(ALARM_SILENCE_BLOCKS * ALARM_SILENCE_BYTES, '\0'); }
};

TEST_F(AlarmTest, OutPlaysTheWholeBlocksOfTheFile) {
    // 5000 sample bytes hold three whole blocks and a part; the part is not played.
    const std::string file = Sound(ALARM_SOUND_OPENING, Mono(2 * 2500));
    testing::internal::CaptureStderr();
    EXPECT_EQ(AlarmSoundOut(ALARM_SOUND_OPENING), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": ALARM OUT: /home/root/opening.wav, 3\n"), std::string::npos) << err;
    EXPECT_EQ(Played(), Samples(file).substr(0, 3 * ALARM_BLOCK_BYTES));
}

TEST_F(AlarmTest, OutRefusesWhatItCannotPlayAndKeepsToTheSettings) {
    struct Case {
        const char* what;
        int id;
        Wav wav;  // written to the id's file unless it has none
        int expect;
        const char* message;
    };
    const Case cases[] = {
        {"none", ALARM_SOUND_NONE, {}, -1, ": Invalid alarm: 0\n"},
        {"mute", ALARM_SOUND_MUTE, {}, -1, ": Invalid alarm: 7\n"},
        {"out of the table", 9, {}, -1, ": Invalid alarm: 9\n"},
        {"8-bit", ALARM_SOUND_ERROR, {1, 8000, 8}, -1, "not an 8 kHz mono 16-bit sound"},
        {"stereo", ALARM_SOUND_ERROR, {2, 8000, 16}, -1, "not an 8 kHz mono 16-bit sound"},
        {"16 kHz", ALARM_SOUND_ERROR, {1, 16000, 16}, -1, "not an 8 kHz mono 16-bit sound"},
        {"bad header", ALARM_SOUND_ERROR, Mono(0), -1,
         ": failed wavReadOpen(/home/root/error.wav)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The ids that have no file path (none, mute and 9) get no file written.
        if (AlarmSoundFile(c.id)) Sound(c.id, c.wav);
        testing::internal::CaptureStderr();
        EXPECT_EQ(AlarmSoundOut(c.id), c.expect);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    std::filesystem::remove(host("/home/root/error.wav"));
    testing::internal::CaptureStderr();
    // stderr stays captured from here through the settings checks below; only the absence of
    // "event.wav" is checked in it.
    EXPECT_EQ(AlarmSoundOut(ALARM_SOUND_ERROR), -1) << "no file";
    // Sounds the settings switch off are not even looked for.
    g_usrcfg.triggerSound = 0;
    g_usrcfg.operationSound = 0;
    // With its setting off, a sound returns 0 and is neither looked for nor played.
    EXPECT_EQ(AlarmSoundOut(ALARM_SOUND_EVENT), 0);
    EXPECT_EQ(AlarmSoundOut(ALARM_SOUND_BEEP), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("event.wav"), std::string::npos);
    EXPECT_EQ(Played(), "");
}

TEST_F(AlarmTest, HeaderThatClaimsMoreSamplesThanTheFileHoldsIsClamped) {
    // 2.5 blocks present, the header claims 10 blocks.
    const std::string file =
        Sound(ALARM_SOUND_OPENING, Mono(4000, [](std::string& s) {
        // The header claims ten blocks, but the file holds only 4000 sample bytes.
        Put32(s, 40, 10 * ALARM_BLOCK_BYTES);
    }));
    testing::internal::CaptureStderr();
    // The direct play sends two whole blocks and no silence after them.
    EXPECT_EQ(AlarmSoundOut(ALARM_SOUND_OPENING), 0);
    Sound(ALARM_SOUND_EVENT, Mono(4000, [](std::string& s) {
        Put32(s, 40, 10 * ALARM_BLOCK_BYTES);
    }));
    ASSERT_EQ(AlarmSoundLoad(), 0);
    gblSetAlarmSound(ALARM_SOUND_EVENT);
    // The loaded copy is also clamped to two blocks, and the thread pass follows it with silence,
    // which gives the expected two, two and silence.
    AlarmSoundPass();
    testing::internal::GetCapturedStderr();
    const std::string twoBlocks = Samples(file).substr(0, 2 * ALARM_BLOCK_BYTES);
    EXPECT_EQ(Played(), twoBlocks + twoBlocks + Silence());
}

TEST_F(AlarmTest, ThreadPlaysPreloadedSoundsThenSilence) {
    const std::string event = Sound(ALARM_SOUND_EVENT, Mono(2 * 1700));
    const std::string beep = Sound(ALARM_SOUND_BEEP, Mono(2 * 800));
    Sound(ALARM_SOUND_OPENING, {});
    // Written with 8-bit samples, so loading rejects it.
    Sound(ALARM_SOUND_ERROR, {1, 8000, 8});  // cannot be played: stays unloaded
    testing::internal::CaptureStderr();
    ASSERT_EQ(AlarmSoundLoad(), 0);
    // The files are not read again.
    std::filesystem::remove(host(AlarmSoundFile(ALARM_SOUND_EVENT)));

    const int64_t before = ws_mono_us();
    // None of these four ids plays anything in a pass, and each pass takes exactly one poll
    // interval.
    for (int id : {int(ALARM_SOUND_NONE), int(ALARM_SOUND_OPENING), int(ALARM_SOUND_ERROR), 42}) {
        gblSetAlarmSound(id);
        AlarmSoundPass();
        EXPECT_EQ(gblGetAlarmSound(), ALARM_SOUND_NONE) << id << ": the request is cleared";
    }
    EXPECT_EQ(ws_mono_us() - before, 4 * ALARM_POLL_MS * 1000) << "one poll interval each";

    gblSetAlarmSound(ALARM_SOUND_EVENT);
    AlarmSoundPass();
    gblSetAlarmSound(ALARM_SOUND_BEEP);
    AlarmSoundPass();
    gblSetAlarmSound(ALARM_SOUND_MUTE);
    AlarmSoundPass();
    g_usrcfg.operationSound = 0;
    gblSetAlarmSound(ALARM_SOUND_BEEP);
    AlarmSoundPass();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gblGetAlarmSound(), ALARM_SOUND_NONE);
    // The event's 3400 bytes give two whole blocks, and the beep's 1600 bytes are played whole.
    // The mute request plays silence only, and the beep with its setting off plays nothing.
    EXPECT_EQ(Played(), Samples(event).substr(0, 2 * ALARM_BLOCK_BYTES) + Silence() +
                            Samples(beep) + Silence() + Silence());
}

// Writes that post a request once a number of blocks went out.
struct PostAfter {
    // Counts writes down and posts the request on the write that brings the count to zero, then
    // still sends that block. A count of 0 goes negative and never posts.
    static snd_pcm_sframes_t Writei(snd_pcm_t* rc, const void* buf, snd_pcm_uframes_t n) {
        if (--writes == 0) gblSetAlarmSound(request);
        return snd_pcm_writei(rc, buf, n);
    }
    static inline int writes = 0;
    static inline int request = 0;
};

TEST_F(AlarmTest, NewRequestInterruptsTheSoundAndItsSilence) {
    const std::string event = Sound(ALARM_SOUND_EVENT, Mono(5 * ALARM_BLOCK_BYTES));
    const std::string shutter = Sound(ALARM_SOUND_PHOTO_SHUTTER, Mono(ALARM_BLOCK_BYTES));
    testing::internal::CaptureStderr();
    ASSERT_EQ(AlarmSoundLoad(), 0);
    g_soundPcmCalls.writei = PostAfter::Writei;

    // Two blocks of the event sound, then the shutter asks.
    PostAfter::writes = 2;
    PostAfter::request = ALARM_SOUND_PHOTO_SHUTTER;
    gblSetAlarmSound(ALARM_SOUND_EVENT);
    AlarmSoundPass();
    EXPECT_EQ(gblGetAlarmSound(), ALARM_SOUND_PHOTO_SHUTTER) << "left for the next pass";
    // The shutter sound and 30 blocks of its silence, then the event again.
    PostAfter::writes = 1 + 30;
    PostAfter::request = ALARM_SOUND_EVENT;
    AlarmSoundPass();
    // No more requests are posted, so the event plays all five blocks and its full silence.
    PostAfter::writes = 0;
    AlarmSoundPass();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Played(), Samples(event).substr(0, 2 * ALARM_BLOCK_BYTES) + Samples(shutter) +
                            std::string(30 * ALARM_SILENCE_BYTES, '\0') + Samples(event) +
                            Silence());
}

TEST_F(AlarmTest, ThreadEndsAtShutdown) {
    Sound(ALARM_SOUND_BEEP, {});
    // With shutdown already set, the thread returns at once and plays nothing, even though a beep
    // file exists.
    gblSetShutdown(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(AlarmSoundThread(nullptr), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Played(), "");
}

}  // namespace
