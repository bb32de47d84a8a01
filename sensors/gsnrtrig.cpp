// Builds three sensitivity tables at compile time and loads them into per-axis trigger sets from
// the user settings, then detects G-sensor events. Each sample is compared with the running
// average of its axis ring. LoadTriggerSets must run before EvaluateTriggers, because it zeroes
// the rings and counts and chooses the levels. Custom shock values are written into the writable
// Simple table's level-1 row first. EvaluateTriggers hands each read to EvaluateTriggerSet, which
// tests a sample with CalcTrigger before Put2CmpRingBuf adds it. The first hit goes to
// ActOnTrigger, which drives alarm output 1, may post to the gbl trigger mailbox, and restarts
// that set.
#define TRACE_TAG "GSNR____"
#include "sensors/gsnrtrig.h"

#include <cstdlib>
#include <ctime>

#include "board/trace.h"
#include "core/buzled.h"
#include "core/global.h"
#include "core/orlin.h"
#include "recording/writer.h"

namespace {

// ---------------------------------------------------------------------------
// The tables, as rows per level.

struct Rule {
    // One entry's deviation threshold and run bounds; kOff sets all three to zero, and CalcTrigger
    // skips any entry with a zero among them.
    int16_t threshold, min, max;
};
constexpr Rule kOff{0, 0, 0};

// Simple: shock only, the same run length per axis at every level.
struct SimpleRow {
    int16_t x, y, z;
};
// One row per level from level 0 up; thresholds fall as the level rises, so X needs 600 at level 0
// but 200 from level 4 on.
constexpr SimpleRow kSimpleShock[NUM_DFT_TRG_LEVEL] = {
    {600, 600, 800}, {500, 500, 700}, {400, 400, 600}, {300, 300, 500}, {200, 200, 400},
    {200, 200, 300}, {200, 200, 200}, {200, 200, 200}, {200, 200, 200},
};
// Each axis uses equal bounds, so the Simple shock fires after a run of 4 samples on X, 7 on Y and
// 2 on Z.
constexpr int16_t kSimpleRun[NUM_AXIS] = {4, 7, 2};

// Speed sets: shock on X, Y and Z (one sample), acceleration/braking on X,
// steering on Y.
struct SpeedRow {
    int16_t shockX, shockY, shockZ;
    Rule accelBrake1, accelBrake2, steering;
};
// Only accelBrake2 has unequal bounds (5..7), and it is switched off with kOff from the row at
// index 6 onward.
constexpr SpeedRow kLowSpeed[NUM_DFT_TRG_LEVEL] = {
    {950, 950, 1050, {450, 8, 8}, {500, 5, 7}, {350, 15, 15}},
    {900, 900, 1000, {420, 8, 8}, {470, 5, 7}, {340, 15, 15}},
    {850, 850, 950, {390, 8, 8}, {440, 5, 7}, {320, 15, 15}},
    {800, 800, 900, {360, 8, 8}, {410, 5, 7}, {310, 15, 15}},
    {750, 750, 850, {330, 8, 8}, {380, 5, 7}, {300, 20, 20}},
    {700, 700, 800, {310, 8, 8}, {360, 5, 7}, {280, 20, 20}},
    {650, 650, 750, {240, 10, 10}, kOff, {230, 20, 20}},
    {600, 600, 700, {190, 10, 10}, kOff, {190, 15, 15}},
    {550, 550, 650, {170, 10, 10}, kOff, {170, 15, 15}},
};
constexpr SpeedRow kHighSpeed[NUM_DFT_TRG_LEVEL] = {
    {1350, 1350, 1450, {480, 10, 10}, kOff, {420, 15, 15}},
    {1300, 1300, 1400, {450, 10, 10}, kOff, {410, 15, 15}},
    {1250, 1250, 1350, {420, 10, 10}, kOff, {380, 15, 15}},
    {1200, 1200, 1300, {390, 10, 10}, kOff, {370, 15, 15}},
    {1150, 1150, 1250, {360, 10, 10}, kOff, {340, 20, 20}},
    {1100, 1100, 1200, {340, 10, 10}, kOff, {320, 20, 20}},
    {1050, 1050, 1150, {270, 10, 10}, kOff, {270, 20, 20}},
    {1000, 1000, 1100, {190, 10, 10}, kOff, {220, 15, 15}},
    {950, 950, 1050, {170, 10, 10}, kOff, {200, 15, 15}},
};

// The run count of every table entry starts at 0.
constexpr TRIGGER_CONSTANT Entry(Rule r) { return {r.threshold, r.min, r.max, 0}; }

// Only SHOCK entries are filled; the other kinds stay zero from t{} and so never fire in Simple
// mode.
constexpr TriggerTable SimpleTable() {
    TriggerTable t{};
    for (int l = 0; l < NUM_DFT_TRG_LEVEL; ++l) {
        const int16_t thr[NUM_AXIS] = {kSimpleShock[l].x, kSimpleShock[l].y, kSimpleShock[l].z};
        for (int a = 0; a < NUM_AXIS; ++a)
            t[l][a][SHOCK] = Entry({thr[a], kSimpleRun[a], kSimpleRun[a]});
    }
    return t;
}

// Shock needs a single deviating sample (bounds 1,1). Acceleration and braking are set only on X
// and steering only on Y; every other axis and kind pair stays zero and off.
constexpr TriggerTable SpeedTable(const SpeedRow (&rows)[NUM_DFT_TRG_LEVEL]) {
    TriggerTable t{};
    for (int l = 0; l < NUM_DFT_TRG_LEVEL; ++l) {
        const SpeedRow& r = rows[l];
        t[l][AXIS_X][SHOCK] = Entry({r.shockX, 1, 1});
        t[l][AXIS_Y][SHOCK] = Entry({r.shockY, 1, 1});
        t[l][AXIS_Z][SHOCK] = Entry({r.shockZ, 1, 1});
        t[l][AXIS_X][ACCELBRAKE1] = Entry(r.accelBrake1);
        t[l][AXIS_X][ACCELBRAKE2] = Entry(r.accelBrake2);
        t[l][AXIS_Y][STEERING] = Entry(r.steering);
    }
    return t;
}

// Alarm output 1 switched on (AlarmOut's output and value).
constexpr int ALARM_1 = 0;
constexpr int NORMAL_CLOSE = 0;

// The recMode value under which ActOnTrigger also requires normal recording to be ready before
// posting.
constexpr int kRecModeDual = 3;

const char* const kAxisName[NUM_AXIS] = {"X_AXIS", "Y_AXIS", "Z_AXIS"};
const char* const kKindName[NUM_ACC] = {"SHOCK", "ACCEL_BRAKE1", "ACCEL_BRAKE2", "STEERING"};
const char* const kKindText[NUM_ACC] = {"SHOCK", "ACCEL BRAKE 1", "ACCEL BRAKE 2", "STEERING"};

bool ValidLevel(int level) { return level >= 0 && level < NUM_DFT_TRG_LEVEL; }

// Clears only the index and the full flag. Old samples stay in Buf, but CalcTrigger ignores the
// ring until bufSize new samples have overwritten them.
void EmptyRings(TRIGGER_CONTEXT* set) {
    for (int a = 0; a < NUM_AXIS; ++a) {
        set[a].RingBuf.bIsFull = 0;
        set[a].RingBuf.bufIdx = 0;
    }
}

// The custom shock rule of one axis in the Simple table's level 1. Values
// that are zero or negative in 16 bits (a large or negative setting) switch
// the entry off, as a 0 in the table does, instead of firing on every sample.
void SetCustomShock(int axis, int32_t threshold, int32_t run) {
    const int16_t thr = int16_t(threshold), len = int16_t(run);
    TRIGGER_CONSTANT& e = DefaultTriggerConstant_Simple[DFT_TRG_LEVEL_1][axis][SHOCK];
    if (thr <= 0 || len <= 0) {
        DBG("Custom %s threshold %d, run %d out of range: entry off\n", kAxisName[axis],
            int(threshold), int(run));
        e = Entry(kOff);
        return;
    }
    e = Entry({thr, len, len});
}

void PrintSet(const char* heading, const TRIGGER_CONTEXT* set) {
    DBG("%s\n", heading);
    for (int a = 0; a < NUM_AXIS; ++a) {
        const TRIGGER_CONSTANT* c = set[a].TriggerConstant;
        const char n = char('X' + a);
        DBG("@@ threshold%c[%d:%d:%d:%d], min%c[%d:%d:%d:%d], max%c[%d:%d:%d:%d]\n", n,
            c[0].threshold, c[1].threshold, c[2].threshold, c[3].threshold, n, c[0].accBoundMin,
            c[1].accBoundMin, c[2].accBoundMin, c[3].accBoundMin, n, c[0].accBoundMax,
            c[1].accBoundMax, c[2].accBoundMax, c[3].accBoundMax);
    }
}

}  // namespace

