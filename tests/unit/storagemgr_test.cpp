#include "recording/storagemgr.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>

#include "core/orlin.h"
#include "immutable.h"
#include "app/startup.h"
#include "recording/frameidx.h"
#include "recording/recstream.h"
#include "recording/writer.h"
#include "test_board.h"

namespace {

namespace fs = std::filesystem;


// A card with its record folders, settings for dual recording with
// overwriting on, a running run.
class StorageTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        for (const char* d : {"normal", "recsw", "gsnr", "log", "config"})
            fs::create_directories(host(std::string("/media/mmcblk0p1/") + d));
        SetDefaultParameter(&g_usrcfg);
        g_usrcfg.recMode = 3;
        g_usrcfg.normalOverwrite = g_usrcfg.recswOverwrite = g_usrcfg.gsnrOverwrite = 1;
        g_usrcfg.maxPanic = 10;
        gbl.quit = 2;
        ResetStorageManager();
    }
    void TearDown() override {
        ResetStorageManager();
        for (const std::string& d : undeletable_) SetImmutable(d, false);
        BoardTest::TearDown();
    }

    static std::string HourDir(const std::string& folder, int hour) {
        char name[32];
        std::snprintf(name, sizeof name, "/20130507.%02d", hour);
        return "/media/mmcblk0p1/" + folder + name;
    }
    // A recording pair in the folder's hour folder: an mdt of `bytes` (no
    // blocks on the host) and a small mdx. Returns the mdt's board path.
    std::string rec(const std::string& folder, int seq, int hour, uint64_t bytes = kMiB) {
        char name[40];
        std::snprintf(name, sizeof name, "/%010d_20130507_%02d%02d00.", seq, hour, seq % 60);
        const std::string stem = HourDir(folder, hour) + name;
        fs::create_directories(host(HourDir(folder, hour)));
        std::ofstream(host(stem + "mdt")).close();
        fs::resize_file(host(stem + "mdt"), bytes);
        write(stem + "mdx", std::string(36, 'x'));
        return stem + "mdt";
    }
    void recs(const std::string& folder, int first, int last, int hour, uint64_t bytes = kMiB) {
        for (int seq = first; seq <= last; ++seq) rec(folder, seq, hour, bytes);
    }
    // The sequence numbers of a folder's recordings, each once per whole
    // pair, -seq for a file whose partner is gone.
    std::vector<int> seqs(const std::string& folder) const {
        std::map<int, int> files;
        for (const auto& e : fs::recursive_directory_iterator(host("/media/mmcblk0p1/" + folder))) {
            const std::string n = e.path().filename();
            if (e.is_regular_file() && n.size() == 30 &&
                (n.ends_with(".mdt") || n.ends_with(".mdx")))
                ++files[std::stoi(n.substr(0, 10))];
        }
        std::vector<int> out;
        for (const auto& [seq, count] : files) out.push_back(count == 2 ? seq : -seq);
        return out;
    }
    static std::vector<int> Seqs(int first, int last) {
        std::vector<int> v;
        for (int s = first; s <= last; ++s) v.push_back(s);
        return v;
    }
    void setFree(uint64_t freeBytes) { gblSetSDSize(freeBytes, 3500000ull * 1024); }
    int flags() const {  // normal, recsw, gsnr full as decimal digits
        return gbl.normalFull * 100 + gbl.recswFull * 10 + gbl.gsnrFull;
    }

    // Makes a folder refuse removals of its entries (chattr +i); false where
    // the file system cannot.
    bool makeUndeletable(const std::string& boardDir) {
        if (!SetImmutable(host(boardDir), true)) return false;
        undeletable_.push_back(host(boardDir));
        return true;
    }
    std::vector<std::string> undeletable_;
};

