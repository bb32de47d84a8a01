// ws_bench: the benchmarks of the encoder back-ends and the writer, with the
// options of Google Benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace bench {
// Gets the arguments that follow --recording-path, with the program name and the flag removed.
int RecordingPathChild(int argc, char** argv);  // bench/recording_path.cpp
}

namespace {

void PrintUsage() {
    std::printf(
        "usage: ws_bench [--benchmark_filter=REGEX] [other --benchmark_* options]\n"
        "Measures the H.264 back-ends (x264, fake) and the writer's throughput against\n"
        "plain write() calls; WS_BENCH_DIR names the folder the writer benchmarks write in.\n"
        "(ws_bench --recording-path ... is a process BM_RecordingPath starts itself.)\n"
        "Options of the benchmark library:\n");
    benchmark::PrintDefaultHelp();
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before benchmark::Initialize, so the child's arguments never reach the library's
    // option parser.
    if (argc > 1 && std::strcmp(argv[1], "--recording-path") == 0)
        return bench::RecordingPathChild(argc - 2, argv + 2);
    benchmark::Initialize(&argc, argv, PrintUsage);  // --help: the usage, exit 0
    // Initialize removes every option it recognises from argv, so anything still left is unknown
    // and ends the run with code 2.
    if (argc > 1) {
        std::fprintf(stderr, "ws_bench: unknown option \"%s\" (ws_bench --help lists the options)\n",
                     argv[1]);
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
