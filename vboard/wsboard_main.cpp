// wsboard: makes a fresh virtual board from a scenario, runs the recorder on
// it, starts it again after each reboot (a power cycle), says after each run
// how it ended and what the watchdog saw (its longest gaps between
// keep-alives, and whether its time-out would have reset the board), and at
// the end what the card holds. While the program runs it acts as the board:
// it drives the scenario's ADC timelines and key presses into the board files
// at the same scaled virtual time as the program's clock.
//
// The program dies with the launcher: it runs in a process group of its own,
// which wsboard ends when it is stopped, and gets SIGKILL when wsboard dies.
//
// --emulator runs the program through COMMAND (words separated by spaces),
// e.g. "qemu-arm -cpu arm926 -L SYSROOT" for the board build; a program that
// is a script ("#!") runs as it is, and runs what it runs the same way.
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board/adc.h"
#include "board/clock.h"
#include "board/shell.h"
#include "vboard/accel.h"
#include "vboard/boardroot.h"
#include "vboard/card.h"
#include "vboard/devices.h"
#include "vboard/gps.h"
#include "vboard/inputs.h"
#include "vboard/mic.h"
#include "vboard/pty.h"
#include "vboard/scenario.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kBadInput = 2;  // exit status for every bad option or scenario
constexpr long long kMaxRuns = 1000000000;  // far beyond any use, and exact in a double

struct Options {
    std::string program;
    std::string root = "board-root";
    std::string scenario;
    std::string seed;  // a folder copied over the fresh board (card contents, flash files)
    long long maxRuns = 1;
    std::optional<double> timeout;  // real seconds a run may take; 0 no limit
    bool trace = false;             // the program's output to <root>/trace.log
    std::vector<std::string> emulator;  // words the program is run through
};

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: wsboard --program PATH [--root DIR] [--scenario FILE] [--seed DIR]\n"
                 "               [--max-runs N] [--timeout REAL_SECONDS] [--trace]\n"
                 "               [--emulator COMMAND]\n"
                 "\n"
                 "Makes a fresh virtual board in DIR (default ./board-root), runs the program\n"
                 "on it as the scenario says and starts it again after each reboot.\n"
                 "  --program PATH   the recorder (build/dev/wayscribe) or a stand-in\n"
                 "  --root DIR       the board root: a new or empty folder, or one wsboard made\n"
                 "                   before (it holds %s); wsboard empties it first\n"
                 "  --scenario FILE  the scenario (board.ini), e.g. vboard/scenarios/demo.ini\n"
                 "  --seed DIR       copied over the fresh board: card contents under\n"
                 "                   vboard/card/, flash files under home/root/\n"
                 "  --max-runs N     runs at most (default 1, at most %lld); a run\n"
                 "                   ending in a reboot starts the next\n"
                 "  --timeout S      stops a run after S real seconds (0: never; default: never,\n"
                 "                   unless the scenario's DC input never comes back)\n"
                 "  --trace          the program's output goes to DIR/trace.log, each line\n"
                 "                   stamped with the scenario's second it was written at\n"
                 "  --emulator CMD   runs the program through CMD (words split at spaces), e.g.\n"
                 "                   \"qemu-arm -cpu arm926 -L SYSROOT\"; a script runs as it is\n"
                 "  --help           this text\n"
                 "\n"
                 "Scenario keys (one example each; a file is named relative to the scenario's\n"
                 "folder):\n",
                 vboard::kBoardRootMarker, kMaxRuns);
    vboard::Scenario::PrintKeys(out);
}

