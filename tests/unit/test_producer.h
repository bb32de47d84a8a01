// A stand-in for the capture and speech threads in writer tests and the
// writer benchmark: fills g_VideoBuffer and g_AudioBuffer with elements whose
// payloads carry a frame counter and a checksum, at a given frame rate on the
// board clock, and reads recordings back to tell which frames they hold.
//
// Video: frame k is stamped start + k/fps; the first frame of each new second
// is an I-frame (as the capture thread forces an IDR), and so is the next
// frame after one was dropped on a full ring. Audio: one 800-byte block every
// 100 ms, stamped audioLagMs behind the time it is produced.
#pragma once

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "board/clock.h"
#include "recording/frameidx.h"
#include "recording/writer.h"
#include "tools/mdcheck.h"

namespace testprod {

enum Kind : uint32_t { VIDEO = 1, AUDIO = 2 };
constexpr uint32_t kMagic = 0x50545357;  // "WSTP"
constexpr size_t kHeader = 16;           // magic, kind, counter, length
constexpr size_t kMinPayload = kHeader + 4;

inline uint32_t Checksum(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// magic, kind, counter, length, filler bytes, checksum of all before it.
inline void FillPayload(uint8_t* p, size_t n, Kind kind, uint32_t counter, bool checksum = true) {
    const uint32_t head[4] = {kMagic, kind, counter, uint32_t(n)};
    std::memcpy(p, head, sizeof head);
    if (!checksum) return;
    for (size_t i = kHeader; i + 4 < n; ++i) p[i] = uint8_t(counter * 31 + i);
    const uint32_t sum = Checksum(p, n - 4);
    std::memcpy(p + n - 4, &sum, 4);
}

// The counter of an intact payload of `kind`; false for anything else.
inline bool ParsePayload(const uint8_t* p, size_t n, Kind kind, uint32_t* counter) {
    if (n < kMinPayload) return false;
    uint32_t head[4], sum;
    std::memcpy(head, p, sizeof head);
    std::memcpy(&sum, p + n - 4, 4);
    if (head[0] != kMagic || head[1] != kind || head[3] != n) return false;
    if (sum != Checksum(p, n - 4)) return false;
    *counter = head[2];
    return true;
}

struct Config {
    int fps = 30;
    int pSize = 200;  // bytes of a P-frame (varied a little per frame)
    int iSize = 800;
    int iType = DVIDEOFRAME_I;  // the type an I-frame carries in the ring (2, or 6 for IDR)
    bool audio = false;
    int audioLagMs = 0;
    int videoDelayMs = 0;  // the first frame comes this long after the first audio block
    bool checksums = true;  // false: only the payload header (benchmarks)
    int width = 640, height = 480;
    uint32_t bitrate = 2000000;
    // The G-sensor sample a frame carries at its time (the accelerometer's,
    // as the capture thread takes it); without it a counter pattern.
    GSnrData_t (*gsnrAt)(const timeval&) = nullptr;
};

struct Produced {
    uint32_t counter;
    timeval t;
    int type;
    bool dropped;  // the ring had no room
};

class Producer {
public:
    Producer(const Config& c, timeval start) : c_(c), start_(board::toUs(start)) {}

    // Produces every frame and block whose time has come.
    void produceUntil(timeval now) {
        const int64_t t = board::toUs(now);
        while (!videoStopped_ && nextVideoUs() <= t) putVideo();
        while (c_.audio && nextAudioUs() <= t) putAudio();
    }
    int64_t nextDueUs() const {
        const int64_t video = videoStopped_ ? INT64_MAX : nextVideoUs();
        return c_.audio ? std::min(video, nextAudioUs()) : video;
    }
    // Produces until *stop, pacing itself on the board clock (a thread body).
    void run(const std::atomic<bool>& stop) {
        while (!stop.load()) {
            timeval now;
            ws_gettimeofday(&now);
            produceUntil(now);
            const int64_t wait = nextDueUs() - board::toUs(now);
            if (wait > 0) ws_usleep(wait);
        }
    }

    const std::vector<Produced>& video() const { return video_; }
    const std::vector<Produced>& audio() const { return audio_; }
    void stopAudio() { c_.audio = false; }
    void stopVideo() { videoStopped_ = true; }

private:
    int64_t nextVideoUs() const {
        return start_ + int64_t(c_.videoDelayMs) * 1000 + int64_t(video_.size()) * 1000000 / c_.fps;
    }
    int64_t nextAudioUs() const { return start_ + int64_t(audio_.size()) * 100000; }

    void putVideo() {
        const uint32_t n = uint32_t(video_.size());
        const timeval t = board::fromUs(nextVideoUs());
        const bool isI = forceI_ || t.tv_sec != lastSec_;
        const int size = (isI ? c_.iSize : c_.pSize) + int(n % 7) * 3;
        Produced rec{n, t, isI ? c_.iType : DVIDEOFRAME_P, true};
        auto* e = reinterpret_cast<VideoBufferElement*>(GetCurHead(&g_VideoBuffer));
        if (e) {
            std::memset(static_cast<void*>(e), 0, sizeof *e);
            e->timestamp = ToTimeVal32(t);
            e->imageWidth = c_.width;
            e->imageHeight = c_.height;
            e->codecType = DCODEC_H264;
            e->frameSize = size;
            e->frameType = rec.type;
            e->frameRate = c_.fps;
            e->gsnrData = c_.gsnrAt ? c_.gsnrAt(t) : GSnrData_t{int32_t(n % 100), -int32_t(n % 50), 1000};
            e->bitrate = c_.bitrate;
            FillPayload(VideoData(e), size_t(size), VIDEO, n, c_.checksums);
            rec.dropped = UpdateNextHead(&g_VideoBuffer, ElementLength(sizeof *e, uint32_t(size),
                                                                       RING_ALIGN_BYTE)) != 0;
        }
        forceI_ = rec.dropped;
        if (!rec.dropped) lastSec_ = t.tv_sec;
        video_.push_back(rec);
    }

    void putAudio() {
        const uint32_t n = uint32_t(audio_.size());
        const timeval t = board::fromUs(nextAudioUs() - int64_t(c_.audioLagMs) * 1000);
        Produced rec{n, t, 0, true};
        auto* e = reinterpret_cast<AudioBufferElement*>(GetCurHead(&g_AudioBuffer));
        if (e) {
            std::memset(static_cast<void*>(e), 0, sizeof *e);
            e->timestamp = ToTimeVal32(t);
            e->frame_size = 800;
            FillPayload(AudioData(e), 800, AUDIO, n, c_.checksums);
            rec.dropped =
                UpdateNextHead(&g_AudioBuffer, ElementLength(sizeof *e, 800, RING_ALIGN_BYTE)) != 0;
        }
        audio_.push_back(rec);
    }

    Config c_;
    int64_t start_;
    long lastSec_ = -1;
    bool forceI_ = false;
    bool videoStopped_ = false;
    std::vector<Produced> video_, audio_;
};

// A recording read back: the checker's verdict and the counters its frames
// carry (-1 for a payload that is not intact).
struct RecordedFile {
    mdcheck::Recording rec;
    std::vector<int64_t> video, audio;
    bool payloadsIntact = true;
};

inline std::vector<RecordedFile> ReadRecordings(const std::string& hostDir) {
    std::vector<RecordedFile> out;
    for (mdcheck::Recording& rec : mdcheck::CheckTree(hostDir)) {
        RecordedFile f;
        std::ifstream in(rec.mdtPath, std::ios::binary | std::ios::ate);
        std::vector<uint8_t> mdt(in ? size_t(in.tellg()) : 0);
        in.seekg(0);
        in.read(reinterpret_cast<char*>(mdt.data()), std::streamsize(mdt.size()));
        for (const mdcheck::FrameRecord& fr : rec.frames) {
            const Kind kind = fr.mediaType == 1 ? VIDEO : AUDIO;
            uint32_t counter = 0;
            const bool ok = fr.frameOffset + uint64_t(fr.frameSize) <= mdt.size() &&
                            ParsePayload(mdt.data() + fr.frameOffset, fr.frameSize, kind, &counter);
            f.payloadsIntact = f.payloadsIntact && ok;
            (kind == VIDEO ? f.video : f.audio).push_back(ok ? int64_t(counter) : -1);
        }
        f.rec = std::move(rec);
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace testprod
