// The writer thread: normal and event recordings from the rings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "board/clock.h"
#include "board/paths.h"
#include "core/buzled.h"
#include "core/global.h"
#include "core/orlin.h"
#include "core/sdcard.h"
#include "core/util.h"
#include "recording/frameidx.h"
#include "recording/recstream.h"
#include "recording/storagemgr.h"
#include "recording/trigger.h"
#include "recording/writer.h"
#include "sensors/gsnr.h"

#define TRACE_TAG "WRITER__"
#include "board/trace.h"

std::atomic<REC_STREAM*> g_normal_data_fp{nullptr}, g_normal_idx_fp{nullptr};
std::atomic<REC_STREAM*> g_event_data_fp{nullptr}, g_event_idx_fp{nullptr};

uint32_t g_normal_data_offset, g_event_data_offset;
int g_normal_min;                      // local minute of the open normal file's first frame
long g_normal_firstSec;                // second of the open normal file's first frame
timeval g_event_CreateTime;            // seconds: first frame of the open event file
long g_ts_video_n, g_ts_video_e;       // second of the last video frame written per stream

struct WRITER_STATE {
    TriggerList_t TriggerList_event, TriggerList_normal;
    Trigger_t Trigger_event, Trigger_normal;
    // Monotonic ms at which each tail last held an element; -1 before the first.
    int64_t normal_videoRcvMs = -1, normal_audioRcvMs = -1;
    int64_t event_videoRcvMs = -1, event_audioRcvMs = -1;
    int normalDirFull = 0;  // set for one pass when the normal folder is full
};

