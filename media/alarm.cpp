// The alarm-sound player (see alarm.h).
#define TRACE_TAG "AUDIO"
#include "media/alarm.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"
#include "core/config.h"
#include "core/global.h"
#include "core/orlin.h"
#include "media/audio.h"
#include "media/wav.h"

namespace {

// Indexed by sound id, one entry per id. The first and the last id have no file, so AlarmSoundFile
// gives nullptr for them and AlarmSoundOut rejects them.
constexpr std::array<const char*, NUM_ALARM_SOUND> kFiles = {
    nullptr,
    "/home/root/opening.wav",
    "/home/root/event.wav",
    "/home/root/beep.wav",
    "/home/root/normal_rec_start.wav",
    "/home/root/photo_shutter.wav",
    "/home/root/error.wav",
    nullptr,
};

// The sounds the thread keeps in memory: all but the opening sound.
constexpr int kFirstPreloaded = ALARM_SOUND_EVENT;
// The range is inclusive (AlarmSoundLoad loops with <=), so every id from the event sound to the
// error sound is preloaded, and each must have a file in kFiles.
constexpr int kLastPreloaded = ALARM_SOUND_ERROR;

// One preloaded sound. data is sized for the whole file but holds only the sample bytes read after
// the header; blocks counts the whole 1600-byte blocks among them.
struct LoadedSound {
    std::unique_ptr<uint8_t[]> data;
    uint32_t blocks = 0;
};
// One slot per sound id. A slot with null data is not loaded, and AlarmSoundPass skips requests
// for it.
std::array<LoadedSound, NUM_ALARM_SOUND> s_sounds;

// Sounds the settings switch off.
bool Silenced(int id) {
    // The settings are checked on each request, so changing them takes effect on the next sound
    // without reloading.
    return (id == ALARM_SOUND_BEEP && !GetOperationSound()) ||
           (id == ALARM_SOUND_EVENT && !g_usrcfg.triggerSound);
}

// The device plays 8 kHz mono 16-bit: 800-frame blocks of 100 ms.
bool Playable(const struct_wav& w, const char* file) {
    if (w.samplingRate == 8000 && w.numOfChannels == 1 && w.numOfBitsPerSample == 16) return true;
    DBG("not an 8 kHz mono 16-bit sound: %s (%u Hz, %u channels, %u bits)\n", file,
        unsigned(w.samplingRate), unsigned(w.numOfChannels), unsigned(w.numOfBitsPerSample));
    return false;
}

// Opens a sound file that can be played; false after its message.
bool OpenSound(const char* file, struct_wav* w) {
    if (wavReadOpen(w, BoardPath(file).c_str()) != 0) {
        DBG("failed wavReadOpen(%s)\n", file);
        return false;
    }
    if (Playable(*w, file)) return true;
    wavReadClose(w);
    return false;
}

// Whole blocks of the frames the file holds, whatever the header claims.
uint32_t Blocks(const struct_wav& w, uint64_t sampleBytes) {
    // Mono 16-bit is 2 bytes per frame. For example, a header claiming 10000 frames with 12000
    // bytes read gives 6000 frames, which is 7 blocks (5600 frames); the 400 left over are not
    // played.
    const uint64_t frames = std::min<uint64_t>(w.numOfFrames, sampleBytes / 2);
    return uint32_t(frames / ALARM_BLOCK_FRAMES);
}

bool Write(const void* data, int bytes) { return Sound_alsa_write(g_hSound_O, data, bytes) == bytes; }

bool NewRequest() { return gblGetAlarmSound() != ALARM_SOUND_NONE; }

// Plays `count` blocks; stops at a new request when `interruptible`, and at
// a device failure. True when all were played.
template <typename BlockAt>
bool PlayBlocks(uint32_t count, int bytes, bool interruptible, BlockAt blockAt) {
    for (uint32_t i = 0; i < count; ++i) {
        if (interruptible && NewRequest()) return false;
        if (!Write(blockAt(i), bytes)) return false;
    }
    return true;
}

void PlaySilence(bool interruptible) {
    static const uint8_t silence[ALARM_SILENCE_BYTES] = {};
    PlayBlocks(ALARM_SILENCE_BLOCKS, ALARM_SILENCE_BYTES, interruptible,
               [](uint32_t) { return silence; });
}

int Load(int id) {
    const char* file = kFiles[size_t(id)];
    struct_wav w;
    // An unusable file is not an error here: only a failed allocation returns -1, which aborts the
    // whole preload.
    if (!OpenSound(file, &w)) return 0;  // this sound stays unloaded
    LoadedSound& s = s_sounds[size_t(id)];
    s.data.reset(new (std::nothrow) uint8_t[w.fileSize]);
    if (!s.data) {
        DBG("failed to allocate the sound %d\n", id);
        wavReadClose(&w);
        return -1;
    }
    // A short read is allowed: Blocks counts only the bytes actually read, so no unread part of
    // the buffer is played.
    const size_t got = std::fread(s.data.get(), 1, w.fileSize - WAV_HEADER_BYTES, w.pFile);
    s.blocks = Blocks(w, got);
    wavReadClose(&w);
    return 0;
}

}  // namespace

