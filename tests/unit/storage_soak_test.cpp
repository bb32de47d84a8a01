// Soak: the writer, the overwrite thread and the storage manager together on
// the smallest card the recorder accepts, fed by the test producer on the
// scaled clock for hours of recorder time (dual mode with audio, 720p at 30
// frames/s), with an event every few minutes. The card also holds a month of
// drive logs, so the recordings wrap around it several times.
//
// WS_SOAK_HOURS and WS_SOAK_SCALE (virtual seconds per real second) change
// the run: by default 3 hours at 100. The bytes a real second asks of the
// writer (bit rate x scale) are kept to what a host whose cores are all
// busy several times over still writes. The card lives in /dev/shm when it
// has room (no disk writes), else beside the board root.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "board/cardfs.h"
#include "recording/overwrite.h"
#include "recording/storagemgr.h"
#include "tests/unit/writer_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr long long kCardKiB = 3500000;     // the smallest card start-up accepts
constexpr int kLogFiles = 744;              // a month of hourly drive logs
constexpr uint64_t kLogBytes = 0x4D800000;  // their quota (1240 MiB)
constexpr int kEventEverySec = 180;
constexpr int64_t kRingBytes = 128 * 1024 * 1024;  // about 2.8 virtual minutes of frames
// The recording: a bit rate and picture size of the recorder's tables at 30
// frames/s. The sanitizer builds, whose threads run several times slower,
// run a lighter, shorter one on a fuller card (a file a PC left on it), so
// that it still wraps around while they keep up beside other tests.
struct SoakRun {
    double hours, scale;
    uint32_t bitrate;
    int width, height;
    uint64_t otherBytes;
};
#ifdef WS_SANITIZED
constexpr SoakRun kDefaultRun{0.4, 60, 0x150000, 640, 480, 1230 * kMiB};
#else
constexpr SoakRun kDefaultRun{3, 100, 0x326000, 1280, 720, 0};
#endif

double EnvNumber(const char* name, double def) {
    const char* v = std::getenv(name);
    return v && std::atof(v) > 0 ? std::atof(v) : def;
}

// The payload counter of a frame (the header the test producer writes).
bool FrameCounter(int fd, const mdcheck::FrameRecord& f, uint32_t* counter) {
    uint32_t head[4];
    if (f.frameSize < sizeof head || pread(fd, head, sizeof head, f.frameOffset) != sizeof head)
        return false;
    if (head[0] != testprod::kMagic || head[1] != testprod::VIDEO || head[3] != f.frameSize)
        return false;
    *counter = head[2];
    return true;
}

class StorageSoakTest : public WriterFixture {
protected:
    void SetUp() override {
        WriterFixture::SetUp();
        ResetStorageManager();
        ring_.assign(size_t(kRingBytes) / 8, 0);
        SetupSharedBuffer(&g_VideoBuffer, ring_.data(), int32_t(kRingBytes), VIDEO_MAX_ENCODE_BYTES,
                          RING_ALIGN_BYTE);
        for (const char* d : {"normal", "recsw", "gsnr", "log", "config", "software"})
            fs::create_directories(host(std::string("/media/mmcblk0p1/") + d));
        write("/board.ini", "[card]\nsize_kib = " + std::to_string(kCardKiB) + "\n");
        write("/version", "WS-soak\n");
        // The drive logs: their size counts on the card, but they take no
        // room on the host.
        for (int i = 0; i < kLogFiles; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/media/mmcblk0p1/log/%010d_201304%02d_%02d0000.log",
                          i + 1, 6 + i / 24, i % 24);
            std::ofstream(host(name)).close();
            fs::resize_file(host(name), kLogBytes / kLogFiles);
        }
        if (kDefaultRun.otherBytes) {
            std::ofstream(host("/media/mmcblk0p1/backup.img")).close();
            fs::resize_file(host("/media/mmcblk0p1/backup.img"), kDefaultRun.otherBytes);
        }
        g_usrcfg.recMode = 3;
        g_usrcfg.recAudio = 1;
        g_usrcfg.normalOverwrite = g_usrcfg.recswOverwrite = g_usrcfg.gsnrOverwrite = 1;
        g_usrcfg.useTriggerEvent = 1;
        g_usrcfg.resolution = kDefaultRun.width == 1280 ? 3 : 2;
        g_usrcfg.fps = 30;
        g_usrcfg.logSavingHour = 744;
    }
    // Sequence numbers of the recording files of a folder.
    std::set<int> seqsOf(const std::string& folder) const {
        std::set<int> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(host("/media/mmcblk0p1/" + folder), ec), end;
             !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename();
            if (n.size() == 30 && (n.ends_with(".mdt") || n.ends_with(".mdx")))
                out.insert(std::stoi(n.substr(0, 10)));
        }
        return out;
    }

    static bool unbroken(const std::set<int>& s) {
        return s.empty() || *s.rbegin() - *s.begin() + 1 == int(s.size());
    }

    std::vector<uint64_t> ring_;
    std::string memCard_;
};

