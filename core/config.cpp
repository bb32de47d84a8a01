// Reads and writes the recorder's small configuration files and sets the process time zone. It
// covers the language and time-offset keys of the flash language.ini, the card's time.ini,
// version.ini, identifier files and drid_info.txt, and the format counter and format log. Every
// name is a board path, turned into a real path by BoardPath where a file call uses it. Files are
// rewritten whole through writeSmallFile, and only version.ini is flushed to the medium before it
// is closed. Values from the card are checked before use: a clock text must parse and fall in
// 2009..2049, identifiers are limited to 30 bytes, and time offsets are clamped.
#define TRACE_TAG "CONFIG__"
#include "core/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"
#include "core/global.h"
#include "core/profile.h"

namespace {

constexpr const char* kSection = "SET";
constexpr const char* kLanguageIni = "/home/root/system/language.ini";
constexpr const char* kVersionFile = "/version";
constexpr const char* kFormatCounter = "/home/root/do_format";
constexpr const char* kFormatLogFlash = "/home/root/system/format.log";
constexpr const char* kClearAngleMarker = "/media/mmcblk0p1/clear_angle";

// UTCTIME's "nothing to set".
constexpr const char* kNoTimeToSet = "2008.01.01;00:00:00";

// Years the recorder accepts for its clock (as for file names).
constexpr int kFirstYear = 2009;
constexpr int kLastYear = 2049;

// Time offsets from UTC-12:00 to UTC+14:00.
constexpr int kMinTimeOffset = -720;
// Both bounds are minutes east of UTC: -720 is -12:00 and 840 is +14:00.
constexpr int kMaxTimeOffset = 840;

constexpr int kVersionSize = 40;  // the version line: 39 characters and NUL
constexpr int kIdSize = 30;       // a recorder identifier: 30 bytes, no NUL
// Only this many leading bytes of an identifier file are searched for its key.
constexpr int kIdScanBytes = 128;

// SD_CONFIG_DIR is taken as a board path, so the result still goes through BoardPath before any
// file call.
std::string cardConfigFile(const char* name) { return std::string(SD_CONFIG_DIR) + "/" + name; }

// Rewrites a small file with text; with toMedium the data are flushed to
// the medium before the close. 0, or -1 when it cannot be created or
// written.
int writeSmallFile(const std::string& boardFile, const std::string& text, bool toMedium) {
    FILE* f = std::fopen(BoardPath(boardFile).c_str(), "w");
    if (!f) return -1;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    // A short write or a failed flush marks failure, but the file is still closed. With toMedium a
    // failed fsync also marks failure, while a missing descriptor is only traced.
    if (toMedium) {
        const int fd = fileno(f);
        if (fd < 0)
            OUT("failed to fileno()");
        else if (::fsync(fd) != 0)
            ok = false;
    }
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : -1;
}

int removeIfPresent(const std::string& boardFile) {
    // An absent file counts as success, so removing twice is harmless.
    if (BoardFileExists(boardFile) && std::remove(BoardPath(boardFile).c_str()) != 0) {
        OUT("fail to remove(%s)\n", boardFile.c_str());
        return -1;
    }
    return 0;
}

int readLanguageKey(const char* key) {
    const std::string path = BoardPath(kLanguageIni);
    // A missing file reads as -1, which keeps it apart from the 0 that a missing key gives through
    // the default passed below.
    if (::access(path.c_str(), F_OK) != 0) {
        DBG("access file error\n");
        return -1;
    }
    return GetPrivateProfileInt(kSection, key, 0, path.c_str());
}

int writeLanguageKey(const char* key, int value) {
    return WritePrivateProfileInt(kSection, key, value, BoardPath(kLanguageIni).c_str());
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1..12, which parseClockText checks before calling. Example: year 2024, month 2
    // gives 29; year 2023, month 2 gives 28.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "YYYY.MM.DD;hh:mm:ss" into a broken-down time; false unless all six
// fields parse and name a real time of the years the recorder accepts.
bool parseClockText(const char* text, tm* when) {
    int year, month, day, hour, minute, second;
    if (std::sscanf(text, "%04d.%02d.%02d;%02d:%02d:%02d", &year, &month, &day, &hour, &minute,
                    &second) != 6)
        return false;
    // Example: "2024.02.29;23:59:59" passes, while "2023.02.29;12:00:00" fails on the day check.
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return false;
    *when = tm{};
    when->tm_year = year - 1900;
    when->tm_mon = month - 1;
    when->tm_mday = day;
    when->tm_hour = hour;
    when->tm_min = minute;
    when->tm_sec = second;
    // With tm_isdst 0, mktime takes the fields as standard time in the current TZ.
    when->tm_isdst = 0;
    return true;
}

void writeFormatFlagCount(int value) {
    // The counter file holds the decimal count alone with no newline, which GetFormatFlagCount
    // reads back with %d.
    if (writeSmallFile(kFormatCounter, std::to_string(value), false) != 0) {
        ERR("Can't write %s %d\n", kFormatCounter, value);
        return;
    }
    DBG("format flag count %d\n", value);
}

// Finds "<name>=" in the first 128 bytes of the card's <name>.ini whatever
// the letters' case; the value after it keeps its case and ends at a line
// end, the end of the data or 30 characters. Its length, or -1.
int readIdFile(const char* name, char id[kIdSize]) {
    const std::string file = cardConfigFile((std::string(name) + ".ini").c_str());
    const std::string path = BoardPath(file);
    if (::access(path.c_str(), F_OK) != 0) {
        DBG("THERE IS NO FILE(%s).. ignore\n", file.c_str());
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        DBG("Failed to open(%s)...(%d)%s\n", file.c_str(), errno, std::strerror(errno));
        return -1;
    }
    char raw[kIdScanBytes];
    // A single read of up to 128 bytes; a failed read (-1) is treated as empty data.
    const ssize_t got = ::read(fd, raw, sizeof raw);
    ::close(fd);
    // The search is bounded by the bytes read: the data need no terminator.
    const std::string data(raw, got > 0 ? static_cast<size_t>(got) : 0);
    std::string lower = data;
    // Only the search copy is lowered. The key therefore matches in any case, while the value is
    // taken from the original bytes at the same offset.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string key = std::string(name) + "=";
    const size_t at = lower.find(key);
    if (at == std::string::npos) {
        DBG("Can not find '%s' string in %s\n", key.c_str(), file.c_str());
        return -1;
    }
    const size_t start = at + key.size();
    size_t len = 0;
    // Example: "DRID=Ab12\r\n" with name "drid" finds the key at 0, so start is 5 and len is 4,
    // giving the id "Ab12".
    while (start + len < data.size() && len < kIdSize && data[start + len] != '\r' &&
           data[start + len] != '\n')
        ++len;
    // id is zero-filled first, so a shorter value is padded with NULs, while a 30-byte value has
    // no terminator.
    std::memset(id, 0, kIdSize);
    std::memcpy(id, data.data() + start, len);
    return static_cast<int>(len);
}

// "UTC" and the offset west of UTC as [-]H:MM, as TZ wants it.
std::string utcText(int minutesEast) {
    // TZ counts offsets west of UTC, so the sign is flipped: minutesEast 330 gives "UTC-5:30", and
    // -300 gives "UTC5:00".
    const int west = -minutesEast;
    const int magnitude = std::abs(west);
    char text[24];
    std::snprintf(text, sizeof text, "UTC%s%d:%02d", west < 0 ? "-" : "", magnitude / 60,
                  magnitude % 60);
    return text;
}

// The environment string handed to putenv; it stays in place for the life
// of the process.
char g_tzEnv[128];

}  // namespace

// Each reader returns -1 when language.ini is missing; otherwise it returns the key's value, or 0
// when the key is absent.
int ReadLanguageINI() { return readLanguageKey("LANGUAGE"); }

int ReadTimeOffsetINI() { return readLanguageKey("TIMEOFFSET"); }

int WriteLanguageINI(int value) { return writeLanguageKey("LANGUAGE", value); }

int WriteTimeOffsetINI(int value) { return writeLanguageKey("TIMEOFFSET", value); }

// Both write results are ignored, so this always returns 0.
int WriteLocalizationINI(int languageIdx, int timeOffset) {
    WriteLanguageINI(languageIdx);
    WriteTimeOffsetINI(timeOffset);
    return 0;
}

int RemoveLocalizationINI() { return removeIfPresent(kLanguageIni); }

void SetOperationSound(int on) {
    GblHold h;
    g_usrcfg.operationSound = on;
}

int GetOperationSound() {
    GblHold h;
    return g_usrcfg.operationSound;
}

int ReadTimeConfigFile(time_t* t) {
    const std::string file = cardConfigFile("time.ini");
    const std::string path = BoardPath(file);
    if (::access(path.c_str(), F_OK) != 0) {
        OUT("There is no time.ini.. ignore(%s).. \n", file.c_str());
        return -1;
    }
    char value[32];
    std::snprintf(value, sizeof value, "%s", kNoTimeToSet);
    // The default passed is kNoTimeToSet itself, so a missing UTCTIME key and an explicit "nothing
    // to set" both return -1.
    GetPrivateProfileString(kSection, "UTCTIME", value, value, sizeof value, path.c_str());
    if (std::strcmp(value, kNoTimeToSet) == 0) return -1;
    // A time that does not parse whole, or lies outside the years the
    // recorder knows, leaves the clock alone.
    tm when;
    if (!parseClockText(value, &when)) {
        DBG("invalid UTCTIME [%s].. ignore\n", value);
        return -1;
    }
    // mktime reads the fields as local time in the current TZ, and its -1 marks a time it cannot
    // represent.
    const time_t v = std::mktime(&when);
    if (v == static_cast<time_t>(-1)) return -1;
    // t may be null, in which case the file is only validated.
    if (t) *t = v;
    OUT("~ReadTimeConfigFile(%lu)\n", static_cast<unsigned long>(v));
    return 0;
}

int GetFirmwareVersion(char* ver) {
    const std::string path = BoardPath(kVersionFile);
    // A null buffer or a missing /version returns -1 before anything is opened; ver must hold
    // kVersionSize bytes.
    if (!ver || ::access(path.c_str(), F_OK) != 0) return -1;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        OUT("Failed to fopen(%s)\n", kVersionFile);
        return -1;
    }
    // fgets stops after 39 characters, so a longer first line is cut; a newline that was read is
    // removed below.
    const bool got = std::fgets(ver, kVersionSize, f) != nullptr;
    std::fclose(f);
    if (!got) {
        OUT("Failed to fgets()");
        return -1;
    }
    ver[std::strcspn(ver, "\n")] = '\0';
    return 0;
}

