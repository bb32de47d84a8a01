#define TRACE_TAG "WP_MENU__"
#include "ui/delete_worker.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"
#include "core/buzled.h"
#include "core/global.h"
#include "core/sdcard.h"
#include "core/util.h"
#include "recording/drivelog.h"
#include "recording/storagemgr.h"
#include "recording/writer.h"

namespace {

constexpr off_t kTruncateStep = 104857600;  // 100 MiB
constexpr unsigned kMinCardSizeK = 3499999;  // a card must be larger
constexpr int kSweepDepth = 3;               // levels of empty folders swept below a folder
constexpr mode_t kFolderMode = 0744;

// Written by the worker, polled by the menu, which then looks at what the
// job did: the end of a job is published with release and acquire.
std::atomic<int> delete_ok{0};

// Whether a job runs, and its end, for the one that waits for it. The
// job's thread is joined once it has ended (by the next job or the wait),
// so none outlives the run.
std::mutex g_jobMutex;
std::condition_variable g_jobEnded;
bool g_jobRunning = false;
pthread_t g_jobThread;
bool g_jobJoinable = false;

// The folders of the playback folder numbers.
constexpr const char* kFolderPaths[] = {
    "/media/mmcblk0p1/normal",
    "/media/mmcblk0p1/gsnr",
    "/media/mmcblk0p1/recsw",
    "/media/mmcblk0p1/photo",
};

bool shuttingDown() { return gblGetShutdown() == 1; }

bool existsNoFollow(const std::string& path) {
    struct stat st{};
    return ::lstat(BoardPath(path).c_str(), &st) == 0;
}

void statFailed(const char* path) { DBG("Failed to get stat %s - %s\n", path, std::strerror(errno)); }

// What a removal left behind: entries that could not be removed, and
// entries kept because the writer is recording into them.
struct Removal {
    int failed = 0;
    int kept = 0;
    Removal& operator+=(const Removal& o) {
        failed += o.failed;
        kept += o.kept;
        return *this;
    }
};

// A folder's entries, sorted by name; false (with the system's error text
// printed) when it cannot be listed.
bool listSorted(const std::string& dir, std::vector<std::string>* names) {
    if (ListSorted(dir.c_str(), names) >= 0) return true;
    std::fprintf(stderr, "scandir: %s\n", std::strerror(errno));
    return false;
}

// Removes an empty folder unless the writer makes a recording in it.
Removal removeFolder(const std::string& dir) {
    if (shuttingDown()) return {1, 0};
    switch (RemoveFolderUnlessOpen(dir)) {
    case 0:
        DBG("removed: %s\n", dir.c_str());
        return {};
    case 1:
        return {0, 1};
    default:
        DBG("Unknown error.: %s - %s\n", dir.c_str(), std::strerror(errno));
        return {1, 0};
    }
}

// Empties a folder: its files and links (never followed), then its
// sub-folders, one entry at a time with a short pause between them.
Removal emptyFolder(const std::string& dir) {
    Removal r;
    std::vector<std::string> names;
    if (!listSorted(dir, &names)) return {1, 0};
    for (const std::string& name : names) {
        if (shuttingDown()) {
            ++r.failed;
            break;
        }
        ws_msleep(1);
        const std::string path = dir + "/" + name;
        struct stat st{};
        if (::lstat(BoardPath(path).c_str(), &st) != 0) {
            statFailed(path.c_str());
            ++r.failed;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const Removal sub = emptyFolder(path);
            r += sub;
            if (sub.kept == 0) r += removeFolder(path);
        } else if (IsOpenRecordingFile(path)) {
            ++r.kept;
        } else if (_remove(path.c_str()) != 0) {
            ++r.failed;
        }
    }
    return r;
}

// The checks of remove_recursively: false when dir is no folder.
bool isFolder(const std::string& dir) {
    struct stat st{};
    if (::lstat(BoardPath(dir).c_str(), &st) != 0) {
        if (errno == ENOENT)
            DBG("There is no path{%s}\n", dir.c_str());
        else
            statFailed(dir.c_str());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        DBG("'%s' is not a directory\n", dir.c_str());
        return false;
    }
    return true;
}

// The folder and everything in it; a trailing "/" is ignored.
Removal removeTree(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!isFolder(dir)) return {};
    Removal r = emptyFolder(dir);
    if (r.kept == 0) r += removeFolder(dir);
    return r;
}

