// Drive-log checks for mdcheck's card walk: each "<card>/log/*.log" file is
// read as text, apart from the recorder's own log code. A file must be named
// SSSSSSSSSS_YYYYMMDD_HHMMSS.log (sequence not 0, date and time in range),
// open with a $QVDRL3 header, hold only "$...*hh" sentences with a right
// checksum, each ending in CR LF, and its $QVDRL records must be well formed,
// strictly later one after the other and within the hour the name gives.
// A last line cut off (a power cut) is Truncated, not Error.
#pragma once

#include <string>
#include <vector>

#include "tools/mdcheck.h"

namespace mdcheck {

struct DriveLog {
    std::string path;
    size_t records = 0;    // $QVDRL sentences
    size_t sentences = 0;  // all sentences, header included
    std::string first, last;  // "ddmmyy hhmmss" of the first and last record
    std::vector<Finding> findings;

    bool ok() const;        // no Error
    bool complete() const;  // no Error and no Truncated
    size_t count(Severity s) const;
    std::string summary() const;
};

// Checks a log file's text; `fileName` (the base name) is checked too when
// not empty.
DriveLog CheckLogText(const std::string& text, const std::string& fileName);
DriveLog CheckLogFile(const std::string& path);
// Every *.log file of a "log" folder (the card's drive logs) under a folder,
// or in it, sorted by path; other logs on the card (config/format.log) are
// not drive logs.
std::vector<DriveLog> CheckLogTree(const std::string& dir);
// "<path>: ERROR line 3: message"
std::string FormatFinding(const DriveLog& log, const Finding& f);

}  // namespace mdcheck
