/*
 * Checks what the 68000 core does on reset and on each kind of exception entry: illegal and
 * unimplemented opcodes, interrupts, trace, privilege violation and address error. A test writes
 * code and vectors into memory, sets the status register, enters one instruction and runs a fixed
 * cycle budget that ends on an exact boundary. It then compares the registers, the stacked frame
 * and the bus log. Interrupt lines are raised after the instruction is entered, so the request is
 * met while that instruction runs. Unless a test sets it, the supervisor stack starts at 0x8000.
 */
#include <gtest/gtest.h>

#include "support/m68000_expect.h"

TEST(M68000Special, ResetLoadsStackAndProgramCounter) {
    m68000_test_machine m;
    m.poke32(0, 0x00010000);
    m.poke32(4, 0x00000400);
    m.poke_words(0x400, {0x0000, 0x1234});
    m68000_device& d = m.dev();
    // User mode with all five condition codes set: the 0x271f expected below shows that reset
    // forces supervisor mode and mask 7 but keeps the flags.
    d.sr = 0x001f;
    d.regs[15] = 0xabcd;
    d.reset();
    // Six reads of 4 cycles make 24; the other 10 are internal.
    run_exactly(m, 34);
    EXPECT_EQ(d.sr, 0x271f);
    EXPECT_EQ(d.regs[16], 0x00010000u);
    EXPECT_EQ(d.sp_index, 16u);
    EXPECT_EQ(d.regs[15], 0xabcdu) << "the user stack pointer is not reset";
    EXPECT_EQ(d.ird, 0x0000);
    EXPECT_EQ(d.irc, 0x1234);
    EXPECT_EQ(d.pc, 0x402u);
    EXPECT_EQ(d.fetch_addr, 0x404u);
    EXPECT_EQ(d.state_index, 10);
    const uint32_t addr[] = {0, 2, 4, 6, 0x400, 0x402};
    const uint16_t kind[] = {0x3a, 0x3a, 0x3a, 0x3a, 0x3a, 0x1a};
    ASSERT_EQ(m.log.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m.log[i].address, addr[i]) << i;
        EXPECT_EQ(m.log[i].kind, kind[i]) << i;
        EXPECT_FALSE(m.log[i].write);
    }
}

TEST(M68000Special, IllegalInstructionFrame) {
    m68000_test_machine m;
    m.poke_words(0x1000, {0x4afc, 0x0000});
    m.poke32(0x10, 0x2000);
    m68000_device& d = m.dev();
    // Starting in user mode shows that the frame still goes to the supervisor stack, and that the
    // stacked word is the SR from before the switch.
    m.set_status(0x0000);
    m.enter_instruction(0x1000);
    // State 6 is also where opcodes without a decode row land.
    EXPECT_EQ(d.state_index, 6);
    run_exactly(m, 34);
    EXPECT_EQ(m.word(0x7ffa), 0x0000);
    // The stacked PC is the illegal opcode's own address, so a plain return would meet it again.
    EXPECT_EQ(m.lng(0x7ffc), 0x1000u);
    EXPECT_EQ(d.regs[16], 0x7ffau);
    EXPECT_EQ(d.sr, 0x2000);
    EXPECT_EQ(d.pc, 0x2002u);
    // PC low, SR, PC high, then the vector and the new PC.
    const uint32_t addr[] = {0x7ffe, 0x7ffa, 0x7ffc, 0x10, 0x12, 0x2000, 0x2002};
    const uint16_t kind[] = {0x09, 0x09, 0x09, 0x19, 0x19, 0x1a, 0x1a};
    ASSERT_EQ(m.log.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(m.log[i].address, addr[i]) << i;
        EXPECT_EQ(m.log[i].kind, kind[i]) << i;
    }
}