// Not const, so SetCustomShock can overwrite entries after static initialisation.
TriggerTable DefaultTriggerConstant_Simple = SimpleTable();
const TriggerTable DefaultTriggerConstant_L = SpeedTable(kLowSpeed);
const TriggerTable DefaultTriggerConstant_H = SpeedTable(kHighSpeed);

int SetTriggerContext(TRIGGER_CONTEXT* pTriggerContext, int iAcc, int level, int speedMode) {
    if (!ValidLevel(level)) {
        DBG("Trigger Level is out of bound %d.. set default\n", level);
        // For example, level 12 or -1 reads the DFT_TRG_LEVEL_5 row; the caller's level variable
        // is not changed.
        level = DFT_TRG_LEVEL_5;
    }
    const TriggerTable& table = speedMode == SPEED_MODE_SIMPLE ? DefaultTriggerConstant_Simple
                                : speedMode == SPEED_MODE_LOW  ? DefaultTriggerConstant_L
                                                               : DefaultTriggerConstant_H;
    for (int a = 0; a < NUM_AXIS; ++a) {
        TRIGGER_CONSTANT& e = pTriggerContext[a].TriggerConstant[iAcc];
        const TRIGGER_CONSTANT& t = table[level][a][iAcc];
        e.threshold = t.threshold;
        e.accBoundMin = t.accBoundMin;
        e.accBoundMax = t.accBoundMax;
    }
    return 0;
}

