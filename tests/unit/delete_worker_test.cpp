/*
 * Tests the card deletion worker: its single-entry removal, step truncation, recursive removal and
 * emptiness check, then whole jobs run through RunDeleteJob (file, folder and format) or handed to
 * the worker thread through delete_data. Each test builds board paths under the test root, runs a
 * job, then inspects the host file system and the six full/overwrite flags. TearDown waits for any
 * running job before it lifts immutable flags and resets the storage manager, so a worker thread
 * never outlives the state it uses. FormatJobTest adds a mounted virtual card whose mount, unmount
 * and mkdosfs steps can be made to fail.
 */
#include "ui/delete_worker.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/ctrl.h"
#include "core/orlin.h"
#include "core/sdcard.h"
#include "core/util.h"
#include "immutable.h"
#include "recording/drivelog.h"
#include "recording/recstream.h"
#include "recording/storagemgr.h"
#include "recording/writer.h"
#include "test_board.h"
#include "vboard/card.h"
#include "vboard/scenario.h"

namespace {

namespace fs = std::filesystem;

// Hour folders are named date.hour and recordings count_date_time. A and B share hour 14 and C is
// alone in hour 15, so deleting C empties its hour folder, while deleting A still leaves B in hour
// 14.
const std::string kNormal = "/media/mmcblk0p1/normal";
const std::string kHour14 = kNormal + "/20120315.14";
const std::string kHour15 = kNormal + "/20120315.15";
const std::string kRecA = kHour14 + "/0000000001_20120315_140000";
const std::string kRecB = kHour14 + "/0000000002_20120315_140500";
const std::string kRecC = kHour15 + "/0000000003_20120315_150000";

// Board paths go to write, exists and the worker; host() gives the same place on the test machine,
// which the std::filesystem calls need.
class DeleteWorkerTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        clock_.setAutoAdvance(true);  // the pauses between removals
        ResetStorageManager();
        // The six card folders exist from the start, so folder jobs and emptiness checks always
        // find their targets.
        for (const char* d : {"normal", "gsnr", "recsw", "photo", "log", "config"})
            fs::create_directories(host(std::string("/media/mmcblk0p1/") + d));
        // outside_ is in the test root but not on the card. Links point here so a test can show
        // the worker never reaches through them; keep/file holds "outside", which later checks
        // read back seven bytes at a time.
        outside_ = root_ + "/outside";
        fs::create_directories(outside_ + "/keep");
        std::ofstream(outside_ + "/keep/file") << "outside";
    }
    void TearDown() override {
        WaitDeleteJob();  // no job, nor its thread, outlives a test
        // A folder left immutable would keep its files, so every folder marked by undeletable is
        // made changeable again before the base teardown.
        for (const std::string& d : immutable_) SetImmutable(d, false);
        ResetStorageManager();
        BoardTest::TearDown();
    }

    // A recording pair (stem + ".mdt"/".mdx") in its hour folder.
    void rec(const std::string& stem) {
        write(stem + ".mdt", "data");
        write(stem + ".mdx", "index");
    }
    // Writes four bytes, then grows the file to the given size, giving a large file with a known
    // head that a later read can check after truncation.
    void sparse(const std::string& hostPath, uint64_t bytes) {
        std::ofstream(hostPath, std::ios::binary) << "head";
        fs::resize_file(hostPath, bytes);
    }
    uint64_t size(const std::string& hostPath) { return fs::file_size(hostPath); }
    // A file shorter than n leaves NUL bytes at the end of the result, so a truncated or replaced
    // file fails the comparison with "outside".
    std::string readHost(const std::string& hostPath, size_t n) {
        std::ifstream in(hostPath, std::ios::binary);
        std::string s(n, '\0');
        in.read(s.data(), std::streamsize(n));
        return s;
    }
    // Returns false when the flag cannot be set; callers then skip the checks that need it. Only
    // folders that really became immutable are recorded for TearDown.
    bool undeletable(const std::string& boardDir) {
        if (!SetImmutable(host(boardDir), true)) return false;
        immutable_.push_back(host(boardDir));
        return true;
    }
    // Builds a job as the menu would; the copy stops one byte short of the name buffer.
    static DeleteEnv job(int mode, int folder, const std::string& name = "") {
        DeleteEnv env;
        env.mode = mode;
        env.playback_folder = folder;
        std::strncpy(env.playbackFileName, name.c_str(), sizeof env.playbackFileName - 1);
        return env;
    }
    // flags() lists normalFull, normalOverwrite, gsnrFull, gsnrOverwrite, recswFull,
    // recswOverwrite in that order, so {0,0,1,1,1,1} means only the normal folder's two flags were
    // cleared.
    void setAllFlags(int v) {
        gblSetNormalFull(v);
        gblSetNormalOverwrite(v);
        gblSetGsnrFull(v);
        gblSetGsnrOverwrite(v);
        gblSetRecswFull(v);
        gblSetRecswOverwrite(v);
    }
    std::vector<int> flags() {
        return {gbl.normalFull, gbl.normalOverwrite, gbl.gsnrFull,
                gbl.gsnrOverwrite, gbl.recswFull, gbl.recswOverwrite};
    }

    std::string outside_;
    std::vector<std::string> immutable_;
};

