// The playback menu's folder and DELETE rows and the deletion and format
// screens, walked with scripted keys over a card tree; the deletion worker
// is the real one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "core/config.h"
#include "core/global.h"
#include "core/orlin.h"
#include "core/sdcard.h"
#include "core/util.h"
#include "menu_fixture.h"
#include "recording/recstream.h"
#include "recording/writer.h"
#include "vboard/card.h"
#include "vboard/scenario.h"

namespace {

namespace fs = std::filesystem;

const std::string kHour = "/media/mmcblk0p1/normal/20130501.12";
const std::string kRec = kHour + "/0000000001_20130501_120000";
const std::string kShockRec = "/media/mmcblk0p1/gsnr/20130501.12/0000000002_20130501_120100";

class PlaybackMenuTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        rec(kRec);
        std::strcpy(STA.playbackFileName, (kRec + ".mdt").c_str());
    }
    void TearDown() override {
        g_normal_data_fp.store(nullptr);
        MenuTest::TearDown();
    }
    void rec(const std::string& stem) {
        write(stem + ".mdt", "data");
        write(stem + ".mdx", "index");
    }
    bool empty(const std::string& dir) const { return fs::is_empty(host(dir)); }
};

// DELETE is usable when the folder holds something and, for the video
// folders, its overwrite setting is on.
TEST_F(PlaybackMenuTest, DeleteRowFollowsTheFolderAndItsOverwriteSetting) {
    struct Case {
        const char* name;
        int folder;
        bool content;
        int overwrite;
        bool enabled;
    };
    const Case cases[] = {
        {"normal with content", 0, true, 1, true},
        {"normal, overwrite off", 0, true, 0, false},
        {"shock folder empty", 1, false, 1, false},
        {"panic with content", 2, true, 1, true},
        {"photo, overwrite settings off", 3, true, 0, true},
        {"photo empty", 3, false, 1, false},
        {"no such folder", 4, true, 1, false},
    };
    const char* names[] = {"normal", "gsnr", "recsw", "photo"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserConfig cfg = g_usrcfg;
        cfg.normalOverwrite = cfg.gsnrOverwrite = cfg.recswOverwrite = c.overwrite;
        if (c.folder < 4) {
            const std::string dir = std::string("/media/mmcblk0p1/") + names[c.folder];
            fs::remove_all(host(dir));
            fs::create_directories(host(dir));
            if (c.content) write(dir + "/x", "x");
        }
        EXPECT_EQ(playback_delete_enabled(c.folder, cfg), c.enabled);
    }
}

// Choosing the folder already chosen keeps the current file deletable;
// another folder does not, so DELETE FILE is greyed and skipped.
TEST_F(PlaybackMenuTest, ChangingTheFolderForgetsTheCurrentFile) {
    press({MODE_OK, MODE_OK, MODE_OK});  // FOLDER CHANGE, on NORMAL FOLDER
    main_menu(UI_MODE_PLAYBACK_MENU);
    EXPECT_EQ(STA.playback_enable_file_delete, 1);
    EXPECT_EQ(STA.playback_folder, 0);
    rec(kShockRec);
    press({MODE_OK, MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK, kProbe});  // SHOCK FOLDER, then DELETE
    probe_ = [] {
        EXPECT_EQ(menu_playback_delete[0].enabled, 0);
        EXPECT_EQ(menu_play_back[1].curr_menu, 1);  // on DELETE FOLDER
    };
    main_menu(UI_MODE_PLAYBACK_MENU);
    EXPECT_TRUE(scriptUsed());
    EXPECT_EQ(STA.playback_folder, 1);
    EXPECT_EQ(gbl.playbackFolder, 1);
}

// MODE_OK on DELETE FILE: the confirmation, the worker, "COMPLETED"; the emptied
// folder greys DELETE, and the cursor moves up to FOLDER CHANGE (MODE_OK there
// opens the folder list).
TEST_F(PlaybackMenuTest, DeletingTheCurrentFile) {
    probe_ = [] { EXPECT_TRUE(canvasLineShows(1, 0, "COMPLETED")); };
    press({MODE_OK, DOWN, MODE_OK, MODE_OK, DOWN, MODE_OK, kUntilDeleted, kProbe, MODE_OK, MODE_OK, DOWN, MODE_OK});
    main_menu(UI_MODE_PLAYBACK_MENU);
    EXPECT_TRUE(scriptUsed());
    EXPECT_FALSE(exists(kRec + ".mdt"));
    EXPECT_FALSE(exists(kRec + ".mdx"));
    EXPECT_FALSE(exists(kHour));
    EXPECT_EQ(STA.playback_enable_file_delete, 0);
    EXPECT_EQ(submenu_playback[1].enabled, 0);
    EXPECT_EQ(STA.playback_folder, 1);  // the folder list opened from FOLDER CHANGE
    EXPECT_EQ(g_usrcfg.playAudio, 1);
}