TEST(M68000Special, LineAAndLineFPushTheirOwnAddress) {
    struct c { uint16_t opcode; uint32_t vector; };
    for (auto t : {c{0xa123, 0x28}, c{0xf123, 0x2c}}) {
        m68000_test_machine m;
        m.poke_words(0x300, {t.opcode, 0});
        m.poke32(t.vector, 0x2000);
        m.set_status(0x2000);
        m.enter_instruction(0x300);
        run_exactly(m, 34);
        EXPECT_EQ(m.lng(0x7ffc), 0x300u) << std::hex << t.opcode;
        // Entries 0 to 2 are the frame writes, so entry 3 is the first vector read.
        EXPECT_EQ(m.log[3].address, t.vector) << std::hex << t.opcode;
    }
}

TEST(M68000Special, InterruptAfterTheInstruction) {
    m68000_test_machine m;
    m.poke_words(0x1000, {0x0000, 0x0000, 0x0000, 0x0000});
    m.poke32(0x100, 0x3000);
    m.ack_word[6] = 0x0040;  // vector 0x40: address 0x100
    m68000_device& d = m.dev();
    // Mask 5 lets level 6 through; entry then raises the mask to 6, while the frame keeps the old
    // 5.
    m.set_status(0x2500);
    m.enter_instruction(0x1000);
    d.set_line_state(6, 1);
    run_exactly(m, 8 + 44);
    EXPECT_EQ(m.acknowledged, std::vector<int>{6});
    EXPECT_EQ(d.sr, 0x2604) << "Z from the ORI";
    EXPECT_EQ(m.word(0x7ffa), 0x2504);
    EXPECT_EQ(m.lng(0x7ffc), 0x1004u) << "the next instruction's address";
    EXPECT_EQ(d.pc, 0x3002u);
    EXPECT_EQ(d.vector_addr, 0x100u);
    EXPECT_EQ(d.pending_irq_word, 0u);
    // ORI's two reads, PC low, the acknowledge, SR, PC high, vector, new PC.
    ASSERT_EQ(m.log.size(), 10u);
    EXPECT_EQ(m.log[2].address, 0x7ffeu);
    EXPECT_EQ(m.log[3].address, 0x1fffffcu) << "CPU space, 0xfffff0 + 2 x 6";
    EXPECT_EQ(m.log[3].kind, 0x1b);
    EXPECT_EQ(m.log[4].address, 0x7ffau);
    EXPECT_EQ(m.log[5].address, 0x7ffcu);
    EXPECT_EQ(m.log[6].address, 0x100u);
}

TEST(M68000Special, InterruptOfLevelThreeFrame) {
    m68000_test_machine m;
    // Placed so that the next instruction is at 0x200, which gives the stacked PC a low word of
    // 0x0200 and a high word of 0.
    m.poke_words(0x1fc, {0x0000, 0x0000, 0x0000, 0x0000});
    m.ack_word[3] = 0x0018;
    m.poke32(0x60, 0x4000);
    m68000_device& d = m.dev();
    m.set_status(0x2000, 0x1000);
    m.enter_instruction(0x1fc);
    d.set_line_state(3, 1);
    run_exactly(m, 8 + 44);
    EXPECT_EQ(m.word(0xffe), 0x0200);
    EXPECT_EQ(m.word(0xffa), 0x2004);
    EXPECT_EQ(m.word(0xffc), 0x0000);
    // The acknowledge address follows the level: 0xfffff0 + 2 x 3 = 0xfffff6, with bit 24 marking
    // CPU space.
    EXPECT_EQ(m.log[3].address, 0x1000000u | 0xfffff6u);
    EXPECT_EQ(d.vector_addr, 0x60u);
    EXPECT_EQ((d.sr >> 8) & 7, 3);
}

TEST(M68000Special, TraceFollowsTheInstructionAfterOriToSr) {
    m68000_test_machine m;
    // ori #0x8000,sr; ori.b #0,d0; ori.b #0,d0
    m.poke_words(0x1000, {0x007c, 0x8000, 0x0000, 0x0000, 0x0000, 0x0000});
    m.poke32(0x24, 0x3000);
    m68000_device& d = m.dev();
    m.set_status(0x2000);
    m.enter_instruction(0x1000);
    // ORI to SR takes 20 cycles, the traced ORI.B 8 and the trace entry 34. The instruction that
    // sets T is not traced itself, so the stacked PC is 0x1000 + 4 + 4.
    run_exactly(m, 20 + 8 + 34);
    EXPECT_EQ(m.lng(0x7ffc), 0x1008u) << "the address of the instruction after the traced one";
    EXPECT_EQ(m.word(0x7ffa), 0xa004);
    EXPECT_EQ(d.sr, 0x2004) << "T is clear inside the trace handler";
    EXPECT_EQ(d.pc, 0x3002u);
    EXPECT_EQ(d.next_state, 0u);
}

