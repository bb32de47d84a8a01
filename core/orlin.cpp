// The user settings of the running recorder and their file set.ini.
#define TRACE_TAG "CONFIG__"
#include "core/orlin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/paths.h"
#include "board/trace.h"
#include "core/profile.h"

UserConfig g_usrcfg;

namespace {

constexpr const char* kSection = "SET";

// ALARMOUT1 43201 means "on for the rest of the run"; in memory that is a
// number of seconds no run reaches.
constexpr int32_t kAlarmOutForRunKey = 43201;
constexpr int32_t kAlarmOutForRun = 1879048192;

// The set.ini keys in the order the reader takes them. VEHICLEID is the one
// text (no integer field). RECORDTYPE and MAXPANIC are read but not written.
struct IniKey {
    const char* key;
    int32_t UserConfig::*field;
    bool written;
};

constexpr IniKey kKeys[] = {
    {"RECORDTYPE", &UserConfig::recMode, false},
    {"RESOLUTION", &UserConfig::resolution, true},
    {"VIDEOQUALITY", &UserConfig::videoQuality, true},
    {"FPS", &UserConfig::fps, true},
    {"RECAUDIO", &UserConfig::recAudio, true},
    {"TRIGGERSOUND", &UserConfig::triggerSound, true},
    {"PARKMODE", &UserConfig::parking_mode, true},
    {"PASSWORD", &UserConfig::password, true},
    {"NORMALOVERWRITE", &UserConfig::normalOverwrite, true},
    {"RECSWOVERWRITE", &UserConfig::recswOverwrite, true},
    {"GSNROVERWRITE", &UserConfig::gsnrOverwrite, true},
    {"ACCSEN", &UserConfig::accSen, true},
    {"ACCSENX", &UserConfig::accSenX, true},
    {"ACCSENY", &UserConfig::accSenY, true},
    {"ACCSENZ", &UserConfig::accSenZ, true},
    {"VEHICLEID", nullptr, true},
    {"GPSRECTIME", &UserConfig::logSavingHour, true},
    {"AUTOFORMAT", &UserConfig::autoFormat, true},
    {"ALARMOUT1", &UserConfig::alarmOut1, true},
    {"ALARMOUT2", &UserConfig::alarmOut2, true},
    {"SELFADJ", &UserConfig::selfAdj, true},
    {"BEEPERROR", &UserConfig::beepErrorSec, true},
    {"GSSPEED", &UserConfig::gsSpeed, true},
    {"GSCUSTOM", &UserConfig::gsCustom, true},
    {"THRESHOLD_X", &UserConfig::threshold_x, true},
    {"THRESHOLD_Y", &UserConfig::threshold_y, true},
    {"THRESHOLD_Z", &UserConfig::threshold_z, true},
    {"HZ_X", &UserConfig::hz_x, true},
    {"HZ_Y", &UserConfig::hz_y, true},
    {"HZ_Z", &UserConfig::hz_z, true},
    {"MAXPANIC", &UserConfig::maxPanic, false},
};

constexpr DST_STR kDstDefault = {1, 1, 0, 0};

constexpr UserConfig kFactoryDefaults = {
    .recMode = 3,
    .resolution = 3,
    .videoQuality = 3,
    .fps = 5,
    .recAudio = 0,
    .triggerSound = 0,
    .parking_mode = 0,
    .password = 0,
    .normalOverwrite = 1,
    .recswOverwrite = 1,
    .gsnrOverwrite = 1,
    .accSen = 1,
    .accSenX = 4,
    .accSenY = 4,
    .accSenZ = 4,
    .vehicleID = "",
    .logSavingHour = 168,
    .autoFormat = 1,
    .alarmOut1 = 5,
    .alarmOut2 = 0,
    .selfAdj = 1,
    .beepErrorSec = -1,
    .gsSpeed = 0,
    .gsCustom = 0,
    .threshold_x = 600,
    .threshold_y = 600,
    .threshold_z = 800,
    .hz_x = 4,
    .hz_y = 7,
    .hz_z = 2,
    .maxPanic = 10,
    .useTriggerEvent = 1,
    .preSec = 15,
    .postSec = 15,
    .lcdAutoOff = 0,
    .lcdDrivingOff = 0,
    .delayedOff = 0,
    .photoResolution = 6,
    .dstEnable = 0,
    .dstStart = kDstDefault,
    .dstEnd = kDstDefault,
    .timeOffset = 0,
    .playBackVolume = 4,
    .operationSound = 1,
    .flickerless = 0,
    .playAudio = 1,
    .dateFormat = DATE_YMD,
    .timeFormat = TIME_24H,
};

void setEventWindow(UserConfig* cfg, int use, int pre, int post) {
    cfg->useTriggerEvent = use;
    cfg->preSec = pre;
    cfg->postSec = post;
}

bool isHighRate(int fps) { return fps == 30 || fps == 15 || fps == 10; }

// Event recording and its window from the recording mode and, in the dual
// mode, the image size and rate: 1920 lines at 30 fps leave no room for
// event files, large images at high rates get a shorter window. Large
// images at other rates keep what the record held.
void deriveEventWindow(UserConfig* cfg) {
    if (cfg->recMode == 1) return setEventWindow(cfg, 0, 0, 0);
    if (cfg->recMode == 2) return setEventWindow(cfg, 1, 15, 15);
    const bool large = cfg->resolution == 4 || cfg->resolution == 5;
    if (!large) return setEventWindow(cfg, 1, 15, 15);
    if (cfg->resolution == 5 && cfg->fps == 30) return setEventWindow(cfg, 0, 0, 0);
    if (isHighRate(cfg->fps)) setEventWindow(cfg, 1, 10, 10);
}

// The menu's own rule: by image size only.
void deriveMenuEventWindow(UserConfig* cfg) {
    if (cfg->resolution == 5 && cfg->fps == 30) return setEventWindow(cfg, 0, 0, 0);
    if (cfg->resolution == 5 || cfg->resolution == 4) return setEventWindow(cfg, 1, 10, 10);
    setEventWindow(cfg, 1, 15, 15);
}

struct ResolutionName {
    int resolution;
    const char* name;  // 1088-line sizes are shown as 1080
};
constexpr ResolutionName kResolutions[] = {
    {2, "640x480"}, {3, "1280x720"}, {4, "1440x1080"}, {5, "1920x1080"}};

void repairResolution(UserConfig* cfg) {
    for (const ResolutionName& r : kResolutions) {
        if (r.resolution == cfg->resolution) {
            DBG("VIDEO RESOLUTION: %s\n", r.name);
            return;
        }
    }
    DBG("Invalid resolution: %d\n", cfg->resolution);
    cfg->resolution = 3;
}

void repairVideoQuality(UserConfig* cfg) {
    if (cfg->videoQuality == 1) {
        DBG("VIDEO QUALITY: LOW\n");
    } else if (cfg->videoQuality == 3) {
        DBG("VIDEO QUALITY: HIGH\n");
    } else {
        DBG("Invalid videoQuality: %d\n", cfg->videoQuality);
        cfg->videoQuality = 3;
    }
}

void repairFps(UserConfig* cfg) {
    switch (cfg->fps) {
    case 1:
    case 5:
    case 10:
    case 15:
    case 30:
        DBG("FPS: %d\n", cfg->fps);
        return;
    default:
        DBG("Invalid FPS: %d\n", cfg->fps);
        cfg->fps = 30;
    }
}

void repairRanges(UserConfig* cfg) {
    if (cfg->alarmOut1 < 0 || cfg->alarmOut1 > kAlarmOutForRunKey) cfg->alarmOut1 = 5;
    if (cfg->alarmOut1 == kAlarmOutForRunKey) cfg->alarmOut1 = kAlarmOutForRun;
    if (cfg->alarmOut2 != 0 && cfg->alarmOut2 != 1) cfg->alarmOut2 = 0;
    repairResolution(cfg);
    repairVideoQuality(cfg);
    repairFps(cfg);
}

// One line per setting; the password's value is never shown.
void traceConfig(const UserConfig* cfg) {
    for (const IniKey& k : kKeys) {
        if (!k.field)
            DBG("%s:%s\n", k.key, cfg->vehicleID);
        else if (k.field == &UserConfig::password)
            DBG("%s:\n", k.key);
        else
            DBG("%s:%d\n", k.key, cfg->*k.field);
    }
    DBG("useTriggerEvent:%d preSec:%d postSec:%d\n", cfg->useTriggerEvent, cfg->preSec,
        cfg->postSec);
}

// The text of set.ini: "[SET]" and the written keys, LF line ends.
std::string configText(const UserConfig* cfg) {
    std::string text = "[SET]\n";
    for (const IniKey& k : kKeys) {
        if (!k.written) continue;
        text += k.key;
        text += '=';
        if (!k.field) {
            text.append(cfg->vehicleID, strnlen(cfg->vehicleID, sizeof cfg->vehicleID - 1));
        } else {
            int32_t v = cfg->*k.field;
            // Written back as the key's own value, so a record read from a
            // file keeps "on for the run" through a rewrite.
            if (k.field == &UserConfig::alarmOut1 && v == kAlarmOutForRun) v = kAlarmOutForRunKey;
            text += std::to_string(v);
        }
        text += '\n';
    }
    return text;
}

void syncFolderOf(const std::string& path) {
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes the new file beside the old one, flushes it to the medium and
// renames it over the old one, so a power cut leaves the old or the new
// settings, never a truncated file (which would read as all defaults and
// then be copied over the good flash copy).
int replaceConfigFile(const char* boardFile, const std::string& text) {
    const std::string path = BoardPath(boardFile);
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) {
        DBG("Error : File open %s\n", boardFile);
        return -1;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    const int fd = fileno(f);
    if (fd < 0) {
        DBG("failed to fileno()\n");
        ok = false;
    } else if (::fsync(fd) != 0) {
        ok = false;
    }
    if (std::fclose(f) != 0) ok = false;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ERR("Error : File write %s\n", boardFile);
        ::unlink(tmp.c_str());
        return -1;
    }
    syncFolderOf(path);
    return 0;
}

}  // namespace

