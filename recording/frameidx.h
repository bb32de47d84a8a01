// The recording file format: the records of the mdt data file and the mdx
// index file (packed, little-endian, read by the PC viewer byte for byte),
// the folder and file names of recordings, mkDirR, and the functions that
// fill the records from ring elements.
//
// mdt: FILE_HEADER, DATA_HEADER, then per frame its FRAME_INFO and data.
// mdx: FILE_HEADER, then a copy of every FRAME_INFO.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "core/global.h"
#include "recording/writer.h"

static_assert(std::endian::native == std::endian::little,
              "the records are written as they lie in memory: little-endian only");

enum { DRECORD_NORMAL = 0, DRECORD_PRE = 1, DRECORD_POST = 2 };
enum {
    DVIDEOFRAME_UNKNOWN = 0,
    DVIDEOFRAME_JPG = 1,
    DVIDEOFRAME_I = 2,
    DVIDEOFRAME_P = 3,
    DVIDEOFRAME_PK = 4,
    DVIDEOFRAME_B = 5,
    DVIDEOFRAME_IDR = 6,
};
enum {
    DMEDIATYPE_UNKNOWN = 0,
    DMEDIATYPE_VIDEO = 1,
    DMEDIATYPE_AUDIO = 2,
    DMEDIATYPE_EXTDATA = 3,
    DMEDIATYPE_GSENSOR = 4,
    DMEDIATYPE_ENDFRAME = 5,
};
enum {
    DCODEC_UNKNOWN = 0,
    DCODEC_BMP = 1,
    DCODEC_JPEG = 2,
    DCODEC_MPEG4 = 3,
    DCODEC_MPEG4P = 4,
    DCODEC_H264 = 5,
    DCODEC_PCM = 10,
    DCODEC_G711 = 11,
    DCODEC_MP3 = 12,
};

// Record identifiers.
inline constexpr uint32_t DMID_MDT_FILE_HEADER = 0xF2EF00AA;
inline constexpr uint32_t DMID_MDX_FILE_HEADER = 0xF1EF00AA;
inline constexpr uint32_t DMID_DATA_HEADER = 0xE2EF00AA;
inline constexpr uint32_t DMID_FRAME_INFO = 0xE1EF00AA;

#pragma pack(push, 1)

struct DMStructID {
    uint32_t dwIdentifier;
    uint8_t byVersion;
    uint8_t byProductID;
    uint16_t wVenderID;
};

struct DMFileNameInfo {
    uint16_t wYear, wMonth, wDay, wHour, wMinute, wSecond;
    uint16_t wSeq;  // sequence number, low 16 bits
    uint8_t byExt[3];
    uint8_t byReserved1;
    uint16_t wReserved2;
};

struct FILE_HEADER {
    DMStructID stStructId;
    DMFileNameInfo stFileNameInfo;
    uint8_t byFileAttribute1;
    uint8_t byFileAttribute2;
    uint16_t wReserved1;
    uint32_t dwReserved2;
};

struct CH_Param {
    uint16_t wWidth;
    uint16_t wHeight;
    uint32_t dwBitrate;
    uint8_t byRecordOn;
    uint8_t byCodecType;
    uint8_t byFps;
    uint8_t byReserved1;
};

struct DATA_HEADER {
    DMStructID stStructId;
    uint32_t dwPassword;
    int8_t byVehicleID[60];
    int8_t byDriverID[60];
    uint8_t byChannelNum;
    uint8_t byReserved1;
    CH_Param stChannelParam[8];
    uint16_t wReserved2;
    uint16_t wReserved3;
};

struct STREAMINFO {
    int8_t byMediaType;
    uint32_t dwFrameOffset;  // mdt offset of the frame's data
    uint32_t dwFrameSize;
    int64_t TimeSec;
    int16_t wTimeMsec;
    uint32_t dwTimeOffset;  // local - UTC in seconds (two's complement)
    uint8_t byIsDst;
    uint8_t byReserved[3];
};

struct AVINFO {
    uint8_t byCodecType;
    uint8_t byChannel;
    uint8_t byVideoFrameType;
    uint16_t wVideoWidth;
    uint16_t wVideoHeight;
    uint16_t wRecordType;
    uint8_t byRecordAudio;
};