int PrintTriggerContext(const TRIGGER_CONTEXT* simple, const TRIGGER_CONTEXT* low,
                        const TRIGGER_CONTEXT* high) {
    PrintSet("@@@@@@ SIMPLE TRIGGER SETTING @@@@@@", simple);
    PrintSet("@@@@@@ LOW SPEED TRIGGER SETTING @@@@@@", low);
    PrintSet("@@@@@@ HIGH SPEED TRIGGER SETTING @@@@@@", high);
    return 0;
}

void LoadTriggerSets(GSNR_TRIGGER_STATE* st) {
    const UserConfig& c = g_usrcfg;
    if (c.accSen & 1) {  // the simple form: one level for every kind
        // Bits 1..4 carry the level, so accSen 0x09 gives (9>>1)&0xF = 4. A value above the
        // table's range is replaced later by SetTriggerContext's fallback.
        st->xLevel = st->yLevel = st->zLevel = (c.accSen >> 1) & 0xF;
        DBG("G-Sensor Trigger Simple Level (%d, %d, %d)\n", st->xLevel, st->yLevel, st->zLevel);
    } else {
        st->xLevel = ValidLevel(c.accSenX) ? c.accSenX : DFT_TRG_LEVEL_5;
        st->yLevel = ValidLevel(c.accSenY) ? c.accSenY : DFT_TRG_LEVEL_5;
        st->zLevel = ValidLevel(c.accSenZ) ? c.accSenZ : DFT_TRG_LEVEL_5;
        DBG("G-Sensor Trigger User Level (%d, %d, %d)\n", st->xLevel, st->yLevel, st->zLevel);
    }
    // Zeroes rings, rules and run counts of all three sets before anything is loaded.
    for (TRIGGER_CONTEXT* set : {st->TriggerContext_Simple, st->TriggerContext_L, st->TriggerContext_H})
        for (int a = 0; a < NUM_AXIS; ++a) set[a] = TRIGGER_CONTEXT{};
    if (c.gsCustom != 0) {
        st->usingHyst = 0;
        // Custom mode forces the Simple set (usingHyst 0) and level 1, the row that SetCustomShock
        // overwrites.
        st->xLevel = st->yLevel = st->zLevel = DFT_TRG_LEVEL_1;
        SetCustomShock(AXIS_X, c.threshold_x, c.hz_x);
        SetCustomShock(AXIS_Y, c.threshold_y, c.hz_y);
        SetCustomShock(AXIS_Z, c.threshold_z, c.hz_z);
    }
    const int mode[3] = {SPEED_MODE_SIMPLE, SPEED_MODE_LOW, SPEED_MODE_HIGH};
    TRIGGER_CONTEXT* sets[3] = {st->TriggerContext_Simple, st->TriggerContext_L, st->TriggerContext_H};
    // All three sets are loaded even though only some are evaluated. The level fields are per
    // kind, not per axis: xLevel feeds shock, yLevel both acceleration/braking kinds, zLevel
    // steering.
    for (int s = 0; s < 3; ++s) {
        for (int a = 0; a < NUM_AXIS; ++a) sets[s][a].RingBuf.bufSize = GSNR_RING_SIZE;
        SetTriggerContext(sets[s], SHOCK, st->xLevel, mode[s]);
        SetTriggerContext(sets[s], ACCELBRAKE1, st->yLevel, mode[s]);
        SetTriggerContext(sets[s], ACCELBRAKE2, st->yLevel, mode[s]);
        SetTriggerContext(sets[s], STEERING, st->zLevel, mode[s]);
    }
    PrintTriggerContext(st->TriggerContext_Simple, st->TriggerContext_L, st->TriggerContext_H);
}

