// The resource strings, the language files and the time zones; the loader
// of UTF-16LE language files.
#include "ui/resstr.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/paths.h"

RES_STR res_strings[] = {
    {IDS_WS_MOVIEREC_SETTING, "VIDEO SETTINGS", ""},
    {IDS_WS_PHOTOREC_SETTING, "PHOTO SETTINGS", ""},
    {IDS_WS_PLAYBACK_SETTING, "PLAYBACK SETTINGS", ""},
    {IDS_WS_PLAYBACK_SETTING_NORMAL, "PLAYBACK SETTINGS (NORM)", ""},
    {IDS_WS_PLAYBACK_SETTING_SWEVENT, "PLAYBACK SETTINGS (PANIC)", ""},
    {IDS_WS_PLAYBACK_SETTING_GSNREVENT, "PLAYBACK SETTINGS (SHOCK)", ""},
    {IDS_WS_PLAYBACK_SETTING_PHOTO, "PLAYBACK SETTINGS (PHOTO)", ""},
    {IDS_WS_COMMON_SETTING, "GENERAL SETTINGS", ""},
    {IDS_WS_RESOLUTION, "RESOLUTION", ""},
    {IDS_WS_QUALITY, "QUALITY", ""},
    {IDS_WS_FPS, "FRAME RATE", ""},
    {IDS_WS_VOICERECORD, "VOICE RECORD", ""},
    {IDS_WS_EVENTBEEP, "EVENT ALARM", ""},
    {IDS_WS_NORMALOVERWRITE, "OVERWRITE (NORM)", ""},
    {IDS_WS_SWOVERWRITE, "OVERWRITE (PANIC)", ""},
    {IDS_WS_GSNROVERWRITE, "OVERWRITE (SHOCK)", ""},
    {IDS_WS_LCDAUTOOFF, "LCD AUTO OFF", ""},
    {IDS_WS_SENSITIVITYSIMPLE, "EASY", ""},
    {IDS_WS_SENSITIVITYADVANCED, "CUSTOM", ""},
    {IDS_WS_FOLDERCHANGE, "FOLDER CHANGE", ""},
    {IDS_WS_DELETE, "DELETE", ""},
    {IDS_WS_DELETE_NORMAL, "DELETE (NORM)", ""},
    {IDS_WS_DELETE_SWEVENT, "DELETE (PANIC)", ""},
    {IDS_WS_DELETE_GSNREVENT, "CONFIRM DELETE (SHOCK)", ""},
    {IDS_WS_DELETE_PHOTO, "DELETE (PHOTO)", ""},
    {IDS_WS_CONFIRM_DELETE, "CONFIRM DELETE", ""},
    {IDS_WS_CONFIRM_DELETE_NORMAL, "CONFIRM DELETE (NORM)", ""},
    {IDS_WS_CONFIRM_DELETE_SWEVENT, "CONFIRM DELETE (PANIC)", ""},
    {IDS_WS_CONFIRM_DELETE_GSNREVENT, "CONFIRM DELETE (SHOCK)", ""},
    {IDS_WS_CONFIRM_DELETE_PHOTO, "CONFIRM DELETE (PHOTO)", ""},
    {IDS_WS_VOLUME, "VOLUME", ""},
    {IDS_WS_TIME, "DATE & TIME", ""},
    {IDS_WS_BEEP, "BUTTON BEEPS", ""},
    {IDS_WS_FLICKERLESS, "FLICKERLESS MODE", ""},
    {IDS_WS_DEFAULTSETTING, "RESET", ""},
    {IDS_WS_SDFORMAT, "SD CARD FORMAT", ""},
    {IDS_WS_SDFORMATCONFIRM, "CONFIRM SD FORMAT", ""},
    {IDS_WS_VERSION, "FW VERSION", ""},
    {IDS_WS_35M, "3.5MG PXL (2176x1632)", ""},
    {IDS_WS_1080HD, "1080p HD (1920x1080)", ""},
    {IDS_WS_1080, "1080p (1440x1080)", ""},
    {IDS_WS_720, "720P (1280x720)", ""},
    {IDS_WS_VGA, "VGA (640x480)", ""},
    {IDS_WS_QVGA, "QVGA (320x240)", ""},
    {IDS_WS_DISP_35M, "3.5MG PXL", ""},
    {IDS_WS_DISP_1080HD, "1080p HD", ""},
    {IDS_WS_DISP_1080, "1080p", ""},
    {IDS_WS_DISP_720, "720P", ""},
    {IDS_WS_DISP_VGA, "VGA", ""},
    {IDS_WS_DISP_QVGA, "QVGA", ""},
    {IDS_WS_HI, "HIGH", ""},
    {IDS_WS_LOW, "LOW", ""},
    {IDS_WS_30FPS, "30 FPS", ""},
    {IDS_WS_10FPS, "10 FPS", ""},
    {IDS_WS_ON, "ON", ""},
    {IDS_WS_OFF, "OFF", ""},
    {IDS_WS_SENSITIVITY1, "HIGH", ""},
    {IDS_WS_SENSITIVITY2, "MED", ""},
    {IDS_WS_SENSITIVITY3, "LOW", ""},
    {IDS_WS_SHOCK, "IMPACT", ""},
    {IDS_WS_ABRUPTSTEERING, "ABRUPT TURN", ""},
    {IDS_WS_ABRUPTBARKING, "ABRUPT ACCEL/DECEL", ""},
    {IDS_WS_NORMALRECFOLDER, "NORMAL FOLDER", ""},
    {IDS_WS_EVENTGSNRRECFOLDER, "SHOCK FOLDER", ""},
    {IDS_WS_EVENTSWRECFOLDER, "PANIC FOLDER", ""},
    {IDS_WS_PHOTOFOLDER, "PHOTO FOLDER", ""},
    {IDS_WS_DELETEFILE, "DELETE FILE", ""},
    {IDS_WS_DELETEFOLDER, "DELETE FOLDER", ""},
    {IDS_WS_VOLUME4, "HIGHEST", ""},
    {IDS_WS_VOLUME3, "HIGH", ""},
    {IDS_WS_VOLUME2, "LOW", ""},
    {IDS_WS_VOLUME1, "LOWEST", ""},
    {IDS_WS_MUTE, "MUTE", ""},
    {IDS_WS_50HZ, "50Hz", ""},
    {IDS_WS_60HZ, "60Hz", ""},
    {IDS_WS_CANCEL, "CANCEL", ""},
    {IDS_WS_OK, "OK", ""},
    {IDS_WS_GSNRSETTING, "SHOCK SETTINGS", ""},
    {IDS_WS_GSNRSENSTIVITY, "SHOCK SENSITIVITY", ""},
    {IDS_WS_PLAYAUDIO, "PLAY AUDIO", ""},
    {IDS_WS_DELAYEDPOWEROFF, "DELAYED SHUTDOWN", ""},
    {IDS_WS_PARKING_MODE, "PARKING MODE", ""},
    {IDS_WS_LANGUAGE, "LANGUAGE", ""},
    {IDS_WS_DATETIMEFORMAT, "DATE/TIME FORMAT", ""},
    {IDS_WS_TIMEZONE, "TIMEZONE (UTC)", ""},
    {IDS_WS_DST, "DST", ""},
    {IDS_WS_VEHICLEID, "VEHICLE ID", ""},
    {IDS_WS_PASSWORD, "PASSWORD", ""},
    {IDS_WS_FACTORYDEFAULT, "FACTORY DEFAULT", ""},
    {IDS_WS_LANG_ENGLISH, "ENGLISH", ""},
    {IDS_WS_LANG_KOREAN, "KOREAN", ""},
    {IDS_WS_LANG_RUSSIAN, "RUSSIAN", ""},
    {IDS_WS_LANG_SPANISH, "SPANISH", ""},
    {IDS_WS_LANG_GERMAN, "GERMAN", ""},
    {IDS_WS_LANG_SIMPLIFIED_CHINESE, "SIMPLIFIED CHINESE", ""},
    {ISD_WS_LANG_TRADITIONAL_CHINESE, "TRADITIONAL CHINESE", ""},
    {ISD_WS_LANG_PORTUGUESE, "PORTUGUESE", ""},
    {IDS_WS_YYYYMMDD, "YYYY/MM/DD", ""},
    {IDS_WS_MMDDYYYY, "MM/DD/YYYY", ""},
    {IDS_WS_DDMMYYYY, "DD/MM/YYYY", ""},
    {IDS_WS_JAN, "Jan", ""},
    {IDS_WS_FEB, "Feb", ""},
    {IDS_WS_MAR, "Mar", ""},
    {IDS_WS_APR, "Apr", ""},
    {IDS_WS_MAY, "May", ""},
    {IDS_WS_JUN, "Jun", ""},
    {IDS_WS_JUL, "Jul", ""},
    {IDS_WS_AUG, "Aug", ""},
    {IDS_WS_SEP, "Sep", ""},
    {IDS_WS_OCT, "Oct", ""},
    {IDS_WS_NOV, "Nov", ""},
    {IDS_WS_DEC, "Dec", ""},
    {IDS_WS_1ST, "1st", ""},
    {IDS_WS_2ND, "2nd", ""},
    {IDS_WS_3RD, "3rd", ""},
    {IDS_WS_4TH, "4th", ""},
    {IDS_WS_5TH, "5th", ""},
    {IDS_WS_SUN, "SUN", ""},
    {IDS_WS_MON, "MON", ""},
    {IDS_WS_TUE, "TUE", ""},
    {IDS_WS_WED, "WED", ""},
    {IDS_WS_THU, "THU", ""},
    {IDS_WS_FRI, "FRI", ""},
    {IDS_WS_SAT, "SAT", ""},
    {IDS_WS_MSG_DELETE1, "DELETE", ""},
    {IDS_WS_MSG_DELETE2, "THE CURREND FILE", ""},
    {IDS_WS_MSG_DELETEALL1, "DELETE", ""},
    {IDS_WS_MSG_DELETEALL2, "ALL FILES", ""},
    {IDS_WS_MSG_DELETEALL3, "IN SELECTED FOLDER", ""},
    {IDS_WS_MSG_DELETE_CONFIRM1, "DO YOU WANT ", ""},
    {IDS_WS_MSG_DELETE_CONFIRM2, "T0 DELETE REALLY?", ""},
    {IDS_WS_MSG_SDFORMAT1, "FORMAT", ""},
    {IDS_WS_MSG_SDFORMAT2, "SD CARD", ""},
    {IDS_WS_MSG_CONFIRM1, "ALL DATA WILL ", ""},
    {IDS_WS_MSG_CONFIRM2, "BE DELETED.", ""},
    {IDS_WS_MSG_CONFIRM3, "WOULD YOU LIKE?", ""},
    {IDS_WS_MSG_DEFAULTSETTING1, "RETURN", ""},
    {IDS_WS_MSG_DEFAULTSETTING2, "INITIAL SETTING", ""},
    {IDS_WS_MSG_TIMECHAHGE1, "DO YOU WANT TO", ""},
    {IDS_WS_MSG_TIMECHAHGE2, "SAVE DATE & TIME?", ""},
    {IDS_WS_MSG_WAIT_DELETE1, "WILL BE DELETED ", ""},
    {IDS_WS_MSG_WAIT_DELETE2, "PLEASE", ""},
    {IDS_WS_MSG_WAIT_DELETE3, "WAIT A MOMENT.", ""},
    {IDS_WS_MSG_1FILE_DELETED, "COMPLETED", ""},
    {IDS_WS_MSG_ALLFILES_DELETED1, "DELETED", ""},
    {IDS_WS_MSG_ALLFILES_DELETED2, "ALL FILES", ""},
    {IDS_WS_MSG_ALLFILES_DELETED3, "IN SELECTED FOLDER", ""},
    {IDS_WS_MSG_DEFAULTSET1, "COMPLETED", ""},
    {IDS_WS_MSG_DEFAULTSET2, "INITIAL SETTING ", ""},
    {IDS_WS_MSG_WAIT_FORMAT1, "FORMATTING", ""},
    {IDS_WS_MSG_WAIT_FORMAT2, "PLEASE", ""},
    {IDS_WS_MSG_WAIT_FORMAT3, "WAIT A MOMENT.", ""},
    {IDS_WS_MSG_FORMATTED1, "COMPLETED", ""},
    {IDS_WS_MSG_FORMATTED2, "SD CARD", ""},
    {IDS_WS_MSG_FORMATTED3, "FORMAT", ""},
    {IDS_WS_MSG_ERROR_FORMAT1, "FAILURE", ""},
    {IDS_WS_MSG_ERROR_FORMAT2, "SD CARD", ""},
    {IDS_WS_MSG_ERROR_FORMAT3, "FORMAT", ""},
    {IDS_WS_MSG_ERROR_FORMAT4, "SD CARD", ""},
    {IDS_WS_MSG_ERROR_FORMAT5, "ERROR", ""},
    {IDS_WS_MSG_WAIT_PROGRESS0, "WAIT A MOMENT", ""},
    {IDS_WS_MSG_WAIT_PROGRESS1, "WAIT A MOMENT.", ""},
    {IDS_WS_MSG_WAIT_PROGRESS2, "WAIT A MOMENT..", ""},
    {IDS_WS_MSG_WAIT_PROGRESS3, "WAIT A MOMENT...", ""},
    {IDS_WS_MSG_PLAYBACK_FILEERROR, "FILE ERROR", ""},
    {IDS_WS_MSG_FACTORY_DEFAULTSETTING1, "RETURN", ""},
    {IDS_WS_MSG_FACTORY_DEFAULTSETTING2, "DEFAULT SETTING", ""},
    {IDS_WS_MSG_FACTORY_DEFAULTSET1, "COMPLETED", ""},
    {IDS_WS_MSG_FACTORY_DEFAULTSET2, "DEFAULT SETTING ", ""},
    {IDS_WS_MSG_RES_CAUTION1, "** NOTICE **", ""},
    {IDS_WS_MSG_RES_CAUTION2, "AT CURRENT SETTING,", ""},
    {IDS_WS_MSG_RES_CAUTION3, "SHOCK AND PANIC EVENTS", ""},
    {IDS_WS_MSG_RES_CAUTION4, "ARE NOT RECORDED", ""},
    {IDS_WS_MSG_RES_CAUTION5, "SEPERATELY", ""},
    {IDS_WS_POPUP1_NOSDCARD, "NO SD CARD", ""},
    {IDS_WS_POPUP1_NOSDCARD1, "TURN OFF, INSERT SD", ""},
    {IDS_WS_POPUP1_NOSDCARD2, "AND TURN ON", ""},
    {IDS_WS_POPUP2_SDERROR, "SD CARD ERROR", ""},
    {IDS_WS_POPUP2_SDERROR1, "FORMAT SD CARD OR", ""},
    {IDS_WS_POPUP2_SDERROR2, "TURN OFF, INSERT NORMAL SD", ""},
    {IDS_WS_POPUP2_SDERROR3, "AND TURN ON", ""},
    {IDS_WS_POPUP3_SDREMOVED, "REMOVED SD CARD", ""},
    {IDS_WS_POPUP3_SDREMOVED1, "TURN OFF, INSERT SD", ""},
    {IDS_WS_POPUP3_SDREMOVED2, "AND TURN ON", ""},
    {IDS_WS_POPUP4_SDFULL, "CARD FULL", ""},
    {IDS_WS_POPUP4_SDFULL1, "NO REMAINING CAPACITY", ""},
    {IDS_WS_POPUP4_SDFULL2, "DELETE FILES OR", ""},
    {IDS_WS_POPUP4_SDFULL3, "SET OVERWRITE OR", ""},
    {IDS_WS_POPUP4_SDFULL4, "TURN OFF, INSERT NORMAL SD", ""},
    {IDS_WS_POPUP4_SDFULL5, "AND TURN ON", ""},
    {IDS_WS_POPUP5_LCDAUTOOFF, "LCD OFF", ""},
    {IDS_WS_POPUP5_LCDAUTOOFF1, "RECORD WILL CONTINUE", ""},
    {IDS_WS_POPUP5_LCDAUTOOFF2, "LCD ON : MODE BUTTON", ""},
    {IDS_WS_POPUP5_LCDAUTOOFF3, "\\u203BREMOVE THIS FUNCTION", ""},
    {IDS_WS_POPUP5_LCDAUTOOFF4, "SET LCD AUTO OFF", ""},
    {IDS_WS_POPUP5_LCDAUTOOFF5, "IN MENU", ""},
    {IDS_WS_POPUP6_NEEDCHARGE, "NEED CHARGING", ""},
    {IDS_WS_POPUP6_NEEDCHARGE1, "BATTERY LOW", ""},
    {IDS_WS_POPUP6_NEEDCHARGE2, "CONNECT CABLE,", ""},
    {IDS_WS_POPUP6_NEEDCHARGE3, "PLEASE CHARGE", ""},
    {IDS_WS_POPUP7_PHOTOFULL, "MAX PHOTO NUMBER", ""},
    {IDS_WS_POPUP7_PHOTOFULL1, "REACHED MEXIMUM", ""},
    {IDS_WS_POPUP7_PHOTOFULL2, "NUMBER OF PHOTO.", ""},
    {IDS_WS_POPUP7_PHOTOFULL3, "PLEASE DELETE", ""},
    {IDS_WS_POPUP7_PHOTOFULL4, "UNWANTED PHOTO.", ""},
    {IDS_WS_POPUP8_NOMOVIE, "NO VIDEO IN FILE", ""},
    {IDS_WS_POPUP9_NOPHOTO1, "NO PHOTO", ""},
    {IDS_WS_POPUP9_NOPHOTO2, "IN FILE", ""},
    {IDS_WS_POPUP10_PLZWAIT, "WAIT A MOMENT", ""},    {0, "", ""},
};

