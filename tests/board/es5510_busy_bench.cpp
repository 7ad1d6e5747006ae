// run_sample's cost per instruction step on the reference set's busy effects program: the
// 160-word reverb the sound driver loads in its busy mode, taken from a board that has run its
// start-up, then run alone with a signal on all six inputs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "board/board_machine.h"
#include "refset_path.h"
#include "sound/es5510.h"

// Argument: 2 for the planned steps, 1 for the decoded step, 0 for the plain steps.
static void BM_Es5510BusyProgram(benchmark::State& state) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    if (!m->load_roms(IC_REFSET_ZIP, message)) {
        state.SkipWithError(message.c_str());
        return;
    }
    m->power_on();
    m->shared_ram[5] = 0x42;   // the busy mode, as the main program asks for it
    for (int f = 0; f < 5; ++f) m->run_frame();
    if (m->audio.esp_halted || (m->esp.program[159] >> 12 & 15) != 15) {
        state.SkipWithError("the busy effects program was not loaded");
        return;
    }
    es5510_dsp dsp = m->esp;
    m.reset();
    dsp.decoded_programs = state.range(0) != 0;
    dsp.planned_steps = state.range(0) == 2;
    int16_t in = 0;
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i) dsp.write_serial(i, int16_t(in + 1000 * i));
        in = int16_t(in + 97);
        dsp.run_sample();
        benchmark::DoNotOptimize(dsp.read_serial(6));
    }
    state.counters["ns_per_step"] = benchmark::Counter(double(state.iterations()) * es5510_dsp::program_size,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Es5510BusyProgram)->ArgName("path")->Arg(2)->Arg(1)->Arg(0);
