#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "refset_path.h"
#include "support/board_rig.h"

// The board's own cost per frame with nothing to run. Nothing can be taken out of the board,
// so "nothing to run" is made by what runs: the main program is one STOP that masks every
// interrupt, so the main CPU stops in its first slice and each later slice finds it stopped and
// returns at once; the sound CPU stays held in reset, which only the main program releases; and
// the effects processor stays halted by the DUART pin that holds it from power-on. What is
// left is the scheduler's slices and timers, the vertical blank with the video's render of
// cleared RAM, and the audio tick with the ES5505's frames and the mix. One iteration is one frame.
static void BoardFrameFixedCost(benchmark::State& state) {
    auto m = powered_board();
    m->roms.main_program = {
        0x00420000,   // supervisor stack pointer
        0x00000008,   // program counter
        0x4e722700,   // stop #0x2700
    };
    m->power_on();
    m->run_frame();
    if (m->maincpu.stopped != 1 || m->maincpu.pc != 0x0c || m->audiocpu_exec.suspension == 0 || !m->audio.esp_halted) {
        state.SkipWithError("the board has something to run");
        return;
    }
    for (auto _ : state) {
        m->run_frame();
        benchmark::DoNotOptimize(m->audio_out().data());
    }
    state.counters["frames"] = double(m->frame_counter);
}
BENCHMARK(BoardFrameFixedCost)->Iterations(600)->Unit(benchmark::kMicrosecond);

// The whole reference set: the main program's busy scene, the sound driver with its voices, the
// effects processor and the volume chip, from power-on. Counters: frames a host second, and
// that as a multiple of the game's 58.97 frames a second (real time).
static void BoardFrameReferenceSet(benchmark::State& state) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    if (!m->load_roms(IC_REFSET_ZIP, message)) {
        state.SkipWithError(message.c_str());
        return;
    }
    m->power_on();
    // Into the tune: the driver takes "play" at vertical blank 60.
    for (int f = 0; f < 90; ++f) m->run_frame();
    for (auto _ : state) {
        m->run_frame();
        benchmark::DoNotOptimize(m->audio_out().data());
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["times_real_time"] =
        benchmark::Counter(double(state.iterations()) / 58.97, benchmark::Counter::kIsRate);
}
BENCHMARK(BoardFrameReferenceSet)->Iterations(600)->Unit(benchmark::kMicrosecond);