const char* AlarmSoundFile(int id) {
    return id >= 0 && id < NUM_ALARM_SOUND ? kFiles[size_t(id)] : nullptr;
}

int AlarmSoundOut(int id) {
    if (Silenced(id)) return 0;
    const char* file = id >= ALARM_SOUND_OPENING && id <= ALARM_SOUND_ERROR ? kFiles[size_t(id)]
                                                                          : nullptr;
    if (!file) {
        DBG("Invalid alarm: %d\n", id);
        return -1;
    }
    struct_wav w;
    if (!OpenSound(file, &w)) return -1;
    // The block count comes from the size the header gives, capped by the header's frames; a file
    // shorter than that ends the loop early at fread.
    const uint32_t blocks = Blocks(w, uint64_t(w.fileSize) - WAV_HEADER_BYTES);
    DBG("ALARM OUT: %s, %d\n", file, int(blocks));
    uint8_t block[ALARM_BLOCK_BYTES];
    int result = 0;
    for (uint32_t i = 0; i < blocks; ++i) {
        // A read cut short ends the sound with result 0; only a device failure gives -1.
        if (std::fread(block, 1, sizeof block, w.pFile) != sizeof block) break;  // file cut short
        if (!Write(block, sizeof block)) {
            result = -1;
            break;
        }
    }
    wavReadClose(&w);
    return result;
}

int AlarmSoundLoad() {
    for (int id = kFirstPreloaded; id <= kLastPreloaded; ++id) {
        if (Load(id) != 0) {
            // Frees every sound loaded so far, so a failed preload leaves no slot half-filled.
            AlarmSoundRelease();
            return -1;
        }
    }
    return 0;
}

void AlarmSoundRelease() {
    // Assigning an empty LoadedSound frees the buffer through the unique_ptr and sets blocks back
    // to 0.
    for (LoadedSound& s : s_sounds) s = LoadedSound{};
}

void AlarmSoundPass() {
    const int id = gblGetAlarmSound();
    // Mute is served by one second of silence that cannot be interrupted, which holds back any new
    // request for that time.
    if (id == ALARM_SOUND_MUTE) {
        gblClearAlarmSound();
        PlaySilence(false);
        return;
    }
    // Out-of-range ids, the none id and unloaded slots are all treated as nothing to play, and the
    // request is cleared anyway.
    const bool loaded = id > ALARM_SOUND_NONE && id < NUM_ALARM_SOUND && s_sounds[size_t(id)].data;
    // The request is cleared before playing, so NewRequest sees only requests made after this one,
    // and such a request stops the sound.
    gblClearAlarmSound();
    if (!loaded || Silenced(id)) {
        ws_msleep(ALARM_POLL_MS);
        return;
    }
    const uint8_t* samples = s_sounds[size_t(id)].data.get();
    // Interruptible: a new request ends the sound at the next block boundary, and the trailing
    // silence is then skipped.
    const bool played = PlayBlocks(s_sounds[size_t(id)].blocks, ALARM_BLOCK_BYTES, true,
                                   [&](uint32_t i) { return samples + size_t(i) * ALARM_BLOCK_BYTES; });
    // A new request is served on the next pass at once.
    if (played) PlaySilence(true);
}

void* AlarmSoundThread(void*) {
    // If preloading runs out of memory, the thread ends at once and serves no request.
    if (AlarmSoundLoad() != 0) return nullptr;
    while (!gblGetShutdown()) AlarmSoundPass();
    AlarmSoundRelease();
    return nullptr;
}
