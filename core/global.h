// Shared run-time state of the recorder: the one record `gbl` that all
// threads share, its semaphore `sem_gbl_cfg`, and the accessors through which
// every field is read and written (one wait, one access, one post; never
// nested). Also the shared records carried in frames and the drive log
// (GPS, G-sensor, camera angle, decoded NMEA), the error and thread codes,
// DiffMs and the threads' liveness counters.
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "board/gsensor.h"

// ---------------------------------------------------------------------------
// Decoded NMEA sentences (filled by the NMEA parser; numbers as sent:
// ddmm.mmmm positions, knots). Each record ends with a Count that its decoder
// increments per decoded sentence.

struct NGPGGA {
    uint8_t Hour, Minute, Second;
    double Latitude;
    char NSIndicator;
    double Longitude;
    char EWIndicator;
    uint8_t GPSQuality;
    uint8_t NumOfSatsInUse;
    double HDOP;
    double Altitude;
    char Unit1;
    double Separation;
    char Unit2;
    uint16_t Count;
};

struct NGPGSA {
    uint8_t Mode, FixMode;
    uint16_t SatsInSolution[36];
    double PDOP, HDOP, VDOP;
    uint16_t Count;
};

struct NPSatInfo {
    uint16_t satelliteID;
    int16_t Elevation, Azimuth, Snr;
};

struct NGPGSV {
    uint8_t TotalNumOfMsg;
    uint8_t MsgNum;
    uint16_t TotalNumSatsInView;
    NPSatInfo SatInfo[36];
    uint16_t Count;
};

struct NGPRMB {
    uint8_t DataStatus;
    double CrosstrackError;
    uint8_t DirectionToSteer;
    char OriginWaypoint[32];
    char DestWaypoint[32];
    double DestLatitude, DestLongitude, RangeToDest, BearingToDest, DestClosingVelocity;
    uint8_t ArrivalStatus;
    uint16_t Count;
};

struct NGPRMC {
    uint8_t Hour, Minute, Second;
    char Status;
    double Latitude;
    char NSIndicator;
    double Longitude;
    char EWIndicator;
    double GroundSpeed;
    double Course;
    uint8_t Day, Month;
    uint16_t Year;
    uint8_t MagVar;
    char MagIndicator;
    char Mode;
    uint16_t Count;
};

struct NGPZDA {
    uint8_t Hour, Minute, Second, Day, Month;
    uint16_t Year;
    uint8_t LocalZoneHour, LocalZoneMinute;
    uint16_t Count;
};

struct NmeaData_t {
    NGPGGA gga;
    NGPGSA gsa;
    NGPGSV gsv;    // GPS satellites in view
    NGPGSV glgsv;  // GLONASS satellites in view
    NGPRMB rmb;
    NGPRMC rmc;
    NGPZDA zda;
};

// ---------------------------------------------------------------------------
// Records carried in frames, the drive log and gbl.

// The GPS record copied into every video frame.
struct G_GPS_DATA {
    double lat;   // ddmm.mmmm, negative south
    double lon;   // dddmm.mmmm, negative west
    int32_t alt;  // metres
    int16_t gSpeed;   // km/h
    int16_t heading;  // degrees
    uint16_t year;
    uint8_t month, day, hour, min, sec;  // UTC
    uint8_t gpsFix;                      // 3 with a valid fix, else 0
};
static_assert(sizeof(G_GPS_DATA) == 32, "G_GPS_DATA is 32 bytes in every frame record");

// One G-sensor sample in milli-g: the driver's layout.
using GSnrData_t = gsnr_sample_t;

// Camera-angle calibration.
struct ANGLE_INFO {
    int adjust;    // 1 when a calibration is in force
    int camAngle;  // degrees, -45..45
    int refX, refY, refZ;  // reference vector at calibration, milli-g
    float cosTheta, sinTheta;
};

// The last decoded NMEA set and when it was decoded (system clock).
struct GpsBuffer {
    NmeaData_t nmea;
    timeval timestamp;
};