TEST_F(StorageTest, FileNameRule) {
    const std::string longName(300, '1');
    struct Case {
        std::string name;
        int result;
    } cases[] = {
        {"0000000042_20130507_090459.mdt", 42},
        {"0000000042_20130507_090459.mdx", 42},
        {"0000000042_20130507_090459.log", 42},
        {"1234567890_20490101_246060.mdt", 1234567890},  // the rule's loose upper bounds
        {"0000000042_20080507_090459.mdt", -2},
        {"0000000042_20500507_090459.mdt", -2},
        {"0000000000_20130507_090459.mdt", -2},
        {"0000000042_20131307_090459.mdt", -2},
        {"0000000042_20130500_090459.mdt", -2},
        {"0000000042_20130507_250459.mdt", -2},
        {"0000000042_20130507_096159.mdt", -2},
        {"99999999999_20130507_090459.mdt", -2},  // past a 32-bit number
        {"000000042_20130507_090459.mdt", -3},    // nine leading digits
        {"+000000042_20130507_090459.mdt", -3},
        {"0000000042_20130507_090459", -1},  // seven fields
        {"0000000042_20130507_090459.", -1},
        {"0000000042-20130507_090459.mdt", -1},
        {"20130507.09", -1},
        {"", -1},
        {longName, -1},
        {"0000000042_20130507_090459.mdt" + std::string(200, 'x'), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidFileName(c.name.c_str()), c.result) << c.name;
}

TEST_F(StorageTest, NextSequenceNumberFromTheCard) {
    struct Case {
        const char* name;
        const char* sequenceIni;  // nullptr: none
        bool recordings;
        int next;
        int foreign = 0;  // a recording of this number in another hour folder
    } cases[] = {
        {"empty folder", nullptr, false, 1},
        {"recordings in several hour folders", nullptr, true, 8},
        {"sequence.ini above them", "57", true, 58},
        {"sequence.ini above an empty folder", "57", false, 58},
        {"sequence.ini below them", "3", true, 8},
        {"sequence.ini of 1 means nothing", "1", true, 8},
        {"negative sequence.ini", "-5", true, 8},
        {"sequence.ini past the last number", "2100000000", true, 8},
        {"sequence.ini without a number", "x", false, 1},
        // A name nothing could follow is no recording of ours: passed over.
        {"a recording at the last number", nullptr, true, 8, 2000000000},
        {"a recording at INT_MAX", nullptr, true, 8, INT_MAX},
        {"a recording just below the last number", nullptr, true, 2000000000, 1999999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(host("/media/mmcblk0p1/normal"));
        fs::create_directories(host("/media/mmcblk0p1/normal"));
        if (c.recordings) {
            recs("normal", 1, 2, 8);
            recs("normal", 3, 5, 9);
            rec("normal", 7, 10);  // a number left out is no obstacle
            write(HourDir("normal", 10) + "/9999999999_20130507_100000.txt", "");
            write(HourDir("normal", 10) + "/desktop.ini", "");
            fs::create_directories(host(HourDir("normal", 11)));  // empty
            write(HourDir("normal", 12) + "/notes.txt", "");
            write("/media/mmcblk0p1/normal/readme.txt", "");
        }
        if (c.sequenceIni) write("/media/mmcblk0p1/normal/sequence.ini", c.sequenceIni);
        if (c.foreign) rec("normal", c.foreign, 13);
        EXPECT_EQ(GetSeqNumber(FILE_TYPE_NORMAL), c.next);
    }
    fs::remove_all(host("/media/mmcblk0p1/gsnr"));
    EXPECT_EQ(GetSeqNumber(FILE_TYPE_GSNR), -1);
}

// Start-up seeds the writer's numbers from the card, so they go on after a
// restart; an unreadable folder starts at 1.
TEST_F(StorageTest, SequenceNumbersContinueAcrossRestarts) {
    fs::remove_all(host("/media/mmcblk0p1/gsnr"));
    recs("recsw", 1, 4, 9);
    SetGlobalConfig(0);
    EXPECT_EQ(gbl.file_seq_normal, 1u);
    EXPECT_EQ(gbl.file_seq_recsw, 5u);
    EXPECT_EQ(gbl.file_seq_gsnr, 1u);

    fs::create_directories(host("/media/mmcblk0p1/gsnr"));
    ASSERT_EQ(OpenRecordBuffer(), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Create_File(FILE_TYPE_NORMAL, timeval{1367917200 + i * 300, 0}), 0);
        Close_File(FILE_TYPE_NORMAL);
    }
    ASSERT_EQ(Create_File(FILE_TYPE_GSNR, timeval{1367917200, 0}), 0);
    Close_File(FILE_TYPE_GSNR);
    CloseRecordBuffer();

    InitGlobalData();  // the next run
    SetGlobalConfig(0);
    EXPECT_EQ(gbl.file_seq_normal, 4u);
    EXPECT_EQ(gbl.file_seq_recsw, 5u);
    EXPECT_EQ(gbl.file_seq_gsnr, 2u);
}

TEST_F(StorageTest, CapacityRemovalTakesTheOldestWholeRecordingsUntilAboveTheReserve) {
    struct Case {
        int64_t freeBelowReserve;  // bytes under the reserve (negative: above)
        std::vector<int> normalLeft;
        bool hour8Left;
    } cases[] = {
        {-1, {1, 2, 3, 4}, true},
        {0, {2, 3, 4}, true},  // exactly the reserve free still removes
        {1, {2, 3, 4}, true},
        {150 * int64_t(kMiB), {3, 4}, false},
        {250 * int64_t(kMiB), {4}, false},
    };
    g_usrcfg.recMode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeBelowReserve);
        InitGlobalData();
        gbl.quit = 2;
        for (const char* f : {"normal", "gsnr"})
            fs::remove_all(host(std::string("/media/mmcblk0p1/") + f));
        recs("normal", 1, 2, 8, 100 * kMiB);
        recs("normal", 3, 4, 9, 100 * kMiB);
        recs("gsnr", 1, 2, 7, 100 * kMiB);  // older, but not the normal folder's
        setFree(uint64_t(int64_t(NORMAL_RESERVE_BYTES) - c.freeBelowReserve));
        DoOverwrite();
        EXPECT_EQ(seqs("normal"), c.normalLeft);
        EXPECT_EQ(seqs("gsnr"), Seqs(1, 2));
        EXPECT_EQ(exists(HourDir("normal", 8)), c.hour8Left) << "an emptied hour folder goes";
        EXPECT_EQ(gbl.normalOverwrite, c.freeBelowReserve >= 0 ? 1 : 0);
        EXPECT_EQ(flags(), 0);
        EXPECT_EQ(gbl.fatalErrorCode, 0);
    }
}

