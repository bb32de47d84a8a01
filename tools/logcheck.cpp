// Drive-log checks, written from the log's text format alone.
#include "tools/logcheck.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace mdcheck {

namespace {

namespace fs = std::filesystem;

bool AllDigits(const std::string& s, size_t from, size_t n) {
    // A range past the end is false; n of 0 inside the string is true, so callers needing digits
    // also check the length.
    if (from + n > s.size()) return false;
    return std::all_of(s.begin() + long(from), s.begin() + long(from + n),
                       [](char c) { return c >= '0' && c <= '9'; });
}

int Num(const std::string& s, size_t from, size_t n) { return std::stoi(s.substr(from, n)); }

bool IsInteger(const std::string& s) {
    // A leading '-' is allowed; the size check makes "" and "-" fail.
    const size_t from = !s.empty() && s[0] == '-' ? 1 : 0;
    return s.size() > from && AllDigits(s, from, s.size() - from);
}

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string f; std::getline(in, f, ',');) out.push_back(f);
    // getline yields nothing for a trailing empty field, so one is added: "a,b," gives
    // {"a","b",""} and "" gives {""}, which keeps f[0] present for check.
    if (s.empty() || s.back() == ',') out.push_back("");
    return out;
}

// A local date and time as one comparable number: YYMMDDhhmmss.
struct Stamp {
    int yy = 0, mo = 0, dd = 0, hh = 0, mi = 0, ss = 0;
    int64_t key() const {
        // Two digits per field, most significant first, so numeric order is time order: 24-03-05
        // 14:07:09 gives 240305140709, and hourKey drops mmss to 24030514.
        return ((((int64_t(yy) * 100 + mo) * 100 + dd) * 100 + hh) * 100 + mi) * 100 + ss;
    }
    int64_t hourKey() const { return key() / 10000; }
    bool valid() const {
        return mo >= 1 && mo <= 12 && dd >= 1 && dd <= 31 && hh <= 23 && mi <= 59 && ss <= 59;
    }
};

// SSSSSSSSSS_YYYYMMDD_HHMMSS.log; the stamp of its date and time.
bool ParseName(const std::string& name, Stamp* st, std::string* why) {
    // 10 sequence digits, '_', 8 date digits, '_', 6 time digits and ".log" make exactly 30
    // characters.
    if (name.size() != 30 || !AllDigits(name, 0, 10) || name[10] != '_' ||
        !AllDigits(name, 11, 8) || name[19] != '_' || !AllDigits(name, 20, 6) ||
        name.compare(26, 4, ".log") != 0) {
        *why = "name is not SSSSSSSSSS_YYYYMMDD_HHMMSS.log";
        return false;
    }
    // The year is kept as two digits so the stamp compares with record dates, which carry only YY.
    const int year = Num(name, 11, 4);
    *st = {year % 100, Num(name, 15, 2), Num(name, 17, 2), Num(name, 20, 2), Num(name, 22, 2),
           Num(name, 24, 2)};
    if (Num(name, 0, 10) == 0 || year < 2009 || year > 2049 || !st->valid()) {
        *why = "name has sequence 0 or a date or time out of range";
        return false;
    }
    return true;
}

class LineChecker {
public:
    explicit LineChecker(DriveLog* log) : log_(log) {}

    void finding(Severity s, size_t line, const std::string& msg) {
        log_->findings.push_back({s, "line " + std::to_string(line), msg});
    }

    // One line without its CR LF.
    void check(size_t n, const std::string& line) {
        // The last '*' must be followed by exactly two characters; any other line is neither
        // counted as a sentence nor parsed.
        const size_t star = line.rfind('*');
        if (line.empty() || line[0] != '$' || star == std::string::npos ||
            star + 3 != line.size()) {
            finding(Severity::Error, n, "not a \"$...*hh\" sentence: " + line.substr(0, 40));
            return;
        }
        ++log_->sentences;
        unsigned sum = 0;
        // XOR of every byte between '$' and '*', compared with upper-case hex, so lower-case
        // digits count as wrong; a sentence with a wrong checksum is still parsed.
        for (size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
        static const char kHex[] = "0123456789ABCDEF";
        if (line[star + 1] != kHex[sum >> 4] || line[star + 2] != kHex[sum & 15])
            finding(Severity::Error, n, "checksum wrong: " + line);
        const std::vector<std::string> f = Split(line.substr(1, star - 1));
        if (n == 1 && f[0] != "QVDRL3") finding(Severity::Error, n, "no $QVDRL3 header first");
        if (f[0] == "QVDRL3") header(n, f);
        if (f[0] == "QVDRL") record(n, f);
    }

    Stamp name;
    bool haveName = false;

private:
    void header(size_t n, const std::vector<std::string>& f) {
        if (n != 1) finding(Severity::Error, n, "$QVDRL3 header inside the file");
        if (f.size() != 11 || f[1] != "1" || !IsInteger(f[4]) || !IsInteger(f[5]) ||
            !IsInteger(f[6]) || !IsInteger(f[7]))
            finding(Severity::Error, n, "malformed $QVDRL3 header");
    }
    void record(size_t n, const std::vector<std::string>& f) {
        ++log_->records;
        // Time (field 6) and date (field 7) must be exactly six digits; a malformed record is
        // counted but leaves the ordering state alone.
        if (f.size() != 12 || f[1] != "1" || f[2] != "1" || !IsInteger(f[3]) ||
            !IsInteger(f[4]) || !IsInteger(f[5]) || !AllDigits(f[6], 0, 6) ||
            f[6].size() != 6 || !AllDigits(f[7], 0, 6) || f[7].size() != 6 || f[8] != "0" ||
            f[9] != "0" || !f[10].empty() || !f[11].empty()) {
            finding(Severity::Error, n, "malformed $QVDRL record");
            return;
        }
        // The date is DDMMYY, read from its last, middle and first pairs: 050324 and 140709 become
        // 24-03-05 14:07:09.
        const Stamp t{Num(f[7], 4, 2), Num(f[7], 2, 2), Num(f[7], 0, 2),
                      Num(f[6], 0, 2), Num(f[6], 2, 2), Num(f[6], 4, 2)};
        const std::string when = f[7] + " " + f[6];
        if (!t.valid()) finding(Severity::Error, n, "record time out of range: " + when);
        // Stamps must rise strictly, so two records in one second are flagged. last_ moves on even
        // after a finding, so each record is compared only with the one before it.
        if (last_ >= 0 && t.key() <= last_)
            finding(Severity::Error, n, "record not after the one before: " + when);
        // Checked only when the file name parsed.
        if (haveName && t.hourKey() != name.hourKey())
            finding(Severity::Error, n, "record outside the file's hour: " + when);
        last_ = t.key();
        if (log_->first.empty()) log_->first = when;
        log_->last = when;
    }

    DriveLog* log_;
    int64_t last_ = -1;
};

}  // namespace