[[noreturn]] void badInput(const std::string& what) {
    std::fprintf(stderr, "wsboard: %s\n", what.c_str());
    std::exit(kBadInput);
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::optional<double> number(const char* s) {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(s, &end);
    if (*s == '\0' || *end != '\0' || errno != 0 || !std::isfinite(d)) return std::nullopt;
    return d;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        }
        if (a == "--trace") {
            o.trace = true;
            continue;
        }
        const bool known = a == "--program" || a == "--root" || a == "--scenario" ||
                           a == "--seed" || a == "--max-runs" || a == "--timeout" ||
                           a == "--emulator";
        if (!known) badInput("unknown option " + vboard::QuoteText(a) + " (wsboard --help lists the options)");
        if (i + 1 >= argc) badInput(a + " needs a value");
        const char* v = argv[++i];
        if (a == "--program") {
            o.program = v;
        } else if (a == "--root") {
            if (*v == '\0') badInput("--root names no folder");
            o.root = v;
        } else if (a == "--scenario") {
            o.scenario = v;
        } else if (a == "--seed") {
            o.seed = v;
        } else if (a == "--emulator") {
            o.emulator = splitWords(v);
            if (o.emulator.empty()) badInput("--emulator names no command");
        } else if (a == "--max-runs") {
            const auto n = number(v);
            if (!n || *n < 1 || *n != std::floor(*n) || *n > kMaxRuns)
                badInput("--max-runs " + vboard::QuoteText(v) + " is not a whole number from 1 to " +
                         std::to_string(kMaxRuns));
            o.maxRuns = static_cast<long long>(*n);
        } else {
            const auto s = number(v);
            if (!s || *s < 0)
                badInput("--timeout " + vboard::QuoteText(v) + " is not a number of seconds (0: none)");
            o.timeout = *s;
        }
    }
    if (o.program.empty()) badInput("--program is missing (wsboard --help lists the options)");
    return o;
}

// A path of the command line or the host as a message shows it.
std::string shown(const fs::path& path) { return vboard::Printable(path.string(), std::string::npos); }

// A seed holds folders and files only: a link would copy what it points to,
// anything of the host, onto the board, and a dangling one would fail the
// copy half-way through a board already emptied.
void checkSeed(const std::string& seed) {
    const std::string where = "--seed " + shown(seed) + ": ";
    std::error_code ec;
    const fs::file_status st = fs::status(seed, ec);
    if (st.type() == fs::file_type::none) badInput(where + ec.message());  // cannot be looked at
    if (!fs::is_directory(st)) badInput(where + "no such folder");
    for (auto it = fs::recursive_directory_iterator(seed, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code typeError;
        const fs::file_type type = it->symlink_status(typeError).type();
        if (typeError) badInput(where + shown(p) + ": " + typeError.message());
        if (type == fs::file_type::symlink)
            badInput(where + shown(p) + " is a link; a seed holds only folders and files");
        if (type != fs::file_type::directory && type != fs::file_type::regular)
            badInput(where + shown(p) + " is not a file or folder; a seed holds only those");
        if (type == fs::file_type::regular && access(p.c_str(), R_OK) != 0)
            badInput(where + shown(p) + ": " + std::strerror(errno));
    }
    if (ec) badInput(where + ec.message());
}

// The folder a path names, with links, "." and ".." seen through.
fs::path realFolder(const std::string& option, const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const fs::path real = ec ? absolute : fs::weakly_canonical(absolute, ec);
    if (ec) badInput(option + " " + shown(path) + ": " + ec.message());
    return real.has_filename() ? real : real.parent_path();
}

// Whether emptying root takes away what path names: the file or folder it
// leads to, or a name on the way there (a link in the root goes with the
// root's contents, wherever it points).
bool rootHolds(const std::string& root, const std::string& path) {
    if (vboard::Inside(path, root)) return true;
    std::error_code ec;
    fs::path folder;
    for (const fs::path& part : fs::absolute(path, ec)) {
        const bool name = part.has_filename() && part != "." && part != "..";
        if (name && !folder.empty() && vboard::Inside(folder, root)) return true;
        folder /= part;
    }
    return false;
}

// The root is emptied and the seed then copied into it: a seed inside the
// root would be deleted, a root inside the seed copied into itself.
void checkApart(const std::string& root, const std::string& seed) {
    const fs::path r = realFolder("--root", root), s = realFolder("--seed", seed);
    if (vboard::Inside(r, s) || rootHolds(root, seed))
        badInput("--root " + shown(root) + " and --seed " + shown(seed) +
                 " overlap: wsboard empties the root and copies the seed into it, so "
                 "neither may be or hold the other");
}

// Everything the options name, checked before the board root is touched.
void checkInputs(const Options& o, vboard::Scenario* sc) {
    struct stat st{};
    if (stat(o.program.c_str(), &st) != 0)
        badInput("--program " + shown(o.program) + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode) || access(o.program.c_str(), X_OK) != 0)
        badInput("--program " + shown(o.program) + ": not an executable file");
    std::string error;
    if (!o.scenario.empty() && !vboard::Scenario::Read(o.scenario, sc, &error)) badInput(error);
    if (o.seed.empty()) return;
    checkSeed(o.seed);
    checkApart(o.root, o.seed);
}