TEST_F(DeleteWorkerTest, TruncateShrinksInSteps) {
    // 250 MiB becomes 150 then 50; what is below a step stays, and the open
    // does not empty the file.
    sparse(host("/big"), 250 * kMiB);
    EXPECT_EQ(truncate_file("/big"), 1);
    EXPECT_EQ(size(host("/big")), 50 * kMiB);
    EXPECT_EQ(readHost(host("/big"), 4), "head");
    sparse(host("/small"), 99 * kMiB);
    // A file already under the first step is left at 99 MiB, yet the call still returns 1; only a
    // path that is no regular file returns 0.
    EXPECT_EQ(truncate_file("/small"), 1);
    EXPECT_EQ(size(host("/small")), 99 * kMiB);

    // No file to shrink: a folder, a missing path, a link (never followed).
    sparse(outside_ + "/big", 250 * kMiB);
    // Had the link been followed, the outside file would have shrunk from 250 to 50 MiB; its size
    // is checked unchanged below.
    fs::create_symlink(outside_ + "/big", host("/link"));
    for (const char* path : {"/media/mmcblk0p1", "/missing", "/link"})
        EXPECT_EQ(truncate_file(path), 0) << path;
    EXPECT_EQ(size(outside_ + "/big"), 250 * kMiB);
}

