#define TRACE_TAG "GSNR____"
#include "sensors/gsnr.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"
#include "core/adckey.h"
#include "core/buzled.h"
#include "core/orlin.h"
#include "core/vidparam.h"
#include "sensors/gsnrtrig.h"

std::atomic<int> gRecMode{0};
std::atomic<int> gTriggerOn{0};
std::atomic<unsigned> g_gpsSpeed{0};
std::atomic<unsigned> g_gpsCnt{0};
std::atomic<int> g_gpsFix{0};
std::atomic<int> g_hystMode{HYST_MODE_LOW};

int g_fd_gsnr = -1;

namespace {

constexpr const char* kDevicePath = "/dev/gsensor";
constexpr const char* kGValueFile = "/media/mmcblk0p1/save_g_value.txt";
constexpr const char* kClearAngleMarker = "/media/mmcblk0p1/clear_angle";
constexpr const char* kAngleInfoFlash = "/home/root/system/angle_info.ini";
constexpr const char* kAngleInfoCard = "/media/mmcblk0p1/config/angle_info.ini";
constexpr const char* kContTriggerFile = "/media/mmcblk0p1/cont_trigger.txt";

constexpr int kParkingBandMg = 50;            // the resting level's band
constexpr unsigned kParkingQuietRun = 30000;  // quiet samples on one axis: parking
constexpr unsigned kDrivingLoudRun = 5;       // loud samples on one axis: driving
constexpr int kMaxCamAngle = 45;
constexpr int kMaxRefMg = 2000;
constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = 0.017453292519943295;
constexpr int kContTriggerValue = 64;
constexpr int kContTriggerLevel = 6;
// A pass takes at most the sets the driver keeps and the one completed
// meanwhile: a late pass still catches up, and a driver that never runs dry
// cannot hold the thread.
constexpr int kMaxSetsPerPass = GSNR_KEPT_SETS + 1;

// The thread's own state; GSnrStart begins it afresh.
struct GSNR_THREAD {
    GSNR_TRIGGER_STATE trig;
    PARKING_STATE parking{};
    ANGLE_INFO angle{};
    int lastUiMode = -1;
    // The per-second value for the drive log, per axis.
    timeval oldSentTime{};
    int16_t send[NUM_AXIS]{};  // to publish at the next second
    int16_t old[NUM_AXIS]{};   // published last
    int diff[NUM_AXIS]{};      // the largest deviation from `old` in this second
    // The continuous test trigger.
    bool contTrgStart = false;
    int64_t contTrgInterval = 0;  // seconds, 0 off
    int64_t lastContTrgSec = 0;
    bool sensorErrorDetect = false;
    FILE* gValueFile = nullptr;  // save_g_value.txt
    std::optional<gsnr_read_t> lastSet;  // the last set taken, as the driver handed it over
};
GSNR_THREAD g_gsnr;

int16_t Clamp16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

timeval ToTimeval(const gsnr_time_t& t) { return timeval{t.tv_sec, t.tv_usec}; }

// Whether the driver handed over the last set taken again: the same stamps
// and the same samples (the reserved bytes carry nothing). Stamps alone do
// not tell: a driver's may be coarser than the set period, and a clock set
// back gives new sets the stamps of older ones. A set like an older one
// taken is taken, as it cannot be told from a new set like it; the pass's
// bound keeps a driver that hands over older sets again from holding it.
bool RepeatedSet(const gsnr_read_t& rd) {
    if (!g_gsnr.lastSet) return false;
    const gsnr_read_t& last = *g_gsnr.lastSet;
    const auto same = [](const auto& a, const auto& b) {
        return std::memcmp(a, b, sizeof a) == 0;
    };
    return same(rd.timeStamp, last.timeStamp) && same(rd.x, last.x) && same(rd.y, last.y) &&
           same(rd.z, last.z);
}

// ---------------------------------------------------------------------------
// Camera angle.

double Scalar(vector_t v) { return std::sqrt(double(v.x) * v.x + double(v.z) * v.z); }
double InnerProduct(vector_t a, vector_t b) { return double(a.x) * b.x + double(a.z) * b.z; }

// Whether only white space follows a number.
bool OnlySpace(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return *p == '\0';
}
// A whole field as a number within its range; false for anything else.
bool ParseInt(const char* s, int* v) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(s, &end, 10);
    if (end == s || errno != 0 || n < INT_MIN || n > INT_MAX || !OnlySpace(end)) return false;
    *v = int(n);
    return true;
}
bool ParseUnit(const char* s, float* v) {  // a cosine or sine
    char* end = nullptr;
    const float f = std::strtof(s, &end);
    if (end == s || !std::isfinite(f) || f < -1.0f || f > 1.0f || !OnlySpace(end)) return false;
    *v = f;
    return true;
}

