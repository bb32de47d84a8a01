// Writer throughput in dual mode: 1080p30-sized frames (I about 8x P, 6.3
// Mbit/s) and audio pushed as fast as possible through the rings and the
// writer into normal and event files, with a record-key trigger every 10 s so
// that the event window never closes (every frame is written twice). Compared
// in the same run with plain sequential 512 KiB write() calls of the same
// byte count on the same file system (WS_BENCH_DIR, default the current
// folder), each ended by one fdatasync as the writer syncs at every cut.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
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
uint64_t g_bytesPerIteration = 0;

std::string BenchDir() {
    const char* d = std::getenv("WS_BENCH_DIR");
    return fs::absolute(d ? d : "ws_bench_card").string();
}

uint64_t TreeBytes(const fs::path& dir) {
    uint64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

void BM_WriterDual(benchmark::State& state) {
    const std::string root = BenchDir() + "/board";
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
    uint64_t bytes = 0;
    int64_t frames = 0;
    double cpuSec = 0;
    for (auto _ : state) {
        state.PauseTiming();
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
        timeval start;
        ws_gettimeofday(&start);
        testprod::Producer producer(
            {.pSize = 21000, .iSize = 168000, .audio = true, .checksums = false, .width = 1920,
             .height = 1088, .bitrate = 6291456},
            start);
        WRITER_STATE* w = WriterBegin();
        state.ResumeTiming();
        const std::clock_t cpu0 = std::clock();

        const int64_t end = board::toUs(start) + int64_t(kMinutes) * 60 * 1000000;
        int64_t nextTrigger = board::toUs(start) + 1000000;
        for (int64_t due = producer.nextDueUs(); due < end; due = producer.nextDueUs()) {
            clock.advanceUs(due - board::toUs(clock.wallNow()));
            const timeval now = board::fromUs(due);
            if (due >= nextTrigger) {
                gblSetNewTrigger(now, 0x300, 0x400, 1);
                nextTrigger += 10 * 1000000;
            }
            producer.produceUntil(now);
            while (WriterPass(w) > 0) {
            }
        }
        WriterEnd(w);
        cpuSec += double(std::clock() - cpu0) / CLOCKS_PER_SEC;

        state.PauseTiming();
        if (gbl.fatalErrorCode) state.SkipWithError("the writer failed");
        bytes += TreeBytes(root + "/media/mmcblk0p1");
        frames += int64_t(producer.video().size());
        state.ResumeTiming();
    }
    g_bytesPerIteration = bytes / uint64_t(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["cpu_s_per_rec_min"] = cpuSec / (double(kMinutes) * double(state.iterations()));
    CloseRecordBuffer();
    board::setClock(nullptr);
}

void BM_PlainWrite(benchmark::State& state) {
    const std::string path = BenchDir() + "/plain.bin";
    fs::create_directories(BenchDir());
    const uint64_t total = g_bytesPerIteration ? g_bytesPerIteration : 512ull << 20;
    std::vector<uint8_t> block(REC_DATA_BUFFER_SIZE, 0x5A);
    uint64_t bytes = 0;
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (uint64_t left = total; left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, block.size()));
            if (write(fd, block.data(), n) != ssize_t(n)) {
                state.SkipWithError("write failed");
                break;
            }
            left -= n;
        }
        fdatasync(fd);
        close(fd);
        bytes += total;
    }
    fs::remove(path);
    state.SetBytesProcessed(int64_t(bytes));
}

}  // namespace

BENCHMARK(BM_WriterDual)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
