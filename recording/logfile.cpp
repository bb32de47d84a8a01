// The drive log's files: numbering, creating, writing with retries, closing,
// and the log folder's quota.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/clock.h"
#include "board/paths.h"
#include "board/cardwrite.h"
#include "core/global.h"
#include "recording/drivelog.h"
#include "recording/storagemgr.h"

#define TRACE_TAG "FILE____"
#include "board/trace.h"

// The module's lines on standard output carry the short tag.
#define FILE_OUT(fmt, ...) std::printf("FILE__%04d: " fmt, __LINE__, ##__VA_ARGS__)

namespace {

// With 100 ms between attempts, a write is given up after about 2 s of sleeping.
constexpr int kWriteAttempts = 20;
constexpr int64_t kWriteRetryMs = 100;

// Matches ".log" anywhere in the name, not only at its end.
bool IsLogName(const std::string& name) { return name.find(".log") != std::string::npos; }

// Status of a log folder entry; false (traced) when it cannot be read.
bool StatEntry(const std::string& path, struct stat* st) {
    if (::stat(BoardPath(path).c_str(), st) == 0) return true;
    DBG("Failed to get stats %s - %s\n", path.c_str(), std::strerror(errno));
    return false;
}

// The 96-byte buffer holds the folder, the ten-digit number and the time stamp.
std::string LogFileName(int seq, const struct tm& t) {
    char name[96];
    std::snprintf(name, sizeof name, "%s/%010d_%04d%02d%02d_%02d%02d%02d.log", LOG_DIR, seq,
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

}  // namespace

// Only the settings 168 and 744 get larger quotas; any other value, 24 for example, falls to 80
// MiB.
unsigned LogQuota(int logSavingHour) {
    switch (logSavingHour) {
    case 168: return 0x11800000;  // a week: 280 MiB
    case 744: return 0x4D800000;  // a month: 1240 MiB
    default: return 0x5000000;    // 80 MiB
    }
}

int GetNextLogSeq() {
    std::vector<std::string> names;
    const int total = ListSorted(LOG_DIR, &names);
    if (total < 0) {
        DBG("totalNum is %d [%s]\n", total, LOG_DIR);
        return -1;
    }
    // Walks the sorted names from the end, so the last regular .log file with a positive usable
    // sequence number decides the result. Entries that fail stat or are not regular files are
    // skipped.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!IsLogName(*it)) continue;
        struct stat st {};
        if (!StatEntry(std::string(LOG_DIR) + "/" + *it, &st) || !S_ISREG(st.st_mode)) continue;
        const int seq = UsableFileSeq(it->c_str());
        if (seq > 0) return NextFileSeq(seq);
    }
    return 0;
}

int Create_log_file(time_t t, int* seq, int* fd, std::string* path) {
    *fd = -1;
    // Quit states 0 and 1 refuse a new file; only other states go on.
    const int quit = gblGetQuit();
    if (quit == 1 || quit == 0) {
        DBG("now shutdown..!\n");
        return LOG_CREATE_CLOSING;
    }
    // The range check runs before anything is touched, so a rejected *seq is left as it was.
    if (*seq > LAST_SEQUENCE || *seq < 1) {
        DBG("log file sequence error : %d\n", *seq);
        return LOG_CREATE_EXHAUSTED;
    }
    struct tm local {};
    localtime_r(&t, &local);
    const std::string name = LogFileName(*seq, local);
    const int f = ::open(BoardPath(name).c_str(),
                         O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    if (f < 0) {
        // errno is read before the trace call can change it.
        const bool full = errno == ENOSPC;
        DBG("cannot open the file : %s\n", name.c_str());
        return full ? LOG_CREATE_FULL : LOG_CREATE_FAILED;
    }
    // The number advances only after a successful open, so a failed attempt can retry the same
    // number.
    ++*seq;
    g_log_hour = local.tm_hour;
    DBG("log file open : %s\n", name.c_str());
    *fd = f;
    if (path) *path = name;
    return LOG_CREATE_OK;
}

int Close_log_file(int fd) {
    if (fd < 0) return 0;
    // The data is synced before close so it has reached the card.
    board::CardDataSync(fd);
    ::close(fd);
    DBG("log file closed\n");
    return 0;
}

int WriteSDLog(int fd, const char* text, int len) {
    const char* p = text;
    int left = len;
    // A short write retries only the rest: with len 100 and 60 bytes written, the next attempt
    // starts 60 bytes in and writes 40. Log_Size grows by len once, on success.
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        const ssize_t n = board::CardWrite(fd, p, size_t(left));
        if (n == left) {
            if (attempt > 1) DBG("@@@ succeed to write log after retry %d\n", attempt - 1);
            gblWriteLogSize(unsigned(len));
            return len;
        }
        // A short write sets err to 0, so only a failed call reporting ENOSPC ends the loop early.
        const int err = n < 0 ? errno : 0;
        const int written = n > 0 ? int(n) : 0;
        const char* why = n < 0 ? std::strerror(err) : "short write";
        DBG("@@@ failed to write log cnt:%d size:(%d / %d) %s\n", attempt, written, left, why);
        std::fprintf(stderr, "WriteSDLog: %s\n", why);
        if (err == ENOSPC) {  // a full card stays full: the caller makes room
            // errno is restored because the trace and fprintf may have changed it.
            errno = err;
            return -1;
        }
        ws_msleep(kWriteRetryMs);
        p += written;
        left -= written;
    }
    errno = EIO;
    return -1;
}

int CheckLogDir() {
    // Nothing is removed while the counted size is below the quota.
    const unsigned size = gblGetLogSize(), quota = gblGetLogQuota();
    if (size < quota) return 1;
    if (DskRemoveLogFile(LOG_DIR, quota, size) < 0) {
        DBG("failed to DskRemoveLogFile\n");
        return -1;
    }
    // The size shown is the one before removal, in MiB.
    DBG("@@ Cur Log dir size=%dMB\n", int(size >> 20));
    return 1;
}

int DskRemoveLogFile(const char* dir, unsigned quota, unsigned size) {
    DBG("DskRemoveLogFile()\n");
    std::vector<std::string> names;
    const int total = ListSorted(dir, &names);
    if (total < 0) {
        FILE_OUT("totalNum is %d\n", total);
        return -1;
    }
    unsigned left = size;
    bool stopped = false;
    // Files are removed in the sorted order of their names, which begin with the ten-digit
    // sequence number, so the lowest numbers go first.
    for (const std::string& name : names) {
        // Checked before each entry, so a shutdown ends the removal part-way.
        if (gblGetQuit() != 2) {
            DBG("System Shutdown while removing files\n");
            stopped = true;
            break;
        }
        if (!IsLogName(name)) continue;
        const std::string path = std::string(dir) + "/" + name;
        struct stat st {};
        // Names rejected by IsValidFileName are never removed.
        if (!StatEntry(path, &st) || !S_ISREG(st.st_mode) || IsValidFileName(name.c_str()) <= 0)
            continue;
        const unsigned bytes = unsigned(st.st_size);
        DBG("try to remove (%s) - %dbytes\n", path.c_str(), int(bytes));
        if (std::remove(BoardPath(path).c_str()) != 0) {
            FILE_OUT("fail to remove(%s)\n", path.c_str());
            continue;
        }
        DBG("removed (%s) - %dbytes\n", path.c_str(), int(bytes));
        gblDeleteLogSize(bytes);
        // The subtraction is clamped at 0 so the unsigned count cannot wrap: 5 MiB left with an 8
        // MiB file gives 0.
        left = left > bytes ? left - bytes : 0;
        // Removal stops as soon as the count falls below the quota.
        if (left < quota) break;
    }
    // Not an error (nothing better can be done), but worth seeing.
    if (!stopped && left >= quota) DBG("still over quota: %u of %u bytes\n", left, quota);
    DBG("~DskRemoveLogFile\n");
    return 0;
}