// What the last G.711 decode (DecodeAudio) took and gave.
struct G711DecodeState {
    int32_t decodedSize;     // bytes of 16-bit samples
    int32_t frameSize;       // bytes of A-law taken
    int32_t framesRejected;  // carried, not updated
};

// ---------------------------------------------------------------------------
// Codes.

enum {
    UI_MODE_RECORD = 0,
    UI_MODE_LIVE = 1,
    UI_MODE_PHOTO = 2,
    UI_MODE_PLAYBACK = 3,
    UI_MODE_PLAYBACK_MOVIE = 4,
    UI_MODE_RECORD_MENU = 5,
    UI_MODE_PHOTO_MENU = 6,
    UI_MODE_PLAYBACK_MENU = 7,
    UI_MODE_TEMP = 8,
    UI_MODE_KEYLOCK = 9,
};

enum {
    ALARM_SOUND_NONE = 0,
    ALARM_SOUND_OPENING = 1,
    ALARM_SOUND_EVENT = 2,
    ALARM_SOUND_BEEP = 3,
    ALARM_SOUND_NORMAL_REC = 4,
    ALARM_SOUND_PHOTO_SHUTTER = 5,
    ALARM_SOUND_ERROR = 6,
    ALARM_SOUND_MUTE = 7,
    NUM_ALARM_SOUND = 8,
};

// Bits of gbl.activeThread.
enum {
    THREAD_CAPTURE = 0,
    THREAD_SPEECH_ENC = 1,
    THREAD_WRITER = 2,
    THREAD_PLAYBACK = 3,
};

enum {
    POWER_STATUS_EMPTY = 0,
    POWER_STATUS_NORMAL = 1,
    POWER_STATUS_FULL = 2,
};

enum {
    ERROR_CODE_CLEAR = 0,
    ERROR_CODE_SD_NONE = 1,
    ERROR_CODE_SD_ERROR = 2,
    ERROR_CODE_SD_REMOVED = 3,
    ERROR_CODE_SYSTEM_ERROR = 4,
    ERROR_CODE_SW_WDT = 5,
    NUM_FATAL_ERROR_CODE = 6,
    ERROR_CODE_SD_FULL = 10,
    ERROR_CODE_BATTERY_LACK = 11,
    ERROR_CODE_PHOTO_FULL = 12,
    ERROR_CODE_VIDEO_NONE = 13,
    ERROR_CODE_PHOTO_NONE = 14,
    ERROR_CODE_NORMAL_ONLY_FULL = 15,
    ERROR_CODE_NORMAL_FULL = 16,
    ERROR_CODE_GSNR_FULL = 17,
    ERROR_CODE_RECSW_FULL = 18,
};

enum {
    THREAD_TYPE_CTRL = 0,
    THREAD_TYPE_TIMER = 1,
    THREAD_TYPE_GPS = 2,
    THREAD_TYPE_GSNR = 3,
    THREAD_TYPE_SPEECH_ENC = 4,
    THREAD_TYPE_LOG = 5,
    THREAD_TYPE_OVERWRITE = 6,
    THREAD_TYPE_CAPTURE = 7,
    THREAD_TYPE_AEWB = 8,
    THREAD_TYPE_WRITER = 9,
    NUM_THREAD_TYPE = 10,
};

// ---------------------------------------------------------------------------
// The shared record.

