#include <benchmark/benchmark.h>

#include "support/m68000_test_machine.h"

// Throughput of the run loop on a block of ORI forms (register, memory and long), in
// slices like the scheduler's.
static void BM_M68000OriBlock(benchmark::State& state) {
    m68000_test_machine m(1u << 18);
    // 0x400: ori.b #1,d0; ori.w #2,(0x3000).w; ori.l #3,(0x3004).l; repeated to 0x3000
    uint32_t a = 0x400;
    while (a + 16 < 0x2f00) {
        m.poke_words(a, {0x0000, 0x0001, 0x0078, 0x0002, 0x3000, 0x00b9, 0x0000, 0x0003, 0x0000, 0x3004});
        a += 20;
    }
    m.poke_words(a, {0x4afc});
    m.poke32(0x10, 0x400);  // the illegal instruction at the end starts the block again
    m.dev().regs[16] = 0x8000;
    m.dev().sr = 0x2700;
    m.dev().select_stack_pointer();
    m.enter_instruction(0x400);
    int64_t cycles = 0;
    for (auto _ : state) {
        m.log.clear();
        m.run(1000);
        cycles += 1000;
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_M68000OriBlock);

// The immediate, bit and MOVEP states: ANDI, SUBI, ADDI, CMPI and EORI on registers and
// absolute memory, a register and a memory bit operation, MOVEP.L to memory.
static void BM_M68000ImmBitsBlock(benchmark::State& state) {
    m68000_test_machine m(1u << 18);
    uint32_t a = 0x400;
    while (a + 42 < 0x2f00) {
        m.poke_words(a, {0x0200, 0x0001,                          // andi.b #1,d0
                         0x0478, 0x0002, 0x3000,                  // subi.w #2,(0x3000).w
                         0x06b9, 0x0000, 0x0003, 0x0000, 0x3004,  // addi.l #3,(0x3004).l
                         0x0c81, 0x0000, 0x0005,                  // cmpi.l #5,d1
                         0x0543,                                  // bchg d2,d3
                         0x08f8, 0x0005, 0x3009,                  // bset #5,(0x3009).w
                         0x09c8, 0x0000,                          // movep.l d4,(0,a0)
                         0x0a45, 0x5555});                        // eori.w #0x5555,d5
        a += 42;
    }
    m.poke_words(a, {0x4afc});
    m.poke32(0x10, 0x400);  // the illegal instruction at the end starts the block again
    m.dev().regs[2] = 19;
    m.dev().regs[8] = 0x3100;
    m.dev().regs[16] = 0x8000;
    m.dev().sr = 0x2700;
    m.dev().select_stack_pointer();
    m.enter_instruction(0x400);
    int64_t cycles = 0;
    for (auto _ : state) {
        m.log.clear();
        m.run(1000);
        cycles += 1000;
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_M68000ImmBitsBlock);
