/*
 * Checks the free space that board::CardStatfs reports for the virtual card against an independent
 * walk of the card's folder. The fixture sizes the card through board.ini. The expected free space
 * is the card size less the space held for other use, less every regular file rounded up to whole
 * 32 KiB clusters. One test measures after each step of a long series of changes (an open file
 * growing, renames, hard links and symlinks, the mount point swapped for a link). The others
 * overflow the change-event queue and measure from three threads while files come and go.
 */
#include "board/cardfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "test_board.h"

namespace {

namespace fs = std::filesystem;

// These must match the size_kib and other_kib written to board.ini in SetUp.
constexpr uint64_t kCardKiB = 4000000, kOtherKiB = 1000;

// The virtual card's free space, measured against a walk of the card.
class CardFsTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        write("/board.ini", "[card]\nsize_kib = 4000000\nother_kib = 1000\n");
    }
    std::string card(const std::string& rel = "") const {
        return host("/media/mmcblk0p1") + (rel.empty() ? "" : "/" + rel);
    }
    // The card's regular files in whole 32 KiB clusters, links not followed.
    uint64_t walked() const {
        uint64_t sum = 0;
        for (const auto& e : fs::recursive_directory_iterator(card()))
            if (e.is_regular_file() && !e.is_symlink())
                sum += (e.file_size() + 32767) / 32768 * 32768;
        return sum;
    }
    // (4000000 - 1000) * 1024 = 4094976000 bytes, less the walk.
    uint64_t expected() const { return (kCardKiB - kOtherKiB) * 1024 - walked(); }
    uint64_t measured() const {
        // Every measurement also checks that the total is the whole card, 4096000000 bytes.
        uint64_t total = 0, avail = 0;
        EXPECT_EQ(board::CardStatfs("/media/mmcblk0p1", &total, &avail), 0);
        EXPECT_EQ(total, kCardKiB * 1024);
        return avail;
    }
    void file(const std::string& rel, size_t bytes) const {
        fs::create_directories(fs::path(card(rel)).parent_path());
        std::ofstream(card(rel), std::ios::trunc) << std::string(bytes, 'x');
    }
};

TEST_F(CardFsTest, FreeSpaceEqualsAWalkAfterEveryChange) {
    // Kept open through every step; the three grow steps take it to 20000, 40000 and 60000 bytes,
    // so one cluster and then two.
    const int fd = ::open(card("grow.mdt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(20000, 'y');
    const auto grow = [&] { ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), 20000); };
    const struct Step {
        const char* name;
        std::function<void()> run;
    } steps[] = {
        {"the first measurement", [] {}},
        {"files written",
         [&] {
             file("normal/20130507.08/a.mdt", 100000);
             file("b.ini", 1);
         }},
        {"an open file grows", grow},
        {"and grows past a cluster", grow},
        {"and again", grow},
        {"a file cut short", [&] { fs::resize_file(card("normal/20130507.08/a.mdt"), 10); }},
        {"an empty file", [&] { file("normal/20130507.08/c.mdx", 0); }},
        {"folders made with files in them",
         [&] {
             file("gsnr/20130507.09/x/d.mdt", 70000);
             file("gsnr/20130507.09/e.mdt", 33000);
         }},
        {"a file removed", [&] { fs::remove(card("b.ini")); }},
        {"a file renamed into another folder",
         [&] { fs::rename(card("gsnr/20130507.09/e.mdt"), card("normal/20130507.08/e.mdt")); }},
        {"a folder renamed into another folder, then written in",
         [&] {
             fs::rename(card("gsnr/20130507.09/x"), card("normal/x"));
             file("normal/x/f.mdt", 40000);
         }},
        {"a folder made, filled and renamed between two measurements",
         [&] {
             file("t/g.mdt", 50000);
             fs::rename(card("t"), card("normal/t2"));
         }},
        {"a folder tree removed", [&] { fs::remove_all(card("normal")); }},
        {"an empty folder removed", [&] { fs::remove(card("gsnr/20130507.09")); }},
        {"links: another name for a file, a link to a folder",
         [&] {
             file("log/h.log", 1000);
             fs::create_hard_link(card("log/h.log"), card("log/h2.log"));
             fs::create_directory_symlink(card("log"), card("loglink"));
         }},
        {"a file written through one of its two names",
         [&] { std::ofstream(card("log/h.log"), std::ios::app) << std::string(40000, 'z'); }},
        {"the second name removed", [&] { fs::remove(card("log/h2.log")); }},
        {"written again", [&] { file("log/h.log", 70000); }},
        {"the card's folder made anew",
         [&] {
             fs::remove_all(card());
             file("config/set.ini", 5000);
         }},
        {"the card mounted: the mount point links to the card's image",
         [&] {
             // Written into the image before the mount point becomes a link to it, so it shows up
             // on the card only once mounted.
             std::ofstream(host("/vboard/card/i.mdt")) << std::string(90000, 'i');
             fs::remove_all(card());
             fs::create_directory_symlink(host("/vboard/card"), card());
         }},
        {"written on the mounted card", [&] { file("normal/j.mdt", 1); }},
        {"unmounted", [&] {
             // Removes the link only; the image and its files stay.
             fs::remove(card());
             fs::create_directories(card());
         }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.run();
        // Measured twice, so that a second call with no change in between must give the same
        // answer.
        EXPECT_EQ(measured(), expected());
        EXPECT_EQ(measured(), expected()) << "measured again without a change";
    }
    ::close(fd);
}

TEST_F(CardFsTest, MoreChangesThanTheEventQueueHoldsAreStillCounted) {
    long queue = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
    // A missing or unreadable limit reads as 0 and skips, as does one so large that the loop below
    // would make too many files.
    if (queue <= 0 || queue > 100000) GTEST_SKIP() << "event queue of " << queue;
    file("many/0", 1);
    measured();  // the folder watched: its files are followed one by one
    // Each new file is a creation and a write.
    for (long i = 1; i < queue / 2 + 10; ++i) file("many/" + std::to_string(i), 1);
    EXPECT_EQ(measured(), expected());
    // A change after the overflow must still be counted.
    file("many/last", 40000);
    EXPECT_EQ(measured(), expected());
}

TEST_F(CardFsTest, ThreadsMeasureWhileTheCardChanges) {
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    // Each thread's measurements only check the result and the total; the free space is compared
    // only once all threads have joined.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!done) measured();
        });
    for (int i = 0; i < 200; ++i) {
        // File i goes into folder i % 7 with i * 1000 bytes; every third step removes folder (i +
        // 3) % 7, so i = 0 removes normal/3.
        file("normal/" + std::to_string(i % 7) + "/" + std::to_string(i), size_t(i) * 1000);
        if (i % 3 == 0) fs::remove_all(card("normal/" + std::to_string((i + 3) % 7)));
    }
    done = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(measured(), expected());
}

}  // namespace
