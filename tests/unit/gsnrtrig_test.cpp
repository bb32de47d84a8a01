/*
 * Unit tests for g-sensor trigger detection. Each axis keeps a ring of 100 samples, and its
 * truncated average is the reference each new sample is compared with. A rule counts runs of
 * deviations against a threshold and fires when a run fits its bounds, and a hit is posted as a
 * trigger with a value, a level and a time. Low-level tests drive one TRIGGER_CONTEXT set directly
 * through Put2CmpRingBuf and EvaluateTriggerSet. The DetectionTest fixture instead loads every set
 * from g_usrcfg with LoadTriggerSets and passes whole reads from a ReadStream, which also
 * time-stamps each sample, through EvaluateTriggers.
 */
#include "sensors/gsnrtrig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_io.h"
#include "core/orlin.h"
#include "gsnr_helpers.h"
#include "recording/writer.h"

namespace {

std::vector<Xyz> Rest(int n) { return Repeat(kRest, n); }
// Each sample is {x, y, z} in mG with Z held at 1000 and only X or Y moved; vectors are joined
// with + to chain phases of motion.
std::vector<Xyz> X(int mg, int n) { return Repeat({int16_t(mg), 0, 1000}, n); }
std::vector<Xyz> Y(int mg, int n) { return Repeat({0, int16_t(mg), 1000}, n); }

// Resets every global the detection path reads, so each test starts in recording mode 2 (the mode
// in which a hit posts directly) with simple level-1 rules, trigger events on and alarm output 1
// set to 5.
class DetectionTest : public BoardIoTest {
protected:
    void SetUp() override {
        BoardIoTest::SetUp();
        // UTC makes the "Trigger Time" line in the trace independent of the host's zone.
        setenv("TZ", "UTC", 1);
        tzset();
        SetDefaultParameter(&g_usrcfg);
        g_usrcfg.recMode = 2;
        g_usrcfg.accSen = 1;  // simple form, level 1: X 600 mG for 4 samples
        g_usrcfg.alarmOut1 = 5;
        g_usrcfg.useTriggerEvent = 1;
        // The simple table is a writable global; restoring it in TearDown keeps one test's changes
        // from reaching the next.
        savedSimple_ = DefaultTriggerConstant_Simple;
        gTriggerOn = 0;
        gRecMode = 0;
        g_hystMode = HYST_MODE_LOW;
        g_gpsSpeed = 0;
        g_normal_data_fp = nullptr;
        gbl.quit = 2;
    }
    void TearDown() override {
        DefaultTriggerConstant_Simple = savedSimple_;
        g_normal_data_fp = nullptr;
        BoardIoTest::TearDown();
    }

    // Loads the sets from the settings as the thread does on entering
    // record mode (usingHyst from gsSpeed, as at the thread's start).
    void load() {
        // A zeroed state keeps counts and rings from an earlier load in the same test from
        // carrying over.
        st_ = GSNR_TRIGGER_STATE{};
        st_.usingHyst = g_usrcfg.gsSpeed != 0;
        LoadTriggerSets(&st_);
    }
    // Feeds the samples read by read through the whole per-read detection.
    void feed(const std::vector<Xyz>& samples) {
        // reads() cuts the samples into reads of GSNR_SAMPLES_PER_READ, and each read goes through
        // EvaluateTriggers once.
        for (const gsnr_read_t& rd : stream_.reads(samples)) EvaluateTriggers(&st_, &rd);
    }
    // Counts shell commands that switch alarm output 1 on; the tests expect exactly one per hit.
    int alarmOnCommands() const {
        int n = 0;
        for (const std::string& c : ledCommands())
            n += c == "echo default-on > /sys/class/leds/alarmout1/trigger";
        return n;
    }

