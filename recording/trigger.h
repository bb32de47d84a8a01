// Event triggers on the writer's side: the hand-over from the one-slot
// mailbox in gbl into the writer's two trigger queues (event stream and
// normal stream), and the classification of a frame against the current
// trigger's window from preSec before to postSec after the trigger.
#pragma once

#include <sys/time.h>

#include <cstdint>

// One trigger window.
struct Trigger_t {
    timeval tvStart;       // trigger time - preSec (same microseconds)
    timeval tvTrigger;     // trigger time; seconds 0: no trigger
    timeval tvStop;        // trigger time + postSec (same microseconds)
    int32_t EventType;     // 0x200 G-sensor, 0x300 record key
    int32_t postType;      // the mailbox's post_type, flipping with every post
    int32_t triggerValue;  // 64 shock, 16 acceleration/braking, 8 steering, 0x400 record key
    int32_t triggerLevel;  // carried, not recorded
};

enum { TRIGGER_LIST_SIZE = 100 };

// A queue of windows; empty when head == tail, at most 99 wait.
struct TriggerList_t {
    Trigger_t Trigger[TRIGGER_LIST_SIZE];
    int32_t head;  // next slot to fill
    int32_t tail;  // oldest queued slot
};

// What CheckTrigTIme makes of a frame for the event stream.
enum {
    TRIG_PRE = 1,      // before the trigger time, inside the window
    TRIG_POST = 2,     // from the trigger time to the window's end
    TRIG_NOT_YET = 3,  // outside any window; look again later
    TRIG_TOO_OLD = 4,  // too old to become pre-event footage
};

// The writer's wall-clock time, read at the start of each of its passes.
extern timeval g_cur_time;

int InitTriggerList(TriggerList_t* list);
// Appends a window; a full list drops it with a trace. Returns 0.
int SetTrigger(TriggerList_t* list, timeval tv, int type, int postType, int value, int level,
               int preSec, int postSec);
// Replaces *cur by the oldest queued trigger once the frame has reached the
// change-over time (the queued trigger's time, or the current window's end
// when that comes first). Returns 1 when replaced, else 0.
int UpdateTrigger(TriggerList_t* list, Trigger_t* cur, timeval frame);
// Event stream: TRIG_PRE, TRIG_POST, TRIG_NOT_YET or TRIG_TOO_OLD.
int CheckTrigTIme(timeval frame, const Trigger_t* trg, int preSec, int postSec);
// Normal stream: 2 inside [tvTrigger, tvStop] (milliseconds), else 1.
int CheckTrigTImeEx(timeval frame, const Trigger_t* trg);

// Once per writer pass: a trigger waiting in the mailbox is taken and queued
// in the event list and then in the normal list with the preSec/postSec
// settings. Returns 1 when a trigger was taken.
int HandOverTrigger(TriggerList_t* eventList, TriggerList_t* normalList);