struct GlobalData {
    int shutdown;  // 1: every thread loop ends
    int quit;      // 2 running, 1 closing requested, 0 closed
    int yFactor;
    pthread_mutex_t mutex;
    int cmd;
    timeval tvQuit;  // when closing was requested
    timeval tvBoot;
    int EventType, RecordFileType, PlayMode, PlayCh;
    timeval Ats, Vts;
    int PlayCtrl;
    int GpsProtocol;
    int CarPulseType, CarPulseSpeed, ExtSignal, Shutter;
    char szVersion[40];
    int VideoLock, TzSeconds, Volume;
    int Language;
    int CalibrationStep;
    int RecMode;  // low four bits select the pre/post codes
    uint64_t Total_SDSize;
    uint64_t Free_SDSize;
    unsigned Log_Size;
    unsigned post_type;
    uint16_t RecordStatus;
    uint16_t Event_Closed;
    uint16_t Event_Writing, Normal_Writing;
    // Accessed directly by one writer at a time (start-up, card reset, writer).
    unsigned file_seq_normal, file_seq_recsw, file_seq_gsnr;
    struct tm tm_gps;
    uint8_t write_mode;
    int system_status;
    int isOverwrite;
    int trgBeep_on, isSDError, eventInContMode;
    // The trigger slot.
    int newTrgDetected;
    timeval tvNewTrigger;
    int newTriggerType;
    int newTriggerValue;
    int newTriggerLevel;
    int lensTestMode;
    timeval closingWaitTime;
    int resetGPS;
    unsigned logQuota;
    ANGLE_INFO angleInfo;
    unsigned activeThread;
    char sdid[30];
    char drid[30];
    int sdidLength, dridLength;
    timeval tv_prevTrigger;
    int photoOn;
    int uiMode;
    int checkOverwrite;
    int batteryLowPwrOff;
    int fatalErrorCode;
    int nonFatalErrorCode;
    int alarmSound;
    int gsnrCali, gsnrTest;
    int gsnrX, gsnrY, gsnrZ;
    int gpsTest, gpsTestResult;
    int satDB[20];
    int keyLock;
    int adcTest, adcTestResult;
    int agcTest;
    int isGpsTimeSync;
    int bitrateStatus;
    int powerStatus;
    int batStatusBit1, batStatusBit2;
    int resetGsnrTrgTime;
    int satAvgDB;
    int batteryAD, superCapAD, dcInAD;
    int keyRec;
    int keyRst;  // 0 none, 50000 short press, 3000000 long press
    int keyPwr, keyUp, keyDown, keyMode, keyMenu, connTV;
    int gpsStatus;
    int lcdOn, zoomLevel;
    int normalRecordRestSec;
    int normalFull, gsnrFull, recswFull;
    int normalRecordingSec, normalRecording, gsnrRecording, recswRecording;
    int photoRestNum;
    int playbackResolution, playbackSec;
    char playbackFileName[128];
    int normalOverwrite, gsnrOverwrite, recswOverwrite;
    int playbackFolder;
    int hideUI;
    // Battery thresholds in ADC counts, written directly at start-up.
    int adBatRecStartWithDC, adSCRecStartWithDC, adBatRecStartNoDC;
    int adBatIcon3, adBatIcon2, adBatIcon1, adBatIcon0;
    int adBatLow, adBatShutdown;
    int popupStatus;
    int localization_init, language_idx;  // written directly by the OSD set-up
    int timeOffset;                       // written directly at start-up
    int reboot;
    int adjCamAngle;
    float cosTheta, sinTheta;
    int alarm1_on;
    int umount;
    int gpsTest2;
    int gX, gY, gZ;
    timeval gTV;
    GpsBuffer gpsLog;
    G_GPS_DATA gpsData;
};

extern GlobalData gbl;
extern sem_t sem_gbl_cfg;
extern pthread_mutex_t gblCfgMutex;

// The hardware watchdog's descriptor, -1 while closed: opened by main before
// the threads start, kept alive by the timer thread, closed by main after the
// threads are joined (so it needs no lock).
extern int fd_wdt;

// The 50 MiB physically contiguous block: allocated by main at start-up
// (nullptr before and after), laid out into the statistics buffers, the
// audio ring, the capture frame pool and the video ring.
extern void* g_CMEMBuffer;

// Initialises sem_gbl_cfg (count 1), zero-fills gbl and the liveness
// counters and starts the run-long latches afresh: the first thing the
// process does, before any fault can be reported.
void InitGlobalData();

// A module that keeps a run-long latch beside the shared state (the format
// request, the card presence) registers its reset once, at load; every
// InitGlobalData runs them, so the shared state's reset calls into no
// module that uses it.
bool RegisterStateReset(void (*reset)());

// The wait and post around every accessor. A wait interrupted by a signal is
// retried, so an access never runs outside the semaphore.
inline void thread_mutex_lock() {
    while (sem_wait(&sem_gbl_cfg) != 0 && errno == EINTR) {
    }
}
inline void thread_mutex_unlock() { sem_post(&sem_gbl_cfg); }

