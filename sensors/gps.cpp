#define TRACE_TAG "GPS_____"
#include "sensors/gps.h"

#include <termios.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"
#include "core/buzled.h"
#include "core/rtctime.h"
#include "core/serial.h"
#include "core/util.h"
#include "sensors/gpsmgr.h"
#include "sensors/gsnr.h"
#include "sensors/nmea/nmea.h"

namespace {

constexpr int kReadBufferSize = 1024;
constexpr int kPollSleepMs = 50;
// The 41st poll in a row without bytes, or read without a decoded set, means
// the receiver gives nothing usable.
constexpr int kQuietPolls = 40;
constexpr double kKmhPerKnot = 1.852;
constexpr int kTimeSyncMinDiffSec = 3;
// The years a recording's file name can carry from a plausible GPS clock.
constexpr int kSyncYearFirst = 2014;
constexpr int kSyncYearLast = 2049;
constexpr int kMaxSats = 36;
constexpr int kSatDbCount = 20;
constexpr int kDetectSatDbCount = 64;
constexpr int kTestStartSec = 15;     // the first decoded set is second 16 of the test
constexpr int kTestResultOk = 2;
constexpr int kTestResultNg = 1;
constexpr int kTest2IgnoredSets = 3;  // the receiver settles first
constexpr int kTest2Tries = 3;        // sets without satellites or with 0 dB before NG
constexpr int kDumpHourOffset = 9;    // the debug dump's hour, as the factory reads it

constexpr const char* kSaveGps = "/media/mmcblk0p1/save_gps.txt";
constexpr const char* kSaveGps2 = "/media/mmcblk0p1/save_gps2.txt";
constexpr const char* kTestGps = "/media/mmcblk0p1/test_gps";
constexpr const char* kTestGps2 = "/media/mmcblk0p1/test_gps2";

struct GpsState {
    unsigned char* buf = nullptr;
    int port = -1;
    termios oldTermios{};
    GpsMgr mgr;
    GpsData_t data{};
    int validity = 0;   // polls in a row without bytes
    int validity2 = 0;  // reads in a row without a decoded set
    bool isTimeSync = false;
    FILE* saveFp = nullptr;  // debug dump 1 (save_gps.txt)
    // Factory test 1: satellite levels (mode 1), judged from test_gps (mode 2).
    int testGPS = 0;
    int num = 0, sec = 0, avg = 0, sat = 0, sec2 = 0;
    int testSec = kTestStartSec;
    int64_t sumDB = 0, sum_sec2 = 0;
    int avg_sec2 = 0;
    int testResult = kTestResultOk;
    int detect_satDB[kDetectSatDbCount] = {};
    int satDB[kSatDbCount] = {};
    // Factory test 2: one satellite's reception.
    int testGPS2 = 0;
    int test_satID = 0, test_db = 0, test_cnt = 0;
    int test_rcvCnt = 0, test_rcvNoneCnt = 0, test_rcvZeroCnt = 0, test_ignoreRcv = 0;
};
GpsState g_gps;

// A conversion into an integer field: truncated toward zero and held within
// the field's range (a hostile or broken value must not wrap).
template <typename T>
T clampTo(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = double(std::numeric_limits<T>::min());
    constexpr double hi = double(std::numeric_limits<T>::max());
    v = std::trunc(v);
    return T(v < lo ? lo : (v > hi ? hi : v));
}

// The satellites of the GPS list that count: the first TotalNumSatsInView.
int satCount(const NGPGSV& gsv) { return std::min<int>(gsv.TotalNumSatsInView, kMaxSats); }

// ---- start -------------------------------------------------------------

void openDumps() {
    if (BoardFileExists(kSaveGps)) {
        g_gps.saveFp = std::fopen(BoardPath(kSaveGps).c_str(), "w");
        if (!g_gps.saveFp) DBG("failed to fopen(save_gps.txt)\n");
    }
    if (!BoardFileExists(kSaveGps2)) {
        DBG("@@@@@@@@@@@@@@ NO save_gps2.txt\n");
        return;
    }
    gps_dump_fp = std::fopen(BoardPath(kSaveGps2).c_str(), "a");
    if (gps_dump_fp)
        DBG("@@@@@@@@ save save_gps2.txt\n");
    else
        DBG("failed to fopen(save_gps2.txt)\n");
}

// One line of a test file, read with a bounded buffer. False at the end.
bool readLine(FILE* f, char (&line)[128]) { return std::fgets(line, sizeof line, f) != nullptr; }

// test_gps: five lines "<label> <number>" for num, sec, avg, sat and sec2;
// all five must be there.
bool readTestGps(int (&v)[5]) {
    FILE* f = std::fopen(BoardPath(kTestGps).c_str(), "r");
    if (!f) return false;
    int parsed = 0;
    char line[128], label[64];
    while (parsed < 5 && readLine(f, line) && std::sscanf(line, "%63s %d", label, &v[parsed]) == 2)
        ++parsed;
    std::fclose(f);
    return parsed == 5;
}

void startFactoryTest1() {
    if (!BoardFileExists(kTestGps)) return;
    g_gps.testGPS = 1;
    gblSetGPSTest(1);
    int v[5] = {};
    if (!readTestGps(v)) return;
    GpsState& s = g_gps;
    s.num = v[0], s.sec = v[1], s.avg = v[2], s.sat = v[3], s.sec2 = v[4];
    if (s.num > 1 && s.sec > kTestStartSec && s.avg > 1 && s.sat > 1 && s.sec2 > kTestStartSec &&
        s.sec > s.sec2) {
        DBG("@@@@@@@ GPS TEST MODE START!! num:%d, sec:%d, avg:%d, sat:%d sec2:%d\n", s.num, s.sec,
            s.avg, s.sat, s.sec2);
        s.testGPS = 2;
        gblSetGPSTest(2);
        gblSetGPSTestResult(0);
    }
}

// test_gps2: one line "<satellite> <minimum SNR> <good sets>"; the test
// starts only with all three.
void startFactoryTest2() {
    if (!BoardFileExists(kTestGps2)) return;
    FILE* f = std::fopen(BoardPath(kTestGps2).c_str(), "r");
    if (!f) return;
    char line[128];
    GpsState& s = g_gps;
    const bool ok = readLine(f, line) &&
                    std::sscanf(line, "%d %d %d", &s.test_satID, &s.test_db, &s.test_cnt) == 3;
    std::fclose(f);
    if (!ok) return;
    s.testGPS2 = 1;
    gblSetGPSTest2(1);
    DBG("@@@@@@@@@@@@@@@ TEST_GPS2 start..  %d, %d, %d\n", s.test_satID, s.test_db, s.test_cnt);
}

// ---- one decoded set -----------------------------------------------------

// A GPS date and time the hardware clock may take: a real calendar time in
// the years the recorder's file names allow.
bool plausibleTime(const NGPRMC& r) {
    return r.Year >= kSyncYearFirst && r.Year <= kSyncYearLast && r.Month >= 1 && r.Month <= 12 &&
           r.Day >= 1 && r.Day <= 31 && r.Hour <= 23 && r.Minute <= 59 && r.Second <= 60;
}

// Once per run the hardware clock takes the GPS time when it is 3 s or more
// off. The program's own clock is left alone.
void syncClock(const NGPRMC& r, const timeval& now) {
    if (g_gps.isTimeSync || !plausibleTime(r)) return;
    if (r.Status != 'A' && (r.Latitude == 0 || r.Longitude == 0)) return;
    struct tm t{};
    t.tm_sec = r.Second;
    t.tm_min = r.Minute;
    t.tm_hour = r.Hour;
    t.tm_mday = r.Day;
    t.tm_mon = r.Month - 1;
    t.tm_year = r.Year - 1900;
    const time_t gps = timegm(&t);
    const int64_t diff = int64_t(gps) - int64_t(now.tv_sec);
    if (diff > -kTimeSyncMinDiffSec && diff < kTimeSyncMinDiffSec) return;
    DBG("@@@@@@@@@@@ GPS Time Sync %lu -> %lu @@@@@@@@@@@\n", static_cast<unsigned long>(now.tv_sec),
        static_cast<unsigned long>(gps));
    rtc_settime(gps);
    g_gps.isTimeSync = true;
}

void dumpSet(const G_GPS_DATA& d, const NGPGSV& gsv) {
    FILE* f = g_gps.saveFp;
    if (!f) return;
    std::fprintf(f, "[%04d/%02d/%02d %02d:%02d:%02d], fix:%d\n", d.year, d.month, d.day,
                 d.hour + kDumpHourOffset, d.min, d.sec, d.gpsFix);
    for (int i = 0; i < satCount(gsv); ++i)
        if (gsv.SatInfo[i].Snr > 0)
            std::fprintf(f, "\t[%d] %d : %d\n", i + 1, gsv.SatInfo[i].satelliteID, gsv.SatInfo[i].Snr);
    std::fflush(f);
}

// Factory test 1: the satellite levels every set; in mode 2 the judgement
// once the test's seconds are through.
void factoryTest1(const NmeaData_t& set) {
    GpsState& s = g_gps;
    if (!s.testGPS) return;
    ++s.testSec;
    const int n = satCount(set.gsv);
    for (int i = 0; i < kDetectSatDbCount; ++i) s.detect_satDB[i] = i < n ? set.gsv.SatInfo[i].Snr : 0;
    SortSatInfo(s.detect_satDB, kDetectSatDbCount);
    for (int i = 0; i < kSatDbCount; ++i) s.satDB[i] = i < n ? s.detect_satDB[i] : 0;
    gblSetSatDB(s.satDB);
    if (s.testGPS != 2 || gblGetGPSTestResult() != 0) return;

    // The num best levels (never past the 20 kept).
    s.sumDB = 0;
    for (int i = 0; i < std::min(s.num, kSatDbCount); ++i) s.sumDB += s.satDB[i];
    if (s.testSec >= s.sec2) s.sum_sec2 += s.sumDB;
    if (s.testSec < s.sec) return;
    s.avg_sec2 = int(s.sum_sec2 / (int64_t(s.sec - s.sec2 + 1) * s.num));
    gblSetSatAvgDB(s.avg_sec2);
    const int curAvg = int(s.sumDB / s.num);
    s.testResult = kTestResultOk;
    if (set.rmc.Status != 'A' || n < s.sat || n < s.num)
        s.testResult = kTestResultNg;
    else if (curAvg < s.avg)
        s.testResult = kTestResultNg;
    gblSetGPSTestResult(s.testResult);
    DBG("\n @@@ GPS_TEST RESULT: [%s], fix:%c, sat_num:%d, avg:%d, avg2: %d\n",
        s.testResult == kTestResultOk ? "OK" : "NG", set.rmc.Status, n, curAvg, s.avg_sec2);
}

void test2Ends(int action) {
    g_gps.testGPS2 = 0;
    BuzzerLedCtrlEx(action);
}

// Factory test 2: the watched satellite must come in test_cnt sets at
// test_db or more. Zero-level and empty sets count over the whole test.
void factoryTest2(const NmeaData_t& set) {
    GpsState& s = g_gps;
    if (s.testGPS2 != 1) return;
    if (++s.test_ignoreRcv <= kTest2IgnoredSets) return;
    const int n = satCount(set.gsv);
    if (n == 0) {
        ++s.test_rcvNoneCnt;
        DBG("Can't rcv gps data... %d\n", s.test_rcvNoneCnt);
        if (s.test_rcvNoneCnt >= kTest2Tries) {
            DBG("@@@@@@@@@@@@@@ [GPS_TEST2] NG... can't rcv gps info data 3 times\n");
            test2Ends(BZ_LED_GPS_TEST_NG);
        }
        return;
    }
    const NPSatInfo* watched = nullptr;
    for (int i = 0; i < n && !watched; ++i) {
        const NPSatInfo& si = set.gsv.SatInfo[i];
        std::printf("[%d, %d]\n", si.satelliteID, si.Snr);
        if (si.satelliteID == s.test_satID) watched = &si;
    }
    std::printf("\n");
    if (!watched) {
        DBG("@@@@@@@@@@@@@@ [GPS_TEST2] NG... no satID:%d.. totalSat:%d\n", s.test_satID,
            set.gsv.TotalNumSatsInView);
        test2Ends(BZ_LED_GPS_TEST_NG);
    } else if (watched->Snr == 0) {
        if (++s.test_rcvZeroCnt >= kTest2Tries) {
            DBG("@@@@@@@@@@@@@@ [GPS_TEST2] NG... satID:%d, rcv 0dB cnt:%d\n", s.test_satID,
                s.test_rcvZeroCnt);
            test2Ends(BZ_LED_GPS_TEST_NG);
        }
    } else if (watched->Snr < s.test_db) {
        DBG("@@@@@@@@@@@@@@ [GPS_TEST2] NG... DB:%d\n", watched->Snr);
        test2Ends(BZ_LED_GPS_TEST_NG);
    } else if (++s.test_rcvCnt >= s.test_cnt) {
        DBG("@@@@@@@@@@@@@@@@@@@@@ [GPS_TEST2] OK\n");
        test2Ends(BZ_LED_GPS_TEST_OK);
    }
}

// What a new decoded set changes: status, speed words, clock, the fix record,
// the drive log's set, the dump and the factory tests.
void publish(const NmeaData_t& set) {
    timeval now{};
    ws_gettimeofday(&now);
    const NGPRMC& rmc = set.rmc;
    if (rmc.Status == 'A') {
        gblSetGPSStatus(GPS_STATUS_FIX);
        g_gpsFix.store(3, std::memory_order_relaxed);
        g_gpsSpeed.store(clampTo<unsigned>(rmc.GroundSpeed * kKmhPerKnot), std::memory_order_relaxed);
    } else {
        gblSetGPSStatus(GPS_STATUS_NOFIX);
        g_gpsFix.store(0, std::memory_order_relaxed);
    }
    syncClock(rmc, now);
    g_gpsCnt.fetch_add(1, std::memory_order_relaxed);
    G_GPS_DATA d;
    MakeGPSData(&d, &set);
    gblSetGPSData(&d);
    if (rmc.Latitude != 0 && rmc.Longitude != 0) {
        GpsBuffer b{set, now};
        gblSetGPSLogData(&b);
    }
    dumpSet(d, set.gsv);
    factoryTest1(set);
    factoryTest2(set);
}

}  // namespace