// Maps a language id to its file. LoadResINI takes the first row with a matching id and stops at
// the row with an empty path.
LAN_PATH path_language[] = {
    {LANGUAGE_ENGLISH, "/home/root/gui/WS_lang_en.ini"},
    {LANGUAGE_KOREA, "/home/root/gui/WS_lang_kr.ini"},
    {LANGUAGE_JAPAN, "/home/root/gui/WS_lang_jp.ini"},
    {LANGUAGE_CHINASIMP, "/home/root/gui/WS_lang_cs.ini"},
    {LANGUAGE_CHINATRAD, "/home/root/gui/WS_lang_ct.ini"},
    {LANGUAGE_SPANISH, "/home/root/gui/WS_lang_sp.ini"},
    {LANGUAGE_FRENCH, "/home/root/gui/WS_lang_fr.ini"},
    {LANGUAGE_RUSSIAN, "/home/root/gui/WS_lang_ru.ini"},
    {LANGUAGE_PORTUGAL, "/home/root/gui/WS_lang_po.ini"},
    {LANGUAGE_NEDERLANDS, "/home/root/gui/WS_lang_ne.ini"},
    {LANGUAGE_GERMAN, "/home/root/gui/WS_lang_ge.ini"},
    {LANGUAGE_TEST, "/media/mmcblk0p1/language.ini"},
    {0, ""},
};