struct GblHold {
    GblHold() { thread_mutex_lock(); }
    ~GblHold() { thread_mutex_unlock(); }
    GblHold(const GblHold&) = delete;
    GblHold& operator=(const GblHold&) = delete;
};

// ---------------------------------------------------------------------------
// Plain accessors: a Get returns the field, a Set stores its argument, a
// Clear stores 0.

#define GBL_GET(fn, field) \
    inline int fn() {      \
        GblHold h_;        \
        return gbl.field;  \
    }
#define GBL_SET(fn, field)  \
    inline void fn(int v) { \
        GblHold h_;         \
        gbl.field = v;      \
    }
#define GBL_CLEAR(fn, field) \
    inline void fn() {       \
        GblHold h_;          \
        gbl.field = 0;       \
    }

GBL_GET(gblGetShutdown, shutdown)
GBL_SET(gblSetShutdown, shutdown)
GBL_GET(gblGetQuit, quit)
GBL_SET(gblSetQuit, quit)
GBL_SET(gblSetYFactor, yFactor)
GBL_SET(gblSetGpsProtocol, GpsProtocol)
GBL_SET(gblSetLanguage, Language)
GBL_GET(gblGetRecordMode, RecMode)
GBL_SET(gblSetRecordMode, RecMode)
GBL_SET(gblSetOverwrite, isOverwrite)
GBL_GET(gblGetLensTestMode, lensTestMode)
GBL_SET(gblSetLensTestMode, lensTestMode)
GBL_GET(gblGetResetGPS, resetGPS)
GBL_SET(gblSetResetGPS, resetGPS)
GBL_GET(gblGetUIMode, uiMode)
GBL_SET(gblSetUIMode, uiMode)
GBL_GET(gblGetCheckOverwrite, checkOverwrite)
GBL_SET(gblSetCheckOverwrite, checkOverwrite)
GBL_GET(gblGetBatteryLowPwrOff, batteryLowPwrOff)
GBL_GET(gblGetFatalErrorCode, fatalErrorCode)
GBL_SET(gblSetFatalErrorCode, fatalErrorCode)
GBL_CLEAR(gblClearFatalErrorCode, fatalErrorCode)
// Stores a fatal code unless "no card" or "card removed" is stored already:
// the test and the store in one hold, so a concurrent report cannot slip in
// between them.
inline void gblStoreFatalErrorCode(int code) {
    GblHold h_;
    if (gbl.fatalErrorCode != ERROR_CODE_SD_NONE && gbl.fatalErrorCode != ERROR_CODE_SD_REMOVED)
        gbl.fatalErrorCode = code;
}
GBL_SET(gblSetNonFatalErrorCode, nonFatalErrorCode)
GBL_CLEAR(gblClearNonFatalErrorCode, nonFatalErrorCode)
GBL_GET(gblGetAlarmSound, alarmSound)
GBL_SET(gblSetAlarmSound, alarmSound)
GBL_CLEAR(gblClearAlarmSound, alarmSound)
GBL_GET(gblGetGsnrCali, gsnrCali)
GBL_SET(gblSetGsnrCali, gsnrCali)
GBL_GET(gblGetGsnrTest, gsnrTest)
GBL_SET(gblSetGsnrTest, gsnrTest)
GBL_GET(gblGetGPSTest, gpsTest)
GBL_SET(gblSetGPSTest, gpsTest)
GBL_GET(gblGetGPSTestResult, gpsTestResult)
GBL_SET(gblSetGPSTestResult, gpsTestResult)
GBL_GET(gblGetADCTest, adcTest)
GBL_GET(gblGetADCTestResult, adcTestResult)
GBL_GET(gblGetAGCTest, agcTest)
GBL_SET(gblSetAGCTest, agcTest)
GBL_GET(gblGetBitrateStatus, bitrateStatus)
GBL_SET(gblSetBitrateStatus, bitrateStatus)
GBL_GET(gblGetPowerStatus, powerStatus)
GBL_SET(gblSetPowerStatus, powerStatus)
GBL_GET(gblGetResetGsnrTrgTime, resetGsnrTrgTime)
GBL_SET(gblSetResetGsnrTrgTime, resetGsnrTrgTime)
GBL_GET(gblGetSatAvgDB, satAvgDB)
GBL_SET(gblSetSatAvgDB, satAvgDB)
GBL_GET(gblGetKeyRec, keyRec)
GBL_CLEAR(gblClearKeyRec, keyRec)
GBL_GET(gblGetKeyRst, keyRst)
GBL_CLEAR(gblClearKeyRst, keyRst)
GBL_SET(gblSetGPSStatus, gpsStatus)
GBL_SET(gblSetNormalRecordRestSec, normalRecordRestSec)
GBL_GET(gblGetNormalFull, normalFull)
GBL_SET(gblSetNormalFull, normalFull)
GBL_GET(gblGetGsnrFull, gsnrFull)
GBL_SET(gblSetGsnrFull, gsnrFull)
GBL_GET(gblGetRecswFull, recswFull)
GBL_SET(gblSetRecswFull, recswFull)
GBL_SET(gblSetNormalRecordingSec, normalRecordingSec)
GBL_SET(gblSetNormalRecording, normalRecording)
GBL_SET(gblSetGsnrRecording, gsnrRecording)
GBL_SET(gblSetRecswRecording, recswRecording)
GBL_SET(gblSetPhotoRestNum, photoRestNum)
GBL_SET(gblSetNormalOverwrite, normalOverwrite)
GBL_SET(gblSetGsnrOverwrite, gsnrOverwrite)
GBL_SET(gblSetRecswOverwrite, recswOverwrite)
GBL_SET(gblSetPlaybackFolder, playbackFolder)
GBL_GET(gblGetHideUI, hideUI)
GBL_SET(gblSetHideUI, hideUI)
GBL_SET(gblSetPopupStatus, popupStatus)
GBL_GET(gblGetReboot, reboot)
GBL_SET(gblSetReboot, reboot)
GBL_GET(gblGetAlarm1On, alarm1_on)
GBL_SET(gblSetAlarm1On, alarm1_on)
GBL_GET(gblGetUmount, umount)
GBL_SET(gblSetUmount, umount)
GBL_GET(gblGetGPSTest2, gpsTest2)
GBL_SET(gblSetGPSTest2, gpsTest2)

