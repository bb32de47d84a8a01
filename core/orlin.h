// The user settings: the record UserConfig and its one instance g_usrcfg,
// filled at start-up from the factory defaults and set.ini and only read
// afterwards (directly, without a lock) by every module, but for the few
// settings without a set.ini key that the menu changes at once through a
// setter of their own (core/config.h); the reader and the writer of set.ini
// ("[SET]", one KEY=value line per setting).
#pragma once

#include <cstdint>

// One point of a daylight-saving rule in the POSIX month-week-day form.
struct DST_STR {
    int32_t month, week, wday, hour;
    bool operator==(const DST_STR&) const = default;
};

enum { DATE_YMD = 0, DATE_MDY = 1, DATE_DMY = 2, DATE_YDM = 3 };
enum { TIME_24H = 0, TIME_12H = 1 };

struct UserConfig {
    int32_t recMode;        // RECORDTYPE: 1 normal only, 2 event only, 3 dual
    int32_t resolution;     // RESOLUTION: size-table index 2..5
    int32_t videoQuality;   // VIDEOQUALITY: 1 low, 3 high
    int32_t fps;            // FPS: 1, 5, 10, 15 or 30
    int32_t recAudio;       // RECAUDIO
    int32_t triggerSound;   // TRIGGERSOUND: beep on events
    int32_t parking_mode;   // PARKMODE
    int32_t password;       // PASSWORD: copied into every recording's header
    int32_t normalOverwrite;  // NORMALOVERWRITE
    int32_t recswOverwrite;   // RECSWOVERWRITE
    int32_t gsnrOverwrite;    // GSNROVERWRITE
    int32_t accSen;         // ACCSEN
    int32_t accSenX;        // ACCSENX
    int32_t accSenY;        // ACCSENY
    int32_t accSenZ;        // ACCSENZ
    char vehicleID[60];     // VEHICLEID
    int32_t logSavingHour;  // GPSRECTIME: drive-log retention in hours
    int32_t autoFormat;     // AUTOFORMAT
    int32_t alarmOut1;      // ALARMOUT1: seconds output 1 stays on, 0 unused
    int32_t alarmOut2;      // ALARMOUT2: output 2 enabled
    int32_t selfAdj;        // SELFADJ
    int32_t beepErrorSec;   // BEEPERROR: -1 no no-card beep at start-up
    int32_t gsSpeed;        // GSSPEED
    int32_t gsCustom;       // GSCUSTOM
    int32_t threshold_x;    // THRESHOLD_X
    int32_t threshold_y;    // THRESHOLD_Y
    int32_t threshold_z;    // THRESHOLD_Z
    int32_t hz_x;           // HZ_X
    int32_t hz_y;           // HZ_Y
    int32_t hz_z;           // HZ_Z
    int32_t maxPanic;       // MAXPANIC
    int32_t useTriggerEvent;  // derived: event recording in use
    int32_t preSec;           // derived: seconds before an event
    int32_t postSec;          // derived: seconds after an event
    int32_t lcdAutoOff;
    int32_t lcdDrivingOff;
    int32_t delayedOff;
    int32_t photoResolution;
    int32_t dstEnable;
    DST_STR dstStart;
    DST_STR dstEnd;
    int32_t timeOffset;
    int32_t playBackVolume;
    int32_t operationSound;
    int32_t flickerless;
    int32_t playAudio;
    int32_t dateFormat;  // DATE_*
    int32_t timeFormat;  // TIME_*

    // Field by field (the vehicle identifier byte by byte).
    bool operator==(const UserConfig&) const = default;
};

extern UserConfig g_usrcfg;

// The two copies of set.ini: on the card and in flash.
inline constexpr const char* SD_CONFIG_FILE = "/media/mmcblk0p1/config/set.ini";
inline constexpr const char* FLASH_CONFIG_FILE = "/home/root/system/set.ini";

// The factory defaults, with the event window derived from them.
void SetDefaultParameter(UserConfig* cfg);
// The defaults of the settings menu's default-setting actions.
void SetDefaultParameterTmp(UserConfig* cfg);
// Reads set.ini (type 0 the card copy, otherwise the flash copy) over the
// record: keys the file lacks keep the record's values; then derives the
// event window and repairs out-of-range values. -1 when the file does not
// exist (the record unchanged), else 0.
int ReadConfigFile(UserConfig* cfg, int type);
// Writes the record as the card copy of set.ini. -1 for a null record or
// when the file cannot be written (the old file then stays as it was).
int WriteConfigFile(const UserConfig* cfg);
// 0 when the settings that matter for the flash copy are equal, else -1.
int CompareConfig(const UserConfig* sdCfg, const UserConfig* flashCfg);
