// One recording run of the writer for the benchmarks: 1920x1088 frames at 30
// frames/s (I about 8x P, 6.3 Mbit/s) pushed as fast as possible through the
// rings and the writer onto a fresh card, on a manual clock. Dual mode with
// audio and a record-key trigger every 10 s (the event window never closes:
// every frame is written twice), or one normal stream alone. The test
// producer stands in for the encoder; its time and CPU (measured in a run of
// its own over the same frames, not call by call, which would cost more than
// it measures) are left out.
#pragma once

#include <string>
#include <vector>

namespace bench {

// CPU seconds of the process so far: user (the program's own work, such as
// copying) and system (the kernel's, such as filling the page cache).
struct Cpu {
    double user = 0, sys = 0;
    double total() const { return user + sys; }
    Cpu operator-(const Cpu& o) const { return {user - o.user, sys - o.sys}; }
    Cpu& operator+=(const Cpu& o) {
        user += o.user;
        sys += o.sys;
        return *this;
    }
};
Cpu CpuNow();
double SecondsNow();  // steady clock

// The folder the benchmarks write in: WS_BENCH_DIR, by default ws_bench_card
// beside the program.
std::string BenchDir();

// The video ring of 1920x1088 recording.
constexpr size_t kVideoRingBytes = 32539136;

struct RecordConfig {
    int minutes = 3;
    bool dual = true;  // false: one normal stream, no audio
};

// What the writer took of a run: wall time and CPU, the producer's left out.
struct Spent {
    double seconds = 0;
    Cpu cpu;
};

// What a run took: the writer's part, and the CPU of the stand-ins for the
// board's contiguous memory and encoder (the rings' memory and the producer).
struct Recorded {
    Spent writer;
    Cpu standIns;
};

// Records onto a fresh card under `root`; writer.seconds < 0 when it failed.
Recorded RecordOnce(const RecordConfig& config, const std::string& root);

// The median, the smallest and the largest of some figures.
struct Spread {
    double median = 0, min = 0, max = 0;
};
Spread SpreadOf(std::vector<double> values);

}  // namespace bench