namespace {

constexpr int32_t kMaxFrameSize = 0x100000;
constexpr int kFrameInfoSize = int(sizeof(FRAME_INFO));
constexpr int kFileHeaderSize = int(sizeof(FILE_HEADER));
constexpr int kDataHeaderSize = int(sizeof(DATA_HEADER));
constexpr int kAudioBit = 2;  // Normal_Writing / Event_Writing: audio written since the cut
constexpr int kCutMinutes = 5;
constexpr int kEventFileSec = 60;
constexpr int64_t kNormalOvertimeMs = 600 * 1000;
constexpr int64_t kEventOvertimeMs = 180 * 1000;
constexpr int64_t kStarvedMs = 120 * 1000;
constexpr int64_t kAudioCutWaitMs = 2000;  // longest wait of a cut for the audio
constexpr int kClosingAllowanceSec = 6;
constexpr int kBitrateLowK = 15359;   // at or below: halve the bit rate
constexpr int kBitrateHighK = 20480;  // above: restore it
constexpr int64_t kEmptyWaitMs = 100;
constexpr int64_t kFatalIdleMs = 200;
// Every new element wakes the writer (WriterWake); without one a pass has
// nothing to do but count its liveness and see whether the rings starve.
constexpr int64_t kIdleWaitUs = 100 * 1000;
// The event stages: which codes consume the element, which keep it.
constexpr unsigned kEventVideoConsume = 0x1216 | 1u << WR_CARD_FULL;
constexpr unsigned kEventAudioConsume = 0x1016 | 1u << WR_CARD_FULL;
constexpr unsigned kEventKeep = 0x408;

// One recording pair (normal or event) and what the writer keeps about it.
struct RecPair {
    const char* name;  // "normal" / "event", as in the trace lines
    std::atomic<REC_STREAM*>& data;
    std::atomic<REC_STREAM*>& idx;
    uint32_t& offset;  // bytes written to the mdt
    int bufEntry;
    REC_STREAM dataStream, idxStream;
    int64_t fileOpenMs;  // monotonic ms when the data header went out; -1 none
    int oldPostType;     // post type of the last post-event frame; -1 none
    int64_t cutWaitMs;   // when a cut began to wait for the audio; -1 none
    // The files of the pair made last (board paths), and where its first
    // frame ends in the mdt (0 before one was put).
    std::string mdtPath, mdxPath;
    uint32_t firstFrameEnd;
};
RecPair g_pairs[2] = {
    {"normal", g_normal_data_fp, g_normal_idx_fp, g_normal_data_offset, REC_BUF_NORMAL, {}, {},
     -1, -1, -1, {}, {}, 0},
    {"event", g_event_data_fp, g_event_idx_fp, g_event_data_offset, REC_BUF_EVENT, {}, {}, -1, -1,
     -1, {}, {}, 0},
};
RecPair& NormalPair() { return g_pairs[0]; }
RecPair& EventPair() { return g_pairs[1]; }

int g_prevMode;  // 1 from a parking-mode frame until the next I-frame after parking
int g_normalRecordingSec;
long g_oldSec;
// A card write of this run failed (not for a full card): nothing more is
// written, not even at the end of the thread.
bool g_writeFailed;
std::atomic<int> g_writerState{WRITER_STOPPED};

std::mutex g_wakeMu;
std::condition_variable g_wakeCv;
std::atomic<unsigned> g_wakeGen{0};

bool IsOpen(const RecPair& p) { return p.data.load(std::memory_order_relaxed) != nullptr; }
bool IsIFrame(int type) { return type == DVIDEOFRAME_I || type == DVIDEOFRAME_IDR; }
bool IsValidFrameType(int type) { return IsIFrame(type) || type == DVIDEOFRAME_P; }

int64_t WallSec() {
    timeval now;
    ws_gettimeofday(&now);
    return now.tv_sec;
}

struct tm LocalTime(long sec) {
    const time_t t = sec;
    struct tm local {};
    localtime_r(&t, &local);
    return local;
}

void ShowNormalFileLed() {
    BuzzerLedCtrlEx(IsOpen(NormalPair()) ? BZ_LED_NORMAL_REC_ON : BZ_LED_NORMAL_REC_OFF);
}

void SetRecordingFlags(int eventType) {
    gblSetGsnrRecording(eventType == 0x200 ? 1 : 0);
    gblSetRecswRecording(eventType == 0x300 ? 1 : 0);
}
void ClearRecordingFlags() {
    gblSetGsnrRecording(0);
    gblSetRecswRecording(0);
}

int WritingBits(const RecPair& p) {
    return &p == &NormalPair() ? gblGetNormalWritingBit() : gblGetEventWritingBit();
}
void ClearAudioBit(const RecPair& p) {
    if (&p == &NormalPair())
        gblClearNormalWritingBit(kAudioBit);
    else
        gblClearEventWritingBit(kAudioBit);
}

// A cut waits while audio written since the last cut has not reached it,
// but audio that stays away does not hold the recording up for long.
bool AudioHoldsCut(RecPair& p) {
    if (!(WritingBits(p) & kAudioBit)) {
        p.cutWaitMs = -1;
        return false;
    }
    const int64_t now = ws_mono_ms();
    if (p.cutWaitMs < 0) p.cutWaitMs = now;
    if (now - p.cutWaitMs < kAudioCutWaitMs) return true;
    DBG("no %s audio for the cut after %d ms: cut without it\n", p.name, int(now - p.cutWaitMs));
    ClearAudioBit(p);
    p.cutWaitMs = -1;
    return false;
}

// Closes one file of a pair at once: without writing what waits in its
// buffer, or (writeOut) writing it out unless this file's writes failed.
void ReleaseFile(std::atomic<REC_STREAM*>& fp, REC_STREAM* st, bool writeOut) {
    if (!fp.load(std::memory_order_relaxed)) return;
    fp.store(nullptr, std::memory_order_relaxed);
    if (writeOut && st->err == 0)
        RecStreamClose(st);  // on a full card what does not fit is lost
    else
        RecStreamDrop(st);
}

// Closes both files of a pair at once (see ReleaseFile) and withdraws it.
void ReleasePair(RecPair& p, bool writeOut) {
    ClearOpenRecording(p.bufEntry);
    if (!IsOpen(p)) return;
    ReleaseFile(p.idx, &p.idxStream, writeOut);
    ReleaseFile(p.data, &p.dataStream, writeOut);
    p.fileOpenMs = -1;
    if (&p == &NormalPair())
        gblSetNormalRecording(0);
    else
        ClearRecordingFlags();
}

// Closes both files of a pair without writing what waits in their buffers.
void DropPair(RecPair& p) { ReleasePair(p, false); }

// A pair closed on a full card that holds no whole frame on the card is no
// recording: both of its files go, and its hour folder when that is empty.
void RemoveIfNoFrame(RecPair& p) {
    if (p.mdtPath.empty()) return;
    struct stat st {};
    const bool noFrame = p.firstFrameEnd == 0 ||
                         (::stat(BoardPath(p.mdtPath).c_str(), &st) == 0 &&
                          st.st_size < off_t(p.firstFrameEnd));
    if (noFrame) {
        ERR("@@@ %s recording without a frame removed: %s\n", p.name, p.mdtPath.c_str());
        unlink(BoardPath(p.mdtPath).c_str());
        unlink(BoardPath(p.mdxPath).c_str());
        rmdir(BoardPath(p.mdtPath.substr(0, p.mdtPath.rfind('/'))).c_str());  // unless emptied
    }
    p.mdtPath.clear();
    p.mdxPath.clear();
}

// Closes the pair, the index first: each file flushed, synced to the card
// and closed. A stream's pointer is cleared only once its file is closed:
// other threads take a set pointer for a recording still being written.
// Returns 0, or the errno value of a failure; after a failure the rest of
// the pair is closed without writing (the caller then drops it). (A full
// card, ENOSPC, is no failing card: the data file is still written out then,
// so that it keeps all that fits, and a failure of that write is the result:
// a failing card must not pass for a full one.)
int ClosePair(RecPair& p) {
    const auto now = static_cast<unsigned long>(WallSec());
    int err = 0;
    if (p.idx.load(std::memory_order_relaxed)) {
        err = RecStreamClose(&p.idxStream);
        p.idx.store(nullptr, std::memory_order_relaxed);
        if (err)
            ERR("@@@@@@@@@@@@@@@@@@@@@@@ failed fclose(%s_idx)\n", p.name);
        else
            DBG("%s mdx file closed, %lu\n", p.name, now);
    }
    if (p.data.load(std::memory_order_relaxed)) {
        int dataErr = 0;
        if (err && err != ENOSPC)
            RecStreamDrop(&p.dataStream);
        else
            dataErr = RecStreamClose(&p.dataStream);
        p.data.store(nullptr, std::memory_order_relaxed);
        if (err || dataErr)
            ERR("@@@@@@@@@@@@@@@@@@@@@@@ failed fclose(%s_data)\n", p.name);
        else
            DBG("%s mdt file closed\n", p.name);
        if (dataErr) err = dataErr;  // err was 0 or ENOSPC
    }
    // After a failure the announcement stays until the card-full path has
    // read the folder it marks.
    if (!err) ClearOpenRecording(p.bufEntry);
    return err;
}

// The card is full: the pair is closed, the file that met the full card
// without what did not fit, the other one written out, so the pair keeps
// every frame that reached the card (a pair left without one goes). Its
// folder takes no new recording until the overwrite check has made room.
int CardFull(RecPair& p) {
    ERR("@@@ SD card full: %s file closed\n", p.name);
    SetOpenRecordingFull(p.bufEntry);
    ReleasePair(p, true);
    RemoveIfNoFrame(p);
    gblSetCheckOverwrite(1);
    SET_ERROR(ERROR_CODE_SD_FULL);
    return WR_CARD_FULL;
}

// A card write of the pair failed with err (a write inside a close too):
// the card-full path for ENOSPC, else an SD error after which nothing more
// is written.
int CardFailed(RecPair& p, int err) {
    if (err == ENOSPC) return CardFull(p);
    DropPair(p);
    g_writeFailed = true;
    return WR_ERR_FILE;
}

int WriteFailed(RecPair& p) {
    const bool full = p.dataStream.err == ENOSPC || p.idxStream.err == ENOSPC;
    return CardFailed(p, full ? ENOSPC : EIO);
}

// Closes the pair of a stream (FILE_TYPE_NORMAL, or an event type): 0, or
// the code of a failed close.
int CloseRecording(int type) {
    const int err = Close_File(type);
    if (!err) return 0;
    return CardFailed(type == FILE_TYPE_NORMAL ? NormalPair() : EventPair(), err);
}

// A write failure ends the run: a system error for negative codes below -99,
// else an SD error (card removed when the card has gone).
void ReportError(int code) {
    if (code < -99)
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    else
        SET_ERROR(ISSDDevice() ? ERROR_CODE_SD_ERROR : ERROR_CODE_SD_REMOVED);
}

// Which part of a frame failed to go to the files.
enum { PUT_OK = 0, PUT_RECORD, PUT_DATA, PUT_INDEX };

// One frame: its record into the mdt, the data behind it, the same record
// into the mdx. *dataRet is what the data write returned.
int PutFrame(RecPair& p, FRAME_INFO* fi, const uint8_t* data, int len, int* dataRet) {
    REC_STREAM* mdt = p.data.load(std::memory_order_relaxed);
    fi->stStremInfo.dwFrameOffset = p.offset + kFrameInfoSize;
    if (dmFileWrite(mdt, fi, kFrameInfoSize) != kFrameInfoSize) return PUT_RECORD;
    p.offset += kFrameInfoSize;
    *dataRet = dmFileWrite(mdt, data, len);
    if (*dataRet != len) return PUT_DATA;
    p.offset += uint32_t(len);
    if (dmFileWrite(p.idx.load(std::memory_order_relaxed), fi, kFrameInfoSize) != kFrameInfoSize)
        return PUT_INDEX;
    if (p.firstFrameEnd == 0) p.firstFrameEnd = p.offset;
    return PUT_OK;
}

// Writes a video frame; the data-length message differs between the streams.
int PutVideo(RecPair& p, FRAME_INFO* fi, const VideoBufferElement* v) {
    int ret = 0;
    switch (PutFrame(p, fi, VideoData(v), v->frameSize, &ret)) {
        case PUT_OK: return 0;
        case PUT_RECORD: ERR("failed WriteSD (data FRAME_INFO)\n"); break;
        case PUT_DATA:
            if (&p == &NormalPair())
                ERR("cannot write video : ret[%d], video->frameSize[%d]\n", ret, v->frameSize);
            else
                DBG("cannot write video : ret[%d], video->frameSize[%d]\n", ret, v->frameSize);
            break;
        case PUT_INDEX: ERR("failed WriteSD (idx FRAME_INFO)\n"); break;
    }
    return WriteFailed(p);
}

int PutAudio(RecPair& p, const AudioBufferElement* a) {
    FRAME_INFO fi;
    MakeAudioFrameInfo(&fi, *a, g_usrcfg.recAudio);
    int ret = 0;
    switch (PutFrame(p, &fi, AudioData(a), a->frame_size, &ret)) {
        case PUT_OK: return 0;
        case PUT_RECORD: ERR("failed WriteSD (audio data FRAME_INFO)\n"); break;
        case PUT_DATA:
            if (&p == &NormalPair())
                ERR("cannot write audio : ret[%d], audio->frame_size[%d]\n", ret, a->frame_size);
            else
                ERR("cannot write audio : ret[%d], audio->frameSize[%d]\n", ret, a->frame_size);
            break;
        case PUT_INDEX: ERR("failed WriteSD (audio idx FRAME_INFO)\n"); break;
    }
    return WriteFailed(p);
}

// The data header of a new recording from its first frame.
int PutDataHeader(RecPair& p, const VideoBufferElement* first) {
    DATA_HEADER h;
    MakeDataHeader(&h, unsigned(g_usrcfg.password), *first);
    if (dmFileWrite(p.data.load(std::memory_order_relaxed), &h, kDataHeaderSize) !=
        kDataHeaderSize)
        return -1;
    p.offset += kDataHeaderSize;
    p.fileOpenMs = ws_mono_ms();
    return 0;
}

// The phase fields of a video record. Pre-event frames carry `value` (0 while
// the run is closing), post-event frames the trigger's value, and the first
// post-event frame of a new post type carries it in wEventInfo too. Returns
// the post type the stream remembers once this frame is written (-1: none);
// a frame that is not written changes nothing.
int SetPhase(FRAME_INFO* fi, const RecPair& p, int phase, const Trigger_t* trg, int value,
             bool eventFile) {
    if (phase == TRIG_POST) {
        fi->stAVInfo.wRecordType = DRECORD_POST;
        fi->wEventType = uint16_t(trg->triggerValue);
        if (p.oldPostType != trg->postType) fi->wEventInfo = uint16_t(trg->triggerValue);
        return trg->postType;
    }
    fi->stAVInfo.wRecordType = eventFile ? DRECORD_PRE : DRECORD_NORMAL;
    fi->wEventType = eventFile ? uint16_t(value) : 0;
    return -1;
}

// Writes a video frame into the open pair; once it is written, the stream
// remembers its post type.
int WriteVideo(RecPair& p, FRAME_INFO* fi, const VideoBufferElement* v, int postType) {
    if (const int rc = PutVideo(p, fi, v); rc != 0) return rc;
    p.oldPostType = postType;
    return 0;
}

int CheckVideoElement(const VideoBufferElement* v) {
    if (!IsValidFrameType(v->frameType)) {
        ERR("@@@@@@ INVALID FRAME TYPE: %d\n", v->frameType);
        return WR_ERR_TYPE;
    }
    if (v->frameSize > kMaxFrameSize || v->frameSize < 1) {
        ERR("@@@@@@ INVALID FRAME SIZE: %dbytes\n", v->frameSize);
        return WR_ERR_SIZE;
    }
    return 0;
}

// Moves to the next queued trigger once a frame reaches the current one.
void AdvanceTrigger(TriggerList_t* list, Trigger_t* trg, timeval frame) {
    if (DiffMs(trg->tvTrigger, frame) >= 0) UpdateTrigger(list, trg, frame);
}

// Parking mode records I-frames only; after it, recording resumes at an I-frame.
bool ParkingSkips(int frameType) {
    const bool isP = !IsIFrame(frameType);
    if (gRecMode.load(std::memory_order_relaxed) == 1) {
        g_prevMode = 1;
        return isP;
    }
    if (g_prevMode == 1) {
        if (isP) return true;
        g_prevMode = 0;
    }
    return false;
}

void CountRecordedSecond(long sec) {
    if (sec == g_oldSec) return;
    g_oldSec = sec;
    gblSetNormalRecordingSec(g_normalRecordingSec);
    ++g_normalRecordingSec;
}

int CreateFailed(int r) {
    ERR("failed Create_File\n");
    return r == -2 ? WR_ERR_SYSTEM : WR_ERR_FILE;
}

int NormalFirstFrame(VideoBufferElement* v, FRAME_INFO* fi, int phase, int postType) {
    RecPair& p = NormalPair();
    if (gblGetNormalFull()) return WR_NORMAL_FULL;
    if (!IsIFrame(v->frameType)) return WR_P_SKIPPED;
    const int r = Create_File(FILE_TYPE_NORMAL, ToTimeval(v->timestamp));
    if (r < 0) return CreateFailed(r);
    if (r == 100) return WR_NO_FILE_CLOSING;
    if (!IsOpen(EventPair()))
        BuzzerLedCtrlEx(gRecMode.load(std::memory_order_relaxed) == 1 ? BZ_LED_PARKING_MODE
                                                                       : BZ_LED_NORMAL_REC_ON);
    if (PutDataHeader(p, v) != 0) {
        ERR("failed WriteSD (normal DATA_HEADER)\n");
        return WriteFailed(p);
    }
    if (const int rc = WriteVideo(p, fi, v, postType); rc != 0) return rc;
    g_ts_video_n = v->timestamp.tv_sec;
    return phase;
}

int EventFirstFrame(VideoBufferElement* v, FRAME_INFO* fi, const Trigger_t* trg, int phase,
                    int postType) {
    RecPair& p = EventPair();
    if (!IsIFrame(v->frameType)) return WR_P_SKIPPED;
    const int type = trg->triggerValue == 0x400 ? FILE_TYPE_RECSW : FILE_TYPE_GSNR;
    // A full card takes no new event recording until the overwrite check made room.
    if (type == FILE_TYPE_RECSW ? gblGetRecswFull() : gblGetGsnrFull()) return WR_CARD_FULL;
    const int r = Create_File(type, ToTimeval(v->timestamp));
    if (r < 0) return CreateFailed(r);
    if (r == 100) return WR_CLOSED;
    if (PutDataHeader(p, v) != 0) {
        ERR("failed WriteSD (event DATA_HEADER)\n");
        return WriteFailed(p);
    }
    if (const int rc = WriteVideo(p, fi, v, postType); rc != 0) return rc;
    g_ts_video_e = v->timestamp.tv_sec;
    return phase;
}

bool Overtime(const RecPair& p, int64_t limitMs) {
    return p.fileOpenMs >= 0 && ws_mono_ms() - p.fileOpenMs > limitMs;
}

// The open normal file's run ends with the run or at the closing allowance.
bool NormalEndsWithRun(int frameSec) {
    timeval quitTime;
    gblGetQuitTime(&quitTime);
    return gblGetPowerStatus() != POWER_STATUS_FULL || frameSec > quitTime.tv_sec ||
           WallSec() > quitTime.tv_sec + kClosingAllowanceSec;
}

// Event phase while the run is closing: only FULL power keeps the window
// open, for at most the closing allowance.
int ClosingEventPhase(int phase) {
    const int power = gblGetPowerStatus();
    if (power != POWER_STATUS_FULL) return WR_CLOSED;
    timeval quitTime;
    gblGetQuitTime(&quitTime);
    if (WallSec() > quitTime.tv_sec + kClosingAllowanceSec) {
        DBG("@@@@@@@@@@@@@@@@@@@@@@@@@@ CLOSE EVENT... over 6 sec\n");
        return WR_CLOSED;
    }
    return phase;
}

// Leaves the event window: the event pair is closed. 0, or the code of a
// failed close.
int EndEventFile() {
    const int rc = CloseRecording(FILE_TYPE_GSNR);
    EventPair().fileOpenMs = -1;
    ClearRecordingFlags();
    if (g_usrcfg.recMode == 2)
        BuzzerLedCtrlEx(BZ_LED_EVENT_PRE);
    else
        ShowNormalFileLed();
    return rc;
}

bool Starved(int64_t rcvMs, int64_t now) {
    return rcvMs >= 0 && now - rcvMs > kStarvedMs;
}

// What an event stage does with a code: true to consume the element.
bool EventConsumes(int code, unsigned consumeMask, bool video) {
    if (code >= 0 && code < 32) {
        if (consumeMask >> code & 1u) return true;
        if (kEventKeep >> code & 1u) return false;
    }
    if (video)
        DBG("VideoWrite Unknown return 0x%X\n", unsigned(code));
    else
        DBG("AudioWrite Unknown return 0x%X\n", unsigned(code));
    return true;
}

// Takes what was captured before `start` off both tails of a ring.
void DropBefore(SHARED_BUFFER* ring, int avType, timeval start) {
    while (!gblGetShutdown()) {
        bool stepped = false;
        for (int tail : {REC_NORMAL, REC_EVENT}) {
            const uint8_t* e = GetCurTail(ring, tail);
            if (!e) continue;
            TimeVal32 t;
            std::memcpy(&t, e, sizeof t);  // both element kinds begin with their time
            if (DiffMs(ToTimeval(t), start) > 0) {
                UpdateNextTail(ring, tail, avType);
                stepped = true;
            }
        }
        if (!stepped) return;
    }
}

void Consume(SHARED_BUFFER* ring, int tail, int avType, int* consumed) {
    UpdateNextTail(ring, tail, avType);
    ++*consumed;
}

// The four stages of a pass. Each returns false when the pass ends.

bool NormalVideoStage(WRITER_STATE* w, int* consumed) {
    auto* v = reinterpret_cast<VideoBufferElement*>(GetCurTail(&g_VideoBuffer, REC_NORMAL));
    const int64_t now = ws_mono_ms();
    if (!v) {
        if ((g_usrcfg.recMode & 1) && Starved(w->normal_videoRcvMs, now)) {
            DBG("failed to receive normal video data during 2 minutes\n");
            SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
            return false;
        }
        return true;
    }
    if (IsIFrame(v->frameType)) {
        const int freeK = GetBufferFreeK(&g_VideoBuffer);
        if (freeK <= kBitrateLowK)
            gblSetBitrateStatus(1);
        else if (freeK > kBitrateHighK)
            gblSetBitrateStatus(0);
    }
    w->normal_videoRcvMs = now;
    const int code = g_usrcfg.recMode == 2
                         ? WR_NOT_RECORDED
                         : VideoWrite_normal(v, &w->TriggerList_normal, &w->Trigger_normal);
    if (code < 0) {
        ERR("failed VideoWrite(normal)\n");
        ReportError(code);
        return false;
    }
    if (code == WR_KEEP) return true;
    if (code == WR_NORMAL_FULL) w->normalDirFull = 1;
    Consume(&g_VideoBuffer, REC_NORMAL, AV_TYPE_VIDEO, consumed);
    return true;
}

bool NormalAudioStage(WRITER_STATE* w, int* consumed) {
    auto* a = reinterpret_cast<AudioBufferElement*>(GetCurTail(&g_AudioBuffer, REC_NORMAL));
    const int64_t now = ws_mono_ms();
    if (!a) {
        if ((g_usrcfg.recMode & 1) && g_usrcfg.recAudio && Starved(w->normal_audioRcvMs, now)) {
            DBG("failed to receive normal audio data during 2 minutes\n");
            SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
            return false;
        }
        return true;
    }
    w->normal_audioRcvMs = now;
    if (w->normalDirFull) {
        Consume(&g_AudioBuffer, REC_NORMAL, AV_TYPE_AUDIO, consumed);
        return false;
    }
    const int code = g_usrcfg.recMode == 2 ? WR_NOT_RECORDED : AudioWrite_normal(a);
    if (code < 0) {
        DBG("failed AudioWrite(normal)\n");
        ReportError(code);
        return false;
    }
    if (code != WR_KEEP) Consume(&g_AudioBuffer, REC_NORMAL, AV_TYPE_AUDIO, consumed);
    return true;
}

bool EventVideoStage(WRITER_STATE* w, int* consumed) {
    auto* v = reinterpret_cast<VideoBufferElement*>(GetCurTail(&g_VideoBuffer, REC_EVENT));
    const int64_t now = ws_mono_ms();
    if (!v) {
        if ((g_usrcfg.recMode & 2) && Starved(w->event_videoRcvMs, now)) {
            DBG("failed to receive event video data during 2 minutes\n");
            SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
            return false;
        }
        return true;
    }
    w->event_videoRcvMs = now;
    const int code = g_usrcfg.recMode == 1
                         ? WR_NOT_RECORDED
                         : VideoWrite_event(v, &w->TriggerList_event, &w->Trigger_event);
    if (code < 0) {
        ERR("failed VideoWrite(event)\n");
        ReportError(code);
        return false;
    }
    if (EventConsumes(code, kEventVideoConsume, true))
        Consume(&g_VideoBuffer, REC_EVENT, AV_TYPE_VIDEO, consumed);
    return true;
}

bool EventAudioStage(WRITER_STATE* w, int* consumed) {
    auto* a = reinterpret_cast<AudioBufferElement*>(GetCurTail(&g_AudioBuffer, REC_EVENT));
    const int64_t now = ws_mono_ms();
    if (!a) {
        if ((g_usrcfg.recMode & 2) && g_usrcfg.recAudio && Starved(w->event_audioRcvMs, now)) {
            DBG("failed to receive event audio data during 2 minutes\n");
            SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
            return false;
        }
        return true;
    }
    w->event_audioRcvMs = now;
    const int code = g_usrcfg.recMode == 1
                         ? WR_NOT_RECORDED
                         : AudioWrite_event(a, &w->TriggerList_event, &w->Trigger_event);
    if (code < 0) {
        DBG("failed AudioWrite (event)\n");
        ReportError(code);
        return false;
    }
    if (EventConsumes(code, kEventAudioConsume, false))
        Consume(&g_AudioBuffer, REC_EVENT, AV_TYPE_AUDIO, consumed);
    return true;
}

}  // namespace

