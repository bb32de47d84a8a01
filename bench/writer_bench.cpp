// Writer throughput (bench/record_run.h): three recorded minutes of 1080p30
// frames, in dual mode with audio into normal and event files (dual:1), or
// as one normal stream (dual:0).
//
// BM_WriterDual runs the writer alone. BM_WriterAgainstPlainWrite runs it in
// pairs with its own card writes replayed as plain write(2) calls from a
// buffer as large as the video ring, each file synced and closed after its
// last write (bench/card_replay.h); the two alternate (writer first in even
// pairs, the replay first in odd ones), and each pair gives the writer's
// rate as a share of the replay's and its CPU as a multiple of the replay's.
// Both report MB/s and the CPU time per recorded minute; the pairs the
// median and the range of the two ratios. The files go to WS_BENCH_DIR, by
// default ws_bench_card beside the program in the build folder.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/card_replay.h"
#include "bench/record_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMinutes = 3;
constexpr bench::RecordConfig kDual{.minutes = kMinutes, .dual = true};

// Bytes, rate and CPU per recorded minute of `runs` runs.
void Report(benchmark::State& state, const std::string& prefix, uint64_t bytes,
            const bench::Spent& total, int runs) {
    const double minutes = double(kMinutes) * runs;
    state.counters[prefix + "MB_s"] = double(bytes) / total.seconds / 1e6;
    state.counters[prefix + "cpu_s_per_rec_min"] = total.cpu.total() / minutes;
}

void ReportSpread(benchmark::State& state, const std::string& name, const bench::Spread& s) {
    state.counters[name] = s.median;
    state.counters[name + "_min"] = s.min;
    state.counters[name + "_max"] = s.max;
}

void BM_WriterDual(benchmark::State& state) {
    const std::string root = bench::BenchDir() + "/board";
    bench::Spent total;
    bench::StartNoting();
    const bench::Spent first = bench::RecordOnce(kDual, root).writer;  // also notes the bytes
    const uint64_t bytes = bench::TotalBytes(bench::StopNoting());
    if (first.seconds < 0) return state.SkipWithError("the writer failed");
    for (auto _ : state) {
        const bench::Spent spent = bench::RecordOnce(kDual, root).writer;
        if (spent.seconds < 0) return state.SkipWithError("the writer failed");
        state.SetIterationTime(spent.seconds);
        total.seconds += spent.seconds;
        total.cpu += spent.cpu;
    }
    state.SetBytesProcessed(int64_t(bytes * state.iterations()));
    Report(state, "", bytes * state.iterations(), total, int(state.iterations()));
}

void BM_WriterAgainstPlainWrite(benchmark::State& state) {
    const bench::RecordConfig config{.minutes = kMinutes, .dual = state.range(0) != 0};
    const std::string dir = bench::BenchDir();
    const std::string root = dir + "/board", plainDir = dir + "/plain";
    bench::StartNoting();
    const bench::Spent noted = bench::RecordOnce(config, root).writer;
    const bench::CardWriteLog log = bench::StopNoting();
    if (noted.seconds < 0) return state.SkipWithError("the writer failed");
    const uint64_t bytes = bench::TotalBytes(log);
    bench::ReplaySource source(bench::kVideoRingBytes);
    auto plain = [&]() -> bench::Spent {
        fs::remove_all(plainDir);
        fs::create_directories(plainDir);
        const double t0 = bench::SecondsNow();
        const bench::Cpu c0 = bench::CpuNow();
        if (!bench::Replay(log, plainDir, source)) return {-1, {}};
        return {bench::SecondsNow() - t0, bench::CpuNow() - c0};
    };
    bench::Spent writerTotal, plainTotal;
    std::vector<double> shares, cpuRatios;
    for (auto _ : state) {
        const bool writerFirst = shares.size() % 2 == 0;
        bench::Spent w, p;
        if (writerFirst) w = bench::RecordOnce(config, root).writer;
        p = plain();
        if (!writerFirst) w = bench::RecordOnce(config, root).writer;
        if (w.seconds < 0 || p.seconds < 0) return state.SkipWithError("a run failed");
        state.SetIterationTime(w.seconds + p.seconds);
        writerTotal.seconds += w.seconds;
        writerTotal.cpu += w.cpu;
        plainTotal.seconds += p.seconds;
        plainTotal.cpu += p.cpu;
        shares.push_back(p.seconds / w.seconds);
        cpuRatios.push_back(w.cpu.total() / p.cpu.total());
    }
    const int runs = int(state.iterations());
    Report(state, "writer_", bytes * runs, writerTotal, runs);
    Report(state, "plain_", bytes * runs, plainTotal, runs);
    ReportSpread(state, "writer_share", bench::SpreadOf(shares));
    ReportSpread(state, "writer_cpu_x", bench::SpreadOf(cpuRatios));
}

}  // namespace

BENCHMARK(BM_WriterDual)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WriterAgainstPlainWrite)
    ->ArgName("dual")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
