/*
 * Checks the trigger windows that sort frames around a trigger. SetTrigger turns a trigger time
 * plus pre and post seconds into a window. CheckTrigTIme places a frame in the event window,
 * counted in whole seconds, and CheckTrigTImeEx places it in the normal window, counted in
 * milliseconds. UpdateTrigger takes the next window from a ring list, and HandOverTrigger moves
 * the one trigger posted by gblSetNewTrigger into both lists, building each window from
 * g_usrcfg.preSec and postSec. Both checks read the global g_cur_time, so tests set it before
 * calling them, and the last test drives every call in the writer's order on a live stream.
 */
#include "recording/trigger.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "core/global.h"
#include "core/orlin.h"

namespace {

// Seconds and microseconds as one timeval; Tv(1000) is exactly 1000.000 s.
timeval Tv(time_t sec, suseconds_t usec = 0) {
    return timeval{sec, usec};
}

// Counts the entries waiting between tail and head of the ring. Adding TRIGGER_LIST_SIZE before
// the modulo keeps the count right once head has wrapped below tail: head 2 with tail on the last
// slot gives 3.
int Queued(const TriggerList_t& l) {
    return (l.head - l.tail + TRIGGER_LIST_SIZE) % TRIGGER_LIST_SIZE;
}

class TriggerTest : public ::testing::Test {
protected:
    // Each test starts from fresh global data, two empty lists and g_cur_time at 0, so no time or
    // queued trigger from an earlier test reaches a classification.
    void SetUp() override {
        InitGlobalData();
        InitTriggerList(&eventList_);
        InitTriggerList(&normalList_);
        g_cur_time = Tv(0);
    }
    // Builds a window through SetTrigger on a throwaway list and returns the slot it filled first,
    // so every field comes from the code under test. The event type, post type, value and level
    // are fixed; only the time, pre and post vary.
    Trigger_t Window(timeval t, int pre, int post) {
        TriggerList_t list;
        InitTriggerList(&list);
        SetTrigger(&list, t, 0x200, 1, 64, 2, pre, post);
        return list.Trigger[0];
    }
    TriggerList_t eventList_, normalList_;
};

TEST_F(TriggerTest, SetTriggerFillsTheWindow) {
    // A trigger at 1000.5 s with pre 10 and post 15 gives a start of 990.5 s and a stop of 1015.5
    // s; the microseconds carry through unchanged.
    const Trigger_t t = Window(Tv(1000, 500000), 10, 15);
    EXPECT_EQ(t.tvStart.tv_sec, 990);
    EXPECT_EQ(t.tvStart.tv_usec, 500000);
    EXPECT_EQ(t.tvTrigger.tv_sec, 1000);
    EXPECT_EQ(t.tvStop.tv_sec, 1015);
    EXPECT_EQ(t.tvStop.tv_usec, 500000);
    EXPECT_EQ(t.EventType, 0x200);
    EXPECT_EQ(t.postType, 1);
    EXPECT_EQ(t.triggerValue, 64);
    EXPECT_EQ(t.triggerLevel, 2);
}

// Frames against one trigger at 1000.500 s. The event window is whole
// seconds from tvStart to tvStop; the normal window is milliseconds from
// the trigger to tvStop.
TEST_F(TriggerTest, ClassificationTable) {
    // In the event column, 1 means before the trigger, 2 from it on, 3 not yet decided and 4 too
    // old, as the case names read. In the normal column, 2 means inside the normal window and 1
    // outside it. now is the second that g_cur_time is set to, always at .3 s.
    struct Case {
        const char* what;
        int pre, post;
        timeval frame;
        time_t now;
        int event, normal;
    };
    // Some boundaries: 990.0 s is still in the event window though tvStart is 990.5 s, because
    // that window counts whole seconds, and 1000.499999 s already counts as the trigger because
    // both checks compare milliseconds. Outside the window, the age is compared in whole seconds.
    // A frame at 989.9 s is 3 when now is 999 (999 − 989 = 10 ≤ 10) and 4 when now is 1000. With
    // pre 0, a frame at 1001 s is 3 when now is 1001 and 4 when now is 1002.
    const Case cases[] = {
        {"pre 0: earlier in the trigger's second", 0, 0, Tv(1000, 100000), 1000, 1, 1},
        {"pre 0: exactly at the trigger", 0, 0, Tv(1000, 500000), 1000, 2, 2},
        {"pre 0: within the trigger's millisecond", 0, 0, Tv(1000, 500900), 1000, 2, 2},
        {"pre 0: the next millisecond", 0, 0, Tv(1000, 501000), 1000, 2, 1},
        {"pre 0: the next second, live", 0, 0, Tv(1001, 0), 1001, 3, 1},
        {"pre 0: the next second, writer behind", 0, 0, Tv(1001, 0), 1002, 4, 1},
        {"first second of the window, before tvStart's microseconds", 10, 15, Tv(990, 0), 1000, 1,
         1},
        {"a millisecond before the trigger", 10, 15, Tv(1000, 499000), 1000, 1, 1},
        {"less than a millisecond before: the trigger's millisecond", 10, 15, Tv(1000, 499999),
         1000, 2, 2},
        {"exactly at tvStop", 10, 15, Tv(1015, 500000), 1015, 2, 2},
        {"after tvStop in its last second", 10, 15, Tv(1015, 900000), 1015, 2, 1},
        {"second after the window, live", 10, 15, Tv(1016, 0), 1016, 3, 1},
        {"before the window, within preSec of now", 10, 15, Tv(989, 900000), 999, 3, 1},
        {"before the window, older than preSec", 10, 15, Tv(989, 900000), 1000, 4, 1},
    };
    // Each case gets a fresh window, so only the frame and g_cur_time differ between cases. The
    // event check takes pre and post as arguments; the normal check takes only the window.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Trigger_t t = Window(Tv(1000, 500000), c.pre, c.post);
        g_cur_time = Tv(c.now, 300000);
        EXPECT_EQ(CheckTrigTIme(c.frame, &t, c.pre, c.post), c.event);
        EXPECT_EQ(CheckTrigTImeEx(c.frame, &t), c.normal);
    }
}