TEST_F(StorageSoakTest, HoursOfRecordingWrapAroundASmallCard) {
    const double hours = EnvNumber("WS_SOAK_HOURS", kDefaultRun.hours);
    const double scale = EnvNumber("WS_SOAK_SCALE", kDefaultRun.scale);
    const auto realStart = std::chrono::steady_clock::now();
    board::ScaledClock scaled(At(10, 3, 20), scale);
    board::setClock(&scaled);
    gbl.powerStatus = POWER_STATUS_FULL;

    pthread_t writer, overwrite;
    WRITER_CTX ctx;
    ctx.bRunning = 1;
    ASSERT_EQ(pthread_create(&overwrite, nullptr, overwriteThread, nullptr), 0);
    const int passes = g_cnt_writer.load();
    ASSERT_EQ(pthread_create(&writer, nullptr, writerThread, &ctx), 0);
    while (g_cnt_writer.load() == passes) std::this_thread::yield();
    const timeval start = now();
    // One I-frame a second, about 8 P-frames in size.
    const int pSize = int(kDefaultRun.bitrate / 8 / 37);
    const testprod::Config rate{.pSize = pSize,
                                .iSize = 8 * pSize,
                                .audio = true,
                                .checksums = false,
                                .width = kDefaultRun.width,
                                .height = kDefaultRun.height,
                                .bitrate = kDefaultRun.bitrate};
    producer_ = std::make_unique<testprod::Producer>(rate, timeval{start.tv_sec + 1, 0});
    std::atomic<bool> stopProducer{false};
    std::thread producer([&] { producer_->run(stopProducer); });

    // Watches the card while the recorder runs: free space every 5 s, and
    // every 30 s that each folder holds one unbroken run of sequence
    // numbers (the oldest went first) within its count.
    const long endSec = start.tv_sec + long(hours * 3600);
    uint64_t lowestFree = UINT64_MAX;
    int events = 0, seqBreaks = 0, overCount = 0;
    for (long sec = start.tv_sec + 5; sec < endSec; sec += 5) {
        const timeval t{sec, 0};
        const int64_t wait = board::toUs(t) - board::toUs(now());
        if (wait > 0) ws_usleep(wait);
        uint64_t total = 0, avail = 0;
        if (board::CardStatfs("/media/mmcblk0p1", &total, &avail) == 0)
            lowestFree = std::min(lowestFree, avail);
        if ((sec - start.tv_sec) % kEventEverySec == 90) {
            // The sensors post with the time they read, into an empty slot.
            const bool key = ++events % 2 == 0;
            if (!gblCheckNewTrigger())
                gblSetNewTrigger(now(), key ? 0x300 : 0x200, key ? 0x400 : 64, 1);
        }
        if ((sec - start.tv_sec) % 30 != 0) continue;
        for (const char* folder : {"normal", "recsw", "gsnr"}) {
            const std::set<int> s = seqsOf(folder);
            if (!unbroken(s)) {
                ++seqBreaks;
                ADD_FAILURE() << folder << " holds a broken run of recordings at +"
                              << sec - start.tv_sec;
            }
            // An event pair over the limit lasts until the check its closing asks for.
            if (std::string(folder) != "normal" && s.size() > size_t(DUAL_EVENT_MAX_FILES / 2 + 1))
                ++overCount;
        }
        if (gbl.fatalErrorCode != 0) {
            ADD_FAILURE() << "recording stopped at +" << sec - start.tv_sec;
            break;
        }
    }

    stopProducer = true;
    producer.join();
    // The writer takes what the ring still holds before it stops.
    for (int i = 0; i < 60000 && GetCurTail(&g_VideoBuffer, REC_NORMAL); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ctx.bRunning = 0;
    pthread_join(writer, nullptr);
    gblSetShutdown(1);
    pthread_join(overwrite, nullptr);
    const timeval end = now();
    board::setClock(&clock_);
    // The check the last closed event recording asked for.
    SetDiskSize();
    DoOverwrite();

    EXPECT_EQ(gbl.fatalErrorCode, 0);
    EXPECT_EQ(gbl.nonFatalErrorCode, 0) << "the card never ran full";
    EXPECT_EQ(seqBreaks, 0);
    for (const char* folder : {"normal", "recsw", "gsnr"})
        EXPECT_TRUE(unbroken(seqsOf(folder))) << folder;
    EXPECT_EQ(overCount, 0);

    // Every file left is whole; the normal recordings hold every frame the
    // ring took from the oldest one left on to the last, each once; no file
    // is larger than a five-minute recording.
    std::map<std::string, size_t> filesLeft;
    uint64_t largest = 0;
    std::vector<int64_t> normalFrames;
    for (const char* folder : {"normal", "recsw", "gsnr"}) {
        for (const mdcheck::Recording& rec :
             mdcheck::CheckTree(host(std::string("/media/mmcblk0p1/") + folder))) {
            EXPECT_TRUE(rec.complete()) << rec.summary();
            filesLeft[folder] += 2;
            largest = std::max<uint64_t>(largest, fs::file_size(rec.mdtPath));
            if (std::string(folder) != "normal") continue;
            const int fd = ::open(rec.mdtPath.c_str(), O_RDONLY);
            for (const mdcheck::FrameRecord& f : rec.frames) {
                uint32_t counter = 0;
                if (f.mediaType != 1) continue;
                EXPECT_TRUE(FrameCounter(fd, f, &counter)) << rec.mdtPath << "@" << f.frameOffset;
                normalFrames.push_back(counter);
            }
            ::close(fd);
        }
    }
    ASSERT_FALSE(normalFrames.empty());
    std::vector<int64_t> taken;
    size_t dropped = 0;
    for (const testprod::Produced& p : producer_->video()) {
        if (p.dropped)
            ++dropped;
        else if (p.counter >= normalFrames.front())
            taken.push_back(p.counter);
    }
    EXPECT_EQ(normalFrames, taken) << "no frame lost or doubled, recording to the end";
    EXPECT_LT(dropped, producer_->video().size() / 100) << "the writer kept up";
    EXPECT_LE(filesLeft["recsw"], size_t(DUAL_EVENT_MAX_FILES));
    EXPECT_LE(filesLeft["gsnr"], size_t(DUAL_EVENT_MAX_FILES));
    EXPECT_LE(largest, uint64_t(5 * 60 + 5) * kDefaultRun.bitrate / 8 * 2)
        << "a five-minute recording";
    // Free space stays above the reserve but for what is written between two
    // checks, less than one recording.
    EXPECT_GE(lowestFree + largest, NORMAL_RESERVE_BYTES);

    const double virtualHours = double(end.tv_sec - start.tv_sec) / 3600;
    const double realSec =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    std::printf(
        "soak: %.2f virtual hours in %.0f real seconds (scale %.0f), %zu of %zu frames "
        "dropped by the ring\n",
        virtualHours, realSec, scale, dropped, producer_->video().size());
    const struct {
        const char* name;
        unsigned written;
    } folders[] = {{"normal", gbl.file_seq_normal - 1},
                   {"recsw", gbl.file_seq_recsw - 1},
                   {"gsnr", gbl.file_seq_gsnr - 1}};
    for (const auto& f : folders)
        std::printf("soak: %-6s %4u recordings written, %4zu removed, %3zu files left\n", f.name,
                    f.written, f.written - filesLeft[f.name] / 2, filesLeft[f.name]);
    std::printf("soak: lowest free space %llu MiB (reserve %llu MiB, largest file %llu MiB)\n",
                static_cast<unsigned long long>(lowestFree / kMiB),
                static_cast<unsigned long long>(NORMAL_RESERVE_BYTES / kMiB),
                static_cast<unsigned long long>(largest / kMiB));
}

}  // namespace
