// Encoder frames per second on this machine, for sizing the time scale the
// virtual board can run at: x264 (and the fake, for comparison) at the
// recorder's smallest and largest sizes, one forced IDR per second as the
// capture thread asks for.
#include <benchmark/benchmark.h>

#include <vector>

#include "kit/host.h"
#include "tests/unit/venc_harness.h"

namespace {

void EncodeFrames(benchmark::State& state, kit::VideoBackend backend) {
    const int w = int(state.range(0)), h = int(state.range(1)), bitRate = int(state.range(2));
    constexpr int kFps = 30;
    kit::resetHost();
    kit::setVideoBackend(backend);
    std::vector<std::vector<uint8_t>> frames(kFps);
    for (int i = 0; i < kFps; ++i) testing_venc::MakeFrame(frames[size_t(i)], w, h, i);
    testing_venc::Encoder enc(w, h, kFps, bitRate);
    if (!enc.ok()) {
        state.SkipWithError("no encoder");
        return;
    }
    int64_t n = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const bool forced = n % kFps == 0;
        if (forced) enc.setParams(IVIDEO_IDR_FRAME, bitRate);
        VIDENC1_OutArgs out{};
        if (enc.encode(frames[size_t(n % kFps)], out) != XDM_EOK) {
            state.SkipWithError("encoding failed");
            break;
        }
        if (forced) enc.setParams(IVIDEO_NA_FRAME, bitRate);
        bytes += out.bytesGenerated;
        ++n;
    }
    state.SetItemsProcessed(n);
    state.counters["fps"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    state.counters["kbit/s@30"] = n ? double(bytes) * 8 * kFps / double(n) / 1000 : 0;
}

void BM_X264(benchmark::State& state) { EncodeFrames(state, kit::VideoBackend::X264); }
void BM_Fake(benchmark::State& state) { EncodeFrames(state, kit::VideoBackend::Fake); }

}  // namespace

BENCHMARK(BM_X264)->Args({640, 480, 2000000})->Args({1920, 1088, 8388608})->UseRealTime();
BENCHMARK(BM_Fake)->Args({640, 480, 2000000})->Args({1920, 1088, 8388608})->UseRealTime();