TEST(M68000Special, TraceWithALatchedInterruptKeepsTheInterrupt) {
    m68000_test_machine m;
    // ori #0x8000,sr with level 5 pending over mask 0: the trace, then the interrupt.
    m.poke_words(0x1000, {0x007c, 0x8000, 0x0000, 0x0000});
    m.poke32(0x24, 0x3000);
    m.poke_words(0x3000, {0x0000, 0x0000});
    m.ack_word[5] = 0x0041;
    m.poke32(0x104, 0x5000);
    m68000_device& d = m.dev();
    m.set_status(0x2000);
    m.enter_instruction(0x1000);
    d.set_line_state(5, 1);
    // Unlike the test above, there are no 8 cycles for the ORI.B at 0x1004: with the interrupt
    // pending, the trace entry directly follows ORI to SR, and the interrupt entry follows that.
    run_exactly(m, 20 + 34 + 44);
    EXPECT_EQ(m.acknowledged, std::vector<int>{5});
    EXPECT_EQ(m.lng(0x7ffc), 0x1004u) << "trace frame";
    // The second 6-byte frame starts at 0x8000 - 12 = 0x7ff4, with its SR there and its PC 2 bytes
    // higher.
    EXPECT_EQ(m.lng(0x7ff6), 0x3000u) << "interrupt frame: the trace handler's first instruction";
    EXPECT_EQ(d.pc, 0x5002u);
    EXPECT_EQ((d.sr >> 8) & 7, 5);
}

TEST(M68000Special, PrivilegeViolationFromUserMode) {
    m68000_test_machine m;
    m.poke_words(0x1000, {0x007c, 0x0700, 0x0000, 0x0000});
    m.poke32(0x20, 0x2000);
    m68000_device& d = m.dev();
    d.regs[15] = 0x4000;
    m.set_status(0x0000);
    m.enter_instruction(0x1000);
    // The budget is the exception entry alone, since the refused instruction adds no cycles.
    run_exactly(m, 34);
    EXPECT_EQ(m.lng(0x7ffc), 0x1000u);
    EXPECT_EQ(m.word(0x7ffa), 0x0000);
    EXPECT_EQ(d.regs[15], 0x4000u);
    EXPECT_EQ(d.sr, 0x2000);
    EXPECT_EQ(m.log[0].address, 0x7ffeu) << "the form makes no access";
    EXPECT_EQ(m.log[3].address, 0x20u);
}

TEST(M68000Special, AddressErrorFrame) {
    struct c { uint16_t sr; uint16_t want_status; };
    // The status word joins the opcode's upper bits to the access type: 0x0050 & 0xffe0 = 0x40,
    // plus 0x11 for a data read gives 0x51, and supervisor mode adds 4 for 0x55.
    for (auto t : {c{0x0000, 0x0051}, c{0x2000, 0x0055}}) {
        m68000_test_machine m;
        m.poke_words(0x1000, {0x0050, 0x0000, 0x0000, 0x0000});  // ori.w #0,(a0)
        m.poke32(0x0c, 0x3000);
        m68000_device& d = m.dev();
        d.regs[8] = 0x2001;
        m.set_status(t.sr);
        m.enter_instruction(0x1000);
        // The prefetch takes 4 cycles, the odd read 8 instead of 4, and the entry 50: eleven
        // accesses (44) and 6 internal cycles.
        run_exactly(m, 4 + 8 + 50);
        EXPECT_EQ(m.log[1].address, 0x2000u) << "read made at the even address";
        EXPECT_EQ(d.regs[16], 0x8000u - 14);
        expect_fault_frame(m, t.want_status, 0x2001, 0x0050, t.sr, 0x1004);   // the PC at the operand read
        EXPECT_EQ(d.pc, 0x3002u);
        // Entries 2 to 8 are the seven frame writes, 9 and 10 the vector reads, 11 and 12 the
        // handler's prefetches.
        EXPECT_EQ(m.log[2].kind, 0x29);
        EXPECT_EQ(m.log[9].kind, 0x39);
        EXPECT_EQ(m.log[11].kind, 0x3a);
        EXPECT_EQ(m.log[12].kind, 0x1a);
    }
}

