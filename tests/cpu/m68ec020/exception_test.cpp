/*
 * Drives the core into exceptions and checks what each leaves behind: the stack frame, the handler
 * address in the PC, the stack pointers and the cycles charged. Most tests poke a few opcodes at
 * 0x2000, boot there, adjust SR or interrupt lines, then step or run and compare the frame word by
 * word. Frames start with SR, the PC as two words, and a word joining the format (top four bits)
 * with the vector number times 4.
 */
#include <gtest/gtest.h>

#include "support/stack_image.h"

namespace {
// With V clear this only costs its 4 cycles and falls through, so it also serves as a harmless
// filler instruction.
constexpr uint16_t trapv = 0x4e76;
using M = ec020_machine;
}

TEST(Ec020Exception, LineMixingAndTheLevel7Edge) {
    tessel_core c;
    c.start();
    c.set_line_state(3, 1);
    c.set_line_state(5, 1);
    EXPECT_EQ(c.int_level, 0x500u);
    c.set_line_state(5, 0);
    EXPECT_EQ(c.int_level, 0x300u);
    c.set_line_state(0, 1);
    EXPECT_EQ(c.int_level, 0x300u);
    c.set_line_state(10, 1);
    EXPECT_EQ(c.line_mask, 0x409u);
    EXPECT_EQ(c.int_level, 0x300u);
    c.set_line_state(3, 2);  // anything but 1 clears
    EXPECT_EQ(c.int_level, 0u);
    EXPECT_EQ(c.nmi_pending, 0u);
    c.set_line_state(7, 1);
    EXPECT_EQ(c.nmi_pending, 1u);
    c.nmi_pending = 0;
    c.set_line_state(7, 1);  // still asserted: no new edge
    EXPECT_EQ(c.nmi_pending, 0u);
    c.set_line_state(7, 0);
    c.set_line_state(7, 1);
    EXPECT_EQ(c.nmi_pending, 1u);
}

TEST(Ec020Exception, IllegalAndUnclaimedCostTwentyWithAFormat0Frame) {
    for (uint16_t opcode : {uint16_t(0x4afc), uint16_t(0x4e7c), uint16_t(0xa123), uint16_t(0xf200)}) {
        M m;
        m.bus.poke16(0x2000, opcode);
        m.boot(0x2000);
        m.cpu.set_ccr(0x1f);
        EXPECT_EQ(m.step(), 20) << std::hex << opcode;
        const uint32_t vector = opcode == 0xa123 ? 10 : opcode == 0xf200 ? 11 : 4;
        EXPECT_EQ(m.cpu.dar[15], M::stack_top - 8);
        // The stacked PC is the offending opcode's own address, 0x2000, not the one after it.
        EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 8,
                                 {0x271f, 0x0000, 0x2000, static_cast<uint16_t>(vector * 4)}))
            << std::hex << opcode;
        EXPECT_EQ(m.cpu.pc, M::handler(vector));
    }
}

TEST(Ec020Exception, TrapAndTrapvFrames) {
    M m;
    m.bus.poke_words(0x2000, {0x4e43, trapv});
    m.boot(0x2000);
    EXPECT_EQ(m.step(), 24);  // TRAP #3: 4 base + 20
    EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 8, {0x2704, 0x0000, 0x2002, 0x008c}));  // Z set from power-on
    // TRAP #n uses vector 32 + n, so #3 gives 35 and the offset 35 * 4 = 0x8c.
    EXPECT_EQ(m.cpu.pc, M::handler(35));

    M v;
    v.bus.poke16(0x2000, trapv);
    v.boot(0x2000);
    v.cpu.set_ccr(0x02);
    EXPECT_EQ(v.step(), 24);
    // A format 2 frame is 12 bytes: the PC is the next instruction, 0x2002, and the extra long at
    // the end holds the address of the TRAPV itself, 0x2000.
    EXPECT_TRUE(memory_holds(v.bus, M::stack_top - 12, {0x2702, 0x0000, 0x2002, 0x201c, 0x0000, 0x2000}));
    EXPECT_EQ(v.cpu.pc, M::handler(7));
}

