#include <benchmark/benchmark.h>

#include "support/board_rig.h"

// The board's own cost per frame with nothing to run: timers, slices, the audio tick and its
// mix, the vertical blank. One iteration is one frame.
static void BoardFrameFixedCost(benchmark::State& state) {
    auto m = powered_board();
    for (auto _ : state) {
        m->run_frame();
        benchmark::DoNotOptimize(m->audio_out().data());
    }
    state.counters["frames"] = double(m->frame_counter);
}
BENCHMARK(BoardFrameFixedCost)->Iterations(600)->Unit(benchmark::kMicrosecond);
