// Helpers of the G-sensor tests: hand-made reads (a stream of samples cut
// into reads of nine, sample n stamped t0 + n x 50/9 ms, the driver's 180
// samples a second), the trigger taken as the writer does, trace counts.
#pragma once

#include <sys/time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/clock.h"
#include "board/gsensor.h"
#include "core/global.h"
#include "vector_join.h"

struct Xyz {
    int16_t x, y, z;
};

// The sensor at rest: 1 g on the z axis.
inline constexpr Xyz kRest{0, 0, 1000};

class ReadStream {
public:
    explicit ReadStream(timeval t0 = {1367409600, 0}) : t0Us_(board::toUs(t0)) {}

    // The next read: the given samples, padded with `pad` to nine.
    gsnr_read_t next(std::vector<Xyz> samples, Xyz pad = kRest) {
        samples.resize(GSNR_SAMPLES_PER_READ, pad);
        gsnr_read_t rd{};
        for (int i = 0; i < GSNR_SAMPLES_PER_READ; ++i, ++n_) {
            const timeval t = board::fromUs(timeOfUs(n_));
            rd.timeStamp[i] = {int32_t(t.tv_sec), int32_t(t.tv_usec)};
            rd.x[i] = samples[size_t(i)].x;
            rd.y[i] = samples[size_t(i)].y;
            rd.z[i] = samples[size_t(i)].z;
        }
        return rd;
    }
    // Cuts samples into reads (the last one padded).
    std::vector<gsnr_read_t> reads(const std::vector<Xyz>& samples, Xyz pad = kRest) {
        std::vector<gsnr_read_t> out;
        for (size_t i = 0; i < samples.size(); i += GSNR_SAMPLES_PER_READ)
            out.push_back(next({samples.begin() + long(i),
                                samples.begin() + long(std::min(samples.size(), i + 9))},
                               pad));
        return out;
    }
    // Moves the stream's time to t (the next sample is stamped t).
    void jumpTo(timeval t) { t0Us_ = board::toUs(t) - n_ * 50000 / 9; }
    int64_t samples() const { return n_; }

private:
    int64_t timeOfUs(int64_t n) const { return t0Us_ + n * 50000 / 9; }
    int64_t t0Us_;
    int64_t n_ = 0;
};

// n copies of a sample.
inline std::vector<Xyz> Repeat(Xyz s, int n) { return std::vector<Xyz>(size_t(n), s); }

// Takes the pending trigger as the writer does: true for a G-sensor trigger
// (type 0x200), false for none or another producer's.
inline bool TakeGsensorTrigger(int* value = nullptr, int* level = nullptr, timeval* t = nullptr) {
    if (!gblCheckNewTrigger()) return false;
    timeval tv{};
    int type = 0, v = 0, l = 0;
    unsigned post = 0;
    gblGetNewTrigger(&tv, &type, &post, &v, &l);
    if (value) *value = v;
    if (level) *level = l;
    if (t) *t = tv;
    return type == 0x200;
}

// How often `what` stands in a captured trace.
inline int CountIn(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
