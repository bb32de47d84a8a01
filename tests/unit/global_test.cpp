/*
 * Unit tests for the shared global state behind the gbl accessors: the single pending-trigger
 * slot, the recording status nibble, millisecond time differences, storage and log size counters,
 * thread-activation bits, masked status words, identifier lengths, fatal-code storage, semaphore
 * waits and the liveness counter. Each fixture test starts from InitGlobalData, so no test depends
 * on what an earlier one left behind. Some tests write gbl fields directly to set up a starting
 * word and then check the result through the accessors. The concurrency tests use real threads:
 * two producers and one consumer on the trigger slot, a racing fatal-code writer, and signals sent
 * to a thread blocked on the semaphore.
 */
#include "core/global.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

class GlobalTest : public ::testing::Test {
protected:
    void SetUp() override { InitGlobalData(); }
};

TEST_F(GlobalTest, TriggerSlotTakesOnlyIntoAnEmptySlotAndTogglesPostType) {
    gblClearTrigger();
    timeval tv;
    int type = -1, value = -1, level = -1;
    unsigned post = 9;
    // A take on a cleared slot hands out zeroes and leaves it empty.
    gblGetNewTrigger(&tv, &type, &post, &value, &level);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(post, 0u);
    EXPECT_EQ(gblCheckNewTrigger(), 0);

    // The first accepted post flips post_type from 0 to 1. The rejected post below leaves it at 1,
    // and the next accepted post flips it back to 0, so it alternates per accepted trigger, not
    // per attempt.
    EXPECT_EQ(gblSetNewTrigger({100, 5}, 0x200, 64, 3), 1);
    EXPECT_EQ(gbl.post_type, 1u);
    // A second post while one is pending changes nothing.
    EXPECT_EQ(gblSetNewTrigger({101, 0}, 0x300, 0x400, 0), 0);
    EXPECT_EQ(gbl.post_type, 1u);
    EXPECT_NE(gblCheckNewTrigger(), 0);

    gblGetNewTrigger(&tv, &type, &post, &value, &level);
    EXPECT_EQ(tv.tv_sec, 100);
    EXPECT_EQ(tv.tv_usec, 5);
    EXPECT_EQ(type, 0x200);
    // The post value handed out is the post_type at acceptance, here 1.
    EXPECT_EQ(post, 1u);
    EXPECT_EQ(value, 64);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(gblCheckNewTrigger(), 0);

    EXPECT_EQ(gblSetNewTrigger({102, 0}, 0x300, 0x400, 0), 1);
    EXPECT_EQ(gbl.post_type, 0u);
    gblClearTrigger();
    EXPECT_EQ(gblCheckNewTrigger(), 0);
    EXPECT_EQ(gbl.post_type, 0u);
    EXPECT_EQ(gbl.newTriggerType, 0);
}

// Two producers race to post, one consumer takes: every taken trigger is one
// that a producer saw accepted, none is replaced and none is lost.
TEST_F(GlobalTest, TriggerSlotUnderTwoProducersAndOneConsumer) {
    gblClearTrigger();
    constexpr int kPerProducer = 3000;
    std::vector<int> accepted[2];
    std::vector<int> taken;
    std::atomic<int> producersDone{0};
    auto producer = [&](int id) {
        for (int i = 0; i < kPerProducer; ++i) {
            // The producer id sits in the hundred-thousands and kPerProducer stays below 100000,
            // so the two producers' values never collide.
            const int value = id * 100000 + i;
            // Seconds, type and level all carry the producer's id or value, so the consumer can
            // tell whether the fields it takes came from a single post.
            if (gblSetNewTrigger({value, 0}, 0x200 + id * 0x100, value, id))
                accepted[id].push_back(value);
        }
        producersDone.fetch_add(1);
    };
    std::thread consumer([&] {
        for (;;) {
            // done is read before the slot check. When it is already 2 and the slot is then empty,
            // no further post can come, so the loop ends without losing an accepted trigger.
            const bool done = producersDone.load() == 2;
            if (gblCheckNewTrigger()) {
                timeval tv;
                int type, value, level;
                unsigned post;
                gblGetNewTrigger(&tv, &type, &post, &value, &level);
                EXPECT_EQ(tv.tv_sec, value);
                EXPECT_EQ(type, 0x200 + level * 0x100);
                taken.push_back(value);
            } else if (done) {
                break;
            }
        }
    });
    std::thread p0(producer, 0), p1(producer, 1);
    p0.join();
    p1.join();
    consumer.join();
    std::multiset<int> expected(accepted[0].begin(), accepted[0].end());
    expected.insert(accepted[1].begin(), accepted[1].end());
    // Comparing multisets shows that each accepted value was taken exactly once, in any order.
    EXPECT_EQ(std::multiset<int>(taken.begin(), taken.end()), expected);
    EXPECT_GT(taken.size(), 0u);
}