void SetDefaultParameter(UserConfig* cfg) {
    if (!cfg) return;
    *cfg = kFactoryDefaults;
    deriveEventWindow(cfg);
}

void SetDefaultParameterTmp(UserConfig* cfg) {
    if (!cfg) return;
    // recMode, logSavingHour, alarmOut1, maxPanic and selfAdj stay 0 here,
    // and 0 is not a valid recording mode. Only the settings menu calls
    // this, and nothing reaches the menu in this product; a fix there would
    // start from SetDefaultParameter instead.
    *cfg = UserConfig{};
    cfg->resolution = 3;
    cfg->photoResolution = 6;
    cfg->videoQuality = 3;
    cfg->fps = 30;
    cfg->recAudio = 1;
    cfg->normalOverwrite = 1;
    cfg->recswOverwrite = 1;
    cfg->gsnrOverwrite = 1;
    cfg->accSen = 11;
    cfg->accSenX = cfg->accSenY = cfg->accSenZ = 5;
    cfg->playBackVolume = 4;
    cfg->triggerSound = 1;
    cfg->operationSound = 1;
    cfg->playAudio = 1;
    cfg->dateFormat = DATE_YMD;
    cfg->timeFormat = TIME_24H;
    cfg->dstStart = kDstDefault;
    cfg->dstEnd = kDstDefault;
    deriveMenuEventWindow(cfg);
}