// _remove returns 0 once the entry is gone and -1, without writing to stderr, for a missing or
// empty path. With the shutdown flag set it returns 1 and leaves the file.
TEST_F(DeleteWorkerTest, RemoveOneEntry) {
    write("/a", "x");
    EXPECT_EQ(_remove("/a"), 0);
    EXPECT_FALSE(exists("/a"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(_remove("/a"), -1);
    EXPECT_EQ(_remove(""), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    write("/b", "x");
    gblSetShutdown(1);
    EXPECT_EQ(_remove("/b"), 1);
    EXPECT_TRUE(exists("/b"));
}

TEST_F(DeleteWorkerTest, RemoveRecursivelyNeverFollowsLinks) {
    const std::string tree = "/media/mmcblk0p1/photo";
    write(tree + "/-x", "sorts before the dot");
    write(tree + "/.hidden", "x");
    write(tree + "/a/b/c", "x");
    fs::create_directories(host(tree + "/a/empty"));
    // Three kinds of link: one to a folder outside, one to a 150 MiB file that truncation would
    // cut to 50 MiB if followed, and one to nothing.
    fs::create_directory_symlink(outside_ + "/keep", host(tree + "/a/dirlink"));
    sparse(outside_ + "/big", 150 * kMiB);
    fs::create_symlink(outside_ + "/big", host(tree + "/filelink"));
    fs::create_symlink(outside_ + "/gone", host(tree + "/dangling"));

    EXPECT_EQ(remove_recursively((tree + "/").c_str()), 0);
    // symlink_status counts a leftover link too, so this proves the photo folder itself is gone,
    // not only its contents.
    EXPECT_FALSE(fs::exists(fs::symlink_status(host(tree))));
    EXPECT_EQ(readHost(outside_ + "/keep/file", 7), "outside");
    EXPECT_EQ(size(outside_ + "/big"), 150 * kMiB);

    // Nothing to remove: missing, or not a folder.
    write("/plain", "x");
    // A missing path and a plain file both return 0, and the file stays.
    EXPECT_EQ(remove_recursively("/missing/"), 0);
    EXPECT_EQ(remove_recursively("/plain/"), 0);
    EXPECT_TRUE(exists("/plain"));
}

// A missing folder counts as empty (1); a hidden file or a lone subfolder makes a folder non-empty
// (0).
TEST_F(DeleteWorkerTest, DirectoryEmptiness) {
    write("/media/mmcblk0p1/gsnr/.a", "");
    fs::create_directories(host("/media/mmcblk0p1/recsw/sub"));
    EXPECT_EQ(isDirectoryEmpty("/media/mmcblk0p1/normal"), 1);
    EXPECT_EQ(isDirectoryEmpty("/media/mmcblk0p1/missing"), 1);
    EXPECT_EQ(isDirectoryEmpty("/media/mmcblk0p1/gsnr"), 0);
    EXPECT_EQ(isDirectoryEmpty("/media/mmcblk0p1/recsw"), 0);
}

TEST_F(DeleteWorkerTest, FileJobRemovesThePairAndTheEmptiedHourFolder) {
    rec(kRecA);
    rec(kRecB);
    rec(kRecC);
    setAllFlags(1);
    // Removing C takes both its files and the emptied hour 15 folder, and clears only the normal
    // folder's full and overwrite flags.
    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kRecC + ".mdt")), 1);
    EXPECT_FALSE(exists(kRecC + ".mdt"));
    EXPECT_FALSE(exists(kRecC + ".mdx"));
    EXPECT_FALSE(exists(kHour15));
    EXPECT_TRUE(exists(kRecA + ".mdt"));
    EXPECT_EQ(flags(), (std::vector<int>{0, 0, 1, 1, 1, 1}));

    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kRecA + ".mdt")), 1);
    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kRecB + ".mdt")), 1);
    EXPECT_FALSE(exists(kHour14));
    EXPECT_TRUE(fs::is_directory(host(kNormal)));  // the record folder stays

    // A photo goes alone; its folder clears no flag.
    write("/media/mmcblk0p1/photo/P1.jpg", "p");
    write("/media/mmcblk0p1/photo/P1.jpx", "not an index");
    setAllFlags(1);
    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FILE, PLAYBACK_FOLDER_PHOTO,
                               "/media/mmcblk0p1/photo/P1.jpg")),
              1);
    EXPECT_FALSE(exists("/media/mmcblk0p1/photo/P1.jpg"));
    EXPECT_TRUE(exists("/media/mmcblk0p1/photo/P1.jpx"));
    EXPECT_EQ(flags(), (std::vector<int>(6, 1)));
}

// The file job removes only files of the record folder: never through a
// link to a folder elsewhere on the file's way, never a name that is a
// folder (whose "index file" would be a sibling of the folder).
TEST_F(DeleteWorkerTest, FileJobTakesOnlyFilesOfTheRecordFolder) {
    // These siblings begin with the record folder's own path, so a plain string-prefix check would
    // wrongly accept them.
    write(kNormal + "x", "a sibling of the record folder");
    write(kHour14 + "x", "a sibling of an hour folder");
    rec(kRecA);
    std::ofstream(outside_ + "/keep/victim.mdt") << "outside";
    std::ofstream(outside_ + "/keep/victim.mdx") << "outside";
    fs::create_directory_symlink(outside_ + "/keep", host(kNormal + "/evil"));
    fs::create_directory_symlink(outside_ + "/keep", host(kHour14 + "/deeper"));
    fs::remove_all(host("/media/mmcblk0p1/gsnr"));
    // The gsnr record folder itself is replaced by a link, so even a name directly inside it leads
    // outside the card.
    fs::create_directory_symlink(outside_ + "/keep", host("/media/mmcblk0p1/gsnr"));
    for (const DeleteEnv& env : {
             job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kNormal + "/evil/victim.mdt"),
             job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kHour14 + "/deeper/victim.mdt"),
             job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kNormal + "/evil/../keep/victim.mdt"),
             job(DELETE_MODE_FILE, PLAYBACK_FOLDER_GSNR, "/media/mmcblk0p1/gsnr/victim.mdt"),
             job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kNormal + "/"),
             job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kHour14 + "/"),
             job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kHour14 + "/."),
             job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kHour14 + "/.."),
         })
        EXPECT_EQ(RunDeleteJob(env), -1) << env.playbackFileName;
    EXPECT_EQ(readHost(outside_ + "/keep/victim.mdt", 7), "outside");
    EXPECT_EQ(readHost(outside_ + "/keep/victim.mdx", 7), "outside");
    EXPECT_EQ(readHost(outside_ + "/keep/file", 7), "outside");
    EXPECT_TRUE(exists(kNormal + "x"));
    EXPECT_TRUE(exists(kHour14 + "x"));
    EXPECT_TRUE(exists(kRecA + ".mdt"));

    // Only a recording's data file brings its index file along.
    write(kHour14 + "/notes.txt", "x");
    write(kHour14 + "/notes.txx", "not an index");
    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kHour14 + "/notes.txt")), 1);
    EXPECT_FALSE(exists(kHour14 + "/notes.txt"));
    EXPECT_TRUE(exists(kHour14 + "/notes.txx"));
}

