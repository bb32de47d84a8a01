#include "vboard/mic.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>

#include "board/paths.h"
#include "board/sound.h"

#ifndef WS_SOUND_PLUGINS
#error "WS_SOUND_PLUGINS names the sound card's ALSA plugin library"
#endif

namespace fs = std::filesystem;

namespace board {

// The host's own ALSA configuration would open the host's sound card: a run
// without the launcher reads the board root's (and, when there is none,
// finds no device).
void UseBoardSoundConfig() {
    if (std::getenv("ALSA_CONFIG_PATH")) return;
    setenv("ALSA_CONFIG_PATH", BoardPath(vboard::Microphone::kConfigBoardPath).c_str(), 1);
}

}  // namespace board

namespace vboard {

namespace {

constexpr double kToneLevel = 8000;  // about -12 dBFS

uint32_t Le32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 |
           uint32_t(uint8_t(p[2])) << 16 | uint32_t(uint8_t(p[3])) << 24;
}
uint16_t Le16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }

// Whether the sound library would split the path as a list
// (ALSA_CONFIG_PATH).
bool splitsSoundPath(const std::string& path) { return path.find_first_of(" :") != std::string::npos; }

// A string of the ALSA configuration syntax.
std::string Quoted(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

}  // namespace

bool ParseMicWav(const std::string& path, const std::string& data, std::vector<int16_t>* samples,
                 std::string* error) {
    const std::string name = Printable(path, std::string::npos);
    if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0) {
        *error = name + ": not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    for (size_t pos = 12; pos + 8 <= data.size();) {
        const std::string id = data.substr(pos, 4);
        const uint64_t size = Le32(data.data() + pos + 4);
        const size_t body = pos + 8;
        if (body + size > data.size()) {
            *error = name + ": chunk " + QuoteText(id) + " runs past the end of the file";
            return false;
        }
        if (id == "fmt ") {
            const char* f = data.data() + body;
            if (size < 16 || Le16(f) != 1 || Le16(f + 2) != 1 || Le32(f + 4) != kMicRate ||
                Le16(f + 14) != 16) {
                *error = name + ": must be PCM, mono, 8000 Hz, 16-bit";
                return false;
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || size < 2) {
                *error = name + ": no format before its samples, or no samples";
                return false;
            }
            samples->resize(size / 2);
            for (size_t i = 0; i < samples->size(); ++i)
                (*samples)[i] = int16_t(Le16(data.data() + body + 2 * i));
            return true;
        }
        pos = body + size + (size & 1);  // chunks are padded to even sizes
    }
    *error = name + ": no samples";
    return false;
}

bool MicSource::load(const Scenario& sc, std::string* error) {
    const std::string tone = sc.get("mic", "tone");
    const std::string wav = sc.get("mic", "wav");
    if (!tone.empty()) {
        const long long hz = sc.getInt("mic", "tone", -1);
        if (hz < 1 || hz >= kMicRate / 2) {
            *error = "[mic] tone: \"" + tone + "\" is not a frequency from 1 to 3999 Hz";
            return false;
        }
        toneHz_ = int(hz);
    }
    if (wav.empty()) return true;
    const std::string* data = sc.file("mic", "wav", error);
    if (!data || !ParseMicWav(wav, *data, &wav_, error)) {
        *error = "[mic] wav: " + *error;
        return false;
    }
    return true;
}

int16_t MicSource::sample(uint64_t n) const {
    if (!wav_.empty()) return wav_[n % wav_.size()];
    if (toneHz_ == 0) return 0;
    // The phase from n modulo one second keeps it exact on long runs.
    const double phase = 2 * std::numbers::pi * double(toneHz_) * double(n % kMicRate) / kMicRate;
    return int16_t(std::lround(kToneLevel * std::sin(phase)));
}

