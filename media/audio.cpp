// The sound device over ALSA (see audio.h).
#define TRACE_TAG "AUDIO"
#include "media/audio.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "board/clock.h"
#include "board/sound.h"
#include "board/trace.h"

// 8 kHz mono input from line-in with both gains at 31. The 1600 is taken by Sound_alsa_create as
// the period size in frames, which is 200 ms at 8 kHz.
const Sound_Attrs Sound_Attrs_MONO_DEFAULT = {
    8000, 1, 31, 31, Sound_Mode_INPUT, Sound_Input_LINE, Sound_Std_ALSA, 1600,
};

// The playback handle the alarm player writes to. Sound_alsa_write logs and returns -1 while it is
// null.
Sound_Handle g_hSound_O = nullptr;

// The read, write and resume calls of the transfer loops and of xrunRecovery go through this
// table; by default these are the ALSA functions.
SoundPcmCalls g_soundPcmCalls = {snd_pcm_readi, snd_pcm_writei, snd_pcm_resume};

namespace {

constexpr char kPcmDevice[] = "plughw:0,0";
constexpr char kMixerDevice[] = "hw:0";
// 500 ms is the largest buffer time initHwParams asks for.
constexpr unsigned kMaxBufferTimeUs = 500000;

// The ALSA error of the last failed parameter step, for the creation's
// message.
int s_paramError = 0;

// Records the ALSA error so OpenStream can print it, because the parameter functions themselves
// return only -1.
int ParamFailed(int err) {
    s_paramError = err;
    return -1;
}

bool HasInput(Sound_Mode mode) { return mode == Sound_Mode_INPUT || mode == Sound_Mode_FULLDUPLEX; }
bool HasOutput(Sound_Mode mode) {
    return mode == Sound_Mode_OUTPUT || mode == Sound_Mode_FULLDUPLEX;
}

// Samples are 16-bit, so a frame is 2 bytes per channel: 2 for mono, 4 for stereo.
int FrameBytes(const Sound_Object* h) { return 2 * h->channels; }

// Opens one stream with its parameter records and applies the parameters;
// what it opened stays in the object for Sound_alsa_delete.
int OpenStream(Sound_Handle h, snd_pcm_stream_t stream, snd_pcm_t** rc,
               snd_pcm_hw_params_t** hw, snd_pcm_sw_params_t** sw) {
    // The direction chooses the open message and the start threshold passed to initSwParams.
    const bool capture = stream == SND_PCM_STREAM_CAPTURE;
    int err = snd_pcm_open(rc, kPcmDevice, stream, 0);
    if (err < 0) {
        *rc = nullptr;
        if (capture)
            ERR("Failed to open ALSA sound device for input %s (%s)\n", kPcmDevice, snd_strerror(err));
        else
            ERR("Failed to open ALSA sound device for output %s (%s)\n", kPcmDevice,
                snd_strerror(err));
        return -1;
    }
    if ((err = snd_pcm_hw_params_malloc(hw)) < 0) {
        *hw = nullptr;
        ERR("Failed to alloc hardware param structure on %s (%s)\n", kPcmDevice, snd_strerror(err));
        return -1;
    }
    if ((err = snd_pcm_sw_params_malloc(sw)) < 0) {
        *sw = nullptr;
        ERR("Failed to alloc software param structure on %s (%s)\n", kPcmDevice, snd_strerror(err));
        return -1;
    }
    // initHwParams writes the granted rate, period and buffer size back into h. In full duplex,
    // the output stream therefore starts from the values granted to the input stream.
    if (initHwParams(*rc, *hw, h) < 0) {
        ERR("Failed to init hardware param structure on %s (%s)\n", kPcmDevice,
            snd_strerror(s_paramError));
        return -1;
    }
    // Capture starts with the first read; playback once the buffer is full.
    if (initSwParams(*rc, *sw, h, capture ? 1 : 0) < 0) {
        ERR("Failed to init software param structure on %s (%s)\n", kPcmDevice,
            snd_strerror(s_paramError));
        return -1;
    }
    return 0;
}

// A mixer failure is only reported; creation goes on with the streams already opened.
void ApplyMixer(const Sound_Attrs* attrs) {
    if (setMixerVolume(attrs) < 0) ERR("Failed to configure sound mixer device\n");
}

// The mixer of "hw:0" with its simple elements loaded, or nullptr after the
// failure's message.
snd_mixer_t* OpenMixer() {
    // Every failure after snd_mixer_open closes the mixer before returning nullptr, so callers
    // only ever close a mixer they received.
    snd_mixer_t* mixer = nullptr;
    int err = snd_mixer_open(&mixer, 0);
    if (err < 0) {
        ERR("Failed to open mixer on %s (%s)\n", kMixerDevice, snd_strerror(err));
        return nullptr;
    }
    if ((err = snd_mixer_attach(mixer, kMixerDevice)) < 0) {
        ERR("Failed to attach mixer on %s (%s)\n", kMixerDevice, snd_strerror(err));
    } else if ((err = snd_mixer_selem_register(mixer, nullptr, nullptr)) < 0) {
        ERR("Failed to register mixer on %s (%s)\n", kMixerDevice, snd_strerror(err));
    } else if ((err = snd_mixer_load(mixer)) < 0) {
        ERR("Failed to load mixer on %s (%s)\n", kMixerDevice, snd_strerror(err));
    } else {
        return mixer;
    }
    snd_mixer_close(mixer);
    return nullptr;
}

// Sets channel 0 (front left) and channel 1 (front right) where the element
// has them.
template <typename Has, typename Set, typename Value>
void SetChannels(snd_mixer_elem_t* elem, Has has, Set set, Value left, Value right) {
    // The channels the element lacks are skipped, and the result of the set call is ignored.
    if (has(elem, SND_MIXER_SCHN_FRONT_LEFT)) set(elem, SND_MIXER_SCHN_FRONT_LEFT, left);
    if (has(elem, SND_MIXER_SCHN_FRONT_RIGHT)) set(elem, SND_MIXER_SCHN_FRONT_RIGHT, right);
}

// One transfer loop for both directions: whole block or -1.
template <typename Transfer>
int TransferBlock(Sound_Handle h, snd_pcm_t* rc, uint8_t* p, int numBytes, Transfer transfer,
                  const char* failure) {
    // Bytes beyond a whole frame are neither transferred nor reported. For example, 1601 bytes in
    // mono moves 800 frames but still returns 1601.
    snd_pcm_uframes_t frames = snd_pcm_uframes_t(numBytes / FrameBytes(h));
    while (frames > 0) {
        const snd_pcm_sframes_t n = transfer(rc, p, frames);
        // -EAGAIN is retried at once, with no wait.
        if (n == -EAGAIN) continue;
        // A partial transfer advances the pointer and retries only the frames still left.
        if (n > 0) {
            p += n * FrameBytes(h);
            frames -= snd_pcm_uframes_t(n);
            continue;
        }
        // A return of 0 simply loops again. An error that xrunRecovery clears lets the loop retry
        // the frames not yet moved; any other error ends the block with -1.
        if (n < 0 && xrunRecovery(rc, int(n)) < 0) {
            ERR("%s %s (%s)\n", failure, kPcmDevice, snd_strerror(int(n)));
            return -1;
        }
    }
    // Returns the requested byte count, not the frames moved times the frame size.
    return numBytes;
}

}  // namespace

