// Power cuts: a child process records until it is killed at a random moment,
// then the virtual card loses what was never synced, as the page cache does
// when the power goes. Every recording closed before the cut is whole (it
// was synced when it closed); the ones open at the cut keep what was synced
// and never read as wrong.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "tests/unit/writer_fixture.h"

namespace {

namespace fs = std::filesystem;

class PowerCutTest : public WriterFixture {
protected:
    // Records with a trigger every 20 s until it is killed, the card
    // keeping note of what was synced.
    [[noreturn]] void recordForever() {
        if (!freopen("/dev/null", "w", stderr)) _exit(1);
        vboard::TrackCardSyncs(true);
        clock_.setWall(At(10, 4, 0));
        recordWithTriggersUntilKilled(At(10, 4, 0));
    }
    std::map<std::string, uintmax_t> sizes() {
        std::map<std::string, uintmax_t> out;
        for (const auto& e : fs::recursive_directory_iterator(host("/media/mmcblk0p1")))
            if (e.is_regular_file()) out[e.path().string()] = e.file_size();
        return out;
    }
};

TEST_F(PowerCutTest, ClosedRecordingsSurviveAndOpenOnesLoseOnlyWhatWasNotSynced) {
    g_usrcfg.recAudio = 1;
    std::mt19937 rng(20130507);
    int shrunk = 0;
    constexpr int kCuts = 15;
    for (int cut = 0; cut < kCuts; ++cut) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        fs::remove_all(host("/media/mmcblk0p1"));
        fs::create_directories(host("/media/mmcblk0p1"));
        fs::remove(host("/vboard/card.sync"));
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) recordForever();
        // Cut at a random moment once the child has made three pairs (one
        // event file was closed when the next one opened).
        const auto pairsMade = [&] {
            const std::string notes = read("/vboard/card.sync");
            size_t n = 0;
            for (size_t at = notes.find("W "); at != std::string::npos; at = notes.find("\nW ", at + 1))
                ++n;
            return n / 2;
        };
        for (int i = 0; i < 20000 && pairsMade() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 150));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before the cut";
        const auto before = sizes();
        vboard::CardPowerCut();
        for (const auto& [path, size] : sizes()) shrunk += size < before.at(path);

        // Per folder: every recording but the newest was closed and is whole.
        std::map<std::string, std::vector<testprod::RecordedFile>> byFolder;
        for (auto& f : recordings())
            byFolder[fs::path(f.rec.mdtPath).parent_path().parent_path().filename()].push_back(
                std::move(f));
        size_t whole = 0;
        for (const auto& [folder, files] : byFolder) {
            for (size_t i = 0; i < files.size(); ++i) {
                const auto& rec = files[i].rec;
                if (i + 1 < files.size()) {
                    EXPECT_TRUE(rec.complete()) << FindingsText(rec);
                }
                EXPECT_TRUE(rec.ok()) << FindingsText(rec);
                EXPECT_TRUE(files[i].payloadsIntact) << rec.mdtPath;
                whole += rec.complete();
            }
        }
        EXPECT_GE(whole, 1u) << "the recording closed before the cut";
        std::vector<int64_t> normal;
        for (const auto& f : byFolder["normal"])
            normal.insert(normal.end(), f.video.begin(), f.video.end());
        EXPECT_EQ(normal, Range(0, int64_t(normal.size()) - 1)) << "no gap, no duplicate";
    }
    EXPECT_GE(shrunk, kCuts) << "the cuts lost unsynced data";
}

}  // namespace
