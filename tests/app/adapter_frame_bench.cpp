#include <benchmark/benchmark.h>

#include <vector>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "board/input_bits.h"
#include "refset_path.h"
#include "tests/board/support/odd_vector_base.h"

namespace {

// Frames of the reference set as the frontend asks for them: the board's frame with both CPUs,
// the audio tick and its mix, then the 16-bit conversion and the picture copy. The first
// `untimed` frames run before the clock starts, the switches of `held` held through them;
// then `prepare`, if given, sets the board up and may refuse (false, with the reason in why).
void run_reference_frames(benchmark::State& state, uint32_t held, int untimed,
                          bool (*prepare)(board_machine& m, char* why, size_t why_size) = nullptr) {
    char msg[512] = {};
    if (!ironclash_game.load_rom(IC_REFSET_ZIP, msg, sizeof msg)) {
        state.SkipWithError(msg);
        return;
    }
    std::vector<int16_t> audio(2 * 1024 + 16);
    std::vector<uint32_t> picture(320 * 224);
    char err[300] = {};
    auto frame = [&](uint32_t inputs) {
        int32_t frames = 0;
        ironclash_game.set_inputs(inputs);
        ironclash_game.run_frame(audio.data(), &frames, err, sizeof err);
        ironclash_game.get_video_frame(picture.data());
        benchmark::DoNotOptimize(picture.data());
    };
    for (int i = 0; i < untimed; ++i) frame(held);
    if (prepare && !prepare(*adapter_board(), msg, sizeof msg)) {
        state.SkipWithError(msg);
        ironclash_game.unload_game();
        return;
    }
    for (auto _ : state) frame(0);
    ironclash_game.unload_game();
}

}  // namespace

// From power-on: the light mode, whose main program waits most of every frame.
static void AdapterFrameReferenceSet(benchmark::State& state) { run_reference_frames(state, 0, 0); }
BENCHMARK(AdapterFrameReferenceSet)->Iterations(600)->Unit(benchmark::kMicrosecond);

// The busy mode (the test switch held at power-on), timed once its start-up is over: the main
// CPU working most of every frame, 224 zoomed sprites, every layer scrolled and zoomed per line.
static void AdapterFrameBusySet(benchmark::State& state) { run_reference_frames(state, input_mask(input_test), 60); }
BENCHMARK(AdapterFrameBusySet)->Iterations(600)->Unit(benchmark::kMicrosecond);

// The busy mode after its start-up with the main CPU's vector base moved to an odd address
// (tests/board/support/odd_vector_base.h): the sound driver and the video go on as in the busy
// mode, while the main CPU spends every cycle taking address errors, its stack sweeping down
// through the whole bus.
static void AdapterFrameOddVectorBase(benchmark::State& state) {
    run_reference_frames(state, input_mask(input_test), 60, move_vectors_to_odd_addresses);
}
BENCHMARK(AdapterFrameOddVectorBase)->Iterations(600)->Unit(benchmark::kMicrosecond);

// The busy mode with the main CPU's instruction cache on, as a game's start-up would turn it:
// the same frames, every instruction word now fetched through the cache.
static bool turn_the_cache_on(board_machine& m, char*, size_t) {
    m.maincpu.cacr = 1;
    return true;
}
static void AdapterFrameBusySetCacheOn(benchmark::State& state) {
    run_reference_frames(state, input_mask(input_test), 60, turn_the_cache_on);
}
BENCHMARK(AdapterFrameBusySetCacheOn)->Iterations(600)->Unit(benchmark::kMicrosecond);
