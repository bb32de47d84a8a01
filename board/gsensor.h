// The three-axis G-sensor "/dev/gsensor". Its driver samples on a timer of
// its own, started and stopped by request, and completes a set of nine
// time-stamped samples in milli-g every 50 ms. It keeps the newest
// GSNR_KEPT_SETS completed sets: each read request hands over the oldest set
// not read yet, or fails with EAGAIN when every completed set was read. A
// reader that falls further behind loses the oldest sets; the driver does not
// report that (the next set's time stamps jump), so a reader keeps up by
// reading until nothing is pending.
#pragma once

#include <cstddef>
#include <cstdint>

// The driver's requests: timer start ('g', 4, no data), one read of a
// gsnr_read_t ('g', 3, 128 bytes read), timer stop ('g', 5, no data).
inline constexpr unsigned long CMD_GSNR_READ = 0x80806703;
inline constexpr unsigned long CMD_GSNR_TIMER_START = 0x6704;
inline constexpr unsigned long CMD_GSNR_TIMER_STOP = 0x6705;

inline constexpr int GSNR_SAMPLES_PER_READ = 9;
inline constexpr int GSNR_SET_PERIOD_MS = 50;
inline constexpr int GSNR_KEPT_SETS = 40;  // two seconds

// A sample's time as the driver writes it: two 32-bit words whatever the
// host's timeval. The seconds are signed 32-bit, so the driver's time stamps
// end in January 2038 (earlier than the 2049 that recording names allow).
struct gsnr_time_t {
    int32_t tv_sec;
    int32_t tv_usec;
};

// One sample in milli-g on the three axes, as the program keeps it (and every
// video frame carries one).
struct gsnr_sample_t {
    int32_t x, y, z;
};
static_assert(sizeof(gsnr_sample_t) == 12, "a sample is 12 bytes in every frame record");

// One read of the driver: nine samples, their times first, then the x, y
// and z values (little endian, packed in this order, 128 bytes).
struct gsnr_read_t {
    gsnr_time_t timeStamp[GSNR_SAMPLES_PER_READ];
    int16_t x[GSNR_SAMPLES_PER_READ];
    int16_t y[GSNR_SAMPLES_PER_READ];
    int16_t z[GSNR_SAMPLES_PER_READ];
    uint8_t reserved[2];
};
static_assert(sizeof(gsnr_read_t) == 128, "the driver's read record is 128 bytes");
static_assert(offsetof(gsnr_read_t, x) == 72 && offsetof(gsnr_read_t, y) == 90 &&
                  offsetof(gsnr_read_t, z) == 108,
              "the driver's read record layout");

namespace board {

// Opens "/dev/gsensor" read-write and non-blocking. The descriptor, or -1
// with errno set.
int GsensorOpen();
// Starts / stops the driver's sampling timer. 0, or -1 with errno set.
int GsensorTimerStart(int fd);
int GsensorTimerStop(int fd);
// Reads the oldest set not read yet. 0, or -1 with errno set (EAGAIN: no
// set completed since the last read).
int GsensorRead(int fd, gsnr_read_t* rd);
int GsensorClose(int fd);

}  // namespace board