// delete_data empties the menu's name buffer when it hands the job over; the helper polls
// GetDeleteStatus, which stays 0 while the job runs, for up to 60 s.
TEST_F(DeleteWorkerTest, FileJobThroughTheThreadTakesTheMenusName) {
    rec(kRecA);
    char name[PLAYBACK_FILE_NAME_LEN] = {};
    std::strcpy(name, (kRecA + ".mdt").c_str());
    const auto waitDone = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (GetDeleteStatus() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return GetDeleteStatus();
    };
    ASSERT_EQ(delete_data(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, name), 0);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(waitDone(), 1);
    EXPECT_FALSE(exists(kRecA + ".mdt"));

    // The second deletion finds no name: "No File to Delete", done.
    rec(kRecB);
    testing::internal::CaptureStderr();
    // The buffer is now empty, so the job only reports "No File to Delete", ends with status 1,
    // and B stays.
    ASSERT_EQ(delete_data(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, name), 0);
    EXPECT_EQ(waitDone(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No File to Delete"), std::string::npos);
    EXPECT_TRUE(exists(kRecB + ".mdt"));
}

// After a file job the worker sweeps empty folders up to three levels under the record folder. In
// the four-level chain d is never reached, so c, b and a never become empty and all stay. Links
// stay too, even one to an empty folder.
TEST_F(DeleteWorkerTest, SweepStaysInProcessWithinThreeLevels) {
    rec(kRecA);
    // Empty folders named to run commands, were they ever put in one.
    const char* hostile[] = {"x;touch pwned", "$(touch pwned)", "`touch pwned`", "x' -delete '"};
    for (const char* n : hostile) fs::create_directories(host(kNormal + "/" + n));
    fs::create_directories(host(kNormal + "/e/f/g"));    // three levels: all go
    fs::create_directories(host(kNormal + "/a/b/c/d"));  // four: d is out of reach, so all stay
    fs::create_directory_symlink(outside_ + "/keep", host(kNormal + "/link"));
    fs::create_directories(outside_ + "/empty");
    fs::create_directory_symlink(outside_ + "/empty", host(kNormal + "/emptylink"));

    const fs::path cwd = fs::current_path();
    // With the working directory at the test root, any file a command might create by a relative
    // name would land where the scan below looks.
    fs::current_path(root_);
    const int result = RunDeleteJob(job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kRecA + ".mdt"));
    fs::current_path(cwd);
    EXPECT_EQ(result, 1);

    // An empty shell log shows the sweep ran no command at all.
    EXPECT_TRUE(vboard::ShellLog().empty());
    for (const auto& e : fs::recursive_directory_iterator(root_))
        EXPECT_NE(e.path().filename(), "pwned") << e.path();
    for (const char* n : hostile) EXPECT_FALSE(exists(kNormal + "/" + n)) << n;
    EXPECT_FALSE(exists(kNormal + "/e"));
    EXPECT_TRUE(exists(kNormal + "/a/b/c/d"));
    EXPECT_FALSE(exists(kHour14));
    EXPECT_TRUE(fs::is_symlink(host(kNormal + "/link")));
    EXPECT_TRUE(fs::is_directory(outside_ + "/empty"));
    EXPECT_EQ(readHost(outside_ + "/keep/file", 7), "outside");
}

TEST_F(DeleteWorkerTest, TheWritersRecordingsAndTheirFoldersStay) {
    rec(kRecA);
    rec(kRecB);
    // The writer has announced a recording in an hour folder it has not
    // filled yet, and records B.
    const std::string next = kNormal + "/20120315.16";
    fs::create_directories(host(next));
    // The writer's announced hour 16 folder stays although it holds nothing, and B, being
    // recorded, refuses a file job with -1.
    SetOpenRecording(REC_BUF_EVENT, FILE_TYPE_NORMAL, next + "/0000000004_20120315_160000.mdt");
    SetOpenRecording(REC_BUF_NORMAL, FILE_TYPE_NORMAL, kRecB + ".mdt");

    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kRecB + ".mdt")), -1);
    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kRecA + ".mdt")), 1);
    EXPECT_TRUE(exists(next));

    rec(kRecC);
    // The folder job still returns 1 while keeping B's pair and hour 16; hour 15 goes with C.
    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FOLDER, PLAYBACK_FOLDER_NORMAL)), 1);
    EXPECT_TRUE(exists(kRecB + ".mdt"));
    EXPECT_TRUE(exists(kRecB + ".mdx"));
    EXPECT_TRUE(exists(next));
    EXPECT_FALSE(exists(kHour15));
}

