// Feeds arbitrary bytes, as a WAV file, to the WAV reader and, as the alarm
// sounds' files, to the player's preloading and its synchronous output.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/paths.h"
#include "core/global.h"
#include "core/orlin.h"
#include "media/alarm.h"
#include "media/wav.h"
#include "board_root.h"
#include "quiet.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    QuietFuzzerOutput(argc, argv);

    UseFuzzBoardRoot("wav", "/home/root");
    InitGlobalData();
    g_usrcfg.triggerSound = 1;
    g_usrcfg.operationSound = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = BoardPath(AlarmSoundFile(ALARM_SOUND_BEEP));
    WriteFuzzFile(path, data, size);

    struct_wav w;
    const int r = wavReadOpen(&w, path.c_str());
    if (r > 0 || r < -errWavUNKNOWN) abort();
    if (r == 0) {
        // A header that passed: its fields agree with each other and the
        // stream is at the first sample.
        if (!w.pFile || std::ftell(w.pFile) != 44 || w.fileSize != size) abort();
        if (w.numOfFrames == 0 ||
            uint64_t(w.numOfFrames) * w.numOfBytesPerFrame > w.szOfPcmData)
            abort();
        if (w.numOfBitsPerSample != 8 * w.numOfBytesPerSample) abort();
        uint8_t buf[512];
        while (std::fread(buf, 1, sizeof buf, w.pFile) == sizeof buf) {
        }
        wavReadClose(&w);
    } else if (w.pFile) {
        abort();  // a refused file is closed
    }

    // The player on the same bytes; with no playback device nothing plays.
    AlarmSoundOut(ALARM_SOUND_BEEP);
    if (AlarmSoundLoad() != 0) abort();
    AlarmSoundRelease();
    return 0;
}
