// The speech encoder thread (see speech.h).
#define TRACE_TAG "SPEECH_E"
#include "media/speech.h"

#include <cstring>
#include <new>

#include "board/clock.h"
#include "board/trace.h"
#include "core/global.h"
#include "core/orlin.h"
#include "core/util.h"
#include "media/codecmgr.h"
#include "recording/writer.h"

Sound_Handle g_hSound_I = nullptr;

namespace {

constexpr int kIdleMs = 50;
constexpr int kRingFullMs = 100;
// A read that failed is not retried at once: a device that fails instantly
// would otherwise be polled in a tight loop.
constexpr int kReadFailedMs = 100;
constexpr int kMutedBlocks = 20;        // the first 2 s after the thread starts
constexpr int kResyncBlocks = 300;      // the stamp follows the clock every 30 s
constexpr int kResetBlocks = 100;       // the capture stream restarts every 10 s
constexpr int kBlockUs = 100000;

}  // namespace

struct SPEECH_STATE {
    uint8_t* input = nullptr;
    uint32_t alignByte = 0;
    int curMode = UI_MODE_TEMP;  // so that the first pass sees a change
    timeval stamp{};
    int resync = 0;
    int resetCount = 0;
    int mute = kMutedBlocks;
};

namespace {

void ResetCaptureStream() {
    if (Sound_alsa_reset(g_hSound_I) < 0) ERR("Failed to Sound_alsa_reset()\n");
}

// Entering record mode with audio on starts a fresh audio road: the encoder,
// the ring (reset by its producer while its consumer holds no element: the
// writer waits for the power-up when record mode begins), the capture stream
// and the stamp.
void ChangeMode(SPEECH_STATE* s, int mode) {
    if (s->curMode == UI_MODE_RECORD) CloseAudioEncoder();
    if (mode == UI_MODE_RECORD) {
        DBG("enter record mode: audio %s\n", g_usrcfg.recAudio ? "on" : "off");
        if (g_usrcfg.recAudio) {
            if (OpenAudioEncoder() < 0) SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
            s->resync = 0;
            s->resetCount = 0;
            ResetSharedBuffer(&g_AudioBuffer);
            ResetCaptureStream();
            ws_gettimeofday(&s->stamp);
        }
    }
    s->curMode = mode;
}

// Each block 100 ms after the one before; every 300th takes the clock time.
void NextStamp(SPEECH_STATE* s) {
    if (++s->resync >= kResyncBlocks) {
        ws_gettimeofday(&s->stamp);
        s->resync = 0;
        return;
    }
    s->stamp.tv_usec += kBlockUs;
    if (s->stamp.tv_usec > 999999) {
        s->stamp.tv_sec += 1;
        s->stamp.tv_usec -= 1000000;
    }
}

void RingFull() {
    DBG("A enc buffer is full()...\n");
    ws_msleep(kRingFullMs);
}

}  // namespace

SPEECH_STATE* SpeechBegin() {
    DBG("start speechEncThread()\n");
    auto* s = new SPEECH_STATE;
    s->alignByte = g_AudioBuffer.alignByte;
    s->input = new (std::nothrow) uint8_t[SPEECH_BLOCK_BYTES];
    if (!s->input) {
        ERR("Failed to allocate input buffer\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    }
    return s;
}

void SpeechPass(SPEECH_STATE* s) {
    LivenessTick(g_cnt_speech_enc);
    if (!s->input) {
        ws_msleep(kIdleMs);
        return;
    }
    const int mode = gblGetUIMode();
    if (mode != s->curMode) ChangeMode(s, mode);
    if (s->curMode != UI_MODE_RECORD || !g_usrcfg.recAudio || gblGetFatalErrorCode() != 0) {
        ws_msleep(kIdleMs);
        return;
    }

    const int got = Sound_alsa_read(g_hSound_I, s->input, SPEECH_BLOCK_BYTES);
    if (got < 0) {
        DBG("Error reading the data from speech file\n\n\n");
        ws_msleep(kReadFailedMs);
        return;
    }
    if (s->mute > 0) {
        --s->mute;
        std::memset(s->input, 0, SPEECH_BLOCK_BYTES);
    }
    NextStamp(s);

    auto* e = reinterpret_cast<AudioBufferElement*>(GetCurHead(&g_AudioBuffer));
    if (!e) {
        RingFull();  // the block is lost and not counted for the reset
        return;
    }
    e->timestamp = ToTimeVal32(s->stamp);
    int bytes = got;
    if (EncodeAudio(s->input, SPEECH_BLOCK_BYTES, AudioData(e), &bytes) < 0) {
        DBG("failed to EncodeAudio()\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    } else {
        e->frame_size = bytes;
        if (bytes < 1) {
            DBG("numBytes Fail: we->frameSize %d bytes\n", bytes);
        } else if (UpdateNextHead(&g_AudioBuffer,
                                  ElementLength(sizeof(AudioBufferElement), uint32_t(bytes),
                                                s->alignByte & 0xFF)) < 0) {
            RingFull();  // the ring refused the element after all
            return;
        }
    }
    if (++s->resetCount >= kResetBlocks) {
        s->resetCount = 0;
        ResetCaptureStream();
    }
}

void SpeechEnd(SPEECH_STATE* s) {
    delete[] s->input;
    delete s;
    CloseAudioEncoder();
    DBG("%s() Thread Terminated\n", "speechEncThrFxn");
}

void* speechEncThrFxn(void*) {
    SPEECH_STATE* s = SpeechBegin();
    while (!gblGetShutdown()) SpeechPass(s);
    SpeechEnd(s);
    return nullptr;
}