// The seven values of angle_info.ini. A file that does not hold all seven,
// or whose cosine and sine are not those of one angle, is no calibration:
// the correction would turn every sample into nonsense.
bool ParseAngleInfo(char* line, ANGLE_INFO* a) {
    char* field[7];
    int n = 0;
    char* save = nullptr;
    for (char* tok = strtok_r(line, ",", &save); tok; tok = strtok_r(nullptr, ",", &save)) {
        if (n == 7) return false;  // more than seven values
        field[n++] = tok;
    }
    if (n != 7) return false;
    int* ints[5] = {&a->adjust, &a->camAngle, &a->refX, &a->refY, &a->refZ};
    for (int i = 0; i < 5; ++i)
        if (!ParseInt(field[i], ints[i])) return false;
    if (!ParseUnit(field[5], &a->cosTheta) || !ParseUnit(field[6], &a->sinTheta)) return false;
    const double one = double(a->cosTheta) * a->cosTheta + double(a->sinTheta) * a->sinTheta;
    return std::fabs(one - 1.0) < 0.01;
}

void ClearAngleFiles() {
    DBG("Clear CAM ANGLE INFO.....\n");
    g_gsnr.angle = ANGLE_INFO{};
    gblClearAngleInfo();
    if (BoardFileExists(kAngleInfoFlash)) std::remove(BoardPath(kAngleInfoFlash).c_str());
    std::remove(BoardPath(kClearAngleMarker).c_str());
    if (BoardFileExists(kAngleInfoCard)) std::remove(BoardPath(kAngleInfoCard).c_str());
}

// A short press of the reset key calibrates the camera angle from the first
// sample of this read (with calibration on and the power-up past EMPTY);
// otherwise the press is only consumed.
void CheckCalibration(const gsnr_read_t* rd) {
    if (gblGetKeyRst() != KEY_RST_SHORT) return;
    gblClearKeyRst();
    if (g_usrcfg.selfAdj == 0 || gblGetPowerStatus() == POWER_STATUS_EMPTY) return;
    BuzzerLedCtrlEx(BZ_LED_SHORT_BEEP);
    ANGLE_INFO& a = g_gsnr.angle;
    a.camAngle = std::clamp(int(CalcAngle(rd->x[0], rd->z[0])), -kMaxCamAngle, kMaxCamAngle);
    a.refX = rd->x[0];
    a.refY = rd->y[0];
    a.refZ = rd->z[0];
    a.cosTheta = float(std::cos(a.camAngle * kDegToRad));
    a.sinTheta = float(std::sin(a.camAngle * kDegToRad));
    a.adjust = 1;
    DBG("@@@@@@@@ NEW DR ajudst: %d, angle: %d, ref: %d, %d, %d, cosTheta:%f, sinTheta:%f\n",
        a.adjust, a.camAngle, a.refX, a.refY, a.refZ, double(a.cosTheta), double(a.sinTheta));
    if (WriteAngleInfo(&a) != 0) DBG("failed WriteAngleInfo()\n");
    gblSetAngleInfo(&a);
}

// ---------------------------------------------------------------------------
// One read.

