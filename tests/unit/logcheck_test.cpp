/*
 * Checks drive-log text through CheckLogText and a card's directory tree through CheckLogTree.
 * Lines are built with NmeaLine, which the checksum and CR LF cases show ends each sentence with a
 * checksum and CR LF. Each fault case breaks one thing and looks only at the first finding's
 * severity and message.
 */
#include "tools/logcheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "nmea_text.h"

namespace {

using mdcheck::Severity;

const std::string kName = "0000000042_20130509_105957.log";
const std::string kHeader = NmeaLine("QVDRL3,1,,,0,0,0,0,,,");
// Builds one $QVDRL record stamped with hhmmss; every record has the same date field, so only the
// time orders them.
std::string Rec(const char* hhmmss) {
    return NmeaLine(std::string("QVDRL,1,1,12,-40,1003,") + hhmmss + ",090513,0,0,,");
}

TEST(LogCheck, AWellFormedLogIsComplete) {
    const std::string text = kHeader + Rec("105957") + NmeaLine("GPGGA,015957,3731.1234,N,,") +
                             Rec("105958") + Rec("105959");
    const mdcheck::DriveLog log = mdcheck::CheckLogText(text, kName);
    EXPECT_TRUE(log.complete()) << (log.findings.empty() ? "" : log.findings[0].message);
    EXPECT_EQ(log.records, 3u);
    // sentences counts every line, including the header and the $GPGGA line, while records counts
    // only the three $QVDRL lines.
    EXPECT_EQ(log.sentences, 5u);
    EXPECT_EQ(log.summary(), "OK: 3 records, 5 sentences, 090513 105957 .. 090513 105959");
}

TEST(LogCheck, FaultsAreFound) {
    std::string badSum = Rec("105958");
    // The third character from the end is the checksum's last digit, just before CR LF; flipping
    // its low bit leaves a checksum that no longer matches.
    badSum[badSum.size() - 3] ^= 1;
    std::string lfOnly = Rec("105958");
    // Removing the second-to-last character drops the CR and leaves the LF alone.
    lfOnly.erase(lfOnly.size() - 2, 1);
    struct Case {
        const char* what;
        std::string name, text;
        Severity severity;
        const char* message;
    };
    const Case cases[] = {
        {"checksum", kName, kHeader + badSum, Severity::Error, "checksum wrong"},
        {"LF alone", kName, kHeader + lfOnly, Severity::Error, "CR LF"},
        {"no header", kName, Rec("105958"), Severity::Error, "no $QVDRL3 header first"},
        {"back in time", kName, kHeader + Rec("105958") + Rec("105957"), Severity::Error,
         "not after"},
        {"repeated second", kName, kHeader + Rec("105958") + Rec("105958"), Severity::Error,
         "not after"},
        {"next hour", kName, kHeader + Rec("105958") + Rec("110000"), Severity::Error,
         "outside the file's hour"},
        {"bad record", kName, kHeader + NmeaLine("QVDRL,1,1,x,0,0,105958,090513,0,0,,"), Severity::Error,
         "malformed $QVDRL record"},
        {"no checksum", kName, kHeader + "$QVDRL,1\r\n", Severity::Error, "not a"},
        {"bad name", "42_20130509_105957.log", kHeader, Severity::Error, "name is not"},
        {"sequence 0", "0000000000_20130509_105957.log", kHeader, Severity::Error, "sequence 0"},
        {"month 13", "0000000001_20131309_105957.log", kHeader, Severity::Error, "out of range"},
        {"cut off", kName, kHeader + Rec("105958").substr(0, 20), Severity::Truncated, "cut off"},
        {"empty", kName, "", Severity::Truncated, "empty"},
    };
    // Only the first finding is compared, so each case must put its fault first; the last two
    // cases are reported as truncation rather than as errors.
    for (const Case& c : cases) {
        const mdcheck::DriveLog log = mdcheck::CheckLogText(c.text, c.name);
        ASSERT_FALSE(log.findings.empty()) << c.what;
        EXPECT_EQ(log.findings[0].severity, c.severity) << c.what;
        EXPECT_NE(log.findings[0].message.find(c.message), std::string::npos)
            << c.what << ": " << log.findings[0].message;
    }
}

// A card's walk checks its drive logs, not the other logs a card holds (the
// format log the recorder copies into config/ after a format).
TEST(LogCheck, ACardWalkChecksTheDriveLogsOnly) {
    char tmpl[] = "/tmp/ws-logtree-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path card = tmpl;
    std::filesystem::create_directories(card / "log");
    std::filesystem::create_directories(card / "config");
    std::ofstream(card / "log" / kName) << kHeader + Rec("105957");
    // config/format.log is a different kind of log, and the walk must pass over it.
    std::ofstream(card / "config/format.log") << "[GMT] 2013/05/01 12:00:08 Auto format\n";
    // Walking from the card root and from its log folder must each find that one drive log and no
    // other.
    for (const std::filesystem::path& dir : {card, card / "log"}) {
        const std::vector<mdcheck::DriveLog> logs = mdcheck::CheckLogTree(dir.string());
        ASSERT_EQ(logs.size(), 1u) << dir;
        EXPECT_EQ(logs[0].path, (card / "log" / kName).string());
        EXPECT_TRUE(logs[0].complete());
    }
    std::filesystem::remove_all(card);
}

}  // namespace
