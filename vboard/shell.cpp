/*
 * Runs the few command forms the board needs by splitting each command line at whitespace and
 * matching the words. Every command is logged first, in memory and appended to shell.log under the
 * board root. A handler registered for the first word takes precedence over the built-in forms,
 * and anything unmatched returns 127. Command paths must be absolute and are placed under the
 * board root with BoardPath. One mutex guards the log and the handler map; a handler is copied out
 * under it and called outside it, so a handler may itself run commands.
 */
#include "vboard/shell.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "board/paths.h"
#include "board/shell.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

// g_mu guards g_log and g_handlers; record also holds it while appending to shell.log, so lines of
// concurrent commands do not interleave.
std::mutex g_mu;
std::vector<std::string> g_log;
std::map<std::string, ShellHandler> g_handlers;

// Quotes are not interpreted: "echo 'a b' > /f" gives five words and falls outside the echo form
// (127).
std::vector<std::string> splitWords(std::string_view cmd) {
    std::vector<std::string> words;
    std::istringstream in{std::string(cmd)};
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Logged before parsing, so empty and unknown commands appear too; if shell.log cannot be opened
// the command is only in memory.
void record(std::string_view cmd) {
    std::lock_guard<std::mutex> g(g_mu);
    g_log.emplace_back(cmd);
    const fs::path dir = BoardPath("/vboard");
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::ofstream(dir / "shell.log", std::ios::app) << cmd << '\n';
}

bool isAbsolute(const std::string& p) { return !p.empty() && p[0] == '/'; }

// "echo WORD > FILE": writes WORD and a line end, as the shell does.
int runEcho(const std::vector<std::string>& w) {
    // "echo 1 > /sys/class/gpio/export" is four words and writes "1\n" to
    // <root>/sys/class/gpio/export; a missing parent folder gives 1, so echo never creates
    // folders.
    if (w.size() != 4 || w[2] != ">" || !isAbsolute(w[3])) return 127;
    const fs::path file = BoardPath(w[3]);
    if (!fs::is_directory(file.parent_path())) return 1;
    std::ofstream out(file, std::ios::trunc);
    if (!out) return 1;
    out << w[1] << '\n';
    return out.good() ? 0 : 1;
}

// "cp -f SRC DST" and "cp -rf SRC DST"; DST may be a folder.
int runCp(const std::vector<std::string>& w) {
    if (w.size() != 4 || (w[1] != "-f" && w[1] != "-rf") || !isAbsolute(w[2]) ||
        !isAbsolute(w[3]))
        return 127;
    const fs::path src = BoardPath(w[2]);
    fs::path dst = BoardPath(w[3]);
    std::error_code ec;
    if (!fs::exists(src, ec)) return 1;
    // "cp -f /a/x /b/" writes <root>/b/x: a destination that is a folder, or ends in '/', receives
    // the source under its own name.
    if (fs::is_directory(dst, ec) || w[3].back() == '/') dst /= src.filename();
    if (fs::is_directory(src, ec)) {
        // A folder source needs -rf; with -f it fails with 1.
        if (w[1] != "-rf") return 1;
        fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                 ec);
    } else {
        fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
    }
    return ec ? 1 : 0;
}

// "mkdosfs -F 32 -s 64 -n LABEL DEVICE": an empty card with that label.
int runMkdosfs(const std::vector<std::string>& w) {
    // Fixed positions: eight words with the label at w[6] and the device at w[7]; the values after
    // -F and -s are not checked.
    if (w.size() != 8 || w[1] != "-F" || w[3] != "-s" || w[5] != "-n" || !isAbsolute(w[7]))
        return 127;
    const fs::path image = CardImageDir();
    std::error_code ec;
    if (!fs::is_directory(image, ec) || !fs::exists(BoardPath("/sys/block/mmcblk0"), ec)) return 1;
    for (const auto& e : fs::directory_iterator(image, ec)) fs::remove_all(e.path(), ec);
    fs::remove(BoardPath("/vboard/card.unformatted"), ec);
    std::ofstream(BoardPath("/vboard/card.label"), std::ios::trunc) << w[6] << '\n';
    return ec ? 1 : 0;
}

}  // namespace

std::string CardImageDir() { return BoardPath("/vboard/card"); }

int RunShell(std::string_view cmd) {
    record(cmd);
    const std::vector<std::string> w = splitWords(cmd);
    if (w.empty()) return 127;
    ShellHandler handler;
    {
        std::lock_guard<std::mutex> g(g_mu);
        auto it = g_handlers.find(w[0]);
        if (it != g_handlers.end()) handler = it->second;
    }
    if (handler) return handler(w);
    if (w[0] == "reboot" && w.size() == 2 && w[1] == "-f") board::Reboot();
    if (w[0] == "sync" && w.size() == 1) return 0;
    if (w[0] == "echo") return runEcho(w);
    if (w[0] == "cp") return runCp(w);
    if (w[0] == "mkdosfs") return runMkdosfs(w);
    return 127;
}

std::vector<std::string> ShellLog() {
    std::lock_guard<std::mutex> g(g_mu);
    return g_log;
}

void ClearShellLog() {
    std::lock_guard<std::mutex> g(g_mu);
    g_log.clear();
}

// An empty handler removes the entry, so the built-in form for that word applies again.
void SetShellHandler(const std::string& firstWord, ShellHandler handler) {
    std::lock_guard<std::mutex> g(g_mu);
    if (handler)
        g_handlers[firstWord] = std::move(handler);
    else
        g_handlers.erase(firstWord);
}

}  // namespace vboard

namespace board {

// Ends the process at once, without flushing streams or running exit handlers; the launcher reads
// kRebootExitStatus as a reboot and starts the next run.
void AwaitReset() { _exit(kRebootExitStatus); }

}  // namespace board

// The virtual board's side of the one shell call.
int Shell(const char* cmd) { return vboard::RunShell(cmd); }