void WriteAlsaConfig(const fs::path& root, const std::string& deviceExtra) {
    const fs::path configFile = root.string() + Microphone::kConfigBoardPath;
    const std::string library = Quoted(WS_SOUND_PLUGINS);
    fs::create_directories(configFile.parent_path());
    std::ofstream out(configFile, std::ios::trunc);
    out << "# The virtual board's sound card, written by the launcher.\n"
           "pcm_type.wsmic { lib " << library << " }\n"
           "ctl_type.wsmixer { lib " << library << " }\n"
           "pcm.plughw {\n"
           "\t@args [ CARD DEV SUBDEV ]\n"
           "\t@args.CARD { type string default \"0\" }\n"
           "\t@args.DEV { type integer default 0 }\n"
           "\t@args.SUBDEV { type integer default -1 }\n"
           "\ttype asym\n"
           "\tcapture.pcm {\n"
           "\t\ttype plug\n"
           "\t\tslave.pcm {\n"
           "\t\t\ttype wsmic\n"
           "\t\t\tfifo " << Quoted(root.string() + Microphone::kFifoBoardPath) << "\n"
        << deviceExtra
        << "\t\t}\n"
           "\t}\n"
           // Playback goes to a file, at once: the null device takes every
           // frame as it comes.
           "\tplayback.pcm {\n"
           "\t\ttype plug\n"
           "\t\tslave.pcm {\n"
           "\t\t\ttype file\n"
           "\t\t\tslave.pcm { type null }\n"
           "\t\t\tfile " << Quoted(root.string() + kSpeakerBoardPath) << "\n"
           "\t\t\tformat raw\n"
           "\t\t}\n"
           "\t}\n"
           "}\n"
           "ctl.hw {\n"
           "\t@args [ CARD ]\n"
           "\t@args.CARD { type string default \"0\" }\n"
           "\ttype wsmixer\n"
           "\tstate " << Quoted(root.string() + Microphone::kMixerBoardPath) << "\n"
           "}\n";
}

bool Microphone::open(const fs::path& root, const Scenario& sc, std::string* error) {
    if (!source_.load(sc, error)) return false;
    pauses_ = sc.spans("mic", "pause");
    const fs::path fifo = root.string() + kFifoBoardPath;
    configFile_ = root.string() + kConfigBoardPath;
    fs::create_directories(fifo.parent_path());
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        *error = fifo.string() + ": " + std::strerror(errno);
        return false;
    }
    // Read-write: opening never waits for the program, and the FIFO stays
    // open across its runs.
    fd_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        *error = fifo.string() + ": " + std::strerror(errno);
        return false;
    }
    WriteAlsaConfig(root);
    return !splitsSoundPath(configFile_.string()) || linkConfig(error);
}

namespace {
// The private link folder of the launcher's microphone (one a launcher), kept
// as plain strings so that a stop signal's handler can remove it too.
char g_linkFolder[PATH_MAX];
char g_linkFile[PATH_MAX];

void rememberLink(const std::string& folder, const std::string& link) {
    if (folder.size() >= sizeof g_linkFolder || link.size() >= sizeof g_linkFile) return;
    std::memcpy(g_linkFile, link.c_str(), link.size() + 1);
    std::memcpy(g_linkFolder, folder.c_str(), folder.size() + 1);
}
}  // namespace

void RemoveSoundConfigLink() {
    if (!g_linkFolder[0]) return;
    unlink(g_linkFile);
    rmdir(g_linkFolder);
    g_linkFolder[0] = g_linkFile[0] = '\0';
}