TEST_F(StorageTest, ASequenceGapEndsOnePassOverAnHourFolder) {
    recs("normal", 1, 2, 8, 10 * kMiB);
    recs("normal", 4, 5, 8, 10 * kMiB);
    rec("normal", 6, 9, 10 * kMiB);
    uint64_t freeBytes = 0;
    EXPECT_EQ(RemoveFileByCapa(HourDir("normal", 8).c_str(), &freeBytes, NORMAL_RESERVE_BYTES), 4);
    EXPECT_EQ(seqs("normal"), std::vector<int>({4, 5, 6}));
    EXPECT_EQ(freeBytes, 2 * (10 * kMiB + 36));
    // The next pass goes on with the new oldest recording.
    EXPECT_EQ(DskRemoveByCapa("/media/mmcblk0p1/normal", NORMAL_RESERVE_BYTES - 15 * kMiB,
                              NORMAL_RESERVE_BYTES),
              0);
    EXPECT_EQ(seqs("normal"), std::vector<int>({6}));
}

// Counts the listings of a folder and of the folders in it: inotify reports
// each opendir of a watched folder and of a folder inside it.
class ListingCounter {
public:
    explicit ListingCounter(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
        EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_ONLYDIR), 0);
    }
    ~ListingCounter() { close(fd_); }
    // Listings by folder name ("" the watched one itself).
    std::map<std::string, int> counts() const {
        std::map<std::string, int> out;
        alignas(inotify_event) char buf[64 * 1024];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & IN_ISDIR) ++out[e->len ? e->name : ""];
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        return out;
    }

private:
    int fd_;
};

