// Trigger queues and window classification of the writer.
#include "recording/trigger.h"

#include <cstring>

#include "core/global.h"
#include "core/orlin.h"

#define TRACE_TAG "WRITER__"
#include "board/trace.h"

// CheckTrigTIme judges frames outside any window against this time: with it at 200 s and preSec
// 10, a frame at 189 s is TRIG_TOO_OLD, one at 190 s TRIG_NOT_YET.
timeval g_cur_time;

namespace {

// Wraps the ring index, so 99 steps to 0.
int NextSlot(int i) {
    return i + 1 >= TRIGGER_LIST_SIZE ? 0 : i + 1;
}

}  // namespace

int InitTriggerList(TriggerList_t* list) {
    std::memset(static_cast<void*>(list), 0, sizeof *list);
    return 0;
}

int SetTrigger(TriggerList_t* list, timeval tv, int type, int postType, int value, int level,
               int preSec, int postSec) {
    const int next = NextSlot(list->head);
    // One slot always stays empty so that head == tail can only mean an empty queue.
    if (next == list->tail) {
        DBG("Trigger Queue is full\n");
        return 0;
    }
    Trigger_t& t = list->Trigger[list->head];
    t.tvTrigger = tv;
    // Only seconds shift: a trigger at 100.5 s with preSec 10 and postSec 20 gives 90.5 s to 120.5
    // s.
    t.tvStart = timeval{tv.tv_sec - preSec, tv.tv_usec};
    t.tvStop = timeval{tv.tv_sec + postSec, tv.tv_usec};
    t.EventType = type;
    t.postType = postType;
    t.triggerValue = value;
    t.triggerLevel = level;
    list->head = next;
    return 0;
}

int UpdateTrigger(TriggerList_t* list, Trigger_t* cur, timeval frame) {
    if (list->head == list->tail) return 0;
    const Trigger_t& queued = list->Trigger[list->tail];
    // DiffMs(a, b) > 0 means a is earlier, so this picks the earlier time: with tvStop at 120 s
    // and a queued trigger at 110 s, a frame at 110 s already takes it.
    const timeval changeOver =
        DiffMs(queued.tvTrigger, cur->tvStop) > 0 ? queued.tvTrigger : cur->tvStop;
    if (DiffMs(frame, changeOver) > 0) return 0;
    *cur = queued;
    list->tail = NextSlot(list->tail);
    return 1;
}

int CheckTrigTIme(timeval frame, const Trigger_t* trg, int preSec, int /*postSec*/) {
    // Whole seconds only, so a frame earlier in tvStart's second still counts as inside.
    if (trg->tvTrigger.tv_sec == 0 || frame.tv_sec < trg->tvStart.tv_sec ||
        frame.tv_sec > trg->tvStop.tv_sec)
        return frame.tv_sec < g_cur_time.tv_sec - preSec ? TRIG_TOO_OLD : TRIG_NOT_YET;
    // A frame exactly at the trigger time is already TRIG_POST.
    return DiffMs(frame, trg->tvTrigger) > 0 ? TRIG_PRE : TRIG_POST;
}

int CheckTrigTImeEx(timeval frame, const Trigger_t* trg) {
    if (trg->tvTrigger.tv_sec != 0 && DiffMs(trg->tvTrigger, frame) >= 0 &&
        DiffMs(frame, trg->tvStop) >= 0)
        return 2;
    return 1;
}

int HandOverTrigger(TriggerList_t* eventList, TriggerList_t* normalList) {
    if (!gblCheckNewTrigger()) return 0;
    timeval tv;
    int type, value, level;
    unsigned postType;
    gblGetNewTrigger(&tv, &type, &postType, &value, &level);
    // The same trigger goes to both queues; a full queue drops it only for itself.
    for (TriggerList_t* list : {eventList, normalList})
        SetTrigger(list, tv, type, int(postType), value, level, g_usrcfg.preSec, g_usrcfg.postSec);
    return 1;
}
