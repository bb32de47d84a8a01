// Playback file list: listings of recordings and photos for playback.
#include "recording/playlist.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "board/paths.h"
#include "recording/frameidx.h"
#include "recording/storagemgr.h"

#define TRACE_TAG "FILE____"
#include "board/trace.h"

// The module's lines on standard output carry the short tag.
#define FILE_OUT(fmt, ...) std::printf("FILE__%04d: " fmt, __LINE__, ##__VA_ARGS__)

namespace {

// A recording's key is its name up to the dot, which its data and index files share:
// "0000000042_20130507_090459" is 10 sequence digits, "_", 8 date digits, "_" and 6 time digits,
// 26 characters.
constexpr size_t kRecordingKeyLength = 26;  // sequence, date and time: one recording
// The stem keeps the dot, so appending "mdt" or "mdx" gives the two file names.
constexpr size_t kNameStemLength = 27;      // the key and the dot before the extension
// Sequence numbers are zero-padded to this width, so comparing these characters as text orders
// them as numbers.
constexpr size_t kSeqDigits = 10;

// The part may appear anywhere in the name, not only as its extension.
bool Has(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }

bool IsPhotoFolder(const char* folder) { return std::strcmp(folder, PHOTO_DIR) == 0; }

// Status of a board path; false (traced on standard output) when it cannot
// be read.
bool StatOut(const std::string& path, struct stat* st) {
    if (::stat(BoardPath(path).c_str(), st) == 0) return true;
    FILE_OUT("Failed to get stats %s - %s\n", path.c_str(), std::strerror(errno));
    return false;
}

// A regular, non-empty file with a valid name.
bool IsListable(const std::string& dir, const std::string& name) {
    // Only names for which IsValidFileName returns a positive sequence number count; a failed stat
    // is traced before the other tests are skipped.
    struct stat st {};
    return StatOut(dir + "/" + name, &st) && S_ISREG(st.st_mode) && st.st_size > 0 &&
           IsValidFileName(name.c_str()) > 0;
}

// The data-file name of the complete recording whose index file is
// names[i], or empty.
std::string CompletePair(const std::string& dir, const std::vector<std::string>& names, size_t i) {
    // Recordings are listed by their index file, so each one is added once, under its data-file
    // name.
    const std::string& mdx = names[i];
    if (!Has(mdx, "mdx") || i == 0 || !IsListable(dir, mdx)) return {};
    // The listing is sorted by name and "mdt" sorts before "mdx", so a recording's data file sits
    // just before its index file.
    const std::string& mdt = names[i - 1];
    if (mdt.size() < kRecordingKeyLength ||
        mdt.compare(0, kRecordingKeyLength, mdx, 0, kRecordingKeyLength) != 0 || !Has(mdt, "mdt"))
        return {};
    struct stat st {};
    // Only the index file is checked by IsValidFileName; the data file needs the same key, "mdt",
    // and a regular, non-empty file, or the pair is left out.
    if (!StatOut(dir + "/" + mdt, &st) || !S_ISREG(st.st_mode) || st.st_size <= 0) return {};
    return mdt;
}

// GetRecordFileListInDir; *over tells that a name was left out for want of
// room (reported once).
int ListInDir(FILE_LIST* list, int* count, const char* dir, const char* folder, bool* over) {
    std::vector<std::string> names;
    const int total = ListSorted(dir, &names);
    if (total < 0) {
        FILE_OUT("total file num is %d [%s]\n", total, dir);
        return -1;
    }
    const bool photo = IsPhotoFolder(folder);
    // Walking the ascending listing backwards adds the newest first; the post-decrement test stops
    // at 0 without wrapping the unsigned index.
    for (size_t i = names.size(); i-- > 0;) {
        std::string name;
        if (photo) {
            if (Has(names[i], "jpg") && IsListable(dir, names[i])) name = names[i];
        } else {
            name = CompletePair(dir, names, i);
        }
        if (name.empty()) continue;
        // fileName holds 32 bytes including the terminator, so a name of 32 characters or more is
        // skipped rather than cut.
        if (name.size() >= sizeof(NAME_LIST::fileName)) {
            DBG("name too long for the list: %s\n", name.c_str());
            continue;
        }
        // The limit is checked only once another listable name is found, so *over means a name was
        // really lost.
        if (*count >= FILE_LIST_MAX) {
            DBG("@@@ file number is over %d\n", FILE_LIST_MAX);
            *over = true;
            break;
        }
        std::memcpy(list->index[*count].fileName, name.c_str(), name.size() + 1);
        ++*count;
    }
    // The count is the list's running total, not this folder's share.
    return *count;
}

}  // namespace