int GpsStart() {
    DBG("Entering GPS main loop.\n");
    g_gps = GpsState{};
    g_gps.buf = static_cast<unsigned char*>(std::calloc(1, kReadBufferSize));
    if (!g_gps.buf) {
        ERR("failed to malloc()... %d\n", kReadBufferSize);
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
        return -1;
    }
    // Port 1 at 9600 baud, 8 data bits, no parity, one stop bit.
    g_gps.port = AllocComPort(1, 1, 3, 0, 0, &g_gps.oldTermios);
    if (g_gps.port <= 0) {
        ERR("failed to AllocComPort()\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    }
    MgrInit(&g_gps.mgr, &g_gps.data, GPS_PROTOCOL_NMEA, 0);
    openDumps();
    startFactoryTest1();
    startFactoryTest2();
    return 0;
}

void GpsPass() {
    GpsState& s = g_gps;
    LivenessTick(g_cnt_gps);
    ws_msleep(kPollSleepMs);
    if (gblGetFatalErrorCode()) return;
    if (gblGetResetGPS()) {
        DBG("@@@@@@@@@@ RESET GPS!!!!\n");
        gblSetResetGPS(0);
        return;
    }
    const int n = ReadComPort(s.port, s.buf, kReadBufferSize);
    if (n <= 0) {
        if (++s.validity > kQuietPolls) {
            DBG("@@ Failed ReadComPort in 2sec\n");
            gblSetGPSStatus(GPS_STATUS_NONE);
            s.validity = 0;
        }
        return;
    }
    s.validity = 0;
    if (!MgrDecode(&s.mgr, s.buf, n, &s.data)) {
        if (++s.validity2 > kQuietPolls) {
            DBG("Failed MgrDecode() in 2 sec\n");
            gblSetGPSStatus(GPS_STATUS_NONE);
            s.validity2 = 0;
        }
        return;
    }
    publish(s.data.nmea);
    s.validity2 = 0;
}

void GpsEnd() {
    FreeComPort(g_gps.port, &g_gps.oldTermios);
    g_gps.port = -1;
    std::free(g_gps.buf);
    g_gps.buf = nullptr;
    DBG("%s() Thread Terminated\n", "GpsThread");
    if (g_gps.saveFp) std::fclose(g_gps.saveFp);
    g_gps.saveFp = nullptr;
    if (gps_dump_fp) std::fclose(gps_dump_fp);
    gps_dump_fp = nullptr;
}

void* GpsThread(void*) {
    if (GpsStart() != 0) return nullptr;
    while (!gblGetShutdown()) GpsPass();
    GpsEnd();
    return nullptr;
}

int MakeGPSData(G_GPS_DATA* d, const NmeaData_t* nmea) {
    const NGPRMC& r = nmea->rmc;
    *d = G_GPS_DATA{};
    d->gpsFix = r.Status == 'A' ? 3 : 0;
    d->lat = r.NSIndicator == 'N' ? std::fabs(r.Latitude) : -std::fabs(r.Latitude);
    d->lon = r.EWIndicator == 'E' ? std::fabs(r.Longitude) : -std::fabs(r.Longitude);
    d->gSpeed = clampTo<int16_t>(r.GroundSpeed * kKmhPerKnot + 0.5);
    d->alt = clampTo<int32_t>(nmea->gga.Altitude + 0.5);
    d->heading = clampTo<int16_t>(r.Course + 0.5);
    d->year = r.Year;
    d->month = r.Month;
    d->day = r.Day;
    d->hour = r.Hour;
    d->min = r.Minute;
    d->sec = r.Second;
    return 0;
}

int* SortSatInfo(int* snr, int count) {
    for (int i = 0; i < count; ++i) {
        int best = i;
        for (int j = i + 1; j < count; ++j)
            if (snr[j] > snr[best]) best = j;
        std::swap(snr[i], snr[best]);
    }
    return snr;
}