TEST(Ec020Exception, PrivilegeViolationInUserState) {
    M m;
    m.bus.poke_words(0x2000, {0x46fc, 0x2700});
    m.boot(0x2000);
    // The stack pointer banks are 0 for user, 4 for interrupt and 6 for master state; the active
    // pointer lives in dar[15].
    m.cpu.sp_bank[4] = M::stack_top;
    m.cpu.set_sr(0x0000);
    m.cpu.dar[15] = 0x6000;
    m.bus.log.clear();
    EXPECT_EQ(m.step(), 34);
    EXPECT_EQ(m.cpu.s_flag, 4u);
    EXPECT_EQ(m.cpu.sp_bank[0], 0x6000u);
    EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 8, {0x0000, 0x0000, 0x2000, 0x0020}));
    EXPECT_EQ(m.cpu.pc, M::handler(8));
}

TEST(Ec020Exception, InterruptInMasterStateStacksTwoFrames) {
    M m;
    m.bus.poke16(0x2000, trapv);
    m.boot(0x2000);
    m.cpu.set_sr(0x1000);  // user state with M set
    m.cpu.sp_bank[4] = 0x7000;
    m.cpu.sp_bank[6] = 0x6000;
    m.cpu.dar[15] = 0x5000;
    m.cpu.set_line_state(2, 1);
    m.bus.log.clear();
    EXPECT_EQ(m.run(1), 30);  // taken at the start of the run; its cycles end this one
    // Level 2 uses vector 24 + 2 = 26, offset 0x68. The first frame goes on the master stack with
    // the old SR; because M was set, a format 1 frame follows on the interrupt stack, its SR
    // showing S and M both set. Only then is M cleared.
    EXPECT_TRUE(memory_holds(m.bus, 0x6000 - 8, {0x1000, 0x0000, 0x2000, 0x0068}));
    EXPECT_TRUE(memory_holds(m.bus, 0x7000 - 8, {0x3000, 0x0000, 0x2000, 0x1068}));
    EXPECT_EQ(m.cpu.m_flag, 0u);
    EXPECT_EQ(m.cpu.s_flag, 4u);
    EXPECT_EQ(m.cpu.dar[15], 0x7000u - 8);
    EXPECT_EQ(m.cpu.sp_bank[6], 0x6000u - 8);
    EXPECT_EQ(m.cpu.sp_bank[0], 0x5000u);
    EXPECT_EQ(m.cpu.int_mask, 0x200u);
    EXPECT_EQ(m.cpu.pc, M::handler(26));
}

TEST(Ec020Exception, Level7EdgeIgnoresTheMask) {
    M m;
    m.bus.poke16(0x2000, trapv);
    // The handler needs a real instruction because the second run executes it to show that no
    // interrupt comes first.
    m.bus.poke16(M::handler(31), trapv);
    m.boot(0x2000);
    m.cpu.set_line_state(7, 1);
    EXPECT_EQ(m.run(1), 30);
    EXPECT_EQ(m.cpu.pc, M::handler(31));
    EXPECT_EQ(m.cpu.nmi_pending, 0u);
    EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 8, {0x2704, 0x0000, 0x2000, 0x007c}));
    EXPECT_EQ(m.run(1), 4);  // still asserted, mask 7: no new interrupt
    EXPECT_EQ(m.cpu.dar[15], M::stack_top - 8);
    m.cpu.set_line_state(7, 0);
    m.cpu.set_line_state(7, 1);
    EXPECT_EQ(m.run(1), 30);
    EXPECT_EQ(m.cpu.dar[15], M::stack_top - 16);
}

TEST(Ec020Exception, ZeroVectorContinuesAtVector15) {
    M m;
    m.bus.poke16(0x2000, trapv);
    m.bus.poke32(27 * 4, 0);
    m.boot(0x2000);
    m.cpu.set_sr(0x2000);
    m.cpu.set_line_state(3, 1);
    m.cpu.check_interrupts();
    EXPECT_EQ(m.cpu.pc, M::handler(15));
    // Only the handler address comes from vector 15; the frame still names the original vector, 27
    // * 4 = 0x6c.
    EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 8, {0x2000, 0x0000, 0x2000, 0x006c}));
}

