// Writer throughput in dual mode: 1080p30-sized frames (I about 8x P, 6.3
// Mbit/s) and audio pushed as fast as possible through the rings and the
// writer into normal and event files, with a record-key trigger every 10 s so
// that the event window never closes (every frame is written twice).
// The time and CPU the test producer takes to make the frames (the
// encoder's work on the board) are left out. Compared in the same run with a
// plain write of the same files: each a fresh file written with 512 KiB
// write() calls and ended by one fdatasync, as the writer syncs each file
// when it closes it. Both report the bytes written, MB/s and the CPU time
// per recorded minute; the plain write also the writer's rate as a share of
// its own. The files go to WS_BENCH_DIR, by default ws_bench_card beside the
// program in the build folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "board/clock.h"
#include "board/paths.h"
#include "core/global.h"
#include "core/orlin.h"
#include "recording/recstream.h"
#include "recording/writer.h"
#include "tests/unit/test_producer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMinutes = 3;  // recorded per iteration
constexpr int32_t kVideoRing = 32539136;  // the 1920x1088 video ring
std::vector<uint64_t> g_fileSizes;  // the writer's files, for the plain write
double g_writerRate = 0;            // the writer's bytes per second, for the comparison

double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string BenchDir() {
    // An empty setting is no setting: the folder is emptied before each run.
    if (const char* d = std::getenv("WS_BENCH_DIR"); d && *d) return fs::absolute(d).string();
    return (fs::read_symlink("/proc/self/exe").parent_path() / "ws_bench_card").string();
}

std::vector<uint64_t> FileSizes(const fs::path& dir) {
    std::vector<std::pair<std::string, uint64_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.emplace_back(e.path().string(), e.file_size());
    std::sort(files.begin(), files.end());
    std::vector<uint64_t> sizes;
    for (const auto& f : files) sizes.push_back(f.second);
    return sizes;
}

// CPU seconds of the process so far: user (the program's own work, such as
// copying) and system (the kernel's, such as filling the page cache).
struct Cpu {
    double user = 0, sys = 0;
    Cpu operator-(const Cpu& o) const { return {user - o.user, sys - o.sys}; }
    Cpu& operator+=(const Cpu& o) {
        user += o.user;
        sys += o.sys;
        return *this;
    }
};
Cpu CpuNow() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {sec(ru.ru_utime), sec(ru.ru_stime)};
}

// Bytes, rate and CPU per recorded minute, as both benchmarks report them.
void Report(benchmark::State& state, uint64_t bytes, const Cpu& cpu) {
    const double minutes = double(kMinutes) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["bytes"] = double(bytes) / double(state.iterations());
    state.counters["cpu_s_per_rec_min"] = (cpu.user + cpu.sys) / minutes;
    state.counters["user_s_per_rec_min"] = cpu.user / minutes;
}

// The writer's share of a recording: its wall time and CPU time.
struct Spent {
    double seconds = 0;
    Cpu cpu;
};

