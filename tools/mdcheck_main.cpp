// mdcheck: checks recordings and drive logs on a card, or single files.
//
//   mdcheck [-q] [--video FILE] [--audio FILE] PATH...
//
// PATH is an mdt, mdx or drive-log file or a folder (a card root, a record
// folder or an hour folder: every recording and drive log below it).
// --video and --audio write the H.264 and G.711 A-law data of every
// complete frame of the checked recordings, in order (ffmpeg -f h264 -i
// FILE; ffmpeg -f alaw -ar 8000 -ac 1 -i FILE). -q prints only findings.
//
// Exit status: 0 every recording and log complete (warnings allowed), 3 some
// recordings without their index file but none truncated or wrong, 2 some
// truncated but none wrong, 1 some recording or log breaks the format, 64
// usage or output trouble.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/logcheck.h"
#include "tools/mdcheck.h"

namespace {

constexpr int kUsageStatus = 64;

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: mdcheck [-q] [--video FILE] [--audio FILE] PATH...\n"
                 "Checks recordings (mdt/mdx pairs) and drive logs against their formats.\n"
                 "  PATH          an mdt, mdx or log file, or a folder: every recording and\n"
                 "                log below it (a card root, a record folder or an hour folder)\n"
                 "  -q            print only the findings\n"
                 "  --video FILE  write the H.264 data of every complete frame to FILE\n"
                 "  --audio FILE  write the G.711 A-law data to FILE\n"
                 "  --help        this text\n"
                 "Exit status: 0 all complete, 3 some without their index file, 2 some\n"
                 "truncated, 1 some break the format, 64 usage or output trouble.\n");
}

int UsageError(const std::string& what) {
    std::fprintf(stderr, "mdcheck: %s (mdcheck --help lists the options)\n", what.c_str());
    return kUsageStatus;
}

bool WriteStream(const std::vector<mdcheck::Recording>& recs, int mediaType,
                 const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "mdcheck: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    long frames = 0;
    for (const mdcheck::Recording& r : recs) {
        std::string error;
        const long n = mdcheck::Extract(r, mediaType, out, &error);
        if (n < 0) {
            std::fprintf(stderr, "mdcheck: %s\n", error.c_str());
            std::fclose(out);
            return false;
        }
        frames += n;
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "mdcheck: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    std::printf("%s: %ld %s frames\n", path.c_str(), frames, mediaType == 1 ? "video" : "audio");
    return true;
}

struct Verdict {
    bool errors = false, truncated = false, noIndex = false;
};

// Prints a checked recording's or log's findings and summary.
template <class Checked>
void Report(const Checked& c, const std::string& path, bool quiet, Verdict* v) {
    for (const mdcheck::Finding& f : c.findings)
        std::printf("%s\n", mdcheck::FormatFinding(c, f).c_str());
    if (!quiet) std::printf("%s: %s\n", path.c_str(), c.summary().c_str());
    v->errors = v->errors || !c.ok();
    v->truncated = v->truncated || c.count(mdcheck::Severity::Truncated) > 0;
    v->noIndex = v->noIndex || c.count(mdcheck::Severity::NoIndex) > 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool quiet = false;
    std::string videoOut, audioOut;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (a == "-q") {
            quiet = true;
        } else if (a == "--video" || a == "--audio") {
            if (i + 1 >= argc) return UsageError(a + " needs a file");
            (a == "--video" ? videoOut : audioOut) = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("unknown option \"" + a + "\"");
        } else {
            paths.push_back(a);
        }
    }
    if (paths.empty()) return UsageError("no recording or folder to check");
    for (const std::string& p : paths) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(p, ec))) continue;
        std::fprintf(stderr, "mdcheck: %s: no such file or folder\n", p.c_str());
        return kUsageStatus;
    }

    std::vector<mdcheck::Recording> recs;
    std::vector<mdcheck::DriveLog> logs;
    for (const std::string& p : paths) {
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            auto tree = mdcheck::CheckTree(p);
            auto logTree = mdcheck::CheckLogTree(p);
            if (tree.empty() && logTree.empty() && !quiet)
                std::printf("%s: no recordings\n", p.c_str());
            for (auto& r : tree) recs.push_back(std::move(r));
            for (auto& l : logTree) logs.push_back(std::move(l));
        } else if (std::filesystem::path(p).extension() == ".log") {
            logs.push_back(mdcheck::CheckLogFile(p));
        } else {
            recs.push_back(mdcheck::CheckPair(p));
        }
    }

    Verdict v;
    for (const mdcheck::Recording& r : recs) Report(r, r.mdtPath, quiet, &v);
    for (const mdcheck::DriveLog& l : logs) Report(l, l.path, quiet, &v);
    const bool errors = v.errors, truncated = v.truncated, noIndex = v.noIndex;
    if (!videoOut.empty() && !WriteStream(recs, 1, videoOut)) return kUsageStatus;
    if (!audioOut.empty() && !WriteStream(recs, 2, audioOut)) return kUsageStatus;
    return errors ? 1 : truncated ? 2 : noIndex ? 3 : 0;
}