TEST_F(DeleteWorkerTest, FolderJobEmptiesAndRemakesTheFolder) {
    rec(kRecA);
    rec(kRecC);
    write(kNormal + "/stray.txt", "x");
    setAllFlags(1);
    // umask can only be read by setting it, so the old mask is put back straight away; the remade
    // folder must have 0744 less that mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FOLDER, PLAYBACK_FOLDER_NORMAL)), 1);
    EXPECT_TRUE(fs::is_empty(host(kNormal)));
    struct stat st{};
    ASSERT_EQ(::stat(host(kNormal).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0744 & ~mask);
    EXPECT_EQ(flags(), (std::vector<int>{0, 0, 1, 1, 1, 1}));

    write("/media/mmcblk0p1/photo/P1.jpg", "p");
    // The photo folder job leaves the flags exactly as the normal job left them.
    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FOLDER, PLAYBACK_FOLDER_PHOTO)), 1);
    EXPECT_TRUE(fs::is_empty(host("/media/mmcblk0p1/photo")));
    EXPECT_EQ(flags(), (std::vector<int>{0, 0, 1, 1, 1, 1}));
}

TEST_F(DeleteWorkerTest, WhatCouldNotBeRemovedFailsTheJob) {
    // A folder number outside 0-3 or a name outside the folder touch nothing.
    rec(kRecA);
    write("/media/mmcblk0p1/config/set.ini", "settings");
    // Folders 4 and -1 are out of range, mode 7 is unknown, a gsnr job names a normal file, and
    // the last name climbs out of the card's record folder with "..".
    for (const DeleteEnv& env :
         {job(DELETE_MODE_FILE, 4, kRecA + ".mdt"), job(DELETE_MODE_FILE, -1, kRecA + ".mdt"),
          job(DELETE_MODE_FOLDER, 4), job(7, PLAYBACK_FOLDER_NORMAL),
          job(DELETE_MODE_FILE, PLAYBACK_FOLDER_GSNR, kRecA + ".mdt"),
          job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kNormal + "/../config/set.ini")})
        EXPECT_EQ(RunDeleteJob(env), -1) << env.mode << ' ' << env.playback_folder << ' '
                                         << env.playbackFileName;
    EXPECT_TRUE(exists(kRecA + ".mdt"));
    EXPECT_TRUE(exists("/media/mmcblk0p1/config/set.ini"));

    // A record folder that is no folder cannot be made again.
    fs::remove_all(host("/media/mmcblk0p1/recsw"));
    // With recsw replaced by a plain file, the folder job cannot make it again and fails.
    write("/media/mmcblk0p1/recsw", "a file");
    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FOLDER, PLAYBACK_FOLDER_RECSW)), -1);

    // A file that stays, and a shutdown that stops the job half-way.
    if (undeletable(kHour14)) {
        EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kRecA + ".mdt")), -1);
        EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FOLDER, PLAYBACK_FOLDER_NORMAL)), -1);
        EXPECT_TRUE(exists(kRecA + ".mdt"));
        SetImmutable(host(kHour14), false);
    }
    // The shutdown flag makes both job kinds stop and report -1 before A is removed.
    gblSetShutdown(1);
    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, kRecA + ".mdt")), -1);
    EXPECT_EQ(RunDeleteJob(job(DELETE_MODE_FOLDER, PLAYBACK_FOLDER_NORMAL)), -1);
    EXPECT_TRUE(exists(kRecA + ".mdt"));
}