int VideoWrite_normal(VideoBufferElement* v, TriggerList_t* list, Trigger_t* trg) {
    if (v->frameType == DVIDEOFRAME_IDR) v->frameType = DVIDEOFRAME_I;
    if (const int bad = CheckVideoElement(v)) return bad;
    RecPair& p = NormalPair();
    const timeval ft = ToTimeval(v->timestamp);
    AdvanceTrigger(list, trg, ft);
    const int phase = CheckTrigTImeEx(ft, trg);

    const int quit = gblGetQuit();
    if (quit == 0 || (quit == 1 && NormalEndsWithRun(ft.tv_sec))) {
        const int rc = CloseRecording(FILE_TYPE_NORMAL);
        if (!IsOpen(EventPair())) BuzzerLedCtrlEx(BZ_LED_NORMAL_REC_OFF);
        p.fileOpenMs = -1;
        if (rc) return rc;
        return quit == 0 ? phase : WR_CLOSED;
    }
    // Cut on the first I-frame of a new clock minute divisible by 5.
    if (IsOpen(p) && v->frameType == DVIDEOFRAME_I) {
        const int minute = LocalTime(ft.tv_sec).tm_min;
        if (minute != g_normal_min && minute % kCutMinutes == 0) {
            if (AudioHoldsCut(p)) return WR_KEEP;
            const int rc = CloseRecording(FILE_TYPE_NORMAL);
            p.fileOpenMs = -1;
            return rc ? rc : WR_KEEP;
        }
    }
    if (ParkingSkips(v->frameType)) return WR_P_SKIPPED;

    FRAME_INFO fi;
    MakeVideoFrameInfo(&fi, *v, g_usrcfg.recAudio);
    const int postType = SetPhase(&fi, p, phase, trg, 0, false);
    if (!IsOpen(p)) return NormalFirstFrame(v, &fi, phase, postType);
    if (Overtime(p, kNormalOvertimeMs)) {
        DBG("@@@ NORMAL file closing overtime!! %lu\n",
            static_cast<unsigned long>((ws_mono_ms() - p.fileOpenMs) / 1000));
        const int rc = CloseRecording(FILE_TYPE_NORMAL);
        p.fileOpenMs = -1;
        return rc ? rc : WR_ERR_SYSTEM;
    }
    CountRecordedSecond(ft.tv_sec);
    if (const int rc = WriteVideo(p, &fi, v, postType); rc != 0) return rc;
    g_ts_video_n = ft.tv_sec;
    return phase;
}