// Three recorded minutes through the rings and the writer onto a fresh card
// under `root`. Returns the time and CPU time of it without the producer's
// and leaves the file sizes in g_fileSizes.
Spent RecordOnce(const std::string& root) {
    board::ManualClock clock(timeval{1367921000, 0});
    clock.setAutoAdvance(true);
    board::setClock(&clock);
    board::setRoot(root);
    std::vector<uint64_t> video(kVideoRing / 8), audio(AUDIO_RING_SIZE / 8);
    InitGlobalData();
    OpenRecordBuffer();
    SetDefaultParameter(&g_usrcfg);
    g_usrcfg.recMode = 3;
    g_usrcfg.recAudio = 1;
    g_usrcfg.preSec = g_usrcfg.postSec = 15;
    fs::remove_all(root);
    fs::create_directories(root + "/media/mmcblk0p1");
    fs::create_directories(root + "/sys/block/mmcblk0");
    gbl.quit = 2;
    gbl.powerStatus = POWER_STATUS_FULL;
    gbl.file_seq_normal = gbl.file_seq_recsw = gbl.file_seq_gsnr = 1;
    SetupSharedBuffer(&g_VideoBuffer, video.data(), kVideoRing, VIDEO_MAX_ENCODE_BYTES,
                      RING_ALIGN_BYTE);
    SetupSharedBuffer(&g_AudioBuffer, audio.data(), AUDIO_RING_SIZE, AUDIO_MAX_ENCODE_BYTES,
                      RING_ALIGN_BYTE);
    const timeval start{1367921000, 0};
    testprod::Producer producer(
        {.pSize = 21000, .iSize = 168000, .audio = true, .checksums = false, .width = 1920,
         .height = 1088, .bitrate = 6291456},
        start);
    WRITER_STATE* w = WriterBegin();
    Spent producing, all;
    const double t0 = SecondsNow();
    const Cpu cpu0 = CpuNow();
    const int64_t end = board::toUs(start) + int64_t(kMinutes) * 60 * 1000000;
    int64_t nextTrigger = board::toUs(start) + 1000000;
    for (int64_t due = producer.nextDueUs(); due < end; due = producer.nextDueUs()) {
        clock.advanceUs(due - board::toUs(clock.wallNow()));
        const timeval now = board::fromUs(due);
        if (due >= nextTrigger) {
            gblSetNewTrigger(now, 0x300, 0x400, 1);
            nextTrigger += 10 * 1000000;
        }
        const double p0 = SecondsNow();
        const Cpu pcpu0 = CpuNow();
        producer.produceUntil(now);
        producing.cpu += CpuNow() - pcpu0;
        producing.seconds += SecondsNow() - p0;
        while (WriterPass(w) > 0) {
        }
    }
    WriterEnd(w);
    all.cpu = CpuNow() - cpu0;
    all.seconds = SecondsNow() - t0;
    const bool failed = gbl.fatalErrorCode != 0;
    CloseRecordBuffer();
    board::setClock(nullptr);
    g_fileSizes = failed ? std::vector<uint64_t>{} : FileSizes(root + "/media/mmcblk0p1");
    return {all.seconds - producing.seconds, all.cpu - producing.cpu};
}

void BM_WriterDual(benchmark::State& state) {
    uint64_t bytes = 0;
    double seconds = 0;
    Cpu cpu;
    for (auto _ : state) {
        const Spent spent = RecordOnce(BenchDir() + "/board");
        state.SetIterationTime(spent.seconds);
        seconds += spent.seconds;
        cpu += spent.cpu;
        if (g_fileSizes.empty()) state.SkipWithError("the writer failed");
        for (uint64_t n : g_fileSizes) bytes += n;
    }
    g_writerRate = double(bytes) / seconds;
    Report(state, bytes, cpu);
}

void BM_PlainWrite(benchmark::State& state) {
    // The writer's files, from an untimed recording when it has not run.
    if (g_fileSizes.empty()) RecordOnce(BenchDir() + "/board");
    const fs::path dir = fs::path(BenchDir()) / "plain";
    std::vector<uint8_t> block(REC_DATA_BUFFER_SIZE, 0x5A);
    uint64_t bytes = 0;
    double seconds = 0;
    Cpu cpu;
    for (auto _ : state) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const double t0 = SecondsNow();
        const Cpu cpu0 = CpuNow();
        for (size_t i = 0; i < g_fileSizes.size(); ++i) {
            const std::string path = (dir / std::to_string(i)).string();
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            for (uint64_t left = g_fileSizes[i]; left > 0;) {
                const size_t n = size_t(std::min<uint64_t>(left, block.size()));
                if (write(fd, block.data(), n) != ssize_t(n)) {
                    state.SkipWithError("write failed");
                    break;
                }
                left -= n;
            }
            fdatasync(fd);
            close(fd);
            bytes += g_fileSizes[i];
        }
        cpu += CpuNow() - cpu0;
        const double spent = SecondsNow() - t0;
        state.SetIterationTime(spent);
        seconds += spent;
    }
    fs::remove_all(dir);
    Report(state, bytes, cpu);
    if (g_writerRate > 0) state.counters["writer_share"] = g_writerRate / (double(bytes) / seconds);
}

}  // namespace

BENCHMARK(BM_WriterDual)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PlainWrite)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