#undef GBL_GET
#undef GBL_SET
#undef GBL_CLEAR

// The two unsigned byte counts of the drive-log folder.
inline unsigned gblGetLogSize() {
    GblHold h_;
    return gbl.Log_Size;
}
inline void gblSetLogSize(unsigned v) {
    GblHold h_;
    gbl.Log_Size = v;
}
inline unsigned gblGetLogQuota() {
    GblHold h_;
    return gbl.logQuota;
}
inline void gblSetLogQuota(unsigned v) {
    GblHold h_;
    gbl.logQuota = v;
}

// ---------------------------------------------------------------------------
// The trigger slot: one pending trigger, posted only into an empty slot.

inline int gblCheckNewTrigger() {
    GblHold h_;
    return gbl.newTrgDetected;
}

// Posts a trigger when the slot is empty (toggling post_type); a pending
// trigger is never replaced. Returns 1 when the trigger was posted, else 0.
inline int gblSetNewTrigger(timeval tv, int type, int value, int level) {
    GblHold h_;
    if (gbl.newTrgDetected) return 0;
    gbl.newTrgDetected = 1;
    gbl.tvNewTrigger = tv;
    gbl.newTriggerType = type;
    gbl.newTriggerValue = value;
    gbl.newTriggerLevel = level;
    gbl.post_type = gbl.post_type ? 0 : 1;
    return 1;
}

// Takes the trigger: empties the slot and hands out its fields.
inline int gblGetNewTrigger(timeval* tv, int* type, unsigned* postType, int* value, int* level) {
    GblHold h_;
    gbl.newTrgDetected = 0;
    *tv = gbl.tvNewTrigger;
    *type = gbl.newTriggerType;
    *postType = gbl.post_type;
    *value = gbl.newTriggerValue;
    *level = gbl.newTriggerLevel;
    return 0;
}

