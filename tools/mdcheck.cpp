// mdcheck: the recording format read from the bytes, written from the
// format's description (it shares no code with the recorder's writer, so
// that it can catch the writer's faults).
#include "tools/mdcheck.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

namespace mdcheck {

namespace {

namespace fs = std::filesystem;

// The format.
constexpr size_t kFileHeaderSize = 36;
// The data header sits right after the 36-byte file header; checkMdtHeaders reads it up to byte
// 233, where the last four reserved bytes end.
constexpr size_t kDataHeaderSize = 234;
// Each frame record in the mdt is 117 bytes, and its frame data follows at once, so a record at
// offset R must give frameOffset R + 117. Each mdx entry is a byte copy of one such record.
constexpr size_t kRecordSize = 117;
// walkRecords starts here, and nextRecordOffset returns this offset when no frame was kept.
constexpr size_t kFirstRecord = kFileHeaderSize + kDataHeaderSize;  // 270
// The identifiers are compared with Le32 of a header's or record's first four bytes.
constexpr uint32_t kIdMdt = 0xF2EF00AA;
constexpr uint32_t kIdMdx = 0xF1EF00AA;
constexpr uint32_t kIdData = 0xE2EF00AA;
constexpr uint32_t kIdFrame = 0xE1EF00AA;
// RecordFault bounds frame sizes per media type. A size outside the bound, zero included, ends the
// walk as Corrupt.
constexpr uint32_t kMaxVideoSize = 0x100000;
constexpr uint32_t kMaxAudioSize = 2048;
constexpr int kMediaVideo = 1, kMediaAudio = 2;
constexpr int kCodecH264 = 5, kCodecG711 = 11;
constexpr int kFrameI = 2, kFrameP = 3;
// Once this many findings are stored, add() only counts the rest in suppressed_, and run() reports
// that count.
constexpr size_t kMaxFindings = 50;  // per recording; the rest are counted

// The 8 bytes that open every frame record: id, version 0, product 0, vendor 0.
constexpr uint8_t kFrameIdBytes[8] = {0xAA, 0x00, 0xEF, 0xE1, 0, 0, 0, 0};

// Fields that are zero in every frame record: {offset, length}.
constexpr std::pair<size_t, size_t> kZeroInEveryRecord[] = {
    {32, 3}, {92, 2}, {94, 1}, {95, 2}, {97, 4}, {101, 2}, {103, 2}, {105, 2}, {109, 4}, {113, 4}};
// Further fields that are zero in audio records: video info, GPS, G-sensor,
// event type and event info.
constexpr std::pair<size_t, size_t> kZeroInAudio[] = {{37, 7}, {45, 45}, {90, 2}, {107, 2}};

// Accepted for both eventType and eventInfo. Zero is accepted too, and the phase rules treat it as
// "no event".
bool IsEventValue(unsigned v) {
    return v == 0 || v == 8 || v == 16 || v == 64 || v == 0x400;
}
// Narrower than IsEventValue: it leaves out 0 and 0x400. It is used only for the first event that
// opens a gsnr file.
bool IsGsnrValue(unsigned v) {
    return v == 8 || v == 16 || v == 64;
}

// Built from single bytes, so the result does not depend on host byte order or alignment; bytes
// 0x34 0x12 give 0x1234. Le32 and Le64 join two halves the same way.
uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16;
}
uint64_t Le64(const uint8_t* p) {
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}
// The 64 bits are copied into the double with memcpy, which keeps the exact bit pattern and avoids
// an aliasing cast.
double LeF64(const uint8_t* p) {
    const uint64_t bits = Le64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// vsnprintf truncates the output to 511 characters plus the terminator, so a very long message is
// cut rather than overflowing buf.
__attribute__((format(printf, 1, 2))) std::string Fmt(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string Hms(int h, int m, int s) {
    return Fmt("%02d:%02d:%02d", h, m, s);
}

// Reads each field at its fixed byte offset in a 117-byte record and validates nothing; the caller
// must make sure all 117 bytes are readable. Media type, milliseconds, time offset and the three G
// axes are read as signed values.
FrameRecord DecodeRecord(const uint8_t* r, uint64_t offset) {
    FrameRecord f;
    f.recordOffset = offset;
    f.mediaType = int8_t(r[8]);
    f.frameOffset = Le32(r + 9);
    f.frameSize = Le32(r + 13);
    f.timeSec = int64_t(Le64(r + 17));
    f.timeMsec = int16_t(Le16(r + 25));
    f.timeOffset = int32_t(Le32(r + 27));
    f.isDst = r[31];
    f.codec = r[35];
    f.channel = r[36];
    f.frameType = r[37];
    f.width = Le16(r + 38);
    f.height = Le16(r + 40);
    f.recordType = Le16(r + 42);
    f.recordAudio = r[44];
    f.gpsValid = r[45];
    f.lat = LeF64(r + 46);
    f.lon = LeF64(r + 54);
    f.speed = Le16(r + 62);
    f.altitude = Le16(r + 64);
    f.heading = Le16(r + 66);
    for (int i = 0; i < 8; ++i) f.gpsUtc[i] = Le16(r + 68 + 2 * i);
    f.gx = int16_t(Le16(r + 84));
    f.gy = int16_t(Le16(r + 86));
    f.gz = int16_t(Le16(r + 88));
    f.eventType = Le16(r + 90);
    f.eventInfo = Le16(r + 107);
    return f;
}

// The range test is done on the 64-bit value before any narrowing, so a huge timeSec is rejected
// instead of wrapping.
bool Is32BitTime(int64_t sec) {
    return sec >= INT32_MIN && sec <= INT32_MAX;
}

// Local broken-down time of a record: its UTC seconds plus its own offset,
// so the check does not depend on the checker's time zone. False for a time
// no recorder writes (outside 32 bits).
bool LocalTime(const FrameRecord& f, struct tm* out) {
    // Refusing out-of-range seconds first keeps the sum with timeOffset and the time_t conversion
    // within 32-bit time.
    if (!Is32BitTime(f.timeSec)) return false;
    const time_t t = time_t(f.timeSec + int64_t(f.timeOffset));
    return gmtime_r(&t, out) != nullptr;
}

// "SSSSSSSSSS_YYYYMMDD_HHMMSS.ext", parsed with bounds.
struct RecordName {
    unsigned seq;
    int year, month, day, hour, minute, second;
    std::string ext;
};
// Parses exactly n decimal digits starting at `at`. It returns false on a short string or any
// non-digit, and then leaves *value unchanged.
bool Digits(const std::string& s, size_t at, size_t n, long* value) {
    if (at + n > s.size()) return false;
    long v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *value = v;
    return true;
}
// The layout is fixed at 30 characters: 10 digits, '_', 8 digits, '_', 6 digits, '.', 3
// characters. Ranges are not checked here; checkName compares the fields with the file header.
// Time digits 143000 split as 143000/10000 = 14, 143000/100%100 = 30, 143000%100 = 0.
bool ParseRecordName(const std::string& name, RecordName* out) {
    long seq, date, time;
    // The separators are checked before any digits are parsed, so a name of the wrong shape is
    // rejected cheaply.
    if (name.size() != 30 || name[10] != '_' || name[19] != '_' || name[26] != '.') return false;
    if (!Digits(name, 0, 10, &seq) || !Digits(name, 11, 8, &date) || !Digits(name, 20, 6, &time))
        return false;
    *out = {unsigned(seq),     int(date / 10000),     int(date / 100 % 100), int(date % 100),
            int(time / 10000), int(time / 100 % 100), int(time % 100),       name.substr(27)};
    return true;
}
// "YYYYMMDD.HH"
bool ParseHourDir(const std::string& name, long* date, long* hour) {
    return name.size() == 11 && name[8] == '.' && Digits(name, 0, 8, date) &&
           Digits(name, 9, 2, hour);
}

// Checks one recording image and fills the caller's Recording. run() fixes the order: headers, the
// record walk, the per-frame rules, the index, and then the name. The later steps read the frames,
// end_ and mdtHeaderGood_ that the earlier steps leave behind.
class Checker {
public:
    // The byte buffers are borrowed and must outlive run(). mdx may be null when there is no index
    // file; checkIndex then reports NoIndex.
    Checker(const uint8_t* mdt, size_t mdtSize, const uint8_t* mdx, size_t mdxSize,
            const Options& o, Recording* rec)
        : mdt_(mdt), mdtSize_(mdtSize), mdx_(mdx), mdxSize_(mdxSize), opt_(o), rec_(*rec) {
        rec_.folder = o.folder;
    }

    // Records are walked only when the mdt has both headers. checkIndex still runs without them,
    // with an empty frame list, so a missing or short index is reported either way.
    void run() {
        if (checkMdtHeaders()) {
            walkRecords();
            checkFrames();
        }
        checkIndex();
        checkName();
        // This note is pushed directly, past the kMaxFindings cap, so it always follows the stored
        // findings.
        if (suppressed_)
            rec_.findings.push_back(
                {Severity::Warning, "", Fmt("%zu more findings not shown", suppressed_)});
    }

private:
    // errors_ counts every Error, even one that is not stored, because checkFileHeader measures
    // its success by how much errors_ grew.
    __attribute__((format(printf, 4, 5))) void add(Severity s, const std::string& where,
                                                   const char* fmt, ...) {
        if (s == Severity::Error) ++errors_;
        if (rec_.findings.size() >= kMaxFindings) {
            ++suppressed_;
            // A later error must still decide ok(); keep the worst severity visible.
            if (s == Severity::Error && rec_.ok())
                rec_.findings.back() = {s, where, "(further errors not shown)"};
            return;
        }
        // Same formatting as Fmt: a message longer than 511 characters is truncated.
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        rec_.findings.push_back({s, where, buf});
    }
    // Locations read like "mdt@270": the file, then a byte offset.
    static std::string At(const char* file, uint64_t off) {
        return Fmt("%s@%llu", file, static_cast<unsigned long long>(off));
    }

    // A file shorter than what it must hold: truncation when the bytes that
    // are there agree with what belongs there.
    void shortFile(const char* file, size_t at, const uint8_t* data, size_t have, size_t need,
                   const char* what, const uint8_t* expectedPrefix) {
        // An empty file counts as Truncated. Otherwise up to 8 present bytes are compared with the
        // expected prefix: a match means the file was cut, and anything else is an Error. For a
        // 40-byte mdt, the data-header call compares its 4 bytes with kDataId.
        if (at == 0 && have == 0)
            add(Severity::Truncated, At(file, 0), "empty file");
        else if (std::memcmp(data, expectedPrefix, std::min<size_t>(have, 8)) != 0)
            add(Severity::Error, At(file, at), "%s expected, found other bytes", what);
        else
            add(Severity::Truncated, At(file, at), "%s cut short: %zu of %zu bytes", what, have,
                need);
    }

    bool checkFileHeader(const char* file, const uint8_t* h, uint32_t id, const char* ext,
                         FileHeader* out) {
        // Success means this call added no Error. Checking errors_ rather than the findings list
        // still works once the list is capped.
        const size_t errorsBefore = errors_;
        const std::string at = At(file, 0);
        out->id = Le32(h);
        out->year = Le16(h + 8);
        out->month = Le16(h + 10);
        out->day = Le16(h + 12);
        out->hour = Le16(h + 14);
        out->minute = Le16(h + 16);
        out->second = Le16(h + 18);
        out->seq = Le16(h + 20);
        // The extension is kept as three raw bytes and may hold a NUL. The message prints it
        // through c_str() so that it stops at the NUL, while the comparison below sees all three
        // bytes.
        out->ext.assign(reinterpret_cast<const char*>(h + 22), 3);
        if (out->id != id)
            add(Severity::Error, at, "file header identifier 0x%08X, expected 0x%08X", out->id, id);
        if (h[4] != 0 || h[5] != 0 || Le16(h + 6) != 1)
            add(Severity::Error, at, "file header version/product/vendor %u/%u/%u, expected 0/0/1",
                h[4], h[5], Le16(h + 6));
        if (out->ext != ext)
            add(Severity::Error, at, "file header extension \"%s\", expected \"%s\"",
                std::string(out->ext.c_str()).c_str(), ext);
        // Only month, day and time are range-checked. The year is not, the day is not checked
        // against the month's length, and a second of 60 is accepted.
        if (out->month < 1 || out->month > 12 || out->day < 1 || out->day > 31 || out->hour > 23 ||
            out->minute > 59 || out->second > 60)
            add(Severity::Error, at, "file header date %04d-%02d-%02d %s is not a date", out->year,
                out->month, out->day, Hms(out->hour, out->minute, out->second).c_str());
        // Bytes 25 to 35 finish the 36-byte header.
        if (!AllZero(h + 25, 11))
            add(Severity::Error, at, "file header reserved bytes 25..35 are not zero");
        return errors_ == errorsBefore;
    }

    // mdt file header and data header; false when no record can follow.
    bool checkMdtHeaders() {
        // The expected opening bytes for shortFile: identifier, version and product 0, vendor 1,
        // the same values checkFileHeader requires.
        static constexpr uint8_t kMdtId[8] = {0xAA, 0x00, 0xEF, 0xF2, 0, 0, 1, 0};
        static constexpr uint8_t kDataId[8] = {0xAA, 0x00, 0xEF, 0xE2, 0, 0, 0, 0};
        // With no full file header, rec_.header keeps its defaults and mdtHeaderGood_ stays false,
        // so nothing later compares against it.
        if (mdtSize_ < kFileHeaderSize) {
            shortFile("mdt", 0, mdt_, mdtSize_, kFileHeaderSize, "file header", kMdtId);
            return false;
        }
        // Header errors do not stop the walk. mdtHeaderGood_ only decides whether the first frame
        // time, the index header and the name are compared with this header.
        mdtHeaderGood_ = checkFileHeader("mdt", mdt_, kIdMdt, "mdt", &rec_.header);
        // mdtSize_ is at least 36 here, so mdtSize_ - kFileHeaderSize cannot underflow.
        if (mdtSize_ < kFirstRecord) {
            shortFile("mdt", kFileHeaderSize, mdt_ + kFileHeaderSize, mdtSize_ - kFileHeaderSize,
                      kDataHeaderSize, "data header", kDataId);
            return false;
        }
        const uint8_t* d = mdt_ + kFileHeaderSize;
        const std::string at = At("mdt", kFileHeaderSize);
        if (Le32(d) != kIdData || !AllZero(d + 4, 4))
            add(Severity::Error, at,
                "data header identifier 0x%08X %u/%u/%u, expected 0x%08X 0/0/0", Le32(d), d[4],
                d[5], Le16(d + 6), kIdData);
        // The password is recorded for the caller; no value is required.
        rec_.password = Le32(d + 8);
        if (!AllZero(d + 12, 120)) add(Severity::Error, at, "vehicle or driver ID not zero");
        if (d[132] != 1) add(Severity::Error, at, "channel count %u, expected 1", d[132]);
        if (d[133] != 0) add(Severity::Error, at, "data header reserved byte 133 not zero");
        // The channel table starts at data-header byte 134, with 12 bytes per channel. Channel 0
        // is decoded and channels 1 to 7 must be zero, which ends at byte 230 where the reserved
        // words begin.
        const uint8_t* ch = d + 134;
        rec_.width = Le16(ch);
        rec_.height = Le16(ch + 2);
        rec_.bitrate = Le32(ch + 4);
        rec_.fps = ch[10];
        if (ch[8] != 1 || ch[9] != kCodecH264 || ch[11] != 0)
            add(Severity::Error, at, "channel 0 record-on/codec/reserved %u/%u/%u, expected 1/5/0",
                ch[8], ch[9], ch[11]);
        if (!AllZero(ch + 12, 7 * 12)) add(Severity::Error, at, "channels 1 to 7 not zero");
        if (!AllZero(d + 230, 4)) add(Severity::Error, at, "data header reserved words not zero");
        return true;
    }

    // A record header of the mdt or mdx that can be walked: identifier,
    // media type, size range. Returns an empty string or the fault.
    static std::string RecordFault(const uint8_t* r) {
        // Reads only the first 17 bytes. The identifier is tested first, then the size for a known
        // media type, then the media type itself, and the first fault found is returned.
        if (std::memcmp(r, kFrameIdBytes, 8) != 0)
            return Fmt("record identifier 0x%08X %u/%u/%u, expected 0x%08X 0/0/0", Le32(r), r[4],
                       r[5], Le16(r + 6), kIdFrame);
        const int media = int8_t(r[8]);
        const uint32_t size = Le32(r + 13);
        if (media == kMediaVideo && (size < 1 || size > kMaxVideoSize))
            return Fmt("video frame size %u outside 1..%u", size, kMaxVideoSize);
        if (media == kMediaAudio && (size < 1 || size > kMaxAudioSize))
            return Fmt("audio frame size %u outside 1..%u", size, kMaxAudioSize);
        if (media != kMediaVideo && media != kMediaAudio)
            return Fmt("media type %d, expected 1 (video) or 2 (audio)", media);
        return "";
    }

    // Follows the chain of records. Each record's frameOffset must equal its own offset + 117, and
    // the next record starts after its frame data. A first record at 270 with size 1000 needs
    // frameOffset 387, and the next record sits at 1387. The first fault ends the walk and sets
    // end_.
    void walkRecords() {
        uint64_t off = kFirstRecord;
        while (off < mdtSize_) {
            const uint8_t* r = mdt_ + off;
            const size_t rest = mdtSize_ - size_t(off);
            // A tail shorter than a record counts as a cut-off record only if its bytes, up to 8
            // of them, match the record identifier. Fifty such bytes give CutRecord with cutBytes_
            // 50; anything else is Corrupt.
            if (rest < kRecordSize) {
                if (std::memcmp(r, kFrameIdBytes, std::min(rest, sizeof kFrameIdBytes)) != 0) {
                    add(Severity::Error, At("mdt", off),
                        "%zu bytes after the last record are not a record", rest);
                    end_ = End::Corrupt;
                    return;
                }
                end_ = End::CutRecord;
                cutBytes_ = rest;
                return;
            }
            const std::string fault = RecordFault(r);
            if (!fault.empty()) {
                add(Severity::Error, At("mdt", off), "%s", fault.c_str());
                end_ = End::Corrupt;
                return;
            }
            const FrameRecord f = DecodeRecord(r, off);
            // Checked before the size test, because a broken chain makes every later offset
            // meaningless.
            if (f.frameOffset != off + kRecordSize) {
                add(Severity::Error, At("mdt", off), "frame offset %u, expected %llu",
                    f.frameOffset, static_cast<unsigned long long>(off + kRecordSize));
                end_ = End::Corrupt;
                return;
            }
            // rest is at least 117 here, so the subtraction is safe. cutBytes_ keeps the record
            // together with the data that is present, and reportCutData subtracts the 117 bytes
            // again.
            if (f.frameSize > mdtSize_ - off - kRecordSize) {
                end_ = End::CutData;
                cutBytes_ = rest;
                return;
            }
            // Only records whose frame data is complete are kept. Every later rule, the index
            // comparison and Extract read this list.
            rec_.frames.push_back(f);
            off += kRecordSize + f.frameSize;
        }
    }

    void checkRecordFields(const FrameRecord& f, const uint8_t* r) {
        const std::string at = At("mdt", f.recordOffset);
        if (!Is32BitTime(f.timeSec))
            add(Severity::Error, at, "time %lld s is not a 32-bit time",
                static_cast<long long>(f.timeSec));
        // Milliseconds are decoded as signed, so a stored value with the top bit set shows up here
        // as negative.
        if (f.timeMsec < 0 || f.timeMsec > 999)
            add(Severity::Error, at, "milliseconds %d outside 0..999", f.timeMsec);
        if (f.isDst > 1) add(Severity::Error, at, "daylight-saving flag %d", f.isDst);
        if (f.recordAudio > 1) add(Severity::Error, at, "record-audio flag %d", f.recordAudio);
        // Each {offset, length} pair must be all zero; the message names the offset only.
        for (auto [o, n] : kZeroInEveryRecord)
            if (!AllZero(r + o, n))
                add(Severity::Error, at, "reserved field at record byte %zu not zero", o);
        // Audio records skip all the video and phase checks below. Their video, GPS, G-sensor and
        // event bytes must instead be zero.
        if (f.mediaType == kMediaAudio) {
            if (f.codec != kCodecG711 || f.channel != 0)
                add(Severity::Error, at, "audio codec/channel %d/%d, expected 11/0", f.codec,
                    f.channel);
            for (auto [o, n] : kZeroInAudio)
                if (!AllZero(r + o, n))
                    add(Severity::Error, at, "audio record field at byte %zu not zero", o);
            return;
        }
        if (f.codec != kCodecH264 || f.channel != 0)
            add(Severity::Error, at, "video codec/channel %d/%d, expected 5/0", f.codec, f.channel);
        if (f.frameType != kFrameI && f.frameType != kFrameP)
            add(Severity::Error, at, "video frame type %d, expected 2 (I) or 3 (P)", f.frameType);
        if (f.recordType > 2) add(Severity::Error, at, "record type %d outside 0..2", f.recordType);
        if (!IsEventValue(f.eventType))
            add(Severity::Error, at, "event type %u unknown", f.eventType);
        if (!IsEventValue(f.eventInfo))
            add(Severity::Error, at, "event info %u unknown", f.eventInfo);
        if (f.gpsValid > 1) add(Severity::Error, at, "GPS valid flag %d", f.gpsValid);
        // Of the eight GPS time words, only index 2 and index 7 are constrained, and both must be
        // zero.
        if (f.gpsUtc[2] != 0 || f.gpsUtc[7] != 0)
            add(Severity::Error, at, "GPS day of week/milliseconds %u/%u, expected 0/0",
                f.gpsUtc[2], f.gpsUtc[7]);
    }

    // Rules over the sequence of frames.
    void checkFrames() {
        // Nothing to check when the walk kept no frame, for example when the first record was
        // corrupt.
        if (rec_.frames.empty()) return;
        const FrameRecord& first = rec_.frames.front();
        const std::string at0 = At("mdt", first.recordOffset);
        if (first.mediaType != kMediaVideo || first.frameType != kFrameI)
            add(Severity::Error, at0, "first frame is not a video I-frame");
        // Zero-initialised, so it holds a defined value even if LocalTime fails.
        struct tm firstLocal {};
        // One out-of-range time turns off every time-based rule for the whole file. The offending
        // records still get their own error from checkRecordFields.
        const bool timesInRange = std::all_of(rec_.frames.begin(), rec_.frames.end(),
                                              [](auto& f) { return Is32BitTime(f.timeSec); });
        // LocalTime is evaluated before mdtHeaderGood_ is tested, so firstLocal is filled even
        // when the header is bad; checkKindRules relies on that.
        if (timesInRange && LocalTime(first, &firstLocal) && mdtHeaderGood_) {
            const FileHeader& h = rec_.header;
            if (firstLocal.tm_year + 1900 != h.year || firstLocal.tm_mon + 1 != h.month ||
                firstLocal.tm_mday != h.day || firstLocal.tm_hour != h.hour ||
                firstLocal.tm_min != h.minute || firstLocal.tm_sec != h.second)
                add(Severity::Error, at0,
                    "first frame at local %04d-%02d-%02d %s, file header says %04d-%02d-%02d %s",
                    firstLocal.tm_year + 1900, firstLocal.tm_mon + 1, firstLocal.tm_mday,
                    Hms(firstLocal.tm_hour, firstLocal.tm_min, firstLocal.tm_sec).c_str(), h.year,
                    h.month, h.day, Hms(h.hour, h.minute, h.second).c_str());
        }

        // These pointers point into rec_.frames, which does not change during the loop; add() only
        // appends to findings.
        const FrameRecord* lastVideo = nullptr;
        const FrameRecord* lastAudio = nullptr;
        // Updated before the timesInRange test below, so the phase rules run even when times are
        // out of range.
        const FrameRecord* prevPhase = nullptr;  // the video frame before, for the phase rules
        // Holds the first nonzero eventType among the video frames; 0 means no event frame was
        // seen.
        unsigned firstEvent = 0;
        for (const FrameRecord& f : rec_.frames) {
            checkRecordFields(f, mdt_ + f.recordOffset);
            const std::string at = At("mdt", f.recordOffset);
            if (f.mediaType == kMediaVideo) {
                checkPhaseFields(f, prevPhase, at);
                prevPhase = &f;
            }
            if (!timesInRange) continue;
            // Event files must cover under 60 seconds from their first frame. A first frame at
            // second 1000 and a frame at second 1060 gives 60, which is an Error.
            if (rec_.folder == Folder::Recsw || rec_.folder == Folder::Gsnr) {
                if (f.timeSec - first.timeSec >= 60)
                    add(Severity::Error, at, "frame %lld s after the first frame of an event file",
                        static_cast<long long>(f.timeSec - first.timeSec));
            }
            // Audio must come after some video frame and must not be ahead of the latest video
            // frame in whole seconds; milliseconds are ignored here. Audio at second 1001 after
            // video at second 1000 is an Error.
            if (f.mediaType == kMediaAudio) {
                if (!lastVideo)
                    add(Severity::Error, at, "audio block before any video frame");
                else if (f.timeSec > lastVideo->timeSec)
                    add(Severity::Error, at,
                        "audio block of second %lld ahead of the video (second %lld)",
                        static_cast<long long>(f.timeSec),
                        static_cast<long long>(lastVideo->timeSec));
                // Audio going back in time is only a Warning, while video going back is an Error.
                if (lastAudio && Before(f, *lastAudio))
                    add(Severity::Warning, at, "audio time steps back by %lld ms",
                        static_cast<long long>(MsBetween(f, *lastAudio)));
                lastAudio = &f;
                continue;
            }
            if (lastVideo && Before(f, *lastVideo))
                add(Severity::Error, at, "video time goes back by %lld ms",
                    static_cast<long long>(MsBetween(f, *lastVideo)));
            // Every video frame must match the first frame's size. If the first frame is audio,
            // its width and height are whatever its bytes hold.
            if (f.width != first.width || f.height != first.height)
                add(Severity::Error, at, "video size %dx%d differs from the first frame's %dx%d",
                    f.width, f.height, first.width, first.height);
            checkKindRules(f, at, first, firstLocal);
            // Only video frames reach this line, so firstEvent never comes from an audio record.
            if (!firstEvent) firstEvent = f.eventType;
            lastVideo = &f;
        }
        // The channel 0 size in the data header is compared only when the first frame is video.
        if (first.mediaType == kMediaVideo &&
            (rec_.width != first.width || rec_.height != first.height))
            add(Severity::Error, At("mdt", kFileHeaderSize),
                "data header size %dx%d differs from the first frame's %dx%d", rec_.width,
                rec_.height, first.width, first.height);
        // The value 0x400 is the 1024 named in the message; a file with no event frame (firstEvent
        // 0) is not judged.
        if (rec_.folder == Folder::Recsw && firstEvent != 0 && firstEvent != 0x400)
            add(Severity::Error, at0, "recsw file opened by event %u, expected 1024 (record key)",
                firstEvent);
        if (rec_.folder == Folder::Gsnr && firstEvent != 0 && !IsGsnrValue(firstEvent))
            add(Severity::Error, at0, "gsnr file opened by event %u, expected 8, 16 or 64",
                firstEvent);
    }

    // The phase fields of a video record: the event type belongs to event
    // phases, the event info only to a post-event frame and equals its event
    // type, and a post-event run that follows another phase in the file
    // starts with the mark (the stream forgot the post type at that frame).
    void checkPhaseFields(const FrameRecord& f, const FrameRecord* prev, const std::string& at) {
        // Record types as the messages name them: 0 normal, 1 pre-event, 2 post-event.
        const bool post = f.recordType == 2;
        if (f.recordType == 0 && f.eventType != 0)
            add(Severity::Error, at, "event type %u on a normal-phase frame", f.eventType);
        if (post && f.eventType == 0)
            add(Severity::Error, at, "post-event frame without an event type");
        if (f.eventInfo != 0 && (!post || f.eventInfo != f.eventType))
            add(Severity::Error, at, "event info %u on a frame of record type %d, event type %u",
                f.eventInfo, f.recordType, f.eventType);
        // prev is null for the first video frame, so a file that opens in the post phase is exempt
        // from this rule.
        if (post && f.eventInfo == 0 && prev && prev->recordType != 2)
            add(Severity::Error, at,
                "first post-event frame after a %s frame carries no event info",
                prev->recordType == 1 ? "pre-event" : "normal-phase");
    }

    // Orders times by seconds first, then milliseconds.
    static bool Before(const FrameRecord& a, const FrameRecord& b) {
        return a.timeSec != b.timeSec ? a.timeSec < b.timeSec : a.timeMsec < b.timeMsec;
    }
    // Returns b minus a in milliseconds, which is positive when a is before b. For a at 999.900
    // and b at 1000.200: 1*1000 + (200 - 900) = 300.
    static int64_t MsBetween(const FrameRecord& a, const FrameRecord& b) {
        return (b.timeSec - a.timeSec) * 1000 + (b.timeMsec - a.timeMsec);
    }

    // Phase values by file kind; a normal file ends before the first I-frame
    // of a new five-minute block.
    void checkKindRules(const FrameRecord& f, const std::string& at, const FrameRecord& first,
                        const struct tm& firstLocal) {
        // Only normal files forbid the pre-event type. An I-frame other than the first, whose
        // local minute is a multiple of 5 and differs from the first frame's minute, is an Error.
        // With a first frame at 14:03:10, an I-frame at 14:05:00 fails; with a first frame at
        // 14:00:20, one at 14:00:40 does not.
        if (rec_.folder == Folder::Normal) {
            if (f.recordType == 1)
                add(Severity::Error, at, "pre-event record type in a normal file");
            struct tm local;
            if (&f != &first && f.frameType == kFrameI && LocalTime(f, &local) &&
                local.tm_min % 5 == 0 && local.tm_min != firstLocal.tm_min)
                add(Severity::Error, at, "I-frame at %s should have opened a new file",
                    Hms(local.tm_hour, local.tm_min, local.tm_sec).c_str());
        } else if (rec_.folder != Folder::Unknown && f.recordType == 0) {
            add(Severity::Error, at, "normal record type in an event file");
        }
    }

    // Reports a cut-off mdt first, so it shows even when there is no index. An mdx that is mapped
    // but empty arrives as a non-null pointer with size 0, and is reported as an empty file, not
    // as NoIndex.
    void checkIndex() {
        static constexpr uint8_t kMdxId[8] = {0xAA, 0x00, 0xEF, 0xF1, 0, 0, 1, 0};
        const size_t frames = rec_.frames.size();
        reportCutData();
        if (!mdx_) {
            add(Severity::NoIndex, "mdx", "no index file");
            return;
        }
        if (mdxSize_ < kFileHeaderSize) {
            shortFile("mdx", 0, mdx_, mdxSize_, kFileHeaderSize, "file header", kMdxId);
            return;
        }
        FileHeader h;
        // The index header must name the same recording, but it is compared only when both headers
        // passed their own checks.
        if (checkFileHeader("mdx", mdx_, kIdMdx, "mdx", &h) && mdtHeaderGood_ &&
            (h.year != rec_.header.year || h.month != rec_.header.month ||
             h.day != rec_.header.day || h.hour != rec_.header.hour ||
             h.minute != rec_.header.minute || h.second != rec_.header.second ||
             h.seq != rec_.header.seq))
            add(Severity::Error, At("mdx", 0),
                "index file header names another recording than the data file's");
        // Counts whole index entries and leftover bytes. An mdx of 36 + 3*117 + 50 = 437 bytes
        // gives n = 3 and partial = 50.
        const size_t n = (mdxSize_ - kFileHeaderSize) / kRecordSize;
        const size_t partial = (mdxSize_ - kFileHeaderSize) % kRecordSize;
        rec_.indexRecords = n;
        // Each index entry must be a byte copy of the matching mdt record, for as many entries as
        // both files hold.
        for (size_t j = 0; j < std::min(n, frames); ++j) {
            const uint8_t* ix = mdx_ + kFileHeaderSize + j * kRecordSize;
            if (std::memcmp(ix, mdt_ + rec_.frames[j].recordOffset, kRecordSize) != 0)
                add(Severity::Error, At("mdx", kFileHeaderSize + j * kRecordSize),
                    "index record %zu differs from the data file's record at %llu", j,
                    static_cast<unsigned long long>(rec_.frames[j].recordOffset));
        }
        // Extra entries are checked only when the walk did not stop on a corrupt record; otherwise
        // there is no reliable point where the data should continue.
        if (n > frames && end_ != End::Corrupt) checkIndexAhead(frames, n);
        if (n < frames)
            add(Severity::Truncated, At("mdx", mdxSize_),
                "index holds %zu of the data file's %zu records (its tail was not written)", n,
                frames);
        if (partial)
            add(Severity::Truncated, At("mdx", mdxSize_ - partial),
                "index ends with a partial record (%zu of 117 bytes)", partial);
    }

    // The data file was cut off before it got its last part: report where.
    void reportCutData() {
        // For CutRecord and CutData the walk stopped exactly at this offset, the end of the last
        // kept frame.
        const uint64_t off = nextRecordOffset();
        if (end_ == End::CutRecord)
            add(Severity::Truncated, At("mdt", off), "last record cut short: %zu of 117 bytes",
                cutBytes_);
        if (end_ == End::CutData)
            add(Severity::Truncated, At("mdt", off), "last frame's data cut short: %zu of %u bytes",
                cutBytes_ - kRecordSize, Le32(mdt_ + off + 13));
    }

    // The offset after the last kept frame's data, or the first record offset when no frame was
    // kept.
    uint64_t nextRecordOffset() const {
        if (rec_.frames.empty()) return kFirstRecord;
        const FrameRecord& last = rec_.frames.back();
        return uint64_t(last.frameOffset) + last.frameSize;
    }

    // Index records beyond the data file's complete records: after a power
    // cut the smaller index buffer may have reached the card before the
    // data. They must continue the data file exactly (the bytes that are
    // there, and the chain of offsets); then the data file was cut off.
    void checkIndexAhead(size_t frames, size_t n) {
        // Each extra entry must be a valid record, its frameOffset must continue the chain, and
        // whatever bytes of it the mdt holds must match. If the frames end at 5000, the first
        // extra entry needs frameOffset 5117, and the next one is expected at 5117 + its size.
        uint64_t expectedRecord = nextRecordOffset();
        for (size_t j = frames; j < n; ++j) {
            const uint64_t ixOff = kFileHeaderSize + j * kRecordSize;
            const uint8_t* ix = mdx_ + ixOff;
            std::string fault = RecordFault(ix);
            if (!fault.empty())
                fault = Fmt("index record %zu: %s", j, fault.c_str());
            else if (Le32(ix + 9) != expectedRecord + kRecordSize)
                fault = Fmt(
                    "index record %zu: frame offset %u does not continue the data file "
                    "(expected %llu)",
                    j, Le32(ix + 9), static_cast<unsigned long long>(expectedRecord + kRecordSize));
            else if (expectedRecord < mdtSize_ &&
                     std::memcmp(ix, mdt_ + expectedRecord,
                                 std::min<size_t>(kRecordSize, mdtSize_ - expectedRecord)) != 0)
                fault = Fmt("index record %zu differs from the data file's record at %llu", j,
                            static_cast<unsigned long long>(expectedRecord));
            // The first fault stops the check, and the Truncated summary below is then not added.
            if (!fault.empty()) {
                add(Severity::Error, At("mdx", ixOff), "%s", fault.c_str());
                return;
            }
            // Advances by the entry's own size, already bounded by RecordFault.
            expectedRecord += kRecordSize + Le32(ix + 13);
        }
        add(Severity::Truncated, At("mdx", kFileHeaderSize + frames * kRecordSize),
            "index lists %zu frames beyond the end of the data file (the data file was cut off)",
            n - frames);
    }

    // Runs only when a file name was given, as CheckPair does and a CheckImage caller may not.
    void checkName() {
        if (opt_.fileName.empty()) return;
        RecordName nm;
        if (!ParseRecordName(opt_.fileName, &nm)) {
            // Only the card's record folders must hold recorder names.
            add(rec_.folder == Folder::Unknown ? Severity::Warning : Severity::Error, "name",
                "\"%.60s\" is not SSSSSSSSSS_YYYYMMDD_HHMMSS.mdt: name not checked",
                opt_.fileName.c_str());
            return;
        }
        // Sequence 0 is rejected even when the rest of the name matches.
        if (nm.seq == 0) add(Severity::Error, "name", "sequence number 0");
        const FileHeader& h = rec_.header;
        // The header keeps a 16-bit sequence, so the name's sequence is compared modulo 65536; a
        // name sequence of 65537 must match header sequence 1.
        if (mdtHeaderGood_ &&
            (nm.year != h.year || nm.month != h.month || nm.day != h.day || nm.hour != h.hour ||
             nm.minute != h.minute || nm.second != h.second || (nm.seq & 0xFFFF) != h.seq))
            add(Severity::Error, "name",
                "name says %04d-%02d-%02d %s seq %u, file header %04d-%02d-%02d %s seq %u", nm.year,
                nm.month, nm.day, Hms(nm.hour, nm.minute, nm.second).c_str(), nm.seq & 0xFFFF,
                h.year, h.month, h.day, Hms(h.hour, h.minute, h.second).c_str(), h.seq);
        // CheckPair clears hourDir for files outside the known folders, so only those get the
        // hour-folder check.
        if (opt_.hourDir.empty()) return;
        long date, hour;
        if (!ParseHourDir(opt_.hourDir, &date, &hour) ||
            date != nm.year * 10000L + nm.month * 100 + nm.day || hour != nm.hour)
            add(Severity::Error, "name", "hour folder \"%.60s\" does not match the name",
                opt_.hourDir.c_str());
    }

    // Why the walk stopped: Clean at the end of the file, CutRecord on a short tail, CutData when
    // a whole record's frame data runs past the end, Corrupt on a bad record.
    enum class End { Clean, CutRecord, CutData, Corrupt };

    const uint8_t* mdt_;
    size_t mdtSize_;
    const uint8_t* mdx_;
    size_t mdxSize_;
    const Options& opt_;
    Recording& rec_;
    // True only when the mdt file header was present and raised no Error.
    bool mdtHeaderGood_ = false;
    End end_ = End::Clean;
    // For CutData this holds the record plus the frame bytes that are present.
    size_t cutBytes_ = 0;  // bytes of the cut-off last record
    size_t suppressed_ = 0;
    // Counted in add(), so checkFileHeader can tell whether it added errors.
    size_t errors_ = 0;  // including those not shown
};

// A read-only view of a whole file, or why there is none (error()).
class MappedFile {
public:
    // Any failure leaves the reason in error_ and data_ null. Only a regular file is mapped, and
    // an empty one is accepted without a mapping.
    explicit MappedFile(const std::string& path) {
        // Non-blocking: a FIFO opens at once, to be refused below.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        // errno comes from open or fstat, whichever failed.
        if (fd_ < 0 || fstat(fd_, &st) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            error_ = std::strerror(EISDIR);
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            error_ = "not a regular file";
            return;
        }
        size_ = size_t(st.st_size);
        // A zero-size file keeps ok() true with no mapping; data() then still gives a non-null
        // pointer.
        if (size_ == 0) return;
        // A private read-only mapping. The descriptor also stays open until the destructor.
        void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (p == MAP_FAILED) {
            error_ = std::strerror(errno);
            return;
        }
        data_ = static_cast<const uint8_t*>(p);
    }
    ~MappedFile() {
        if (data_) munmap(const_cast<uint8_t*>(data_), size_);
        if (fd_ >= 0) ::close(fd_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Never null: an unmapped file yields a pointer to an empty string, with size() 0.
    const uint8_t* data() const { return data_ ? data_ : reinterpret_cast<const uint8_t*>(""); }
    size_t size() const { return data_ ? size_ : 0; }

private:
    int fd_ = -1;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::string error_;
};

Folder FolderOf(const fs::path& file) {
    const std::string name = file.parent_path().parent_path().filename().string();
    if (name == "normal") return Folder::Normal;
    if (name == "recsw") return Folder::Recsw;
    if (name == "gsnr") return Folder::Gsnr;
    return Folder::Unknown;
}

bool HasExt(const fs::path& p, const char* ext) {
    return p.extension() == ext;
}

}  // namespace

// Counts stored findings. add() keeps an Error among them once the list is capped, so this stays
// right.
bool Recording::ok() const {
    return count(Severity::Error) == 0;
}
// A missing index also makes a recording incomplete, even with no Error.
bool Recording::complete() const {
    return ok() && count(Severity::Truncated) == 0 && count(Severity::NoIndex) == 0;
}
size_t Recording::count(Severity s) const {
    return size_t(std::count_if(findings.begin(), findings.end(),
                                [s](const Finding& f) { return f.severity == s; }));
}
size_t Recording::videoFrames() const {
    return size_t(std::count_if(frames.begin(), frames.end(),
                                [](const FrameRecord& f) { return f.mediaType == kMediaVideo; }));
}
// walkRecords keeps only media types 1 and 2, so every frame that is not video is audio.
size_t Recording::audioFrames() const {
    return frames.size() - videoFrames();
}

// The state follows priority: any Error, then Truncated, then NoIndex. The time span uses the
// first and last video frames in local time and is left out if either time cannot be converted.
std::string Recording::summary() const {
    const char* state = !ok()                           ? "ERROR"
                        : count(Severity::Truncated) > 0 ? "TRUNCATED"
                        : count(Severity::NoIndex) > 0   ? "NO INDEX"
                                                         : "OK";
    std::string s = Fmt("%s: %zu video, %zu audio frames", state, videoFrames(), audioFrames());
    const FrameRecord* first = nullptr;
    const FrameRecord* last = nullptr;
    for (const FrameRecord& f : frames) {
        if (f.mediaType != kMediaVideo) continue;
        if (!first) first = &f;
        last = &f;
    }
    struct tm a, b;
    if (first && LocalTime(*first, &a) && LocalTime(*last, &b))
        s += Fmt(", %s to %s", Hms(a.tm_hour, a.tm_min, a.tm_sec).c_str(),
                 Hms(b.tm_hour, b.tm_min, b.tm_sec).c_str());
    return s;
}

// The buffers must stay valid during the call. Pass a null mdx for a recording without an index;
// the returned Recording holds no pointer into the buffers.
Recording CheckImage(const uint8_t* mdt, size_t mdtSize, const uint8_t* mdx, size_t mdxSize,
                     const Options& options) {
    Recording rec;
    Checker(mdt, mdtSize, mdx, mdxSize, options, &rec).run();
    return rec;
}

// Accepts the path of either file of a pair, since both extensions are replaced. Folder, name and
// hour folder are all derived from the mdt path.
Recording CheckPair(const std::string& path) {
    fs::path mdtPath(path), mdxPath(path);
    mdtPath.replace_extension(".mdt");
    mdxPath.replace_extension(".mdx");
    Options o;
    o.folder = FolderOf(mdtPath);
    o.fileName = mdtPath.filename().string();
    o.hourDir = mdtPath.parent_path().filename().string();
    if (o.folder == Folder::Unknown) o.hourDir.clear();

    Recording rec;
    MappedFile mdt(mdtPath.string());
    // Without the data file nothing else can be checked, so a single Error is returned with both
    // paths set.
    if (!mdt.ok()) {
        rec.mdtPath = mdtPath.string();
        rec.mdxPath = mdxPath.string();
        rec.findings.push_back({Severity::Error, "mdt",
                                "cannot read the data file: " + mdt.error()});
        return rec;
    }
    MappedFile mdx(mdxPath.string());
    // An mdx that cannot be opened, missing or not a regular file, is passed as null and becomes
    // NoIndex. Both mappings are released when this function returns.
    rec = CheckImage(mdt.data(), mdt.size(), mdx.ok() ? mdx.data() : nullptr, mdx.size(), o);
    rec.mdtPath = mdtPath.string();
    rec.mdxPath = mdxPath.string();
    return rec;
}

// A directory error ends the walk without a finding, and directories that cannot be read are
// skipped. Sets keep each path once, in sorted order.
std::vector<Recording> CheckTree(const std::string& dir) {
    std::set<fs::path> mdts, mdxs;
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(dir, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (HasExt(it->path(), ".mdt")) mdts.insert(it->path());
        if (HasExt(it->path(), ".mdx")) mdxs.insert(it->path());
    }
    // Keyed by mdt path, so the result comes out sorted by path. An orphan index is keyed by the
    // mdt path it would have.
    std::map<fs::path, Recording> out;
    for (const fs::path& p : mdts) out[p] = CheckPair(p.string());
    for (const fs::path& p : mdxs) {
        fs::path mdt = p;
        mdt.replace_extension(".mdt");
        if (mdts.count(mdt)) continue;
        Recording r;
        r.mdtPath = mdt.string();
        r.mdxPath = p.string();
        r.findings.push_back({Severity::Error, "mdt", "index file without its data file"});
        out[mdt] = r;
    }
    std::vector<Recording> list;
    for (auto& [path, r] : out) list.push_back(std::move(r));
    return list;
}

// Maps the data file again and writes the frames of one media type in record order. It returns the
// number written, or -1 with *error set when the file shrank since checking or a write fell short.
long Extract(const Recording& rec, int mediaType, std::FILE* out, std::string* error) {
    MappedFile mdt(rec.mdtPath);
    if (!mdt.ok()) {
        *error = rec.mdtPath + ": " + mdt.error();
        return -1;
    }
    long n = 0;
    for (const FrameRecord& f : rec.frames) {
        if (f.mediaType != mediaType) continue;
        if (uint64_t(f.frameOffset) + f.frameSize > mdt.size()) {
            *error = rec.mdtPath + ": changed since it was checked";
            return -1;
        }
        if (std::fwrite(mdt.data() + f.frameOffset, 1, f.frameSize, out) != f.frameSize) {
            *error = std::string("write failed: ") + std::strerror(errno);
            return -1;
        }
        ++n;
    }
    return n;
}

const char* SeverityName(Severity s) {
    switch (s) {
        case Severity::Warning:
            return "WARNING";
        case Severity::NoIndex:
            return "NO INDEX";
        case Severity::Truncated:
            return "TRUNCATED";
        case Severity::Error:
            return "ERROR";
    }
    return "?";
}

// A Recording from CheckImage has no path, so "<image>" stands in its place.
std::string FormatFinding(const Recording& rec, const Finding& f) {
    std::string s = rec.mdtPath.empty() ? std::string("<image>") : rec.mdtPath;
    s += ": ";
    s += SeverityName(f.severity);
    if (!f.where.empty()) s += " " + f.where;
    return s + ": " + f.message;
}

}  // namespace mdcheck
