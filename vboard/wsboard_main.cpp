// wsboard: makes a fresh virtual board from a scenario, runs the recorder on
// it, starts it again after each reboot (a power cycle), says after each run
// how it ended and what the watchdog saw (its longest gaps between
// keep-alives, and whether its time-out would have reset the board), and at
// the end what the card holds. While the program runs it acts
// as the board: it drives the scenario's ADC timelines and key presses into
// the board files at the same scaled virtual time as the program's clock.
//
//   wsboard --program PATH [--root DIR] [--scenario board.ini] [--seed DIR]
//           [--max-runs N] [--timeout REAL_SECONDS] [--emulator COMMAND]
//
// --emulator runs the program through COMMAND (words separated by spaces),
// e.g. "qemu-arm -cpu arm926 -L SYSROOT" for the board build; a program that
// is a script ("#!") runs as it is, and runs what it runs the same way.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/clock.h"
#include "board/shell.h"
#include "vboard/inputs.h"
#include "vboard/pty.h"
#include "vboard/accel.h"
#include "vboard/card.h"
#include "vboard/devices.h"
#include "vboard/gps.h"
#include "vboard/mic.h"
#include "vboard/scenario.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string program;
    std::string root = "board-root";
    std::string scenario;
    std::string seed;  // a folder copied over the fresh board (card contents, flash files)
    int maxRuns = 1;
    double timeout = 0;  // real seconds a run may take; 0 no limit
    std::vector<std::string> emulator;  // words the program is run through
};

int usage() {
    std::fprintf(stderr,
                 "usage: wsboard --program PATH [--root DIR] [--scenario FILE] [--seed DIR] [--max-runs N]\n"
                 "               [--timeout REAL_SECONDS] [--emulator COMMAND]\n");
    return 2;
}

// The folders a fresh board has: flash, card mount point, sysfs, proc, dev.
void makeBoard(const fs::path& root) {
    fs::remove_all(root);
    for (const char* d : {"home/root/system", "media", "dev", "proc", "tmp", "sys/class/gpio",
                          "sys/class/leds/led0:blue:record", "sys/class/leds/led1:red:overwrite",
                          "sys/class/leds/alarmout1", "sys/class/leds/alarmout2", "vboard/card"})
        fs::create_directories(root / d);
    vboard::MakeBoardFiles(root);
}

// Acts as the board until the program ends: the inputs follow the scenario
// at virtual second `from` + scale x real elapsed (the program's own clock
// starts the same way). Returns the program's wait status.
int driveBoard(pid_t pid, vboard::BoardInputs& inputs, vboard::Microphone& mic,
               const fs::path& root, double from, board::ScaledClock& clock,
               double timeoutRealSec, vboard::GpsReceiver* gps, int gpsLine) {
    constexpr int64_t kLookRealUs = 5000;  // how often the board looks at the program
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        const double t = from + double(clock.monoNowUs()) / 1e6;
        inputs.apply(root, t);
        if (gps && gpsLine >= 0) gps->feed(gpsLine, t);
        mic.feedUntil(t);
        int ws = 0;
        if (waitpid(pid, &ws, WNOHANG) == pid) return ws;
        const double ran =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (timeoutRealSec > 0 && ran > timeoutRealSec) {
            // A run that never ends (a scenario whose end did not come) is
            // stopped, so a test fails instead of hanging.
            std::printf("wsboard: run stopped after %.0f s of real time\n", ran);
            kill(pid, SIGKILL);
            waitpid(pid, &ws, 0);
            return ws;
        }
        const double untilNext = (std::min(inputs.nextChange(t), mic.nextDue(t)) - t) * 1e6;
        const double look = double(kLookRealUs) * clock.factor();
        clock.sleepUs(int64_t(std::min(untilNext, look)) + 1);
    }
}

