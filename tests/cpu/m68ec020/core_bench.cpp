#include <benchmark/benchmark.h>

#include "support/bench_ram.h"

namespace {

// The dispatch loop over a long run of 4-cycle instructions (TRAPV with V clear), with the
// cache off and on.
void run_loop(benchmark::State& state) {
    for (uint32_t a = 0; a < 0x100000; a += 2) {
        bench_ram[a] = 0x4e;
        bench_ram[a + 1] = 0x76;
    }
    tessel_core c;
    bench_boot(c);
    c.cacr = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        c.pc = 0x1000;
        c.icount = 4 * 100000;
        c.run();
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(run_loop)->Arg(0)->Arg(1);

void misaligned_long_reads(benchmark::State& state) {
    tessel_core c;
    c.bus_read = bench_read;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t a = 0x1001; a < 0x2001; a += 4) sum += c.read32(a);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(misaligned_long_reads);

}  // namespace