// A job that cannot remove everything ends on "FAILURE", not "COMPLETED".
TEST_F(PlaybackMenuTest, AFailedDeletionSaysSo) {
    std::strcpy(STA.playbackFileName, kHour.c_str());  // a folder with files: stays
    probe_ = [] { EXPECT_TRUE(canvasLineShows(1, 0, "FAILURE")); };
    press({MODE_OK, DOWN, MODE_OK, MODE_OK, DOWN, MODE_OK, kUntilDeleted, kProbe, MODE_OK});
    main_menu(UI_MODE_PLAYBACK_MENU);
    EXPECT_TRUE(scriptUsed());
    EXPECT_TRUE(exists(kRec + ".mdt"));
}

// DELETE FOLDER asks twice; MODE_OK on both empties the folder.
TEST_F(PlaybackMenuTest, DeletingTheWholeFolder) {
    rec(kShockRec);
    STA.playback_folder = 1;
    probe_ = [] { EXPECT_TRUE(canvasLineShows(2, 0, "ALL FILES")); };
    press({MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK, kUntilDeleted, kProbe, MODE_OK});
    main_menu(UI_MODE_PLAYBACK_MENU);
    EXPECT_TRUE(scriptUsed());
    EXPECT_TRUE(exists("/media/mmcblk0p1/gsnr"));
    EXPECT_TRUE(empty("/media/mmcblk0p1/gsnr"));
    EXPECT_TRUE(exists(kRec + ".mdt"));  // another folder
}

// CANCEL in the first confirmation, CANCEL or BACK in the second: back in
// the delete list (where the next DOWN and MODE_OK still work), nothing deleted.
TEST_F(PlaybackMenuTest, CancellingADeletion) {
    const std::vector<int> cases[] = {
        {MODE_OK, DOWN, MODE_OK, MODE_OK, MODE_OK},                    // file: CANCEL
        {MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK, MODE_OK},              // folder: CANCEL
        {MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK, MODE_OK},    // folder, then CANCEL in the second
        {MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK, DOWN, MODE_OK, BACK},  // folder, then BACK in the second
    };
    for (const auto& keys : cases) {
        std::vector<int> all = keys;
        all.push_back(kProbe);
        probe_ = [] {
            EXPECT_EQ(STA.window_id, 3);
            EXPECT_EQ(STA.item_id, 2);  // the delete list is open
        };
        press(all);
        main_menu(UI_MODE_PLAYBACK_MENU);
        EXPECT_TRUE(scriptUsed());
        EXPECT_TRUE(exists(kRec + ".mdt"));
    }
}

// SD CARD FORMAT: CANCEL, then MODE_OK on both screens; the worker's result
// decides the screen: "COMPLETED" on a card it could rebuild, the five
// failure lines (waiting for a key) while a recording is open.
class FormatMenuTest : public PlaybackMenuTest {
protected:
    void mountedCard() {
        fs::remove_all(host("/media/mmcblk0p1"));
        write("/board.ini", "[card]\n");
        vboard::PrepareCard(root_, vboard::Scenario::Load(host("/board.ini")));
        ASSERT_EQ(_mount(STORAGE_TYPE_SD), 0);
        ASSERT_EQ(MakeFsSDTree(), 0);
        rec(kRec);
        gbl.quit = 2;
    }
    // Into the general list, SD CARD FORMAT, MODE_OK: the confirmation, on CANCEL.
    static std::vector<int> confirmation(std::vector<int> tail) {
        std::vector<int> keys = {DOWN, MODE_OK, DOWN, DOWN, DOWN, DOWN, MODE_OK, DOWN, MODE_OK};
        keys.insert(keys.end(), tail.begin(), tail.end());
        return keys;
    }
    static std::vector<int> format(std::vector<int> tail) {
        tail.insert(tail.begin(), {DOWN, MODE_OK});
        return confirmation(tail);
    }
    // VOICE RECORD ON, back on the title, then the format.
    static std::vector<int> changeThenFormat(std::vector<int> tail) {
        std::vector<int> keys = {MODE_OK, DOWN, DOWN, MODE_OK, UP, MODE_OK, BACK};
        for (int key : format(tail)) keys.push_back(key);
        return keys;
    }

