// The alarm-sound player: short alarm and operation sounds, WAV files of
// 8 kHz mono 16-bit in the flash, played on the playback sound device
// g_hSound_O. Requests come through the shared state's alarmSound
// (ALARM_SOUND_*); a new request interrupts the sound that plays. Nothing
// starts the player in this product.
#pragma once

#include <cstdint>

inline constexpr int ALARM_BLOCK_FRAMES = 800;  // 100 ms
inline constexpr int ALARM_BLOCK_BYTES = 1600;
inline constexpr int ALARM_SILENCE_BYTES = 160;  // 10 ms
inline constexpr int ALARM_SILENCE_BLOCKS = 100;  // one second after a sound
inline constexpr int ALARM_POLL_MS = 10;

// The file of a sound id (a board path), or nullptr for ids without one.
const char* AlarmSoundFile(int id);

// Plays one sound synchronously: 0 (also for a sound the settings silence),
// or -1 (no such sound, a file that cannot be read or is not 8 kHz mono
// 16-bit, a device that fails). Only whole blocks are played, and no more
// than the file holds, whatever its header says.
int AlarmSoundOut(int id);

// The player thread: preloads the sounds, serves the requests every 10 ms
// until shutdown, frees the sounds. Returns nullptr.
void* AlarmSoundThread(void* arg);

// The thread's steps, for tests. AlarmSoundLoad preloads the event, beep,
// recording, shutter and error sounds (a file that cannot be used stays
// unloaded): 0, or -1 when memory ran out. AlarmSoundPass serves one
// request, or waits 10 ms when there is none to play. AlarmSoundRelease
// frees the sounds.
int AlarmSoundLoad();
void AlarmSoundPass();
void AlarmSoundRelease();