// However many hour folders a pass empties, it lists the record folder once
// and each hour folder once.
TEST_F(StorageTest, APassListsEachFolderOnce) {
    const char* dir = "/media/mmcblk0p1/recsw";
    for (const bool byCount : {true, false}) {
        SCOPED_TRACE(byCount ? "by count" : "by capacity");
        fs::remove_all(host(dir));
        for (int hour = 0; hour < 20; ++hour) recs("recsw", 2 * hour + 1, 2 * hour + 2, hour);
        const ListingCounter counter(host(dir));
        // Both leave the newest two recordings: 1 MiB and 36 bytes each.
        if (byCount)
            EXPECT_EQ(DskRemoveByCount(dir, 80, 4), 0);
        else
            EXPECT_EQ(DskRemoveByCapa(dir, NORMAL_RESERVE_BYTES - 38 * kMiB, NORMAL_RESERVE_BYTES),
                      0);
        const std::map<std::string, int> listings = counter.counts();
        EXPECT_EQ(listings.size(), 21u);
        for (const auto& [folder, n] : listings) EXPECT_EQ(n, 1) << '"' << folder << '"';
        EXPECT_EQ(seqs("recsw"), Seqs(39, 40));
        EXPECT_EQ(fs::directory_iterator(host(dir))->path().filename(), "20130507.19");
    }
}

// Removes files and folders (host paths, in order) right after this thread's
// first removal of an entry of a folder: the folder's change signal is aimed
// at this thread, so it arrives as that removal returns, before the remover
// takes its next step. The handler only unlinks and rmdirs (signal-safe).
class AtFirstRemoval {
public:
    AtFirstRemoval(const std::string& hostDir, std::vector<std::string> toRemove)
        : toRemove_(std::move(toRemove)) {
        active_ = this;
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGIO, &sa, &old_);
        fd_ = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY);
        const f_owner_ex owner{F_OWNER_TID, gettid()};
        armed_ = fd_ >= 0 && fcntl(fd_, F_SETOWN_EX, &owner) == 0 &&
                 fcntl(fd_, F_NOTIFY, DN_DELETE) == 0;  // one signal, at the first removal
    }
    ~AtFirstRemoval() {
        if (fd_ >= 0) close(fd_);
        sigaction(SIGIO, &old_, nullptr);
        active_ = nullptr;
    }
    bool armed() const { return armed_; }
    bool fired() const { return fired_ != 0; }

private:
    static void OnSignal(int) {
        AtFirstRemoval* self = active_;
        if (!self || self->fired_) return;
        self->fired_ = 1;
        const int saved = errno;
        for (const std::string& p : self->toRemove_)
            if (unlink(p.c_str()) != 0) rmdir(p.c_str());
        errno = saved;
    }
    static inline AtFirstRemoval* active_ = nullptr;
    std::vector<std::string> toRemove_;
    int fd_ = -1;
    bool armed_ = false;
    volatile sig_atomic_t fired_ = 0;
    struct sigaction old_ {};
};

