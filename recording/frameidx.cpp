// Recording file records, names and folders.
#include "recording/frameidx.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/paths.h"

// Trace lines from this file carry the writer's tag, not the file's name.
#define TRACE_TAG "WRITER__"
#include "board/trace.h"

namespace {

// Formats into a 256-byte stack buffer first; only when vsnprintf reports a length of 256 or more
// does it allocate and format a second time. A negative result (an encoding error) gives an empty
// string.
__attribute__((format(printf, 1, 2))) std::string Format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < int(sizeof buf)) return std::string(buf, n < 0 ? 0 : size_t(n));
    // The second pass needs its own va_start because the first vsnprintf used up ap; n + 1 leaves
    // room for the terminating NUL, which the resize then drops.
    std::string s(size_t(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(s.data(), s.size(), fmt, ap);
    va_end(ap);
    s.resize(size_t(n));
    return s;
}

// Time, milliseconds and the local offset of a frame's capture time.
void SetStreamTime(STREAMINFO* si, TimeVal32 t) {
    si->TimeSec = int64_t(t.tv_sec);
    // Microseconds become whole milliseconds, so 999999 us gives 999.
    si->wTimeMsec = int16_t(t.tv_usec / 1000);
    const time_t sec = t.tv_sec;
    struct tm local;
    // On failure the offset and DST fields keep their earlier values, which are zero when called
    // from StartFrameInfo after its memset.
    if (!localtime_r(&sec, &local)) return;
    // tm_gmtoff is local time minus UTC in seconds: UTC+9 gives 32400, and a negative offset such
    // as -18000 is stored as its two's-complement bit pattern.
    si->dwTimeOffset = uint32_t(int32_t(local.tm_gmtoff));
    si->byIsDst = local.tm_isdst > 0 ? 1 : 0;
}

// The fields that video and audio records share.
void StartFrameInfo(FRAME_INFO* fi, int mediaType, int32_t size, TimeVal32 t, int codec,
                    int recAudio) {
    // Zeroing first leaves every field the callers never set at 0, dwFrameOffset included.
    std::memset(fi, 0, sizeof *fi);
    fi->stStructId.dwIdentifier = DMID_FRAME_INFO;
    fi->stStremInfo.byMediaType = int8_t(mediaType);
    fi->stStremInfo.dwFrameSize = uint32_t(size);
    SetStreamTime(&fi->stStremInfo, t);
    fi->stAVInfo.byCodecType = uint8_t(codec);
    fi->stAVInfo.byRecordAudio = uint8_t(recAudio);
}

}  // namespace

std::string MakeRecordDirName(const char* folder, const struct tm& local) {
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
    return Format("%s/%s/%04d%02d%02d.%02d", CARD_MOUNT_POINT, folder, local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour);
}

std::string MakeRecordFileName(const std::string& hourDir, unsigned seq, const struct tm& local,
                               const char* ext) {
    // %010u pads the sequence number to ten digits, so seq 42 becomes "0000000042".
    return Format("%s/%010u_%04d%02d%02d_%02d%02d%02d.%s", hourDir.c_str(), seq,
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, ext);
}

// Builds the path one component at a time ("/a", then "/a/b"), maps each prefix to the host with
// BoardPath, and skips prefixes that already exist as folders. Repeated slashes are skipped, and
// the result always starts with "/", even for a relative input.
int mkDirR(const char* path) {
    std::string partial;
    const char* p = path;
    while (*p) {
        while (*p == '/') ++p;
        const char* end = std::strchr(p, '/');
        const size_t len = end ? size_t(end - p) : std::strlen(p);
        // Reached only when trailing slashes leave nothing after them.
        if (len == 0) break;
        partial.append("/").append(p, len);
        p += len;
        const std::string host = BoardPath(partial);
        struct stat st;
        if (stat(host.c_str(), &st) == 0) {
            // p has already moved past this component, so continue goes on to the next one.
            if (S_ISDIR(st.st_mode)) continue;
            // Something else stands where the folder belongs.
            DBG("Failed to mkdir(%s)\n", partial.c_str());
            return -1;
        }
        DBG("make dir %s\n", partial.c_str());
        // Folders made before a failure stay on disk.
        if (mkdir(host.c_str(), 0700) != 0) {
            DBG("Failed to mkdir(%s)\n", partial.c_str());
            return -1;
        }
    }
    return 0;
}

