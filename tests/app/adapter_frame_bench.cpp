#include <benchmark/benchmark.h>

#include <vector>

#include "app/game_adapter.h"
#include "refset_path.h"

// One game frame of the reference set as the frontend asks for it: the board's frame with both
// CPUs, the audio tick and its mix, then the 16-bit conversion and the picture copy.
static void AdapterFrameReferenceSet(benchmark::State& state) {
    char msg[512] = {};
    if (!ironclash_game.load_rom(IC_REFSET_ZIP, msg, sizeof msg)) {
        state.SkipWithError(msg);
        return;
    }
    std::vector<int16_t> audio(2 * 1024 + 16);
    std::vector<uint32_t> picture(320 * 224);
    char err[300] = {};
    for (auto _ : state) {
        int32_t frames = 0;
        ironclash_game.set_inputs(0);
        ironclash_game.run_frame(audio.data(), &frames, err, sizeof err);
        ironclash_game.get_video_frame(picture.data());
        benchmark::DoNotOptimize(picture.data());
    }
    ironclash_game.unload_game();
}
BENCHMARK(AdapterFrameReferenceSet)->Iterations(600)->Unit(benchmark::kMicrosecond);