// The offset is in minutes from UTC: UTC+05:45 is 5*60 + 45 = 345. The row with an empty name and
// -1 ends the list.
DATA_STR timezone_string[] = {
    {"UTC-12:00", -720, 1},
    {"UTC-11:00", -660, 1},
    {"UTC-10:00", -600, 1},
    {"UTC-09:30", -570, 1},
    {"UTC-09:00", -540, 1},
    {"UTC-08:00", -480, 1},
    {"UTC-07:00", -420, 1},
    {"UTC-06:00", -360, 1},
    {"UTC-05:00", -300, 1},
    {"UTC-04:30", -270, 1},
    {"UTC-04:00", -240, 1},
    {"UTC-03:30", -210, 1},
    {"UTC-03:00", -180, 1},
    {"UTC-02:00", -120, 1},
    {"UTC-01:00", -60, 1},
    {"UTC", 0, 1},
    {"UTC+01:00", 60, 1},
    {"UTC+02:00", 120, 1},
    {"UTC+03:00", 180, 1},
    {"UTC+03:30", 210, 1},
    {"UTC+04:00", 240, 1},
    {"UTC+04:30", 270, 1},
    {"UTC+05:00", 300, 1},
    {"UTC+05:30", 330, 1},
    {"UTC+05:45", 345, 1},
    {"UTC+06:00", 360, 1},
    {"UTC+06:30", 390, 1},
    {"UTC+07:00", 420, 1},
    {"UTC+08:00", 480, 1},
    {"UTC+09:00", 540, 1},
    {"UTC+09:30", 570, 1},
    {"UTC+10:00", 600, 1},
    {"UTC+10:30", 630, 1},
    {"UTC+11:00", 660, 1},
    {"UTC+11:30", 690, 1},
    {"UTC+12:00", 720, 1},
    {"UTC+12:45", 765, 1},
    {"UTC+13:00", 780, 1},
    {"UTC+14:00", 840, 1},    {"", -1, 0},
};