    void TearDown() override {
        release_ = true;
        WaitDeleteJob();
        vboard::SetShellHandler("mkdosfs", nullptr);
        PlaybackMenuTest::TearDown();
    }
    // A slow mkdosfs: the worker stays inside the format, the card unmounted,
    // until release_ or for `hold`, then formats. kProbe waits for it there.
    void slowMkdosfs(std::chrono::milliseconds hold) {
        vboard::SetShellHandler("mkdosfs", [this, hold](const std::vector<std::string>& words) {
            inMkdosfs_ = true;
            const auto until = std::chrono::steady_clock::now() + hold;
            while (!release_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            heldFully_ = !release_;
            vboard::SetShellHandler("mkdosfs", nullptr);
            std::string command;
            for (const std::string& w : words) command += w + " ";
            return vboard::RunShell(command);
        });
        probe_ = [this] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!inMkdosfs_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(inMkdosfs_);
        };
    }
    std::atomic<bool> inMkdosfs_{false}, release_{false}, heldFully_{false};
};

TEST_F(FormatMenuTest, FormatsTheCard) {
    mountedCard();
    probe_ = [] { EXPECT_TRUE(canvasLineShows(1, 0, "COMPLETED")); };
    press(format({kUntilDeleted, kProbe, MODE_OK}));
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_TRUE(scriptUsed());
    EXPECT_FALSE(exists(kRec + ".mdt"));
    EXPECT_EQ(IsSDMounted(), 1);
}

TEST_F(FormatMenuTest, RefusedWhileRecording) {
    mountedCard();
    REC_STREAM stream;
    g_normal_data_fp.store(&stream);
    probe_ = [] {
        for (int line = 0; line < 5; ++line)
            EXPECT_TRUE(canvasLineShows(line, 0, text(IDS_WS_MSG_ERROR_FORMAT1 + line))) << line;
    };
    // The failure screen waits for a key however long it takes.
    press(format({kUntilDeleted, kProbe, Wait(60), kNoKey, kProbe, BACK}));
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_TRUE(scriptUsed());
    EXPECT_TRUE(exists(kRec + ".mdt"));
}

// The exit key on the end screens leaves the menu at once.
TEST_F(FormatMenuTest, TheExitKeyLeavesTheEndScreensAtOnce) {
    mountedCard();
    press(format({kUntilDeleted, EXIT, BACK}));  // on "COMPLETED"
    EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 1);
    EXPECT_EQ(keysLeft(), 1u);
    REC_STREAM stream;
    g_normal_data_fp.store(&stream);
    press(format({kUntilDeleted, EXIT, BACK}));  // on the failure lines
    EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 1);
    EXPECT_EQ(keysLeft(), 1u);
}

// The exit key while the format runs: the menu writes the changed settings
// once the format is over, on the formatted card, without a card error.
TEST_F(FormatMenuTest, ExitDuringTheFormatWritesTheSettingsAfterIt) {
    mountedCard();
    WriteConfigFile(&g_usrcfg);  // the settings the format saves and puts back
    ASSERT_EQ(g_usrcfg.recAudio, 0);
    slowMkdosfs(std::chrono::milliseconds(300));
    press(changeThenFormat({kProbe, EXIT}));
    EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 1);
    EXPECT_TRUE(scriptUsed());
    release_ = true;  // a menu that did not wait is out while mkdosfs holds
    WaitDeleteJob();
    EXPECT_EQ(GetDeleteStatus(), 1);
    EXPECT_FALSE(exists(kRec + ".mdt"));
    EXPECT_EQ(GetFormatFlagCount(), 0) << "no card error";
    EXPECT_NE(read(kSetIni).find("RECAUDIO=1\n"), std::string::npos) << read(kSetIni);
}

// A shutdown while the format runs leaves the menu at once: no wait for the
// job, no settings written.
TEST_F(FormatMenuTest, ShutdownDuringTheFormatDoesNotWaitForIt) {
    mountedCard();
    slowMkdosfs(std::chrono::seconds(10));
    press(changeThenFormat({kProbe, kShutdown}));
    EXPECT_EQ(main_menu(UI_MODE_RECORD_MENU), 1);
    release_ = true;
    WaitDeleteJob();
    EXPECT_FALSE(heldFully_) << "the menu waited for the job";
    EXPECT_EQ(read(kSetIni).find("RECAUDIO=1"), std::string::npos);
}

TEST_F(FormatMenuTest, CancelFormatsNothing) {
    mountedCard();
    press({DOWN, MODE_OK, DOWN, DOWN, DOWN, DOWN, MODE_OK, MODE_OK});  // CANCEL in the list
    main_menu(UI_MODE_RECORD_MENU);
    press(confirmation({MODE_OK}));  // CANCEL on the confirmation
    main_menu(UI_MODE_RECORD_MENU);
    press(confirmation({DOWN, UP, BACK}));
    main_menu(UI_MODE_RECORD_MENU);
    EXPECT_TRUE(exists(kRec + ".mdt"));
}

// A job the exit key left running (no setting changed, so the menu did not
// wait), then the end of the run: the release waits for the job before it
// unmounts the card and destroys the locks, and the job's result is on the
// card.
struct HeldJob {
    int menuMode;
    std::vector<int> keys;  // up to the job's start, then the exit key
    std::function<bool()> held;  // the job stands in its hold
    std::function<void()> release;
    int status;  // the job's result
    std::vector<std::string> gone, kept;  // on the card, below its root
};

