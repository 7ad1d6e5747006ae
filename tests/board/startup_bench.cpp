/*
 * Times a board's start with Google Benchmark in three separate cases: building a board with its
 * ROM set, a first power-on, and a power-on after frames have run.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "board/board_machine.h"
#include "refset_path.h"

// What starting the game costs: building the board and loading the reference set, powering it
// on, and the power-on again that a game reset is.
static void BoardLoadRomSet(benchmark::State& state) {
    for (auto _ : state) {
        auto m = std::make_unique<board_machine>();
        std::string message;
        if (!m->load_roms(IC_REFSET_ZIP, message)) {
            state.SkipWithError(message.c_str());
            return;
        }
        benchmark::DoNotOptimize(m.get());
    }
}
BENCHMARK(BoardLoadRomSet)->Unit(benchmark::kMillisecond);

// Each pass needs a board that has never been powered on, so building, loading and destroying it
// happen while the clock is paused.
static void BoardPowerOn(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<board_machine>();
        std::string message;
        m->load_roms(IC_REFSET_ZIP, message);
        state.ResumeTiming();
        m->power_on();
        benchmark::DoNotOptimize(m.get());
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BoardPowerOn)->Unit(benchmark::kMillisecond);

static void BoardReset(benchmark::State& state) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    m->load_roms(IC_REFSET_ZIP, message);
    m->power_on();
    // Ten frames move the machine past its power-on state before timing; later passes power on
    // again without frames between them.
    for (int i = 0; i < 10; ++i) m->run_frame();
    for (auto _ : state) {
        m->power_on();
        benchmark::DoNotOptimize(m.get());
    }
}
BENCHMARK(BoardReset)->Unit(benchmark::kMillisecond);
