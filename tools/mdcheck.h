// mdcheck: reads recordings (mdt data file + mdx index file) and checks them
// against the recording format, independently of the recorder's own writer.
//
// Findings come in four severities:
//   Error      the file breaks the format: no power cut explains it;
//   Truncated  the pair ends early the way a power cut leaves it (a last
//              record without all its data, an index behind or ahead of a
//              data file that was cut off, an empty file);
//   NoIndex    the index file is missing: the data file, checked on its
//              own, may be whole;
//   Warning    worth a look, legal (e.g. audio stepping back a few ms).
// A recording that was closed properly must be complete(): no Error,
// Truncated or NoIndex finding. ok() only rules out errors.
//
// Usable from tests (CheckPair, CheckImage) and from the command line
// (mdcheck_main.cpp); Extract writes the H.264 or G.711 stream of a
// recording for other tools (ffmpeg -f h264 / -f alaw -ar 8000 -ac 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mdcheck {

enum class Severity { Warning, NoIndex, Truncated, Error };

struct Finding {
    Severity severity;
    std::string where;  // "mdt@270", "mdx@36", "name", ...
    std::string message;
};

// The record folder a recording lies in decides the file-kind rules.
enum class Folder { Unknown, Normal, Recsw, Gsnr };

// A file header as read.
struct FileHeader {
    uint32_t id = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    unsigned seq = 0;  // 16 bits
    std::string ext;
};

// One frame record (FRAME_INFO) as read.
struct FrameRecord {
    uint64_t recordOffset = 0;  // in the mdt
    int mediaType = 0;          // 1 video, 2 audio
    uint32_t frameOffset = 0, frameSize = 0;
    int64_t timeSec = 0;
    int timeMsec = 0;
    int32_t timeOffset = 0;  // local - UTC, seconds
    int isDst = 0;
    int codec = 0, channel = 0, frameType = 0, width = 0, height = 0;
    int recordType = 0, recordAudio = 0;
    int gpsValid = 0;
    double lat = 0, lon = 0;
    unsigned speed = 0, altitude = 0, heading = 0;
    unsigned gpsUtc[8] = {};  // year, month, day of week, day, hour, minute, second, ms
    int gx = 0, gy = 0, gz = 0;
    unsigned eventType = 0, eventInfo = 0;
};

struct Recording {
    std::string mdtPath, mdxPath;
    Folder folder = Folder::Unknown;
    FileHeader header;
    unsigned password = 0;
    int width = 0, height = 0, fps = 0;  // data header, channel 0
    uint32_t bitrate = 0;
    std::vector<FrameRecord> frames;  // the complete frames of the mdt, in order
    size_t indexRecords = 0;          // whole records in the mdx
    std::vector<Finding> findings;

    bool ok() const;        // no Error
    bool complete() const;  // no Error, Truncated or NoIndex
    size_t count(Severity s) const;
    size_t videoFrames() const;
    size_t audioFrames() const;
    // "OK" / "NO INDEX" / "TRUNCATED" / "ERROR" with counts and the time span.
    std::string summary() const;
};

struct Options {
    Folder folder = Folder::Unknown;
    std::string fileName;  // e.g. "0000000042_20130507_090459.mdt": name checks when set
    std::string hourDir;   // e.g. "20130507.09": checked against the name when set
};

// Checks an mdt image and its mdx image (mdx == nullptr: no index file).
Recording CheckImage(const uint8_t* mdt, size_t mdtSize, const uint8_t* mdx, size_t mdxSize,
                     const Options& options = {});
// Checks the pair of an mdt or mdx path; folder, name and hour folder are
// taken from the path.
Recording CheckPair(const std::string& path);
// Checks every recording under a folder (a card root, a record folder or an
// hour folder), sorted by path. An mdx without its mdt is an error.
std::vector<Recording> CheckTree(const std::string& dir);

// Writes the data of every complete frame of mediaType (1 video, 2 audio)
// of a checked recording to out, in file order. Returns the frame count, or
// -1 (with *error set) when the data file cannot be read.
long Extract(const Recording& rec, int mediaType, std::FILE* out, std::string* error);

const char* SeverityName(Severity s);
// "<path>: ERROR mdt@270: message"
std::string FormatFinding(const Recording& rec, const Finding& f);

}  // namespace mdcheck