TEST_F(GlobalTest, RecordStatusExSetsThePrePostCode) {
    struct Case {
        int recMode, mask, value;
        unsigned postType;
        // bits 4-7 is the nibble written under mask 0xF0.
        int expectedBits;  // bits 4-7 afterwards; -1: unchanged
        const char* line;  // standard-output line, or nullptr
    } cases[] = {
        {144, 0xF0, 0x70, 1, 0x20, nullptr},
        {144, 0xF0, 0x80, 0, 0x30, nullptr},
        {0x91, 0xF0, 0x70, 1, 0x50, nullptr},
        {0x91, 0xF0, 0x80, 0, 0x60, nullptr},
        {144, 0xF0, 0x40, 1, -1, "1.mask[  F0] pre_post  = 0000, post_type = 0x1\n"},
        {144, 0x0F, 0x70, 1, -1, "2.mask[   F] pre_post  = 0000, post_type = 0x1\n"},
    };
    for (const Case& c : cases) {
        gblSetRecordMode(c.recMode);
        // The other nibbles are filled so the check shows that only bits 4-7 can change.
        gbl.RecordStatus = 0x1A0B;  // other nibbles must survive
        testing::internal::CaptureStdout();
        gblSetRecordStatusEx(c.mask, c.value, c.postType);
        const std::string out = testing::internal::GetCapturedStdout();
        // For example, expectedBits 0x20 gives (0x1A0B & ~0xF0) | 0x20 = 0x1A2B.
        const int expected = c.expectedBits < 0 ? 0x1A0B : (0x1A0B & ~0xF0) | c.expectedBits;
        EXPECT_EQ(gblGetRecordStatus(), expected) << "recMode " << c.recMode << " mask " << c.mask;
        EXPECT_EQ(out, c.line ? c.line : "");
    }
}

TEST_F(GlobalTest, DiffMsTruncatesTowardZeroAndSaturates) {
    struct Case {
        timeval a, b;
        int ms;
    } cases[] = {
        {{10, 999999}, {11, 0}, 1},
        {{11, 0}, {10, 999999}, -1},
        {{0, 0}, {0, 999}, 0},
        {{5, 500000}, {7, 250000}, 1750},
        {{0, 0}, {2147482, 0}, 2147482000},
        {{0, 999999}, {2147482, 0}, 2147481001},
        {{0, 0}, {2147483, 0}, 2147483000},
        {{2147483, 0}, {0, 0}, -2147483000},
        {{0, 0}, {-2147483, 0}, -2147483000},
    };
    // The expected values equal whole milliseconds of each time, with microseconds truncated,
    // subtracted. 10.999999 s is 10999 and 11.0 s is 11000, giving 1. 0.999999 to 2147482 s gives
    // 2147482000 - 999 = 2147481001. The largest cases stay within the int limit of 2147483647.
    for (const Case& c : cases)
        EXPECT_EQ(DiffMs(c.a, c.b), c.ms) << c.a.tv_sec << "." << c.a.tv_usec << " -> "
                                          << c.b.tv_sec << "." << c.b.tv_usec;
}

TEST_F(GlobalTest, SizesBorrowAcrossWordsAndNeverWrapBelowZero) {
    gblSetSDSize(0x100000000ull, 0x200000000ull);
    // Adding 1 to the used size takes 1 from a free size of 0x100000000, which needs a borrow from
    // its upper 32-bit word.
    gblAddSDSize(1);
    EXPECT_EQ(gblGetFreeSize(), 0xFFFFFFFFull);
    gblSetSDSize(100, 200);
    // 150 exceeds the 100 free, so free stops at 0 and the total is untouched.
    gblAddSDSize(150);
    EXPECT_EQ(gblGetFreeSize(), 0u);
    EXPECT_EQ(gblGetTotalSize(), 200u);

    gblSetLogSize(1000);
    gblWriteLogSize(24);
    EXPECT_EQ(gblGetLogSize(), 1024u);
    gblDeleteLogSize(1000);
    EXPECT_EQ(gblGetLogSize(), 24u);
    // Deleting 25 from 24 stops at 0 instead of wrapping.
    gblDeleteLogSize(25);
    EXPECT_EQ(gblGetLogSize(), 0u);
}

TEST_F(GlobalTest, ThreadActivationAddressesOnlyBits0To31) {
    gblSetThreadActivation(THREAD_CAPTURE);
    gblSetThreadActivation(31);
    EXPECT_EQ(gblGetThreadActivation(0), 1);
    EXPECT_EQ(gblGetThreadActivation(31), 1);
    // THREAD_CAPTURE together with bit 31 gives 0x80000001, so THREAD_CAPTURE is bit 0 here.
    EXPECT_EQ(gbl.activeThread, 0x80000001u);
    for (int n : {32, 40, 255}) {
        gblSetThreadActivation(n);
        EXPECT_EQ(gblGetThreadActivation(n), 0);
    }
    EXPECT_EQ(gbl.activeThread, 0x80000001u);
    // n is taken as 8 bits: 256 is bit 0.
    EXPECT_EQ(gblGetThreadActivation(256), 1);
    gblClearThreadActivation(0);
    // Clearing bit 40 is out of range and changes nothing, so only bit 31 remains.
    gblClearThreadActivation(40);
    EXPECT_EQ(gbl.activeThread, 0x80000000u);
}

