#include <benchmark/benchmark.h>

#include "support/m68000_test_machine.h"

// Supervisor mode, the block from 0x400, then the run loop in slices of 1000 cycles.
static void run_block(benchmark::State& state, m68000_test_machine& m) {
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
    run_block(state, m);
}
BENCHMARK(BM_M68000OriBlock);

// The same on a block of moves: register, memory to memory, byte, long, indexed, absolute
// and immediate forms, with the stepping modes in pairs that cancel.
static void BM_M68000MoveBlock(benchmark::State& state) {
    m68000_test_machine m(1u << 18);
    const std::initializer_list<uint16_t> moves = {
        0x3200,                  // move.w d0,d1
        0x2418,                  // move.l (a0)+,d2
        0x2320,                  // move.l -(a0),-(a1)
        0x22c2,                  // move.l d2,(a1)+
        0x11c2, 0x3000,          // move.b d2,(0x3000).w
        0x3a2a, 0x0004,          // move.w 4(a2),d5
        0x23c5, 0x0000, 0x3010,  // move.l d5,(0x3010).l
        0x3030, 0x1000,          // move.w 0(a0,d1.w),d0
        0x2c7c, 0x0000, 0x3100,  // movea.l #0x3100,a6
        0x1d40, 0x0002,          // move.b d0,2(a6)
    };
    uint32_t a = 0x400;
    while (a + 2 * moves.size() < 0x2f00) {
        m.poke_words(a, moves);
        a += 2 * uint32_t(moves.size());
    }
    m.poke_words(a, {0x4afc});
    m.poke32(0x10, 0x400);
    m.dev().regs[8] = 0x3400;
    m.dev().regs[9] = 0x3500;
    m.dev().regs[10] = 0x3600;
    run_block(state, m);
}
BENCHMARK(BM_M68000MoveBlock);