bool isScript(const std::string& path) {
    char head[2] = {};
    std::ifstream(path, std::ios::binary).read(head, 2);
    return head[0] == '#' && head[1] == '!';
}

// An emulator's file: looked up on the PATH as a shell does; "" when none.
std::string findCommand(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return file;
    }
    return "";
}

// The command line that starts the program: through the emulator, if any,
// unless the program is a script. Checked with the other inputs.
std::vector<std::string> programCommand(const Options& o) {
    std::vector<std::string> command;
    if (!o.emulator.empty() && !isScript(o.program)) {
        command = o.emulator;
        command[0] = findCommand(o.emulator[0]);
        if (command[0].empty()) badInput("--emulator " + shown(o.emulator[0]) + ": no such command");
    }
    command.push_back(o.program);
    return command;
}

// The root is emptied before the run, so nothing the run reads or runs may
// lie in it: the scenario (the board's own board.ini edited and given again),
// a file it names, the program or the emulator.
void checkRootHoldsNoInput(const Options& o, const vboard::Scenario& sc,
                           const std::vector<std::string>& command) {
    std::vector<std::pair<std::string, std::string>> inputs;  // (option, path)
    if (!o.scenario.empty()) inputs.emplace_back("--scenario", o.scenario);
    for (const auto& [key, path] : sc.files()) inputs.emplace_back("the scenario's " + key, path);
    inputs.emplace_back("--program", o.program);
    if (command.size() > 1) inputs.emplace_back("--emulator", command.front());
    for (const auto& [what, path] : inputs)
        if (rootHolds(o.root, path))
            badInput(what + " " + shown(path) + " is inside the board root " + shown(o.root) +
                     ", which wsboard empties: move or copy it out of the root");
}