TEST_F(GlobalTest, MaskedStatusWordsKeepTheirOtherBits) {
    gbl.RecordStatus = 0x1234;
    // Only the low nibble is replaced: 0x1234 becomes 0x1231.
    gblSetRecordStatus(0x000F, 0x0001);
    EXPECT_EQ(gblGetRecordStatus(), 0x1231);
    gblSetNormalWritingBit(1);
    gblSetNormalWritingBit(2);
    gblClearNormalWritingBit(1);
    EXPECT_EQ(gblGetNormalWritingBit(), 2);
    gbl.system_status = 0xC0F0;
    gblClearBitSystemStatus(0xC000);
    EXPECT_EQ(gblGetSystemStatus(0xFFFF), 0x00F0);
}

TEST_F(GlobalTest, ClearADKeyInfoKeepsTheResetKeyResult) {
    gblSetAD(950, 900, 800);
    gblSetKey(1, 3000000);
    // The AD readings and the record key are zeroed, but the reset key keeps its 3000000.
    gblClearADKeyInfo();
    EXPECT_EQ(gbl.dcInAD, 0);
    EXPECT_EQ(gbl.batteryAD, 0);
    EXPECT_EQ(gblGetKeyRec(), 0);
    EXPECT_EQ(gblGetKeyRst(), 3000000);
}

TEST_F(GlobalTest, IdentifierLengthsStayWithinTheField) {
    char id[30] = "Ab12";
    gblSetSDID(id, 4);
    // A length of 99 is held to the 30-byte field, as the read below shows.
    gblSetDRID(id, 99);
    char out[30];
    int len = -1;
    gblGetSDID(out, &len);
    EXPECT_EQ(len, 4);
    EXPECT_STREQ(out, "Ab12");
    gblGetDRID(out, &len);
    EXPECT_EQ(len, 30);
}

// A stored "no card" or "card removed" stays; any other fatal code is
// replaced. The test and the store are one step: a store racing the other
// reporter's never undoes its "card removed".
TEST_F(GlobalTest, FatalCodeStoreKeepsACardGoneCode) {
    struct Case {
        int stored, code, result;
    } cases[] = {{0, 4, 4}, {4, 2, 2}, {2, 4, 4}, {1, 4, 1}, {3, 2, 3}, {3, 1, 3}, {0, 3, 3}};
    for (const Case& c : cases) {
        gbl.fatalErrorCode = c.stored;
        gblStoreFatalErrorCode(c.code);
        EXPECT_EQ(gbl.fatalErrorCode, c.result) << c.stored << " then " << c.code;
    }
    gbl.fatalErrorCode = 0;
    std::thread other([&] {
        for (int i = 0; i < 200000; ++i) gblStoreFatalErrorCode(ERROR_CODE_SYSTEM_ERROR);
    });
    while (gblGetFatalErrorCode() == 0) std::this_thread::yield();
    gblStoreFatalErrorCode(ERROR_CODE_SD_REMOVED);
    other.join();
    // The other thread's code never replaces a kept one, so SD_REMOVED must survive all of its
    // later stores.
    EXPECT_EQ(gbl.fatalErrorCode, ERROR_CODE_SD_REMOVED);
}

// An accessor whose wait for the semaphore is interrupted by a signal waits
// again: it never touches gbl while another thread holds it.
TEST_F(GlobalTest, AccessorInterruptedBySignalsWaitsForTheSemaphore) {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};  // no SA_RESTART: the wait returns EINTR
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    gblSetQuit(2);
    // The main thread holds the semaphore, so the setter's gblSetQuit blocks in its wait.
    thread_mutex_lock();
    std::thread setter([] { gblSetQuit(1); });
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Each signal interrupts the setter's blocked wait. The setter has to wait again rather
        // than write quit.
        pthread_kill(setter.native_handle(), SIGUSR1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gbl.quit, 2) << "written while the semaphore was held";
    thread_mutex_unlock();
    setter.join();
    EXPECT_EQ(gblGetQuit(), 1);
    int value = 0;
    sem_getvalue(&sem_gbl_cfg, &value);
    // A value of 1 means the setter released the semaphore once and the interrupted waits left no
    // extra count.
    EXPECT_EQ(value, 1);
    // The previous SIGUSR1 handler is restored so other tests see the usual signal behaviour.
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(Liveness, CounterWrapsToZeroAbove0x5fffffff) {
    std::atomic<int> c{0x5ffffffe};
    // LivenessTick adds one, and a tick past 0x5fffffff wraps the counter to 0.
    LivenessTick(c);
    EXPECT_EQ(c.load(), 0x5fffffff);
    LivenessTick(c);
    EXPECT_EQ(c.load(), 0);
    LivenessTick(c);
    EXPECT_EQ(c.load(), 1);
}

}  // namespace
