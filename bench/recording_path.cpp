// The recording path's CPU as whole processes: the rings, the writer and the
// index files recording one normal 1920x1088 stream (bench/record_run.h), in
// a process of its own for 1 and for 10 recorded minutes, against processes
// that replay the same card writes as plain write(2) calls from a buffer as
// large as the video ring (bench/card_replay.h). Each process's CPU (user +
// system, from its start to its exit) without the stand-ins' (the rings'
// memory and the test producer for the writer, the replay's buffer and its
// note for the plain write) gives, per kind, the CPU of each extra minute
// ((10 minutes - 1 minute) / 9) and of the start-up (1 minute less one extra
// minute). The four processes of a round alternate their order from round to
// round. The long run's nine extra minutes are 0.1-0.2 s of CPU, no more
// than one process's run-to-run spread, so a single round says little: the
// figures pool the rounds (the sums of the long and of the short runs per
// kind), and the writer's extra minute as a multiple of the plain write's
// is also given for each half of the rounds, which shows how far it holds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/card_replay.h"
#include "bench/record_run.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

namespace {

constexpr int kShort = 1, kLong = 10;  // recorded minutes
constexpr int kRounds = 20;            // even: each half alternates the order alike
constexpr RecordConfig Stream(int minutes) { return {.minutes = minutes, .dual = false}; }

std::string LogPath(const std::string& dir, int minutes) {
    return dir + "/writes-" + std::to_string(minutes) + ".log";
}

// Runs `ws_bench --recording-path KIND ARG OUT RESULT` and returns its CPU
// without what it reports for its stand-ins; < 0 when it failed. The last
// run's files in OUT are removed first: that is not the child's work.
double ChildCpu(const std::string& dir, std::vector<std::string> args) {
    const std::string result = dir + "/result";
    std::remove(result.c_str());
    fs::remove_all(args.back());
    args.insert(args.begin(), {"ws_bench", "--recording-path"});
    args.push_back(result);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // the trace
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    double standIns = -1;
    std::ifstream(result) >> standIns;
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return standIns < 0 ? -1 : sec(ru.ru_utime) + sec(ru.ru_stime) - standIns;
}

struct Kind {
    double shortRun, longRun;
    double perExtraMinute() const { return (longRun - shortRun) / (kLong - kShort); }
    double startUp() const { return shortRun - kShort * perExtraMinute(); }
};

// The rounds [from, to) pooled: their mean short and long run.
Kind Pooled(const std::vector<Kind>& rounds, size_t from, size_t to) {
    Kind sum{};
    for (size_t i = from; i < to; ++i) sum.shortRun += rounds[i].shortRun, sum.longRun += rounds[i].longRun;
    const double n = double(to - from);
    return {sum.shortRun / n, sum.longRun / n};
}

void BM_RecordingPath(benchmark::State& state) {
    const std::string dir = BenchDir() + "/path";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int minutes : {kShort, kLong}) {
        StartNoting();
        const bool ok = RecordOnce(Stream(minutes), dir + "/board").writer.seconds >= 0;
        if (!ok || !SaveLog(StopNoting(), LogPath(dir, minutes)))
            return state.SkipWithError("the writer failed");
    }
    auto writer = [&](int minutes) {
        return ChildCpu(dir, {"writer", std::to_string(minutes), dir + "/board"});
    };
    auto plain = [&](int minutes) {
        return ChildCpu(dir, {"plain", LogPath(dir, minutes), dir + "/plain"});
    };
    std::vector<Kind> writers, plains;
    for (auto _ : state) {
        Kind w{}, p{};
        if (writers.size() % 2 == 0) {
            w.shortRun = writer(kShort), p.shortRun = plain(kShort);
            w.longRun = writer(kLong), p.longRun = plain(kLong);
        } else {
            p.shortRun = plain(kShort), w.shortRun = writer(kShort);
            p.longRun = plain(kLong), w.longRun = writer(kLong);
        }
        if (w.shortRun < 0 || w.longRun < 0 || p.shortRun < 0 || p.longRun < 0)
            return state.SkipWithError("a run failed");
        writers.push_back(w);
        plains.push_back(p);
    }
    const size_t n = writers.size(), half = n / 2;
    auto ratio = [&](size_t from, size_t to) {
        return Pooled(writers, from, to).perExtraMinute() / Pooled(plains, from, to).perExtraMinute();
    };
    const Kind w = Pooled(writers, 0, n), p = Pooled(plains, 0, n);
    state.counters["rounds"] = double(n);
    state.counters["writer_s_per_extra_min"] = w.perExtraMinute();
    state.counters["plain_s_per_extra_min"] = p.perExtraMinute();
    state.counters["writer_startup_s"] = w.startUp();
    state.counters["plain_startup_s"] = p.startUp();
    state.counters["extra_min_x"] = ratio(0, n);
    state.counters["extra_min_x_1st_half"] = ratio(0, half);
    state.counters["extra_min_x_2nd_half"] = ratio(half, n);
}

}  // namespace

// The child processes: "writer MINUTES ROOT RESULT" records, "plain LOG DIR
// RESULT" replays; each writes the CPU seconds of its stand-ins to RESULT.
int RecordingPathChild(int argc, char** argv) {
    if (argc != 4) return 64;
    const std::string kind = argv[0], result = argv[3];
    double standIns = 0;
    if (kind == "writer") {
        const Recorded r = RecordOnce(Stream(std::atoi(argv[1])), argv[2]);
        if (r.writer.seconds < 0) return 1;
        standIns = r.standIns.total();
    } else if (kind == "plain") {
        const Cpu c0 = CpuNow();
        const CardWriteLog log = LoadLog(argv[1]);
        ReplaySource source(kVideoRingBytes);
        standIns = (CpuNow() - c0).total();
        fs::create_directories(argv[2]);
        if (log.empty() || !Replay(log, argv[2], source)) return 1;
    } else {
        return 64;
    }
    std::ofstream(result) << standIns << '\n';
    return 0;
}

BENCHMARK(BM_RecordingPath)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace bench