// The UI's files in the flash: the Debian font under the UI font's name and
// the language files and images (img/) the build made. The recorder starts
// without them.
void placeUiFiles(const fs::path& root) {
    const fs::path gui = root / "home/root/gui";
    fs::create_directories(gui);
    std::error_code ec;
    fs::copy_file(WS_UI_FONT, gui / "NanumGothic.ttf", fs::copy_options::overwrite_existing, ec);
    fs::copy(WS_GUI_FILES, gui, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
}

// The folders a fresh board has: flash, card mount point, sysfs, proc, dev.
void makeBoard(const fs::path& root) {
    for (const char* d : {"home/root/system", "media", "dev", "proc", "tmp", "sys/class/gpio",
                          "sys/class/leds/led0:blue:record", "sys/class/leds/led1:red:overwrite",
                          "sys/class/leds/alarmout1", "sys/class/leds/alarmout2", "vboard/card"})
        fs::create_directories(root / d);
    vboard::MakeBoardFiles(root);
    placeUiFiles(root);
}

// The second at which the scenario's DC input goes away for good, if it does:
// the recorder then waits for power that never comes, and its run never ends.
std::optional<double> lastPowerLoss(const vboard::Scenario& sc) {
    const vboard::Timeline dc = sc.timeline("adc", "dc");
    if (dc.points.empty() || dc.points.back().second > board::kAdcDcPresent) return std::nullopt;
    return dc.points.back().first;
}

// ---- the program's process ----------------------------------------------

volatile sig_atomic_t g_programGroup = 0;

// The signals that would end wsboard at once: each stops the program and
// removes the sound library's private link first. SIGPIPE is among them, as
// a closed output gives it (wsboard ... | head); the program does not inherit
// the handler (an exec restores the default action).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM};

// wsboard stopped by a signal takes the program with it, which gets no
// warning, as in a power cut, and says so: on its output, or on its error
// output when the output is closed.
void onStopSignal(int sig) {
    static constexpr char kStopped[] =
        "wsboard: interrupted: the program was stopped as by a power cut; "
        "the card is as it left it\n";
    static constexpr char kBetweenRuns[] = "wsboard: interrupted\n";
    // A further stop signal waits (the handler's mask) for the default
    // action, and a write to a closed output fails instead of signalling.
    for (int s : kStopSignals) signal(s, s == SIGPIPE ? SIG_IGN : SIG_DFL);
    const bool running = g_programGroup > 0;
    if (running) kill(-g_programGroup, SIGKILL);
    vboard::RemoveSoundConfigLink();
    const std::string_view said(running ? kStopped : kBetweenRuns);
    if (write(STDOUT_FILENO, said.data(), said.size()) != ssize_t(said.size())) {
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, said.data(), said.size());
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void catchStopSignals() {
    struct sigaction sa{};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_RESTART;
    for (int s : kStopSignals) sigaction(s, &sa, nullptr);
}

// Takes away the right to raise the priority (nice -20): the capability that
// root has, and the nice limit that lets others do it.
void dropPriorityPrivilege() {
    prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_NICE, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, caps) == 0) {
        const uint32_t bit = 1u << (CAP_SYS_NICE % 32);
        __user_cap_data_struct& c = caps[CAP_SYS_NICE / 32];
        c.effective &= ~bit;
        c.permitted &= ~bit;
        c.inheritable &= ~bit;
        syscall(SYS_capset, &header, caps);
    }
    const rlimit none{0, 0};
    setrlimit(RLIMIT_NICE, &none);
}

struct Child {
    std::vector<std::string> env;  // NAME=value, prepared before the fork
    int outFd = -1;                // the program's stdout and stderr; -1 inherited
    bool mayRaisePriority = true;
    int nice = 0;  // the program starts at the nice the launcher was started with
};

// The launcher feeds the program's devices (the microphone, the GPS line, the
// inputs, the trace) as their hardware would, so it runs at the priority the
// program may take: nice -20 when the program may raise its own (and the
// launcher can), its nice as started otherwise. On a loaded host a program
// at -20 would otherwise wait for its samples behind every other task.
// Returns the nice the launcher was started with.
int matchProgramPriority(bool mayRaise) {
    errno = 0;
    const int started = getpriority(PRIO_PROCESS, 0);
    if (errno != 0) return 0;
    if (mayRaise) setpriority(PRIO_PROCESS, 0, -20);  // fails without privilege, as the program's would
    return started;
}

// Starts the program in a process group of its own that dies with wsboard.
pid_t startProgram(const std::vector<std::string>& command, const Child& c) {
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The board's variables, and the launcher's environment without its own
    // values of them.
    std::vector<char*> envp;
    for (const std::string& e : c.env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) {
        const std::string_view var(*e);
        const bool ours = std::any_of(c.env.begin(), c.env.end(), [&](const std::string& mine) {
            return var.substr(0, var.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
        });
        if (!ours) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    const pid_t launcher = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0) {
            setpgid(pid, pid);
            g_programGroup = pid;
        }
        return pid;
    }
    // Only async-signal-safe calls from here on.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != launcher) _exit(127);  // wsboard already gone
    setpriority(PRIO_PROCESS, 0, c.nice);  // lowering is always allowed
    if (!c.mayRaisePriority) dropPriorityPrivilege();
    if (c.outFd >= 0 && (dup2(c.outFd, STDOUT_FILENO) < 0 || dup2(c.outFd, STDERR_FILENO) < 0))
        _exit(127);
    execve(argv[0], argv.data(), envp.data());
    const char msg[] = "wsboard: exec of the program failed\n";
    if (write(STDERR_FILENO, msg, sizeof msg - 1) < 0) _exit(127);
    _exit(127);
}