TEST(M68000Special, OddWordReadStoppedByTheBudgetFaultsOnResume) {
    m68000_test_machine m;
    m.poke_words(0x1000, {0x0050, 0x0000, 0x0000, 0x0000});
    m68000_device& d = m.dev();
    d.regs[8] = 0x2001;
    m.set_status(0x2000);
    m.enter_instruction(0x1000);
    // Enough for the prefetch and the normal 4 cycles of the read, so the stop falls before the
    // fault is taken.
    m.run(8);
    EXPECT_EQ(d.resume_point, 4);
    EXPECT_EQ(d.state_index, 20);
    EXPECT_EQ(m.run(4), 0u);  // the 4 more of the odd access, then state 2
    EXPECT_EQ(d.state_index, 2);
    EXPECT_EQ(d.resume_point, 0);
    // Still the prefetch and one read: resuming charges the remaining cycles without repeating the
    // access.
    EXPECT_EQ(m.log.size(), 2u);
}

TEST(M68000Special, OddSupervisorStackLoopsInAddressError) {
    m68000_test_machine m;
    m.poke_words(0x1000, {0x4afc, 0x0000});
    m68000_device& d = m.dev();
    // The first push goes to 0x8001 - 2 = 0x7fff, which appears on the bus as 0x7ffe. No frame can
    // be written, so each attempt raises the next address error.
    m.set_status(0x2000, 0x8001);
    m.enter_instruction(0x1000);
    // Each pass: i2 i2 and the faulting first frame write (8).
    EXPECT_EQ(m.run(1200), 0u);
    EXPECT_EQ(d.state_index, 2);
    // At 12 cycles a pass, 1200 cycles give 100 failed writes.
    EXPECT_EQ(m.log.size(), 100u);
    for (const auto& e : m.log) EXPECT_EQ(e.address, 0x7ffeu);
    EXPECT_EQ(m.run(1200), 0u) << "the host keeps running";
    EXPECT_EQ(m.log.size(), 200u);
}

TEST(M68000Special, OddVectorRepeatsTheAddressError) {
    // The address-error vector itself points to an odd address: every pass pushes one
    // more frame. A pass costs 48 cycles: 4 internal, seven writes and two vector reads
    // (36), and the faulting prefetch (8).
    m68000_test_machine m;
    m.poke_words(0x1000, {0x4afc, 0x0000});
    m.poke32(0x10, 0x3001);
    m.poke32(0x0c, 0x3001);
    m68000_device& d = m.dev();
    m.set_status(0x2000);
    m.enter_instruction(0x1000);
    // 4 internal cycles, three frame writes (12), two vector reads (8) and the faulting prefetch
    // (8).
    EXPECT_EQ(m.run(4 + 12 + 8 + 8), 0u) << "illegal: its first prefetch faults";
    EXPECT_EQ(d.state_index, 2);
    for (int pass = 1; pass <= 3; ++pass) {
        EXPECT_EQ(m.run(48), 0u);
        EXPECT_EQ(d.state_index, 2);
        // The illegal instruction's frame took 6 bytes and each address error adds 14, so after
        // pass 1 the stack is at 0x7fec.
        EXPECT_EQ(d.regs[16], 0x8000u - 6 - 14u * uint32_t(pass));
        EXPECT_EQ(m.lng(d.regs[16] + 2), 0x3001u) << "the faulting address";
    }
}