int CmpFirmwareVersion(const char* ver, const char* path) {
    if (!ver || !path) return -1;
    const std::string hostPath = BoardPath(path);
    if (::access(hostPath.c_str(), F_OK) != 0) return -1;
    FILE* f = std::fopen(hostPath.c_str(), "r");
    if (!f) {
        OUT("Error : File open %s\n", path);
        return -1;
    }
    // "[INFO]" and the version.
    char first[kVersionSize], second[kVersionSize];
    // Each word is limited to 39 characters, and only the second word is compared with ver.
    const int words = std::fscanf(f, "%39s %39s", first, second);
    std::fclose(f);
    return words == 2 && std::strcmp(second, ver) == 0 ? 0 : -1;
}

int CreateVersionFile() {
    const std::string file = cardConfigFile("version.ini");
    char ver[kVersionSize];
    if (GetFirmwareVersion(ver) != 0) {
        OUT("Error : GetFirmwareVersion()");
        return -1;
    }
    OUT("Firmware Version : [%s]\n", ver);
    // An up-to-date version.ini is left untouched. The card is written only when the version
    // differs, or the file is missing or unreadable.
    if (BoardFileExists(file) && CmpFirmwareVersion(ver, file.c_str()) == 0) {
        DBG("%s holds the version already\n", file.c_str());
        return 0;
    }
    // toMedium is set, so the new version.ini reaches the card before success is reported.
    if (writeSmallFile(file, std::string("[INFO]\n") + ver + "\n", true) != 0) {
        OUT("Error : File open %s\n", file.c_str());
        return -1;
    }
    return 0;
}