struct SYSTEMTIME {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

struct GPS {
    uint8_t byValid;
    double dLat;
    double dLon;
    uint16_t wSpeed;
    uint16_t wAltitude;
    uint16_t wHeading;
    SYSTEMTIME stGpsUtc;
};

struct GSensor {
    int16_t wX, wY, wZ;
};

struct FRAME_INFO {
    DMStructID stStructId;
    STREAMINFO stStremInfo;
    AVINFO stAVInfo;
    GPS stGps;
    GSensor stGSensor;
    uint16_t wEventType;
    uint16_t wReserved1;
    uint8_t byCarSignal;
    uint16_t wCarPulse;
    uint32_t dwReserved2;
    uint16_t wReserved3;
    uint16_t wVideoLoss;
    uint16_t wRPM;
    uint16_t wEventInfo;
    uint32_t dwReserved4;
    uint32_t dwReserve5;
};

#pragma pack(pop)

static_assert(sizeof(DMStructID) == 8);
static_assert(sizeof(DMFileNameInfo) == 20);
static_assert(sizeof(FILE_HEADER) == 36);
static_assert(offsetof(FILE_HEADER, byFileAttribute1) == 28);
static_assert(sizeof(CH_Param) == 12);
static_assert(sizeof(DATA_HEADER) == 234);
static_assert(offsetof(DATA_HEADER, byChannelNum) == 132);
static_assert(offsetof(DATA_HEADER, stChannelParam) == 134);
static_assert(offsetof(DATA_HEADER, wReserved2) == 230);
static_assert(sizeof(STREAMINFO) == 27);
static_assert(sizeof(AVINFO) == 10);
static_assert(sizeof(SYSTEMTIME) == 16);
static_assert(sizeof(GPS) == 39);
static_assert(sizeof(GSensor) == 6);
static_assert(sizeof(FRAME_INFO) == 117);
static_assert(offsetof(FRAME_INFO, stAVInfo) == 35);
static_assert(offsetof(FRAME_INFO, stGps) == 45);
static_assert(offsetof(FRAME_INFO, stGSensor) == 84);
static_assert(offsetof(FRAME_INFO, wEventType) == 90);
static_assert(offsetof(FRAME_INFO, wCarPulse) == 95);
static_assert(offsetof(FRAME_INFO, wEventInfo) == 107);
static_assert(offsetof(FRAME_INFO, dwReserve5) == 113);

// Where the frames begin in an mdt file.
inline constexpr uint32_t MDT_FIRST_RECORD = sizeof(FILE_HEADER) + sizeof(DATA_HEADER);  // 270

// The card and its record folders.
inline constexpr const char* CARD_MOUNT_POINT = "/media/mmcblk0p1";
inline constexpr const char* NORMAL_DIR = "normal";
inline constexpr const char* RECSW_DIR = "recsw";
inline constexpr const char* GSNR_DIR = "gsnr";
inline constexpr const char* PHOTO_DIR = "photo";

// The hour folder of a recording whose first frame is at local time `tm`:
// "<card>/<folder>/YYYYMMDD.HH" (a board path).
std::string MakeRecordDirName(const char* folder, const struct tm& local);
// "<hourDir>/SSSSSSSSSS_YYYYMMDD_HHMMSS.<ext>".
std::string MakeRecordFileName(const std::string& hourDir, unsigned seq, const struct tm& local,
                               const char* ext);

// Creates every missing folder of a board path (mode 0700). Returns 0, or -1
// when a folder cannot be created.
int mkDirR(const char* path);

// The file header of a recording: `ext` "mdt" or "mdx", `local` the local
// time of its first frame, `seq` its sequence number.
void MakeFileHeader(FILE_HEADER* h, const char* ext, const struct tm& local, unsigned seq);
// The data header from the recording's first video frame.
void MakeDataHeader(DATA_HEADER* h, unsigned password, const VideoBufferElement& first);
// The GPS part of a frame record.
int MkGPS(const G_GPS_DATA* gps, GPS* out);
// The frame record of a video element, all but dwFrameOffset and the phase
// fields (wRecordType, wEventType, wEventInfo), which the writer sets.
void MakeVideoFrameInfo(FRAME_INFO* fi, const VideoBufferElement& v, int recAudio);
// The frame record of an audio element, all but dwFrameOffset.
void MakeAudioFrameInfo(FRAME_INFO* fi, const AudioBufferElement& a, int recAudio);