// The corrected sample i, for everything after it.
void CorrectSample(gsnr_read_t* rd, int i) {
    const GSnrData_t in{rd->x[i], rd->y[i], rd->z[i]};
    GSnrData_t out{};
    AdjCamAngle(&in, &out, g_gsnr.angle);
    rd->x[i] = Clamp16(out.x);
    rd->y[i] = Clamp16(out.y);
    rd->z[i] = Clamp16(out.z);
}

// The value a second: at the first sample of a new second, per axis the
// sample of the second before that lay farthest from the value published
// before it (the later one on a tie), stamped with this sample's time.
void LogValue(const gsnr_read_t* rd, int i) {
    GSNR_THREAD& g = g_gsnr;
    const timeval t = ToTimeval(rd->timeStamp[i]);
    if (t.tv_sec != g.oldSentTime.tv_sec) {
        gblSetGsnrLogData(g.send[AXIS_X], g.send[AXIS_Y], g.send[AXIS_Z], t);
        g.oldSentTime = t;
        for (int a = 0; a < NUM_AXIS; ++a) {
            g.old[a] = g.send[a];
            g.diff[a] = 0;
        }
    }
    for (int a = 0; a < NUM_AXIS; ++a) {
        const int v = GSnrValue(rd, a, i);
        const int d = g.old[a] - v;
        if (std::abs(d) >= std::abs(g.diff[a])) {
            g.diff[a] = d;
            g.send[a] = int16_t(v);
        }
    }
}

void SaveGValues(const gsnr_read_t* rd) {
    if (!g_gsnr.gValueFile) return;
    for (int i = 0; i < GSNR_SAMPLES_PER_READ; ++i)
        std::fprintf(g_gsnr.gValueFile, "%lu, %d, %d, %d\n",
                     static_cast<unsigned long>(uint32_t(rd->timeStamp[i].tv_sec)), rd->x[i],
                     rd->y[i], rd->z[i]);
}

void CheckParking(const gsnr_read_t* rd) {
    const TRIGGER_CONTEXT* inUse =
        g_gsnr.trig.usingHyst ? g_gsnr.trig.TriggerContext_L : g_gsnr.trig.TriggerContext_Simple;
    if (g_usrcfg.parking_mode != 1 || !inUse[AXIS_X].RingBuf.bIsFull) return;
    int mode = gRecMode.load(std::memory_order_relaxed);
    const int next = CheckParkingMode(&g_gsnr.parking, inUse, rd, mode);
    // Written only on a change, and only over the mode it was decided from:
    // a key press that returned to driving meanwhile is not undone.
    if (next != mode) gRecMode.compare_exchange_strong(mode, next, std::memory_order_relaxed);
}

// The minutes of cont_trigger.txt; 0 without a usable number.
int64_t ReadContTriggerMinutes() {
    FILE* f = std::fopen(BoardPath(kContTriggerFile).c_str(), "r");
    if (!f) return 0;
    char buf[32] = {};
    const bool got = std::fgets(buf, sizeof buf, f) != nullptr;
    std::fclose(f);
    if (!got) return 0;
    const long long n = std::strtoll(buf, nullptr, 10);  // saturates; no overflow below
    return std::clamp<long long>(n, 0, INT_MAX);
}

// A G-sensor trigger every N minutes of sample time (cont_trigger.txt), to
// exercise event recording. The previous-trigger time stays as it is.
void ContinuousTestTrigger(const gsnr_read_t* rd) {
    GSNR_THREAD& g = g_gsnr;
    const timeval first = ToTimeval(rd->timeStamp[0]);
    if (!g.contTrgStart) {
        g.contTrgStart = true;
        g.contTrgInterval = ReadContTriggerMinutes() * 60;
        g.lastContTrgSec = first.tv_sec;
    }
    if (g.contTrgInterval <= 0 || gblCheckNewTrigger() ||
        gblGetPowerStatus() == POWER_STATUS_EMPTY ||
        int64_t(first.tv_sec) < g.lastContTrgSec + g.contTrgInterval)
        return;
    if (!gblSetNewTrigger(first, GSNR_TRIGGER_TYPE, kContTriggerValue, kContTriggerLevel))
        return;  // the record key was first: try again on the next pass
    g.lastContTrgSec = first.tv_sec;
    struct tm local{};
    const time_t sec = first.tv_sec;
    localtime_r(&sec, &local);
    DBG("Trigger Time: %d:%d:%d\n", local.tm_hour, local.tm_min, local.tm_sec);
    gTriggerOn.store(1, std::memory_order_relaxed);
}

