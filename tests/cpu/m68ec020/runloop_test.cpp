#include <gtest/gtest.h>

#include "support/trace_bus.h"

namespace {
constexpr uint16_t trapv = 0x4e76;  // 4 cycles with V clear
}

TEST(Ec020RunLoop, ResetRunWithBudget100) {
    ec020_machine m;
    for (uint32_t a = 0x2000; a < 0x2100; a += 2) m.bus.poke16(a, trapv);
    m.bus.poke32(0, 0x7000);
    m.bus.poke32(4, 0x2000);
    m.cpu.reset();
    m.cpu.icount = 100;
    m.cpu.run();
    EXPECT_EQ(m.cpu.initial_cycles, 100);
    EXPECT_EQ(m.cpu.dar[15], 0x7000u);
    EXPECT_EQ(m.cpu.icount, 0);  // 4 for the reset, then 24 instructions of 4
    EXPECT_EQ(m.cpu.instruction_count, 24u);
    EXPECT_EQ(m.cpu.pc, 0x2000u + 24 * 2);
    EXPECT_EQ(m.cpu.instr_pc, m.cpu.pc);
    EXPECT_EQ(m.cpu.get_sr() & 0xff00u, 0x2700u);
}

TEST(Ec020RunLoop, SmallBudgetAfterResetOnlyLoadsTheVectors) {
    for (int budget : {4, 3, 1}) {
        ec020_machine m;
        m.bus.poke16(0x2000, trapv);
        m.bus.poke32(0, 0x7000);
        m.bus.poke32(4, 0x2000);
        m.cpu.reset();
        m.cpu.icount = budget;
        m.cpu.run();
        EXPECT_EQ(m.cpu.icount, budget - 4) << budget;
        EXPECT_EQ(m.cpu.pc, 0x2000u) << budget;
        EXPECT_EQ(m.cpu.dar[15], 0x7000u) << budget;
        EXPECT_EQ(m.cpu.instruction_count, 0u) << budget;
        EXPECT_EQ(m.cpu.reset_pending, 0u) << budget;
    }
}

TEST(Ec020RunLoop, ResetKeepsRegistersAndParksTheStack) {
    ec020_machine m;
    m.boot(0x2000);
    m.cpu.set_sr(0x0000);  // user state: A7 is the user stack
    m.cpu.dar[15] = 0x5555;
    m.cpu.dar[2] = 0x12345678;
    m.cpu.vbr = 0x100;
    m.cpu.cacr = 1;
    m.cpu.icount = 50;
    m.cpu.reset();
    EXPECT_EQ(m.cpu.icount, 0);  // a reset ends a run in progress
    EXPECT_EQ(m.cpu.sp_bank[0], 0x5555u);
    EXPECT_EQ(m.cpu.s_flag, 4u);
    EXPECT_EQ(m.cpu.int_mask, 0x700u);
    EXPECT_EQ(m.cpu.vbr, 0u);
    EXPECT_EQ(m.cpu.cacr, 1u);
    EXPECT_EQ(m.cpu.dar[2], 0x12345678u);
    EXPECT_EQ(m.cpu.prefetch_addr, 0x1000u);
    EXPECT_EQ(m.cpu.reset_pending, 4u);
}

TEST(Ec020RunLoop, StopEndsTheRunAndLaterRunsGiveUpTheirBudget) {
    ec020_machine m;
    m.bus.poke_words(0x2000, {0x4e72, 0x2700, trapv});
    m.boot(0x2000);
    m.cpu.icount = 100;
    m.cpu.run();
    EXPECT_EQ(m.cpu.icount, -8);  // set to 0 by STOP, then its 8 base cycles
    EXPECT_EQ(m.cpu.stopped, 1u);
    EXPECT_EQ(m.cpu.pc, 0x2004u);
    m.cpu.icount = 250;
    m.cpu.run();
    EXPECT_EQ(m.cpu.icount, 0);
    EXPECT_EQ(m.cpu.pc, 0x2004u);
}

TEST(Ec020RunLoop, BaseCyclesAreChargedAfterTheHandler) {
    // MOVE #0x2000,SR lowers the mask under a pending level 3: the interrupt's 30 cycles
    // come from inside the handler, then the 10 base cycles.
    ec020_machine m;
    m.bus.poke_words(0x2000, {0x46fc, 0x2000});
    m.boot(0x2000);
    m.cpu.set_line_state(3, 1);
    EXPECT_EQ(m.step(), 40);
    EXPECT_EQ(m.cpu.pc, ec020_machine::handler(27));
    EXPECT_EQ(m.cpu.int_mask, 0x300u);
}

TEST(Ec020RunLoop, HaltedCoreDoesNothing) {
    ec020_machine m;
    m.bus.poke16(0x2000, trapv);
    m.boot(0x2000);
    m.cpu.run_mode = 1;  // a bus error while one is being processed
    m.cpu.set_line_state(16, 1);
    EXPECT_EQ(m.cpu.stopped, 2u);
    m.cpu.set_line_state(5, 1);
    m.bus.log.clear();
    EXPECT_EQ(m.run(77), 77);
    EXPECT_TRUE(m.bus.log.empty());
    EXPECT_EQ(m.cpu.pc, 0x2000u);
}

// A routine for the block at a PC stands in for the instructions there: it does their work and
// takes their cycles, the loop counts no instruction for it, and the instructions after it run
// as usual, each with its run mode cleared again.
TEST(Ec020RunLoop, BlockRoutinesStandInForTheInstructionsAtTheirPc) {
    static int calls;
    calls = 0;
    ec020_machine m;
    m.bus.poke_words(0x2000, {trapv, trapv, 0x4e71, 0x4e71, trapv, trapv});
    m.boot(0x2000);
    m.cpu.block_lookup = [](uint32_t pc) -> tessel_block_routine {
        if (pc != 0x2004) return nullptr;
        return [](tessel_core& c) {
            ++calls;
            c.dar[0] = 0x55;
            c.pc = 0x2008;
            c.run_mode = 1;
            c.icount -= 10;
        };
    };
    const uint64_t before = m.cpu.instruction_count;
    EXPECT_EQ(m.run(22), 22);  // 4 + 4, the routine's 10, then 4
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m.cpu.instruction_count - before, 3u);
    EXPECT_EQ(m.cpu.dar[0], 0x55u);
    EXPECT_EQ(m.cpu.pc, 0x200au);
    EXPECT_EQ(m.cpu.instr_pc, 0x200au);
    EXPECT_EQ(m.cpu.run_mode, 0u);
}
