#include <benchmark/benchmark.h>

#include <initializer_list>

#include "support/bench_ram.h"

namespace {

constexpr int instructions = 100000;

// A long run of one instruction group from 0x1000, with the cache on; `cycles` is the
// group's cost and `count` its number of instructions.
void run_group(benchmark::State& state, std::initializer_list<uint16_t> group, int count, int cycles) {
    uint32_t a = 0x1000;
    for (int n = 0; n < instructions / count; ++n)
        for (uint16_t w : group) {
            bench_ram[a] = static_cast<uint8_t>(w >> 8);
            bench_ram[a + 1] = static_cast<uint8_t>(w);
            a += 2;
        }
    tessel_core c;
    bench_boot(c);
    c.cacr = 1;
    for (auto _ : state) {
        c.pc = 0x1000;
        c.dar[8] = 0x200000;
        c.dar[9] = 0x300000;
        c.dar[15] = 0x8000;
        c.icount = cycles * (instructions / count);
        c.run();
    }
    state.SetItemsProcessed(state.iterations() * instructions);
}

void move_long_postincrement(benchmark::State& state) { run_group(state, {0x22d8}, 1, 8); }  // move.l (a0)+,(a1)+
BENCHMARK(move_long_postincrement);

// movem.l d0-d7/a0-a6,-(a7) then movem.l (a7)+,d0-d7/a0-a6 (A0 and A1 come back unchanged)
void movem_push_pop(benchmark::State& state) { run_group(state, {0x48e7, 0xfffe, 0x4cdf, 0x7fff}, 2, 64 + 68); }
BENCHMARK(movem_push_pop);

void mulu_long_64(benchmark::State& state) { run_group(state, {0x4c01, 0x3402}, 1, 43); }  // mulu.l d1,d2:d3
BENCHMARK(mulu_long_64);

}  // namespace
