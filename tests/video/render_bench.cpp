// The whole frame render on a busy scene: four playfields and the text layer on every line,
// per-line scroll, blending in three line bands, 300 sprites of all four priority groups.
#include <benchmark/benchmark.h>

#include "support/scene_rig.h"

// Argument 1: with blending; 0: the same frame all opaque, for comparison.
void BM_VideoRenderBusyScene(benchmark::State& state) {
    scene_rig rig;
    rig.busy_scene(state.range(0) != 0);
    rig.video.render();   // first frame draws every tile
    for (auto _ : state) {
        rig.video.render();
        benchmark::DoNotOptimize(rig.video.bitmap.pixels.data());
    }
    state.counters["per_pixel"] = benchmark::Counter(320.0 * 232.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_VideoRenderBusyScene)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