// Each step narrows the parameter space of hw before snd_pcm_hw_params installs it, so the order
// of the steps matters. Any failure records its error through ParamFailed.
int initHwParams(snd_pcm_t* rc, snd_pcm_hw_params_t* hw, Sound_Handle h) {
    int err = snd_pcm_hw_params_any(rc, hw);
    if (err < 0) {
        ERR("Failed to init ALSA hardware param structure on %s (%s)\n", kPcmDevice,
            snd_strerror(err));
        return ParamFailed(err);
    }
    snd_pcm_access_t access;
    if ((err = snd_pcm_hw_params_set_access(rc, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_get_access(hw, &access)) < 0) {
        ERR("Failed to set ALSA access type on %s (%s)\n", kPcmDevice, snd_strerror(err));
        return ParamFailed(err);
    }
    if ((err = snd_pcm_hw_params_set_format(rc, hw, SND_PCM_FORMAT_S16_LE)) < 0) {
        ERR("Failed to set sample format on %s (%s)\n", kPcmDevice, snd_strerror(err));
        return ParamFailed(err);
    }
    // set_rate_near may grant another rate; the granted rate replaces the requested one in h.
    unsigned rate = unsigned(h->sampleRate);
    if ((err = snd_pcm_hw_params_set_rate_near(rc, hw, &rate, nullptr)) < 0) {
        ERR("Failed to set sample rate to %d on %s (%s)\n", h->sampleRate, kPcmDevice,
            snd_strerror(err));
        return ParamFailed(err);
    }
    h->sampleRate = int(rate);
    if ((err = snd_pcm_hw_params_set_channels(rc, hw, unsigned(h->channels))) < 0) {
        ERR("Failed to set channel count to %d on %s (%s)\n", h->channels, kPcmDevice,
            snd_strerror(err));
        return ParamFailed(err);
    }
    snd_pcm_uframes_t period = snd_pcm_uframes_t(h->periodSize);
    int dir = 0;
    // The granted period may differ from the request; dir tells on which side it fell.
    if ((err = snd_pcm_hw_params_set_period_size_near(rc, hw, &period, &dir)) < 0) {
        ERR("Failed to set the period size to %lu on %s (%s)\n", period, kPcmDevice,
            snd_strerror(err));
        return ParamFailed(err);
    }
    // A period other than the one requested is only logged, despite the wording of the message.
    if (period != snd_pcm_uframes_t(h->periodSize)) {
        // Not a failure: the granted size is taken.
        ERR("Failed to set buffer size (%d) , got (%lu) on %s (%s)\n", h->periodSize, period,
            kPcmDevice, snd_strerror(err));
        h->periodSize = int(period);
    }
    unsigned bufferTime = 0;
    int maxDir = 0;
    // This is the largest buffer time the device allows with the parameters set so far.
    if ((err = snd_pcm_hw_params_get_buffer_time_max(hw, &bufferTime, &maxDir)) < 0) {
        ERR("Failed to get maximum buffer time on %s (%s)\n", kPcmDevice, snd_strerror(err));
        return ParamFailed(err);
    }
    // The cap is a bound, not only the request: the nearest time a device
    // with whole periods grants may lie above it (three periods of 200 ms).
    if (bufferTime > kMaxBufferTimeUs) bufferTime = kMaxBufferTimeUs;
    // bound is a separate variable because set_buffer_time_max may adjust its argument, while
    // bufferTime stays the value passed to set_buffer_time_near.
    unsigned bound = bufferTime;
    dir = 0;
    if ((err = snd_pcm_hw_params_set_buffer_time_max(rc, hw, &bound, &dir)) < 0 ||
        (err = snd_pcm_hw_params_set_buffer_time_near(rc, hw, &bufferTime, &dir)) < 0) {
        ERR("Failed to set maximum buffer time on %s (%s)\n", kPcmDevice, snd_strerror(err));
        return ParamFailed(err);
    }
    // The parameters take effect here; the period and buffer sizes are read back only after this
    // step.
    if ((err = snd_pcm_hw_params(rc, hw)) < 0) {
        ERR("Failed to set ALSA parameters on %s (%s)\n", kPcmDevice, snd_strerror(err));
        return ParamFailed(err);
    }
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw, &bufferSize);
    // A buffer of a single period is refused with -EINVAL.
    if (period == bufferSize) {
        ERR("Can't use period size equal to buf size (%lu == %lu)\n", period, bufferSize);
        return ParamFailed(-EINVAL);
    }
    // These values feed initSwParams' thresholds and the caller's later use.
    h->periodSize = int(period);
    h->bufSize = int(bufferSize);
    return 0;
}

