// G-sensor trigger detection: per axis a ring of the last 100 samples and
// their average; every new sample is compared with that average against the
// thresholds and run lengths of a sensitivity table (Simple, or low/high
// speed by the speed class), and a hit is handed to the writer through the
// one-slot trigger mailbox of gbl as an event of type 0x200. The G-sensor
// thread owns the state below and feeds it one read of nine samples at a
// time; nothing here sleeps or reads a device, so a test can drive it sample
// by sample.
#pragma once

#include <array>
#include <cstdint>

#include "sensors/gsnr.h"

inline constexpr int GSNR_RING_SIZE = 100;

// The recent samples of one axis. bufSum and bufAvg are kept only while the
// ring is full.
struct RING_BUF {
    int16_t Buf[GSNR_RING_SIZE];
    uint8_t bufIdx;   // next slot to write
    uint8_t bufSize;  // slots in use (100)
    uint8_t bIsFull;  // bufSize samples written since the ring was emptied
    uint8_t reserved;
    int32_t bufSum;
    int16_t bufAvg;
};

// The rule of one kind on one axis: a deviation from the average of at
// least `threshold` milli-g for a run of samples. Equal bounds: a run of at
// least accBoundMax samples; different bounds: a run that ends after
// accBoundMin..accBoundMax samples. Any of the three at 0 switches it off.
struct TRIGGER_CONSTANT {
    int16_t threshold;
    int16_t accBoundMin;
    int16_t accBoundMax;
    int32_t TriggerCount;  // run-time count of the current run
};

// One axis of a set: its ring and its rule per kind.
struct TRIGGER_CONTEXT {
    RING_BUF RingBuf;
    TRIGGER_CONSTANT TriggerConstant[NUM_ACC];
};

using TriggerTable =
    std::array<std::array<std::array<TRIGGER_CONSTANT, NUM_ACC>, NUM_AXIS>, NUM_DFT_TRG_LEVEL>;

// The sensitivity tables, indexed level, axis, kind. The Simple table is
// writable: the custom setting replaces its level-1 shock entries for the
// rest of the run.
extern TriggerTable DefaultTriggerConstant_Simple;
extern const TriggerTable DefaultTriggerConstant_L;
extern const TriggerTable DefaultTriggerConstant_H;

enum { SPEED_MODE_SIMPLE = 0, SPEED_MODE_LOW = 1, SPEED_MODE_HIGH = 2 };

// The G-sensor thread's detection state.
struct GSNR_TRIGGER_STATE {
    TRIGGER_CONTEXT TriggerContext_Simple[NUM_AXIS];
    TRIGGER_CONTEXT TriggerContext_L[NUM_AXIS];
    TRIGGER_CONTEXT TriggerContext_H[NUM_AXIS];
    int xLevel = DFT_TRG_LEVEL_5;  // shock sensitivity (0-based)
    int yLevel = DFT_TRG_LEVEL_5;  // acceleration/braking
    int zLevel = DFT_TRG_LEVEL_5;  // steering
    int usingHyst = 0;             // 1: the speed sets L and H are in use
    int triggerValue = 64;         // of the last hit
    int triggerLevel = 1;
};

// Loads kind iAcc of the three axes of a set from the table of speedMode
// (0 Simple, 1 L, else H) at `level`; a level outside 0..8 is looked up as 4.
// The entries' counts stay. Returns 0.
int SetTriggerContext(TRIGGER_CONTEXT* pTriggerContext, int iAcc, int level, int speedMode);
// Traces the loaded settings of the three sets. Returns 0.
int PrintTriggerContext(const TRIGGER_CONTEXT* simple, const TRIGGER_CONTEXT* low,
                        const TRIGGER_CONTEXT* high);

// (Re)loads the three sets from the settings: levels, custom shock
// thresholds, empty rings of 100.
void LoadTriggerSets(GSNR_TRIGGER_STATE* st);

// Adds sample gIndex of a read to the set's three rings. Returns 0.
int Put2CmpRingBuf(TRIGGER_CONTEXT* set, const gsnr_read_t* newVal, int gIndex);
int UpdateBufSum(RING_BUF* ring);       // the new bufSum
int16_t UpdateBufAvg(RING_BUF* ring);  // the new bufAvg
// Tests sample newValIdx against the set's entries in kind order, then axis
// order: 0, or the first entry that fires as 1 + axis + 10 x kind.
int CalcTrigger(TRIGGER_CONTEXT* set, const gsnr_read_t* newVal, int newValIdx);
// Tests the samples of a read in order, adding each that does not fire to
// the rings. The code of the first hit (0 for none) and its sample index.
int EvaluateTriggerSet(TRIGGER_CONTEXT* set, const gsnr_read_t* rd, int* hitIdx);
// Sets the twelve counts of a set to 0.
void ClearTriggerCounts(TRIGGER_CONTEXT* set);

// The hit of the active set: alarm output 1, the trigger posted when the
// mailbox is empty, the hit's second later than the previous trigger's and
// (dual recording) a normal file open or the normal folder full; then the
// set's counts and rings start again. speedMode names the set (traces);
// speedKmh is the speed shown with L and H. Returns 1 when it was posted.
int ActOnTrigger(GSNR_TRIGGER_STATE* st, TRIGGER_CONTEXT* set, int speedMode, unsigned speedKmh,
                 int code, const gsnr_read_t* rd, int hitIdx);
// The detection of one read: the Simple set, or both speed sets with only
// the one of the current speed class acting on its hit.
void EvaluateTriggers(GSNR_TRIGGER_STATE* st, const gsnr_read_t* rd);
