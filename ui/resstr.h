// The UI's texts: one table of resource strings by numeric id, each with its
// English default compiled in and a slot for a translation loaded from a
// language file; the table of language files and the table of time zones the
// time-zone menus offer.
//
// A language file is UTF-16LE with a byte-order mark: a header line, then
// one "id=text" line per string, lines ended by CR LF. A loaded translation
// is kept as a run of "\uXXXX" escapes (upper-case hex), the form the text
// renderers decode.
#pragma once

inline constexpr int kResStrBytes = 400;

struct RES_STR {
    int res_id;
    char def_str[kResStrBytes];  // English default
    char ld_str[kResStrBytes];   // loaded translation (escapes), empty when none
};

enum RES_STR_ID {
    IDS_WS_MOVIEREC_SETTING = 100,
    IDS_WS_PHOTOREC_SETTING = 101,
    IDS_WS_PLAYBACK_SETTING = 102,
    IDS_WS_PLAYBACK_SETTING_NORMAL = 103,
    IDS_WS_PLAYBACK_SETTING_SWEVENT = 104,
    IDS_WS_PLAYBACK_SETTING_GSNREVENT = 105,
    IDS_WS_PLAYBACK_SETTING_PHOTO = 106,
    IDS_WS_COMMON_SETTING = 107,
    IDS_WS_RESOLUTION = 108,
    IDS_WS_QUALITY = 109,
    IDS_WS_FPS = 110,
    IDS_WS_VOICERECORD = 111,
    IDS_WS_EVENTBEEP = 112,
    IDS_WS_NORMALOVERWRITE = 113,
    IDS_WS_SWOVERWRITE = 114,
    IDS_WS_GSNROVERWRITE = 115,
    IDS_WS_LCDAUTOOFF = 116,
    IDS_WS_SENSITIVITYSIMPLE = 117,
    IDS_WS_SENSITIVITYADVANCED = 118,
    IDS_WS_FOLDERCHANGE = 119,
    IDS_WS_DELETE = 120,
    IDS_WS_DELETE_NORMAL = 121,
    IDS_WS_DELETE_SWEVENT = 122,
    IDS_WS_DELETE_GSNREVENT = 123,
    IDS_WS_DELETE_PHOTO = 124,
    IDS_WS_CONFIRM_DELETE = 125,
    IDS_WS_CONFIRM_DELETE_NORMAL = 126,
    IDS_WS_CONFIRM_DELETE_SWEVENT = 127,
    IDS_WS_CONFIRM_DELETE_GSNREVENT = 128,
    IDS_WS_CONFIRM_DELETE_PHOTO = 129,
    IDS_WS_VOLUME = 130,
    IDS_WS_TIME = 131,
    IDS_WS_BEEP = 132,
    IDS_WS_FLICKERLESS = 133,
    IDS_WS_DEFAULTSETTING = 134,
    IDS_WS_SDFORMAT = 135,
    IDS_WS_SDFORMATCONFIRM = 136,
    IDS_WS_VERSION = 137,
    IDS_WS_35M = 138,
    IDS_WS_1080HD = 139,
    IDS_WS_1080 = 140,
    IDS_WS_720 = 141,
    IDS_WS_VGA = 142,
    IDS_WS_QVGA = 143,
    IDS_WS_DISP_35M = 144,
    IDS_WS_DISP_1080HD = 145,
    IDS_WS_DISP_1080 = 146,
    IDS_WS_DISP_720 = 147,
    IDS_WS_DISP_VGA = 148,
    IDS_WS_DISP_QVGA = 149,
    IDS_WS_HI = 150,
    IDS_WS_LOW = 151,
    IDS_WS_30FPS = 152,
    IDS_WS_10FPS = 153,
    IDS_WS_ON = 154,
    IDS_WS_OFF = 155,
    IDS_WS_SENSITIVITY1 = 156,
    IDS_WS_SENSITIVITY2 = 157,
    IDS_WS_SENSITIVITY3 = 158,
    IDS_WS_SHOCK = 159,
    IDS_WS_ABRUPTSTEERING = 160,
    IDS_WS_ABRUPTBARKING = 161,
    IDS_WS_NORMALRECFOLDER = 162,
    IDS_WS_EVENTGSNRRECFOLDER = 163,
    IDS_WS_EVENTSWRECFOLDER = 164,
    IDS_WS_PHOTOFOLDER = 165,
    IDS_WS_DELETEFILE = 166,
    IDS_WS_DELETEFOLDER = 167,
    IDS_WS_VOLUME4 = 168,
    IDS_WS_VOLUME3 = 169,
    IDS_WS_VOLUME2 = 170,
    IDS_WS_VOLUME1 = 171,
    IDS_WS_MUTE = 172,
    IDS_WS_50HZ = 173,
    IDS_WS_60HZ = 174,
    IDS_WS_CANCEL = 175,
    IDS_WS_OK = 176,
    IDS_WS_GSNRSETTING = 177,
    IDS_WS_GSNRSENSTIVITY = 178,
    IDS_WS_PLAYAUDIO = 179,
    IDS_WS_DELAYEDPOWEROFF = 180,
    IDS_WS_PARKING_MODE = 181,
    IDS_WS_LANGUAGE = 182,
    IDS_WS_DATETIMEFORMAT = 183,
    IDS_WS_TIMEZONE = 184,
    IDS_WS_DST = 185,
    IDS_WS_VEHICLEID = 186,
    IDS_WS_PASSWORD = 187,
    IDS_WS_FACTORYDEFAULT = 188,
    IDS_WS_LANG_ENGLISH = 189,
    IDS_WS_LANG_KOREAN = 190,
    IDS_WS_LANG_RUSSIAN = 191,
    IDS_WS_LANG_SPANISH = 192,
    IDS_WS_LANG_GERMAN = 193,
    IDS_WS_LANG_SIMPLIFIED_CHINESE = 194,
    ISD_WS_LANG_TRADITIONAL_CHINESE = 195,
    ISD_WS_LANG_PORTUGUESE = 196,
    IDS_WS_YYYYMMDD = 197,
    IDS_WS_MMDDYYYY = 198,
    IDS_WS_DDMMYYYY = 199,
    IDS_WS_JAN = 200,
    IDS_WS_FEB = 201,
    IDS_WS_MAR = 202,
    IDS_WS_APR = 203,
    IDS_WS_MAY = 204,
    IDS_WS_JUN = 205,
    IDS_WS_JUL = 206,
    IDS_WS_AUG = 207,
    IDS_WS_SEP = 208,
    IDS_WS_OCT = 209,
    IDS_WS_NOV = 210,
    IDS_WS_DEC = 211,
    IDS_WS_1ST = 212,
    IDS_WS_2ND = 213,
    IDS_WS_3RD = 214,
    IDS_WS_4TH = 215,
    IDS_WS_5TH = 216,
    IDS_WS_SUN = 217,
    IDS_WS_MON = 218,
    IDS_WS_TUE = 219,
    IDS_WS_WED = 220,
    IDS_WS_THU = 221,
    IDS_WS_FRI = 222,
    IDS_WS_SAT = 223,
    IDS_WS_MSG_DELETE1 = 300,
    IDS_WS_MSG_DELETE2 = 301,
    IDS_WS_MSG_DELETEALL1 = 302,
    IDS_WS_MSG_DELETEALL2 = 303,
    IDS_WS_MSG_DELETEALL3 = 304,
    IDS_WS_MSG_DELETE_CONFIRM1 = 305,
    IDS_WS_MSG_DELETE_CONFIRM2 = 306,
    IDS_WS_MSG_SDFORMAT1 = 307,
    IDS_WS_MSG_SDFORMAT2 = 308,
    IDS_WS_MSG_CONFIRM1 = 309,
    IDS_WS_MSG_CONFIRM2 = 310,
    IDS_WS_MSG_CONFIRM3 = 311,
    IDS_WS_MSG_DEFAULTSETTING1 = 312,
    IDS_WS_MSG_DEFAULTSETTING2 = 313,
    IDS_WS_MSG_TIMECHAHGE1 = 314,
    IDS_WS_MSG_TIMECHAHGE2 = 315,
    IDS_WS_MSG_WAIT_DELETE1 = 316,
    IDS_WS_MSG_WAIT_DELETE2 = 317,
    IDS_WS_MSG_WAIT_DELETE3 = 318,
    IDS_WS_MSG_1FILE_DELETED = 319,
    IDS_WS_MSG_ALLFILES_DELETED1 = 320,
    IDS_WS_MSG_ALLFILES_DELETED2 = 321,
    IDS_WS_MSG_ALLFILES_DELETED3 = 322,
    IDS_WS_MSG_DEFAULTSET1 = 323,
    IDS_WS_MSG_DEFAULTSET2 = 324,
    IDS_WS_MSG_WAIT_FORMAT1 = 325,
    IDS_WS_MSG_WAIT_FORMAT2 = 326,
    IDS_WS_MSG_WAIT_FORMAT3 = 327,
    IDS_WS_MSG_FORMATTED1 = 328,
    IDS_WS_MSG_FORMATTED2 = 329,
    IDS_WS_MSG_FORMATTED3 = 330,
    IDS_WS_MSG_ERROR_FORMAT1 = 331,
    IDS_WS_MSG_ERROR_FORMAT2 = 332,
    IDS_WS_MSG_ERROR_FORMAT3 = 333,
    IDS_WS_MSG_ERROR_FORMAT4 = 334,
    IDS_WS_MSG_ERROR_FORMAT5 = 335,
    IDS_WS_MSG_WAIT_PROGRESS0 = 336,
    IDS_WS_MSG_WAIT_PROGRESS1 = 337,
    IDS_WS_MSG_WAIT_PROGRESS2 = 338,
    IDS_WS_MSG_WAIT_PROGRESS3 = 339,
    IDS_WS_MSG_PLAYBACK_FILEERROR = 340,
    IDS_WS_MSG_FACTORY_DEFAULTSETTING1 = 341,
    IDS_WS_MSG_FACTORY_DEFAULTSETTING2 = 342,
    IDS_WS_MSG_FACTORY_DEFAULTSET1 = 343,
    IDS_WS_MSG_FACTORY_DEFAULTSET2 = 344,
    IDS_WS_MSG_RES_CAUTION1 = 345,
    IDS_WS_MSG_RES_CAUTION2 = 346,
    IDS_WS_MSG_RES_CAUTION3 = 347,
    IDS_WS_MSG_RES_CAUTION4 = 348,
    IDS_WS_MSG_RES_CAUTION5 = 349,
    IDS_WS_POPUP1_NOSDCARD = 400,
    IDS_WS_POPUP1_NOSDCARD1 = 401,
    IDS_WS_POPUP1_NOSDCARD2 = 402,
    IDS_WS_POPUP2_SDERROR = 403,
    IDS_WS_POPUP2_SDERROR1 = 404,
    IDS_WS_POPUP2_SDERROR2 = 405,
    IDS_WS_POPUP2_SDERROR3 = 406,
    IDS_WS_POPUP3_SDREMOVED = 407,
    IDS_WS_POPUP3_SDREMOVED1 = 408,
    IDS_WS_POPUP3_SDREMOVED2 = 409,
    IDS_WS_POPUP4_SDFULL = 410,
    IDS_WS_POPUP4_SDFULL1 = 411,
    IDS_WS_POPUP4_SDFULL2 = 412,
    IDS_WS_POPUP4_SDFULL3 = 413,
    IDS_WS_POPUP4_SDFULL4 = 414,
    IDS_WS_POPUP4_SDFULL5 = 415,
    IDS_WS_POPUP5_LCDAUTOOFF = 416,
    IDS_WS_POPUP5_LCDAUTOOFF1 = 417,
    IDS_WS_POPUP5_LCDAUTOOFF2 = 418,
    IDS_WS_POPUP5_LCDAUTOOFF3 = 419,
    IDS_WS_POPUP5_LCDAUTOOFF4 = 420,
    IDS_WS_POPUP5_LCDAUTOOFF5 = 421,
    IDS_WS_POPUP6_NEEDCHARGE = 422,
    IDS_WS_POPUP6_NEEDCHARGE1 = 423,
    IDS_WS_POPUP6_NEEDCHARGE2 = 424,
    IDS_WS_POPUP6_NEEDCHARGE3 = 425,
    IDS_WS_POPUP7_PHOTOFULL = 426,
    IDS_WS_POPUP7_PHOTOFULL1 = 427,
    IDS_WS_POPUP7_PHOTOFULL2 = 428,
    IDS_WS_POPUP7_PHOTOFULL3 = 429,
    IDS_WS_POPUP7_PHOTOFULL4 = 430,
    IDS_WS_POPUP8_NOMOVIE = 431,
    IDS_WS_POPUP9_NOPHOTO1 = 432,
    IDS_WS_POPUP9_NOPHOTO2 = 433,
    IDS_WS_POPUP10_PLZWAIT = 434,};