// The format job on the virtual card.
class FormatJobTest : public DeleteWorkerTest {
protected:
    void SetUp() override {
        DeleteWorkerTest::SetUp();
        // Removing the card folder lets card() build it again from the scenario.
        fs::remove_all(host("/media/mmcblk0p1"));
        SetDefaultParameter(&g_usrcfg);
        gbl.quit = 2;
    }
    void TearDown() override {
        // Globals a test set and the mkdosfs handler are cleared before the base teardown waits
        // for the job.
        g_normal_data_fp.store(nullptr);
        g_log_fd.store(-1);
        vboard::SetShellHandler("mkdosfs", nullptr);
        DeleteWorkerTest::TearDown();
    }
    // A mounted card holding recordings and its settings.
    void card(const std::string& cardSection) {
        // Mounts a card built from the given [card] section, then leaves a recording, settings and
        // two flags set, which read {1,0,0,0,0,1} in flags() order.
        write("/board.ini", "[card]\n" + cardSection);
        vboard::PrepareCard(root_, vboard::Scenario::Load(host("/board.ini")));
        ASSERT_EQ(_mount(STORAGE_TYPE_SD), 0);
        ASSERT_EQ(MakeFsSDTree(), 0);
        write("/media/mmcblk0p1/config/set.ini", "[SET]\nRESOLUTION=3\n");
        rec(kRecA);
        gblSetNormalFull(1);
        gblSetRecswOverwrite(1);
    }
    bool shellRan(const std::string& word) {
        for (const std::string& c : vboard::ShellLog())
            if (c.rfind(word, 0) == 0) return true;
        return false;
    }
    int format() { return RunDeleteJob(job(DELETE_MODE_FORMAT, PLAYBACK_FOLDER_NORMAL)); }
};

TEST_F(FormatJobTest, FormatRebuildsAndMountsTheCardAgain) {
    card("");
    gblSetFatalErrorCode(ERROR_CODE_SD_ERROR);
    // A stored card error does not stop the format; afterwards the error is cleared, the recording
    // is gone, set.ini comes back byte for byte, and all six flags read 0.
    EXPECT_EQ(format(), 1);
    EXPECT_TRUE(shellRan("mkdosfs"));
    EXPECT_EQ(IsSDMounted(), 1);
    EXPECT_EQ(CheckSDValidity(), 0);
    EXPECT_FALSE(exists(kRecA + ".mdt"));
    EXPECT_EQ(read("/media/mmcblk0p1/config/set.ini"), "[SET]\nRESOLUTION=3\n");
    EXPECT_EQ(gbl.fatalErrorCode, 0);
    EXPECT_EQ(flags(), std::vector<int>(6, 0));
    EXPECT_GT(gblGetTotalSize(), 0u);  // measured again
    const std::string log = read("/vboard/mount.log");
    EXPECT_NE(log.find("umount /media/mmcblk0p1 ok"), std::string::npos) << log;
    // The unmount must be logged before the last mount, proving the card was mounted again only
    // after the format.
    EXPECT_LT(log.find("umount /media/mmcblk0p1 ok"), log.rfind("mount /dev/mmcblk0p1")) << log;
}

TEST_F(FormatJobTest, RefusedWhileRecordingOrLogging) {
    card("");
    REC_STREAM stream;
    for (int which : {0, 1}) {
        SCOPED_TRACE(which);
        // An open normal recording or an open log file each make the format return -1 without
        // unmounting, running mkdosfs or setting an error.
        if (which == 0) g_normal_data_fp.store(&stream);
        if (which == 1) g_log_fd.store(5);
        EXPECT_EQ(format(), -1);
        g_normal_data_fp.store(nullptr);
        g_log_fd.store(-1);
        EXPECT_FALSE(shellRan("mkdosfs"));
        EXPECT_TRUE(exists(kRecA + ".mdt"));
        EXPECT_EQ(IsSDMounted(), 1);
        EXPECT_EQ(gbl.fatalErrorCode, 0);
    }
}