// Needs the periodSize and bufSize that initHwParams stored in h, so it must run after
// initHwParams on the same stream.
int initSwParams(snd_pcm_t* rc, snd_pcm_sw_params_t* sw, Sound_Handle h, int startOnFirstFrame) {
    int err = snd_pcm_sw_params_current(rc, sw);
    if (err < 0) {
        ERR("Failed to read the current swparams on %s (%s)\n", kPcmDevice, snd_strerror(err));
        return ParamFailed(err);
    }
    // Wakes the caller once a whole period is available.
    if ((err = snd_pcm_sw_params_set_avail_min(rc, sw, snd_pcm_uframes_t(h->periodSize))) < 0) {
        ERR("Failed to set avail min to (%d) on %s (%s)\n", h->periodSize, kPcmDevice,
            snd_strerror(err));
        return ParamFailed(err);
    }
    // With startOnFirstFrame, the stream starts at the first frame. Otherwise it starts only when
    // bufSize frames are queued, so a playback shorter than the buffer does not start until more
    // is written.
    const snd_pcm_uframes_t start = startOnFirstFrame ? 1 : snd_pcm_uframes_t(h->bufSize);
    if ((err = snd_pcm_sw_params_set_start_threshold(rc, sw, start)) < 0) {
        ERR("Failed to set start threashold to (%lu) on %s (%s)\n", start, kPcmDevice,
            snd_strerror(err));
        return ParamFailed(err);
    }
    // The stream stops with an xrun once a whole buffer is free or full, which TransferBlock then
    // hands to xrunRecovery.
    const snd_pcm_uframes_t stop = snd_pcm_uframes_t(h->bufSize);
    if ((err = snd_pcm_sw_params_set_stop_threshold(rc, sw, stop)) < 0) {
        ERR("Failed to set start threashold to (%lu) on %s (%s)\n", stop, kPcmDevice,
            snd_strerror(err));
        return ParamFailed(err);
    }
    if ((err = snd_pcm_sw_params(rc, sw)) < 0) {
        ERR("Failed to set swparams on %s (%s)\n", kPcmDevice, snd_strerror(err));
        return ParamFailed(err);
    }
    return 0;
}

