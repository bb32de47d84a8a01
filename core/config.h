// Small configuration and marker files of the recorder (flash and card):
// language and time offset, the start-up clock file, the firmware version,
// the automatic-format counter and log, the recorder identifiers, and the
// time zone of the process.
#pragma once

#include <ctime>

#include "core/orlin.h"

// The card's configuration folder.
inline constexpr const char* SD_CONFIG_DIR = "/media/mmcblk0p1/config";

// language.ini in flash (section SET). The readers give -1 when the file is
// missing (a TIMEOFFSET of -1 reads the same).
int ReadLanguageINI();    // LANGUAGE, 0 when the key is missing
int ReadTimeOffsetINI();  // TIMEOFFSET in minutes east of UTC, default 0
int WriteLanguageINI(int value);
int WriteTimeOffsetINI(int value);
int WriteLocalizationINI(int languageIdx, int timeOffset);  // always 0
int RemoveLocalizationINI();  // 0 when absent or removed

// The button beeps (g_usrcfg.operationSound) have no set.ini key: the menu's
// choice acts at once, while the alarm player reads it, so both go through
// the shared state's lock.
void SetOperationSound(int on);
int GetOperationSound();

// time.ini on the card: the clock time to set at start-up (UTCTIME, in the
// process's local time). 0 and *t, or -1 when there is nothing valid to set.
int ReadTimeConfigFile(time_t* t);

// "/version" and the card's version.ini.
int GetFirmwareVersion(char* ver);  // ver: at least 40 bytes; 0 or -1
int CmpFirmwareVersion(const char* ver, const char* path);  // 0 when equal
int CreateVersionFile();  // writes version.ini unless it holds the version

// The counter "/home/root/do_format": one decimal number, no line end.
int GetFormatFlagCount();    // 0 when the file is missing or holds no number
void AddFormatFlagCount();   // counter + 1
void ClearFormatFlagCount(); // counter = 0

// The format log: one line in flash (type 1 automatic, 0 by the reset key),
// copied to the card.
int WriteFormatLog2Flash(int type);
int WriteFormatLog2SD();  // always 0

// Recorder identifiers on the card (nothing calls these in this product).
int ReadSdidFile();  // 0 after gblSetSDID, -1 without a file or "sdid="
int ReadDridFile();  // the length after gblSetDRID, -1 as above
int SetDridInfo(const char* id, int len);  // drid_info.txt
int GetDridInfo(char* id, int* len);       // id: 30 bytes
int RemoveConfigFiles();  // the card's time.ini and clear_angle marker

// Sets TZ for a time offset in minutes east of UTC and an optional daylight
// rule, then tzset. 0 or -1.
int SetupTimezone(int offset, int dstEnable, DST_STR dstStart, DST_STR dstEnd);