// Recomputes over all bufSize slots on each call. With 100 int16_t samples the int32_t sum cannot
// overflow.
int UpdateBufSum(RING_BUF* ring) {
    int32_t sum = 0;
    for (int i = 0; i < ring->bufSize; ++i) sum += ring->Buf[i];
    ring->bufSum = sum;
    return sum;
}

int16_t UpdateBufAvg(RING_BUF* ring) {
    // Integer division truncates toward zero, so a sum of -150 gives an average of -1.
    ring->bufAvg = ring->bufSize ? int16_t(ring->bufSum / ring->bufSize) : 0;
    return ring->bufAvg;
}

int Put2CmpRingBuf(TRIGGER_CONTEXT* set, const gsnr_read_t* newVal, int gIndex) {
    for (int a = 0; a < NUM_AXIS; ++a) {
        RING_BUF& r = set[a].RingBuf;
        // The 100th write wraps bufIdx to 0 and sets bIsFull. From then on the sum and average
        // include the newest sample, so the next sample is measured against the previous 100.
        r.Buf[r.bufIdx] = GSnrValue(newVal, a, gIndex);
        const int next = r.bufIdx + 1;
        if (next >= r.bufSize) {
            r.bufIdx = 0;
            r.bIsFull = 1;
        } else {
            r.bufIdx = uint8_t(next);
        }
        if (r.bIsFull) {
            UpdateBufSum(&r);
            UpdateBufAvg(&r);
        }
    }
    return 0;
}