// Opens the capture stream, the playback stream, or both, as the mode says, and sets the mixer
// volume after each. Any stream failure deletes the whole object and returns nullptr.
Sound_Handle Sound_alsa_create(const Sound_Attrs* attrs) {
    // The board's sound configuration is set before any ALSA call is made.
    board::UseBoardSoundConfig();
    // The diagnostic output is closed on every path.
    snd_output_t* log = nullptr;
    snd_output_stdio_attach(&log, stdout, 0);
    struct LogClose {
        snd_output_t*& log;
        ~LogClose() {
            if (log) snd_output_close(log);
        }
    } logClose{log};

    // A failed allocation returns nullptr instead of throwing.
    auto* h = new (std::nothrow) Sound_Object{};
    if (!h) {
        ERR("Failed to allocate space for Sound Object\n");
        return nullptr;
    }
    h->soundStd = attrs->soundStd;
    h->sampleRate = attrs->sampleRate;
    h->channels = int16_t(attrs->channels);
    // The attribute's bufSize is used as the requested period in frames. initHwParams replaces it
    // with the granted period and also fills bufSize.
    h->periodSize = attrs->bufSize;

    if (HasInput(attrs->mode)) {
        // The half-built object is released through Sound_alsa_delete, which closes only what
        // OpenStream managed to open.
        if (OpenStream(h, SND_PCM_STREAM_CAPTURE, &h->rcIn, &h->hwParamsIn, &h->swParamsIn) < 0) {
            Sound_alsa_delete(h);
            return nullptr;
        }
        ApplyMixer(attrs);
    }
    if (HasOutput(attrs->mode)) {
        if (OpenStream(h, SND_PCM_STREAM_PLAYBACK, &h->rcOut, &h->hwParamsOut, &h->swParamsOut) <
            0) {
            Sound_alsa_delete(h);
            return nullptr;
        }
        ApplyMixer(attrs);
    }
    return h;
}

// Null is accepted and gives 0. Each stream and parameter record is freed only if it was opened.
// ALSA's global configuration cache is also freed on every call.
int Sound_alsa_delete(Sound_Handle h) {
    if (!h) return 0;
    if (h->rcIn) snd_pcm_close(h->rcIn);
    if (h->rcOut) snd_pcm_close(h->rcOut);
    if (h->hwParamsIn) snd_pcm_hw_params_free(h->hwParamsIn);
    if (h->swParamsIn) snd_pcm_sw_params_free(h->swParamsIn);
    if (h->hwParamsOut) snd_pcm_hw_params_free(h->hwParamsOut);
    if (h->swParamsOut) snd_pcm_sw_params_free(h->swParamsOut);
    delete h;
    snd_config_update_free_global();
    return 0;
}

// Fails with -1 on a handle without an input stream.
int Sound_alsa_read(Sound_Handle h, void* buffer, int numBytes) {
    if (!h || !buffer || !h->rcIn) return -1;
    return TransferBlock(h, h->rcIn, static_cast<uint8_t*>(buffer), numBytes,
                         [](snd_pcm_t* rc, uint8_t* p, snd_pcm_uframes_t n) {
                             return g_soundPcmCalls.readi(rc, p, n);
                         },
                         "Failed to read from");
}

