// The virtual board's microphone as libasound sees it: an external PCM
// plugin (type "wsmic", in libasound_module_wsboard.so) that the board's
// ALSA configuration puts under "plughw:0,0". The recorder's sound
// code runs unchanged on the real library; only the device at the bottom is
// ours. Its samples come from a FIFO that the launcher feeds with 8 kHz
// 16-bit mono at the virtual clock's rate (vboard/mic.h).
//
//   pcm_type.wsmic { lib "/path/libasound_module_wsboard.so" }
//   pcm.plughw { ... type plug slave.pcm { type wsmic fifo "/path/mic.fifo" } }
//
// Optional key of the device: `period_bytes [ a b ... ]`, the only period
// sizes it grants (tests of the rounding).
//
// It behaves as a capture device does: frames count from the moment they
// reach the FIFO, so a read waits until the feeder has written them; what
// waits in the FIFO when the stream is prepared or stopped is discarded;
// when a whole buffer's worth of frames waits unread the stream overruns
// (-EPIPE) until it is prepared again. There is no playback side.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRate = 8000;
constexpr unsigned kFrameBytes = 2;  // S16_LE, one channel
constexpr unsigned kMinBufferBytes = 64;
constexpr unsigned kMaxBufferBytes = 4 * kRate * kFrameBytes;  // 4 s

struct Mic {
    snd_pcm_ioplug_t io{};
    int fd = -1;
    snd_pcm_uframes_t delivered = 0;  // frames read by the application since prepare
};

Mic* Of(snd_pcm_ioplug_t* io) { return static_cast<Mic*>(io->private_data); }

snd_pcm_uframes_t WaitingFrames(const Mic* m) {
    int bytes = 0;
    if (ioctl(m->fd, FIONREAD, &bytes) != 0 || bytes < 0) return 0;
    return snd_pcm_uframes_t(bytes) / kFrameBytes;
}

// Empties the FIFO of what waits in it now: frames that came before the
// stream started are not captured; those arriving from now on are.
void Discard(Mic* m) {
    char scratch[4096];
    for (size_t left = WaitingFrames(m) * kFrameBytes; left > 0;) {
        const ssize_t n = read(m->fd, scratch, std::min(left, sizeof scratch));
        if (n <= 0) break;
        left -= size_t(n);
    }
    m->delivered = 0;
}

int MicStart(snd_pcm_ioplug_t*) { return 0; }

int MicStop(snd_pcm_ioplug_t* io) {
    Discard(Of(io));
    return 0;
}

int MicPrepare(snd_pcm_ioplug_t* io) {
    Discard(Of(io));
    return 0;
}

// The capture position in the buffer: the frames delivered plus those
// waiting. A full buffer waiting unread is an overrun.
snd_pcm_sframes_t MicPointer(snd_pcm_ioplug_t* io) {
    Mic* m = Of(io);
    const snd_pcm_uframes_t waiting = WaitingFrames(m);
    if (waiting >= io->buffer_size) return -EPIPE;
    return snd_pcm_sframes_t((m->delivered + waiting) % io->buffer_size);
}

snd_pcm_sframes_t MicTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                              snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    Mic* m = Of(io);
    auto* dst = static_cast<char*>(areas[0].addr) + areas[0].first / 8 + offset * areas[0].step / 8;
    size_t want = size * kFrameBytes;
    size_t got = 0;
    while (got < want) {
        const ssize_t n = read(m->fd, dst + got, want - got);
        if (n <= 0) break;  // only what the pointer counted is asked for
        got += size_t(n);
    }
    const snd_pcm_uframes_t frames = got / kFrameBytes;
    m->delivered += frames;
    return snd_pcm_sframes_t(frames);
}

int MicClose(snd_pcm_ioplug_t* io) {
    Mic* m = Of(io);
    if (m->fd >= 0) close(m->fd);
    delete m;
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = MicStart;
    c.stop = MicStop;
    c.pointer = MicPointer;
    c.transfer = MicTransfer;
    c.close = MicClose;
    c.prepare = MicPrepare;
    return c;
}();

// 8 kHz mono S16_LE, interleaved, a buffer of up to 4 s.
int SetConstraints(snd_pcm_ioplug_t* io, const std::vector<unsigned>& periodBytes) {
    static const unsigned kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned kFormat[] = {SND_PCM_FORMAT_S16_LE};
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, kAccess);
    if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, kFormat);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, kRate, kRate);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, kMinBufferBytes,
                                              kMaxBufferBytes);
    if (err >= 0 && !periodBytes.empty())
        err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES,
                                            unsigned(periodBytes.size()), periodBytes.data());
    else if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, kMinBufferBytes / 2,
                                              kMaxBufferBytes / 2);
    return err;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(wsmic) {
    (void)root;
    std::string fifo;
    std::vector<unsigned> periodBytes;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (!std::strcmp(id, "comment") || !std::strcmp(id, "type") || !std::strcmp(id, "hint"))
            continue;
        if (!std::strcmp(id, "fifo")) {
            const char* s = nullptr;
            if (snd_config_get_string(n, &s) < 0) {
                SNDERR("fifo must be a string");
                return -EINVAL;
            }
            fifo = s;
        } else if (!std::strcmp(id, "period_bytes")) {
            snd_config_iterator_t j, jnext;
            snd_config_for_each(j, jnext, n) {
                long v = 0;
                if (snd_config_get_integer(snd_config_iterator_entry(j), &v) < 0 || v < 2) {
                    SNDERR("period_bytes must list positive sizes");
                    return -EINVAL;
                }
                periodBytes.push_back(unsigned(v));
            }
        } else {
            SNDERR("Unknown field %s", id);
            return -EINVAL;
        }
    }
    if (fifo.empty()) {
        SNDERR("no fifo given");
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_CAPTURE) return -ENODEV;  // a microphone only

    auto* m = new Mic;
    // Read-write, so the FIFO never reports its end while the launcher
    // restarts; non-blocking, since the library waits by poll().
    m->fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m->fd < 0) {
        const int err = -errno;
        SNDERR("cannot open %s", fifo.c_str());
        delete m;
        return err;
    }
    m->io.version = SND_PCM_IOPLUG_VERSION;
    m->io.name = "Wayscribe virtual microphone";
    m->io.callback = &kCallbacks;
    m->io.private_data = m;
    m->io.poll_fd = m->fd;
    m->io.poll_events = POLLIN;
    int err = snd_pcm_ioplug_create(&m->io, name, stream, mode);
    if (err < 0) {
        close(m->fd);
        delete m;
        return err;
    }
    err = SetConstraints(&m->io, periodBytes);
    if (err < 0) {
        snd_pcm_ioplug_delete(&m->io);  // closes through MicClose
        return err;
    }
    *pcmp = m->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(wsmic)

}  // extern "C"
