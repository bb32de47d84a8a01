// Stands in for the recording part of the program in system tests of the
// virtual board (the program's writer runs once its capture thread feeds it):
// on the program's own clock it mounts the card and runs the writer thread in
// dual mode with the test producer's video and audio, posts a record-key
// trigger after 10 virtual seconds, and after SECONDS closes the run with
// full power, as a loss of DC power does. Every card write goes through the
// virtual card, so <root>/vboard/card.fail reaches it.
//
//   writer_probe SECONDS  ->  exit status: the stored fatal error code
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "board/clock.h"
#include "core/global.h"
#include "core/orlin.h"
#include "core/sdcard.h"
#include "core/util.h"
#include "recording/recstream.h"
#include "recording/writer.h"
#include "tests/unit/test_producer.h"

namespace {

void SleepFor(double virtualSeconds) { ws_usleep(int64_t(virtualSeconds * 1e6)); }

}  // namespace

int main(int argc, char** argv) {
    board::setClockFromEnvironment();
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    InitGlobalData();
    SetDefaultParameter(&g_usrcfg);
    g_usrcfg.recMode = 3;
    g_usrcfg.recAudio = 1;
    if (_mount(STORAGE_TYPE_SD) != 0) return 100;
    std::vector<uint64_t> video(24 << 17), audio(AUDIO_RING_SIZE / 8);
    SetupSharedBuffer(&g_VideoBuffer, video.data(), int32_t(video.size() * 8),
                      VIDEO_MAX_ENCODE_BYTES, RING_ALIGN_BYTE);
    SetupSharedBuffer(&g_AudioBuffer, audio.data(), AUDIO_RING_SIZE, AUDIO_MAX_ENCODE_BYTES,
                      RING_ALIGN_BYTE);
    if (OpenRecordBuffer() != 0) return 101;
    gblSetQuit(2);
    gblSetPowerStatus(POWER_STATUS_FULL);
    gbl.file_seq_normal = gbl.file_seq_recsw = gbl.file_seq_gsnr = 1;

    WRITER_CTX ctx;
    ctx.bRunning = 1;
    pthread_t writer;
    if (pthread_create(&writer, nullptr, writerThread, &ctx) != 0) return 102;
    while (g_cnt_writer.load() == 0) std::this_thread::yield();
    timeval start;
    ws_gettimeofday(&start);
    testprod::Producer producer({.pSize = 20000, .iSize = 80000, .audio = true},
                                timeval{start.tv_sec + 1, 0});
    std::atomic<bool> stop{false};
    std::thread frames([&] { producer.run(stop); });

    SleepFor(10);
    timeval now;
    ws_gettimeofday(&now);
    gblSetNewTrigger(now, 0x300, 0x400, 1);
    SleepFor(seconds - 10);
    ws_gettimeofday(&now);
    gblSetQuitTime(now);
    gblSetQuit(1);
    SleepFor(7);
    stop = true;
    frames.join();
    ctx.bRunning = 0;
    pthread_join(writer, nullptr);
    CloseRecordBuffer();
    _umount(STORAGE_TYPE_SD);
    return gblGetFatalErrorCode();
}