    TriggerTable savedSimple_;
    GSNR_TRIGGER_STATE st_;
    ReadStream stream_;
};

// A set of three empty rings of 100 with one rule switched on.
struct OneRule {
    TRIGGER_CONTEXT set[NUM_AXIS]{};
    OneRule(int axis, int kind, int16_t thr, int16_t min, int16_t max) {
        for (auto& c : set) c.RingBuf.bufSize = GSNR_RING_SIZE;
        set[axis].TriggerConstant[kind] = {thr, min, max, 0};
    }
};

// Result of FirstHit; the defaults (code 0, sample -1) mean that no rule fired.
struct Hit {
    int code = 0;
    int64_t sample = -1;  // index in the stream
    int count = 0;        // of the entry that fired
};

// Feeds samples to one set until the first hit.
Hit FirstHit(TRIGGER_CONTEXT* set, const std::vector<Xyz>& samples) {
    ReadStream s;
    int64_t first = 0;  // index of the read's first sample
    for (const gsnr_read_t& rd : s.reads(samples)) {
        int idx = 0;
        if (const int code = EvaluateTriggerSet(set, &rd, &idx)) {
            // Codes are kind * 10 + axis + 1, so 21 decodes to kind 2 on axis 0, and 2 decodes to
            // kind 0 on axis 1.
            const int kind = (code - 1) / 10, axis = (code - 1) % 10;
            // idx is the hit's position within this read; adding the read's first index gives its
            // index in the whole stream.
            return {code, first + idx, set[axis].TriggerConstant[kind].TriggerCount};
        }
        // Reads are of fixed size, so the next one starts GSNR_SAMPLES_PER_READ samples later.
        first += GSNR_SAMPLES_PER_READ;
    }
    return {};
}

// Checks which entries are on (nonzero threshold) for every level, axis and kind, then spot-checks
// exact values. The simple table holds only shock entries, whose equal min and max runs follow the
// per-axis runs 4, 7 and 2. In the low table, acceleration/braking 2 on X is on only below level
// index 6, and the high table never has it.
TEST(DetectionTables, HoldTheirKindsAxesAndValues) {
    for (int l = 0; l < NUM_DFT_TRG_LEVEL; ++l)
        for (int a = 0; a < NUM_AXIS; ++a)
            for (int k = 0; k < NUM_ACC; ++k) {
                SCOPED_TRACE(testing::Message() << "level " << l + 1 << " axis " << a << " kind " << k);
                const auto& s = DefaultTriggerConstant_Simple[l][a][k];
                const auto& lo = DefaultTriggerConstant_L[l][a][k];
                const auto& hi = DefaultTriggerConstant_H[l][a][k];
                EXPECT_EQ(s.threshold != 0, k == SHOCK);
                const bool lowOn = k == SHOCK || (a == AXIS_X && (k == ACCELBRAKE1 || (k == ACCELBRAKE2 && l < 6))) ||
                                   (a == AXIS_Y && k == STEERING);
                EXPECT_EQ(lo.threshold != 0, lowOn);
                EXPECT_EQ(hi.threshold != 0, lowOn && k != ACCELBRAKE2);
                const int16_t simpleRun[NUM_AXIS] = {4, 7, 2};
                if (k == SHOCK) {
                    EXPECT_EQ(s.accBoundMin, simpleRun[a]);
                    EXPECT_EQ(s.accBoundMax, s.accBoundMin);
                    // Shock entries in both speed tables take a single sample: the low table's max
                    // run and the high table's min run are 1.
                    EXPECT_EQ(lo.accBoundMax, 1);
                    EXPECT_EQ(hi.accBoundMin, 1);
                }
            }
    struct Spot {
        const TriggerTable* t;
        int level, axis, kind;
        TRIGGER_CONSTANT want;
    };
    const Spot spots[] = {
        {&DefaultTriggerConstant_Simple, 1, AXIS_Z, SHOCK, {800, 2, 2, 0}},
        {&DefaultTriggerConstant_Simple, 6, AXIS_Z, SHOCK, {300, 2, 2, 0}},
        {&DefaultTriggerConstant_Simple, 9, AXIS_X, SHOCK, {200, 4, 4, 0}},
        {&DefaultTriggerConstant_L, 1, AXIS_Z, SHOCK, {1050, 1, 1, 0}},
        {&DefaultTriggerConstant_L, 4, AXIS_X, ACCELBRAKE2, {410, 5, 7, 0}},
        {&DefaultTriggerConstant_L, 5, AXIS_Y, STEERING, {300, 20, 20, 0}},
        {&DefaultTriggerConstant_L, 7, AXIS_X, ACCELBRAKE1, {240, 10, 10, 0}},
        {&DefaultTriggerConstant_L, 9, AXIS_Y, SHOCK, {550, 1, 1, 0}},
        {&DefaultTriggerConstant_H, 1, AXIS_X, ACCELBRAKE1, {480, 10, 10, 0}},
        {&DefaultTriggerConstant_H, 6, AXIS_Y, STEERING, {320, 20, 20, 0}},
        {&DefaultTriggerConstant_H, 8, AXIS_Y, STEERING, {220, 15, 15, 0}},
        {&DefaultTriggerConstant_H, 9, AXIS_Z, SHOCK, {1050, 1, 1, 0}},
    };
    for (const Spot& p : spots) {
        // Spot levels are 1-based, while table rows are 0-based.
        const TRIGGER_CONSTANT& e = (*p.t)[size_t(p.level - 1)][size_t(p.axis)][size_t(p.kind)];
        EXPECT_EQ(e.threshold, p.want.threshold) << "level " << p.level;
        EXPECT_EQ(e.accBoundMin, p.want.accBoundMin) << "level " << p.level;
        EXPECT_EQ(e.accBoundMax, p.want.accBoundMax) << "level " << p.level;
    }
}

TEST(DetectionRing, FullOnTheHundredthSampleWithATruncatedAverage) {
    OneRule r(AXIS_X, SHOCK, 100, 1, 1);
    RING_BUF& ring = r.set[AXIS_X].RingBuf;
    ReadStream s;
    // Rest(99) gives eleven full reads of nine, and every sample of each read enters the ring in
    // turn.
    for (const gsnr_read_t& rd : s.reads(Rest(99))) {
        for (int i = 0; i < 9; ++i) Put2CmpRingBuf(r.set, &rd, i);
    }
    EXPECT_EQ(ring.bIsFull, 0);
    const gsnr_read_t last = s.next({{-150, 0, 1000}});
    Put2CmpRingBuf(r.set, &last, 0);
    // The 100th sample fills the ring and wraps bufIdx to 0; the 99 resting samples add nothing to
    // X's sum, which is therefore just -150.
    EXPECT_EQ(ring.bIsFull, 1);
    EXPECT_EQ(ring.bufIdx, 0);
    EXPECT_EQ(ring.bufSum, -150);
    EXPECT_EQ(ring.bufAvg, -1);  // -1.5 truncated toward zero
}

TEST(DetectionRing, NoRuleFiresBeforeTheRingHoldsAHundredSamples) {
    OneRule r(AXIS_X, SHOCK, 100, 1, 1);
    // The 100th sample is not tested (99 in the ring) but enters the average.
    const Hit h = FirstHit(r.set, Rest(99) + X(5000, 2));
    EXPECT_EQ(h.code, 1);
    // Sample 99 brings 5000 into the average (5000 / 100 = 50), and sample 100 then deviates 4950
    // from it, far above the threshold of 100.
    EXPECT_EQ(h.sample, 100);
}

// A sample counts when its deviation from the average before it is at least the threshold, in
// either direction. With min equal to max, the hit comes on the sample that completes the run.
// Otherwise it comes on the first quiet sample after a run within [min, max], and runs that grow
// too long start counting again.
TEST(CalcTrigger, RunLengthsOfEqualAndWindowBounds) {
    struct Case {
        const char* name;
        int16_t thr, min, max;
        std::vector<Xyz> run;  // after 100 resting samples; each sample
                               // moves the average by a hundredth of it
        int64_t hitAt;         // offset in `run`, -1 none
        int count;
    };
    // First case: 200 - 0 = 200 counts, then the averages 2, 4 and 7 leave deviations of 248, 246
    // and 243, so the 4th sample (offset 3) fires. In the 199 case, the averages 0, 2 and 5 give
    // 250, 248 and then 199, which breaks the run.
    const Case cases[] = {
        {"4/4 fires on the 4th deviating sample", 200, 4, 4, X(200, 1) + X(250, 3), 3, 4},
        {"a deviation below the average counts", 200, 4, 4, X(-250, 4), 3, 4},
        // The third sample lies 199 from the average of 5.
        {"199 mG restarts the run", 200, 4, 4, X(250, 2) + X(204, 1) + X(250, 4), 6, 4},
        {"5/7 fires on the quiet sample after 5", 500, 5, 7, X(600, 5) + Rest(1), 5, 5},
        {"... after 7", 500, 5, 7, X(600, 7) + Rest(1), 7, 7},
        {"a run of 4 is too short", 500, 5, 7, X(600, 4) + Rest(20), -1, 0},
        {"a run of 8 is too long", 500, 5, 7, X(600, 8) + Rest(20), -1, 0},
        {"a run of 13 counts again from the 9th", 500, 5, 7, X(600, 13) + Rest(1), 13, 5},
        // Each sample exactly 500 from the average before it (which moves by
        // 5 with each): a deviation equal to the threshold counts.
        {"5/7 counts a deviation of exactly the threshold", 500, 5, 7,
         X(500, 1) + X(505, 1) + X(510, 1) + X(515, 1) + X(520, 1) + Rest(1), 5, 5},
        {"an entry with a bound of 0 is off", 500, 0, 7, X(600, 6) + Rest(20), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneRule r(AXIS_X, ACCELBRAKE2, c.thr, c.min, c.max);
        const Hit h = FirstHit(r.set, Rest(100) + c.run);
        EXPECT_EQ(h.sample, c.hitAt < 0 ? -1 : 100 + c.hitAt);
        if (c.hitAt >= 0) {
            // 21 is ACCELBRAKE2 on X by the FirstHit decoding.
            EXPECT_EQ(h.code, 21);
            EXPECT_EQ(h.count, c.count);
        }
    }
}

TEST(CalcTrigger, KindOrderComesBeforeAxisOrderAndLaterEntriesAreNotTouched) {
    TRIGGER_CONTEXT set[NUM_AXIS]{};
    for (auto& c : set) c.RingBuf.bufSize = GSNR_RING_SIZE;
    // Every kind is loaded with the same arguments, so shock and acceleration/braking rules are
    // evaluated together on one sample.
    for (int kind = 0; kind < NUM_ACC; ++kind) SetTriggerContext(set, kind, 0, SPEED_MODE_LOW);
    // Acceleration/braking on X has counted 7 of its 8 when one sample also
    // shocks Y: the shock wins and the 8th is never counted.
    Hit h = FirstHit(set, Rest(100) + X(500, 7) + Repeat({500, 960, 1000}, 1));
    // Code 2 is shock on Y; evaluation stops there, leaving X's acceleration/braking count at 7.
    EXPECT_EQ(h.code, 2);
    EXPECT_EQ(set[AXIS_X].TriggerConstant[ACCELBRAKE1].TriggerCount, 7);

    TRIGGER_CONTEXT fresh[NUM_AXIS]{};
    for (auto& c : fresh) c.RingBuf.bufSize = GSNR_RING_SIZE;
    SetTriggerContext(fresh, SHOCK, 0, SPEED_MODE_LOW);
    // One sample is over the shock threshold on both X and Y at once.
    h = FirstHit(fresh, Rest(100) + Repeat({960, 960, 1000}, 1));
    EXPECT_EQ(h.code, 1);  // X before Y
}

// Bit 0 of accSen picks the simple form, and the bits above it give the level index.
TEST_F(DetectionTest, LoadingTracesTheSetsAndTakesTheSimpleLevelFromAccSen) {
    g_usrcfg.accSen = 1 | (4 << 1);  // simple form, level index 4
    testing::internal::CaptureStderr();
    load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountIn(err, "G-Sensor Trigger Simple Level (4, 4, 4)"), 1);
    EXPECT_EQ(CountIn(err, "@@@@@@ SIMPLE TRIGGER SETTING @@@@@@"), 1);
    EXPECT_EQ(CountIn(err, "@@ thresholdX[200:0:0:0], minX[4:0:0:0], maxX[4:0:0:0]"), 1);
    EXPECT_EQ(CountIn(err, "@@ thresholdX[750:330:380:0], minX[1:8:5:0], maxX[1:8:7:0]"), 1);
    EXPECT_EQ(CountIn(err, "@@ thresholdY[1150:0:0:340], minY[1:0:0:20], maxY[1:0:0:20]"), 1);
    // Even in simple form, the high-speed set gets rings of 100.
    for (int a = 0; a < NUM_AXIS; ++a) EXPECT_EQ(st_.TriggerContext_H[a].RingBuf.bufSize, 100);
}

TEST_F(DetectionTest, HitSwitchesAlarmOnPostsAndStartsTheSetAgain) {
    load();  // defaults: simple form, level 1 (X 600 for 4 samples)
    // 108 resting samples fill the rings and keep reads aligned at nine samples.
    feed(Rest(108));
    // One read holds four 700 mG samples, then five of -5000; the averages before the 700s are 0,
    // 7, 14 and 21, so index 3 deviates 700 - 21 = 679 mG and fires, as the trace shows.
    const gsnr_read_t rd = stream_.next(X(700, 4) + X(-5000, 5));
    testing::internal::CaptureStderr();
    EvaluateTriggers(&st_, &rd);
    const std::string err = testing::internal::GetCapturedStderr();
    int value = 0, level = 0;
    timeval t{};
    ASSERT_TRUE(TakeGsensorTrigger(&value, &level, &t));
    // 64 is the value posted for a shock; the cases below expect 16 for acceleration/braking and 8
    // for steering.
    EXPECT_EQ(value, 64);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(t.tv_sec, rd.timeStamp[3].tv_sec);  // the hit sample's time
    EXPECT_EQ(t.tv_usec, rd.timeStamp[3].tv_usec);
    timeval prev{};
    // The hit's time also becomes the previous trigger time, which the one-per-second rule checks.
    gblGetPrevTriggerTime(&prev);
    EXPECT_EQ(prev.tv_usec, t.tv_usec);
    EXPECT_EQ(gTriggerOn.load(), 1);
    EXPECT_EQ(alarmOnCommands(), 1);
    EXPECT_EQ(gblGetAlarm1On(), 1);
    EXPECT_EQ(CountIn(err, "Trigger Detected [X_AXIS-SHOCK] : TriggerCount(4), diff: 679mG"), 1);
    EXPECT_EQ(CountIn(err, "[SIMPLE MODE] SHOCK : detectTriggerCount X:4 Y:0 Z:0"), 1);
    EXPECT_EQ(CountIn(err, "Trigger Time: 12:00:00"), 1);
    EXPECT_EQ(CountIn(err, "@@@@@@@@@@@@@@@@ ALARM 1 OUT ON"), 1);
    // The hit sample and the rest of the read stayed out; the rings start
    // again and need 100 new samples (the -5000 samples never entered).
    for (int a = 0; a < NUM_AXIS; ++a) {
        EXPECT_EQ(st_.TriggerContext_Simple[a].RingBuf.bIsFull, 0);
        EXPECT_EQ(st_.TriggerContext_Simple[a].RingBuf.bufIdx, 0);
        EXPECT_EQ(st_.TriggerContext_Simple[a].TriggerConstant[SHOCK].TriggerCount, 0);
    }
    // 99 fresh samples still leave the ring one short of full.
    feed(Rest(99));
    EXPECT_EQ(st_.TriggerContext_Simple[AXIS_X].RingBuf.bIsFull, 0);
}

TEST_F(DetectionTest, PostingRules) {
    struct Case {
        const char* name;
        int recMode;
        bool pending, sameSecond, normalFull, normalOpen, parking;
        bool posted;
    };
    const Case cases[] = {
        {"event mode posts", 2, false, false, false, false, false, true},
        {"a pending trigger is never replaced", 2, true, false, false, false, false, false},
        {"one trigger per second", 2, false, true, false, false, false, false},
        {"dual mode needs an open normal file", 3, false, false, false, false, false, false},
        {"... or a full normal folder", 3, false, false, true, false, false, true},
        {"... open normal file", 3, false, false, false, true, false, true},
        {"a posted trigger ends parking", 2, false, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from cleared globals and a cleared shell log, so triggers and alarm
        // commands from earlier cases are not counted.
        InitGlobalData();
        gbl.quit = 2;
        vboard::ClearShellLog();
        gTriggerOn = 0;
        g_usrcfg.recMode = c.recMode;
        g_usrcfg.parking_mode = c.parking ? 1 : 0;
        gRecMode = c.parking ? 1 : 0;
        gblSetNormalFull(c.normalFull);
        static REC_STREAM* const kOpen = reinterpret_cast<REC_STREAM*>(16);
        g_normal_data_fp = c.normalOpen ? kOpen : nullptr;
        load();
        feed(Rest(100));
        const gsnr_read_t rd = stream_.next(X(700, 4));
        const timeval hit{rd.timeStamp[3].tv_sec, rd.timeStamp[3].tv_usec};
        const timeval other{hit.tv_sec - 5, 0};
        // A trigger already waiting, with value 0x300, must survive: TakeGsensorTrigger then
        // returns it rather than 64.
        if (c.pending) gblSetNewTrigger(other, 0x300, 0x400, 0);
        // In the same-second case, the previous trigger time falls in the hit's second, so the hit
        // is not posted; the other cases use a time 5 s earlier.
        const timeval prev = c.sameSecond ? timeval{hit.tv_sec, 0} : other;
        gblSetPrevTriggerTime(prev);
        EvaluateTriggers(&st_, &rd);

        timeval t{}, prevAfter{};
        int value = 0;
        const bool got = TakeGsensorTrigger(&value, nullptr, &t);
        gblGetPrevTriggerTime(&prevAfter);
        EXPECT_EQ(got && value == 64, c.posted);
        EXPECT_EQ(gTriggerOn.load(), c.posted ? 1 : 0);
        // When nothing is posted, the previous trigger time stays as set before the hit.
        EXPECT_EQ(board::toUs(prevAfter), board::toUs(c.posted ? hit : prev));
        // Parking (gRecMode 1) ends only when a trigger is actually posted.
        EXPECT_EQ(gRecMode.load(), c.parking && !c.posted ? 1 : 0);
        EXPECT_EQ(alarmOnCommands(), 1) << "alarm output 1 goes on for every hit";
        // The ring restarts on every hit, whether or not it was posted.
        EXPECT_EQ(st_.TriggerContext_Simple[AXIS_X].RingBuf.bIsFull, 0);
    }
}

TEST_F(DetectionTest, ValuesAndLevelsPostedByKind) {
    struct Case {
        const char* name;
        int accSen, accSenX, accSenY, accSenZ, gsSpeed;
        std::vector<Xyz> motion;
        int value, level;
    };
    const Case cases[] = {
        // Simple form level 9 (bits 1..4 = 9): looked up as level 5 (X 200
        // for 4) but posted as level 10.
        {"simple level out of the table", 0x13, 4, 4, 4, 0, X(250, 4), 64, 10},
        {"shock, low speed level 3", 0, 2, 3, 6, 1, X(900, 1), 64, 3},
        {"acceleration/braking 1, level 4", 0, 2, 3, 6, 1, X(400, 8), 16, 4},
        {"acceleration/braking 2, level 4", 0, 2, 3, 6, 1, X(450, 5) + Rest(1), 16, 4},
        {"steering, level 7", 0, 2, 3, 6, 1, Y(300, 20), 8, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitGlobalData();
        gbl.quit = 2;
        g_usrcfg.accSen = c.accSen;
        g_usrcfg.accSenX = c.accSenX;
        g_usrcfg.accSenY = c.accSenY;
        g_usrcfg.accSenZ = c.accSenZ;
        g_usrcfg.gsSpeed = c.gsSpeed;
        load();
        feed(Rest(100) + c.motion);
        int value = 0, level = 0;
        ASSERT_TRUE(TakeGsensorTrigger(&value, &level));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(level, c.level);
    }
}

// With gsSpeed on, g_hystMode chooses which speed set may post a hit, while both sets keep taking
// in every sample.
TEST_F(DetectionTest, OnlyTheSetOfTheSpeedClassActsAndBothSeeEverySample) {
    g_usrcfg.accSen = 0;
    g_usrcfg.accSenX = g_usrcfg.accSenY = g_usrcfg.accSenZ = 0;
    g_usrcfg.gsSpeed = 1;
    g_gpsSpeed = 25;
    load();
    feed(Rest(108));
    const auto idx = [](const TRIGGER_CONTEXT* set) { return int(set[AXIS_X].RingBuf.bufIdx); };

    // Low class, a shock only the low-speed set sees (950 < 1000 < 1350).
    g_hystMode = HYST_MODE_LOW;
    int hBefore = idx(st_.TriggerContext_H);
    gsnr_read_t rd = stream_.next(Rest(4) + X(1000, 1));
    EvaluateTriggers(&st_, &rd);
    EXPECT_TRUE(TakeGsensorTrigger());
    EXPECT_EQ(st_.TriggerContext_L[AXIS_X].RingBuf.bIsFull, 0);
    EXPECT_EQ(idx(st_.TriggerContext_H), (hBefore + 9) % 100) << "the other set gets all nine";

    // High class: the low set's hit only clears its counts, its rings stay.
    stream_.jumpTo({rd.timeStamp[0].tv_sec + 2, 0});
    feed(Rest(108));
    g_hystMode = HYST_MODE_HIGH;
    rd = stream_.next(X(1000, 1));
    EvaluateTriggers(&st_, &rd);
    EXPECT_FALSE(gblCheckNewTrigger());
    EXPECT_EQ(st_.TriggerContext_L[AXIS_X].RingBuf.bIsFull, 1);

    // High class and a shock both sets see: only the high set posts.
    testing::internal::CaptureStderr();
    rd = stream_.next(X(1400, 1));
    EvaluateTriggers(&st_, &rd);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(TakeGsensorTrigger());
    // The high-speed trace line carries g_gpsSpeed (25) in its label.
    EXPECT_EQ(CountIn(err, "[HIGH_SPEED: 25KM] SHOCK : detectTriggerCount X:1 Y:0 Z:0"), 1);
    EXPECT_EQ(CountIn(err, "LOW_SPEED"), 0);
    EXPECT_EQ(st_.TriggerContext_L[AXIS_X].RingBuf.bIsFull, 1);
    EXPECT_EQ(st_.TriggerContext_H[AXIS_X].RingBuf.bIsFull, 0);

    // Low class again: a shock beyond the high threshold posts only once, by
    // the low set; the high set's rings stay full.
    stream_.jumpTo({rd.timeStamp[0].tv_sec + 2, 0});
    feed(Rest(108));
    g_hystMode = HYST_MODE_LOW;
    rd = stream_.next(X(1400, 1));
    EvaluateTriggers(&st_, &rd);
    EXPECT_TRUE(TakeGsensorTrigger());
    EXPECT_EQ(st_.TriggerContext_H[AXIS_X].RingBuf.bIsFull, 1);
    EXPECT_EQ(st_.TriggerContext_H[AXIS_X].TriggerConstant[SHOCK].TriggerCount, 0);
}

TEST_F(DetectionTest, CustomShockRulesReplaceLevelOneAndSwitchOffUnusableValues) {
    g_usrcfg.gsCustom = 1;
    g_usrcfg.gsSpeed = 1;  // ignored with custom rules
    g_usrcfg.threshold_x = 250;
    g_usrcfg.hz_x = 3;
    g_usrcfg.threshold_y = 300;
    g_usrcfg.hz_y = 40000;  // -25536 in 16 bits
    g_usrcfg.threshold_z = -5;
    g_usrcfg.hz_z = 2;
    testing::internal::CaptureStderr();
    load();
    const std::string err = testing::internal::GetCapturedStderr();
    // Custom rules turn the speed classes off: usingHyst stays 0 even with gsSpeed 1.
    EXPECT_EQ(st_.usingHyst, 0);
    EXPECT_EQ(CountIn(err, "Custom Y_AXIS threshold 300, run 40000 out of range: entry off"), 1);
    EXPECT_EQ(CountIn(err, "Custom Z_AXIS threshold -5, run 2 out of range: entry off"), 1);
    // Y and Z stay quiet whatever they read; X fires on its third sample.
    feed(Rest(100) + Repeat({0, 9000, -9000}, 30));
    EXPECT_FALSE(gblCheckNewTrigger());
    stream_.jumpTo({1367409700, 0});
    // Three samples of 260 against averages of 0, 2 and 5 deviate by 260, 258 and 255, all at
    // least 250, so the run of 3 completes on the third.
    feed(X(260, 3));
    int value = 0, level = 0;
    ASSERT_TRUE(TakeGsensorTrigger(&value, &level));
    EXPECT_EQ(value, 64);
    EXPECT_EQ(level, 1);
}

}  // namespace