TEST_F(FormatJobTest, FailuresEndWithMinusOne) {
    struct Case {
        const char* name;
        const char* mountFail;  // <root>/vboard/mount.fail
        bool mkdosfsFails;
        bool mkdosfsRuns, formatted, mounted;
        int fatal;
    } cases[] = {
        // A busy card is left as it is, mounted and whole.
        {"unmount fails", "umount 1\n", false, false, false, true, 0},
        // The card mounts again with its contents: recording may go on.
        {"mkdosfs fails", "", true, true, false, true, 0},
        // Formatted but unusable: a card error.
        {"mount fails", "mount 99\n", false, true, true, false, ERROR_CODE_SD_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh card, an empty shell log and its own failure file, so the
        // fixture is torn down and set up again.
        TearDown();
        SetUp();
        card("");
        write("/vboard/mount.fail", c.mountFail);
        if (c.mkdosfsFails)
            vboard::SetShellHandler("mkdosfs", [](const std::vector<std::string>&) { return 1; });
        EXPECT_EQ(format(), -1);
        EXPECT_EQ(shellRan("mkdosfs"), c.mkdosfsRuns);
        // The card's own storage under /vboard/card is checked, so the answer does not depend on
        // whether the card ended up mounted.
        EXPECT_EQ(exists("/vboard/card/normal/20120315.14/0000000001_20120315_140000.mdt"),
                  !c.formatted);
        EXPECT_EQ(IsSDMounted(), c.mounted ? 1 : 0);
        EXPECT_EQ(gbl.fatalErrorCode, c.fatal);
        // No step of a finished format: the card not measured for an
        // overwrite pass; and while recording may go on, the flags as they
        // were and no LED pattern.
        EXPECT_EQ(gblGetTotalSize(), 0u);
        if (c.fatal == 0) {
            EXPECT_EQ(flags(), (std::vector<int>{1, 0, 0, 0, 0, 1}));
            EXPECT_FALSE(shellRan("echo"));
        }
    }
}

// A job asked for while one runs is refused and leaves that job alone; the
// wait returns once it is over.
TEST_F(FormatJobTest, OneJobAtATime) {
    card("");
    std::atomic<bool> inMkdosfs{false}, release{false};
    // The handler holds mkdosfs until released (at most 30 s), keeping the format job running
    // while a second job is asked for; it then returns 1, so the format ends with -1.
    vboard::SetShellHandler("mkdosfs", [&](const std::vector<std::string>&) {
        inMkdosfs = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    });
    char name[PLAYBACK_FILE_NAME_LEN] = {};
    testing::internal::CaptureStderr();
    ASSERT_EQ(delete_data(DELETE_MODE_FORMAT, PLAYBACK_FOLDER_NORMAL, name), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!inMkdosfs && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inMkdosfs);

    std::strcpy(name, (kRecA + ".mdt").c_str());
    // The refused job returns EBUSY, leaves the menu's name untouched, and the running format's
    // status stays 0.
    EXPECT_EQ(delete_data(DELETE_MODE_FILE, PLAYBACK_FOLDER_NORMAL, name), EBUSY);
    EXPECT_EQ(std::string(name), kRecA + ".mdt") << "the name stays the menu's";
    EXPECT_EQ(GetDeleteStatus(), 0) << "the format's";
    release = true;
    WaitDeleteJob();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(GetDeleteStatus(), -1) << "mkdosfs failed";
    EXPECT_TRUE(exists(kRecA + ".mdt"));
}

TEST_F(FormatJobTest, ACardOf3499999KiBIsACardError) {
    // The format refuses a card of this size: it stays mounted and a card error is stored.
    card("size_kib = 3499999\n");
    EXPECT_EQ(format(), -1);
    EXPECT_EQ(IsSDMounted(), 1);
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SD_ERROR);
}

}  // namespace