// The program's output on its way to trace.log, each line stamped with the
// scenario's second at which the program wrote it. The output goes through a
// socket whose every write the kernel stamps as it is sent, so the stamp is
// the program's own virtual time even when the host keeps the launcher from
// reading for a while.
class TraceLog {
public:
    bool open(const fs::path& file) {
        int p[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, p) != 0) return false;
        read_ = p[0];
        write_ = p[1];
        // Without the kernel's stamps (an emulator that does not pass them
        // on) a line is stamped when it is read.
        const int on = 1;
        setsockopt(read_, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
        // A write is one message, which must fit the sender's buffer: as much
        // room as the host grants (a pipe's 64 KiB at least).
        const int want = 1 << 20;
        setsockopt(write_, SOL_SOCKET, SO_SNDBUF, &want, sizeof want);
        int room = 0;
        socklen_t len = sizeof room;
        getsockopt(write_, SOL_SOCKET, SO_SNDBUF, &room, &len);
        buf_.resize(size_t(std::max(room, 1 << 16)));
        fcntl(read_, F_SETFL, O_NONBLOCK);
        out_ = std::fopen(file.c_str(), "a");
        return out_ != nullptr;
    }
    ~TraceLog() {
        closeWriteEnd();
        if (read_ >= 0) close(read_);
        if (out_) std::fclose(out_);
    }
    int writeEnd() const { return write_; }
    int readEnd() const { return read_; }
    void closeWriteEnd() {
        if (write_ >= 0) close(write_);
        write_ = -1;
    }
    // Copies what the program has written so far; the program's clock reads
    // the scenario's second `from` + clock's time.
    void pump(double from, board::ScaledClock& clock) {
        for (;;) {
            // Room for the stamp twice: a 32-bit C library with 64-bit times
            // adds its own copy of the kernel's.
            alignas(cmsghdr) char control[2 * CMSG_SPACE(sizeof(timeval))];
            iovec iov{buf_.data(), buf_.size()};
            msghdr m{};
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(read_, &m, 0);
            if (n <= 0) break;
            const double age = ageSec(m);
            const double at = from + double(clock.monoNowUs()) / 1e6 - age * clock.factor();
            for (ssize_t i = 0; i < n; ++i) {
                if (lineStart_) std::fprintf(out_, "[%9.3f] ", at);
                std::fputc(buf_[size_t(i)], out_);
                lineStart_ = buf_[size_t(i)] == '\n';
            }
        }
        std::fflush(out_);
    }

private:
    // Real seconds since the message was sent (0 without its stamp).
    static double ageSec(msghdr& m) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMP) continue;
            timeval sent{};
            std::memcpy(&sent, CMSG_DATA(c), sizeof sent);
            const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::system_clock::now().time_since_epoch());
            const double age = double(now.count() - board::toUs(sent)) / 1e6;
            return std::max(age, 0.0);
        }
        return 0;
    }

    int read_ = -1, write_ = -1;
    std::vector<char> buf_;
    std::FILE* out_ = nullptr;
    bool lineStart_ = true;
};

// Waits up to realUs, or until the program writes to its trace.
void waitReal(int64_t realUs, const TraceLog* trace) {
    if (realUs <= 0) return;
    const timespec ts{time_t(realUs / 1000000), long(realUs % 1000000) * 1000};
    if (trace) {
        pollfd p{trace->readEnd(), POLLIN, 0};
        ppoll(&p, 1, &ts, nullptr);
    } else {
        nanosleep(&ts, nullptr);
    }
}