namespace {

// A record of the loader: at most one window of the file.
constexpr int kWindow = kResStrBytes;
// Units of a translation: six characters each, and the terminator, in 400 bytes.
constexpr int kMaxUnits = (kResStrBytes - 1) / 6;

// Linear search up to the ending row. Ids of 0 or below never match, and when an id repeats, the
// first row wins.
RES_STR* findRow(int id) {
    if (id <= 0) return nullptr;
    for (RES_STR* row = res_strings; row->res_id > 0; ++row)
        if (row->res_id == id) return row;
    return nullptr;
}

// The length of the record at the start of a window: up to and including
// the first UTF-16LE line feed, 0 when there is none. Only whole units count
// (even offsets): a unit U+0Axx followed by U+xx00 is not a line end.
int recordLength(const unsigned char* window, int n) {
    // Steps two bytes at a time from offset 0. For the bytes '1',0,'=',0,'A',0,'\n',0 the line
    // feed sits at 6, so the record is 8 bytes long. A window that ends inside a unit ignores its
    // last byte.
    for (int i = 0; i + 1 < n; i += 2)
        if (window[i] == '\n' && window[i + 1] == 0) return i + 2;
    return 0;
}

bool endsText(const unsigned char* unit) {
    // A unit ends the text when its high byte is 0 and its low byte is NUL, CR or LF.
    return unit[1] == 0 && (unit[0] == 0 || unit[0] == '\r' || unit[0] == '\n');
}

// Stores the text after the first "=" of a record as escapes.
void storeRecord(int id, const unsigned char* record, int length) {
    // A record without an "=" stores nothing and keeps the row's current text.
    const void* eq = std::memchr(record, '=', length);
    if (!eq) return;
    char escapes[kResStrBytes] = {};
    int units = 0;
    for (int at = int(static_cast<const unsigned char*>(eq) - record) + 2;
         at + 1 < length && units < kMaxUnits && !endsText(record + at); at += 2, ++units)
        std::snprintf(escapes + units * 6, 7, "\\u%02X%02X", record[at + 1], record[at]);
    // An empty text leaves the row's loaded text as ClearResStr left it, so the built-in text
    // shows.
    if (units > 0) SetString(id, escapes);
}

int loadFile(const char* loader, const char* path) {
    // When the open fails, the texts already loaded are kept, because ClearResStr runs only after
    // a successful open.
    FILE* f = std::fopen(BoardPath(path).c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "can not open language ini file(%s)\n", path);
        return -1;
    }
    // The byte-order mark stays part of the first line, which never holds
    // a string.
    std::printf("%s : %s\n", loader, path);
    ClearResStr();
    // pos is the byte offset in the file of the next record to read.
    long pos = 0;
    int id = 0;
    for (;;) {
        // Zero beyond what was read, so find_id never sees an older line.
        unsigned char window[kWindow + 10] = {};
        int n = 0;
        // Each pass seeks to the next record and reads a fresh window. A failed seek leaves n at
        // 0, which ends the loop.
        if (std::fseek(f, pos, SEEK_SET) == 0) n = int(std::fread(window, 1, kWindow, f));
        const int length = recordLength(window, n);
        // The id is read before the length check. The value returned is therefore the id at the
        // start of the last window read, or 0 when that window starts with no digit.
        id = find_id(reinterpret_cast<const char*>(window));
        if (length == 0) break;  // end of file, a line of 400 bytes or more, no line end
        pos += length;
        // A line that starts with a number is stored. A line without one is skipped, unless its
        // first two units are zero, which ends loading.
        if (id > 0) {
            storeRecord(id, window, length);
        } else if (window[0] == 0 && window[1] == 0 && window[2] == 0 && window[3] == 0) {
            break;
        }
    }
    std::fclose(f);
    return id;
}

}  // namespace