TEST(Ec020Exception, VectorIsReadBeforeTheFrameIsPushed) {
    M m;
    m.bus.poke16(0x2000, 0x4afc);
    m.boot(0x2000);
    m.bus.log.clear();
    m.step();
    // Opcode fetch (two program reads), then the vector read, then the frame's writes.
    ASSERT_GE(m.bus.log.size(), 4u);
    EXPECT_EQ(m.bus.log[2].kind, access_kind::read);
    // 0x10 is the table entry of vector 4, the illegal instruction.
    EXPECT_EQ(m.bus.log[2].address, 0x10u);
    EXPECT_EQ(m.bus.log[3].kind, access_kind::write);
    EXPECT_EQ(m.cpu.access_rw, 0);
}

TEST(Ec020Exception, StopWakesOnAnInterruptWithThePcAfterStop) {
    // Level 3 pending when STOP lowers the mask: taken inside STOP.
    M m;
    m.bus.poke_words(0x2000, {0x4e72, 0x2000});
    m.boot(0x2000);
    m.cpu.set_line_state(3, 1);
    m.cpu.icount = 100;
    m.cpu.run();
    EXPECT_EQ(m.cpu.stopped, 0u);
    EXPECT_EQ(m.cpu.icount, -8);
    EXPECT_EQ(m.cpu.pc, M::handler(27));
    // The stacked SR is the value STOP loaded, and the PC skips both of its words, so an RTE
    // resumes after the STOP.
    EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 8, {0x2000, 0x0000, 0x2004, 0x006c}));

    // STOP #0x2700 with level 2 pending stays stopped; a level-7 edge wakes it.
    M s;
    s.bus.poke_words(0x2000, {0x4e72, 0x2700});
    s.boot(0x2000);
    s.cpu.set_line_state(2, 1);
    s.run(100);
    EXPECT_EQ(s.cpu.stopped, 1u);
    // A stopped core uses up the whole budget without executing anything.
    EXPECT_EQ(s.run(100), 100);
    EXPECT_EQ(s.cpu.stopped, 1u);
    s.cpu.set_line_state(7, 1);
    s.cpu.icount = 100;
    s.cpu.run();
    EXPECT_EQ(s.cpu.stopped, 0u);
    EXPECT_TRUE(memory_holds(s.bus, M::stack_top - 8, {0x2700, 0x0000, 0x2004, 0x007c}));
}

TEST(Ec020Exception, OddPcFetchStacksAFormatBFrame) {
    M m;
    m.bus.poke16(0x2000, 0x4e75);  // RTS to an odd address
    m.bus.poke32(M::stack_top, 0x3001);
    m.boot(0x2000);
    m.cpu.set_ccr(0x04);
    // One cycle more than RTS costs, so the run goes on to the next fetch, where the odd PC
    // faults.
    const int used = m.run(11);
    // RTS's 10, then the fault gives them back and charges 50.
    EXPECT_EQ(used, 10 + 50 - 10);
    // RTS has already popped its 4 bytes when the 92-byte frame is pushed.
    const uint32_t sp = M::stack_top + 4 - 92;
    EXPECT_EQ(m.cpu.dar[15], sp);
    EXPECT_TRUE(memory_holds(m.bus, sp, {0x2704, 0x0000, 0x3001, 0xb00c, 0x0000, 0x0100, 0x0000, 0x0000,
                                         0x0000, 0x0000}));
    for (uint32_t off = 20; off < 92; off += 2) EXPECT_EQ(m.bus.peek16(sp + off), 0u) << off;
    EXPECT_EQ(m.cpu.pc, M::handler(3));
    EXPECT_EQ(m.cpu.run_mode, 2u);
}

