// The frontend's share of one game frame: the input word. The picture's upload is measured in
// picture_bench.cpp.
#include <benchmark/benchmark.h>

#include "fake_game.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "support/fe_harness.h"

static void BM_BuildInputWord(benchmark::State& state) {
    fe_bare_state(fake_game_descriptor());
    fake_clock::install();
    set_default_input_bindings();
    fe.settings.deadzone = 30;
    fake_clock::keys[34] = 1;  // coin held
    for (auto _ : state) benchmark::DoNotOptimize(build_input_word());
    fake_clock::remove();
}
BENCHMARK(BM_BuildInputWord);