// Brings the inputs to their state at the scenario's second `from` + the
// clock's time, and notes each change in <root>/vboard/inputs.log with the
// second at which it was made ("61.002104 dc 850"; the file held the new
// value from then on, and the old one until the scenario's time).
double applyInputs(vboard::BoardInputs& inputs, const fs::path& root, double from,
                   board::ScaledClock& clock) {
    const double t = from + double(clock.monoNowUs()) / 1e6;
    const std::vector<std::string> changes = inputs.apply(root, t);
    if (changes.empty()) return t;
    const double done = from + double(clock.monoNowUs()) / 1e6;
    std::FILE* log = std::fopen((root / "vboard/inputs.log").c_str(), "a");
    if (!log) return t;
    for (const std::string& c : changes) std::fprintf(log, "%.6f %s\n", done, c.c_str());
    std::fclose(log);
    return t;
}

// Acts as the board until the program ends: the inputs follow the scenario
// at virtual second `from` + scale x real elapsed (the program's own clock
// starts the same way). Returns the program's wait status.
int driveBoard(pid_t pid, vboard::BoardInputs& inputs, vboard::Microphone& mic,
               const fs::path& root, double from, board::ScaledClock& clock,
               double timeoutRealSec, vboard::GpsReceiver* gps, int gpsLine, TraceLog* trace) {
    constexpr int64_t kLookRealUs = 5000;  // how often the board looks at the program
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        int ws = 0;
        const double ran =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (timeoutRealSec > 0 && ran > timeoutRealSec) {
            // A run that never ends (a scenario whose end did not come) is
            // stopped, so a test fails instead of hanging.
            std::printf("wsboard: run stopped after %.0f s of real time\n", ran);
            kill(-pid, SIGKILL);
            waitpid(pid, &ws, 0);
            return ws;
        }
        const double t = applyInputs(inputs, root, from, clock);
        if (gps && gpsLine >= 0) gps->feed(gpsLine, t);
        mic.feedUntil(t);
        if (trace) trace->pump(from, clock);
        if (waitpid(pid, &ws, WNOHANG) == pid) {
            if (trace) trace->pump(from, clock);
            return ws;
        }
        const double untilNext = std::min(inputs.nextChange(t), mic.nextDue(t)) - t;
        waitReal(int64_t(std::min(untilNext * 1e6 / clock.factor(), double(kLookRealUs))) + 1,
                 trace);
    }
}

// ---- reports -------------------------------------------------------------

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
                "then at most %.1f s between keep-alives; time-out %g s\n",
                run, w.keepAlives, w.firstGap, w.longestGap, timeoutSec);
    if (w.longestUnfed > timeoutSec)
        std::printf("wsboard: run %d: watchdog: %.1f s without a keep-alive (time-out %g s): "
                    "the board would have been reset\n",
                    run, w.longestUnfed, timeoutSec);
}

// The recorder's count of format requests in the flash: a start that cannot
// use the card adds one and reboots; the start after the third formats it.
int formatRequests(const fs::path& root) {
    int n = 0;
    std::ifstream(root / "home/root/do_format") >> n;
    return n;
}