// Recordings the pass has listed are removed by someone else at its first
// removal: the writer removing a pair it could not finish and has withdrawn
// (its hour folder too, or left to the pass), the deletion worker any pair. Gone entries are
// no failure, and the pass ends as if they had never been there: the oldest
// is taken again across all hour folders, not the next of the same folder.
TEST_F(StorageTest, RecordingsRemovedByOthersDuringAPassAreNoFailure) {
    struct Pairs {
        int hour, first, last;
    };
    struct Case {
        const char* name;
        std::vector<Pairs> card;
        int firstRemovalIn;                     // hour folder; -1 the record folder
        std::vector<std::pair<int, int>> gone;  // (hour, seq) pairs; seq 0: the hour folder
        int pairsToFree;                        // 0: all there are
        int result;
        std::vector<int> left;
    } cases[] = {
        {"the writer's pair, its hour folder left to the pass", {{8, 1, 3}, {9, 4, 4}}, 8,
         {{9, 4}}, 0, REMOVE_NOTHING_LEFT, {}},
        {"the writer's pair with its hour folder", {{8, 1, 3}, {9, 4, 4}}, 8, {{9, 4}, {9, 0}},
         0, REMOVE_NOTHING_LEFT, {}},
        // Pair 5 came after a clock set back: older ones wait in the next folder.
        {"the oldest pair of the next hour folder", {{7, 1, 1}, {8, 2, 2}, {8, 5, 5}, {9, 3, 4}},
         7, {{8, 2}}, 3, 0, {5}},
        {"a pair of the hour folder being emptied", {{8, 1, 4}, {9, 5, 5}}, 8, {{8, 2}}, 2, 0,
         {4, 5}},
        {"an hour folder before the pass looks at it", {{6, 1, 0}, {7, 1, 2}, {8, 3, 3}}, -1,
         {{8, 3}, {8, 0}}, 0, REMOVE_NOTHING_LEFT, {}},
    };
    const char* dir = "/media/mmcblk0p1/normal";
    constexpr uint64_t kPair = kMiB + 36;
    for (const Case& c : cases) {
        for (const bool byCount : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << (byCount ? ", by count" : ", by capacity"));
            ResetStorageManager();
            fs::remove_all(host(dir));
            int files = 0;
            for (const Pairs& p : c.card) {
                fs::create_directories(host(HourDir("normal", p.hour)));
                recs("normal", p.first, p.last, p.hour);
                files += 2 * std::max(0, p.last - p.first + 1);
            }
            std::vector<std::string> gone;
            for (const auto& [hour, seq] : c.gone) {
                if (seq == 0) {
                    gone.push_back(host(HourDir("normal", hour)));
                    continue;
                }
                const fs::path mdt = host(rec("normal", seq, hour));
                gone.push_back(mdt);
                gone.push_back(fs::path(mdt).replace_extension("mdx"));
            }
            const AtFirstRemoval removal(
                host(c.firstRemovalIn < 0 ? dir : HourDir("normal", c.firstRemovalIn)), gone);
            if (!removal.armed()) GTEST_SKIP() << "no folder change signals on this file system";
            // Just short of what the pairs to free make up, or no limit.
            const int max = c.pairsToFree ? files - 2 * c.pairsToFree : 0;
            const uint64_t freeBytes =
                c.pairsToFree ? NORMAL_RESERVE_BYTES - c.pairsToFree * kPair + 1 : 0;
            const int result = byCount ? DskRemoveByCount(dir, files, max)
                                       : DskRemoveByCapa(dir, freeBytes, NORMAL_RESERVE_BYTES);
            EXPECT_TRUE(removal.fired());
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(seqs("normal"), c.left);
            for (const auto& e : fs::directory_iterator(host(dir)))
                EXPECT_FALSE(fs::is_empty(e.path())) << e.path().filename() << " is left empty";
        }
    }
}

TEST_F(StorageTest, TheWritersRecordingsAreNeverRemoved) {
    recs("normal", 1, 3, 8);
    const std::string open = rec("normal", 4, 9);
    SetOpenRecording(REC_BUF_NORMAL, FILE_TYPE_NORMAL, open);
    setFree(0);
    DoOverwrite();
    EXPECT_EQ(seqs("normal"), std::vector<int>({4}));
    EXPECT_EQ(gbl.normalFull, 1) << "nothing left to remove: the folder is full";
    EXPECT_EQ(gbl.fatalErrorCode, 0);

    // Event mode removes G-sensor recordings by space; the event pair is
    // being made in an hour folder that is still empty.
    g_usrcfg.recMode = 2;
    recs("gsnr", 1, 2, 9);
    fs::create_directories(host(HourDir("gsnr", 10)));
    SetOpenRecording(REC_BUF_EVENT, FILE_TYPE_GSNR,
                     HourDir("gsnr", 10) + "/0000000003_20130507_100000.mdt");
    DoOverwrite();
    EXPECT_EQ(seqs("gsnr"), std::vector<int>{});
    EXPECT_TRUE(exists(HourDir("gsnr", 10)));
    EXPECT_EQ(gbl.gsnrFull, 1);
    EXPECT_EQ(gbl.fatalErrorCode, 0);

    // Closed, they go like any other.
    ClearOpenRecording(REC_BUF_NORMAL);
    ClearOpenRecording(REC_BUF_EVENT);
    DoOverwrite();
    EXPECT_FALSE(exists(HourDir("gsnr", 10)));
    g_usrcfg.recMode = 3;
    DoOverwrite();
    EXPECT_EQ(seqs("normal"), std::vector<int>{});
}