// Rows in id order, ended by a row whose id is 0.
extern RES_STR res_strings[];

enum LanguageType {
    LANGUAGE_ENGLISH, LANGUAGE_KOREA, LANGUAGE_JAPAN, LANGUAGE_SPANISH, LANGUAGE_POLISH,
    LANGUAGE_PORTUGAL, LANGUAGE_CZECH, LANGUAGE_DANISH, LANGUAGE_GERMAN, LANGUAGE_FINNISH,
    LANGUAGE_HUNGARIAN, LANGUAGE_ITALIAN, LANGUAGE_RUSSIAN, LANGUAGE_HEBREW, LANGUAGE_ARABIC,
    LANGUAGE_TURKISH, LANGUAGE_FRENCH, LANGUAGE_GERMAN2, LANGUAGE_CHINASIMP, LANGUAGE_CHINATRAD,
    LANGUAGE_GREEK, LANGUAGE_HINDI, LANGUAGE_NORWEGIAN, LANGUAGE_ROMANIAN, LANGUAGE_SERBIAN,
    LANGUAGE_SLOVAK, LANGUAGE_THAI, LANGUAGE_UKRAINIAN, LANGUAGE_UZBEK, LANGUAGE_VIETNAMESE,
    LANGUAGE_NEDERLANDS, LANGUAGE_TEST, LANGUAGE_TOTAL,
};

