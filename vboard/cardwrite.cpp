#include "vboard/cardwrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "board/cardwrite.h"
#include "board/clock.h"
#include "board/paths.h"
#include "vboard/accel.h"
#include "vboard/scenario.h"

namespace vboard {

namespace {

constexpr int kShort = -1;  // a fault kind: half the bytes go through

struct Fault {
    long first;  // number of the first card write it applies to
    long count;  // 0: every write from `first` on
    int kind;    // errno value, or kShort
};

struct KindName {
    const char* name;
    int kind;
};
constexpr KindName kKinds[] = {
    {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EAGAIN", EAGAIN}, {"EINTR", EINTR}, {"short", kShort}};

std::mutex g_mu;
CardWriteHook g_hook;
bool g_faultsRead = false;
std::vector<Fault> g_faults;
long g_writes = 0;
Timeline g_speed;          // [card] write_kib_s: KiB per virtual second, 0 unlimited
int64_t g_cardFreeUs = 0;  // monotonic time the card has written what it was given
bool g_track = false;
std::map<int, ino_t> g_noted;  // descriptor -> file noted as written through the card

const char* KindText(int kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind) return k.name;
    return "?";
}

// A whole number of at least `least`, or false.
bool Count(const std::string& word, long least, long* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || errno == ERANGE || v < least) return false;
    *out = v;
    return true;
}

void ReadFaults() {
    std::ifstream in(BoardPath("/vboard/card.fail"));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        std::istringstream text(line);
        std::vector<std::string> words;
        for (std::string w; text >> w;) words.push_back(w);
        if (words.empty()) continue;
        Fault f{0, 1, 0};
        const auto k = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindName& kn) {
            return words.size() > 1 && words[1] == kn.name;
        });
        if (words.size() > 3 || k == std::end(kKinds) || !Count(words[0], 1, &f.first) ||
            (words.size() == 3 && !Count(words[2], 0, &f.count))) {
            std::fprintf(stderr, "vboard: card.fail line %d: \"%s\" is not WRITE KIND [COUNT]\n", n,
                         line.c_str());
            continue;
        }
        f.kind = k->kind;
        g_faults.push_back(f);
    }
}

// The fault due at card write k, if any.
const Fault* DueFault(long k) {
    for (const Fault& f : g_faults)
        if (k >= f.first && (f.count == 0 || k < f.first + f.count)) return &f;
    return nullptr;
}

std::string PathOf(int fd) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

void Note(const std::string& line) {
    const int fd = ::open(BoardPath("/vboard/card.sync").c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) < 0) {
        // The notes are a test's aid; a lost line shows as a failed test.
    }
    ::close(fd);
}

// A file written through the card for the first time since it was opened.
void NoteWritten(int fd) {
    struct stat st;
    if (!g_track || fstat(fd, &st) != 0) return;
    const auto it = g_noted.find(fd);
    if (it != g_noted.end() && it->second == st.st_ino) return;
    g_noted[fd] = st.st_ino;
    Note("W " + PathOf(fd));
}

void NoteSynced(int fd) {
    struct stat st;
    if (!g_track || fstat(fd, &st) != 0) return;
    Note("S " + std::to_string(st.st_size) + " " + PathOf(fd));
}

// How long (virtual microseconds from now) until a card of the scenario's
// speed has written n more bytes: the card takes one write after another, so
// a write waits for those before it. Called with g_mu held.
int64_t WriteTimeUs(size_t n) {
    const int64_t now = ws_mono_us();
    const int kibPerSec = g_speed.valueAt(ScenarioSecond(board::clock().wallNow()), 0);
    if (kibPerSec <= 0) return 0;
    g_cardFreeUs = std::max(g_cardFreeUs, now) + int64_t(n) * 1000000 / (int64_t(kibPerSec) * 1024);
    return g_cardFreeUs - now;
}

// Before a card write of *n bytes: 0, or the errno value that fails it; a
// short write lowers *n. A slow card holds the write for its time.
int BeforeWrite(int fd, size_t* n) {
    CardWriteHook hook;
    int err = 0;
    int64_t waitUs = 0;
    {
        std::lock_guard<std::mutex> g(g_mu);
        if (!g_faultsRead) {
            ReadFaults();
            g_speed = Scenario::Load(BoardPath("/board.ini")).timeline("card", "write_kib_s");
            g_cardFreeUs = 0;
            g_faultsRead = true;
        }
        const long k = ++g_writes;
        if (const Fault* f = DueFault(k)) {
            std::fprintf(stderr, "vboard: card write %ld: %s (injected)\n", k, KindText(f->kind));
            if (f->kind == kShort)
                *n = (*n + 1) / 2;
            else
                err = f->kind;
        }
        if (!err) NoteWritten(fd);
        if (!err) waitUs = WriteTimeUs(*n);
        hook = g_hook;
    }
    if (waitUs > 0) ws_usleep(waitUs);
    if (!err && hook) err = hook(fd, n);
    return err;
}

int Fail(int err) {
    errno = err;
    return -1;
}

}  // namespace

void SetCardWriteHook(CardWriteHook hook) {
    std::lock_guard<std::mutex> g(g_mu);
    g_hook = std::move(hook);
}

void ResetCardFaults() {
    std::lock_guard<std::mutex> g(g_mu);
    g_faultsRead = false;
    g_faults.clear();
    g_writes = 0;
}

void TrackCardSyncs(bool on) {
    std::lock_guard<std::mutex> g(g_mu);
    g_track = on;
    g_noted.clear();
}

void CardPowerCut() {
    const std::string journal = BoardPath("/vboard/card.sync");
    std::map<std::string, long long> synced;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("W ", 0) == 0) {
            synced.emplace(line.substr(2), 0);
        } else if (line.rfind("S ", 0) == 0) {
            const size_t space = line.find(' ', 2);
            if (space == std::string::npos) continue;
            synced[line.substr(space + 1)] = std::stoll(line.substr(2, space - 2));
        }
    }
    for (const auto& [path, length] : synced) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && st.st_size > length)
            if (::truncate(path.c_str(), length) != 0)
                std::fprintf(stderr, "vboard: power cut: %s: %s\n", path.c_str(),
                             std::strerror(errno));
    }
    ::unlink(journal.c_str());
}

}  // namespace vboard

namespace board {

ssize_t CardWrite(int fd, const void* buf, size_t n) {
    if (const int err = vboard::BeforeWrite(fd, &n)) return vboard::Fail(err);
    return ::write(fd, buf, n);
}

ssize_t CardWritev(int fd, const iovec* iov, int iovcnt) {
    size_t total = 0;
    for (int i = 0; i < iovcnt; ++i) total += iov[i].iov_len;
    size_t n = total;
    if (const int err = vboard::BeforeWrite(fd, &n)) return vboard::Fail(err);
    if (n == total) return ::writev(fd, iov, iovcnt);
    // A short write: only the first n bytes of the vector.
    std::vector<iovec> part;
    for (int i = 0; i < iovcnt && n > 0; ++i) {
        const size_t len = std::min(n, iov[i].iov_len);
        part.push_back({iov[i].iov_base, len});
        n -= len;
    }
    return ::writev(fd, part.data(), int(part.size()));
}

int CardDataSync(int fd) {
    if (::fdatasync(fd) != 0) return -1;
    std::lock_guard<std::mutex> g(vboard::g_mu);
    vboard::NoteSynced(fd);
    return 0;
}

}  // namespace board
