#include <benchmark/benchmark.h>

#include <string>
#include <chrono>
#include <vector>

#include "app/game_adapter.h"
#include "frontend/frontend_state.h"
#include "frontend/rewind.h"
#include "refset_path.h"

// What rewind costs the frames on the reference set's real board state: one iteration is one
// capture and the three frames after it (rewind_capture, then rewind_continue three times), as the
// game step calls them. Reported: the whole capture (the iteration time), and what each of the four
// frames paid on average (frame0_ms is the capturing frame).
static void RewindCaptureReferenceSet(benchmark::State& state) {
    char msg[512] = {};
    if (!ironclash_game.load_rom(IC_REFSET_ZIP, msg, sizeof msg)) {
        state.SkipWithError(msg);
        return;
    }
    std::vector<int16_t> audio(2 * 1024 + 16);
    char err[300] = {};
    for (int i = 0; i < 60; ++i) {
        int32_t frames = 0;
        ironclash_game.run_frame(audio.data(), &frames, err, sizeof err);
    }
    clear_frontend_state();
    fe.descriptor = ironclash_game;
    fe.game = &fe.descriptor;
    fe.settings.rewind = 1;
    fe.settings.rewind_mb = 64;
    reset_rewind();
    using clock = std::chrono::steady_clock;
    double frame_ms[4] = {};
    for (auto _ : state) {
        for (int f = 0; f < 4; ++f) {
            const auto t0 = clock::now();
            if (f == 0)
                rewind_capture();
            else
                rewind_continue();
            frame_ms[f] += std::chrono::duration<double, std::milli>(clock::now() - t0).count();
        }
    }
    rewind_finish_capture();
    for (int f = 0; f < 4; ++f)
        state.counters["frame" + std::to_string(f) + "_ms"] = frame_ms[f] / double(state.iterations());
    state.counters["entries"] = fe.rewind.count;
    free_rewind();
    ironclash_game.unload_game();
}
BENCHMARK(RewindCaptureReferenceSet)->Unit(benchmark::kMillisecond);
