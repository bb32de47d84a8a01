// The launcher's claim on its board root. wsboard empties the root before
// each scenario, so it must never empty a folder that holds anything else:
// it takes a folder that is new or empty, or one that carries its own marker
// file (a root it made before), and refuses every other folder untouched.
// It holds a lock on the marker for as long as it runs, so that a second
// wsboard on the same root is refused instead of emptying the board under
// the first one's program.
#pragma once

#include <filesystem>
#include <string>

namespace vboard {

// The marker file in a root that wsboard made.
inline constexpr const char* kBoardRootMarker = ".wsboard-root";

// The lock on a claimed root: held while this lives, and given up by the
// kernel when the process ends, however it ends. The program started on
// the root does not inherit it (close-on-exec): it dies with the launcher.
class BoardRootLock {
public:
    BoardRootLock() = default;
    BoardRootLock(const BoardRootLock&) = delete;
    BoardRootLock& operator=(const BoardRootLock&) = delete;
    ~BoardRootLock();

private:
    friend bool ClaimBoardRoot(const std::filesystem::path&, BoardRootLock*, std::string*);
    int fd_ = -1;
};

// Makes root an empty folder that carries the marker and locks it in *lock:
// creates it when it does not exist, takes it when empty, empties it when it
// carries the marker. Otherwise (a file, a folder with other contents, one
// with a file system mounted inside it, a root another wsboard holds, no
// permission) returns false with a one-line
// reason in *error and changes nothing.
bool ClaimBoardRoot(const std::filesystem::path& root, BoardRootLock* lock, std::string* error);

// Whether path is the folder `folder` or lies inside it. Folders are
// compared by identity (device and inode), from the path's own up to "/", so
// that every way to a folder counts: links, "..", a bind mount or a second
// mount of its file system. A path not made yet counts from its nearest
// folder that is; a folder not made yet holds nothing.
bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace vboard