int VideoWrite_event(VideoBufferElement* v, TriggerList_t* list, Trigger_t* trg) {
    if (const int bad = CheckVideoElement(v)) return bad;
    RecPair& p = EventPair();
    const timeval ft = ToTimeval(v->timestamp);
    AdvanceTrigger(list, trg, ft);
    int phase = CheckTrigTIme(ft, trg, g_usrcfg.preSec, g_usrcfg.postSec);
    if (gblGetPowerStatus() == POWER_STATUS_EMPTY) phase = TRIG_TOO_OLD;
    const bool inWindow = phase == TRIG_PRE || phase == TRIG_POST;
    int value = trg->triggerValue;

    const int quit = gblGetQuit();
    if (quit == 0) {
        const int rc = CloseRecording(FILE_TYPE_GSNR);
        ShowNormalFileLed();
        p.fileOpenMs = -1;
        return rc ? rc : phase;
    }
    // An event file ends before its 60th second, also while the run closes.
    if (IsOpen(p) && ft.tv_sec - g_event_CreateTime.tv_sec >= kEventFileSec) {
        if (AudioHoldsCut(p)) return WR_KEEP;
        const int rc = CloseRecording(FILE_TYPE_GSNR);
        p.fileOpenMs = -1;
        return rc ? rc : WR_KEEP;
    }
    if (quit == 1) {
        phase = ClosingEventPhase(phase);
        if (phase != TRIG_PRE && phase != TRIG_POST) {
            const int rc = EndEventFile();
            return rc ? rc : phase;
        }
        SetRecordingFlags(trg->EventType);
        value = 0;
    } else if (inWindow) {
        SetRecordingFlags(trg->EventType);
    } else {
        if (!IsOpen(p)) return phase;
        if (AudioHoldsCut(p)) return WR_KEEP;
        const int rc = EndEventFile();
        return rc ? rc : phase;
    }

    FRAME_INFO fi;
    MakeVideoFrameInfo(&fi, *v, g_usrcfg.recAudio);
    const int postType = SetPhase(&fi, p, phase, trg, value, true);
    if (!IsOpen(p)) return EventFirstFrame(v, &fi, trg, phase, postType);
    if (Overtime(p, kEventOvertimeMs)) {
        ERR("@@@ EVENT file closing overtime!! %lu\n",
            static_cast<unsigned long>((ws_mono_ms() - p.fileOpenMs) / 1000));
        const int rc = EndEventFile();
        return rc ? rc : WR_ERR_SYSTEM;
    }
    if (const int rc = WriteVideo(p, &fi, v, postType); rc != 0) return rc;
    g_ts_video_e = ft.tv_sec;
    return phase;
}