int CalcTrigger(TRIGGER_CONTEXT* set, const gsnr_read_t* newVal, int newValIdx) {
    for (int kind = 0; kind < NUM_ACC; ++kind) {
        for (int a = 0; a < NUM_AXIS; ++a) {
            TRIGGER_CONSTANT& e = set[a].TriggerConstant[kind];
            const RING_BUF& r = set[a].RingBuf;
            // Skipped while the ring is still filling after it was emptied, or when the entry is
            // off.
            if (!r.bIsFull || e.threshold == 0 || e.accBoundMin == 0 || e.accBoundMax == 0)
                continue;
            // The average does not hold this sample yet.
            const int diff = std::abs(int(GSnrValue(newVal, a, newValIdx)) - int(r.bufAvg));
            // Example with the Simple X shock (run 4): four consecutive samples at or above the
            // threshold fire on the fourth. Any sample below it resets the count.
            if (e.accBoundMin == e.accBoundMax) {  // a run of at least max samples
                if (diff < e.threshold) {
                    e.TriggerCount = 0;
                    continue;
                }
                if (++e.TriggerCount >= e.accBoundMax) {
                    DBG("Trigger Detected [%s-%s] : TriggerCount(%d), diff: %dmG\n", kAxisName[a],
                        kKindName[kind], int(e.TriggerCount), diff);
                    // Axis index 1 with kind index 3 gives 1 + 1 + 30 = 32; ActOnTrigger recovers
                    // the kind as (32 - 1) / 10 = 3.
                    return 1 + a + 10 * kind;
                }
            } else if (diff >= e.threshold) {  // a run that ends within min..max
                // Example with bounds 5..7: a run reaching 8 samples is too long and restarts at
                // 0. A run of 5 to 7 fires on the first sample below the threshold; a shorter run
                // resets.
                if (++e.TriggerCount > e.accBoundMax) e.TriggerCount = 0;
            } else if (e.TriggerCount >= e.accBoundMin) {
                DBG("Trigger Detected [%s-%s] : TriggerCount(%d)\n", kAxisName[a], kKindName[kind],
                    int(e.TriggerCount));
                return 1 + a + 10 * kind;
            } else {
                e.TriggerCount = 0;
            }
        }
    }
    return 0;
}

int EvaluateTriggerSet(TRIGGER_CONTEXT* set, const gsnr_read_t* rd, int* hitIdx) {
    // Samples before the hit have already been added to the rings; this keeps the hit's own
    // deviation out of the average it was measured against.
    for (int i = 0; i < GSNR_SAMPLES_PER_READ; ++i) {
        if (const int code = CalcTrigger(set, rd, i)) {
            *hitIdx = i;  // this sample and the rest of the read stay out of the rings
            return code;
        }
        Put2CmpRingBuf(set, rd, i);
    }
    return 0;
}

void ClearTriggerCounts(TRIGGER_CONTEXT* set) {
    for (int a = 0; a < NUM_AXIS; ++a)
        for (TRIGGER_CONSTANT& e : set[a].TriggerConstant) e.TriggerCount = 0;
}