TEST_F(StorageTest, StrayEntriesAreLeftAloneAndNeverAnError) {
    write("/media/mmcblk0p1/normal/desktop.ini", "x");
    fs::create_directories(host(HourDir("normal", 6)));  // left by a power cut
    write(HourDir("normal", 7) + "/notes.txt", "x");
    write(HourDir("normal", 7) + "/0000000001_20130507_070000.txt", "x");
    recs("normal", 2, 3, 8);
    write(HourDir("normal", 8) + "/Thumbs.db", "x");
    fs::create_directories(host(HourDir("normal", 9) + "/0000000004_20130507_090000.mdt"));
    setFree(0);
    DoOverwrite();
    EXPECT_EQ(gbl.fatalErrorCode, 0);
    EXPECT_EQ(seqs("normal"), std::vector<int>{});
    EXPECT_FALSE(exists(HourDir("normal", 6)));
    for (const char* kept :
         {"/media/mmcblk0p1/normal/desktop.ini", "/media/mmcblk0p1/normal/20130507.07/notes.txt",
          "/media/mmcblk0p1/normal/20130507.07/0000000001_20130507_070000.txt",
          "/media/mmcblk0p1/normal/20130507.08/Thumbs.db",
          "/media/mmcblk0p1/normal/20130507.09/0000000004_20130507_090000.mdt"})
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_EQ(gbl.normalFull, 1);
    EXPECT_EQ(GetTotalFileNum("/media/mmcblk0p1/normal"), 0) << "only recordings are counted";
}

TEST_F(StorageTest, CountLimitsOfTheEventFolders) {
    struct Case {
        int recMode, maxPanic, overwrite, files;
        int left, overwriteFlag, full;
    } cases[] = {
        {2, 10, 1, 18, 18, 0, 0}, {2, 10, 1, 20, 20, 1, 0}, {2, 10, 1, 22, 20, 1, 0},
        {2, 10, 1, 26, 20, 1, 0}, {2, 10, 0, 18, 18, 0, 0}, {2, 10, 0, 20, 20, 0, 1},
        {2, 10, 0, 24, 24, 0, 1}, {2, 0, 1, 6, 2, 1, 0},    {2, -3, 1, 6, 2, 1, 0},
        // A MAXPANIC far above the files present (its double past an int):
        // nothing goes, and the record key still records.
        {2, 1 << 30, 1, 6, 6, 0, 0}, {2, INT_MAX, 1, 6, 6, 0, 0}, {2, INT_MAX, 0, 6, 6, 0, 0},
        {3, 10, 1, 18, 18, 0, 0}, {3, 10, 1, 20, 20, 1, 0}, {3, 10, 1, 22, 20, 1, 0},
        {3, 10, 0, 20, 20, 0, 1}, {3, 10, 0, 18, 18, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.recMode << " maxPanic " << c.maxPanic
                                          << " overwrite " << c.overwrite << " files " << c.files);
        InitGlobalData();
        gbl.quit = 2;
        g_usrcfg.recMode = c.recMode;
        g_usrcfg.maxPanic = c.maxPanic;
        g_usrcfg.recswOverwrite = g_usrcfg.gsnrOverwrite = c.overwrite;
        fs::remove_all(host("/media/mmcblk0p1/recsw"));
        fs::remove_all(host("/media/mmcblk0p1/gsnr"));
        const int pairs = c.files / 2;
        recs("recsw", 1, pairs / 2, 8);
        recs("recsw", pairs / 2 + 1, pairs, 9);
        if (c.recMode == 3) {
            recs("gsnr", 1, pairs / 2, 8);
            recs("gsnr", pairs / 2 + 1, pairs, 9);
        }
        setFree(4000 * kMiB);
        DoOverwrite();
        EXPECT_EQ(seqs("recsw"), Seqs(pairs - c.left / 2 + 1, pairs)) << "the oldest go";
        EXPECT_EQ(gbl.recswOverwrite, c.overwriteFlag);
        EXPECT_EQ(gbl.recswFull, c.full);
        if (c.recMode == 3) {
            EXPECT_EQ(seqs("gsnr"), Seqs(pairs - c.left / 2 + 1, pairs));
            EXPECT_EQ(gbl.gsnrOverwrite, c.overwriteFlag);
            EXPECT_EQ(gbl.gsnrFull, c.full);
        }
        EXPECT_EQ(gbl.fatalErrorCode, 0);
    }
}