int GetRecordFileListInDir(FILE_LIST* list, int* count, const char* dir, const char* folder) {
    bool over = false;
    // A single-folder caller has no further folders to stop, so the flag is dropped.
    return ListInDir(list, count, dir, folder, &over);
}

int GetRecordFileList(FILE_LIST* list, const char* mountPath, const char* folder) {
    const std::string path = std::string(mountPath) + "/" + folder;
    int count = 0;
    // The photo folder holds its photos directly, with no hour folders.
    if (IsPhotoFolder(folder)) {
        const int n = GetRecordFileListInDir(list, &count, path.c_str(), folder);
        if (n < 0) FILE_OUT("failed GetRecordFileListInDir()\n");
        return n;
    }
    std::vector<std::string> hours;
    const int total = ListSorted(path.c_str(), &hours);
    if (total < 0) {
        FILE_OUT("total dir num is %d [%s]\n", total, path.c_str());
        return -1;
    }
    int result = 0;
    bool over = false;
    // Newest hour folder first, so a full list keeps the newest recordings.
    for (auto it = hours.rbegin(); it != hours.rend() && !over; ++it) {
        const std::string hourDir = path + "/" + *it;
        struct stat st {};
        // Entries that are not folders are passed over; only a failed stat is traced.
        if (!StatOut(hourDir, &st) || !S_ISDIR(st.st_mode)) continue;
        // A folder that cannot be read makes the result -1, yet the later folders are still
        // listed.
        if (ListInDir(list, &count, hourDir.c_str(), folder, &over) < 0) {
            FILE_OUT("failed GetRecordFileListInDir()\n");
            result = -1;
        }
    }
    // Order 1 sorts the whole list by sequence number, descending, across hour folders.
    if (count > 0) SortFileList(list, count, 1);
    return result < 0 ? -1 : count;
}

void SortFileList(FILE_LIST* list, int n, int order) {
    // A stable sort gives the neighbour-swapping sort's order in n log n.
    const auto seq = [](const NAME_LIST& a, const NAME_LIST& b) {
        // Example: "0000000042" before "0000000100" compares below zero, so order 0 puts 42 first.
        return std::strncmp(a.fileName, b.fileName, kSeqDigits);
    };
    NAME_LIST* first = list->index;
    // A negative n sorts nothing; n above FILE_LIST_MAX is cut to the array.
    NAME_LIST* last = list->index + std::clamp(n, 0, FILE_LIST_MAX);
    if (order == 0)
        std::stable_sort(first, last, [&](const auto& a, const auto& b) { return seq(a, b) < 0; });
    else
        std::stable_sort(first, last, [&](const auto& a, const auto& b) { return seq(a, b) > 0; });
}

void StrSwap(char* a, char* b) {
    // Both buffers must hold at least a whole fileName (32 bytes): all of it is copied, terminator
    // or not.
    char tmp[sizeof(NAME_LIST::fileName)];
    std::memcpy(tmp, a, sizeof tmp);
    std::memcpy(a, b, sizeof tmp);
    std::memcpy(b, tmp, sizeof tmp);
}

int MakePlayFilePath(const char* folder, const char* fileName, std::string* dataPath,
                     std::string* indexPath) {
    const std::string name(fileName);
    const std::string base = std::string(CARD_MOUNT_POINT) + "/" + folder + "/";
    if (IsPhotoFolder(folder)) {
        *dataPath = base + name;
        return 0;
    }
    // Shorter names cannot hold the date and hour; the outputs are left untouched.
    if (name.size() < kNameStemLength) return -1;
    // For "0000000042_20130507_090459.mdt", characters 11 to 18 give "20130507" and 20 to 21 give
    // "09", so the folder is "20130507.09".
    const std::string hourDir = name.substr(11, 8) + "." + name.substr(20, 2);
    const std::string stem = base + hourDir + "/" + name.substr(0, kNameStemLength);
    *dataPath = stem + "mdt";
    *indexPath = stem + "mdx";
    return 0;
}

