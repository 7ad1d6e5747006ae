#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/game_with_ring.h"

namespace {

std::vector<int16_t> audio(2 * 1024 + 16);

void run_game_frame() {
    char err[300] = {};
    int32_t frames = 0;
    ironclash_game.run_frame(audio.data(), &frames, err, sizeof err);
}

}  // namespace

// What rewind costs the frames on the reference set's real board state: one iteration is one
// capture and the three frames after it (rewind_capture, then rewind_continue three times), as the
// game step calls them. With range(0) = 1 the game runs a frame before each of the four calls, as
// it does while playing (the frames are not timed); with 0 every capture takes the same state.
// Reported: the whole capture (the iteration time), and what each of the four frames paid on
// average (frame0_ms is the capturing frame), and the mean size of an entry.
static void RewindCaptureReferenceSet(benchmark::State& state) {
    const bool playing = state.range(0) != 0;
    char msg[512] = {};
    if (!load_reference_set_with_ring(msg, sizeof msg)) {
        state.SkipWithError(msg);
        return;
    }
    for (int i = 0; i < 60; ++i) run_game_frame();
    using clock = std::chrono::steady_clock;
    double frame_ms[4] = {};
    for (auto _ : state) {
        double iteration_ms = 0;
        for (int f = 0; f < 4; ++f) {
            if (playing) run_game_frame();
            const auto t0 = clock::now();
            if (f == 0)
                rewind_capture();
            else
                rewind_continue();
            const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
            frame_ms[f] += ms;
            iteration_ms += ms;
        }
        state.SetIterationTime(iteration_ms / 1000);
    }
    rewind_finish_capture();
    for (int f = 0; f < 4; ++f)
        state.counters["frame" + std::to_string(f) + "_ms"] = frame_ms[f] / double(state.iterations());
    state.counters["entries"] = fe.rewind.count;
    state.counters["entry_kb"] = fe.rewind.count ? double(fe.rewind.bytes_used) / fe.rewind.count / 1024 : 0;
    free_rewind();
    ironclash_game.unload_game();
}
BENCHMARK(RewindCaptureReferenceSet)->ArgName("playing")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
