#include <benchmark/benchmark.h>

#include "support/trace_bus.h"

namespace {

uint8_t ram[1u << 24];
uint32_t bench_read(uint32_t a, uint32_t) {
    return uint32_t(ram[a]) << 24 | ram[a + 1] << 16 | ram[a + 2] << 8 | ram[a + 3];
}
uint32_t bench_program(uint32_t a) { return bench_read(a, 0xffffffff); }
void bench_write(uint32_t, uint32_t, uint32_t) {}

// The dispatch loop over a long run of 4-cycle instructions (TRAPV with V clear), with the
// cache off and on.
void run_loop(benchmark::State& state) {
    for (uint32_t a = 0; a < 0x100000; a += 2) {
        ram[a] = 0x4e;
        ram[a + 1] = 0x76;
    }
    ram[0] = 0; ram[1] = 0; ram[2] = 0x80; ram[3] = 0;   // SSP
    ram[4] = 0; ram[5] = 0; ram[6] = 0x10; ram[7] = 0;   // PC 0x1000
    tessel_core c;
    c.bus_read = bench_read;
    c.bus_write = bench_write;
    c.bus_program_read = bench_program;
    c.start();
    c.reset();
    c.icount = 4;
    c.run();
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
