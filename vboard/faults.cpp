/*
 * Reads the virtual board's fault files on demand. TakeFault parses a device's .fail file again on
 * every request, uses up one matching entry and rewrites the file, so the remaining counts carry
 * over to later requests and processes. ThreadStall fixes the monotonic time at which a thread
 * stops when it is constructed. board::ThreadStalled keeps one ThreadStall per thread name, so
 * that time counts from the thread's first question.
 */
#include "vboard/faults.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "board/clock.h"
#include "board/faults.h"
#include "board/paths.h"

namespace vboard {

namespace {
std::mutex g_faultMu;  // the fault files
}  // namespace

bool TakeFault(const std::string& device, const std::string& word) {
    std::lock_guard<std::mutex> g(g_faultMu);
    const std::string path = BoardPath("/vboard/" + device + ".fail");
    std::ifstream in(path);
    if (!in) return false;
    struct Entry {
        std::string word;  // empty: any request
        long left;
    };
    std::vector<Entry> entries;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Entry e{"", 0};
        // A line that starts with a number is an any-request entry; otherwise it is read again as
        // a word and a count. Lines that fit neither form are skipped and are left out of the
        // rewritten file.
        if (!(fields >> e.left)) {
            fields.clear();
            fields.str(line);
            if (!(fields >> e.word >> e.left)) continue;
        }
        entries.push_back(e);
    }
    in.close();
    Entry* hit = nullptr;
    // The last matching line with faults left wins, and bare-number lines serve only when no line
    // for this word has any left.
    for (Entry& e : entries)
        if (e.left > 0 && e.word == word) hit = &e;
    if (!hit)
        for (Entry& e : entries)
            if (e.left > 0 && e.word.empty()) hit = &e;
    if (!hit) return false;
    --hit->left;
    // The file is rewritten only when a fault is used; exhausted entries stay in it with a count
    // of 0.
    std::ofstream out(path, std::ios::trunc);
    for (const Entry& e : entries) {
        if (!e.word.empty()) out << e.word << ' ';
        out << e.left << '\n';
    }
    return true;
}

ThreadStall::ThreadStall(const std::string& thread) : thread_(thread) {
    double afterSec = 0;
    // Example: a file holding 2.5 stalls the thread from 2,500,000 µs after construction; a
    // negative or unreadable value leaves -1, which means never.
    if (std::ifstream(BoardPath("/vboard/" + thread + ".stall")) >> afterSec && afterSec >= 0)
        atMonoUs_ = ws_mono_us() + int64_t(afterSec * 1e6);
}

bool ThreadStall::active() {
    if (atMonoUs_ < 0 || ws_mono_us() < atMonoUs_) return false;
    // The stall is announced once, on the first call that finds the thread stalled.
    if (!announced_) {
        std::fprintf(stderr, "vboard: %s thread stalled (injected)\n", thread_.c_str());
        announced_ = true;
    }
    return true;
}

}  // namespace vboard

// The virtual board's side of the fault hook: each thread's stall file is
// read the first time that thread asks.
bool board::ThreadStalled(const char* thread) {
    static std::mutex mu;
    static std::map<std::string, vboard::ThreadStall> stalls;
    std::lock_guard<std::mutex> g(mu);
    auto it = stalls.find(thread);
    if (it == stalls.end()) it = stalls.emplace(thread, vboard::ThreadStall(thread)).first;
    return it->second.active();
}
