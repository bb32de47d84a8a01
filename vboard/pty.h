// A serial port of the virtual board: a pseudo-terminal whose slave the
// board path of the port (e.g. <root>/dev/ttyS1) leads to, so the program's
// open and termios calls run unchanged; the board holds the master to feed
// and read the line.
#pragma once

#include <filesystem>
#include <memory>

namespace vboard {

class PtyPort {
public:
    // Opens a pseudo-terminal and links boardFile (a host path under the
    // board root) to its slave. nullptr on failure.
    static std::unique_ptr<PtyPort> Open(const std::filesystem::path& boardFile);
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    int master() const { return master_; }
    const std::filesystem::path& slave() const { return slave_; }

private:
    PtyPort(int master, std::filesystem::path link, std::filesystem::path slave);
    int master_;
    std::filesystem::path link_, slave_;
};

}  // namespace vboard
