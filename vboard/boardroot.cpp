#include "vboard/boardroot.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace vboard {

namespace {

constexpr char kMarkerText[] =
    "a virtual board made by wsboard; wsboard empties this folder before each run\n";
constexpr char kPidLabel[] = "pid ";  // the line after the text: the holder's process id

bool fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
}

bool alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The process id the holder wrote into the marker; 0 when unknown. A holder
// that has just taken the lock writes its id at once, and until then the
// file holds none or a dead launcher's: wait a little for a live one.
pid_t holderPid(int fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        char text[256] = {};
        if (pread(fd, text, sizeof text - 1, 0) > 0) {
            const char* line = std::strstr(text, kMarkerText);
            const char* pid = line ? line + std::strlen(kMarkerText) : nullptr;
            if (pid && std::strncmp(pid, kPidLabel, std::strlen(kPidLabel)) == 0) {
                const pid_t holder = pid_t(std::atol(pid + std::strlen(kPidLabel)));
                if (alive(holder)) return holder;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Opens the marker (making it in a new or empty root) and locks it, before
// anything is emptied: of two launchers on one root, also a brand-new one,
// only one gets the lock. Returns the open file, or -1 with *error set.
int lockMarker(const fs::path& root, std::string* error) {
    const fs::path marker = root / kBoardRootMarker;
    const int fd = open(marker.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail(error, "cannot open " + marker.string() + ": " + std::strerror(errno));
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    const int lockError = errno;
    if (lockError == EWOULDBLOCK) {
        const pid_t holder = holderPid(fd);
        fail(error, root.string() + " is in use by " +
                        (holder ? "wsboard pid " + std::to_string(holder) : "another wsboard") +
                        ": it is left as it is; wait for that run to end or name another folder");
    } else {
        fail(error, "cannot lock " + marker.string() + ": " + std::strerror(lockError));
    }
    close(fd);
    return -1;
}

// Everything in the root but the locked marker (links are removed, not
// followed).
bool emptyRoot(const fs::path& root, std::string* error) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(root, ec))
        if (e.path().filename() != kBoardRootMarker) entries.push_back(e.path());
    if (ec) return fail(error, "cannot empty " + root.string() + ": " + ec.message());
    for (const fs::path& p : entries)
        if (fs::remove_all(p, ec) == static_cast<std::uintmax_t>(-1) || ec)
            return fail(error, "cannot empty " + p.string() + ": " + ec.message());
    return true;
}

bool writeMarker(int fd, const fs::path& root, std::string* error) {
    const std::string text = kMarkerText + std::string(kPidLabel) + std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size()))
        return fail(error, root.string() + ": cannot write the marker file: " + std::strerror(errno));
    return true;
}

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and
// backslash as three octal digits after a backslash.
std::string unescapeMountPoint(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const std::string digits = field.substr(i + 1, 3);
        if (field[i] == '\\' && digits.size() == 3 &&
            digits.find_first_not_of("01234567") == std::string::npos) {
            out += char(std::stoi(digits, nullptr, 8));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// Where a file system is mounted inside root, or "": emptying the root
// would reach into it (a bind mount of a user's folder, the seed's too).
std::string mountInside(const fs::path& root) {
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, source, point;
        if (!(fields >> id >> parent >> device >> source >> point)) continue;
        const fs::path at = unescapeMountPoint(point);
        if (at.has_relative_path() && Inside(at.parent_path(), root)) return at.string();
    }
    return "";
}

// Whether root may be claimed at all: new, empty, or one of ours.
bool claimable(const fs::path& root, std::string* error) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(root, ec);
    if (st.type() == fs::file_type::not_found) {
        if (!fs::create_directories(root, ec) && ec)
            return fail(error, "cannot create the board root " + root.string() + ": " + ec.message());
        return true;
    }
    if (ec) return fail(error, root.string() + ": " + ec.message());
    if (st.type() == fs::file_type::symlink)
        return fail(error, root.string() + " is a link; name the folder itself");
    if (st.type() != fs::file_type::directory)
        return fail(error, root.string() + " is not a folder; name a new or empty folder");
    const bool empty = fs::is_empty(root, ec);
    if (ec) return fail(error, root.string() + ": " + ec.message());
    if (!empty && !fs::is_regular_file(fs::symlink_status(root / kBoardRootMarker, ec)))
        return fail(error, root.string() +
                               " holds files that wsboard did not make: it is left as it is; "
                               "name a new or empty folder");
    if (const std::string at = empty ? "" : mountInside(root); !at.empty())
        return fail(error, root.string() + " holds a mounted file system at " + at +
                               ", which emptying it would reach into: it is left as it is; "
                               "unmount it or name another folder");
    return true;
}

}  // namespace

bool Inside(const fs::path& path, const fs::path& folder) {
    struct stat f{};
    if (stat(folder.c_str(), &f) != 0) return false;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (fs::path real = fs::weakly_canonical(p, ec); !ec) p = std::move(real);
    for (;; p = p.parent_path()) {
        struct stat s{};
        if (stat(p.c_str(), &s) == 0 && s.st_dev == f.st_dev && s.st_ino == f.st_ino) return true;
        if (!p.has_relative_path()) return false;
    }
}

BoardRootLock::~BoardRootLock() {
    if (fd_ >= 0) close(fd_);
}

bool ClaimBoardRoot(const fs::path& root, BoardRootLock* lock, std::string* error) {
    if (!claimable(root, error)) return false;
    const int fd = lockMarker(root, error);
    if (fd < 0) return false;
    lock->fd_ = fd;
    // The pid before the emptying, which can take long: until it is written,
    // a launcher refused meanwhile would name the old marker's pid.
    return writeMarker(fd, root, error) && emptyRoot(root, error);
}

}  // namespace vboard