size_t DriveLog::count(Severity s) const {
    return size_t(std::count_if(findings.begin(), findings.end(),
                                [s](const Finding& f) { return f.severity == s; }));
}

bool DriveLog::ok() const { return count(Severity::Error) == 0; }

bool DriveLog::complete() const { return ok() && count(Severity::Truncated) == 0; }

std::string DriveLog::summary() const {
    // Any error gives ERROR; otherwise any truncation finding gives TRUNCATED.
    const char* state = !ok() ? "ERROR" : (complete() ? "OK" : "TRUNCATED");
    std::string s = std::string(state) + ": " + std::to_string(records) + " records, " +
                    std::to_string(sentences) + " sentences";
    if (!first.empty()) s += ", " + first + " .. " + last;
    return s;
}

DriveLog CheckLogText(const std::string& text, const std::string& fileName) {
    DriveLog log;
    LineChecker lc(&log);
    if (!fileName.empty()) {
        std::string why;
        // Name findings come before any line finding; a bad name only turns off the hour check.
        lc.haveName = ParseName(fileName, &lc.name, &why);
        if (!lc.haveName) log.findings.push_back({Severity::Error, "name", why});
    }
    if (text.empty()) {
        log.findings.push_back({Severity::Truncated, "", "empty file"});
        return log;
    }
    size_t n = 0;
    for (size_t at = 0; at < text.size();) {
        ++n;
        const size_t lf = text.find('\n', at);
        // Text after the last LF means the file stopped mid-line, so a complete file ends with CR
        // LF.
        if (lf == std::string::npos) {
            log.findings.push_back({Severity::Truncated, "line " + std::to_string(n),
                                    "last line cut off: " + text.substr(at, 40)});
            break;
        }
        // A bare LF, including an empty line, is an error and that line is not checked further.
        if (lf == at || text[lf - 1] != '\r') {
            lc.finding(Severity::Error, n, "line does not end in CR LF");
            at = lf + 1;
            continue;
        }
        lc.check(n, text.substr(at, lf - 1 - at));
        at = lf + 1;
    }
    return log;
}

DriveLog CheckLogFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    DriveLog log;
    if (!in) {
        log.path = path;
        log.findings.push_back({Severity::Error, "", "cannot be read"});
        return log;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // Only the file name is matched against the naming pattern; path is set afterwards because
    // CheckLogText returns a new log.
    log = CheckLogText(ss.str(), fs::path(path).filename().string());
    log.path = path;
    return log;
}

std::vector<DriveLog> CheckLogTree(const std::string& dir) {
    // The set keeps paths sorted, so the logs come back in path order.
    std::set<fs::path> paths;
    std::error_code ec;
    // Only regular .log files directly inside a directory named "log" are taken. An error from the
    // walk or the file test ends the walk, keeping what was found; a directory that cannot be
    // opened gives no logs.
    for (fs::recursive_directory_iterator
             it(dir, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".log" &&
            it->path().parent_path().filename() == "log")
            paths.insert(it->path());
    std::vector<DriveLog> out;
    for (const fs::path& p : paths) out.push_back(CheckLogFile(p.string()));
    return out;
}

std::string FormatFinding(const DriveLog& log, const Finding& f) {
    // Logs from CheckLogText alone have no path and print as "<text>".
    std::string s = (log.path.empty() ? std::string("<text>") : log.path) + ": " +
                    SeverityName(f.severity);
    if (!f.where.empty()) s += " " + f.where;
    return s + ": " + f.message;
}

}  // namespace mdcheck