int GetFormatFlagCount() {
    FILE* f = std::fopen(BoardPath(kFormatCounter).c_str(), "r");
    // A missing or non-numeric counter file reads as 0.
    if (!f) return 0;
    int n = 0;
    if (std::fscanf(f, "%d", &n) != 1) n = 0;
    std::fclose(f);
    return n;
}

// Example: a file holding "2" becomes "3", and a missing file becomes "1".
void AddFormatFlagCount() { writeFormatFlagCount(GetFormatFlagCount() + 1); }

void ClearFormatFlagCount() { writeFormatFlagCount(0); }

int WriteFormatLog2Flash(int type) {
    const time_t now = ws_time(nullptr);
    tm lt{};
    localtime_r(&now, &lt);
    // Local time, although the line says GMT.
    char line[96];
    std::snprintf(line, sizeof line, "[GMT] %04d/%02d/%02d %02d:%02d:%02d %s format\n",
                  lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
                  type == 1 ? "Auto" : "Manual");
    // writeSmallFile opens with "w", so the flash log keeps only the latest format line.
    if (writeSmallFile(kFormatLogFlash, line, false) != 0) {
        DBG("Failed fopen(%s)\n", kFormatLogFlash);
        return -1;
    }
    return 0;
}

int WriteFormatLog2SD() {
    // Nothing is copied when the flash log is absent; copyFile2's result is ignored, so this
    // always returns 0.
    if (BoardFileExists(kFormatLogFlash))
        copyFile2(BoardPath(kFormatLogFlash).c_str(), BoardPath(cardConfigFile("format.log")).c_str());
    return 0;
}