void MakeFileHeader(FILE_HEADER* h, const char* ext, const struct tm& local, unsigned seq) {
    std::memset(h, 0, sizeof *h);
    // Any ext other than "mdx" gets the mdt identifier and the "mdt" extension bytes.
    const bool index = std::strcmp(ext, "mdx") == 0;
    h->stStructId.dwIdentifier = index ? DMID_MDX_FILE_HEADER : DMID_MDT_FILE_HEADER;
    h->stStructId.wVenderID = 1;
    DMFileNameInfo& n = h->stFileNameInfo;
    n.wYear = uint16_t(local.tm_year + 1900);
    n.wMonth = uint16_t(local.tm_mon + 1);
    n.wDay = uint16_t(local.tm_mday);
    n.wHour = uint16_t(local.tm_hour);
    n.wMinute = uint16_t(local.tm_min);
    n.wSecond = uint16_t(local.tm_sec);
    // Only the low 16 bits fit, so seq 70000 is stored as 4464.
    n.wSeq = uint16_t(seq & 0xFFFF);
    // All three bytes are copied with no terminator; byExt has no room for one.
    std::memcpy(n.byExt, index ? "mdx" : "mdt", sizeof n.byExt);
}

void MakeDataHeader(DATA_HEADER* h, unsigned password, const VideoBufferElement& first) {
    std::memset(h, 0, sizeof *h);
    h->stStructId.dwIdentifier = DMID_DATA_HEADER;
    h->dwPassword = password;
    // Only channel 0 is filled; the other seven entries stay zero from the memset.
    h->byChannelNum = 1;
    CH_Param& ch = h->stChannelParam[0];
    ch.wWidth = uint16_t(first.imageWidth);
    ch.wHeight = uint16_t(first.imageHeight);
    ch.dwBitrate = first.bitrate;
    ch.byRecordOn = 1;
    ch.byCodecType = DCODEC_H264;
    // Only the low byte is kept, so 30 stays 30 but 300 would become 44.
    ch.byFps = uint8_t(first.frameRate & 0xFF);
}

int MkGPS(const G_GPS_DATA* gps, GPS* out) {
    std::memset(out, 0, sizeof *out);
    // byValid is 1 only when gpsFix is exactly 3. The position and time below are copied whatever
    // the fix.
    out->byValid = gps->gpsFix == 3 ? 1 : 0;
    out->dLat = gps->lat;
    out->dLon = gps->lon;
    out->wSpeed = uint16_t(gps->gSpeed);
    out->wAltitude = uint16_t(gps->alt);
    out->wHeading = uint16_t(gps->heading);
    out->stGpsUtc.wYear = gps->year;
    out->stGpsUtc.wMonth = gps->month;
    out->stGpsUtc.wDay = gps->day;
    out->stGpsUtc.wHour = gps->hour;
    out->stGpsUtc.wMinute = gps->min;
    out->stGpsUtc.wSecond = gps->sec;
    // Always returns 0.
    return 0;
}

void MakeVideoFrameInfo(FRAME_INFO* fi, const VideoBufferElement& v, int recAudio) {
    StartFrameInfo(fi, DMEDIATYPE_VIDEO, v.frameSize, v.timestamp, DCODEC_H264, recAudio);
    AVINFO& av = fi->stAVInfo;
    // Files carry I (IDR included) and P frames only.
    av.byVideoFrameType = uint8_t(v.frameType == DVIDEOFRAME_IDR ? DVIDEOFRAME_I : v.frameType);
    av.wVideoWidth = uint16_t(v.imageWidth);
    av.wVideoHeight = uint16_t(v.imageHeight);
    MkGPS(&v.gpsData, &fi->stGps);
    fi->stGSensor.wX = int16_t(v.gsnrData.x);
    fi->stGSensor.wY = int16_t(v.gsnrData.y);
    fi->stGSensor.wZ = int16_t(v.gsnrData.z);
}

void MakeAudioFrameInfo(FRAME_INFO* fi, const AudioBufferElement& a, int recAudio) {
    // Audio records get no GPS, G-sensor or size fields; those stay zero from StartFrameInfo.
    StartFrameInfo(fi, DMEDIATYPE_AUDIO, a.frame_size, a.timestamp, DCODEC_G711, recAudio);
}
