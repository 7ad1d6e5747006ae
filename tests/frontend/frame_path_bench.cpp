// The frontend's share of one game frame: the input word and the picture's colour mapping.
#include <benchmark/benchmark.h>

#include <vector>

#include "fake_game.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/picture.h"
#include "support/fe_harness.h"

static void BM_UploadPicture(benchmark::State& state) {
    fe_bare_state(fake_game_descriptor());
    std::vector<uint32_t> frame(320 * 224), display(320 * 224);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = static_cast<uint32_t>(i * 2654435761u);
    fe.frame_pixels = frame.data();
    fe.display_pixels = display.data();
    fe.settings.brightness = 120;
    fe.settings.gamma = 140;
    fe.colour_table_dirty = 1;
    for (auto _ : state) {
        upload_picture();  // no texture: the mapping alone
        benchmark::DoNotOptimize(display.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_UploadPicture);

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
