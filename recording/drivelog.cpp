// The log thread: one $QVDRL sentence per G-sensor second, the GPS sets as
// GGA and RMC, a new file every local clock hour.
#include "recording/drivelog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/clock.h"
#include "board/paths.h"
#include "core/util.h"
#include "sensors/gpsmgr.h"
#include "sensors/nmea/nmea.h"

#define TRACE_TAG "LOG_____"
#include "board/trace.h"

std::atomic<int> g_log_fd{-1};
int g_log_hour = -1;

namespace {

constexpr int64_t kPassMs = 50;
constexpr unsigned kStartSleepSec = 2;
constexpr int kGpsTextSize = 1024;

// The thread's own state, reset by LogStart.
struct LogThreadState {
    int seq = 1;            // number of the next file
    time_t lastGsnrSec = 0;  // G-sensor second last handled
    time_t lastGpsSec = 0;   // GPS time stamp last handled
    GpsMgr mgr;             // bound to NMEA, encodes the sets
    GpsData_t mgrData{};
    DrSdID id{};
    bool waitForRoom = false;  // the card was full: no new file before the overwrite check
    bool seqUsedUp = false;    // no more file numbers: no more files this run
};
LogThreadState g_lt;

bool FileOpen() { return g_log_fd.load(std::memory_order_relaxed) >= 0; }

void CloseFile() {
    Close_log_file(g_log_fd.load(std::memory_order_relaxed));
    g_log_fd.store(-1, std::memory_order_relaxed);
}

// A full card is no faulty card: as with the recordings, the overwrite check
// is asked to make room, the log waits for it, and nothing counts toward
// formatting the card.
void CardFull() {
    DBG("@@@ SD card full: log file closed\n");
    g_lt.waitForRoom = true;
    gblSetCheckOverwrite(1);
    SET_ERROR(ERROR_CODE_SD_FULL);
}

// Writes one text to the open file; a failed write closes the file and is
// an SD error (the card-full path for ENOSPC). `what` names the text in the
// trace.
bool WriteOrClose(const char* text, int len, const char* what) {
    const int ret = WriteSDLog(g_log_fd.load(std::memory_order_relaxed), text, len);
    if (ret == len) return true;
    const int err = errno;
    CloseFile();
    DBG("cannot write %s : ret[%d], size[%d]\n", what, ret, len);
    if (err == ENOSPC)
        CardFull();
    else
        SET_ERROR(ERROR_CODE_SD_ERROR);
    return false;
}

// Whether a new file may be opened: not while a full card waits for the
// overwrite check, nor once the numbers are used up.
bool MayOpen() {
    if (g_lt.seqUsedUp) return false;
    if (g_lt.waitForRoom && gblGetCheckOverwrite()) return false;
    g_lt.waitForRoom = false;
    return true;
}

// Opens the file that second `sec` starts and writes its header. False when
// no file is open afterwards.
bool OpenFile(time_t sec) {
    if (!MayOpen()) return false;
    if (CheckLogDir() < 0) {
        DBG("Failed CheckLogDir()\n");
        SET_ERROR(ERROR_CODE_SD_ERROR);
    }
    int fd = -1;
    std::string path;
    const int r = Create_log_file(sec, &g_lt.seq, &fd, &path);
    if (r == LOG_CREATE_CLOSING) return false;
    if (r == LOG_CREATE_EXHAUSTED) {
        DBG("no log file number left: no drive log in this run\n");
        g_lt.seqUsedUp = true;
        return false;
    }
    if (r != LOG_CREATE_OK) {
        // No header follows: there is nothing to write it to.
        DBG("cannot open the gsnr log file\n");
        if (r == LOG_CREATE_FULL)
            CardFull();
        else
            SET_ERROR(ERROR_CODE_SD_ERROR);
        return false;
    }
    g_log_fd.store(fd, std::memory_order_relaxed);
    ANGLE_INFO angle{};
    gblGetAngleInfo(&angle);
    char header[QVDRL_BUF_SIZE];
    const int len = MakeQVDRL3String(header, &angle, &g_lt.id);
    if (WriteOrClose(header, len, "$QVDRL3")) return true;
    // A file without its header holds nothing: it does not stay.
    std::remove(BoardPath(path).c_str());
    return false;
}

int16_t Milli(int v) { return int16_t(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v)); }