int ReadSdidFile() {
    char id[kIdSize];
    const int len = readIdFile("sdid", id);
    if (len < 0) return -1;
    // len is 0..30, and the identifier handed on need not be terminated.
    gblSetSDID(id, len);
    return 0;
}

int ReadDridFile() {
    char id[kIdSize];
    const int len = readIdFile("drid", id);
    if (len < 0) return -1;
    gblSetDRID(id, len);
    // Unlike ReadSdidFile, success returns the identifier's length, which may be 0.
    return len;
}

int SetDridInfo(const char* id, int len) {
    // The identifier need not be terminated: only its length is written.
    const int n = id ? static_cast<int>(strnlen(id, gblIdLength(len))) : 0;
    // The line is the length from gblIdLength, a space, at most that many bytes of id up to a NUL,
    // and a newline; a null id leaves the identifier empty.
    const std::string text = std::to_string(gblIdLength(len)) + " " + std::string(id ? id : "", n) + "\n";
    if (writeSmallFile(cardConfigFile("drid_info.txt"), text, false) != 0) {
        OUT("Failed to fopen()");
        return -1;
    }
    return 0;
}

int GetDridInfo(char* id, int* len) {
    if (!id || !len) return -1;
    std::memset(id, 0, kIdSize);
    *len = 0;
    const std::string file = cardConfigFile("drid_info.txt");
    if (!BoardFileExists(file)) return 0;
    FILE* f = std::fopen(BoardPath(file).c_str(), "r");
    if (!f) {
        OUT("Failed to fopen()");
        return -1;
    }
    int n = 0;
    char word[kIdSize] = {};
    // %29s stops at whitespace or after 29 characters, so word's last byte stays NUL before it is
    // copied whole into id.
    const int fields = std::fscanf(f, "%d %29s", &n, word);
    std::fclose(f);
    if (fields == 2) {  // a length without an identifier stays empty
        std::memcpy(id, word, kIdSize);
        *len = gblIdLength(n);
    }
    return 0;
}

int RemoveConfigFiles() {
    // time.ini is removed first; when that fails, the angle marker is left in place.
    if (removeIfPresent(cardConfigFile("time.ini")) != 0) return -1;
    return removeIfPresent(kClearAngleMarker);
}

int SetupTimezone(int offset, int dstEnable, DST_STR dstStart, DST_STR dstEnd) {
    DBG("SetupTimezone(%d, %d, M%d.%d.%d/%d, M%d.%d.%d/%d)\n", offset, dstEnable, dstStart.month,
        dstStart.week, dstStart.wday, dstStart.hour, dstEnd.month, dstEnd.week, dstEnd.wday,
        dstEnd.hour);
    // Example: offset 900 is clamped to 840, which is +14:00.
    offset = std::clamp(offset, kMinTimeOffset, kMaxTimeOffset);
    std::string tz = "TZ=" + utcText(offset);
    if (dstEnable) {
        char rule[112];
        std::snprintf(rule, sizeof rule, ",M%d.%d.%d/%d,M%d.%d.%d/%d", dstStart.month, dstStart.week,
                      dstStart.wday, dstStart.hour, dstEnd.month, dstEnd.week, dstEnd.wday,
                      dstEnd.hour);
        // The summer-time name is one hour further east. Example: offset 60, start M3.5.0/2, end
        // M10.5.0/3 gives "TZ=UTC-1:00UTC-2:00,M3.5.0/2,M10.5.0/3".
        tz += utcText(offset + 60) + rule;
    }
    if (tz.size() >= sizeof g_tzEnv) return -1;  // cannot happen with int fields
    // putenv keeps the pointer rather than a copy, hence the static buffer. A later call rewrites
    // the same buffer, changing the environment in place.
    std::memcpy(g_tzEnv, tz.c_str(), tz.size() + 1);
    if (::putenv(g_tzEnv) != 0) {
        ERR("failed to putenv()...%d(%s)\n", errno, std::strerror(errno));
        return -1;
    }
    DBG("%s\n", g_tzEnv);
    // tzset makes localtime_r and mktime use the new TZ from here on.
    tzset();
    return 0;
}