bool TriggerGatesOpen() {
    return !gblGetGsnrFull() && g_usrcfg.useTriggerEvent != 0 &&
           gblGetUIMode() == UI_MODE_RECORD && gblGetFatalErrorCode() == 0 && gblGetQuit() == 2;
}

}  // namespace

// ---------------------------------------------------------------------------

float CalcScalar(vector_t v) { return float(Scalar(v)); }

float CalcInnerProduct(vector_t a, vector_t b) { return float(InnerProduct(a, b)); }

float CalcAngle(int16_t x, int16_t z) {
    const vector_t sample{x, z}, vertical{0, 1000};
    const double lengths = Scalar(sample) * Scalar(vertical);
    if (lengths == 0) {
        DBG("###### zero\n");
        return 0;
    }
    // Rounding can put the ratio just beyond +-1, where acos has no value.
    const double ratio = std::clamp(InnerProduct(sample, vertical) / lengths, -1.0, 1.0);
    const double degrees = std::acos(ratio) / kPi * 180;
    return float(x < 0 ? -degrees : degrees);
}

int ReadAngleInfo(ANGLE_INFO* info) {
    if (!BoardFileExists(kAngleInfoFlash)) return -1;
    FILE* f = std::fopen(BoardPath(kAngleInfoFlash).c_str(), "r");
    if (!f) {
        DBG("@@@@ failed to open(%s)\n", kAngleInfoFlash);
        return -1;
    }
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    ANGLE_INFO a{};
    if (!got || !ParseAngleInfo(line, &a)) {
        DBG("@@@@ invalid %s\n", kAngleInfoFlash);
        return -1;
    }
    DBG("@@@ [flash angle_info.ini], adjust:%d, angle:%d, refX:%d, refY:%d, refZ:%d, "
        "cosTheta:%f, sinTheta:%f\n",
        a.adjust, a.camAngle, a.refX, a.refY, a.refZ, double(a.cosTheta), double(a.sinTheta));
    if (a.camAngle < -kMaxCamAngle || a.camAngle > kMaxCamAngle) a.camAngle = kMaxCamAngle;
    *info = a;
    const auto inRange = [](int v) { return v >= -kMaxRefMg && v <= kMaxRefMg; };
    return inRange(a.refX) && inRange(a.refY) && inRange(a.refZ) ? 0 : -1;
}

int WriteAngleInfo(const ANGLE_INFO* info) {
    FILE* f = std::fopen(BoardPath(kAngleInfoFlash).c_str(), "w");
    if (!f) return -1;
    const int n = std::fprintf(f, "%d, %d, %d, %d, %d, %f, %f", info->adjust, info->camAngle,
                               info->refX, info->refY, info->refZ, double(info->cosTheta),
                               double(info->sinTheta));
    const int closed = std::fclose(f);
    return n < 0 || closed != 0 ? -1 : 0;
}

