// mdcheck: checks recordings on a card or single mdt/mdx pairs.
//
//   mdcheck [-q] [--video FILE] [--audio FILE] PATH...
//
// PATH is an mdt or mdx file or a folder (a card root, a record folder or an
// hour folder: every recording below it). --video and --audio write the
// H.264 and G.711 A-law data of every complete frame of the checked
// recordings, in order (ffmpeg -f h264 -i FILE; ffmpeg -f alaw -ar 8000
// -ac 1 -i FILE). -q prints only findings.
//
// Exit status: 0 every recording complete (warnings allowed), 3 some
// without their index file but none truncated or wrong, 2 some truncated but
// none wrong, 1 some recording breaks the format, 64 usage or output
// trouble.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/mdcheck.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: mdcheck [-q] [--video FILE] [--audio FILE] PATH...\n");
    return 64;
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

}  // namespace

int main(int argc, char** argv) {
    bool quiet = false;
    std::string videoOut, audioOut;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-q") {
            quiet = true;
        } else if ((a == "--video" || a == "--audio") && i + 1 < argc) {
            (a == "--video" ? videoOut : audioOut) = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            paths.push_back(a);
        }
    }
    if (paths.empty()) return Usage();

    std::vector<mdcheck::Recording> recs;
    for (const std::string& p : paths) {
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            auto tree = mdcheck::CheckTree(p);
            if (tree.empty() && !quiet) std::printf("%s: no recordings\n", p.c_str());
            for (auto& r : tree) recs.push_back(std::move(r));
        } else {
            recs.push_back(mdcheck::CheckPair(p));
        }
    }

    bool errors = false, truncated = false, noIndex = false;
    for (const mdcheck::Recording& r : recs) {
        for (const mdcheck::Finding& f : r.findings)
            std::printf("%s\n", mdcheck::FormatFinding(r, f).c_str());
        if (!quiet) std::printf("%s: %s\n", r.mdtPath.c_str(), r.summary().c_str());
        errors = errors || !r.ok();
        truncated = truncated || r.count(mdcheck::Severity::Truncated) > 0;
        noIndex = noIndex || r.count(mdcheck::Severity::NoIndex) > 0;
    }
    if (!videoOut.empty() && !WriteStream(recs, 1, videoOut)) return 64;
    if (!audioOut.empty() && !WriteStream(recs, 2, audioOut)) return 64;
    return errors ? 1 : truncated ? 2 : noIndex ? 3 : 0;
}