// Only a null handle is logged; a null buffer or a handle without playback returns -1 silently.
int Sound_alsa_write(Sound_Handle h, const void* buffer, int numBytes) {
    if (!h) {
        DBG("Sound_alsa_write: no sound device\n");
        return -1;
    }
    if (!buffer || !h->rcOut) return -1;
    // The const is cast away only because TransferBlock takes one pointer type for both
    // directions; the write path hands it only to writei.
    auto* p = static_cast<uint8_t*>(const_cast<void*>(buffer));
    return TransferBlock(h, h->rcOut, p, numBytes,
                         [](snd_pcm_t* rc, uint8_t* q, snd_pcm_uframes_t n) {
                             return g_soundPcmCalls.writei(rc, q, n);
                         },
                         "Failed to write to");
}

// Handles -EPIPE (an over- or underrun) by re-preparing the stream. Handles -ESTRPIPE (suspended)
// by polling resume once a second and then preparing. Any other error returns -1. The underrun
// message is logged on every call.
int xrunRecovery(snd_pcm_t* rc, int err) {
    ERR("Recovering from underrun\n");
    if (err == -ESTRPIPE) {
        // Suspended: wait until the device can resume.
        while (g_soundPcmCalls.resume(rc) == -EAGAIN) ws_sleep(1);
    } else if (err != -EPIPE) {
        return -1;
    }
    // Preparing is needed in both recoverable cases before the stream can transfer again.
    if (snd_pcm_prepare(rc) < 0) {
        ERR("Failed to recover from over or underrun on %s\n", kPcmDevice);
        return -1;
    }
    return 0;
}

// Input only: drops the pending capture frames and reapplies both parameter sets with start on the
// first frame. Granted sizes may change h again.
int Sound_alsa_reset(Sound_Handle h) {
    if (!h || !h->rcIn) return -1;
    snd_pcm_drop(h->rcIn);
    if (initHwParams(h->rcIn, h->hwParamsIn, h) < 0) {
        ERR("failed to initHwParams()\n");
        return -1;
    }
    if (initSwParams(h->rcIn, h->swParamsIn, h, 1) < 0) {
        ERR("failed to initSwParams()\n");
        return -1;
    }
    return 0;
}

// Applies both gains to the front channels of every active element: playback volume for output
// modes, capture volume for input modes, both in full duplex.
int setMixerVolume(const Sound_Attrs* attrs) {
    snd_mixer_t* mixer = OpenMixer();
    if (!mixer) return -1;
    const long left = attrs->leftGain, right = attrs->rightGain;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e)) continue;
        if (HasOutput(attrs->mode))
            SetChannels(e, snd_mixer_selem_has_playback_channel,
                        snd_mixer_selem_set_playback_volume, left, right);
        if (HasInput(attrs->mode))
            SetChannels(e, snd_mixer_selem_has_capture_channel, snd_mixer_selem_set_capture_volume,
                        left, right);
    }
    snd_mixer_close(mixer);
    return 0;
}

// Switches only the elements named "Line Out" and "Speaker Out". A negative argument leaves its
// element as it is, because on stays -1.
int setMixerSwitch(int speaker, int lineOut) {
    DBG(" %s(%d, %d)\n", "setMixerSwitch", speaker, lineOut);
    snd_mixer_t* mixer = OpenMixer();
    if (!mixer) return -1;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e)) continue;
        const char* name = snd_mixer_selem_get_name(e);
        DBG("Sound Element %d.%s\n", int(snd_mixer_selem_get_index(e)), name);
        int on = -1;
        if (std::strcmp(name, "Line Out") == 0) on = lineOut;
        if (std::strcmp(name, "Speaker Out") == 0) on = speaker;
        if (on >= 0)
            SetChannels(e, snd_mixer_selem_has_playback_channel,
                        snd_mixer_selem_set_playback_switch, on, on);
    }
    snd_mixer_close(mixer);
    return 0;
}

int SetSpeakerVolume(int level) {
    // Levels 0 to 4 map to these gains; for example, level 2 gives 51. Any other level gives 31.
    static constexpr int kGain[] = {0, 45, 51, 57, 63};
    const int gain = level >= 0 && level < int(std::size(kGain)) ? kGain[level] : 31;
    // Output mode, so setMixerVolume sets only playback volumes. The rate, channels and size are
    // not used by it.
    const Sound_Attrs attrs = {8000, 1, gain, gain, Sound_Mode_OUTPUT,
                               Sound_Input_LINE, Sound_Std_ALSA, 400};
    // A mixer failure is logged, but the function still returns 0.
    if (setMixerVolume(&attrs) < 0) ERR("Failed to configure sound mixer device\n");
    return 0;
}