// The watchdog's view of the run that just ended: the lines its log gained
// since `from` (bytes). A time without keep-alive beyond the driver's
// time-out would have reset the board.
void reportWatchdog(int run, const fs::path& root, std::uintmax_t from, double endSec,
                    double timeoutSec) {
    std::ifstream log(root / "vboard/watchdog.log");
    if (!log) return;
    log.seekg(std::streamoff(from));
    const vboard::WatchdogRun w = vboard::SummarizeWatchdogRun(log, endSec);
    if (!w.armed) return;
    std::printf("wsboard: run %d: watchdog: %d keep-alives, %.1f s until the second, "
                "then at most %.1f s between keep-alives\n",
                run, w.keepAlives, w.firstGap, w.longestGap);
    if (w.longestUnfed > timeoutSec)
        std::printf("wsboard: run %d: watchdog: %.1f s without a keep-alive (time-out %g s): "
                    "the board would have been reset\n",
                    run, w.longestUnfed, timeoutSec);
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool isScript(const std::string& path) {
    char head[2] = {};
    std::ifstream(path, std::ios::binary).read(head, 2);
    return head[0] == '#' && head[1] == '!';
}

// The command line that starts the program: through the emulator, if any,
// unless the program is a script.
std::vector<std::string> programCommand(const Options& o) {
    std::vector<std::string> args;
    if (!isScript(o.program)) args = o.emulator;
    args.push_back(o.program);
    return args;
}

std::uintmax_t fileSize(const fs::path& p) {
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

void listCard(const fs::path& card) {
    std::printf("wsboard: the card holds:\n");
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(card, ec); it != fs::end(it); it.increment(ec)) {
        const fs::path rel = fs::relative(it->path(), card);
        if (it->is_directory())
            lines.push_back("  " + rel.string() + "/");
        else
            lines.push_back("  " + rel.string() + " (" + std::to_string(it->file_size()) +
                            " bytes)");
    }
    std::sort(lines.begin(), lines.end());
    if (lines.empty()) std::printf("  (nothing)\n");
    for (const auto& l : lines) std::printf("%s\n", l.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        if (a == "--program")
            o.program = argv[++i];
        else if (a == "--root")
            o.root = argv[++i];
        else if (a == "--scenario")
            o.scenario = argv[++i];
        else if (a == "--seed")
            o.seed = argv[++i];
        else if (a == "--timeout")
            o.timeout = std::atof(argv[++i]);
        else if (a == "--max-runs")
            o.maxRuns = std::atoi(argv[++i]);
        else if (a == "--emulator")
            o.emulator = splitWords(argv[++i]);
        else
            return usage();
    }
    if (o.program.empty()) return usage();

    const fs::path root = fs::absolute(o.root);
    makeBoard(root);
    vboard::Scenario sc;
    if (!o.scenario.empty()) {
        fs::copy_file(o.scenario, root / "board.ini", fs::copy_options::overwrite_existing);
        sc = vboard::Scenario::Load(o.scenario);
    }
    vboard::PrepareCard(root.string(), sc);
    if (!vboard::PrepareAccelerometer(root, sc, fs::absolute(o.scenario).parent_path())) return 1;
    if (!o.seed.empty())
        fs::copy(o.seed, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const double scale = sc.getDouble("board", "time_scale", 1.0);
    // The watchdog driver's time-out in virtual seconds.
    const double watchdogTimeout = sc.getDouble("watchdog", "timeout", 60.0);
    // The H.264 back-end of the codec engine stand-in: "x264" or "fake".
    const std::string encoder = sc.get("board", "encoder");
    vboard::BoardInputs inputs(sc);
    vboard::Microphone mic;
    if (std::string error; !mic.open(root, sc, &error)) {
        std::fprintf(stderr, "wsboard: microphone: %s\n", error.c_str());
        return 2;
    }
    const auto gpsPort = vboard::PtyPort::Open(root / "dev/ttyS1");
    if (!gpsPort) std::fprintf(stderr, "wsboard: no pseudo-terminal for /dev/ttyS1\n");
    long long virtualNow = sc.getInt(
        "board", "start_time",
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());
    const long long scenarioStart = virtualNow;
    std::string gpsError;
    const auto gps = vboard::GpsReceiver::FromScenario(
        sc, fs::path(o.scenario).parent_path(), scenarioStart, &gpsError);
    if (!gpsError.empty()) {
        std::fprintf(stderr, "wsboard: %s: %s\n", o.scenario.c_str(), gpsError.c_str());
        return 2;
    }

    // Made before any fork: the child only sets its environment and execs.
    std::vector<std::string> command = programCommand(o);
    std::vector<char*> commandArgv;
    for (std::string& a : command) commandArgv.push_back(a.data());
    commandArgv.push_back(nullptr);
    // An emulator is looked up on the PATH, the program itself never.
    const auto exec = command.size() > 1 ? execvp : execv;

    int status = 0;
    for (int run = 1; run <= o.maxRuns; ++run) {
        std::printf("wsboard: run %d on %s, virtual time %lld, scale %g\n", run,
                    root.c_str(), virtualNow, scale);
        std::fflush(stdout);
        const auto started = std::chrono::steady_clock::now();
        // The program's clock starts from the same real instant as the board's.
        const auto origin = std::chrono::steady_clock::now();
        board::ScaledClock runClock(timeval{time_t(virtualNow), 0}, scale, origin);
        const double from = double(virtualNow - scenarioStart);
        inputs.apply(root, from);
        const std::uintmax_t watchdogLogFrom = fileSize(root / "vboard/watchdog.log");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("WAYSCRIBE_ROOT", root.c_str(), 1);
            setenv("WAYSCRIBE_TIME_SCALE", std::to_string(scale).c_str(), 1);
            setenv("WAYSCRIBE_START_TIME", std::to_string(virtualNow).c_str(), 1);
            setenv("WAYSCRIBE_SCENARIO_SECOND", std::to_string(from).c_str(), 1);
            if (!encoder.empty()) setenv("WAYSCRIBE_ENCODER", encoder.c_str(), 1);
            setenv("ALSA_CONFIG_PATH", mic.configFile().c_str(), 1);
            setenv("WAYSCRIBE_CLOCK_ORIGIN",
                   std::to_string(std::chrono::nanoseconds(origin.time_since_epoch()).count()).c_str(),
                   1);
            exec(commandArgv[0], commandArgv.data());
            std::perror("wsboard: exec");
            _exit(127);
        }
        if (pid < 0) {
            std::perror("wsboard: fork");
            return 1;
        }
        const int ws = driveBoard(pid, inputs, mic, root, from, runClock, o.timeout, gps.get(),
                                  gpsPort ? gpsPort->master() : -1);
        reportWatchdog(run, root, watchdogLogFrom, double(board::toUs(runClock.wallNow())) / 1e6,
                       watchdogTimeout);
        const double realSec =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        virtualNow += static_cast<long long>(realSec * scale) + 1;
        if (WIFSIGNALED(ws)) {
            std::printf("wsboard: run %d ended by signal %d\n", run, WTERMSIG(ws));
            status = 128 + WTERMSIG(ws);
            break;
        }
        status = WEXITSTATUS(ws);
        if (status == board::kRebootExitStatus) {
            std::printf("wsboard: run %d ended with a reboot\n", run);
            continue;
        }
        std::printf("wsboard: run %d exited with status %d\n", run, status);
        break;
    }
    listCard(root / "vboard/card");
    return status == board::kRebootExitStatus ? 0 : status;
}
