/*
 * Notes the writer's card writes through a hook on the virtual card and replays them as raw system
 * calls. StartNoting clears the shared log and file map, then installs a hook that gives each file
 * a number the first time it is written and appends one note per write. StopNoting removes the
 * hook and hands the log over. SaveLog and LoadLog keep a log as text, one "file bytes" pair per
 * line. Replay first finds each file's last write, then opens files as they first appear, writes
 * from a ReplaySource, and syncs and closes each file right after its last write.
 */
#include "bench/card_replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "vboard/cardwrite.h"

namespace bench {
namespace {

std::mutex g_mu;
CardWriteLog g_log;
// Keyed by device and inode, so writes through different descriptors of one file share a number.
std::map<std::pair<dev_t, ino_t>, uint32_t> g_files;

}  // namespace

void StartNoting() {
    {
        std::lock_guard lk(g_mu);
        g_log.clear();
        g_files.clear();
    }
    vboard::SetCardWriteHook([](int fd, size_t* n) {
        struct stat st;
        if (fstat(fd, &st) != 0) return 0;
        std::lock_guard lk(g_mu);
        // The size is read before the insertion, so new files get 0, 1, 2 in order of first write;
        // a known file keeps its number.
        const auto [it, fresh] =
            g_files.emplace(std::make_pair(st.st_dev, st.st_ino), uint32_t(g_files.size()));
        g_log.push_back({it->second, uint32_t(*n)});
        return 0;
    });
}

CardWriteLog StopNoting() {
    vboard::SetCardWriteHook(nullptr);
    std::lock_guard lk(g_mu);
    return std::move(g_log);
}

uint64_t TotalBytes(const CardWriteLog& log) {
    uint64_t n = 0;
    for (const CardWriteNote& w : log) n += w.bytes;
    return n;
}

bool SaveLog(const CardWriteLog& log, const std::string& path) {
    std::ofstream out(path);
    for (const CardWriteNote& w : log) out << w.file << ' ' << w.bytes << '\n';
    return bool(out);
}

CardWriteLog LoadLog(const std::string& path) {
    CardWriteLog log;
    std::ifstream in(path);
    // Reading stops at end of file or at the first pair that does not parse; a missing file gives
    // an empty log.
    for (CardWriteNote w; in >> w.file >> w.bytes;) log.push_back(w);
    return log;
}

ReplaySource::ReplaySource(size_t ringBytes) : ring_(ringBytes, 0x5A) {}

const uint8_t* ReplaySource::take(size_t n) {
    if (at_ + n > ring_.size()) at_ = 0;
    const uint8_t* p = ring_.data() + at_;
    at_ += n;
    return p;
}

bool Replay(const CardWriteLog& log, const std::string& dir, ReplaySource& source) {
    // Where each file's last write is: it is synced and closed after it.
    std::vector<size_t> last;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].file >= last.size()) last.resize(log[i].file + 1);
        last[log[i].file] = i;
    }
    std::vector<int> fds(last.size(), -1);
    bool ok = true;
    for (size_t i = 0; i < log.size() && ok; ++i) {
        const CardWriteNote& w = log[i];
        int& fd = fds[w.file];
        if (fd < 0) {
            const std::string path = dir + "/" + std::to_string(w.file);
            // O_EXCL makes the replay fail when a numbered file already exists under dir.
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
            if (fd < 0) return false;
        }
        ok = write(fd, source.take(w.bytes), w.bytes) == ssize_t(w.bytes);
        if (last[w.file] != i) continue;
        // fdatasync and close run even after a failed write, since each is called before ok is
        // tested.
        ok = fdatasync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
        fd = -1;
    }
    // Descriptors still open when a failure stopped the loop early are closed here.
    for (int fd : fds)
        if (fd >= 0) close(fd);
    return ok;
}

}  // namespace bench