int AudioWrite_normal(AudioBufferElement* a) {
    RecPair& p = NormalPair();
    if (!IsOpen(p)) return WR_KEEP;
    // Audio of a second before the file's first frame has no video to go
    // with: the microphone ran before the camera's first kept frame, or while
    // no file was open. Written behind that frame it would put the file's
    // sound out of step with its pictures. (After a cut every earlier block
    // went into the file before, so nothing is dropped there.)
    if (a->timestamp.tv_sec < g_normal_firstSec) return WR_CLOSED;
    // Audio goes into a file only behind the video of its second.
    if (g_ts_video_n == 0 || g_ts_video_n < a->timestamp.tv_sec) {
        const int minute = LocalTime(a->timestamp.tv_sec).tm_min;
        if (minute != g_normal_min && minute % kCutMinutes == 0)
            gblClearNormalWritingBit(kAudioBit);  // the audio has reached the cut
        return WR_KEEP;
    }
    gblSetNormalWritingBit(kAudioBit);
    if (const int rc = PutAudio(p, a); rc != 0) return rc;
    return WR_AUDIO;
}

int AudioWrite_event(AudioBufferElement* a, TriggerList_t* /*list*/, Trigger_t* trg) {
    RecPair& p = EventPair();
    const int phase = CheckTrigTIme(ToTimeval(a->timestamp), trg, g_usrcfg.preSec,
                                    g_usrcfg.postSec);
    if (phase != TRIG_PRE && phase != TRIG_POST) {
        gblClearEventWritingBit(kAudioBit);
        return phase;
    }
    if (IsOpen(p) && a->timestamp.tv_sec - g_event_CreateTime.tv_sec >= kEventFileSec) {
        gblClearEventWritingBit(kAudioBit);
        return WR_KEEP;
    }
    // A block of a recording that was closed without it (its cut did not
    // wait for audio this late) can go nowhere; keeping it would hold the
    // event tail until the next trigger while the audio ring fills.
    if (!IsOpen(p) && g_ts_video_e != 0 && a->timestamp.tv_sec <= g_ts_video_e) return WR_CLOSED;
    if (!IsOpen(p) || g_ts_video_e == 0 || g_ts_video_e < a->timestamp.tv_sec) return WR_KEEP;
    if (const int rc = PutAudio(p, a); rc != 0) return rc;
    gblSetEventWritingBit(kAudioBit);
    return phase;
}

