// The virtual board's sound card. The recorder uses it through the real
// libasound: the board's ALSA configuration, which the launcher writes under
// the board root ("/usr/share/alsa/alsa.conf", named to the program by
// ALSA_CONFIG_PATH), makes "plughw:0,0" a capture device of our own ALSA
// plugin (vboard/mic_pcm_plugin.cpp) that reads a FIFO ("/vboard/mic.fifo")
// and a playback device that writes a file ("/vboard/speaker.raw"),
// and "hw:0" the codec's mixer (vboard/mixer_ctl_plugin.cpp), whose controls
// keep their values in "/vboard/mixer". The launcher feeds the FIFO with
// 8 kHz 16-bit mono in 100 ms blocks at the virtual clock's rate.
//
// board.ini:
//   [mic]
//   tone = 1000          ; a sine of this many Hz (level about -12 dBFS), or
//   wav = speech.wav     ; a PCM WAV file, 8000 Hz, mono, 16-bit, looped
//                        ; (neither: silence)
//   pause = 30:2, 90:1   ; the microphone's samples held back from a virtual
//                        ; second for so long, then delivered at once (more
//                        ; than the capture buffer holds makes an overrun)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vboard/scenario.h"

namespace vboard {

inline constexpr int kMicRate = 8000;
inline constexpr int kMicBlockFrames = 800;  // 100 ms
inline constexpr double kMicBlockSec = 0.1;

// What the microphone hears: sample n of the run (8 kHz, mono).
class MicSource {
public:
    // From the scenario's [mic] section (a wav as it was read with the
    // scenario); false with a message in *error for a section that cannot
    // be used.
    bool load(const Scenario& sc, std::string* error);
    int16_t sample(uint64_t n) const;
    int toneHz() const { return toneHz_; }

private:
    int toneHz_ = 0;
    std::vector<int16_t> wav_;  // the file's samples, looped
};

// The samples of a PCM WAV file of 8000 Hz, mono, 16-bit, read from path;
// false with one line naming the file.
bool ParseMicWav(const std::string& path, const std::string& data, std::vector<int16_t>* samples,
                 std::string* error);

// What "plughw:0,0" plays: the raw samples, in a file under the board root
// (created when the playback device is opened, complete once it is closed).
inline constexpr char kSpeakerBoardPath[] = "/vboard/speaker.raw";

// Writes the board's ALSA configuration under root: "plughw:0,0" captures
// from the FIFO and plays into kSpeakerBoardPath, "hw:0" is the mixer. Extra lines (further keys of the
// capture device, for tests) go into the device's definition.
void WriteAlsaConfig(const std::filesystem::path& root, const std::string& deviceExtra = "");

// Removes the private link folder of the sound library's configuration,
// if there is one; only unlink and rmdir, so a stop signal's handler may
// call it.
void RemoveSoundConfigLink();

// The microphone of one board root: its FIFO and configuration, and the
// feeding of the FIFO on the scenario's virtual time.
class Microphone {
public:
    static constexpr char kConfigBoardPath[] = "/usr/share/alsa/alsa.conf";
    static constexpr char kFifoBoardPath[] = "/vboard/mic.fifo";
    static constexpr char kMixerBoardPath[] = "/vboard/mixer";

    // Makes the FIFO and the configuration under root and opens the FIFO;
    // false with a message in *error.
    bool open(const std::filesystem::path& root, const Scenario& sc, std::string* error);
    ~Microphone();
    Microphone() = default;
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // Writes every block whose last sample has been spoken by t virtual
    // seconds after the scenario's start, unless a pause holds it back, in
    // one write; what the FIFO cannot take is lost (and never built). Returns
    // the blocks written. (Blocks that come late together, after a pause or because the
    // host kept the launcher waiting, overrun the capture buffer when they
    // are more than it holds, 400 ms: the program sees what it would if it
    // had been that late itself.)
    int feedUntil(double t);
    // The virtual second of the next block feedUntil will write (after t).
    double nextDue(double t) const;
    // The configuration as the sound library is to be told of it
    // (ALSA_CONFIG_PATH): the library splits that variable at blanks and
    // colons, so a root whose path holds one is reached through a link in a
    // private temporary folder, which goes with the microphone. A folder
    // that a launcher killed outright left for the same root, its maker
    // gone, is removed when the next one is made.
    std::filesystem::path configFile() const { return configFile_; }

private:
    bool paused(double t) const;
    size_t room() const;
    bool linkConfig(std::string* error);

    MicSource source_;
    std::vector<KeyPress> pauses_;
    std::filesystem::path configFile_;
    int fd_ = -1;
    uint64_t next_ = 0;  // the next block to write
};

}  // namespace vboard