// Why a run ended with a reboot, when the board shows it ("" otherwise).
std::string rebootReason(int formatRequestsBefore, int formatRequestsAfter) {
    if (formatRequestsAfter <= formatRequestsBefore) return "";
    return ": the recorder could not use the card (a blank card holds none of its folders "
           "and settings) and asked for a format (request " +
           std::to_string(formatRequestsAfter) + "; the start after the third formats the card)";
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

int runBoard(const Options& o, const vboard::Scenario& sc, const std::vector<std::string>& command) {
    const fs::path root = fs::absolute(o.root);
    checkRootHoldsNoInput(o, sc, command);
    std::string error;
    vboard::BoardRootLock lock;  // held until the launcher ends
    if (!vboard::ClaimBoardRoot(root, &lock, &error)) badInput(error);
    makeBoard(root);
    // The scenario as it was checked, whatever became of its file since.
    if (!o.scenario.empty() && !vboard::WriteWholeFile(root / "board.ini", sc.text(), &error)) {
        std::fprintf(stderr, "wsboard: %s\n", error.c_str());
        return 1;
    }
    vboard::PrepareCard(root.string(), sc);
    if (!vboard::PrepareAccelerometer(root, sc)) return 1;
    if (!o.seed.empty())
        fs::copy(o.seed, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const double scale = sc.getDouble("board", "time_scale", 1.0);
    // The watchdog driver's time-out in virtual seconds.
    const double watchdogTimeout = sc.getDouble("watchdog", "timeout", 60.0);
    // The H.264 back-end of the codec engine stand-in: "x264" or "fake".
    const std::string encoder = sc.get("board", "encoder");
    double timeout = o.timeout.value_or(0);
    if (const auto lost = lastPowerLoss(sc); lost && !o.timeout) {
        // Enough for the start-up, the drive until the loss and the closing.
        timeout = std::ceil((*lost + 60) / scale) + 30;
        std::printf("wsboard: the DC input never comes back after second %g, so the recorder "
                    "would wait for power forever: each run is stopped after %.0f s of real "
                    "time (--timeout sets another limit)\n",
                    *lost, timeout);
    }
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
    std::optional<TraceLog> trace;
    if (o.trace) {
        trace.emplace();
        if (!trace->open(root / "trace.log")) {
            std::fprintf(stderr, "wsboard: cannot write %s\n", (root / "trace.log").c_str());
            return 1;
        }
        std::printf("wsboard: the program's trace goes to %s\n", (root / "trace.log").c_str());
    }
    std::string gpsError;
    const auto gps = vboard::GpsReceiver::FromScenario(sc, scenarioStart, &gpsError);
    if (!gpsError.empty()) {
        std::fprintf(stderr, "wsboard: %s: %s\n", o.scenario.c_str(), gpsError.c_str());
        return 2;
    }

    const bool mayRaisePriority = sc.getInt("board", "raise_priority", 1) != 0;
    const int startedNice = matchProgramPriority(mayRaisePriority);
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
        applyInputs(inputs, root, from, runClock);
        const std::uintmax_t watchdogLogFrom = fileSize(root / "vboard/watchdog.log");
        const int formatRequestsBefore = formatRequests(root);
        Child child;
        child.env = {
            "WAYSCRIBE_ROOT=" + root.string(),
            "WAYSCRIBE_TIME_SCALE=" + std::to_string(scale),
            "WAYSCRIBE_START_TIME=" + std::to_string(virtualNow),
            "WAYSCRIBE_SCENARIO_SECOND=" + std::to_string(from),
            "WAYSCRIBE_CLOCK_ORIGIN=" +
                std::to_string(std::chrono::nanoseconds(origin.time_since_epoch()).count()),
        };
        if (!encoder.empty()) child.env.push_back("WAYSCRIBE_ENCODER=" + encoder);
        child.env.push_back("ALSA_CONFIG_PATH=" + mic.configFile().string());
        child.outFd = trace ? trace->writeEnd() : -1;
        child.mayRaisePriority = mayRaisePriority;
        child.nice = startedNice;
        const pid_t pid = startProgram(command, child);
        if (pid < 0) {
            std::perror("wsboard: fork");
            return 1;
        }
        const int ws = driveBoard(pid, inputs, mic, root, from, runClock, timeout, gps.get(),
                                  gpsPort ? gpsPort->master() : -1, trace ? &*trace : nullptr);
        g_programGroup = 0;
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
            std::printf("wsboard: run %d ended with a reboot%s\n", run,
                        rebootReason(formatRequestsBefore, formatRequests(root)).c_str());
            continue;
        }
        std::printf("wsboard: run %d exited with status %d\n", run, status);
        break;
    }
    listCard(root / "vboard/card");
    return status == board::kRebootExitStatus ? 0 : status;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parseOptions(argc, argv);
    vboard::Scenario sc;
    checkInputs(o, &sc);
    const std::vector<std::string> command = programCommand(o);
    catchStopSignals();
    try {
        return runBoard(o, sc, command);
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "wsboard: %s\n", e.what());
        return 1;
    }
}