// Unknown ids give an empty string. Otherwise the result is the loaded text when set, else the
// built-in one.
const char* GetResString(int id) {
    const RES_STR* row = findRow(id);
    if (!row) return "";
    return row->ld_str[0] ? row->ld_str : row->def_str;
}

const char* text(int id) { return GetResString(id); }

// Gives the built-in text whatever has been loaded, and an empty string for unknown ids.
const char* GetResStringDef(int id) {
    const RES_STR* row = findRow(id);
    return row ? row->def_str : "";
}

void SetString(int id, const char* strld) {
    RES_STR* row = findRow(id);
    if (!row || !strld) return;
    // Copies at most one byte less than the buffer and zero-fills the rest, so the text is always
    // terminated; a longer text is cut short.
    const size_t n = strnlen(strld, sizeof row->ld_str - 1);
    std::memcpy(row->ld_str, strld, n);
    std::memset(row->ld_str + n, 0, sizeof row->ld_str - n);
}

void ClearResStr() {
    // Empties every loaded text, so GetResString falls back to the built-in texts until a file
    // stores new ones.
    for (RES_STR* row = res_strings; row->res_id > 0; ++row)
        std::memset(row->ld_str, 0, sizeof row->ld_str);
}

int find_id(const char* strtmp) {
    int id = 0;
    // Reads up to five ASCII digits from the low bytes of the first UTF-16LE units:
    // '1',0,'2',0,'3',0,'=' gives 123. It stops at the first non-digit, gives 0 when the first
    // byte is not a digit, and never checks the high bytes.
    for (int i = 0; i < 5; ++i) {
        const char c = strtmp[i * 2];
        if (c < '0' || c > '9') break;
        id = id * 10 + (c - '0');
    }
    return id;
}

int LoadResINI(int language_idx) {
    // A negative index falls back to 0. The matching row's path must be longer than 10 characters;
    // with no such row the result is -1.
    if (language_idx < 0) language_idx = 0;
    for (const LAN_PATH* row = path_language; row->lan_path[0]; ++row)
        if (row->lan_id == language_idx && std::strlen(row->lan_path) > 10)
            return loadFile("LoadResINI", row->lan_path);
    std::fprintf(stderr, "error : language_idx %d\n", language_idx);
    return -1;
}

int LoadResFile(const char* strResFile) {
    // A null name, or one of 10 characters or fewer, is rejected with -1. Otherwise the result is
    // that of loadFile: -1 when the file cannot be opened, else the id read last.
    if (!strResFile || std::strlen(strResFile) <= 10) {
        std::fprintf(stderr, "error : strResFile %s\n", strResFile ? strResFile : "(null)");
        return -1;
    }
    return loadFile("LoadResFile", strResFile);
}