TEST_F(StorageTest, OverwritingOffMarksTheFoldersFullAsTheModeMeansIt) {
    struct Case {
        const char* name;
        int recMode, recswPairs;
        uint64_t freeBytes;
        int flags;  // normal, recsw, gsnr full
    } cases[] = {
        {"normal mode at the reserve: the card is full", 1, 0, NORMAL_RESERVE_BYTES, 111},
        {"normal mode above", 1, 0, NORMAL_RESERVE_BYTES + 1, 0},
        {"dual mode: only the normal folder", 3, 0, NORMAL_RESERVE_BYTES, 100},
        // Event mode keeps 30 MiB for each record-key recording still to come.
        {"event mode, 8 record-key recordings to come", 2, 2, EVENT_RESERVE_BYTES + 240 * kMiB, 1},
        {"event mode, above that", 2, 2, EVENT_RESERVE_BYTES + 240 * kMiB + 1, 0},
        // More recordings than maxPanic leave nothing to keep, never a negative share.
        {"event mode, 17 record-key recordings", 2, 17, 300 * kMiB, 10},
        {"event mode, both full", 2, 17, EVENT_RESERVE_BYTES, 111},
    };
    g_usrcfg.normalOverwrite = g_usrcfg.recswOverwrite = g_usrcfg.gsnrOverwrite = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitGlobalData();
        gbl.quit = 2;
        g_usrcfg.recMode = c.recMode;
        fs::remove_all(host("/media/mmcblk0p1/recsw"));
        fs::create_directories(host("/media/mmcblk0p1/recsw"));
        if (c.recswPairs) recs("recsw", 1, c.recswPairs, 8);
        setFree(c.freeBytes);
        DoOverwrite();
        EXPECT_EQ(flags(), c.flags);
        EXPECT_EQ(gbl.normalOverwrite + gbl.recswOverwrite + gbl.gsnrOverwrite, 0);
        EXPECT_EQ(seqs("recsw").size(), size_t(c.recswPairs)) << "nothing removed";
    }
}

// A full card marks the folder being written; the overwrite clears the flag
// once it has made room.
TEST_F(StorageTest, AFullCardMarksTheFolderWrittenUntilTheOverwriteMakesRoom) {
    struct Case {
        int recMode, type;
        int flags;
    } cases[] = {
        {1, FILE_TYPE_NORMAL, 100}, {3, FILE_TYPE_NORMAL, 100}, {3, FILE_TYPE_RECSW, 10},
        {3, FILE_TYPE_GSNR, 1},     {2, FILE_TYPE_RECSW, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.recMode << " type " << c.type);
        InitGlobalData();
        gbl.quit = 2;
        g_usrcfg.recMode = c.recMode;
        SetOpenRecording(REC_BUF_EVENT, c.type,
                         HourDir("gsnr", 9) + "/0000000001_20130507_090000.mdt");
        SetOpenRecordingFull(REC_BUF_EVENT);
        EXPECT_EQ(flags(), c.flags);
        ClearOpenRecording(REC_BUF_EVENT);
        setFree(NORMAL_RESERVE_BYTES + kMiB);
        DoOverwrite();
        EXPECT_EQ(flags(), 0);
    }
    // Event mode: both event folders full mean the card is full.
    g_usrcfg.recMode = 2;
    SetFolderFull(FILE_TYPE_GSNR);
    SetFolderFull(FILE_TYPE_RECSW);
    EXPECT_EQ(flags(), 111);
}

TEST_F(StorageTest, RemainingRecordingTime) {
    struct Case {
        int resolution, fps;
        uint64_t freeBytes;
        int rest;
    } cases[] = {
        {5, 30, NORMAL_RESERVE_BYTES + 768 * 1024 * 100, 100},  // 0x600000 bit/s: 768 KiB/s
        {5, 30, NORMAL_RESERVE_BYTES + 768 * 1024 * 100 - 1, 99},
        {5, 30, NORMAL_RESERVE_BYTES - 1, 0},
        {5, 30, 0, 0},
        {9, 30, 4000 * kMiB, 0},  // no bit rate for the resolution
    };
    g_usrcfg.recMode = 1;
    g_usrcfg.normalOverwrite = 0;
    for (const Case& c : cases) {
        g_usrcfg.resolution = c.resolution;
        g_usrcfg.fps = c.fps;
        setFree(c.freeBytes);
        DoOverwrite();
        EXPECT_EQ(gbl.normalRecordRestSec, c.rest) << c.freeBytes;
    }
}

