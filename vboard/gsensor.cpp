// The virtual board's G-sensor "/dev/gsensor" (board/gsensor.h on the host,
// whose read semantics it keeps). The device is a plain file under the board
// root; a missing file is a board without the sensor. Once its timer runs,
// the driver completes a set of nine samples every 50 ms of the board's
// monotonic clock (180 samples a second), sample i of a set 50/9 ms after
// sample i - 1, and keeps the newest GSNR_KEPT_SETS of them. The values are
// the accelerometer's at each sample's time (vboard/accel.h), so the
// camera's frames carry the same motion.
//
// Requests other than reads are logged in <root>/vboard/gsensor.log, and so
// are sets a reader lost by falling behind ("overrun: N sets lost, no read
// for M ms": a reader that reads every pending set loses some only when it
// did not read for longer than the driver keeps them);
// <root>/vboard/gsensor.fail fails the next n requests, and the scenario's
// [gsensor] read_fail spans fail the reads within them (EIO, logged).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "board/clock.h"
#include "board/gsensor.h"
#include "board/paths.h"
#include "vboard/accel.h"
#include "vboard/devices.h"

namespace {

constexpr const char* kDevice = "/dev/gsensor";
constexpr const char* kLog = "gsensor";
constexpr int64_t kSetPeriodUs = GSNR_SET_PERIOD_MS * 1000;

struct Sensor {
    bool running = false;
    int64_t startMonoUs = 0;     // the timer's start
    int64_t setsRead = 0;        // sets handed over or lost
    int64_t lastReadMonoUs = 0;  // the last read that handed a set over
};

std::mutex g_mu;
std::map<int, Sensor> g_sensors;  // by open descriptor

}  // namespace

namespace board {

int GsensorOpen() {
    const int fd = ::open(BoardPath(kDevice).c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return -1;
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_sensors[fd] = Sensor{};
    }
    vboard::LogRequest(kLog, "open");
    return fd;
}

int GsensorTimerStart(int fd) {
    if (!vboard::AdmitRequest(fd, kDevice, kLog)) return -1;
    {
        std::lock_guard<std::mutex> g(g_mu);
        const int64_t now = ws_mono_us();
        g_sensors[fd] = Sensor{true, now, 0, now};
    }
    vboard::LogRequest(kLog, "timer start");
    return 0;
}

int GsensorTimerStop(int fd) {
    if (!vboard::AdmitRequest(fd, kDevice, kLog)) return -1;
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_sensors[fd].running = false;
    }
    vboard::LogRequest(kLog, "timer stop");
    return 0;
}

int GsensorRead(int fd, gsnr_read_t* rd) {
    if (!vboard::AdmitRequest(fd, kDevice, kLog)) return -1;
    const timeval wall = clock().wallNow();
    const int64_t mono = ws_mono_us();
    const auto accel = vboard::CurrentAccelerometer();
    const double nowSec = vboard::ScenarioSecond(wall);
    if (accel->readFailsAt(nowSec)) {  // the sets stay for the next read
        vboard::LogRequest(kLog, "read failed (injected)");
        errno = EIO;
        return -1;
    }
    int64_t setStartMono = 0, lost = 0, sinceReadUs = 0;
    {
        std::lock_guard<std::mutex> g(g_mu);
        Sensor& s = g_sensors[fd];
        if (!s.running) {
            errno = EINVAL;
            return -1;
        }
        const int64_t completed = (mono - s.startMonoUs) / kSetPeriodUs;
        if (completed <= s.setsRead) {
            errno = EAGAIN;
            return -1;
        }
        lost = std::max<int64_t>(0, completed - s.setsRead - GSNR_KEPT_SETS);
        s.setsRead += lost;
        setStartMono = s.startMonoUs + s.setsRead * kSetPeriodUs;
        ++s.setsRead;
        sinceReadUs = mono - s.lastReadMonoUs;
        s.lastReadMonoUs = mono;
    }
    if (lost > 0)
        vboard::LogRequest(kLog, "overrun: " + std::to_string(lost) + " sets lost, no read for " +
                                     std::to_string(sinceReadUs / 1000) + " ms");
    *rd = gsnr_read_t{};
    for (int i = 0; i < GSNR_SAMPLES_PER_READ; ++i) {
        const int64_t sampleMono = setStartMono + i * kSetPeriodUs / GSNR_SAMPLES_PER_READ;
        const timeval t = fromUs(toUs(wall) - (mono - sampleMono));
        rd->timeStamp[i] = gsnr_time_t{int32_t(t.tv_sec), int32_t(t.tv_usec)};
        const gsnr_sample_t v = accel->sampleAt(nowSec - double(mono - sampleMono) / 1e6);
        rd->x[i] = int16_t(v.x);  // the model stays within 16 bits
        rd->y[i] = int16_t(v.y);
        rd->z[i] = int16_t(v.z);
    }
    return 0;
}

int GsensorClose(int fd) {
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_sensors.erase(fd);
    }
    vboard::LogRequest(kLog, "close");
    return ::close(fd);
}

}  // namespace board