int CheckParkingMode(PARKING_STATE* ps, const TRIGGER_CONTEXT* pTriggerContext,
                     const gsnr_read_t* gAccNew, int recMode) {
    const auto restart = [ps](int mode) {
        std::fill(std::begin(ps->cnt), std::end(ps->cnt), 0u);
        ps->oldRecMode = mode;
    };
    if (recMode != ps->oldRecMode) restart(recMode);
    for (int i = 0; i < GSNR_SAMPLES_PER_READ; ++i) {
        for (int a = 0; a < NUM_AXIS; ++a) {
            const int d = int(GSnrValue(gAccNew, a, i)) - pTriggerContext[a].RingBuf.bufAvg;
            const bool quiet = std::abs(d) <= kParkingBandMg;
            unsigned& cnt = ps->cnt[a];
            if (recMode != 0) {  // parking: a run of loud samples drives off
                cnt = quiet ? 0 : cnt + 1;
                if (cnt >= kDrivingLoudRun) {
                    restart(0);
                    return 0;
                }
            } else {  // driving: a long run of quiet samples parks
                cnt = quiet ? cnt + 1 : 0;
                if (cnt >= kParkingQuietRun) {
                    restart(1);
                    return 1;
                }
            }
        }
    }
    return recMode;
}

int gsnr_init() {
    g_fd_gsnr = board::GsensorOpen();
    if (g_fd_gsnr < 0) {
        const int e = errno;
        ERR("failed to open %s. (%d) %s\n", kDevicePath, e, std::strerror(e));
        return -1;
    }
    if (board::GsensorTimerStart(g_fd_gsnr) != 0) {
        ERR("failed to ioctl() CMD_GSNR_TIMER_START\n");
        board::GsensorClose(g_fd_gsnr);
        g_fd_gsnr = -1;
        return -1;
    }
    return 0;
}

int GSnrStart() {
    g_gsnr = GSNR_THREAD{};
    g_gsnr.trig.usingHyst = g_usrcfg.gsSpeed != 0 ? 1 : 0;
    DBG("GSnrThread()\n");
    if (gsnr_init() != 0) return -1;
    if (BoardFileExists(kGValueFile)) {
        g_gsnr.gValueFile = std::fopen(BoardPath(kGValueFile).c_str(), "w");
        if (!g_gsnr.gValueFile) DBG("@@@@@@@@@ failed to open save_g_value\n");
    }
    if (BoardFileExists(kClearAngleMarker)) ClearAngleFiles();
    ANGLE_INFO& a = g_gsnr.angle;
    if (ReadAngleInfo(&a) != 0) {
        DBG("There is no CAM ANGLE INFO.... ignore\n");
        a = ANGLE_INFO{};
    } else {
        DBG("@@@ Adjust CAM ANGLE: adjust:%d, angle:%d refX:%d, refY:%d, refZ:%d, cosTheta:%f, "
            "sinTheta:%f\n",
            a.adjust, a.camAngle, a.refX, a.refY, a.refZ, double(a.cosTheta), double(a.sinTheta));
    }
    gblSetAngleInfo(&a);
    DBG("Entering G-Sensor main loop.\n");
    return 0;
}

int GSnrProcessRead(gsnr_read_t* rd) {
    GSNR_THREAD& g = g_gsnr;
    if (gblGetFatalErrorCode() != 0 || gblGetBatteryLowPwrOff() != 0) return 0;
    // Recording (re)started with the previous-trigger time at 0; the flag is
    // all that is left to clear here.
    if (gblGetResetGsnrTrgTime()) gblSetResetGsnrTrgTime(0);
    const int ui = gblGetUIMode();
    if (ui != g.lastUiMode && ui == UI_MODE_RECORD) LoadTriggerSets(&g.trig);
    g.lastUiMode = ui;
    if (ui != UI_MODE_RECORD) return 0;

    CheckCalibration(rd);
    for (int i = 0; i < GSNR_SAMPLES_PER_READ; ++i) {
        if (!g.sensorErrorDetect && rd->x[i] == 0 && rd->y[i] == 0 && rd->z[i] == 0) {
            DBG("@@@@@@@@@@@@@@@@@@@@@@@@@@ Error!!! G-Sensor Chip\n");
            g.sensorErrorDetect = true;
        }
        if (g.angle.adjust == 1) CorrectSample(rd, i);
        LogValue(rd, i);
    }
    SaveGValues(rd);
    if (g.trig.usingHyst)  // the speed sets compare magnitudes
        for (int i = 0; i < GSNR_SAMPLES_PER_READ; ++i)
            for (int a = 0; a < NUM_AXIS; ++a) {
                int16_t& v = GSnrValue(rd, a, i);
                v = Clamp16(std::abs(int(v)));
            }
    CheckParking(rd);
    if (!TriggerGatesOpen()) return 0;
    EvaluateTriggers(&g.trig, rd);
    ContinuousTestTrigger(rd);
    return 0;
}

