// run_sample's cost per instruction step, through the code written for the program's steps, through
// the decoded step, and with the plain steps that take every word apart: the reference set's
// short echo program, a program of 159 mixed operations, memory accesses and operand routes
// closed by END, and one of 160 such words without END, which runs every word of the program
// memory.
#include "es5510_program.h"
#include "sound/es5510/es5510.h"

#include <benchmark/benchmark.h>

using namespace es5510_test;

namespace {

enum program_kind { echo_program, mixed_with_end, mixed_full };

// Words the program runs each sample.
unsigned load(es5510_dsp& dsp, program_kind kind) {
    dsp.write_register(reg_memory_size, 0);
    if (kind == echo_program) {
        load_echo_program(dsp);
        return 7;
    }
    dsp.write_register(reg_delay_length, 0x3fff);
    dsp.write_register(246, 0x4000);
    dsp.write_register(247, 0x8000);
    // Registers 0-159 hold each instruction's memory offset, the rest signal values.
    for (unsigned r = 0; r < 160; ++r) dsp.write_register(uint8_t(r), (r * 0x1d3u) & 0x3fff);
    for (unsigned r = 160; r < 192; ++r) dsp.write_register(uint8_t(r), r * 0x2f1d3u);
    const unsigned ram_ops[] = {read_delay, write_delay, read_table_a, read_delay, read_table_b,
                                read_delay_dump, write_delay, read_io};
    const unsigned words = kind == mixed_with_end ? 159 : 160;
    for (unsigned k = 0; k < words; ++k) {
        insn i;
        i.ram = ram_ops[k % 8];
        i.acc = (k / 3) & 1;
        i.cond = k % 7 == 3;
        i.mux = (k * 5) % 16;
        i.op = k % 15;
        i.a = 160 + k % 30;
        i.b = k % 11 == 0 ? serial_in0 : 160 + (k * 7) % 32;
        i.x = k % 13 == 0 ? serial_out6 : 160 + (k * 3) % 32;
        i.y = 160 + (k * 11) % 32;
        store_word(dsp, uint8_t(k), encode(i));
    }
    if (kind == mixed_with_end) store_word(dsp, 159, encode({.op = END}));
    dsp.write_register(reg_cmr, 0x0c);
    return es5510_dsp::program_size;
}

}  // namespace

// Arguments: the program (0 echo, 1 mixed with END, 2 mixed without END); the path, 2 for the
// written code, 1 for the decoded step, 0 for the plain steps.
static void BM_Es5510RunSample(benchmark::State& state) {
    es5510_dsp dsp;
    dsp.start();
    dsp.reset();
    dsp.decoded_programs = state.range(1) != 0;
    dsp.written_code = state.range(1) == 2;
    const unsigned steps = load(dsp, program_kind(state.range(0)));
    int16_t in = 0;
    for (auto _ : state) {
        dsp.write_serial(0, in);
        in = int16_t(in + 97);
        dsp.run_sample();
        benchmark::DoNotOptimize(dsp.read_serial(6));
    }
    state.counters["ns_per_step"] = benchmark::Counter(
        double(state.iterations()) * steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Es5510RunSample)->ArgNames({"program", "path"})->ArgsProduct({{0, 1, 2}, {2, 1, 0}});

// A sound program that rewrites one word of the mixed program before every sample, through the
// host interface, as a guest may: the word's registers change each time, its position moves.
// Arguments as above; the cost is per sample.
static void BM_Es5510RewrittenProgram(benchmark::State& state) {
    es5510_dsp dsp;
    dsp.start();
    dsp.reset();
    dsp.decoded_programs = state.range(1) != 0;
    dsp.written_code = state.range(1) == 2;
    load(dsp, program_kind(state.range(0)));
    const unsigned words = state.range(0) == echo_program ? 6 : 159;
    unsigned n = 0;
    int16_t in = 0;
    for (auto _ : state) {
        store_word(dsp, uint8_t(n % words), encode({.ram = read_delay, .op = ADD, .a = 160 + n % 32, .b = 161}));
        ++n;
        dsp.write_serial(0, in);
        in = int16_t(in + 97);
        dsp.run_sample();
        benchmark::DoNotOptimize(dsp.read_serial(6));
    }
}
BENCHMARK(BM_Es5510RewrittenProgram)->ArgNames({"program", "path"})->ArgsProduct({{0, 1}, {2, 1, 0}});
