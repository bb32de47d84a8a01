// The virtual card's write path: faults from <root>/vboard/card.fail, short
// writes through writev, and the power cut that keeps only what was synced.
#include "vboard/cardwrite.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "board/cardwrite.h"
#include "tests/unit/test_board.h"

namespace {

class CardWriteTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        vboard::ResetCardFaults();
        fd_ = open(host("/media/mmcblk0p1/f").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        close(fd_);
        vboard::ResetCardFaults();
        vboard::TrackCardSyncs(false);
        BoardTest::TearDown();
    }
    // The result of one 10-byte write: the bytes written, or -errno.
    long writeOnce() {
        const ssize_t r = board::CardWrite(fd_, "0123456789", 10);
        return r < 0 ? -errno : long(r);
    }
    int fd_ = -1;
};

TEST_F(CardWriteTest, FaultsFromTheCardFailFile) {
    write("/vboard/card.fail",
          "3 EIO \n"
          "\n"
          "5 short 2\n"
          "8 EAGAIN 0\n"
          "6 EINTR\n"  // write 6 is short already: the first fault that applies
          "2 ENOSPC 1 extra\n"
          "0 EIO\n"
          "4 EBADF\n");
    testing::internal::CaptureStderr();
    std::vector<long> results;
    for (int i = 0; i < 10; ++i) results.push_back(writeOnce());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(results, (std::vector<long>{10, 10, -EIO, 10, 5, 5, 10, -EAGAIN, -EAGAIN, -EAGAIN}));
    EXPECT_NE(err.find("vboard: card write 3: EIO (injected)"), std::string::npos) << err;
    EXPECT_NE(err.find("vboard: card write 5: short (injected)"), std::string::npos) << err;
    for (const char* bad : {"line 6: \"2 ENOSPC 1 extra\"", "line 7: \"0 EIO\"", "line 8: \"4 EBADF\""})
        EXPECT_NE(err.find(std::string("card.fail ") + bad + " is not WRITE KIND [COUNT]"),
                  std::string::npos)
            << err;
    // A new run counts its writes from 1 again.
    vboard::ResetCardFaults();
    write("/vboard/card.fail", "1 ENOSPC\n");
    EXPECT_EQ(writeOnce(), -ENOSPC);
    EXPECT_EQ(writeOnce(), 10);
}

TEST_F(CardWriteTest, ShortWritevTakesTheFirstBytesOfTheVector) {
    write("/vboard/card.fail", "1 short\n");
    char a[] = "abcdef", b[] = "ghij";
    const iovec iov[2] = {{a, 6}, {b, 4}};
    EXPECT_EQ(board::CardWritev(fd_, iov, 2), 5);
    EXPECT_EQ(board::CardWritev(fd_, iov, 2), 10);
    EXPECT_EQ(read("/media/mmcblk0p1/f"), "abcdeabcdefghij");
}

// A slow card holds each write for its bytes at the scenario's speed; writes
// queue behind each other, and from the speed's last second on (0) the card
// takes them at once.
TEST_F(CardWriteTest, ASlowCardHoldsWritesForTheirTime) {
    write("/board.ini", "[card]\nwrite_kib_s = 0:100, 3:50, 8:0\n");
    vboard::ResetCardFaults();
    clock_.setAutoAdvance(true);
    const std::string kib(1024, 'x');
    auto writeKiB = [&](int n) {
        const int64_t before = clock_.monoNowUs();
        for (int i = 0; i < n; ++i) EXPECT_EQ(board::CardWrite(fd_, kib.data(), kib.size()), 1024);
        return clock_.monoNowUs() - before;
    };
    EXPECT_EQ(writeKiB(200), 2000000) << "200 KiB at 100 KiB/s";
    EXPECT_EQ(writeKiB(50), 500000) << "the rest of second 2 at 100 KiB/s";
    clock_.advanceUs(500000);  // the card was idle: no debt carried
    EXPECT_EQ(writeKiB(100), 2000000) << "100 KiB at 50 KiB/s from second 3";
    clock_.advanceUs(3000000);
    EXPECT_EQ(writeKiB(300), 0) << "unlimited from second 8";
}

TEST_F(CardWriteTest, PowerCutKeepsWhatWasSynced) {
    vboard::TrackCardSyncs(true);
    ASSERT_EQ(writeOnce(), 10);
    ASSERT_EQ(board::CardDataSync(fd_), 0);
    ASSERT_EQ(writeOnce(), 10);
    const int other = open(host("/media/mmcblk0p1/g").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_EQ(board::CardWrite(other, "never synced", 12), 12);
    close(other);
    write("/media/mmcblk0p1/h", "not written through the card");
    vboard::CardPowerCut();
    EXPECT_EQ(read("/media/mmcblk0p1/f"), "0123456789");
    EXPECT_EQ(read("/media/mmcblk0p1/g"), "");
    EXPECT_EQ(read("/media/mmcblk0p1/h"), "not written through the card");
    EXPECT_FALSE(exists("/vboard/card.sync")) << "the notes go with the cut";
}

}  // namespace
