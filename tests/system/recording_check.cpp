// Checks the recordings the whole program made on a virtual board's card,
// beyond the format: every file is complete for the recording checker, its
// extracted H.264 decodes with ffmpeg into as many pictures as it has video
// frames, an I frame opens every second, the frame numbers the virtual
// camera drew read back in steps of 30/fps within a second (at most that
// into a new second) within a file and across consecutive normal files, whole seconds hold fps frames, and an event
// recording covers its window around a key press. The frame times tell the
// same as the numbers: the camera stamps each frame with its slot in the
// sensor's 30 frames a second, so kept frames lie 30/fps slots apart within
// a second (a lost frame leaves a wider gap), also between consecutive normal
// files.
//
//   recording_check CARD --fps N [--event T PRE POST [--press S]] [--table]
//                   [--no-pictures]
//
// T is the second the key went down (seconds since the epoch, UTC), held for
// S seconds (default 1); PRE and POST the window. The program takes the
// press whenever it first sees the key down, so the trigger is read from the
// event recording (its first post-event frame) and must lie within the
// press; the window is checked around it. --table prints one line per
// recording. --no-pictures: the fake
// encoder made the recordings, so nothing is decoded and the frame times
// alone show lost frames. Exit status 0 when every
// check holds, 1 otherwise (each failure on a line "FAIL: ...").
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tools/mdcheck.h"
#include "vboard/framecode.h"

