// The sound device: a thin layer over ALSA (libasound) on the board's PCM
// "plughw:0,0" and its mixer "hw:0". It opens the device for capture,
// playback or both, sets the hardware and software parameters and the mixer
// gains, and reads or writes blocks of interleaved 16-bit samples,
// recovering from over- and underruns. Start-up creates the capture device
// g_hSound_I (read by the speech encoder thread); the playback device
// g_hSound_O is never created in this product.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

enum Sound_Mode {
    Sound_Mode_OUTPUT = 0,
    Sound_Mode_INPUT = 1,
    Sound_Mode_FULLDUPLEX = 2,
    Sound_Mode_COUNT = 3,
};

// Carried in the settings; this layer does not use it.
enum Sound_Input {
    Sound_Input_MIC = 0,
    Sound_Input_LINE = 1,
    Sound_Input_COUNT = 2,
};

enum Sound_Std {
    Sound_Std_OSS = 0,
    Sound_Std_ALSA = 1,
    Sound_Std_COUNT = 2,
};

struct Sound_Attrs {
    int sampleRate;  // Hz
    int channels;
    int leftGain;   // mixer volume of channel 0, in the element's raw units
    int rightGain;  // of channel 1
    Sound_Mode mode;
    Sound_Input soundInput;
    Sound_Std soundStd;
    int bufSize;  // the period size asked for, in frames
};

// 8000 Hz mono, gains 31, capture from the line input, period of 1600 frames.
extern const Sound_Attrs Sound_Attrs_MONO_DEFAULT;

struct Sound_Object {
    Sound_Std soundStd;
    snd_pcm_t* rcIn;   // capture stream, nullptr when not open
    snd_pcm_t* rcOut;  // playback stream
    int sampleRate;    // asked for, then the rate ALSA granted
    int16_t channels;
    int periodSize;  // frames: asked for, then granted
    int bufSize;     // frames: the ring buffer ALSA granted
    snd_pcm_hw_params_t* hwParamsIn;
    snd_pcm_hw_params_t* hwParamsOut;
    snd_pcm_sw_params_t* swParamsIn;
    snd_pcm_sw_params_t* swParamsOut;
};
using Sound_Handle = Sound_Object*;

extern Sound_Handle g_hSound_O;  // playback (never created in this product)

// Opens the device as attrs say; nullptr on failure, after releasing what
// was opened. A mixer that cannot be set does not fail the creation.
Sound_Handle Sound_alsa_create(const Sound_Attrs* attrs);
// Closes whatever is open and frees the object; nullptr is accepted. 0.
int Sound_alsa_delete(Sound_Handle hSound);
// Reads / writes `numBytes` (a multiple of 2 x channels) of interleaved
// 16-bit samples, blocking: numBytes when the whole block went through, -1
// on a failure that recovery could not mend.
int Sound_alsa_read(Sound_Handle hSound, void* buffer, int numBytes);
int Sound_alsa_write(Sound_Handle hSound, const void* buffer, int numBytes);
// Discards the capture stream's pending frames and applies its parameters
// again; the stream restarts with the next read. 0 or -1.
int Sound_alsa_reset(Sound_Handle hSound);

// The parameter steps of creation and reset: 0, or -1 after their message.
int initHwParams(snd_pcm_t* rc, snd_pcm_hw_params_t* hwParams, Sound_Handle hSound);
int initSwParams(snd_pcm_t* rc, snd_pcm_sw_params_t* swParams, Sound_Handle hSound,
                 int startOnFirstFrame);
// After a failed transfer: prepares the stream again after an over- or
// underrun (-EPIPE), resumes and prepares a suspended one (-ESTRPIPE). 0 when
// the stream can go on, -1 for any other error.
int xrunRecovery(snd_pcm_t* rc, int err);

// Applies the gains of attrs to the mixer "hw:0": capture volumes in input
// mode, playback volumes in output mode, both in full duplex. 0 or -1.
int setMixerVolume(const Sound_Attrs* attrs);
// Switches the playback of "Speaker Out" and "Line Out" on (1) or off (0).
int setMixerSwitch(int speaker, int lineOut);
// The playback volume of a speaker level 0..4 (others: the middle gain). 0.
int SetSpeakerVolume(int level);

// The PCM calls whose failures the host's devices cannot produce (a
// suspended device, a non-blocking retry); tests replace them. They default
// to libasound's own.
struct SoundPcmCalls {
    snd_pcm_sframes_t (*readi)(snd_pcm_t*, void*, snd_pcm_uframes_t);
    snd_pcm_sframes_t (*writei)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
    int (*resume)(snd_pcm_t*);
};
extern SoundPcmCalls g_soundPcmCalls;