inline void gblClearTrigger() {
    GblHold h_;
    gbl.newTrgDetected = 0;
    gbl.tvNewTrigger = timeval{};
    gbl.newTriggerType = 0;
    gbl.post_type = 0;
    gbl.newTriggerValue = 0;
    gbl.newTriggerLevel = 0;
}

inline void gblGetPrevTriggerTime(timeval* tv) {
    GblHold h_;
    *tv = gbl.tv_prevTrigger;
}
inline void gblSetPrevTriggerTime(timeval tv) {
    GblHold h_;
    gbl.tv_prevTrigger = tv;
}
inline void gblGetQuitTime(timeval* tv) {
    GblHold h_;
    *tv = gbl.tvQuit;
}
inline void gblSetQuitTime(timeval tv) {
    GblHold h_;
    gbl.tvQuit = tv;
}
inline void gblClearClosingWaitTime() {
    GblHold h_;
    gbl.closingWaitTime = timeval{};
}

// ---------------------------------------------------------------------------
// Card and drive-log sizes in bytes. Lowering a size never goes below 0: a
// measured size smaller than what was written or deleted must not wrap into
// a huge value (a card that looks empty, a log folder that looks over quota).

inline uint64_t gblGetFreeSize() {
    GblHold h_;
    return gbl.Free_SDSize;
}
inline uint64_t gblGetTotalSize() {
    GblHold h_;
    return gbl.Total_SDSize;
}
inline void gblSetSDSize(uint64_t freeSize, uint64_t totalSize) {
    GblHold h_;
    gbl.Free_SDSize = freeSize;
    gbl.Total_SDSize = totalSize;
}
inline void gblAddSDSize(uint32_t size) {
    GblHold h_;
    gbl.Free_SDSize = gbl.Free_SDSize > size ? gbl.Free_SDSize - size : 0;
}
inline void gblWriteLogSize(unsigned size) {
    GblHold h_;
    gbl.Log_Size += size;
}
inline void gblDeleteLogSize(unsigned size) {
    GblHold h_;
    gbl.Log_Size = gbl.Log_Size > size ? gbl.Log_Size - size : 0;
}

// ---------------------------------------------------------------------------
// Recording status words.

inline int gblGetRecordStatus() {
    GblHold h_;
    return gbl.RecordStatus;
}
inline void gblSetRecordStatus(int mask, int value) {
    GblHold h_;
    gbl.RecordStatus = uint16_t((gbl.RecordStatus & ~mask) | value);
}
// Sets the event pre/post code (bits 4-7); defined in global.cpp.
void gblSetRecordStatusEx(int mask, int value, unsigned postType);

inline int gblGetEventWritingBit() {
    GblHold h_;
    return gbl.Event_Writing;
}
inline int gblGetNormalWritingBit() {
    GblHold h_;
    return gbl.Normal_Writing;
}
inline void gblSetEventWritingBit(int bits) {
    GblHold h_;
    gbl.Event_Writing = uint16_t(gbl.Event_Writing | bits);
}
inline void gblSetNormalWritingBit(int bits) {
    GblHold h_;
    gbl.Normal_Writing = uint16_t(gbl.Normal_Writing | bits);
}
inline void gblSetEventCloseBit(int bits) {
    GblHold h_;
    gbl.Event_Closed = uint16_t(gbl.Event_Closed | bits);
}
inline void gblClearEventWritingBit(int bits) {
    GblHold h_;
    gbl.Event_Writing = uint16_t(gbl.Event_Writing & ~bits);
}
inline void gblClearNormalWritingBit(int bits) {
    GblHold h_;
    gbl.Normal_Writing = uint16_t(gbl.Normal_Writing & ~bits);
}

inline int gblGetSystemStatus(int flag) {
    GblHold h_;
    return gbl.system_status & flag;
}
inline void gblClearBitSystemStatus(int flag) {
    GblHold h_;
    gbl.system_status &= ~flag;
}

