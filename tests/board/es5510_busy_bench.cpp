// run_sample's cost per instruction step on the reference set's busy effects program: the
// 160-word reverb the sound driver loads in its busy mode, taken from a board that has run its
// start-up, then run alone with a signal on all six inputs; and the same program in the shapes a
// hostile guest gives it (every word reading the accumulator and the condition codes, a word
// rewritten through the host interface every sample or every 17 samples).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "board/board_machine.h"
#include "refset_path.h"
#include "sound/es5510/es5510.h"
#include "tests/sound/es5510/es5510_program.h"

namespace {

// The chip with the busy program loaded, from a board's start-up; empty (and the state skipped)
// when the reference set or the program is missing.
std::optional<es5510_dsp> busy_chip(benchmark::State& state) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    if (!m->load_roms(IC_REFSET_ZIP, message)) {
        state.SkipWithError(message.c_str());
        return std::nullopt;
    }
    m->power_on();
    m->shared_ram[5] = 0x42;   // the busy mode, as the main program asks for it
    for (int f = 0; f < 5; ++f) m->run_frame();
    if (m->audio.esp_halted || (m->esp.program_memory()[159] >> 12 & 15) != 15) {
        state.SkipWithError("the busy effects program was not loaded");
        return std::nullopt;
    }
    return m->esp;
}

// The program run as loaded for a while before anything is counted, as a program a game loads runs
// for a long time: its code is written here, once (apart, so that an instruction count of
// run_samples leaves it out).
[[gnu::noinline]] void settle(es5510_dsp& dsp) {
    for (int sample = 0; sample < 128; ++sample) {
        for (int i = 0; i < 6; ++i) dsp.write_serial(i, int16_t(sample * 31 + 1000 * i));
        dsp.run_sample();
    }
}

// Runs a sample an iteration, with a signal on all six inputs; with rewrite_every, one word
// (moving through the program) is rewritten through the host interface, its B register changed,
// before every rewrite_every-th sample; with end_every, word 100 is made END and back in turn
// before every sample. The counter is per step.
void run_samples(benchmark::State& state, es5510_dsp& dsp, unsigned rewrite_every, bool end_every = false,
                 uint64_t rewritten_bits = uint64_t(1) << 24) {
    unsigned sample = 0, n = 0;
    int16_t in = 0;
    const uint64_t word_100 = dsp.program_memory()[100];
    settle(dsp);
    for (auto _ : state) {
        if (rewrite_every != 0 && sample++ % rewrite_every == 0) {
            const uint8_t at = uint8_t(n++ % 159);
            const uint64_t word = dsp.program_memory()[at];
            es5510_test::store_word(dsp, at, word ^ rewritten_bits);
        }
        if (end_every) es5510_test::store_word(dsp, 100, n++ % 2 ? word_100 : uint64_t(es5510::END) << 12);
        for (int i = 0; i < 6; ++i) dsp.write_serial(i, int16_t(in + 1000 * i));
        in = int16_t(in + 97);
        dsp.run_sample();
        benchmark::DoNotOptimize(dsp.read_serial(6));
    }
    state.counters["ns_per_step"] = benchmark::Counter(double(state.iterations()) * es5510_dsp::program_size,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// Argument: 2 for the written code, 1 for the decoded step, 0 for the plain steps.
static void BM_Es5510BusyProgram(benchmark::State& state) {
    std::optional<es5510_dsp> chip = busy_chip(state);
    if (!chip) return;
    chip->decoded_programs = state.range(0) != 0;
    chip->written_code = state.range(0) == 2;
    run_samples(state, *chip, 0);
}
BENCHMARK(BM_Es5510BusyProgram)->ArgName("path")->Arg(2)->Arg(1)->Arg(0);

// The busy program's 160 steps a sample as a hostile guest shapes it. Argument: 0 the program as
// loaded; 1 every word's MAC reading the accumulator's high half and the condition codes
// (registers 243 and 250) and its ALU's B the accumulator's low half, so that most MACs write the
// accumulator; 2 one word rewritten through the host interface before every sample; 3 the same
// every 17 samples; 4 every word's MAC Y reading an accumulator half and its ALU's B the codes;
// 5 word 100 made END and back before every sample, so that the sample's end moves each time;
// 6 as 2, the word made conditional or not instead; 7 words 1 to 79 made conditional before the
// program settles and left so, the bits kind 6 has halfway through a round; 8 the same bits
// reached as kind 6 reaches them, a turn at a time, and left so.
// Callgrind's instruction count of run_sample under run_samples divided by the steps gives
// instructions per step, the rewrites' code writing included, settle's first code not.
// One run of a fixed count of samples (the 15,873 of a frame at the ES5505's fewest voices), so that
// the figure is the same however loaded the host is: left to the library, a loaded host gets more
// short runs, and each pays again for the code a rewritten program's other forms first need.
static void BM_Es5510ProgramKinds(benchmark::State& state) {
    std::optional<es5510_dsp> chip = busy_chip(state);
    if (!chip) return;
    es5510_dsp& dsp = *chip;
    const int kind = int(state.range(0));
    if (kind == 7)
        for (uint8_t k = 1; k < 80; ++k) es5510_test::store_word(dsp, k, dsp.program_memory()[k] ^ 0x80);
    if (kind == 8) {
        // As kind 6 turns them, a sample after each: every word made conditional, then word 0 and
        // words 80 up back again.
        const auto turn = [&](uint8_t k) {
            es5510_test::store_word(dsp, k, dsp.program_memory()[k] ^ 0x80);
            for (int i = 0; i < 6; ++i) dsp.write_serial(i, int16_t(k * 7 + 1000 * i));
            dsp.run_sample();
        };
        for (uint8_t k = 0; k < 159; ++k) turn(k);
        turn(0);
        for (uint8_t k = 80; k < 159; ++k) turn(k);
    }
    if (kind == 1 || kind == 4) {
        for (uint8_t k = 0; k < 159; ++k) {
            uint64_t word = dsp.program_memory()[k];
            if (kind == 1) {
                word = (word & ~(uint64_t(0xffff) << 32)) | uint64_t(243) << 32 | uint64_t(250) << 40;
                word = (word & ~(uint64_t(0xff) << 24)) | uint64_t(242) << 24;
            } else {
                word = (word & ~(uint64_t(0xff) << 40)) | uint64_t(242 + k % 2) << 40;
                word = (word & ~(uint64_t(0xff) << 24)) | uint64_t(250) << 24;
            }
            es5510_test::store_word(dsp, k, word);
        }
    }
    run_samples(state, dsp, kind == 2 || kind == 6 ? 1 : kind == 3 ? 17 : 0, kind == 5,
                kind == 6 ? uint64_t(0x80) : uint64_t(1) << 24);
}
BENCHMARK(BM_Es5510ProgramKinds)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Arg(7)->Arg(8)->Iterations(15873);