TEST(Ec020Exception, OddAddressErrorVectorStillEndsTheRun) {
    M m;
    m.bus.poke16(0x2000, 0x4e75);
    m.bus.poke32(M::stack_top, 0x3001);
    // The handler address is odd as well, so each address error leads straight to another. The run
    // can end only if every pass uses cycles.
    m.bus.poke32(3 * 4, 0x5001);
    m.bus.poke32(0, M::stack_top);
    m.boot(0x2000);
    const int used = m.run(100000);
    EXPECT_GE(used, 100000);
    EXPECT_EQ(m.cpu.stopped, 0u);

    // Even when the last opcode's base cycles reach the exception's 50, each pass costs.
    M n;
    n.bus.poke32(3 * 4, 0x5001);
    n.boot(0x2000);
    const uint8_t saved = tessel_core::opcode_cycle_table[0x4e7c];
    // Giving back 60 and charging 50 would gain 10 cycles per pass, and the budget would never run
    // out. The table is static and shared by all cores, so the old entry must be put back; EXPECT
    // rather than ASSERT lets a failure still reach that line.
    tessel_core::opcode_cycle_table[0x4e7c] = 60;
    n.cpu.ir = 0x4e7c;
    n.cpu.pc = 0x2001;
    EXPECT_GE(n.run(1000), 1000);
    tessel_core::opcode_cycle_table[0x4e7c] = saved;
}

TEST(Ec020Exception, TraceAfterEachInstructionWithT1) {
    M m;
    m.bus.poke16(0x2000, trapv);
    m.boot(0x2000);
    m.cpu.set_sr(0xa700);
    EXPECT_EQ(m.step(), 4 + 25);
    // The saved SR keeps T1 for the return, while the live flag is cleared so that the handler
    // itself is not traced.
    EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 12, {0xa700, 0x0000, 0x2002, 0x2024, 0x0000, 0x2000}));
    EXPECT_EQ(m.cpu.t1_flag, 0u);
    EXPECT_EQ(m.cpu.pc, M::handler(9));
}

TEST(Ec020Exception, BusErrorAndFormatAFrames) {
    M m;
    m.boot(0x2000);
    m.cpu.instr_pc = 0x2000;
    m.cpu.access_fc = 5;
    m.cpu.access_rw = 1;
    m.cpu.access_size = 2;
    m.cpu.set_line_state(16, 1);
    const uint32_t sp = M::stack_top - 92;
    EXPECT_EQ(m.cpu.dar[15], sp);
    EXPECT_TRUE(memory_holds(m.bus, sp, {0x2704, 0x0000, 0x2000, 0xb008, 0x0000, 0x0165}));
    EXPECT_EQ(m.cpu.pc, M::handler(2));

    M a;
    a.boot(0x2000);
    a.cpu.push_frame_a(0x2704, 3, 0x1234, 0x00abcdef);
    EXPECT_EQ(a.cpu.dar[15], M::stack_top - 32);
    // The fault address, 0x00abcdef, sits at offset 16 of the 32-byte frame.
    EXPECT_TRUE(memory_holds(a.bus, M::stack_top - 32,
                             {0x2704, 0x0000, 0x1234, 0xa00c, 0x0000, 0x0100, 0x0000, 0x0000, 0x00ab,
                              0xcdef, 0, 0, 0, 0, 0, 0}));
}

TEST(Ec020Exception, CycleTableByVector) {
    struct range { uint32_t first, last; uint8_t cycles; };
    // Ranges are inclusive and together cover vectors 0 to 255 without a gap.
    const range ranges[] = {
        {0, 1, 4}, {2, 3, 50}, {4, 4, 20}, {5, 5, 38}, {6, 6, 40}, {7, 7, 20}, {8, 8, 34},
        {9, 9, 25}, {10, 11, 20}, {12, 14, 4}, {15, 15, 30}, {16, 23, 4}, {24, 31, 30},
        {32, 47, 20}, {48, 255, 4},
    };
    for (const auto& r : ranges)
        for (uint32_t v = r.first; v <= r.last; ++v) EXPECT_EQ(tessel_core::exception_cycle_table[v], r.cycles) << v;
}
