// The speech encoder thread: while the recorder is in record mode with audio
// recording on, it reads the microphone (g_hSound_I) in 100 ms blocks of
// 8 kHz 16-bit mono, encodes each block to G.711 A-law and publishes it,
// time-stamped, as an AudioBufferElement at the head of g_AudioBuffer, where
// the writer interleaves it with the video of the same second.
#pragma once

#include "media/audio.h"

// The capture device, created by start-up before the threads and deleted
// after they are joined.
extern Sound_Handle g_hSound_I;

// One block: 800 samples, 100 ms.
inline constexpr int SPEECH_BLOCK_BYTES = 1600;

// The thread body (argument unused): passes until shutdown. Returns nullptr.
void* speechEncThrFxn(void* arg);

// The thread's own state, for the thread body and tests.
struct SPEECH_STATE;
// Start of the thread: the input buffer (a failed allocation is a system
// error, and the thread then only idles).
SPEECH_STATE* SpeechBegin();
// One pass: a mode change, then idle 50 ms or one block read, encoded and
// published.
void SpeechPass(SPEECH_STATE* s);
// End of the thread: frees the state and closes the encoder.
void SpeechEnd(SPEECH_STATE* s);
