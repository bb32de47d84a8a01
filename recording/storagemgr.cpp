// The storage manager: card measurement, overwrite policies, sequence numbers
// and the file-name rule.
#include "recording/storagemgr.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "board/cardfs.h"
#include "board/clock.h"
#include "board/paths.h"
#include "core/global.h"
#include "core/orlin.h"
#include "core/util.h"
#include "core/vidparam.h"
#include "recording/drivelog.h"
#include "recording/frameidx.h"
#include "recording/recstream.h"
#include "recording/writer.h"

#define TRACE_TAG "FILE____"
#include "board/trace.h"

// The module's lines on standard output carry the short tag.
#define FILE_OUT(fmt, ...) std::printf("FILE__%04d: " fmt, __LINE__, ##__VA_ARGS__)

namespace {

constexpr const char* kStatfsFailFile = "/home/root/system/statfs_fail";
constexpr int kStatfsAttempts = 20;
constexpr int64_t kStatfsRetryMs = 200;
constexpr int kStatfsFailsBeforeFormat = 3;
constexpr int kMaxRemoveFailures = 10;
constexpr int kMaxBadEntries = 10;
constexpr size_t kRecordingKeyLength = 26;  // sequence, date and time: one recording
constexpr size_t kMaxNameLength = 64;       // longer names are no recordings
constexpr int kTestBitrate = 0x600000;

int rmFailCnt = 0;  // consecutive failed removals (the overwrite thread's)

std::string RecordDir(const char* folder) { return std::string(CARD_MOUNT_POINT) + "/" + folder; }

const char* FolderOf(int fileType) {
    switch (fileType) {
    case FILE_TYPE_NORMAL: return NORMAL_DIR;
    case FILE_TYPE_RECSW: return RECSW_DIR;
    case FILE_TYPE_GSNR: return GSNR_DIR;
    case FILE_TYPE_PHOTO: return PHOTO_DIR;
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Folder listings, sorted by name (the order of sequence numbers, which are
// zero-padded to ten digits), without "." and "..".

int ListOnce(const std::string& dir, std::vector<std::string>* names) {
    names->clear();
    DIR* d = ::opendir(BoardPath(dir).c_str());
    if (!d) return -1;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names->emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names->begin(), names->end());
    return int(names->size());
}

// A listing that fails is tried once more.
int List(const std::string& dir, std::vector<std::string>* names) {
    const int n = ListOnce(dir, names);
    return n >= 0 ? n : ListOnce(dir, names);
}

bool HasRecordingExt(const std::string& name) {
    return name.find("mdt") != std::string::npos || name.find("mdx") != std::string::npos;
}

bool SameRecording(const std::string& a, const std::string& b) {
    return a.size() >= kRecordingKeyLength && b.size() >= kRecordingKeyLength &&
           a.compare(0, kRecordingKeyLength, b, 0, kRecordingKeyLength) == 0;
}

// The sequence number of a recording file's name, 0 for any other name.
int RecordingSeq(const std::string& name) {
    if (!HasRecordingExt(name)) return 0;
    const int seq = IsValidFileName(name.c_str());
    return seq > 0 ? seq : 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(BoardPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder entry whose status is read at most once.
struct Listed {
    std::string name;
    int statErr = -1;  // -1 not read yet, 0 read, else the errno of the failure
    mode_t mode = 0;
    bool removed = false;  // by the pass, or already by someone else
};

// A listed entry that is no longer there (ENOENT on its status, removal or
// listing) was removed by someone else: the writer cleaning up a pair it
// could not finish, or the deletion worker. It only leaves the listing; any
// other error is a failure.
bool Gone(const std::string& path, int err) {
    if (err != ENOENT) return false;
    DBG("already removed (%s)\n", path.c_str());
    return true;
}

// The entry's status, read on first use: false (errno set) when it cannot be.
bool StatOnce(const std::string& path, Listed* e) {
    if (e->statErr < 0) {
        struct stat st {};
        e->statErr = ::stat(BoardPath(path).c_str(), &st) == 0 ? 0 : errno;
        e->mode = st.st_mode;
    }
    errno = e->statErr;
    return e->statErr == 0;
}

// The listing as entries; -1 with errno set when it fails.
int ListEntries(const std::string& dir, std::vector<Listed>* entries) {
    entries->clear();
    std::vector<std::string> names;
    const int n = List(dir, &names);
    if (n < 0) return n;
    entries->reserve(names.size());
    for (std::string& name : names) entries->emplace_back().name = std::move(name);
    return n;
}

void TraceUnlisted(const std::string& dir, int result) {
    DBG("total file num is %d [%s]\n", result, dir.c_str());
}

void TraceEmptyDir(const std::string& dir) { DBG("empty directory %d [%s]\n", 2, dir.c_str()); }

// The first recording of an hour folder's sorted entries: its sequence number
// with its index in *at; else -1, or after more than kMaxBadEntries entries
// that are no recordings the code of the last (see GetOldestFile). Entries
// found gone leave the listing.
int OldestIn(const std::string& hourDir, std::vector<Listed>* entries, size_t* at) {
    int bad = 0, code = -1;
    for (size_t i = 0; i < entries->size(); ++i) {
        Listed& e = (*entries)[i];
        const std::string p = hourDir + "/" + e.name;
        int seq = 0;
        if (!HasRecordingExt(e.name)) {
            DBG("Invalid File [%s]\n", p.c_str());
            code = -2;
        } else if (!StatOnce(p, &e)) {
            if (Gone(p, errno)) {
                entries->erase(entries->begin() + ptrdiff_t(i));
                --i;  // the next entry is now at i
                continue;
            }
            code = -3;
        } else if (!S_ISREG(e.mode)) {
            DBG("Not Regular directory [%s]\n", p.c_str());
            code = -4;
        } else if ((seq = IsValidFileName(e.name.c_str())) <= 0) {
            DBG("Invalid FileName [%s], %d\n", p.c_str(), seq);
            code = -5;
        } else {
            *at = i;
            return seq;
        }
        ++bad;
    }
    return bad > kMaxBadEntries ? code : -1;
}

// ---------------------------------------------------------------------------
// The writer's open recordings.

struct OpenRecording {
    int type = 0;
    std::string hourDir;  // empty: the slot holds none
    std::string name;
};
std::mutex g_openMu;
OpenRecording g_open[REC_BUF_COUNT];

bool ValidSlot(int slot) { return slot >= 0 && slot < REC_BUF_COUNT; }

bool IsOpenLocked(const std::string& hourDir, const std::string& name) {
    for (const OpenRecording& o : g_open)
        if (!o.hourDir.empty() && o.hourDir == hourDir && SameRecording(o.name, name)) return true;
    return false;
}

bool IsOpenRecording(const std::string& hourDir, const std::string& name) {
    std::lock_guard<std::mutex> g(g_openMu);
    return IsOpenLocked(hourDir, name);
}

enum class Rmdir { kRemoved, kKept, kFailed };

// Removes an emptied hour folder unless the writer is making a recording in
// it (checked and removed under one hold, so the writer's announcement and
// mkDirR come either before or after). Kept also when a file arrived.
Rmdir RemoveHourFolder(const std::string& hourDir, bool byCount) {
    std::lock_guard<std::mutex> g(g_openMu);
    for (const OpenRecording& o : g_open)
        if (o.hourDir == hourDir) return Rmdir::kKept;
    if (byCount)
        DBG("remove (%s)\n", hourDir.c_str());
    else
        DBG("try to remove (%s)\n", hourDir.c_str());
    if (::rmdir(BoardPath(hourDir).c_str()) != 0) {
        if (errno == ENOTEMPTY || errno == EEXIST) return Rmdir::kKept;
        if (Gone(hourDir, errno)) return Rmdir::kRemoved;  // the writer's clean-up took it
        DBG("failed remove(%s)\n", hourDir.c_str());
        return Rmdir::kFailed;
    }
    if (!byCount) DBG("removed (%s)\n", hourDir.c_str());
    return Rmdir::kRemoved;
}

// ---------------------------------------------------------------------------
// Removal of the oldest recordings.

// What a removal pass works towards: a file count or free space.
struct Budget {
    bool byCount;
    int* n;
    int max;
    uint64_t* freeBytes;
    uint64_t reserve;
    // Whether the limit still asks for removals (free space: until it is
    // above the reserve, so exactly the reserve left still removes).
    bool more() const { return byCount ? *n > max : *freeBytes <= reserve; }
};

struct PassResult {
    int left = 0;           // entries left in the hour folder; -1 failed
    bool tried = false;     // a recording was removed or tried
    bool vanished = false;  // a listed recording was gone: the oldest is to be found again
};

enum class FileRemoval { kRemoved, kNotAFile, kGone, kFailed };

// Removes one listed recording file; *bytes its size once removed.
FileRemoval RemoveListedFile(const std::string& path, off_t* bytes) {
    struct stat st {};
    if (::stat(BoardPath(path).c_str(), &st) != 0) {
        if (Gone(path, errno)) return FileRemoval::kGone;
        DBG("Failed to get stats %s - %s\n", path.c_str(), std::strerror(errno));
        return FileRemoval::kFailed;
    }
    if (!S_ISREG(st.st_mode)) return FileRemoval::kNotAFile;
    DBG("try to remove (%s)\n", path.c_str());
    if (::remove(BoardPath(path).c_str()) != 0) {
        if (Gone(path, errno)) return FileRemoval::kGone;
        DBG("failed remove(%s).. %s\n", path.c_str(), std::strerror(errno));
        return FileRemoval::kFailed;
    }
    *bytes = st.st_size;
    return FileRemoval::kRemoved;
}

// One pass over an hour folder's listing, oldest recording first; the
// entries removed are marked. A recording found gone ends the pass: what
// follows it here need not be the oldest left in the record folder.
PassResult RemoveListed(const std::string& hourDir, std::vector<Listed>* entries,
                        const Budget& b) {
    std::vector<Listed>& names = *entries;
    PassResult r;
    int removed = 0, lastSeq = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i].name;
        const std::string path = hourDir + "/" + name;
        const int seq = RecordingSeq(name);
        if (seq == 0) continue;  // not a recording: left alone
        // Consecutive sequence numbers only: a gap ends the pass.
        if (removed > 0 && seq != lastSeq && seq != lastSeq + 1) break;
        if (IsOpenRecording(hourDir, name)) break;  // the writer's: nothing newer goes either
        off_t bytes = 0;
        const FileRemoval result = RemoveListedFile(path, &bytes);
        if (result == FileRemoval::kNotAFile) continue;
        if (result == FileRemoval::kGone) {
            names[i].removed = true;
            r.vanished = true;
            break;
        }
        r.tried = true;
        if (result == FileRemoval::kFailed) {
            if (b.byCount || ++rmFailCnt > kMaxRemoveFailures) {
                r.left = -1;
                return r;
            }
            continue;
        }
        names[i].removed = true;
        ++removed;
        lastSeq = seq;
        if (b.byCount) {
            DBG("removed (%s)\n", path.c_str());
            --*b.n;
        } else {
            rmFailCnt = 0;
            DBG("removed (%s).. %ldbytes\n", path.c_str(), long(bytes));
            *b.freeBytes += uint64_t(bytes);
        }
        // Whole recordings: the limit is judged at the end of one.
        const bool recordingGoesOn =
            i + 1 < names.size() && SameRecording(name, names[i + 1].name);
        if (!recordingGoesOn && !b.more()) break;
    }
    r.left = int(std::count_if(names.begin(), names.end(),
                               [](const Listed& e) { return !e.removed; }));
    return r;
}

// The same, leaving in *entries what is still there.
PassResult RemoveInHourFolder(const std::string& hourDir, std::vector<Listed>* entries,
                              const Budget& b) {
    const PassResult r = RemoveListed(hourDir, entries, b);
    std::erase_if(*entries, [](const Listed& e) { return e.removed; });
    return r;
}

// The same on a fresh listing: the entries left, or -1.
int RemoveInListedFolder(const std::string& hourDir, const Budget& b) {
    std::vector<Listed> entries;
    const int total = ListEntries(hourDir, &entries);
    if (total < 0) {
        TraceUnlisted(hourDir, total);
        return -1;
    }
    return RemoveInHourFolder(hourDir, &entries, b).left;
}

enum FindResult { FOUND, NONE_FOUND, FIND_FAILED };

// A record folder as one removal pass sees it. It is listed once, and what
// the pass removes is taken out of the listing, so that a pass that empties
// many hour folders does not list them all again for each. Each find looks
// again, in name order and with the same traces, at the entries that trace
// or act on every look (no folder, no recording, an empty folder, stray
// files ahead of the oldest recording) and at the hour folders the pass
// changed; the others keep their oldest recording until they change. A
// folder left in place after an rmdir (a file arrived, the writer's) is
// listed again at its next look. Entries and hour folders found gone (see
// Gone) leave the view; those that appear during the pass wait for the next.
class RecordFolderView {
public:
    RecordFolderView(std::string dir, bool byCount) : dir_(std::move(dir)), byCount_(byCount) {}

    // The hour folder whose oldest recording has the smallest sequence
    // number (the first in name order). Empty hour folders are removed.
    FindResult findOldest(size_t* hour);
    const std::string& path(size_t hour) const { return hours_[hour].path; }
    std::vector<Listed>* entries(size_t hour) { return &hours_[hour].entries; }
    // The pass removed files in the hour folder: the next find looks again.
    void changed(size_t hour) { toLook_.insert(hour); }
    // Removes an emptied hour folder (see RemoveHourFolder): false failed.
    bool removeFolder(size_t hour);

private:
    struct Hour {
        std::string path;
        Listed self;  // the record folder's entry
        bool listed = false;
        int listResult = 0;
        std::vector<Listed> entries;
        int seq = -1;        // its oldest recording, -1 none
        std::string oldest;  // that recording's name
    };
    bool list();
    bool look(size_t hour);
    bool lookInHourFolder(size_t hour);
    void setOldest(size_t hour, int seq, const std::string& name);
    void drop(size_t hour);

    std::string dir_;
    bool byCount_;
    bool listed_ = false;
    std::vector<Hour> hours_;
    std::set<size_t> toLook_;                 // looked at by the next find, in name order
    std::set<std::pair<int, size_t>> byAge_;  // (oldest sequence number, hour)
};

bool RecordFolderView::list() {
    std::vector<std::string> names;
    const int total = List(dir_, &names);
    if (total < 0) {
        DBG("total dir num is %d [%s]\n", total, dir_.c_str());
        return false;
    }
    hours_.reserve(names.size());
    for (const std::string& name : names) {
        toLook_.insert(hours_.size());
        hours_.emplace_back().path = dir_ + "/" + name;
    }
    listed_ = true;
    return true;
}

FindResult RecordFolderView::findOldest(size_t* hour) {
    if (!listed_ && !list()) return FIND_FAILED;
    for (auto it = toLook_.begin(); it != toLook_.end();) {
        const size_t i = *it++;  // a look may take i out
        if (!look(i)) return FIND_FAILED;
    }
    // A folder whose oldest recording is being written holds nothing older.
    for (const auto& [seq, i] : byAge_) {
        if (IsOpenRecording(hours_[i].path, hours_[i].oldest)) continue;
        *hour = i;
        return FOUND;
    }
    return NONE_FOUND;
}

// One entry of the record folder: false when the find fails. Entries that are
// no folders are passed over.
bool RecordFolderView::look(size_t i) {
    Hour& h = hours_[i];
    if (!StatOnce(h.path, &h.self)) {
        if (Gone(h.path, errno)) {
            drop(i);
            return true;
        }
        DBG("Failed to get stats %s - %s\n", h.path.c_str(), std::strerror(errno));
        return false;
    }
    if (S_ISDIR(h.self.mode)) return lookInHourFolder(i);
    if (byCount_)
        DBG("Not Directory [%s]\n", h.path.c_str());
    else
        DBG("Not directory [%s]\n", h.path.c_str());
    return true;
}

bool RecordFolderView::lookInHourFolder(size_t i) {
    Hour& h = hours_[i];
    if (!h.listed) {
        h.listResult = ListEntries(h.path, &h.entries);
        if (h.listResult < 0 && Gone(h.path, errno)) {
            drop(i);
            return true;
        }
        h.listed = true;
    }
    size_t at = 0;
    int seq = -1;
    if (h.listResult < 0)
        TraceUnlisted(h.path, h.listResult);
    else
        seq = OldestIn(h.path, &h.entries, &at);
    setOldest(i, seq, seq > 0 ? h.entries[at].name : std::string());
    if (seq > 0) {
        if (at == 0) toLook_.erase(i);  // it traced nothing: left alone until it changes
        return true;
    }
    if (h.listResult >= 0 && h.entries.empty()) {
        TraceEmptyDir(h.path);
        return removeFolder(i);
    }
    DBG("no recording in [%s]: passed over\n", h.path.c_str());
    return true;
}

void RecordFolderView::setOldest(size_t i, int seq, const std::string& name) {
    Hour& h = hours_[i];
    if (h.seq > 0) byAge_.erase({h.seq, i});
    h.seq = seq;
    h.oldest = name;
    if (seq > 0) byAge_.insert({seq, i});
}

bool RecordFolderView::removeFolder(size_t i) {
    switch (RemoveHourFolder(hours_[i].path, byCount_)) {
    case Rmdir::kFailed: return false;
    case Rmdir::kKept: hours_[i].listed = false; return true;
    case Rmdir::kRemoved: break;
    }
    drop(i);
    return true;
}

// The hour folder is no longer there for the pass.
void RecordFolderView::drop(size_t i) {
    setOldest(i, -1, std::string());
    toLook_.erase(i);
}

// The removal loop of DskRemoveByCount and DskRemoveByCapa.
int RemoveOldest(const std::string& recordDir, const Budget& b) {
    RecordFolderView view(recordDir, b.byCount);
    while (b.more()) {
        size_t i = 0;
        const FindResult found = view.findOldest(&i);
        if (found == FIND_FAILED) return -1;
        if (found == NONE_FOUND) {
            DBG("nothing left to remove in %s\n", recordDir.c_str());
            return REMOVE_NOTHING_LEFT;
        }
        const PassResult r = RemoveInHourFolder(view.path(i), view.entries(i), b);
        view.changed(i);
        if (r.left < 0) {
            if (b.byCount)
                DBG("failed RemoveFileByCount(%s)\n", view.path(i).c_str());
            else
                DBG("failed RemoveFileByCapa(%s)\n", view.path(i).c_str());
            return -1;
        }
        if (r.vanished) continue;  // someone else removed some: the next find sees what is left
        if (!r.tried) {  // only the writer's recording is left there
            DBG("nothing left to remove in %s\n", recordDir.c_str());
            return REMOVE_NOTHING_LEFT;
        }
        if (r.left == 0 && !view.removeFolder(i)) return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The policies.

// A record folder with its setting and flags.
struct Folder {
    int type;
    const char* name;
    int32_t UserConfig::*overwriteSetting;
    void (*setFull)(int);
    void (*setOverwrite)(int);
};
constexpr Folder kNormalFolder{FILE_TYPE_NORMAL, NORMAL_DIR, &UserConfig::normalOverwrite,
                               gblSetNormalFull, gblSetNormalOverwrite};
constexpr Folder kRecswFolder{FILE_TYPE_RECSW, RECSW_DIR, &UserConfig::recswOverwrite,
                              gblSetRecswFull, gblSetRecswOverwrite};
constexpr Folder kGsnrFolder{FILE_TYPE_GSNR, GSNR_DIR, &UserConfig::gsnrOverwrite, gblSetGsnrFull,
                             gblSetGsnrOverwrite};

// The policies act only while the run is running; a removal that failed
// ends the run, and nothing more is removed then.
bool Running() { return gblGetQuit() == 2; }

bool OverwriteOn(const Folder& f) { return g_usrcfg.*f.overwriteSetting != 0; }

// A removal that failed ends the run as an SD error; one that found nothing
// more to remove leaves the folder full until space is made.
void Removed(const Folder& f, int result, bool byCount) {
    if (result == REMOVE_NOTHING_LEFT) {
        SetFolderFull(f.type);
        return;
    }
    if (result == 0) return;
    const std::string dir = RecordDir(f.name);
    if (byCount)
        DBG("failed DskRemoveByCount(%s)\n", dir.c_str());
    else
        DBG("failed DskRemoveByCapa(%s)\n", dir.c_str());
    SET_ERROR(ERROR_CODE_SD_ERROR);
}

// A folder kept to `max` files. The limit comes from a setting without an
// upper bound, so it is 64-bit: a limit above the files present removes
// nothing.
void CountPolicy(const Folder& f, int n, int64_t max) {
    if (!Running()) return;
    if (!OverwriteOn(f)) {
        if (n >= max) f.setFull(1);
        f.setOverwrite(0);
        return;
    }
    f.setFull(0);
    if (n < max) return;
    f.setOverwrite(1);
    if (n > max) Removed(f, DskRemoveByCount(RecordDir(f.name).c_str(), n, int(max)), true);
}

// A folder overwritten while the card's free space is not above `reserve`.
// With overwriting off, `markFull` runs once free space is down to `fullAt`.
void CapaPolicy(const Folder& f, uint64_t freeBytes, uint64_t reserve, uint64_t fullAt,
                void (*markFull)()) {
    if (!Running()) return;
    if (!OverwriteOn(f)) {
        if (freeBytes <= fullAt) markFull();
        f.setOverwrite(0);
        return;
    }
    f.setFull(0);
    if (freeBytes > reserve) return;
    f.setOverwrite(1);
    Removed(f, DskRemoveByCapa(RecordDir(f.name).c_str(), freeBytes, reserve), false);
}

void MarkAllFull() {
    gblSetNormalFull(1);
    gblSetGsnrFull(1);
    gblSetRecswFull(1);
}
void MarkNormalFull() { gblSetNormalFull(1); }
void MarkGsnrFull() { gblSetGsnrFull(1); }

// In event mode the normal flag says that both event folders are full.
void EventModeNormalFlag() { gblSetNormalFull(gblGetRecswFull() && gblGetGsnrFull() ? 1 : 0); }

// The recording time left before the reserve, at the normal bit rate.
void SetRestSec(uint64_t freeBytes, uint64_t reserve) {
    const int64_t rateK =
        GetBitRate(g_usrcfg.resolution, g_usrcfg.fps, g_usrcfg.videoQuality, kTestBitrate) / 8192;
    int64_t rest = 0;
    if (rateK > 0) rest = (int64_t(freeBytes / 1024) - int64_t(reserve / 1024)) / rateK;
    gblSetNormalRecordRestSec(int(std::clamp<int64_t>(rest, 0, INT_MAX)));
}

// The bytes of a folder's files; false (reported) when it cannot be measured.
bool MeasureFolder(const char* path, uint64_t* bytes) {
    if (board::CardFolderSize(path, bytes) == 0) return true;
    FILE_OUT("failed to open(%s)\n", path);
    return false;
}

long long MiB(uint64_t bytes) { return static_cast<long long>(bytes >> 20); }

// The record-key recordings event mode keeps: maxPanic pairs, at least one.
// MAXPANIC has no upper limit, so the count is 64-bit.
int64_t MaxPanicFiles() { return 2 * int64_t(std::max(1, g_usrcfg.maxPanic)); }

// A file count, or the run ends as an SD error when the folder cannot be read.
bool CountFiles(const Folder& f, int* n) {
    *n = GetTotalFileNum(RecordDir(f.name).c_str());
    if (*n >= 0) return true;
    DBG("total dir num is %d [%s]\n", *n, RecordDir(f.name).c_str());
    SET_ERROR(ERROR_CODE_SD_ERROR);
    return false;
}

// ---------------------------------------------------------------------------
// The file-name rule: the fields of "%d_%04d%02d%02d_%02d%02d%02d.%s" read
// the way the C library's scanner reads them, within the name's bounds.

class NameScanner {
public:
    explicit NameScanner(std::string_view s) : s_(s) {}
    // A decimal number of at most `width` characters (0: any), after spaces.
    bool Int(size_t width, int64_t* out) {
        SkipSpace();
        const size_t start = i_;
        const size_t limit = width ? std::min(s_.size(), i_ + width) : s_.size();
        bool neg = false;
        if (i_ < limit && (s_[i_] == '+' || s_[i_] == '-')) neg = s_[i_++] == '-';
        int64_t v = 0;
        size_t digits = 0;
        for (; i_ < limit && std::isdigit(static_cast<unsigned char>(s_[i_])); ++i_, ++digits)
            v = std::min<int64_t>(v * 10 + (s_[i_] - '0'), INT64_C(1) << 40);  // saturates
        if (digits == 0) {
            i_ = start;
            return false;
        }
        *out = neg ? -v : v;
        return true;
    }
    bool Literal(char c) {
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool Word() {
        SkipSpace();
        const size_t start = i_;
        while (i_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
        return i_ > start;
    }

private:
    void SkipSpace() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    std::string_view s_;
    size_t i_ = 0;
};

// How many of the eight fields the name holds, in order.
int ScanName(std::string_view name, int64_t f[7]) {
    NameScanner sc(name);
    static constexpr size_t kWidth[7] = {0, 4, 2, 2, 2, 2, 2};
    int n = 0;
    for (; n < 7; ++n) {
        if ((n == 1 || n == 4) && !sc.Literal('_')) return n;
        if (!sc.Int(kWidth[n], &f[n])) return n;
    }
    if (!sc.Literal('.') || !sc.Word()) return n;
    return 8;
}

bool InRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

}  // namespace

// ---------------------------------------------------------------------------

int IsValidFileName(const char* name) {
    const std::string_view s(name, strnlen(name, kMaxNameLength + 1));
    if (s.size() > kMaxNameLength) return -1;
    int64_t f[7] = {};
    const int fields = ScanName(s, f);
    if (fields != 8) {
        std::printf("sscanf num is not 8, %d\n", fields);
        return -1;
    }
    if (f[0] == 0 || !InRange(f[0], INT_MIN, INT_MAX) || !InRange(f[1], 2009, 2049) ||
        !InRange(f[2], 1, 12) || !InRange(f[3], 1, 31) || !InRange(f[4], 0, 24) ||
        !InRange(f[5], 0, 60) || !InRange(f[6], 0, 60))
        return -2;
    for (size_t i = 0; i < 10; ++i) {
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) {
            std::printf("seq num is not digit\n");
            return -3;
        }
    }
    return int(f[0]);
}

int UsableFileSeq(const char* name) {
    const int seq = IsValidFileName(name);
    if (seq <= 0) return 0;
    if (seq < LAST_SEQUENCE) return seq;
    DBG("%s: sequence number past the last: passed over\n", name);
    return 0;
}

int IsEmptyDir(const char* dir) {
    std::vector<std::string> names;
    const int n = ListOnce(dir, &names);
    if (n < 0) return -1;
    if (n > 0) return 0;
    TraceEmptyDir(dir);
    return -2;
}

int ListSorted(const char* dir, std::vector<std::string>* names) { return List(dir, names); }

int GetFileNum(const char* dir) {
    std::vector<std::string> names;
    return ListOnce(dir, &names);
}

int GetTotalFileNum(const char* recordDir) {
    std::vector<std::string> hours;
    if (List(recordDir, &hours) < 0) return -1;
    int total = 0;
    for (const std::string& hour : hours) {
        const std::string hourDir = std::string(recordDir) + "/" + hour;
        std::vector<std::string> names;
        if (ListOnce(hourDir, &names) < 0) continue;  // no folder
        for (const std::string& name : names)
            if (RecordingSeq(name) > 0 && IsRegularFile(hourDir + "/" + name)) ++total;
    }
    return total;
}

int GetOldestFile(const char* hourDir, std::string* path) {
    std::vector<Listed> entries;
    const int total = ListEntries(hourDir, &entries);
    if (total < 0) {
        TraceUnlisted(hourDir, total);
        return -1;
    }
    size_t at = 0;
    const int seq = OldestIn(hourDir, &entries, &at);
    if (seq > 0) *path = std::string(hourDir) + "/" + entries[at].name;
    return seq;
}

int GetLatestFileSeq(const char* hourDir) {
    std::vector<std::string> names;
    const int total = List(hourDir, &names);
    if (total < 0) {
        TraceUnlisted(hourDir, total);
        return -1;
    }
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const int seq = HasRecordingExt(*it) ? UsableFileSeq(it->c_str()) : 0;
        if (seq > 0 && IsRegularFile(std::string(hourDir) + "/" + *it)) return seq;
    }
    return 1;
}

int GetSeqNumber(int fileType) {
    const char* folder = FolderOf(fileType);
    if (!folder) return -1;
    const std::string dir = RecordDir(folder);
    // sequence.ini (read only) can move the numbers on, never back: new
    // recordings must stay the newest, or the oldest-first removal would
    // take them.
    int fromFile = 0;
    const std::string iniPath = dir + "/sequence.ini";
    if (BoardFileExists(iniPath)) {
        if (FILE* f = std::fopen(BoardPath(iniPath).c_str(), "r")) {
            int v = 1;
            if (std::fscanf(f, "%d", &v) != 1) v = 1;
            std::fclose(f);
            const unsigned u = unsigned(v);
            if (u >= 2 && u < unsigned(LAST_SEQUENCE))
                fromFile = NextFileSeq(int(u));
            else if (u >= 2)
                DBG("sequence.ini %u is past the last sequence number: ignored\n", u);
        } else {
            DBG("failed to open %s\n", iniPath.c_str());
        }
    }
    std::vector<std::string> hours;
    const int total = List(dir, &hours);
    if (total < 0) {
        DBG("total dir num is %d [%s]\n", total, dir.c_str());
        return fromFile > 0 ? fromFile : -1;
    }
    int highest = 0;
    for (auto it = hours.rbegin(); it != hours.rend(); ++it) {
        const std::string hourDir = dir + "/" + *it;
        if (IsEmptyDir(hourDir.c_str()) != 0) continue;
        highest = std::max(highest, GetLatestFileSeq(hourDir.c_str()));
    }
    const int fromCard = highest > 0 ? NextFileSeq(highest) : 1;
    return std::max(fromFile, fromCard);
}

void ClearStatFSCount() {
    if (!BoardFileExists(kStatfsFailFile)) return;
    if (FILE* f = std::fopen(BoardPath(kStatfsFailFile).c_str(), "w")) {
        std::fprintf(f, "%d", 0);
        std::fclose(f);
    }
}

int IncreaseStatFSCount() {
    int count = 0;
    if (BoardFileExists(kStatfsFailFile)) {
        FILE* f = std::fopen(BoardPath(kStatfsFailFile).c_str(), "r");
        if (!f) {
            DBG("@@@@@@@@@@@@@@@@@@@@@@@@@@ failed to open %s\n", kStatfsFailFile);
            return 0;
        }
        if (std::fscanf(f, "%d", &count) != 1) count = 0;
        std::fclose(f);
    }
    ++count;
    int result = count;
    if (count > kStatfsFailsBeforeFormat) {
        DBG("@@@@@@@@@@ AUTO FORMAT next boot.. if auto format is ON\n");
        count = 0;
        result = 100;
    }
    if (FILE* f = std::fopen(BoardPath(kStatfsFailFile).c_str(), "w")) {
        std::fprintf(f, "%d", count);
        std::fclose(f);
    } else {
        DBG("@@@@@@@@@@@@@@@@@@@@@@@@@@ failed to open %s\n", kStatfsFailFile);
    }
    return result;
}

int GetDiskSizeEx(const char* path, uint64_t* totalBytes, uint64_t* freeBytes) {
    for (int attempt = 1; attempt <= kStatfsAttempts; ++attempt) {
        if (board::CardStatfs(path, totalBytes, freeBytes) == 0) return 0;
        FILE_OUT("Failed to statfs() - %s.. retry:%d\n", std::strerror(errno), attempt);
        if (attempt < kStatfsAttempts) ws_msleep(kStatfsRetryMs);
    }
    return -1;
}

uint64_t GetDirSize(const char* path) {
    uint64_t bytes = 0;
    return MeasureFolder(path, &bytes) ? bytes : 0;
}

void SetDiskSize() {
    uint64_t total = 0, freeBytes = 0;
    if (GetDiskSizeEx(CARD_MOUNT_POINT, &total, &freeBytes) != 0) {
        DBG("@@@@@ failed GetDiskSizeEx.........\n");
        SET_ERROR(IncreaseStatFSCount() == 100 ? ERROR_CODE_SD_ERROR : ERROR_CODE_SYSTEM_ERROR);
        return;
    }
    ClearStatFSCount();
    gblSetSDSize(freeBytes, total);
    // A folder that cannot be measured keeps its last figure: 0 would hide
    // the drive log from its quota.
    uint64_t logBytes = 0;
    if (!MeasureFolder(LOG_DIR, &logBytes)) {
        DBG("log folder size unknown: %u bytes kept\n", gblGetLogSize());
        return;
    }
    gblSetLogSize(unsigned(std::min<uint64_t>(logBytes, UINT_MAX)));
}

int RemoveFileByCount(const char* hourDir, int* n, int max) {
    uint64_t unused = 0;
    return RemoveInListedFolder(hourDir, Budget{true, n, max, &unused, 0});
}

int RemoveFileByCapa(const char* hourDir, uint64_t* freeBytes, uint64_t reserve) {
    int unused = 0;
    return RemoveInListedFolder(hourDir, Budget{false, &unused, 0, freeBytes, reserve});
}

int DskRemoveByCount(const char* recordDir, int n, int max) {
    uint64_t unused = 0;
    return RemoveOldest(recordDir, Budget{true, &n, max, &unused, 0});
}

int DskRemoveByCapa(const char* recordDir, uint64_t freeBytes, uint64_t reserve) {
    int unused = 0;
    return RemoveOldest(recordDir, Budget{false, &unused, 0, &freeBytes, reserve});
}

void Overwrite_NormalMode() {
    if (!Running()) return;
    const uint64_t freeBytes = gblGetFreeSize(), total = gblGetTotalSize();
    SetRestSec(freeBytes, NORMAL_RESERVE_BYTES);
    DBG("[NORMAL] DoOverwrite: total=%lldMB, sdFree=%lldMB\n", MiB(total), MiB(freeBytes));
    CapaPolicy(kNormalFolder, freeBytes, NORMAL_RESERVE_BYTES, NORMAL_RESERVE_BYTES, MarkAllFull);
}

void Overwrite_EventMode() {
    if (!Running()) return;
    const uint64_t freeBytes = gblGetFreeSize(), total = gblGetTotalSize();
    SetRestSec(freeBytes, EVENT_RESERVE_BYTES);
    int n = 0;
    if (!CountFiles(kRecswFolder, &n)) return;
    const int64_t maxFiles = MaxPanicFiles();
    // The space kept for the record-key recordings still to come; none once
    // the folder holds its share.
    const int64_t panicRest = std::max<int64_t>(0, maxFiles / 2 - n / 2);
    DBG("[EVENT] DoOverwrite: total=%lldMB, sdFree=%lldMB, recswFileNum=%d, panicReserve=%lldMB\n",
        MiB(total), MiB(freeBytes), n / 2, static_cast<long long>(panicRest * 30));
    CountPolicy(kRecswFolder, n, maxFiles);
    CapaPolicy(kGsnrFolder, freeBytes, EVENT_RESERVE_BYTES,
               EVENT_RESERVE_BYTES + uint64_t(panicRest) * PANIC_FILE_BYTES, MarkGsnrFull);
    if (Running()) EventModeNormalFlag();
}

void Overwrite_DualMode() {
    if (!Running()) return;
    const uint64_t freeBytes = gblGetFreeSize(), total = gblGetTotalSize();
    SetRestSec(freeBytes, NORMAL_RESERVE_BYTES);
    int r = 0, g = 0;
    if (!CountFiles(kRecswFolder, &r) || !CountFiles(kGsnrFolder, &g)) return;
    DBG("[Dual] DoOverwrite: total=%lldMB, sdFree=%lldMB, recswFileNum=%d, gsnrFileNum=%d\n",
        MiB(total), MiB(freeBytes), r / 2, g / 2);
    CountPolicy(kRecswFolder, r, DUAL_EVENT_MAX_FILES);
    CountPolicy(kGsnrFolder, g, DUAL_EVENT_MAX_FILES);
    CapaPolicy(kNormalFolder, freeBytes, NORMAL_RESERVE_BYTES, NORMAL_RESERVE_BYTES,
               MarkNormalFull);
}

void DoOverwrite() {
    switch (g_usrcfg.recMode) {
    case 1: Overwrite_NormalMode(); break;
    case 2: Overwrite_EventMode(); break;
    case 3: Overwrite_DualMode(); break;
    default: break;
    }
}

void SetFolderFull(int fileType) {
    switch (fileType) {
    case FILE_TYPE_NORMAL: gblSetNormalFull(1); break;
    case FILE_TYPE_RECSW: gblSetRecswFull(1); break;
    case FILE_TYPE_GSNR: gblSetGsnrFull(1); break;
    default: return;
    }
    if (g_usrcfg.recMode == 2) EventModeNormalFlag();
}

void SetOpenRecording(int slot, int fileType, const std::string& mdtPath) {
    if (!ValidSlot(slot)) return;
    const size_t slash = mdtPath.rfind('/');
    std::lock_guard<std::mutex> g(g_openMu);
    g_open[slot].type = fileType;
    g_open[slot].hourDir = mdtPath.substr(0, slash == std::string::npos ? 0 : slash);
    g_open[slot].name = mdtPath.substr(slash == std::string::npos ? 0 : slash + 1);
}

void ClearOpenRecording(int slot) {
    if (!ValidSlot(slot)) return;
    std::lock_guard<std::mutex> g(g_openMu);
    g_open[slot] = OpenRecording{};
}

void SetOpenRecordingFull(int slot) {
    if (!ValidSlot(slot)) return;
    int type = 0;
    {
        std::lock_guard<std::mutex> g(g_openMu);
        type = g_open[slot].type;
    }
    SetFolderFull(type);
}

bool IsOpenRecordingFile(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    return IsOpenRecording(path.substr(0, slash), path.substr(slash + 1));
}

int RemoveFolderUnlessOpen(const std::string& dir) {
    std::lock_guard<std::mutex> g(g_openMu);
    for (const OpenRecording& o : g_open)
        if (!o.hourDir.empty() &&
            (o.hourDir == dir || o.hourDir.compare(0, dir.size() + 1, dir + "/") == 0))
            return 1;
    return ::rmdir(BoardPath(dir).c_str()) == 0 ? 0 : -1;
}

void ResetStorageManager() {
    rmFailCnt = 0;
    for (int slot = 0; slot < REC_BUF_COUNT; ++slot) ClearOpenRecording(slot);
}