TEST_F(TriggerTest, WithoutATriggerFramesWaitForPreSecondsThenAreTooOld) {
    // With a zeroed trigger no window covers the frame, so the event check weighs only the frame's
    // age against preSec, in whole seconds: 2000 − 1990 = 10 is not yet, and 2000 − 1989 = 11 is
    // too old.
    const Trigger_t none{};
    g_cur_time = Tv(2000, 0);
    EXPECT_EQ(CheckTrigTIme(Tv(1990, 0), &none, 10, 15), TRIG_NOT_YET);
    EXPECT_EQ(CheckTrigTIme(Tv(1989, 999999), &none, 10, 15), TRIG_TOO_OLD);
    EXPECT_EQ(CheckTrigTImeEx(Tv(2000, 0), &none), 1);
}

// UpdateTrigger returns 1 when it replaced cur with a queued trigger, and 0 when it left cur as it
// was.
TEST_F(TriggerTest, UpdateTriggerChangesOverAtTheQueuedTriggerOrTheWindowEnd) {
    Trigger_t cur{};
    EXPECT_EQ(UpdateTrigger(&eventList_, &cur, Tv(999)), 0);  // nothing queued

    SetTrigger(&eventList_, Tv(1000, 500000), 0x200, 1, 64, 0, 10, 15);
    // From the zeroed start the first trigger takes over at once.
    EXPECT_EQ(UpdateTrigger(&eventList_, &cur, Tv(995)), 1);
    EXPECT_EQ(cur.tvTrigger.tv_sec, 1000);

    // A second trigger 5 s later takes over at its own time.
    SetTrigger(&eventList_, Tv(1005, 500000), 0x300, 0, 0x400, 0, 10, 15);
    // One millisecond before the queued trigger's own time, the current window stays. At 1005.5 s
    // it is replaced, and the new stop is 1005 + 15 = 1020 s.
    EXPECT_EQ(UpdateTrigger(&eventList_, &cur, Tv(1005, 499000)), 0);
    EXPECT_EQ(UpdateTrigger(&eventList_, &cur, Tv(1005, 500000)), 1);
    EXPECT_EQ(cur.triggerValue, 0x400);
    EXPECT_EQ(cur.tvStop.tv_sec, 1020);

    // A trigger queued after the window's end takes over at the end.
    SetTrigger(&eventList_, Tv(1040, 500000), 0x200, 1, 8, 0, 10, 15);
    // The queued 1040.5 s trigger is due later than the current stop of 1020.5 s, so the change
    // comes at the stop, 20 s before the trigger's own time.
    EXPECT_EQ(UpdateTrigger(&eventList_, &cur, Tv(1020, 499000)), 0);
    EXPECT_EQ(UpdateTrigger(&eventList_, &cur, Tv(1020, 500000)), 1);
    EXPECT_EQ(cur.triggerValue, 8);
    EXPECT_EQ(UpdateTrigger(&eventList_, &cur, Tv(1041)), 0);  // empty again
}

