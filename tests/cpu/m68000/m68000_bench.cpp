#include <benchmark/benchmark.h>

#include <initializer_list>

#include "support/m68000_test_machine.h"

namespace {

// Runs the code already in memory from 0x400 in slices like the scheduler's, supervisor
// mode, and reports the emulated cycles per second.
void run_from_0x400(benchmark::State& state, m68000_test_machine& m, void (*setup)(m68000_device&) = nullptr) {
    m.dev().regs[16] = 0x8000;
    m.dev().sr = 0x2700;
    m.dev().select_stack_pointer();
    if (setup) setup(m.dev());
    m.enter_instruction(0x400);
    int64_t cycles = 0;
    for (auto _ : state) {
        m.log.clear();
        m.run(1000);
        cycles += 1000;
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}

// A block of instructions repeated from 0x400 to 0x3000; an illegal instruction at the end
// starts it again.
void run_block(benchmark::State& state, std::initializer_list<uint16_t> block,
               void (*setup)(m68000_device&) = nullptr) {
    m68000_test_machine m(1u << 18);
    uint32_t a = 0x400;
    const uint32_t bytes = 2 * uint32_t(block.size());
    while (a + bytes < 0x2f00) {
        m.poke_words(a, block);
        a += bytes;
    }
    m.poke_words(a, {0x4afc});
    m.poke32(0x10, 0x400);
    run_from_0x400(state, m, setup);
}

}  // namespace

// ORI forms: register, memory and long.
static void BM_M68000OriBlock(benchmark::State& state) {
    run_block(state, {0x0000, 0x0001,                           // ori.b #1,d0
                      0x0078, 0x0002, 0x3000,                   // ori.w #2,(0x3000).w
                      0x00b9, 0x0000, 0x0003, 0x0000, 0x3004}); // ori.l #3,(0x3004).l
}
BENCHMARK(BM_M68000OriBlock);

// The immediate, bit and MOVEP states: ANDI, SUBI, ADDI, CMPI and EORI on registers and
// absolute memory, a register and a memory bit operation, MOVEP.L to memory.
static void BM_M68000ImmBitsBlock(benchmark::State& state) {
    run_block(state,
              {0x0200, 0x0001,                          // andi.b #1,d0
               0x0478, 0x0002, 0x3000,                  // subi.w #2,(0x3000).w
               0x06b9, 0x0000, 0x0003, 0x0000, 0x3004,  // addi.l #3,(0x3004).l
               0x0c81, 0x0000, 0x0005,                  // cmpi.l #5,d1
               0x0543,                                  // bchg d2,d3
               0x08f8, 0x0005, 0x3009,                  // bset #5,(0x3009).w
               0x09c8, 0x0000,                          // movep.l d4,(0,a0)
               0x0a45, 0x5555},                         // eori.w #0x5555,d5
              [](m68000_device& d) {
                  d.regs[2] = 19;        // a bit in the high word
                  d.regs[8] = 0x3100;    // MOVEP's bytes
              });
}
BENCHMARK(BM_M68000ImmBitsBlock);

// A DBF loop around quick arithmetic, a set-on-condition and a conditional branch, the
// shape of the sound program's counted loops.
static void BM_M68000DbccLoop(benchmark::State& state) {
    m68000_test_machine m(1u << 18);
    // 0x400 moveq #-1,d0
    // 0x402 loop: addq.l #1,d1; subq.w #1,d2; sne d3; bcc.s 1f; addq.w #1,d4
    // 0x40c 1: dbf d0,loop; bra.s 0x400
    m.poke_words(0x400, {0x70ff, 0x5281, 0x5342, 0x56c3, 0x6402, 0x5244, 0x51c8, 0xfff4, 0x60ee});
    run_from_0x400(state, m);
}
BENCHMARK(BM_M68000DbccLoop);

// AND, ADD, ADDA, ADDX, MULU, MULS, EXG, ABCD and register and memory shifts, the
// multiplies and shifts with their data-dependent loops.
static void BM_M68000LinesCDEBlock(benchmark::State& state) {
    run_block(state,
              {0xc041,          // and.w d1,d0
               0xd081,          // add.l d1,d0
               0xd050,          // add.w (a0),d0
               0xc190,          // and.l d0,(a0)
               0xd2c1,          // adda.w d1,a1
               0xd781,          // addx.l d1,d3
               0xc8c1,          // mulu.w d1,d4
               0xcbc1,          // muls.w d1,d5
               0xe5ae,          // lsl.l d2,d6
               0xe65f,          // ror.w #3,d7
               0xe0d0,          // asr.w (a0)
               0xc143,          // exg d0,d3
               0xc901,          // abcd d1,d4
               0xd1a8, 0x0004}, // add.l d0,(4,a0)
              [](m68000_device& d) {
                  d.regs[1] = 0x1234;   // the multiplier
                  d.regs[2] = 5;        // the shift count
                  d.regs[8] = 0x3000;
              });
}
BENCHMARK(BM_M68000LinesCDEBlock);
