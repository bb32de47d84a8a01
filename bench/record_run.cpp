#include "bench/record_run.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "board/clock.h"
#include "board/paths.h"
#include "core/global.h"
#include "core/orlin.h"
#include "recording/recstream.h"
#include "recording/writer.h"
#include "tests/unit/test_producer.h"

namespace bench {

namespace fs = std::filesystem;

Cpu CpuNow() {
    // User and system CPU of the whole process, every thread included, in seconds.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {sec(ru.ru_utime), sec(ru.ru_stime)};
}

double SecondsNow() {
    // The steady clock, so a change of the wall clock cannot bend the measure.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string BenchDir() {
    // An empty setting is no setting: the folder is emptied before each run.
    if (const char* d = std::getenv("WS_BENCH_DIR"); d && *d) return fs::absolute(d).string();
    // Unset or empty: the ws_bench_card folder beside the executable, found through
    // /proc/self/exe.
    return (fs::read_symlink("/proc/self/exe").parent_path() / "ws_bench_card").string();
}

namespace {

constexpr timeval kStart{1367921000, 0};

testprod::Producer MakeProducer(const RecordConfig& config) {
    return testprod::Producer({.pSize = 21000, .iSize = 168000, .audio = config.dual,
                               .checksums = false, .width = 1920, .height = 1088,
                               .bitrate = 6291456},
                              kStart);
}

int64_t EndUs(const RecordConfig& config) {
    // For 2 minutes: the start plus 2 * 60 * 1000000 = 120000000 microseconds.
    return board::toUs(kStart) + int64_t(config.minutes) * 60 * 1000000;
}

// The producer's own time and CPU for the run: the same frames into rings
// that are emptied behind it at once.
Spent ProducerAlone(const RecordConfig& config) {
    testprod::Producer producer = MakeProducer(config);
    const double t0 = SecondsNow();
    const Cpu cpu0 = CpuNow();
    // Both tails are moved to the head after every step, so the rings never fill and no writer is
    // needed.
    for (int64_t due = producer.nextDueUs(); due < EndUs(config); due = producer.nextDueUs()) {
        producer.produceUntil(board::fromUs(due));
        for (SHARED_BUFFER* ring : {&g_VideoBuffer, &g_AudioBuffer}) {
            ring->tail_normal.store(ring->head.load());
            ring->tail_event.store(ring->head.load());
        }
    }
    return {SecondsNow() - t0, CpuNow() - cpu0};
}

}  // namespace

Recorded RecordOnce(const RecordConfig& config, const std::string& root) {
    board::ManualClock clock(kStart);
    clock.setAutoAdvance(true);
    board::setClock(&clock);
    board::setRoot(root);
    const Cpu ring0 = CpuNow();
    std::vector<uint64_t> video(kVideoRingBytes / 8), audio(AUDIO_RING_SIZE / 8);
    auto setUpRings = [&] {
        SetupSharedBuffer(&g_VideoBuffer, video.data(), int32_t(kVideoRingBytes),
                          VIDEO_MAX_ENCODE_BYTES, RING_ALIGN_BYTE);
        SetupSharedBuffer(&g_AudioBuffer, audio.data(), AUDIO_RING_SIZE, AUDIO_MAX_ENCODE_BYTES,
                          RING_ALIGN_BYTE);
    };
    setUpRings();
    // The CPU of the ring set-up alone, returned with the producer's.
    const Cpu rings = CpuNow() - ring0;
    const Spent producing = ProducerAlone(config);
    // Set up again so the writer starts from empty rings, not from where the producer-alone pass
    // left them.
    setUpRings();
    InitGlobalData();
    OpenRecordBuffer();
    SetDefaultParameter(&g_usrcfg);
    g_usrcfg.recMode = config.dual ? 3 : 1;
    g_usrcfg.recAudio = config.dual ? 1 : 0;
    g_usrcfg.preSec = g_usrcfg.postSec = 15;
    // Each run starts from an empty card: the root is removed and only the mount and block-device
    // folders are recreated.
    fs::remove_all(root);
    fs::create_directories(root + "/media/mmcblk0p1");
    fs::create_directories(root + "/sys/block/mmcblk0");
    gbl.quit = 2;
    gbl.powerStatus = POWER_STATUS_FULL;
    gbl.file_seq_normal = gbl.file_seq_recsw = gbl.file_seq_gsnr = 1;
    testprod::Producer producer = MakeProducer(config);
    WRITER_STATE* w = WriterBegin();
    const double t0 = SecondsNow();
    const Cpu cpu0 = CpuNow();
    // Only in dual mode: a trigger one second after the start, then one every ten seconds.
    int64_t nextTrigger = board::toUs(kStart) + 1000000;
    for (int64_t due = producer.nextDueUs(); due < EndUs(config); due = producer.nextDueUs()) {
        // The clock reaches the frame's due time before the frame is produced, so the writer sees
        // the time a real run would.
        clock.advanceUs(due - board::toUs(clock.wallNow()));
        const timeval now = board::fromUs(due);
        if (config.dual && due >= nextTrigger) {
            gblSetNewTrigger(now, 0x300, 0x400, 1);
            nextTrigger += 10 * 1000000;
        }
        producer.produceUntil(now);
        // Passes until one returns 0 or less, so the writer has taken what it can before the next
        // frame.
        while (WriterPass(w) > 0) {
        }
    }
    WriterEnd(w);
    const Cpu all = CpuNow() - cpu0;
    const double seconds = SecondsNow() - t0;
    const bool failed = gbl.fatalErrorCode != 0;
    CloseRecordBuffer();
    board::setClock(nullptr);
    // A stored fatal code fails the run: -1 seconds and zero CPU.
    if (failed) return {{-1, {}}, {}};
    Cpu standIns = rings;
    standIns += producing.cpu;
    // Time and CPU of the producer alone are taken off, leaving the writer's share.
    return {{seconds - producing.seconds, all - producing.cpu}, standIns};
}

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // With an even count the median is the mean of the middle two: {1, 2, 4, 8} gives 3.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

}  // namespace bench