namespace {

constexpr int kMaxNameTries = 100;  // sequence numbers tried past names already taken

// Creates both files of a recording with their file headers. Returns 0;
// EEXIST when a name is taken (nothing made); -1 on any other failure. A
// failure removes what this call made, and only that.
int OpenPairFiles(RecPair& p, const std::string& mdtName, const std::string& mdxName,
                  const FILE_HEADER& mdtHeader, const FILE_HEADER& mdxHeader) {
    uint8_t* dataBuf = pDataBuffer[p.bufEntry];
    uint8_t* idxBuf = pIndexBuffer[p.bufEntry];
    bool dataMade = false, idxMade = false;
    auto fail = [&](int rc) {
        if (idxMade) {
            RecStreamDrop(&p.idxStream);
            unlink(BoardPath(mdxName).c_str());
        }
        if (dataMade) {
            RecStreamDrop(&p.dataStream);
            unlink(BoardPath(mdtName).c_str());
        }
        return rc;
    };
    if (RecStreamOpen(&p.dataStream, BoardPath(mdtName).c_str(), dataBuf,
                      REC_DATA_BUFFER_SIZE) != 0) {
        if (errno == EEXIST) return EEXIST;
        ERR("cannot open the file : %s\n", mdtName.c_str());
        return -1;
    }
    dataMade = true;
    if (!dataBuf) {
        ERR("%s_data setvbuf error\n", p.name);
        return fail(-1);
    }
    p.offset = 0;
    if (dmFileWrite(&p.dataStream, &mdtHeader, kFileHeaderSize) != kFileHeaderSize) {
        ERR("failed WriteSD (%s mdt FILE_HEADER)\n", p.name);
        return fail(-1);
    }
    p.offset += kFileHeaderSize;
    if (RecStreamOpen(&p.idxStream, BoardPath(mdxName).c_str(), idxBuf,
                      REC_INDEX_BUFFER_SIZE) != 0) {
        if (errno == EEXIST) return fail(EEXIST);
        ERR("cannot open the file : %s\n", mdxName.c_str());
        return fail(-1);
    }
    idxMade = true;
    if (!idxBuf) {
        ERR("%s_idx setvbuf error\n", p.name);
        return fail(-1);
    }
    if (dmFileWrite(&p.idxStream, &mdxHeader, kFileHeaderSize) != kFileHeaderSize) {
        ERR("failed WriteSD (%s mdx FILE_HEADER)\n", p.name);
        return fail(-1);
    }
    return 0;
}

bool SequenceExhausted(int type, unsigned seq) {
    if (seq <= unsigned(LAST_SEQUENCE)) return false;
    if (type == FILE_TYPE_NORMAL)
        DBG("continuous file sequence error : %d\n", int(seq));
    else if (type == FILE_TYPE_RECSW)
        DBG("panic file sequence error : %d\n", int(seq));
    else
        DBG("event file sequence error : %d\n", int(seq));
    return true;
}

}  // namespace