struct LAN_PATH {
    int lan_id;                   // a LanguageType
    char lan_path[kResStrBytes];  // the file (a board path)
};

// The language files, ended by a row with id 0 and an empty path.
extern LAN_PATH path_language[];

struct DATA_STR {
    char data_string[60];  // label, e.g. "UTC+05:45"
    int data_id;           // offset from UTC in minutes
    int enabled;           // 1 for a selectable row
};

// The time zones, ended by a row with id -1 that is not enabled.
extern DATA_STR timezone_string[];

// The text to show: the translation when one is loaded, else the English
// default; "" for an id not in the table. Valid until the next load.
const char* GetResString(int id);
const char* text(int id);
// The English default ("" for an id not in the table).
const char* GetResStringDef(int id);
// Stores a translation (copied up to its terminator, at most 399 bytes);
// an id not in the table changes nothing.
void SetString(int id, const char* strld);
// Empties every translation.
void ClearResStr();
// The decimal id at the start of a UTF-16LE line (low bytes of its first
// five units), 0 when it does not begin with a digit.
int find_id(const char* strtmp);
// Load the language file of a language id, or a named file: -1 when no file
// could be opened (the strings keep their state), else the id of the last
// record looked at (0 after a complete file). A load first empties every
// translation.
int LoadResINI(int language_idx);
int LoadResFile(const char* strResFile);