// The G-sensor's value of a new second, when any axis is non-zero. The
// second at which the hour changes and the second that opens a file are
// written too, after the new file's header.
void LogGsnrSecond() {
    int x = 0, y = 0, z = 0;
    timeval tv{};
    gblGetGsnrLogData(&x, &y, &z, &tv);
    if (tv.tv_sec == g_lt.lastGsnrSec) return;
    const time_t sec = tv.tv_sec;
    struct tm local {};
    localtime_r(&sec, &local);
    // One value is published a second: a pass late by more than a second
    // (this thread's, or the G-sensor thread's catching up) finds a later one
    // than the next, and the seconds between go unlogged.
    if (g_lt.lastGsnrSec != 0 && sec > g_lt.lastGsnrSec + 1)
        DBG("%ld s without a G-sensor value before %02d%02d%02d\n",
            static_cast<long>(sec - g_lt.lastGsnrSec - 1), local.tm_hour, local.tm_min,
            local.tm_sec);
    g_lt.lastGsnrSec = tv.tv_sec;
    if (x == 0 && y == 0 && z == 0) return;
    if (FileOpen() && local.tm_hour != g_log_hour) CloseFile();

    NQVDRL rec{};
    rec.identity = 1;
    rec.attribute = 1;
    rec.gsnr_x = Milli(x);
    rec.gsnr_y = Milli(y);
    rec.gsnr_z = Milli(z);
    rec.Hour = uint8_t(local.tm_hour);
    rec.Minute = uint8_t(local.tm_min);
    rec.Second = uint8_t(local.tm_sec);
    rec.Day = uint8_t(local.tm_mday);
    rec.Month = uint8_t(local.tm_mon + 1);
    rec.Year = uint16_t(local.tm_year + 1900);
    char line[QVDRL_BUF_SIZE];
    if (!EncodeQVDRL(line, &rec)) {
        DBG("EncodeQVDRL Error!\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
        return;
    }
    if (!FileOpen() && !OpenFile(sec)) return;
    WriteOrClose(line, int(std::strlen(line)), "gsnr log file");
}

// A GPS set with a new time stamp, as GGA and RMC, while a file is open.
void LogGpsSet() {
    GpsBuffer b{};
    gblGetGPSLogData(&b);
    if (b.timestamp.tv_sec == g_lt.lastGpsSec) return;
    g_lt.lastGpsSec = b.timestamp.tv_sec;
    GpsData_t set{};
    set.nmea = b.nmea;
    char text[kGpsTextSize];
    if (!MgrEncode(&g_lt.mgr, text, sizeof text, &set) || !FileOpen()) return;
    WriteOrClose(text, int(std::strlen(text)), "gps log file");
}

}  // namespace

int EncodeQVDRL(char* buf, const NQVDRL* r) {
    if (r->identity != 1) return 0;
    const int n = std::snprintf(buf, QVDRL_BUF_SIZE,
                                "$QVDRL,%d,%d,%d,%d,%d,%02d%02d%02d,%02d%02d%02d,%d,%d,,*",
                                r->identity, r->attribute, r->gsnr_x, r->gsnr_y, r->gsnr_z, r->Hour,
                                r->Minute, r->Second, r->Day, r->Month, r->Year % 100, r->carInfo1,
                                r->carPulse);
    std::snprintf(buf + n, size_t(QVDRL_BUF_SIZE - n), "%02X\r\n", MakeNMEACheckSum(buf, n));
    return 1;
}

int MakeQVDRL3String(char* buf, const ANGLE_INFO* a, const DrSdID* id) {
    const int dridLen = gblIdLength(id->dridLen), sdidLen = gblIdLength(id->sdidLen);
    const int n = std::snprintf(buf, QVDRL_BUF_SIZE, "$QVDRL3,%d,%.*s,%.*s,%d,%d,%d,%d,,,*", 1,
                                dridLen, id->drid, sdidLen, id->sdid, a->camAngle, a->refX,
                                a->refY, a->refZ);
    return n + std::snprintf(buf + n, size_t(QVDRL_BUF_SIZE - n), "%02X\r\n",
                             MakeNMEACheckSum(buf, n));
}

void LogStart() {
    DBG("Log Stream Writer successfully attached\n");
    g_lt = LogThreadState{};
    g_log_hour = -1;
    gblGetDRID(g_lt.id.drid, &g_lt.id.dridLen);
    gblGetSDID(g_lt.id.sdid, &g_lt.id.sdidLen);
    MgrInit(&g_lt.mgr, &g_lt.mgrData, GPS_PROTOCOL_NMEA, 0);
    DBG("Entering log main loop.\n");
    ws_sleep(kStartSleepSec);
    if (gblGetQuit() != 2) return;
    const int seq = GetNextLogSeq();
    if (seq < 0) {
        DBG("Failed GetNextLogSeq()\n");
        SET_ERROR(ERROR_CODE_SD_ERROR);
        return;
    }
    g_lt.seq = seq == 0 ? 1 : seq;
}

void LogPass() {
    LivenessTick(g_cnt_log);
    ws_msleep(kPassMs);
    const int quit = gblGetQuit();
    if (quit == 0 || quit == 1) {
        if (FileOpen()) CloseFile();
        return;
    }
    if (gblGetFatalErrorCode() != 0 || gblGetPowerStatus() == POWER_STATUS_EMPTY) return;
    LogGsnrSecond();
    LogGpsSet();
}

void LogEnd() {
    if (FileOpen()) CloseFile();
    DBG("%s() Thread Clean up Start...\n", "logThread");
    DBG("Log successfully released\n");
    DBG("%s() Thread Terminated\n", "logThread");
}

void* logThread(void*) {
    LogStart();
    while (!gblGetShutdown()) LogPass();
    LogEnd();
    return nullptr;
}