int ReadConfigFile(UserConfig* cfg, int type) {
    if (!cfg) return -1;
    const char* file = type == 0 ? SD_CONFIG_FILE : FLASH_CONFIG_FILE;
    const std::string path = BoardPath(file);
    if (::access(path.c_str(), F_OK) != 0) {
        DBG("access file error [%s]\n", file);
        return -1;
    }
    cfg->vehicleID[sizeof cfg->vehicleID - 1] = '\0';
    for (const IniKey& k : kKeys) {
        if (k.field)
            cfg->*k.field = GetPrivateProfileInt(kSection, k.key, cfg->*k.field, path.c_str());
        else  // a missing key keeps the record's text, like the numbers
            GetPrivateProfileString(kSection, k.key, cfg->vehicleID, cfg->vehicleID,
                                    sizeof cfg->vehicleID, path.c_str());
    }
    // Derived from the values as read, before the rate is repaired: a file
    // with 1920 lines at 20 fps keeps the record's window and runs at 30.
    deriveEventWindow(cfg);
    DBG("ReadConfigFile(type %d) %s\n", type, file);
    repairRanges(cfg);
    traceConfig(cfg);
    return 0;
}

int WriteConfigFile(const UserConfig* cfg) {
    if (!cfg) return -1;
    traceConfig(cfg);
    return replaceConfigFile(SD_CONFIG_FILE, configText(cfg));
}

int CompareConfig(const UserConfig* sdCfg, const UserConfig* flashCfg) {
    // The settings before the vehicle identifier, the identifier, then the
    // rest up to the event window; the G-sensor tuning, recMode, maxPanic
    // and the menu settings are not compared.
    static constexpr int32_t UserConfig::*kCompared[] = {
        &UserConfig::resolution,      &UserConfig::videoQuality,   &UserConfig::fps,
        &UserConfig::recAudio,        &UserConfig::triggerSound,   &UserConfig::parking_mode,
        &UserConfig::password,        &UserConfig::normalOverwrite, &UserConfig::recswOverwrite,
        &UserConfig::gsnrOverwrite,   &UserConfig::accSen,         &UserConfig::accSenX,
        &UserConfig::accSenY,         &UserConfig::accSenZ,        &UserConfig::logSavingHour,
        &UserConfig::autoFormat,      &UserConfig::alarmOut1,      &UserConfig::alarmOut2,
        &UserConfig::selfAdj,         &UserConfig::beepErrorSec,   &UserConfig::useTriggerEvent,
        &UserConfig::preSec,          &UserConfig::postSec,
    };
    if (!sdCfg || !flashCfg) return -1;
    if (std::strncmp(sdCfg->vehicleID, flashCfg->vehicleID, sizeof sdCfg->vehicleID) != 0)
        return -1;
    for (auto field : kCompared)
        if (sdCfg->*field != flashCfg->*field) return -1;
    return 0;
}
