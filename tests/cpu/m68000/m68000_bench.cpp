#include <benchmark/benchmark.h>

#include "support/m68000_test_machine.h"

// A block of the given instruction words repeated from 0x400, closed by an illegal
// instruction whose vector starts it again, run in slices of 1000 cycles like the scheduler's.
static void run_block(benchmark::State& state, std::initializer_list<uint16_t> words) {
    m68000_test_machine m(1u << 18);
    const uint32_t size = 2 * uint32_t(words.size());
    uint32_t a = 0x400;
    for (; a + size < 0x2f00; a += size) m.poke_words(a, words);
    m.poke_words(a, {0x4afc});
    m.poke32(0x10, 0x400);
    m.set_status(0x2700);
    m.enter_instruction(0x400);
    int64_t cycles = 0;
    for (auto _ : state) {
        m.log.clear();
        m.run(1000);
        cycles += 1000;
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}

// Throughput of the run loop on a block of ORI forms (register, memory and long), in
// slices like the scheduler's: ori.b #1,d0; ori.w #2,(0x3000).w; ori.l #3,(0x3004).l.
static void BM_M68000OriBlock(benchmark::State& state) {
    run_block(state, {0x0000, 0x0001, 0x0078, 0x0002, 0x3000, 0x00b9, 0x0000, 0x0003, 0x0000, 0x3004});
}
BENCHMARK(BM_M68000OriBlock);

// Divides: sub.l d0,d0; or.l #100000,d0; divu.w #7,d0; sub.l d2,d2; or.l #-100000,d2;
// divs.w #-7,d2.
static void BM_M68000DivideBlock(benchmark::State& state) {
    run_block(state, {0x9080, 0x0080, 0x0001, 0x86a0, 0x80fc, 0x0007, 0x9482, 0x0082, 0xfffe, 0x7960, 0x85fc, 0xfff9});
}
BENCHMARK(BM_M68000DivideBlock);

// Subtracts and compares: sub.l d1,d0; subx.l d3,d2; sub.w (a0)+,d4; cmp.l d0,d2;
// suba.l #1,a1; sub.b d5,(0x3000).w; cmpa.w d4,a2; eor.l d0,d2.
static void BM_M68000SubtractBlock(benchmark::State& state) {
    run_block(state, {0x9081, 0x9583, 0x9858, 0xb480, 0x93fc, 0x0000, 0x0001, 0x9b38, 0x3000, 0xb4c4, 0xb182});
}
BENCHMARK(BM_M68000SubtractBlock);