namespace {
// A link folder is named for the launcher that made it:
// "wsboard-alsa-<pid>-XXXXXX" in the temporary folder.
constexpr char kLinkFolderPrefix[] = "wsboard-alsa-";
constexpr char kLinkName[] = "alsa.conf";

// Where the link folders go: the temporary folder, unless the sound library
// would split its path too.
std::string linkFolderParent() {
    std::error_code ec;
    const std::string folder = fs::temp_directory_path(ec).string();
    return ec || splitsSoundPath(folder) ? "/tmp" : folder;
}

// Whether the launcher named in a link folder's name has ended (a process
// that is there, even another user's, may be it; a name without a process
// id is not one of ours).
bool makerGone(const std::string& name) {
    if (name.rfind(kLinkFolderPrefix, 0) != 0) return false;
    const char* digits = name.c_str() + std::strlen(kLinkFolderPrefix);
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || pid <= 0 || pid != long(pid_t(pid))) return false;
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// A link folder that a launcher killed outright (SIGKILL gives it no time to
// remove it) left for the configuration `config` of the root this launcher
// now holds: removed when it is ours, its maker gone, and its link leads to
// that configuration. Only the link is unlinked and the then empty folder
// removed; anything else in it keeps it.
void removeLeftLink(const fs::path& folder, const struct stat& config) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    struct stat own{}, link{}, target{};
    if (fstat(dir, &own) == 0 && own.st_uid == geteuid() &&
        fstatat(dir, kLinkName, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode) &&
        fstatat(dir, kLinkName, &target, 0) == 0 && target.st_dev == config.st_dev &&
        target.st_ino == config.st_ino && unlinkat(dir, kLinkName, 0) == 0)
        rmdir(folder.c_str());
    close(dir);
}

void removeLeftLinks(const std::string& parent, const fs::path& config) {
    struct stat target{};
    if (stat(config.c_str(), &target) != 0) return;
    std::error_code ec;
    for (auto it = fs::directory_iterator(parent, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (makerGone(it->path().filename().string())) removeLeftLink(it->path(), target);
}
}  // namespace

bool Microphone::linkConfig(std::string* error) {
    const std::string parent = linkFolderParent();
    removeLeftLinks(parent, configFile_);
    std::string folder = parent + "/" + kLinkFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(folder.data())) {
        *error = Printable(folder) + ": " + std::strerror(errno);
        return false;
    }
    const fs::path link = fs::path(folder) / kLinkName;
    rememberLink(folder, link.string());
    if (symlink(fs::absolute(configFile_).c_str(), link.c_str()) != 0) {
        *error = Printable(link.string()) + ": " + std::strerror(errno);
        return false;
    }
    configFile_ = link;
    return true;
}

Microphone::~Microphone() {
    if (fd_ >= 0) close(fd_);
    RemoveSoundConfigLink();
}

bool Microphone::paused(double t) const {
    for (const KeyPress& p : pauses_)
        if (t >= p.at && t < p.at + p.duration) return true;
    return false;
}

double Microphone::nextDue(double t) const {
    for (const KeyPress& p : pauses_)
        if (t >= p.at && t < p.at + p.duration) return p.at + p.duration;
    return double(next_ + 1) * kMicBlockSec;
}

// What the FIFO takes now, in bytes.
size_t Microphone::room() const {
    const int size = fcntl(fd_, F_GETPIPE_SZ);
    int queued = 0;
    if (size < 0 || ioctl(fd_, FIONREAD, &queued) != 0) return 0;
    return size > queued ? size_t(size - queued) : 0;
}

int Microphone::feedUntil(double t) {
    if (paused(t) || !(t >= 0)) return 0;
    // The blocks whose last sample has been spoken by t (bounded: far beyond
    // any run, and within what a double counts exactly).
    const uint64_t due = uint64_t(std::min(std::floor((t + 1e-9) / kMicBlockSec), 1e15));
    if (due <= next_) return 0;
    // At most what the FIFO takes now, the oldest first: the rest is lost, as
    // a device's samples would be, and never built (a launcher held up for
    // long, or a high time scale, owes many).
    constexpr size_t kBlockBytes = kMicBlockFrames * sizeof(int16_t);
    const uint64_t blocks = std::min<uint64_t>(due - next_, room() / kBlockBytes);
    std::vector<int16_t> samples(size_t(blocks) * kMicBlockFrames);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = source_.sample(next_ * kMicBlockFrames + i);
    next_ = due;
    if (samples.empty()) return 0;
    // One write: the device sees the blocks arrive together (after a pause,
    // all at once), and never a part of a sample.
    const ssize_t n = write(fd_, samples.data(), samples.size() * sizeof(int16_t));
    return n > 0 ? int(size_t(n) / kBlockBytes) : 0;
}

}  // namespace vboard