int ActOnTrigger(GSNR_TRIGGER_STATE* st, TRIGGER_CONTEXT* set, int speedMode, unsigned speedKmh,
                 int code, const gsnr_read_t* rd, int hitIdx) {
    // Inverts the code built in CalcTrigger; the axis term 1..3 never reaches 10, so it cannot
    // change the kind.
    const int kind = (code - 1) / 10;
    // The output goes on for every hit, posted or not.
    if (g_usrcfg.alarmOut1 != 0 && gblGetAlarm1On() == 0) {
        gblSetAlarm1On(1);
        AlarmOut(ALARM_1, NORMAL_CLOSE);
        DBG("@@@@@@@@@@@@@@@@ ALARM 1 OUT ON\n");
    }
    // The reported level is one-based, from the level field of the hit's kind.
    if (kind == SHOCK) {
        st->triggerValue = 64;
        st->triggerLevel = st->xLevel + 1;
    } else if (kind == STEERING) {
        st->triggerValue = 8;
        st->triggerLevel = st->zLevel + 1;
    } else {
        st->triggerValue = 16;
        st->triggerLevel = st->yLevel + 1;
    }
    const int cx = set[AXIS_X].TriggerConstant[kind].TriggerCount;
    const int cy = set[AXIS_Y].TriggerConstant[kind].TriggerCount;
    const int cz = set[AXIS_Z].TriggerConstant[kind].TriggerCount;
    if (speedMode == SPEED_MODE_SIMPLE)
        DBG("[SIMPLE MODE] %s : detectTriggerCount X:%d Y:%d Z:%d\n", kKindText[kind], cx, cy, cz);
    else if (speedMode == SPEED_MODE_LOW)
        DBG("[LOW_SPEED: %dKM] %s : detectTriggerCount X:%d Y:%d Z:%d\n", int(speedKmh),
            kKindText[kind], cx, cy, cz);
    else
        DBG("[HIGH_SPEED: %dKM] %s : detectTriggerCount X:%d Y:%d Z:%d\n", int(speedKmh),
            kKindText[kind], cx, cy, cz);

    timeval prev{};
    gblGetPrevTriggerTime(&prev);
    // Stamped with the time of the sample that fired, not the time of the read.
    const timeval t{rd->timeStamp[hitIdx].tv_sec, rd->timeStamp[hitIdx].tv_usec};
    const bool normalReady = gblGetNormalFull() != 0 || NormalDataFileOpen();
    // Requiring a strictly later second allows at most one posted trigger per second.
    const bool mayPost = gblCheckNewTrigger() == 0 && t.tv_sec > prev.tv_sec &&
                         (g_usrcfg.recMode != kRecModeDual || normalReady);
    // What follows a trigger happens only when the mailbox took it: the
    // record key may have filled the slot since the check.
    const bool posted =
        mayPost && gblSetNewTrigger(t, GSNR_TRIGGER_TYPE, st->triggerValue, st->triggerLevel) != 0;
    if (posted) {
        gTriggerOn.store(1, std::memory_order_relaxed);
        struct tm local{};
        const time_t sec = t.tv_sec;
        localtime_r(&sec, &local);
        DBG("Trigger Time: %02d:%02d:%02d\n", local.tm_hour, local.tm_min, local.tm_sec);
        // Updated only on a successful post, so a refused hit does not move the one-second gate.
        gblSetPrevTriggerTime(t);
        // The event ends parking mode.
        if (g_usrcfg.parking_mode == 1 && gRecMode.load(std::memory_order_relaxed) != 0)
            gRecMode.store(0, std::memory_order_relaxed);
    }
    // Cleared whether or not the trigger was posted, so a hit the mailbox refused is dropped and
    // never retried.
    ClearTriggerCounts(set);
    EmptyRings(set);  // the average is rebuilt from 100 new samples
    return posted ? 1 : 0;
}

void EvaluateTriggers(GSNR_TRIGGER_STATE* st, const gsnr_read_t* rd) {
    int idx = 0;
    // Without hysteresis only the Simple set is evaluated; the speed sets' rings are never filled.
    if (!st->usingHyst) {
        if (const int code = EvaluateTriggerSet(st->TriggerContext_Simple, rd, &idx))
            ActOnTrigger(st, st->TriggerContext_Simple, SPEED_MODE_SIMPLE, 0, code, rd, idx);
        return;
    }
    // Both speed sets see every sample, so both averages stay current; only
    // the set of the current class acts on its hit.
    const int cls = g_hystMode.load(std::memory_order_relaxed);
    const unsigned speed = g_gpsSpeed.load(std::memory_order_relaxed);
    // A hit in the inactive set clears its counts but not its ring. The rest of that read never
    // reaches that ring, because EvaluateTriggerSet stops at the hit.
    if (const int code = EvaluateTriggerSet(st->TriggerContext_L, rd, &idx)) {
        if (cls == HYST_MODE_LOW)
            ActOnTrigger(st, st->TriggerContext_L, SPEED_MODE_LOW, speed, code, rd, idx);
        else
            ClearTriggerCounts(st->TriggerContext_L);
    }
    if (const int code = EvaluateTriggerSet(st->TriggerContext_H, rd, &idx)) {
        if (cls == HYST_MODE_HIGH)
            ActOnTrigger(st, st->TriggerContext_H, SPEED_MODE_HIGH, speed, code, rd, idx);
        else
            ClearTriggerCounts(st->TriggerContext_H);
    }
}