// Bit n of activeThread; n is taken as 8 bits and n of 32 or more addresses
// no bit.
inline unsigned gblThreadBit(int n) {
    const unsigned b = unsigned(n) & 0xFFu;
    return b < 32 ? (1u << b) : 0u;
}
inline int gblGetThreadActivation(int n) {
    GblHold h_;
    return (gbl.activeThread & gblThreadBit(n)) ? 1 : 0;
}
inline void gblSetThreadActivation(int n) {
    GblHold h_;
    gbl.activeThread |= gblThreadBit(n);
}
inline void gblClearThreadActivation(int n) {
    GblHold h_;
    gbl.activeThread &= ~gblThreadBit(n);
}

// ---------------------------------------------------------------------------
// Record copies.

inline void gblGetAngleInfo(ANGLE_INFO* info) {
    GblHold h_;
    *info = gbl.angleInfo;
}
inline void gblSetAngleInfo(const ANGLE_INFO* info) {
    GblHold h_;
    gbl.angleInfo = *info;
}
inline void gblClearAngleInfo() {
    GblHold h_;
    gbl.angleInfo = ANGLE_INFO{};
}
inline void gblGetGPSData(G_GPS_DATA* d) {
    GblHold h_;
    *d = gbl.gpsData;
}
inline void gblSetGPSData(const G_GPS_DATA* d) {
    GblHold h_;
    gbl.gpsData = *d;
}
inline void gblGetGPSLogData(GpsBuffer* b) {
    GblHold h_;
    *b = gbl.gpsLog;
}
inline void gblSetGPSLogData(const GpsBuffer* b) {
    GblHold h_;
    gbl.gpsLog = *b;
}
inline void gblSetGPSTime(const struct tm* t) {
    GblHold h_;
    gbl.tm_gps = *t;
}
inline void gblGetSatDB(int* p) {
    GblHold h_;
    std::memcpy(p, gbl.satDB, sizeof gbl.satDB);
}
inline void gblSetSatDB(const int* p) {
    GblHold h_;
    std::memcpy(gbl.satDB, p, sizeof gbl.satDB);
}
inline void gblGetGsnrValue(int* x, int* y, int* z) {
    GblHold h_;
    *x = gbl.gsnrX;
    *y = gbl.gsnrY;
    *z = gbl.gsnrZ;
}
inline void gblSetGsnrValue(int x, int y, int z) {
    GblHold h_;
    gbl.gsnrX = x;
    gbl.gsnrY = y;
    gbl.gsnrZ = z;
}
inline void gblGetGsnrLogData(int* x, int* y, int* z, timeval* tv) {
    GblHold h_;
    *x = gbl.gX;
    *y = gbl.gY;
    *z = gbl.gZ;
    *tv = gbl.gTV;
}
inline void gblSetGsnrLogData(int x, int y, int z, timeval tv) {
    GblHold h_;
    gbl.gX = x;
    gbl.gY = y;
    gbl.gZ = z;
    gbl.gTV = tv;
}
// Identifiers: 30 bytes and a length (clamped to 0..30).
inline int gblIdLength(int len) { return len < 0 ? 0 : (len > 30 ? 30 : len); }
inline void gblGetSDID(char* buf, int* len) {
    GblHold h_;
    std::memcpy(buf, gbl.sdid, sizeof gbl.sdid);
    *len = gbl.sdidLength;
}
inline void gblSetSDID(const char* buf, int len) {
    GblHold h_;
    std::memcpy(gbl.sdid, buf, sizeof gbl.sdid);
    gbl.sdidLength = gblIdLength(len);
}
inline void gblGetDRID(char* buf, int* len) {
    GblHold h_;
    std::memcpy(buf, gbl.drid, sizeof gbl.drid);
    *len = gbl.dridLength;
}
inline void gblSetDRID(const char* buf, int len) {
    GblHold h_;
    std::memcpy(gbl.drid, buf, sizeof gbl.drid);
    gbl.dridLength = gblIdLength(len);
}

// ---------------------------------------------------------------------------
// ADC, keys and status-screen groups.