TEST_F(StorageTest, NothingIsDoneWhileTheRunCloses) {
    recs("normal", 1, 2, 8);
    setFree(0);
    for (int quit : {1, 0}) {
        gbl.quit = quit;
        DoOverwrite();
    }
    EXPECT_EQ(seqs("normal"), Seqs(1, 2));
    EXPECT_EQ(flags(), 0);
}

TEST_F(StorageTest, RemovalsThatKeepFailingEndTheRunAsAnSdError) {
    recs("normal", 1, 2, 8);
    recs("normal", 3, 4, 9);
    if (!makeUndeletable(HourDir("normal", 8)))
        GTEST_SKIP() << "this file system cannot refuse a removal";
    setFree(0);
    DoOverwrite();
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SD_ERROR);
    EXPECT_EQ(seqs("normal"), Seqs(1, 4)) << "the oldest that cannot go keeps the newer in place";
}

// The virtual card: its files in whole 32 KiB clusters and the files of
// others that the scenario says it holds are taken from its size.
TEST_F(StorageTest, TheCardsFreeSpaceLeavesOutItsFilesAndOthers) {
    write("/board.ini", "[card]\nsize_kib = 3500000\nother_kib = 2500000\n");
    write("/media/mmcblk0p1/normal/a.mdt", std::string(100 * 1024, 'x'));
    SetDiskSize();
    EXPECT_EQ(gblGetTotalSize(), 3500000ull * 1024);
    EXPECT_EQ(gblGetFreeSize(), (1000000ull - 128) * 1024);
}

TEST_F(StorageTest, StatfsFailuresAreCountedInFlashAcrossRestarts) {
    write("/board.ini", "[card]\nsize_kib = 3500000\n");
    clock_.setAutoAdvance(true);
    const int expected[] = {ERROR_CODE_SYSTEM_ERROR, ERROR_CODE_SYSTEM_ERROR,
                            ERROR_CODE_SYSTEM_ERROR, ERROR_CODE_SD_ERROR};
    const char* counter[] = {"1", "2", "3", "0"};
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        InitGlobalData();
        write("/vboard/statfs.fail", "20");
        const int64_t start = ws_mono_ms();
        SetDiskSize();
        EXPECT_EQ(ws_mono_ms() - start, 19 * 200) << "20 attempts 200 ms apart";
        EXPECT_EQ(gbl.fatalErrorCode, expected[run]);
        EXPECT_EQ(read("/home/root/system/statfs_fail"), counter[run]);
    }
    // A measurement that succeeds within its attempts clears the count.
    InitGlobalData();
    write("/home/root/system/statfs_fail", "2");
    write("/vboard/statfs.fail", "19");
    recs("normal", 1, 1, 8, 40 * 1024 + 1);  // two clusters each, mdt and mdx one
    SetDiskSize();
    EXPECT_EQ(gbl.fatalErrorCode, 0);
    EXPECT_EQ(read("/home/root/system/statfs_fail"), "0");
    EXPECT_EQ(gbl.Total_SDSize, 3500000ull * 1024);
    EXPECT_EQ(gbl.Free_SDSize, 3500000ull * 1024 - 3 * 32 * 1024);
}

TEST_F(StorageTest, LogFolderSizeKeepsItsLastFigureWhenItCannotBeMeasured) {
    write("/media/mmcblk0p1/log/0000000001_20130507_090000.log", std::string(1000, 'x'));
    write("/media/mmcblk0p1/log/0000000002_20130507_100000.log", std::string(234, 'x'));
    SetDiskSize();
    EXPECT_EQ(gblGetLogSize(), 1234u);
    write("/media/mmcblk0p1/log/0000000003_20130507_110000.log", std::string(66, 'x'));
    write("/vboard/dirsize.fail", "1");
    SetDiskSize();
    EXPECT_EQ(gblGetLogSize(), 1234u);
    EXPECT_EQ(GetDirSize("/media/mmcblk0p1/log"), 1300u);
    EXPECT_EQ(GetDirSize("/media/mmcblk0p1/nothing"), 0u);
}

}  // namespace