int Create_File(int type, timeval tv) {
    const int quit = gblGetQuit();
    if (quit == 1 || quit == 0) {
        DBG("not create file %d... now shutdown..!\n", type);
        return 100;
    }
    const struct tm local = LocalTime(tv.tv_sec);
    const char* folder;
    unsigned* seq;
    switch (type) {
        case FILE_TYPE_NORMAL: folder = NORMAL_DIR; seq = &gbl.file_seq_normal; break;
        case FILE_TYPE_RECSW: folder = RECSW_DIR; seq = &gbl.file_seq_recsw; break;
        case FILE_TYPE_GSNR: folder = GSNR_DIR; seq = &gbl.file_seq_gsnr; break;
        default: DBG("Unknown File Type\n"); return -1;
    }
    RecPair& p = type == FILE_TYPE_NORMAL ? NormalPair() : EventPair();
    const std::string hourDir = MakeRecordDirName(folder, local);
    // Announced before its folder is made, so that the overwrite leaves both
    // alone; announced again under each name tried.
    SetOpenRecording(p.bufEntry, type, MakeRecordFileName(hourDir, *seq, local, "mdt"));
    mkDirR(hourDir.c_str());
    auto fail = [&](int rc) {
        ClearOpenRecording(p.bufEntry);
        return rc;
    };
    std::string mdtName, mdxName;
    for (int tries = 0;; ++tries) {
        if (SequenceExhausted(type, *seq)) return fail(-2);
        FILE_HEADER mdtHeader, mdxHeader;
        MakeFileHeader(&mdtHeader, "mdt", local, *seq);
        MakeFileHeader(&mdxHeader, "mdx", local, *seq);
        mdtName = MakeRecordFileName(hourDir, *seq, local, "mdt");
        mdxName = MakeRecordFileName(hourDir, *seq, local, "mdx");
        SetOpenRecording(p.bufEntry, type, mdtName);
        const int rc = OpenPairFiles(p, mdtName, mdxName, mdtHeader, mdxHeader);
        if (rc == 0) break;
        if (rc != EEXIST) return fail(-1);
        // A recording of that name is on the card already: it stays as it
        // is, and this one takes the next number.
        if (tries == kMaxNameTries) {
            ERR("cannot open the file : %s\n", mdtName.c_str());
            return fail(-1);
        }
        DBG("%s exists: next sequence number\n", mdtName.c_str());
        ++*seq;
    }
    p.data.store(&p.dataStream, std::memory_order_relaxed);
    p.idx.store(&p.idxStream, std::memory_order_relaxed);
    p.cutWaitMs = -1;
    p.mdtPath = mdtName;
    p.mdxPath = mdxName;
    p.firstFrameEnd = 0;

    if (type == FILE_TYPE_NORMAL) {
        gblSetNormalRecording(1);
        g_normalRecordingSec = 0;
        gblSetNormalRecordingSec(0);
        g_normal_min = local.tm_min;
        g_normal_firstSec = long(tv.tv_sec);
    } else {
        g_event_CreateTime.tv_sec = tv.tv_sec;
    }
    ++*seq;
    DBG("file opened : %s, fd:(%d,%d), %lu\n", mdtName.c_str(), p.dataStream.fd, p.idxStream.fd,
        static_cast<unsigned long>(WallSec()));
    return 0;
}

