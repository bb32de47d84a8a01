/*
 * Opens a pseudo-terminal, makes the port's board path a symbolic link to its slave, and keeps the
 * master for the board to feed and read the line. Destroying the PtyPort removes the link and
 * closes the master, so the link lasts as long as the object.
 */
#include "vboard/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vboard {

std::unique_ptr<PtyPort> PtyPort::Open(const fs::path& boardFile) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return nullptr;
    // The program is started from the board's process: it must not inherit
    // the master.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return nullptr;
    }
    std::error_code ec;
    fs::create_directories(boardFile.parent_path(), ec);
    // Whatever stood at the board path goes first, since create_symlink will not replace an
    // existing path. Each call resets ec, so only the link's creation decides success.
    fs::remove(boardFile, ec);
    fs::create_symlink(name, boardFile, ec);
    if (ec) {
        close(master);
        return nullptr;
    }
    return std::unique_ptr<PtyPort>(new PtyPort(master, boardFile, name));
}

PtyPort::PtyPort(int master, fs::path link, fs::path slave)
    : master_(master), link_(std::move(link)), slave_(std::move(slave)) {}

PtyPort::~PtyPort() {
    std::error_code ec;
    fs::remove(link_, ec);
    close(master_);
}

}  // namespace vboard