// Removes the empty sub-folders of a record folder, deepest first, at most
// kSweepDepth levels down; the record folder itself stays, and so do the
// folders the writer makes recordings in. A folder that is not empty is
// simply left.
void sweepEmptyFolders(const std::string& dir, int depth) {
    if (depth >= kSweepDepth) return;
    std::vector<std::string> names;
    if (!listSorted(dir, &names)) return;
    for (const std::string& name : names) {
        if (shuttingDown()) return;
        const std::string path = dir + "/" + name;
        struct stat st{};
        if (::lstat(BoardPath(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        sweepEmptyFolders(path, depth + 1);
        if (RemoveFolderUnlessOpen(path) == 0) DBG("removed: %s\n", path.c_str());
    }
}

// Makes the folder again after it was emptied (it may still be there when
// the writer kept a recording in it).
bool recreateFolder(const char* dir) {
    const std::string path = BoardPath(dir);
    struct stat st{};
    if (::mkdir(path.c_str(), kFolderMode) == 0 ||
        (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return true;
    DBG("Could not make directory (%s).\n", dir);
    return false;
}

// The full and overwrite flags of a playback folder's recording type (the
// photo folder has none).
void clearFolderFlags(int folder) {
    switch (folder) {
    case PLAYBACK_FOLDER_NORMAL:
        gblSetNormalFull(0);
        gblSetNormalOverwrite(0);
        break;
    case PLAYBACK_FOLDER_GSNR:
        gblSetGsnrFull(0);
        gblSetGsnrOverwrite(0);
        break;
    case PLAYBACK_FOLDER_RECSW:
        gblSetRecswFull(0);
        gblSetRecswOverwrite(0);
        break;
    default:
        break;
    }
}

// The last component of a file name: none when it is empty, "." or "..",
// which name a folder and no file.
bool hasFileLeaf(const std::string& name) {
    const std::string leaf = name.substr(name.rfind('/') + 1);
    return !leaf.empty() && leaf != "." && leaf != "..";
}

// Whether the file lies in the record folder: "<folder>/...", and the folder
// that holds it, with every link on its way resolved, is the record folder
// or one below it (a link to a folder elsewhere is never followed). The
// record folder itself must be a folder, not a link.
bool inFolder(const std::string& name, const std::string& folder) {
    if (name.compare(0, folder.size() + 1, folder + "/") != 0 || !hasFileLeaf(name)) return false;
    struct stat st{};
    if (::lstat(BoardPath(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    char realFolder[PATH_MAX], realParent[PATH_MAX];
    const std::string parent = name.substr(0, name.rfind('/'));
    if (!::realpath(BoardPath(folder).c_str(), realFolder) ||
        !::realpath(BoardPath(parent).c_str(), realParent))
        return false;
    const std::string f = realFolder, p = realParent;
    return p == f || p.compare(0, f.size() + 1, f + "/") == 0;
}

// The files of a file job: the file and, for a recording ("....mdt" in a
// video folder), its index file ("....mdx").
std::vector<std::string> jobFiles(const std::string& name, int playback_folder) {
    std::vector<std::string> files = {name};
    const bool recording = name.size() > 4 && name.compare(name.size() - 4, 4, ".mdt") == 0;
    if (playback_folder != PLAYBACK_FOLDER_PHOTO && recording)
        files.push_back(name.substr(0, name.size() - 1) + "x");
    return files;
}

// The file job: the file and (for recordings) its index file, then the
// emptied folders below the record folder.
int deleteFile(const DeleteEnv& env, const char* folder) {
    const std::string name = env.playbackFileName;
    if (name.empty()) {
        DBG("No File to Delete\n");
        return 1;
    }
    if (!inFolder(name, folder)) {
        DBG("'%s' is not a file of %s\n", name.c_str(), folder);
        return -1;
    }
    int result = 1;
    for (const std::string& f : jobFiles(name, env.playback_folder)) {
        if (IsOpenRecordingFile(f)) {
            DBG("kept: %s is being recorded\n", f.c_str());
        } else {
            _remove(f.c_str());
        }
        if (existsNoFollow(f)) result = -1;
    }
    sweepEmptyFolders(folder, 0);
    if (!recreateFolder(folder)) result = -1;
    clearFolderFlags(env.playback_folder);
    return result;
}

// The folder job: everything in the folder, then the folder made again.
int deleteFolder(const DeleteEnv& env, const char* folder) {
    const Removal r = removeTree(folder);
    int result = r.failed == 0 ? 1 : -1;
    if (!recreateFolder(folder)) result = -1;
    clearFolderFlags(env.playback_folder);
    return result;
}

// A recording or drive-log file is open on the card.
bool cardFilesOpen() {
    return NormalDataFileOpen() || EventDataFileOpen() ||
           g_log_fd.load(std::memory_order_relaxed) >= 0;
}

// The card mounted (again) and checked; a card that fails its check is a
// card error.
bool cardUsable() {
    if (!IsSDMounted()) _mount(STORAGE_TYPE_SD);
    if (CheckSDValidity() == 0) return true;
    DBG("##### failed CheckSDValidity()\n");
    SET_ERROR(ERROR_CODE_SD_ERROR);
    return false;
}

// The format job: the card formatted and rebuilt, mounted again, checked
// and sized, then measured and one overwrite pass run. A format that did
// not go through (the card busy, mkdosfs failed) leaves the card as it was,
// mounted again, with its flags and the LEDs untouched while recording goes
// on; only a card it left unusable is a card error.
int formatCard() {
    if (cardFilesOpen()) {
        DBG("format refused: a recording or drive-log file is open\n");
        return -1;
    }
    if (ResetSD_Rebuild() != 1) {
        cardUsable();
        return -1;
    }
    gblClearFatalErrorCode();
    int result = cardUsable() ? 1 : -1;
    const unsigned sizeK = GetSDSizeK();
    DBG("SD Size = %d\n", int(sizeK));
    if (sizeK <= kMinCardSizeK) {
        DBG("SD size error.\n");
        SET_ERROR(ERROR_CODE_SD_ERROR);
        result = -1;
    }
    for (int folder : {PLAYBACK_FOLDER_NORMAL, PLAYBACK_FOLDER_RECSW, PLAYBACK_FOLDER_GSNR})
        clearFolderFlags(folder);
    if (gblGetFatalErrorCode() == 0) {
        SetDiskSize();
        if (gblGetFatalErrorCode() == 0) DoOverwrite();
        BuzzerLedCtrlEx(BZ_LED_NORMAL_REC_OFF);
    }
    return result;
}

}  // namespace

const char* PlaybackFolderPath(int playback_folder) {
    if (playback_folder < PLAYBACK_FOLDER_NORMAL || playback_folder > PLAYBACK_FOLDER_PHOTO)
        return nullptr;
    return kFolderPaths[playback_folder];
}

void SetDeleteStatus(int value) { delete_ok.store(value, std::memory_order_release); }
int GetDeleteStatus() { return delete_ok.load(std::memory_order_acquire); }

int truncate_file(const char* fname) {
    const std::string path = BoardPath(fname);
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) statFailed(fname);
        return 0;
    }
    if (!S_ISREG(st.st_mode)) return 0;
    // Opened without truncation: a job that stops half-way keeps the rest.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        statFailed(fname);
        if (fd >= 0) ::close(fd);
        return 0;
    }
    for (off_t size = st.st_size; size >= kTruncateStep;) {
        size -= kTruncateStep;
        if (::ftruncate(fd, size) != 0) break;
        ws_usleep(100);
    }
    ::close(fd);
    return 1;
}

int _remove(const char* path) {
    if (shuttingDown()) return 1;
    if (!path || !*path || !existsNoFollow(path)) return -1;
    truncate_file(path);
    if (std::remove(BoardPath(path).c_str()) == 0) {
        DBG("removed: %s\n", path);
        return 0;
    }
    const int err = errno;
    if (err == ENOENT)
        DBG("Could not find:  %s - %s\n", path, std::strerror(err));
    else if (err == EACCES || err == EPERM)
        DBG("Access is denied: %s - %s\n", path, std::strerror(err));
    else
        DBG("Unknown error.: %s - %s\n", path, std::strerror(err));
    return -1;
}

int remove_recursively(const char* dir_path) {
    removeTree(dir_path);
    return 0;
}

int isDirectoryEmpty(const char* dirname) { return GetFileNum(dirname) > 0 ? 0 : 1; }

int RunDeleteJob(const DeleteEnv& env) {
    if (env.mode == DELETE_MODE_FORMAT) return formatCard();
    const char* folder = PlaybackFolderPath(env.playback_folder);
    if (!folder) {
        DBG("no playback folder %d\n", env.playback_folder);
        return -1;
    }
    if (env.mode == DELETE_MODE_FOLDER) return deleteFolder(env, folder);
    if (env.mode == DELETE_MODE_FILE) return deleteFile(env, folder);
    DBG("no job of mode %d\n", env.mode);
    return -1;
}

void* deleteThread(void* arg) {
    DeleteEnv* env = static_cast<DeleteEnv*>(arg);
    SetDeleteStatus(0);
    DBG("%s , mode = %d\n", __func__, env->mode);
    const int result = RunDeleteJob(*env);
    delete env;
    DBG("%s() Thread Terminated\n", __func__);
    // The status and the end in one hold: a menu that saw the status may
    // start the next job at once.
    std::lock_guard<std::mutex> lock(g_jobMutex);
    SetDeleteStatus(result);
    g_jobRunning = false;
    g_jobEnded.notify_all();
    return nullptr;
}

namespace {

// The ended job's thread joined (g_jobMutex held, no job running): it set
// its end under the lock and only returns after that.
void joinEndedJob() {
    if (!g_jobJoinable) return;
    pthread_join(g_jobThread, nullptr);
    g_jobJoinable = false;
}

}  // namespace

void WaitDeleteJob() {
    std::unique_lock<std::mutex> lock(g_jobMutex);
    g_jobEnded.wait(lock, [] { return !g_jobRunning; });
    joinEndedJob();
}

int delete_data(int mode, int playback_folder, char (&playbackFileName)[PLAYBACK_FILE_NAME_LEN]) {
    std::lock_guard<std::mutex> lock(g_jobMutex);
    if (g_jobRunning) {
        ERR("%s mode [%d]: a job runs still\n", __func__, mode);
        return EBUSY;
    }
    SetDeleteStatus(0);
    DBG("%s mode [%d]\n", __func__, mode);
    DeleteEnv* env = new DeleteEnv;
    env->mode = mode;
    env->playback_folder = playback_folder;
    if (mode == DELETE_MODE_FILE) {
        std::memcpy(env->playbackFileName, playbackFileName, PLAYBACK_FILE_NAME_LEN);
        env->playbackFileName[PLAYBACK_FILE_NAME_LEN - 1] = '\0';
    }
    joinEndedJob();
    const int err = pthread_create(&g_jobThread, nullptr, deleteThread, env);
    if (err != 0) {
        ERR("Failed to pthread_create()... deleteThread, %d\n", err);
        delete env;
        return err;
    }
    g_jobRunning = true;
    g_jobJoinable = true;
    if (mode == DELETE_MODE_FILE) playbackFileName[0] = '\0';
    return 0;
}