int GetPhotoDirInfo(int* nextNum, int* entryCount) {
    const std::string dir = std::string(CARD_MOUNT_POINT) + "/" + PHOTO_DIR;
    std::vector<std::string> names;
    const int total = ListSorted(dir.c_str(), &names);
    if (total < 0) {
        DBG("total file num is %d [%s]\n", total, dir.c_str());
        return -1;
    }
    *entryCount = total;
    // Newest photo first: the first that is a regular file with a valid, usable number sets
    // *nextNum, and older photos are not read.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!Has(*it, "jpg")) continue;
        FILE_OUT("[%s]\n", it->c_str());
        struct stat st {};
        if (::stat(BoardPath(dir + "/" + *it).c_str(), &st) != 0) {
            DBG("Failed to get stats %s - %s\n", it->c_str(), std::strerror(errno));
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            FILE_OUT("NOT REGULAR FILE\n");
            continue;
        }
        const int seq = IsValidFileName(it->c_str());
        if (seq <= 0) {
            FILE_OUT("INVALID file name: %s\n", it->c_str());
            continue;
        }
        // UsableFileSeq returns 0 for a number at or past LAST_SEQUENCE, so such a photo is passed
        // over for an older one.
        if (UsableFileSeq(it->c_str()) > 0) {
            *nextNum = NextFileSeq(seq);
            break;
        }
    }
    // 0 also when no photo qualified; *nextNum then keeps the caller's value.
    return 0;
}

int GetLatestFile(const char* dir, std::string* name) {
    std::vector<std::string> names;
    const int total = ListSorted(dir, &names);
    if (total < 0) {
        DBG("total file num is %d [%s]\n", total, dir);
        return -1;
    }
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        // Either file of a pair counts, so an index file alone still gives the sequence number.
        if (!Has(*it, "mdt") && !Has(*it, "mdx")) continue;
        struct stat st {};
        if (::stat(BoardPath(std::string(dir) + "/" + *it).c_str(), &st) != 0) {
            DBG("Failed to get stats %s - %s\n", it->c_str(), std::strerror(errno));
            continue;
        }
        const int seq = S_ISREG(st.st_mode) ? UsableFileSeq(it->c_str()) : 0;
        if (seq <= 0) continue;
        *name = *it;
        return NextFileSeq(seq);
    }
    // An hour folder with no usable recording returns 1, whether it is empty or not.
    return 1;
}

int GetOldestDir(const char* dir, std::string* name) {
    std::vector<std::string> names;
    const int total = ListSorted(dir, &names);
    if (total < 0) {
        DBG("total dir num is %d [%s]\n", total, dir);
        return -1;
    }
    // Ascending names, so the first folder found is the oldest; files before it are passed over.
    for (const std::string& n : names) {
        struct stat st {};
        if (::stat(BoardPath(std::string(dir) + "/" + n).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        *name = n;
        return 1;
    }
    return 0;
}

void DiskFull() {}

void print_stat(int second, int size) {
    // One caller at a time (a debugging aid).
    static int lastSecond = 0, calls = 0;
    static long long total = 0;
    // A new second prints the finished second's line; on the first call lastSecond is 0, so that
    // line carries the time of second 0 and no counts.
    if (second != lastSecond) {
        const time_t t = lastSecond;
        struct tm lt {};
        localtime_r(&t, &lt);
        std::printf("[%04d%02d%02d,%02d:%02d:%02d|LOG] ", lt.tm_year + 1900, lt.tm_mon + 1,
                    lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
        // The calls test keeps the average from dividing by zero; the average is an integer.
        if (calls > 0) std::printf("(%d,%d)", calls, int(total / calls));
        std::printf("\n");
        calls = 0;
        total = 0;
        lastSecond = second;
    }
    // The current call is counted in the new second.
    total += size;
    ++calls;
}