class ShutdownAfterExitTest;
struct ExitedJob {
    const char* name;
    HeldJob (ShutdownAfterExitTest::*start)();
};
void PrintTo(const ExitedJob& job, std::ostream* os) { *os << job.name; }

class ShutdownAfterExitTest : public FormatMenuTest,
                              public testing::WithParamInterface<ExitedJob> {
protected:
    void TearDown() override {
        clock_.setAutoAdvance(true);
        vboard::SetShellHandler("sync", nullptr);
        EXPECT_EQ(Mutex_Init(), 0);  // the release destroyed the ring lock
        FormatMenuTest::TearDown();
    }

    static bool waitFor(const std::function<bool()>& pred) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!pred() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pred();
    }
    // The last mount or unmount request and how it ended (without its time).
    std::string lastMountRequest() const {
        std::istringstream log(read("/vboard/mount.log"));
        std::string line, last;
        while (std::getline(log, line)) last = line.substr(line.find(' ') + 1);
        return last;
    }

public:
    // A format held inside mkdosfs.
    HeldJob heldFormat() {
        slowMkdosfs(std::chrono::seconds(30));
        return {UI_MODE_RECORD_MENU, format({EXIT}), [this] { return inMkdosfs_.load(); },
                [this] { release_ = true; }, 1,
                {"normal/20130501.12/0000000001_20130501_120000.mdt"}, {"config/set.ini"}};
    }
    // The deletion of the current file, a large photo, held in a pause
    // between its shrinking steps, the clock standing until it is released;
    // it then shrinks and removes the file.
    HeldJob heldDeletion() {
        const std::string photo = "/media/mmcblk0p1/photo/a.jpg";
        write(photo, "a");
        fs::resize_file(host(photo), 250 * kMiB);  // three 100 MiB steps
        write("/media/mmcblk0p1/photo/b.jpg", "b");
        STA.playback_folder = PLAYBACK_FOLDER_PHOTO;
        std::strcpy(STA.playbackFileName, photo.c_str());
        clock_.setAutoAdvance(false);
        return {UI_MODE_PLAYBACK_MENU, {MODE_OK, DOWN, MODE_OK, MODE_OK, DOWN, MODE_OK, EXIT},
                [this] { return clock_.sleepers() == 1; },
                [this] { clock_.setAutoAdvance(true); }, 1, {"photo/a.jpg"}, {"photo/b.jpg"}};
    }
};

TEST_P(ShutdownAfterExitTest, TheReleaseWaitsForTheJob) {
    mountedCard();
    const HeldJob job = (this->*GetParam().start)();
    press(job.keys);
    EXPECT_EQ(main_menu(job.menuMode), 1);
    EXPECT_TRUE(scriptUsed());
    ASSERT_TRUE(waitFor(job.held));

    std::vector<int> statusAtSync;  // the job's status at each "sync"
    vboard::SetShellHandler("sync", [&](const std::vector<std::string>&) {
        statusAtSync.push_back(GetDeleteStatus());
        return 0;
    });
    gblSetQuit(0);  // the end of the run, as the main loop sets it
    gblSetShutdown(1);
    gx_fb_osd.fd = -1;
    gx_fb_osd.mapped = GX_NO_MAPPING;  // the fixture's memory: never unmapped
    // The job is let go a little after the release started, which must
    // wait for it before it touches the card and the locks.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        job.release();
    });
    ReleaseAll();
    releaser.join();
    WaitDeleteJob();

    ASSERT_FALSE(statusAtSync.empty());
    EXPECT_EQ(statusAtSync.back(), job.status) << "the release's sync, after the job's end";
    EXPECT_EQ(GetDeleteStatus(), job.status);
    EXPECT_EQ(lastMountRequest(), "umount /media/mmcblk0p1 ok")
        << "the release unmounts the card after the job";
    EXPECT_FALSE(fs::is_symlink(host("/media/mmcblk0p1")));
    EXPECT_TRUE(fs::is_empty(host("/media/mmcblk0p1"))) << "nothing made under the mount point";
    for (const std::string& f : job.gone) EXPECT_FALSE(exists("/vboard/card/" + f)) << f;
    for (const std::string& f : job.kept) EXPECT_TRUE(exists("/vboard/card/" + f)) << f;
}

INSTANTIATE_TEST_SUITE_P(Jobs, ShutdownAfterExitTest,
                         testing::Values(ExitedJob{"Format", &ShutdownAfterExitTest::heldFormat},
                                         ExitedJob{"Deletion",
                                                   &ShutdownAfterExitTest::heldDeletion}),
                         [](const testing::TestParamInfo<ExitedJob>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
