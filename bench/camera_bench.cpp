// What one frame of the virtual camera costs on this machine: the capture
// picture with its frame number and the 736 x 384 preview behind it (one
// frame pair, as the capture device fills a queued buffer), and the
// statistics engine's buffer for the same frame. The camera's cost bounds
// the time scale whole-program runs can use.
#include <benchmark/benchmark.h>

#include <vector>

#include "board/h3a.h"
#include "vboard/framecode.h"
#include "vboard/scene.h"

namespace {

void BM_CameraFramePair(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint8_t> capture(size_t(w) * h * 3 / 2), preview(size_t(736) * 480 * 3 / 2);
    const vboard::SensorSettings s;
    uint32_t frame = 0;
    for (auto _ : state) {
        vboard::RenderScene(capture.data(), capture.data() + size_t(w) * h, w, w, h, {}, frame, s);
        vboard::DrawFrameCode(capture.data(), capture.data() + size_t(w) * h, w, w, frame);
        vboard::RenderScene(preview.data() + 35328, preview.data() + 35328 + 736 * 384 + 52992,
                            736, 736, 384, {}, frame, s);
        benchmark::DoNotOptimize(capture.data());
        ++frame;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frame), benchmark::Counter::kIsRate);
}

void BM_CameraStatistics(benchmark::State& state) {
    aew_configuration cfg{};
    cfg.out_format = AEW_OUT_SUM_ONLY;
    cfg.saturation_limit = 600;
    cfg.window_config = {116, 32, 32, 32, 16, 32, 8, 8};
    std::vector<uint16_t> buf(vboard::StatisticsBytes(cfg) / 2);
    uint32_t frame = 0;
    for (auto _ : state) {
        vboard::SceneStatistics(buf.data(), buf.size(), cfg, 1920, 1088, 0, 0, frame++, {});
        benchmark::DoNotOptimize(buf.data());
    }
}

}  // namespace

BENCHMARK(BM_CameraFramePair)->Args({640, 480})->Args({1920, 1088})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CameraStatistics)->Unit(benchmark::kMicrosecond);
