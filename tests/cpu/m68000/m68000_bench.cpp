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

// MOVE and MOVEA: register, memory to memory, byte, long, indexed, absolute and immediate
// forms, the stepping modes in pairs that cancel.
static void BM_M68000MoveBlock(benchmark::State& state) {
    run_block(state,
              {0x3200,                  // move.w d0,d1
               0x2418,                  // move.l (a0)+,d2
               0x2320,                  // move.l -(a0),-(a1)
               0x22c2,                  // move.l d2,(a1)+
               0x11c2, 0x3000,          // move.b d2,(0x3000).w
               0x3a2a, 0x0004,          // move.w 4(a2),d5
               0x23c5, 0x0000, 0x3010,  // move.l d5,(0x3010).l
               0x3030, 0x1000,          // move.w 0(a0,d1.w),d0
               0x2c7c, 0x0000, 0x3100,  // movea.l #0x3100,a6
               0x1d40, 0x0002},         // move.b d0,2(a6)
              [](m68000_device& d) {
                  d.regs[8] = 0x3400;
                  d.regs[9] = 0x3500;
                  d.regs[10] = 0x3600;
              });
}
BENCHMARK(BM_M68000MoveBlock);
// Line-4 code of the kind a sound program's main loop runs: a subroutine call with a
// frame, register-list saves and restores, tests, clears and a jump back.
static void BM_M68000Line4Block(benchmark::State& state) {
    m68000_test_machine m(1u << 18);
    m.poke_words(0x400, {0x4eb8, 0x0500,             // jsr (0x500).w
                         0x4a40, 0x4281, 0x4441,     // tst.w d0; clr.l d1; neg.w d1
                         0x48e7, 0xf000,             // movem.l d0-d3,-(sp)
                         0x4cdf, 0x000f,             // movem.l (sp)+,d0-d3
                         0x41e8, 0x0004, 0x4842,     // lea 4(a0),a0; swap d2
                         0x4e71, 0x4ef8, 0x0400});   // nop; jmp (0x400).w
    m.poke_words(0x500, {0x4e56, 0xfff8, 0x4e5e, 0x4e75});  // link a6,#-8; unlk a6; rts
    run_from_0x400(state, m);
}
BENCHMARK(BM_M68000Line4Block);
// Divides with their data-dependent steps, each dividend set again before it is divided.
static void BM_M68000DivideBlock(benchmark::State& state) {
    run_block(state, {0x9080,                     // sub.l d0,d0
                      0x0080, 0x0001, 0x86a0,     // ori.l #100000,d0
                      0x80fc, 0x0007,             // divu.w #7,d0
                      0x9482,                     // sub.l d2,d2
                      0x0082, 0xfffe, 0x7960,     // ori.l #-100000,d2
                      0x85fc, 0xfff9});           // divs.w #-7,d2
}
BENCHMARK(BM_M68000DivideBlock);

// Subtracts and compares in registers and memory.
static void BM_M68000SubtractBlock(benchmark::State& state) {
    run_block(state, {0x9081,                     // sub.l d1,d0
                      0x9583,                     // subx.l d3,d2
                      0x9858,                     // sub.w (a0)+,d4
                      0xb480,                     // cmp.l d0,d2
                      0x93fc, 0x0000, 0x0001,     // suba.l #1,a1
                      0x9b38, 0x3000,             // sub.b d5,(0x3000).w
                      0xb4c4,                     // cmpa.w d4,a2
                      0xb182});                   // eor.l d0,d2
}
BENCHMARK(BM_M68000SubtractBlock);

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