TEST_F(TriggerTest, AFullListRefusesTheHundredthTriggerAndTheOtherListStillTakesIt) {
    // 99 entries fill the event list; the hundredth is the mailbox trigger below.
    for (int i = 0; i < 99; ++i) SetTrigger(&eventList_, Tv(1000 + i), 0x200, 0, 64, 0, 10, 15);
    EXPECT_EQ(Queued(eventList_), 99);

    // HandOverTrigger builds both windows from these two settings.
    g_usrcfg.preSec = 10;
    g_usrcfg.postSec = 15;
    ASSERT_EQ(gblSetNewTrigger(Tv(2000), 0x300, 0x400, 0), 1);
    ::testing::internal::CaptureStderr();
    // The handover still returns 1. The event list refuses the trigger with a trace line and keeps
    // its 99 entries, while the normal list takes it.
    EXPECT_EQ(HandOverTrigger(&eventList_, &normalList_), 1);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("D__,WRITER__"), std::string::npos);
    EXPECT_NE(trace.find(": Trigger Queue is full\n"), std::string::npos);
    EXPECT_EQ(Queued(eventList_), 99);
    EXPECT_EQ(Queued(normalList_), 1);
}

TEST_F(TriggerTest, HandOverTakesTheMailboxIntoBothLists) {
    // With pre 15 and post 10 around 1000.25 s, both lists get a window from 985.25 s to 1010.25
    // s.
    g_usrcfg.preSec = 15;
    g_usrcfg.postSec = 10;
    // An empty mailbox hands over nothing and returns 0.
    EXPECT_EQ(HandOverTrigger(&eventList_, &normalList_), 0);
    EXPECT_EQ(Queued(eventList_), 0);

    ASSERT_EQ(gblSetNewTrigger(Tv(1000, 250000), 0x200, 16, 3), 1);
    EXPECT_EQ(HandOverTrigger(&eventList_, &normalList_), 1);
    // Handing over empties the mailbox, which is why the second handover at the end returns 0.
    EXPECT_EQ(gblCheckNewTrigger(), 0);
    for (const TriggerList_t* list : {&eventList_, &normalList_}) {
        ASSERT_EQ(Queued(*list), 1);
        // tail is the oldest entry, here the only one.
        const Trigger_t& t = list->Trigger[list->tail];
        EXPECT_EQ(t.tvStart.tv_sec, 985);
        EXPECT_EQ(t.tvStop.tv_sec, 1010);
        EXPECT_EQ(t.tvStop.tv_usec, 250000);
        EXPECT_EQ(t.EventType, 0x200);
        EXPECT_EQ(t.triggerValue, 16);
        EXPECT_EQ(t.postType, 1);
    }
    EXPECT_EQ(HandOverTrigger(&eventList_, &normalList_), 0);
}