namespace {

int g_failures = 0;

void fail(const std::string& name, const char* what, long a = 0, long b = 0) {
    std::printf("FAIL: %s: %s (%ld, %ld)\n", name.c_str(), what, a, b);
    ++g_failures;
}

std::string baseName(const std::string& path) {
    const size_t s = path.rfind('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

// The frame numbers of the decoded pictures of a recording's video; a
// picture whose number cannot be read gives -1. *decoded false when ffmpeg
// reported an error.
std::vector<int32_t> decodeNumbers(const mdcheck::Recording& rec, bool* decoded) {
    std::vector<int32_t> numbers;
    char tmpl[] = "/tmp/recording_check.XXXXXX";
    const int fd = mkstemp(tmpl);
    *decoded = false;
    if (fd < 0) return numbers;
    std::FILE* out = fdopen(fd, "wb");
    std::string error;
    const long n = mdcheck::Extract(rec, 1, out, &error);
    std::fclose(out);
    if (n > 0) {
        const std::string errFile = std::string(tmpl) + ".err";
        const std::string cmd = "ffmpeg -nostdin -v error -f h264 -i " + std::string(tmpl) +
                                " -f rawvideo -pix_fmt gray - 2>" + errFile;
        if (std::FILE* p = popen(cmd.c_str(), "r")) {
            std::vector<uint8_t> luma(size_t(rec.width) * size_t(rec.height));
            while (std::fread(luma.data(), 1, luma.size(), p) == luma.size())
                numbers.push_back(vboard::ReadFrameCode(luma.data(), rec.width, rec.width, rec.height));
            const int status = pclose(p);
            std::FILE* e = std::fopen(errFile.c_str(), "r");
            const bool quiet = e && std::fgetc(e) == EOF;
            if (e) std::fclose(e);
            *decoded = status == 0 && quiet;
        }
        std::remove(errFile.c_str());
    }
    std::remove(tmpl);
    return numbers;
}

int64_t msOf(const mdcheck::FrameRecord& f) { return f.timeSec * 1000 + f.timeMsec; }

// Whether frame b can follow frame a with no kept frame lost between them:
// `step` sensor slots apart within a second, 1 to `step` slots into a new
// one (the stamps are whole milliseconds).
bool nextSlot(const mdcheck::FrameRecord& a, const mdcheck::FrameRecord& b, int step) {
    constexpr double kSlotMs = 1000.0 / 30, kSlackMs = 2;
    const double gap = double(msOf(b) - msOf(a));
    const double least = a.timeSec == b.timeSec ? step * kSlotMs : kSlotMs;
    return gap >= least - kSlackMs && gap <= step * kSlotMs + kSlackMs;
}

std::string clock(int64_t sec) {
    char buf[16];
    const long s = long(sec % 86400);
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: recording_check CARD --fps N [--event T PRE POST [--press S]] "
                     "[--table] [--no-pictures]\n");
        return 64;
    }
    const std::string card = argv[1];
    int fps = 0;
    long eventAt = 0, pre = 0, post = 0, press = 1;
    bool table = false, pictures = true;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fps" && i + 1 < argc) {
            fps = std::atoi(argv[++i]);
        } else if (a == "--event" && i + 3 < argc) {
            eventAt = std::atol(argv[++i]);
            pre = std::atol(argv[++i]);
            post = std::atol(argv[++i]);
        } else if (a == "--press" && i + 1 < argc) {
            press = std::atol(argv[++i]);
        } else if (a == "--table") {
            table = true;
        } else if (a == "--no-pictures") {
            pictures = false;
        }
    }
    if (fps <= 0 || 30 % fps != 0) {
        std::fprintf(stderr, "recording_check: --fps must divide 30\n");
        return 64;
    }
    const int step = 30 / fps;
    const std::vector<mdcheck::Recording> recs = mdcheck::CheckTree(card);
    if (recs.empty()) fail(card, "no recordings");
    if (table)
        std::printf("%-40s %7s %7s %9s %9s %s\n", "file", "frames", "seconds", "first", "last",
                    "kind");
    int32_t lastNormalNumber = -1;
    const mdcheck::FrameRecord* lastNormalFrame = nullptr;
    int events = 0;
    for (const mdcheck::Recording& rec : recs) {
        const std::string name = baseName(rec.mdtPath);
        if (!rec.complete()) fail(name, ("checker: " + rec.summary()).c_str());
        std::vector<const mdcheck::FrameRecord*> video;
        for (const auto& f : rec.frames)
            if (f.mediaType == 1) video.push_back(&f);
        if (video.empty()) {
            fail(name, "no video");
            continue;
        }
        const int64_t first = video.front()->timeSec, last = video.back()->timeSec;
        const bool normal = rec.folder == mdcheck::Folder::Normal;
        if (table)
            std::printf("%-40s %7zu %7lld %9s %9s %s\n", name.c_str(), video.size(),
                        (long long)(last - first + 1), clock(first).c_str(), clock(last).c_str(),
                        normal ? "normal" : "event");

        // An I frame opens every second; whole seconds hold fps frames.
        std::map<int64_t, std::pair<int, bool>> seconds;  // frames, opened by an I frame
        for (const auto* f : video) {
            auto& s = seconds[f->timeSec];
            if (s.first++ == 0) s.second = f->frameType == 2;
        }
        for (const auto& [sec, s] : seconds) {
            if (!s.second) fail(name, "second without an I frame first", long(sec - first));
            if (sec != first && sec != last && s.first != fps)
                fail(name, "frames in a whole second", long(sec - first), s.first);
        }

        for (size_t i = 1; i < video.size(); ++i)
            if (!nextSlot(*video[i - 1], *video[i], step)) {
                fail(name, "frame times (ms)", long(msOf(*video[i - 1])), long(msOf(*video[i])));
                break;
            }
        if (normal) {
            if (lastNormalFrame && !nextSlot(*lastNormalFrame, *video.front(), step))
                fail(name, "frame times between normal files (ms)", long(msOf(*lastNormalFrame)),
                     long(msOf(*video.front())));
            lastNormalFrame = video.back();
        }
        if (!normal && eventAt) {
            ++events;
            const auto post1 = std::find_if(video.begin(), video.end(),
                                            [](const auto* f) { return f->recordType == 2; });
            if (post1 == video.end()) {
                fail(name, "no post-event frame");
            } else {
                const long trigger = long((*post1)->timeSec);
                if (trigger < eventAt || trigger >= eventAt + press)
                    fail(name, "trigger outside the key press", trigger, eventAt);
                if (first > trigger - pre) fail(name, "event starts late", long(first), trigger - pre);
                if (last < trigger + post - 1)
                    fail(name, "event ends early", long(last), trigger + post);
            }
        }
        if (!pictures) continue;

        // The pictures decode, and their numbers follow each other.
        bool decoded = false;
        const std::vector<int32_t> numbers = decodeNumbers(rec, &decoded);
        if (!decoded) fail(name, "ffmpeg reported an error");
        if (numbers.size() != video.size())
            fail(name, "decoded pictures vs video frames", long(numbers.size()), long(video.size()));
        // Within a second kept frames lie 30/fps apart; the counter starts
        // again on each new second, so the gap into it may be shorter.
        for (size_t i = 1; i < numbers.size() && i < video.size(); ++i) {
            const long gap = long(numbers[i]) - long(numbers[i - 1]);
            const bool sameSecond = video[i]->timeSec == video[i - 1]->timeSec;
            if (numbers[i] < 0 || gap < 1 || gap > step || (sameSecond && gap != step)) {
                fail(name, "frame numbers", long(numbers[i - 1]), long(numbers[i]));
                break;
            }
        }
        if (normal && !numbers.empty()) {
            const long gap = long(numbers.front()) - lastNormalNumber;
            if (lastNormalNumber >= 0 && (gap < 1 || gap > step))
                fail(name, "frames between normal files", lastNormalNumber, numbers.front());
            lastNormalNumber = numbers.back();
        }
    }
    if (eventAt && events == 0) fail(card, "no event recording");
    std::printf("%zu recordings, %d failures\n", recs.size(), g_failures);
    return g_failures ? 1 : 0;
}