inline void gblSetAD(int dc, int battery, int superCap) {
    GblHold h_;
    gbl.dcInAD = dc;
    gbl.batteryAD = battery;
    gbl.superCapAD = superCap;
}
inline void gblSetKey(int keyRec, int keyRst) {
    GblHold h_;
    gbl.keyRec = keyRec;
    gbl.keyRst = keyRst;
}
// The control thread's key results of one pass: the record key as handled,
// and a reset-key result only when the pass produced it and the slot is
// empty. A result merely read from the slot is never written back: its
// consumer may have cleared it meanwhile, and it would be handled twice.
inline void gblSetNewKey(int keyRec, int newKeyRst) {
    GblHold h_;
    gbl.keyRec = keyRec;
    if (newKeyRst != 0 && gbl.keyRst == 0) gbl.keyRst = newKeyRst;
}
inline void gblClearADKeyInfo() {  // keeps keyRst
    GblHold h_;
    gbl.dcInAD = gbl.batteryAD = gbl.superCapAD = 0;
    gbl.keyRec = gbl.keyPwr = gbl.keyUp = gbl.keyDown = 0;
    gbl.keyMode = gbl.keyMenu = gbl.connTV = 0;
}
inline void gblGetBatStatusBit(int* b1, int* b2) {
    GblHold h_;
    *b1 = gbl.batStatusBit1;
    *b2 = gbl.batStatusBit2;
}
inline void gblGetSDFullStatus(int* n, int* g, int* r) {
    GblHold h_;
    *n = gbl.normalFull;
    *g = gbl.gsnrFull;
    *r = gbl.recswFull;
}
inline void gblGetRecordModeStatus(int* gpsStatus, int* lcdOn, int* zoomLevel, int* restSec,
                                   int* normalFull, int* gsnrFull, int* recswFull,
                                   int* recordingSec, int* normalRecording, int* gsnrRecording,
                                   int* recswRecording, int* normalOverwrite, int* gsnrOverwrite,
                                   int* recswOverwrite) {
    GblHold h_;
    *gpsStatus = gbl.gpsStatus;
    *lcdOn = gbl.lcdOn;
    *zoomLevel = gbl.zoomLevel;
    *restSec = gbl.normalRecordRestSec;
    *normalFull = gbl.normalFull;
    *gsnrFull = gbl.gsnrFull;
    *recswFull = gbl.recswFull;
    *recordingSec = gbl.normalRecordingSec;
    *normalRecording = gbl.normalRecording;
    *gsnrRecording = gbl.gsnrRecording;
    *recswRecording = gbl.recswRecording;
    *normalOverwrite = gbl.normalOverwrite;
    *gsnrOverwrite = gbl.gsnrOverwrite;
    *recswOverwrite = gbl.recswOverwrite;
}
inline void gblGetPhotoModeStatus(int* gps, int* zoom, int* rest) {
    GblHold h_;
    *gps = gbl.gpsStatus;
    *zoom = gbl.zoomLevel;
    *rest = gbl.photoRestNum;
}
inline void gblGetPlaybackModeStatus(int* res, int* sec, char* name) {
    GblHold h_;
    *res = gbl.playbackResolution;
    *sec = gbl.playbackSec;
    std::memcpy(name, gbl.playbackFileName, sizeof gbl.playbackFileName);
    name[sizeof gbl.playbackFileName - 1] = '\0';
}

// ---------------------------------------------------------------------------
// Time and liveness.

// ts2 - ts1 in milliseconds (the microsecond part truncated toward zero),
// saturating at +-2147483000 when the times are more than 2147482 s apart.
int DiffMs(timeval ts1, timeval ts2);

// The liveness counter of each watched thread: one writer (its thread, once
// per loop pass), read by the timer thread.
extern std::atomic<int> g_cnt_main, g_cnt_ctrl, g_cnt_cap, g_cnt_gps, g_cnt_gnsr,
    g_cnt_writer, g_cnt_speech_enc, g_cnt_log, g_cnt_aewb;

// One loop pass of a watched thread: increment, back to 0 above 0x5fffffff.
inline void LivenessTick(std::atomic<int>& counter) {
    int v = counter.load(std::memory_order_relaxed) + 1;
    if (v > 0x5fffffff) v = 0;
    counter.store(v, std::memory_order_relaxed);
}
