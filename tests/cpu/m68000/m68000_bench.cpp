#include <benchmark/benchmark.h>

#include "support/m68000_test_machine.h"

// Runs the machine in slices of 1000 cycles, like the scheduler's, and reports the rate.
static void run_slices(benchmark::State& state, m68000_test_machine& m) {
    int64_t cycles = 0;
    for (auto _ : state) {
        m.log.clear();
        m.run(1000);
        cycles += 1000;
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}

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
    run_slices(state, m);
}
BENCHMARK(BM_M68000OriBlock);

// The same on a block of AND, ADD, ADDA, ADDX, MULU, MULS, EXG, ABCD and register and
// memory shifts, the multiplies and shifts with their data-dependent loops.
static void BM_M68000LinesCDEBlock(benchmark::State& state) {
    m68000_test_machine m(1u << 18);
    // and.w d1,d0; add.l d1,d0; add.w (a0),d0; and.l d0,(a0); adda.w d1,a1; addx.l d1,d3;
    // mulu.w d1,d4; muls.w d1,d5; lsl.l d2,d6; ror.w #3,d7; asr.w (a0); exg d0,d3;
    // abcd d1,d4; add.l d0,(4,a0)
    const std::initializer_list<uint16_t> block = {0xc041, 0xd081, 0xd050, 0xc190, 0xd2c1, 0xd781, 0xc8c1,
                                                   0xcbc1, 0xe5ae, 0xe65f, 0xe0d0, 0xc143, 0xc901, 0xd1a8, 0x0004};
    uint32_t a = 0x400;
    while (a + 2 * block.size() < 0x2f00) {
        m.poke_words(a, block);
        a += 2 * uint32_t(block.size());
    }
    m.poke_words(a, {0x4afc});
    m.poke32(0x10, 0x400);
    m68000_device& d = m.dev();
    d.regs[1] = 0x1234;
    d.regs[2] = 5;
    d.regs[8] = 0x3000;
    d.regs[16] = 0x8000;
    d.sr = 0x2700;
    d.select_stack_pointer();
    m.enter_instruction(0x400);
    run_slices(state, m);
}
BENCHMARK(BM_M68000LinesCDEBlock);
