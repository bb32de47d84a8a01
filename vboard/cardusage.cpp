// The running total of the card's files (see cardusage.h). Each folder of
// the card is known by its watch, with the share of each file in it and the
// watches of the folders in it. An event names an entry of a watched folder;
// that entry is measured again from what is on the card now (its old share
// taken out, a folder with everything below it), so events that come twice,
// or after a walk that already saw their change, do no harm.
#include "vboard/cardusage.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace vboard {
namespace {

constexpr uint32_t kEvents =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

uint64_t Clusters(uint64_t bytes) {
    return (bytes + kCardClusterBytes - 1) / kCardClusterBytes * kCardClusterBytes;
}

struct FileShare {
    uint64_t bytes = 0;
    bool linked = false;  // more than one name
};

struct Folder {
    std::string path;
    int parent = -1;   // the watch of the folder it is in; -1 the root
    std::string name;  // its name there
    std::unordered_map<std::string, FileShare> files;
    std::unordered_map<std::string, int> folders;  // name, watch
};

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

bool IdentityOf(const std::string& path, Identity* id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    *id = Identity{st.st_dev, st.st_ino};
    return true;
}

class CardUsage {
public:
    uint64_t measure(const std::string& root) {
        std::lock_guard<std::mutex> g(mu_);
        if (trusted_ && sameRoot(root)) drain();
        if (!trusted_ || !sameRoot(root)) rewalk(root);
        return total_;
    }

private:
    bool sameRoot(const std::string& root) const {
        Identity now;
        return root == root_ && IdentityOf(root, &now) && now == identity_;
    }

    // The total from a walk of the whole card, and fresh watches. It is
    // trusted for the next measurement only when nothing was in doubt.
    void rewalk(const std::string& root) {
        if (fd_ >= 0) ::close(fd_);
        folders_.clear();
        total_ = 0;
        linked_ = 0;
        root_ = root;
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        trusted_ = fd_ >= 0 && IdentityOf(root, &identity_);
        rootWatch_ = addFolder(root, -1, "");
        // The root must not have been swapped while it was walked.
        trusted_ = trusted_ && rootWatch_ >= 0 && linked_ == 0 && sameRoot(root);
    }

    // Watches a folder (before reading it, so that nothing made meanwhile is
    // missed) and adds what it holds. Its watch, or -1 when it has none.
    int addFolder(const std::string& path, int parent, const std::string& name) {
        const uint32_t follow = path == root_ ? 0 : IN_DONT_FOLLOW;  // the mount point is a link
        int wd = fd_ >= 0 ? ::inotify_add_watch(fd_, path.c_str(), kEvents | IN_ONLYDIR | follow)
                          : -1;
        if (wd < 0 || !folders_.emplace(wd, Folder{path, parent, name, {}, {}}).second) {
            trusted_ = false;  // counted, but not followed
            wd = -1;
        }
        DIR* d = ::opendir(path.c_str());
        if (!d) return wd;  // gone meanwhile: its parent's event follows
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                addEntry(wd, path, e->d_name);
        ::closedir(d);
        return wd;
    }

    // Adds the share of one entry of the folder `path` (watch `wd`).
    void addEntry(int wd, const std::string& path, const std::string& name) {
        struct stat st {};
        const std::string entry = path + "/" + name;
        if (::lstat(entry.c_str(), &st) != 0) return;  // removed: passed over
        if (S_ISREG(st.st_mode)) {
            const FileShare share{Clusters(uint64_t(st.st_size)), st.st_nlink > 1};
            total_ += share.bytes;
            linked_ += share.linked;
            if (wd >= 0) folders_[wd].files[name] = share;
        } else if (S_ISDIR(st.st_mode)) {
            const int child = addFolder(entry, wd, name);
            if (wd >= 0 && child >= 0) folders_[wd].folders[name] = child;
        }
    }

    // Takes out the share of one entry of a watched folder.
    void removeEntry(Folder& f, const std::string& name) {
        if (auto it = f.files.find(name); it != f.files.end()) {
            total_ -= it->second.bytes;
            linked_ -= it->second.linked;
            f.files.erase(it);
        }
        if (auto it = f.folders.find(name); it != f.folders.end()) {
            const int child = it->second;
            f.folders.erase(it);
            dropFolder(child);
        }
    }

    void dropFolder(int wd) {
        auto it = folders_.find(wd);
        if (it == folders_.end()) return;
        Folder f = std::move(it->second);
        folders_.erase(it);
        for (const auto& [name, share] : f.files) {
            total_ -= share.bytes;
            linked_ -= share.linked;
        }
        for (const auto& [name, child] : f.folders) dropFolder(child);
        ::inotify_rm_watch(fd_, wd);  // its last events are stale then
    }

    // The name is a copy: it may be the dropped folder's own.
    void remeasure(int wd, std::string name) {
        auto it = folders_.find(wd);
        if (it == folders_.end()) return;  // a folder dropped: its events are stale
        removeEntry(it->second, name);
        addEntry(wd, it->second.path, name);
    }

    void handle(const inotify_event& e) {
        if ((e.mask & IN_Q_OVERFLOW) || (e.wd == rootWatch_ && (e.mask & kFolderGone))) {
            trusted_ = false;
            return;
        }
        auto it = folders_.find(e.wd);
        if (it == folders_.end()) return;
        if (e.mask & kFolderGone)  // measured again where its parent had it
            remeasure(it->second.parent, it->second.name);
        else if (e.len > 0)
            remeasure(e.wd, e.name);
    }

    // Follows the events queued since the last measurement.
    void drain() {
        alignas(inotify_event) char buf[64 * 1024];
        while (trusted_) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0 || errno != EAGAIN) trusted_ = false;
                break;
            }
            for (ssize_t at = 0; at < n && trusted_;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                handle(*e);
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        if (linked_ > 0) trusted_ = false;
    }

    std::mutex mu_;
    int fd_ = -1;
    int rootWatch_ = -1;
    std::string root_;
    Identity identity_;
    bool trusted_ = false;  // the total follows the card through the watches
    uint64_t total_ = 0;
    int linked_ = 0;  // files with more than one name
    std::unordered_map<int, Folder> folders_;
};

}  // namespace

uint64_t CardFilesBytes(const std::string& root) {
    static CardUsage* usage = new CardUsage;  // never destroyed: threads may measure at exit
    return usage->measure(root);
}

}  // namespace vboard
