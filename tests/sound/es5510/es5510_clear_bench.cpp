// What the sound program's delay-memory clear costs (host register 18 with bit 1 set, between
// samples): a guest can write it in a loop. Each iteration clears once: the memory already clear;
// one word written through the host interface first, at an address that moves across the memory;
// the reference set's echo program run for a sample first; or a sample of a program writing 160
// words 160 blocks apart first.
#include "es5510_program.h"
#include "sound/es5510/es5510.h"

#include <benchmark/benchmark.h>

using namespace es5510_test;

namespace {

enum between_clears { nothing, one_host_word, one_sample, spread_sample };

// The host's write of one delay-memory word: data 0x123400, the address's high byte last.
void host_word(es5510_dsp& dsp, uint32_t address) {
    dsp.host_write(12, 0x12);
    dsp.host_write(13, 0x34);
    dsp.host_write(17, uint8_t(address));
    dsp.host_write(16, uint8_t(address >> 8));
    dsp.host_write(15, uint8_t(address >> 16));
}

}  // namespace

// Argument: what runs between two clears (0 nothing, 1 a host word, 2 a sample of the echo, 3 a
// sample of the spread writes). A fixed count of iterations, so that an instruction count
// (callgrind) divides by it.
static void BM_Es5510ClearLoop(benchmark::State& state) {
    es5510_dsp dsp;
    dsp.start();
    dsp.reset();
    dsp.write_register(reg_memory_size, 0);
    const auto between = between_clears(state.range(0));
    if (between == spread_sample) load_spread_table_writes(dsp);
    else load_echo_program(dsp);
    dsp.write_serial(0, 0x1000);
    dsp.run_sample();   // ends halted, as between any two samples: the clear is allowed
    uint32_t address = 0;
    for (auto _ : state) {
        if (between == one_host_word) {
            host_word(dsp, address);
            address = (address + 0x9e37) & (es5510_dsp::dram_size - 1);
        } else if (between == one_sample || between == spread_sample) {
            dsp.run_sample();
        }
        dsp.host_write(18, 0x02);
        benchmark::DoNotOptimize(dsp.host_read(18));
    }
}
BENCHMARK(BM_Es5510ClearLoop)->ArgName("between")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(2000);