int GSnrPass(GSnrReadFn read) {
    LivenessTick(g_cnt_gnsr);
    ws_msleep(GSNR_SET_PERIOD_MS);
    // The sets pending, in order: a pass that ran late catches up, and no set
    // is lost for the detection, parking or the per-second value. The
    // driver's read rules are its own: one that hands a set over again or
    // never runs dry ends the pass at the repeat or at the bound.
    gsnr_read_t rd;
    for (int n = 0; n < kMaxSetsPerPass && read(g_fd_gsnr, &rd) == 0; ++n) {
        if (RepeatedSet(rd)) break;
        g_gsnr.lastSet = rd;  // before the correction changes it
        GSnrProcessRead(&rd);
    }
    return 0;
}

void GSnrEnd() {
    DBG("%s() Thread Clean up Start...\n", "GSnrThread");
    if (board::GsensorTimerStop(g_fd_gsnr) != 0) ERR("failed to ioctl() CMD_GSNR_TIMER_STOP\n");
    if (g_gsnr.gValueFile) {
        std::fclose(g_gsnr.gValueFile);
        g_gsnr.gValueFile = nullptr;
    }
    board::GsensorClose(g_fd_gsnr);
    g_fd_gsnr = -1;
    DBG("%s() Thread Terminated\n", "GSnrThread");
}

void* GSnrThread(void*) {
    // Without a device the thread ends here; its liveness counter stands
    // still and the timer's supervision ends the run.
    if (GSnrStart() != 0) return nullptr;
    while (!gblGetShutdown()) GSnrPass();
    GSnrEnd();
    return nullptr;
}

// ---------------------------------------------------------------------------
// The speed class: the timer thread's work, traced under its tag.

namespace {

constexpr unsigned kHighSpeedKmh = 20;
constexpr unsigned kLowSpeedKmh = 10;
constexpr unsigned kDecayKmhPerSec = 5;

// CheckHystMode's memory (timer thread only).
unsigned old_gpsCnt = 0;
unsigned cur_gpsSpeed = 0;

}  // namespace

#undef TRACE_TAG
#define TRACE_TAG "TIMER_____"

int CheckHystMode() {
    const unsigned cnt = g_gpsCnt.load(std::memory_order_relaxed);
    if (cnt != 0) {  // before the first GPS record the speed stays as it is
        const int fix = g_gpsFix.load(std::memory_order_relaxed);
        if (cnt == old_gpsCnt || (fix != 2 && fix != 3))
            cur_gpsSpeed = cur_gpsSpeed > kDecayKmhPerSec ? cur_gpsSpeed - kDecayKmhPerSec : 0;
        else
            cur_gpsSpeed = g_gpsSpeed.load(std::memory_order_relaxed);
        old_gpsCnt = cnt;
    }
    const int mode = g_hystMode.load(std::memory_order_relaxed);
    if (mode == HYST_MODE_LOW && cur_gpsSpeed >= kHighSpeedKmh) {
        g_hystMode.store(HYST_MODE_HIGH, std::memory_order_relaxed);
        DBG("@@@ Changed LOW_SPEED -> HIGH_SPEED\n");
    } else if (mode != HYST_MODE_LOW && cur_gpsSpeed <= kLowSpeedKmh) {
        g_hystMode.store(HYST_MODE_LOW, std::memory_order_relaxed);
        DBG("### Changed HIGH_SPEED -> LOW_SPEED\n");
    }
    return 0;
}

void ResetHystMode() {
    old_gpsCnt = 0;
    cur_gpsSpeed = 0;
    g_hystMode.store(HYST_MODE_LOW, std::memory_order_relaxed);
}