int Close_File(int type) {
    RecPair& p = type == FILE_TYPE_NORMAL ? NormalPair() : EventPair();
    const int err = ClosePair(p);
    if (type == FILE_TYPE_NORMAL)
        gblSetNormalRecording(0);
    else
        gblSetCheckOverwrite(1);
    return err;
}

void DropOpenRecordings() {
    for (RecPair& p : g_pairs) DropPair(p);
}

int WriterState() { return g_writerState.load(std::memory_order_relaxed); }

WRITER_STATE* WriterBegin() {
    auto* w = new WRITER_STATE;
    InitTriggerList(&w->TriggerList_event);
    InitTriggerList(&w->TriggerList_normal);
    std::memset(static_cast<void*>(&w->Trigger_event), 0, sizeof w->Trigger_event);
    std::memset(static_cast<void*>(&w->Trigger_normal), 0, sizeof w->Trigger_normal);
    for (RecPair& p : g_pairs) {
        p.fileOpenMs = -1;
        p.oldPostType = -1;
        p.cutWaitMs = -1;
    }
    g_ts_video_n = g_ts_video_e = 0;
    g_prevMode = 0;
    g_writeFailed = false;
    g_writerState.store(WRITER_WAITING, std::memory_order_relaxed);
    return w;
}

void WriterStartUp(WRITER_STATE* /*w*/, const WRITER_CTX* ctx) {
    DBG("Entering writer main loop.\n");
    timeval start;
    ws_gettimeofday(&start);
    while (ctx->bRunning.load(std::memory_order_relaxed) &&
           gblGetPowerStatus() == POWER_STATUS_EMPTY) {
        LivenessTick(g_cnt_writer);  // the liveness check runs during the wait too
        ws_msleep(kEmptyWaitMs);
    }
    g_writerState.store(WRITER_RUNNING, std::memory_order_relaxed);
    DropBefore(&g_VideoBuffer, AV_TYPE_VIDEO, start);
    DropBefore(&g_AudioBuffer, AV_TYPE_AUDIO, start);
}

int WriterPass(WRITER_STATE* w) {
    g_writerState.store(WRITER_RUNNING, std::memory_order_relaxed);
    LivenessTick(g_cnt_writer);
    if (gblGetFatalErrorCode() != ERROR_CODE_CLEAR) {
        ws_msleep(kFatalIdleMs);
        return 1;  // it has waited already
    }
    HandOverTrigger(&w->TriggerList_event, &w->TriggerList_normal);
    ws_gettimeofday(&g_cur_time);
    w->normalDirFull = 0;
    int consumed = 0;
    NormalVideoStage(w, &consumed) && NormalAudioStage(w, &consumed) &&
        EventVideoStage(w, &consumed) && EventAudioStage(w, &consumed);
    return consumed;
}

void WriterEnd(WRITER_STATE* w) {
    const int fatal = gblGetFatalErrorCode();
    if (fatal == ERROR_CODE_SD_NONE || fatal == ERROR_CODE_SD_REMOVED || g_writeFailed) {
        // The card is gone or failed a write: what waits in the buffers
        // cannot reach it.
        DBG("@@ SKIP file close\n");
        DropOpenRecordings();
    } else {
        for (const int type : {FILE_TYPE_GSNR, FILE_TYPE_NORMAL}) {
            RecPair& p = type == FILE_TYPE_NORMAL ? NormalPair() : EventPair();
            if (!IsOpen(p)) continue;
            if (g_writeFailed) {
                DropPair(p);
                continue;
            }
            const int rc = CloseRecording(type);
            if (rc < 0) {
                ERR("failed Close_File(%s)\n", p.name);
                ReportError(rc);
            }
        }
    }
    g_writerState.store(WRITER_STOPPED, std::memory_order_relaxed);
    gblClearTrigger();
    BuzzerLedCtrlEx(BZ_LED_NORMAL_REC_OFF);
    DBG("%s() Thread Terminated\n", "writerThread");
    delete w;
}

void WriterWake() {
    {
        std::lock_guard<std::mutex> g(g_wakeMu);
        g_wakeGen.fetch_add(1, std::memory_order_relaxed);
    }
    g_wakeCv.notify_all();
}

void* writerThread(void* arg) {
    auto* ctx = static_cast<WRITER_CTX*>(arg);
    WRITER_STATE* w = WriterBegin();
    WriterStartUp(w, ctx);
    while (ctx->bRunning.load(std::memory_order_relaxed)) {
        const unsigned seen = g_wakeGen.load(std::memory_order_relaxed);
        if (WriterPass(w) != 0) continue;
        // Nothing to do: wait for a producer, or look again shortly.
        std::unique_lock<std::mutex> lk(g_wakeMu);
        board::clock().waitFor(lk, g_wakeCv, kIdleWaitUs, [&] {
            return g_wakeGen.load(std::memory_order_relaxed) != seen;
        });
    }
    WriterEnd(w);
    return nullptr;
}

void WriterResetState() {
    for (RecPair& p : g_pairs) {
        p.offset = 0;
        p.fileOpenMs = p.oldPostType = p.cutWaitMs = -1;
        p.mdtPath.clear();
        p.mdxPath.clear();
        p.firstFrameEnd = 0;
    }
    g_normal_min = 0;
    g_normal_firstSec = 0;
    g_event_CreateTime = timeval{};
    g_ts_video_n = g_ts_video_e = 0;
    g_prevMode = g_normalRecordingSec = 0;
    g_oldSec = 0;
}
