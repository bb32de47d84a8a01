/*
 * Checks the audio and video ring buffer from recording/writer.h: GetCurHead and UpdateNextHead
 * for the producer, and GetCurTail and UpdateNextTail for the normal and event tails. Each ring
 * sits in heap memory between guard bytes, so a write past either end shows up in guardsIntact.
 * Elements carry a sequence number in their time stamp and a payload pattern made from it, so
 * ElementIs catches both a misplaced element and a partly overwritten one. Fixed tables set head
 * and tails directly and trace the wrap and margin rules. A model-based random run and a
 * two-thread run then check order and integrity over long traffic.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "recording/writer.h"

namespace {

// Bytes of guard on each side of the ring; every one must still hold kGuardByte after a test.
constexpr size_t kGuard = 256;
constexpr uint8_t kGuardByte = 0xA5;

// A ring on heap memory with guard zones on both sides.
class TestRing {
public:
    // Counting in uint64_t words keeps the storage 8-byte aligned, and the +1 word rounds up, so
    // more than kGuard guard bytes follow the ring's last byte.
    TestRing(int32_t size, uint32_t maxEncodeBytes) : mem_((size + 2 * kGuard) / 8 + 1) {
        std::memset(mem_.data(), kGuardByte, mem_.size() * 8);
        SetupSharedBuffer(&ring, base(), size, maxEncodeBytes, RING_ALIGN_BYTE);
    }
    // The ring starts kGuard bytes into the storage; since 256 is a multiple of 8, the start keeps
    // the storage's alignment.
    uint8_t* base() { return reinterpret_cast<uint8_t*>(mem_.data()) + kGuard; }
    // Scans from the storage's first byte up to the ring's start, then from the ring's end (taken
    // from ring.bufSize) up to the storage's last byte.
    bool guardsIntact() {
        const uint8_t* all = reinterpret_cast<uint8_t*>(mem_.data());
        for (size_t i = 0; i < kGuard; ++i)
            if (all[i] != kGuardByte) return false;
        for (size_t i = kGuard + size_t(ring.bufSize); i < mem_.size() * 8; ++i)
            if (all[i] != kGuardByte) return false;
        return true;
    }
    // Writes the three atomic positions directly, so a test can put the ring into a state that
    // would take many produce and consume calls to reach.
    void setPositions(uint32_t head, uint32_t normal, uint32_t event) {
        ring.head = head;
        ring.tail_normal = normal;
        ring.tail_event = event;
    }
    SHARED_BUFFER ring;

private:
    std::vector<uint64_t> mem_;
};

// The i >> 8 term shifts the pattern in each 256-byte block, so a copy moved by 256 bytes no
// longer matches: seq 1 gives 131 at i = 0 and 132 at i = 256.
uint8_t PayloadByte(uint32_t seq, uint32_t i) {
    return uint8_t(seq * 131u + i * 7u + (i >> 8));
}

uint32_t RecordSize(int avType) {
    return avType == AV_TYPE_VIDEO ? sizeof(VideoBufferElement) : sizeof(AudioBufferElement);
}

// Builds an element in place: sequence number in the time stamp, a payload
// pattern derived from it in every data byte.
void BuildElement(uint8_t* at, int avType, uint32_t seq, uint32_t dataLength) {
    uint8_t* data;
    if (avType == AV_TYPE_VIDEO) {
        auto* v = reinterpret_cast<VideoBufferElement*>(at);
        *v = VideoBufferElement{};
        v->timestamp.tv_sec = int32_t(seq);
        v->frameSize = int32_t(dataLength);
        v->frameType = 3;
        data = VideoData(v);
    } else {
        auto* a = reinterpret_cast<AudioBufferElement*>(at);
        *a = AudioBufferElement{};
        a->timestamp.tv_sec = int32_t(seq);
        a->frame_size = int32_t(dataLength);
        data = AudioData(a);
    }
    for (uint32_t i = 0; i < dataLength; ++i) data[i] = PayloadByte(seq, i);
}

// True when the element at `at` is intact and carries sequence `seq`.
::testing::AssertionResult ElementIs(const uint8_t* at, int avType, uint32_t seq,
                                     uint32_t dataLength) {
    int32_t sec, size;
    const uint8_t* data;
    if (avType == AV_TYPE_VIDEO) {
        auto* v = reinterpret_cast<const VideoBufferElement*>(at);
        sec = v->timestamp.tv_sec, size = v->frameSize, data = VideoData(v);
    } else {
        auto* a = reinterpret_cast<const AudioBufferElement*>(at);
        sec = a->timestamp.tv_sec, size = a->frame_size, data = AudioData(a);
    }
    // Header checks come first, so a foreign element is reported by its own sequence and size
    // rather than by its first differing byte.
    if (uint32_t(sec) != seq || uint32_t(size) != dataLength)
        return ::testing::AssertionFailure() << "element " << sec << "/" << size << " where " << seq
                                             << "/" << dataLength << " was expected";
    for (uint32_t i = 0; i < dataLength; ++i)
        if (data[i] != PayloadByte(seq, i))
            return ::testing::AssertionFailure() << "element " << seq << " overwritten at " << i;
    return ::testing::AssertionSuccess();
}

// Produces one element; returns the ring's answer (-2 when it was full).
int Produce(SHARED_BUFFER* ring, int avType, uint32_t seq, uint32_t dataLength) {
    // GetCurHead gives null when there is no guaranteed room; -2 marks that case apart from
    // UpdateNextHead's -1 for a discarded element.
    uint8_t* at = GetCurHead(ring);
    if (!at) return -2;
    BuildElement(at, avType, seq, dataLength);
    return UpdateNextHead(ring, ElementLength(RecordSize(avType), dataLength, RING_ALIGN_BYTE));
}

TEST(Ring, EmptyRingHandsOutTheBaseAndHasNothingToRead) {
    TestRing audio(AUDIO_RING_SIZE, AUDIO_MAX_ENCODE_BYTES);
    EXPECT_EQ(GetCurHead(&audio.ring), audio.base());
    EXPECT_EQ(GetCurTail(&audio.ring, REC_NORMAL), nullptr);
    EXPECT_EQ(GetCurTail(&audio.ring, REC_EVENT), nullptr);
    // An empty ring reports its whole size in KiB as free, and PrintBufferFreeK gives back 0 here.
    EXPECT_EQ(GetBufferFreeK(&audio.ring), 1024);
    EXPECT_EQ(PrintBufferFreeK(2, &audio.ring, 0), 0);
}

// Positions near the end and around the event tail: what GetCurHead hands
// out and where UpdateNextHead leaves the head. Ring of 20000 bytes, margin
// 2048, audio elements of 836 bytes (800 data bytes).
TEST(Ring, HeadPositionTable) {
    struct Case {
        const char* what;
        uint32_t head, event;
        int64_t curHead;  // offset handed out, -1 none
        int commit;       // UpdateNextHead result
        uint32_t headAfter;
    };
    // Traces for the 20000-byte ring: at 17200, 2800 bytes remain, which is at least the 2048
    // margin, so room is handed out; the commit ends at 18036, leaving 1964 < 2048, so the head
    // wraps to 0, which is allowed only when the event tail is at least 2048 from 0. At 18500 only
    // 1500 bytes remain, so the room is taken from 0 at once.
    const Case cases[] = {
        {"plain commit", 0, 0, 0, 0, 836},
        {"end near, start free: wraps on commit", 17200, 4000, 17200, 0, 0},
        {"end near, event tail within the margin of 0: discarded", 17200, 2000, 17200, -1, 17200},
        {"end near, event tail exactly the margin from 0: wraps", 17200, 2048, 17200, 0, 0},
        {"head behind the event tail with room", 1000, 5000, 1000, 0, 1836},
        {"head behind, commit would end within the margin: discarded", 1000, 3800, 1000, -1, 1000},
        {"head behind, less than the margin left: full", 3000, 5000, -1, 0, 3000},
        {"head too close to the end with a free start: wraps at once", 18500, 4000, 0, 0, 836},
        {"head too close to the end, start not free: full", 18500, 1000, -1, 0, 18500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRing t(20000, AUDIO_MAX_ENCODE_BYTES);
        // Both tails are put at the event position, so only the head's distance to that tail
        // decides.
        t.setPositions(c.head, c.event, c.event);
        uint8_t* at = GetCurHead(&t.ring);
        // Where no room is handed out, no commit is tried and headAfter is just the starting head.
        EXPECT_EQ(at ? at - t.base() : -1, c.curHead);
        if (at) {
            BuildElement(at, AV_TYPE_AUDIO, 1, 800);
            EXPECT_EQ(UpdateNextHead(&t.ring, 836), c.commit);
        }
        EXPECT_EQ(t.ring.head.load(), c.headAfter);
        EXPECT_TRUE(t.guardsIntact());
    }
}

TEST(Ring, ConsumerWrapsAtTheElementWhereTheHeadWrapped) {
    TestRing t(20000, AUDIO_MAX_ENCODE_BYTES);
    // With all three positions at 17200 the ring is empty, so the first element goes at 17200 and
    // its commit wraps the head (18036 leaves less than 2048).
    t.setPositions(17200, 17200, 17200);
    ASSERT_EQ(Produce(&t.ring, AV_TYPE_AUDIO, 7, 800), 0);
    ASSERT_EQ(t.ring.head.load(), 0u);
    ASSERT_EQ(Produce(&t.ring, AV_TYPE_AUDIO, 8, 800), 0);

    // The normal tail still stands at 17200 although the head is now at 836 after element 8.
    ASSERT_EQ(GetCurTail(&t.ring, REC_NORMAL), t.base() + 17200);
    EXPECT_TRUE(ElementIs(GetCurTail(&t.ring, REC_NORMAL), AV_TYPE_AUDIO, 7, 800));
    // Stepping the tail applies the same wrap rule as the head, so it moves from 17200 to 0 rather
    // than to 18036.
    UpdateNextTail(&t.ring, REC_NORMAL, AV_TYPE_AUDIO);
    EXPECT_EQ(t.ring.tail_normal.load(), 0u);
    EXPECT_TRUE(ElementIs(GetCurTail(&t.ring, REC_NORMAL), AV_TYPE_AUDIO, 8, 800));
}

TEST(Ring, EventTailWaitsWhileItEqualsTheNormalTail) {
    TestRing t(20000, AUDIO_MAX_ENCODE_BYTES);
    ASSERT_EQ(Produce(&t.ring, AV_TYPE_AUDIO, 1, 800), 0);
    // The event tail reads only what the normal tail has already passed; equal tails mean nothing
    // for it.
    EXPECT_EQ(GetCurTail(&t.ring, REC_EVENT), nullptr);
    UpdateNextTail(&t.ring, REC_EVENT, AV_TYPE_AUDIO);  // nothing to step over
    EXPECT_EQ(t.ring.tail_event.load(), 0u);
    UpdateNextTail(&t.ring, REC_NORMAL, AV_TYPE_AUDIO);
    EXPECT_TRUE(ElementIs(GetCurTail(&t.ring, REC_EVENT), AV_TYPE_AUDIO, 1, 800));
}

TEST(Ring, SteppingAnEmptyTailLeavesItAndTheLockAlone) {
    TestRing t(20000, AUDIO_MAX_ENCODE_BYTES);
    t.setPositions(4000, 4000, 4000);
    // With each tail on the head, UpdateNextTail returns 0 and moves neither tail.
    EXPECT_EQ(UpdateNextTail(&t.ring, REC_NORMAL, AV_TYPE_VIDEO), 0);
    EXPECT_EQ(UpdateNextTail(&t.ring, REC_EVENT, AV_TYPE_AUDIO), 0);
    EXPECT_EQ(t.ring.tail_normal.load(), 4000u);
    EXPECT_EQ(t.ring.tail_event.load(), 4000u);
    // Another thread can still take qlock.
    auto other = std::async(std::launch::async, [&] { return GetCurHead(&t.ring) != nullptr; });
    // The five-second wait turns a lock left held into a test failure instead of a hang of the
    // check itself.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(other.get());
}

TEST(Ring, FreeSpaceIsMeasuredAgainstTheEventTail) {
    struct Case {
        uint32_t head, event;
        int freeK;
    };
    const Case cases[] = {
        {0, 0, 19},        // empty: the whole ring, 20000 / 1024
        {9000, 1000, 11},  // head ahead: 1000 + 20000 - 9000
        {2000, 10000, 7},  // head behind: 10000 - 2000
        {5000, 5000, 19},  // empty anywhere
    };
    for (const Case& c : cases) {
        TestRing t(20000, AUDIO_MAX_ENCODE_BYTES);
        // The normal tail sits on the head, so only the head's distance to the event tail counts:
        // 2000 behind 10000 leaves 8000 bytes, 7 KiB.
        t.setPositions(c.head, c.head, c.event);
        EXPECT_EQ(GetBufferFreeK(&t.ring), c.freeK) << c.head << " " << c.event;
    }
}

TEST(Ring, ResetAbandonsTheContent) {
    TestRing t(20000, AUDIO_MAX_ENCODE_BYTES);
    ASSERT_EQ(Produce(&t.ring, AV_TYPE_AUDIO, 1, 800), 0);
    ASSERT_EQ(Produce(&t.ring, AV_TYPE_AUDIO, 2, 800), 0);
    // After a reset both tails give null and the head is back at the base, whatever the normal
    // tail had read.
    UpdateNextTail(&t.ring, REC_NORMAL, AV_TYPE_AUDIO);
    ResetSharedBuffer(&t.ring);
    EXPECT_EQ(GetCurTail(&t.ring, REC_NORMAL), nullptr);
    EXPECT_EQ(GetCurTail(&t.ring, REC_EVENT), nullptr);
    EXPECT_EQ(GetCurHead(&t.ring), t.base());
}

// The largest frame the encoder may deliver fits the room at the very end
// of the ring; one byte more no longer fits and is refused.
TEST(Ring, MaximumVideoElementStaysInsideTheRing) {
    // Three maximum encodes plus 4096 bytes, so the last room and a free start both fit.
    const int32_t size = 3 * int32_t(VIDEO_MAX_ENCODE_BYTES) + 4096;
    TestRing t(size, VIDEO_MAX_ENCODE_BYTES);
    // The last position that still has exactly the margin left before the end, so GetCurHead hands
    // it out.
    const uint32_t lastRoom = uint32_t(size) - VIDEO_MAX_ENCODE_BYTES;
    t.setPositions(lastRoom, lastRoom, lastRoom);
    ASSERT_EQ(GetCurHead(&t.ring), t.base() + lastRoom);
    EXPECT_EQ(Produce(&t.ring, AV_TYPE_VIDEO, 1, VIDEO_MAX_FRAME_BYTES), 0);
    EXPECT_TRUE(t.guardsIntact());
    // The committed element leaves less than the margin before the end, and the tails at lastRoom
    // are far enough from 0, so the head wraps.
    EXPECT_EQ(t.ring.head.load(), 0u);
    // An element one data byte longer than the maximum frame is refused and the head stays at 0.
    EXPECT_EQ(UpdateNextHead(&t.ring, ElementLength(104, VIDEO_MAX_FRAME_BYTES + 1, 31)), -1);
    // A zero length is refused as well.
    EXPECT_EQ(UpdateNextHead(&t.ring, 0), -1);
    EXPECT_EQ(t.ring.head.load(), 0u);
    EXPECT_TRUE(
        ElementIs(GetCurTail(&t.ring, REC_NORMAL), AV_TYPE_VIDEO, 1, VIDEO_MAX_FRAME_BYTES));
    // The tail wraps to 0 just as the head did after this element.
    UpdateNextTail(&t.ring, REC_NORMAL, AV_TYPE_VIDEO);
    EXPECT_EQ(t.ring.tail_normal.load(), 0u);
}

// ---------------------------------------------------------------------------
// Model-based test: random element sizes (with the maximum) and random
// pacing of both consumers against a reference model of what the ring holds.

struct RingConfig {
    const char* name;
    int avType;
    int32_t bufSize;
    uint32_t maxEncodeBytes;
    int steps;
};

class RingModel {
public:
    struct Placed {
        uint32_t seq, pos, dataLength, length;
    };

    RingModel(const RingConfig& c, uint32_t seed)
        : cfg_(c),
          t_(c.bufSize, c.maxEncodeBytes),
          rng_(seed),
          maxData_(MaxElementData(RecordSize(c.avType), c.maxEncodeBytes, RING_ALIGN_BYTE)) {}

    // The wrap rule as stated for the ring, independent of its code.
    uint32_t expectedNext(uint32_t pos, uint32_t length) const {
        // Computed in 64 bits so that pos + length cannot overflow; e.g. pos 17200, length 836 in
        // a 20000 ring with margin 2048 gives 18036, and 1964 < 2048 wraps to 0.
        const uint64_t next = uint64_t(pos) + length;
        return uint64_t(cfg_.bufSize) - next < cfg_.maxEncodeBytes ? 0 : uint32_t(next);
    }

    void produce() {
        // About 30% maximum-size elements, 20% small ones of 1 to 64 bytes, and the rest anywhere
        // from 1 to the maximum.
        const uint32_t r = rng_() % 10;
        const uint32_t dataLength =
            r < 3 ? maxData_ : (r < 5 ? 1 + rng_() % 64 : 1 + rng_() % maxData_);
        uint8_t* at = GetCurHead(&t_.ring);
        if (!at) {
            // Full is only allowed while something is left to read.
            ASSERT_FALSE(unread_.empty()) << "an empty ring refused an element";
            ++refused_;
            return;
        }
        const uint32_t pos = uint32_t(at - t_.base());
        // The guaranteed room lies inside the ring and clear of unread data.
        ASSERT_LE(uint64_t(pos) + cfg_.maxEncodeBytes, uint64_t(cfg_.bufSize));
        // The room handed out, pos up to pos + maxEncodeBytes, must not reach into any element
        // either tail has yet to read.
        for (const Placed& p : unread_)
            ASSERT_TRUE(pos + cfg_.maxEncodeBytes <= p.pos || p.pos + p.length <= pos)
                << "room at " << pos << " overlaps unread element " << p.seq << " at " << p.pos;
        BuildElement(at, cfg_.avType, seq_, dataLength);
        const uint32_t length = ElementLength(RecordSize(cfg_.avType), dataLength, RING_ALIGN_BYTE);
        // A discarded element is counted as a refusal, is not added to unread_, and its sequence
        // number is used again.
        if (UpdateNextHead(&t_.ring, length) != 0) {
            ASSERT_EQ(t_.ring.head.load(), pos) << "a discarded element moved the head";
            ++refused_;
            return;
        }
        ASSERT_EQ(t_.ring.head.load(), expectedNext(pos, length));
        unread_.push_back({seq_++, pos, dataLength, length});
        // The head stays at least the margin behind the event tail.
        const uint32_t h = t_.ring.head.load(), e = t_.ring.tail_event.load();
        // Only checked when the head is behind the event tail; a head ahead of it has the ring's
        // end as its limit.
        if (h < e) {
            ASSERT_GE(e - h, cfg_.maxEncodeBytes) << "head " << h << " event tail " << e;
        }
    }

    void consumeNormal() {
        uint8_t* at = GetCurTail(&t_.ring, REC_NORMAL);
        // When the normal tail has passed every element in unread_, it stands on the head and must
        // give null.
        if (normalIdx_ == unread_.size()) {
            ASSERT_EQ(at, nullptr);
            return;
        }
        const Placed& p = unread_[normalIdx_];
        ASSERT_EQ(at, t_.base() + p.pos);
        ASSERT_TRUE(ElementIs(at, cfg_.avType, p.seq, p.dataLength));
        UpdateNextTail(&t_.ring, REC_NORMAL, cfg_.avType);
        ++normalIdx_;
        ASSERT_EQ(t_.ring.tail_normal.load(), expectedNext(p.pos, p.length));
        ++consumedNormal_;
    }

    void consumeEvent() {
        uint8_t* at = GetCurTail(&t_.ring, REC_EVENT);
        // With normalIdx_ at 0 the normal tail has read nothing beyond the event tail.
        if (normalIdx_ == 0) {  // the event tail stands on the normal tail
            ASSERT_EQ(at, nullptr);
            return;
        }
        const Placed p = unread_.front();
        ASSERT_EQ(at, t_.base() + p.pos);
        ASSERT_TRUE(ElementIs(at, cfg_.avType, p.seq, p.dataLength));
        UpdateNextTail(&t_.ring, REC_EVENT, cfg_.avType);
        // Dropping the front shifts every index down by one, so the normal tail's index follows.
        unread_.pop_front();
        --normalIdx_;
        ASSERT_EQ(t_.ring.tail_event.load(), expectedNext(p.pos, p.length));
    }

    void run() {
        // Phases of different pacing: the event consumer held back (pre-event
        // footage), both fast, the producer fast.
        int normalRate = 5, eventRate = 5;
        for (int step = 0; step < cfg_.steps; ++step) {
            if (step % 200 == 0) {
                // Rates from 0 to 10 are drawn anew every 200 steps; both at 0 means only
                // production, which fills the ring.
                normalRate = int(rng_() % 11);
                eventRate = int(rng_() % 11);
            }
            // The producer always has weight 10 and each consumer its rate; e.g. rates 2 and 8
            // give the producer half the steps.
            const int op = int(rng_() % uint32_t(10 + normalRate + eventRate));
            if (op < 10)
                produce();
            else if (op < 10 + normalRate)
                consumeNormal();
            else
                consumeEvent();
            // An ASSERT failure inside a helper returns only from that helper, so the run stops
            // here.
            if (::testing::Test::HasFatalFailure()) return;
        }
        ASSERT_TRUE(t_.guardsIntact());
        // Both tails drain to the head in order.
        while (normalIdx_ < unread_.size()) {
            consumeNormal();
            if (::testing::Test::HasFatalFailure()) return;
        }
        while (!unread_.empty()) {
            consumeEvent();
            if (::testing::Test::HasFatalFailure()) return;
        }
        EXPECT_EQ(GetCurTail(&t_.ring, REC_NORMAL), nullptr);
        EXPECT_EQ(GetCurTail(&t_.ring, REC_EVENT), nullptr);
        // Ensures enough of the steps really consumed, and the refusal check below ensures the
        // full case was reached.
        EXPECT_GT(consumedNormal_, uint64_t(cfg_.steps) / 10);
        EXPECT_GT(refused_, 0u) << "the run never filled the ring";
    }

private:
    RingConfig cfg_;
    TestRing t_;
    std::mt19937 rng_;
    uint32_t maxData_;
    std::deque<Placed> unread_;  // not yet passed by the event tail, oldest first
    size_t normalIdx_ = 0;       // the normal tail's element in unread_
    uint32_t seq_ = 1;
    uint64_t consumedNormal_ = 0, refused_ = 0;
};

TEST(Ring, RandomTrafficMatchesTheModel) {
    // The odd sizes keep the end of the ring off any alignment boundary; the 1 MiB case runs fewer
    // steps because each element is much larger.
    const RingConfig configs[] = {
        {"small video ring", AV_TYPE_VIDEO, 70001, 4096, 60000},
        {"small audio ring", AV_TYPE_AUDIO, 20000, 2048, 60000},
        {"video ring with 1 MiB elements", AV_TYPE_VIDEO, 5 * 1048576 + 777, 1048576, 600},
    };
    for (const RingConfig& c : configs) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << c.name << " seed " << seed);
            RingModel(c, seed).run();
            // The first failing configuration and seed end the test, so the trace names only that
            // one.
            if (HasFatalFailure()) return;
        }
    }
}

// Producer and consumer on real threads: every element arrives at both
// tails in order and intact (and ThreadSanitizer sees no race).
TEST(Ring, ThreadedProducerAndConsumersKeepOrder) {
    constexpr uint32_t kElements = 100000;
    // A 64 KiB ring plus 40 bytes with a 4096-byte margin fills quickly and wraps often.
    TestRing t(64 * 1024 + 40, 4096);
    const uint32_t maxData = MaxElementData(104, 4096, RING_ALIGN_BYTE);
    std::atomic<bool> failed{false};

    std::thread producer([&] {
        std::mt19937 rng(7);
        // The sequence number advances only after a commit returns 0; a full ring (-2) or a
        // discard (-1) retries the same number after a yield.
        for (uint32_t seq = 1; seq <= kElements && !failed;) {
            const uint32_t dataLength = rng() % 4 == 0 ? maxData : 1 + rng() % 512;
            if (Produce(&t.ring, AV_TYPE_VIDEO, seq, dataLength) == 0)
                ++seq;
            else
                std::this_thread::yield();
        }
    });

    std::mt19937 rng(11);
    uint32_t nextNormal = 1, nextEvent = 1;
    while (nextEvent <= kElements && !failed) {
        bool idle = true;
        if (const uint8_t* at = GetCurTail(&t.ring, REC_NORMAL)) {
            auto* v = reinterpret_cast<const VideoBufferElement*>(at);
            // The consumer does not know the random size, so it takes it from the element's own
            // header; ElementIs still checks the sequence and every payload byte.
            if (!ElementIs(at, AV_TYPE_VIDEO, nextNormal, uint32_t(v->frameSize))) failed = true;
            UpdateNextTail(&t.ring, REC_NORMAL, AV_TYPE_VIDEO);
            ++nextNormal;
            idle = false;
        }
        // The event tail lags behind by a varying number of elements.
        const uint32_t lag = (nextEvent / 1000) % 3 == 0 ? 0 : rng() % 8;
        if (nextNormal > nextEvent + lag) {
            if (const uint8_t* at = GetCurTail(&t.ring, REC_EVENT)) {
                auto* v = reinterpret_cast<const VideoBufferElement*>(at);
                if (!ElementIs(at, AV_TYPE_VIDEO, nextEvent, uint32_t(v->frameSize))) failed = true;
                UpdateNextTail(&t.ring, REC_EVENT, AV_TYPE_VIDEO);
                ++nextEvent;
                idle = false;
            }
        }
        if (idle) std::this_thread::yield();
    }
    // A run cut short by a failure ends with nextEvent short of kElements + 1; setting failed also
    // stops the producer before the join.
    failed = failed || nextEvent != kElements + 1;
    producer.join();
    EXPECT_FALSE(failed);
    EXPECT_TRUE(t.guardsIntact());
}

}  // namespace
