// ws_bench: the benchmarks of the encoder back-ends and the writer, with the
// options of Google Benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void PrintUsage() {
    std::printf(
        "usage: ws_bench [--benchmark_filter=REGEX] [other --benchmark_* options]\n"
        "Measures the H.264 back-ends (x264, fake) and the writer's throughput against\n"
        "plain write() calls; WS_BENCH_DIR names the folder the writer benchmark writes in.\n"
        "Options of the benchmark library:\n");
    benchmark::PrintDefaultHelp();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv, PrintUsage);  // --help: the usage, exit 0
    if (argc > 1) {
        std::fprintf(stderr, "ws_bench: unknown option \"%s\" (ws_bench --help lists the options)\n",
                     argv[1]);
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