// A live stream of 30 frames per second drained the way the writer drains
// it: triggers posted as time reaches them and handed over once per pass,
// the event stream keeping "not yet" frames, the normal stream classifying
// every frame at once. Triggers at 1000.5 s and 1005.5 s (the second in the
// first one's post window) and a lone one at 1060.5 s; preSec 10, postSec 15.
TEST_F(TriggerTest, LiveStreamWindowsWithOverlappingTriggers) {
    g_usrcfg.preSec = 10;
    g_usrcfg.postSec = 15;
    const std::vector<timeval> triggers = {Tv(1000, 500000), Tv(1005, 500000), Tv(1060, 500000)};
    size_t posted = 0;
    Trigger_t curEvent{}, curNormal{};
    std::deque<timeval> pending;
    std::vector<std::pair<timeval, int>> eventPhase, normalPhase;

    // 3600 frames, 33333 µs apart, starting at 950 s: two minutes at about 30 fps. g_cur_time
    // follows each frame, as a live writer's clock would.
    for (int64_t k = 0; k < 30 * 120; ++k) {
        const int64_t us = 950 * 1000000LL + k * 33333;
        const timeval frame = Tv(us / 1000000, us % 1000000);
        g_cur_time = frame;
        // DiffMs(a, b) >= 0 when b is at or after a, so a trigger is posted on the first frame
        // that reaches it, and at most one trigger is posted per frame.
        if (posted < triggers.size() && DiffMs(triggers[posted], frame) >= 0) {
            ASSERT_EQ(gblSetNewTrigger(triggers[posted], 0x200, 64, 0), 1);
            ++posted;
        }
        // The handover runs on every pass, though on most passes nothing has been posted.
        HandOverTrigger(&eventList_, &normalList_);

        // The normal stream asks for a change only once a frame reaches the current trigger, and
        // it classifies every frame at once.
        if (DiffMs(curNormal.tvTrigger, frame) >= 0) UpdateTrigger(&normalList_, &curNormal, frame);
        normalPhase.emplace_back(frame, CheckTrigTImeEx(frame, &curNormal));

        // The event stream queues each frame and drains from the front. A not-yet frame stops the
        // drain and waits, along with the frames behind it, until a later trigger or the passing
        // time decides it. Frames are therefore decided in order.
        pending.push_back(frame);
        while (!pending.empty()) {
            const timeval f = pending.front();
            if (DiffMs(curEvent.tvTrigger, f) >= 0) UpdateTrigger(&eventList_, &curEvent, f);
            const int phase = CheckTrigTIme(f, &curEvent, g_usrcfg.preSec, g_usrcfg.postSec);
            if (phase == TRIG_NOT_YET) break;
            eventPhase.emplace_back(f, phase);
            pending.pop_front();
        }
    }

    auto within = [](timeval f, time_t fromSec, time_t toSec) {
        return f.tv_sec >= fromSec && f.tv_sec <= toSec;
    };
    // Most frames must have been decided; a drain stuck on not yet would leave them pending and
    // fail this check.
    ASSERT_GT(eventPhase.size(), 30u * 100);
    for (const auto& [f, phase] : eventPhase) {
        // Event windows count whole seconds: 990 to 1020 for the first trigger, stretched by the
        // second one, and 1050 to 1075 for the lone trigger. Phases are measured against the first
        // trigger for the whole first span, because frames after the second trigger count as post
        // either way. Everything outside both spans is too old.
        int expected = TRIG_TOO_OLD;
        if (within(f, 990, 1020))
            expected = DiffMs(f, Tv(1000, 500000)) > 0 ? TRIG_PRE : TRIG_POST;
        else if (within(f, 1050, 1075))
            expected = DiffMs(f, Tv(1060, 500000)) > 0 ? TRIG_PRE : TRIG_POST;
        ASSERT_EQ(phase, expected) << "event frame " << f.tv_sec << "." << f.tv_usec;
    }
    for (const auto& [f, phase] : normalPhase) {
        // Normal windows count milliseconds from each trigger to its stop: 1000.5 to 1020.5 s,
        // with the second trigger extending the first, and 1060.5 to 1075.5 s.
        const bool post = (DiffMs(Tv(1000, 500000), f) >= 0 && DiffMs(f, Tv(1020, 500000)) >= 0) ||
                          (DiffMs(Tv(1060, 500000), f) >= 0 && DiffMs(f, Tv(1075, 500000)) >= 0);
        ASSERT_EQ(phase, post ? 2 : 1) << "normal frame " << f.tv_sec << "." << f.tv_usec;
    }
}

}  // namespace
