// The line-4 group's edge cases: flags at size boundaries, what each form leaves in the
// ALU latch, MOVEM's order and extra read, exception frames, interrupt and trace timing,
// STOP and the privilege checks. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include "support/m68000_expect.h"
#include "support/m68000_split_cases.h"

namespace {

constexpr uint32_t at = one_instruction::at;

// The exception vectors, TRAP #n's at 0x3080 + 4n, NOPs after the instruction, USP 0x6000.
struct one : one_instruction {
    explicit one(std::initializer_list<uint16_t> words, uint16_t sr = 0x2700, uint32_t ssp = 0x8000)
        : one_instruction(words, sr, ssp) {
        split_vectors(m);
        for (uint32_t v = 0x80; v < 0xc0; v += 4) m.poke32(v, 0x3000 + v);
        m.poke_words(at + 2 * uint32_t(words.size()), {0x4e71, 0x4e71, 0x4e71, 0x4e71});
        d.regs[15] = 0x6000;
    }
};

}  // namespace

TEST(M68000Line4, RegisterFormResultsFlagsAndAluLatch) {
    struct row {
        const char* what;
        uint16_t opcode;
        uint32_t d0;
        uint16_t ccr_in;
        uint32_t want;
        uint16_t want_ccr, want_flags, want_result;
        int cycles;
    };
    static const row rows[] = {
        // NEGX: Z is only ever cleared, the borrow includes X.
        {"negx.b 0, X clear, Z set", 0x4000, 0x12345600, 0x04, 0x12345600, 0x04, 0x04, 0x0000, 4},
        {"negx.b 0, X clear, Z clear", 0x4000, 0x12345600, 0x00, 0x12345600, 0x00, 0x04, 0x0000, 4},
        {"negx.b 0, X set", 0x4000, 0x12345600, 0x14, 0x123456ff, 0x19, 0x19, 0xffff, 4},
        {"negx.b 0x80", 0x4000, 0x00000080, 0x00, 0x00000080, 0x1b, 0x1b, 0xff80, 4},
        {"negx.w 0x8000", 0x4040, 0xabcd8000, 0x00, 0xabcd8000, 0x1b, 0x1b, 0x8000, 4},
        {"negx.l 0x00010000", 0x4080, 0x00010000, 0x04, 0xffff0000, 0x19, 0x19, 0xffff, 6},
        {"negx.l 0, X set", 0x4080, 0x00000000, 0x14, 0xffffffff, 0x19, 0x19, 0xffff, 6},
        {"negx.l 0, X clear, Z set", 0x4080, 0x00000000, 0x04, 0x00000000, 0x04, 0x04, 0x0000, 6},
        // NEG: alu_flags of a long keep the high word's own Z.
        {"neg.b 1", 0x4400, 0x00000001, 0x00, 0x000000ff, 0x19, 0x19, 0xffff, 4},
        {"neg.b 0 clears X", 0x4400, 0x77777700, 0x10, 0x77777700, 0x04, 0x04, 0x0000, 4},
        {"neg.l 0x80000000", 0x4480, 0x80000000, 0x00, 0x80000000, 0x1b, 0x1b, 0x8000, 6},
        {"neg.l 0x0000ffff", 0x4480, 0x0000ffff, 0x00, 0xffff0001, 0x19, 0x19, 0xffff, 6},
        {"neg.l 0xffff0001", 0x4480, 0xffff0001, 0x00, 0x0000ffff, 0x11, 0x15, 0x0000, 6},
        // NOT: X kept in SR, never in alu_flags.
        {"not.b 0x123456ff", 0x4600, 0x123456ff, 0x13, 0x12345600, 0x14, 0x04, 0x0000, 4},
        {"not.w 0x7fff", 0x4640, 0x55557fff, 0x00, 0x55558000, 0x08, 0x08, 0x8000, 4},
        {"not.l 0xffff0000", 0x4680, 0xffff0000, 0x00, 0x0000ffff, 0x00, 0x04, 0x0000, 6},
        {"not.l 0xffffffff", 0x4680, 0xffffffff, 0x00, 0x00000000, 0x04, 0x04, 0x0000, 6},
        // CLR: X kept in both.
        {"clr.b", 0x4200, 0x12345678, 0x1b, 0x12345600, 0x14, 0x14, 0x0000, 4},
        {"clr.w", 0x4240, 0x12345678, 0x0b, 0x12340000, 0x04, 0x04, 0x0000, 4},
        {"clr.l", 0x4280, 0x12345678, 0x1b, 0x00000000, 0x14, 0x14, 0x0000, 6},
        // TST: a long's alu_flags describe its high word.
        {"tst.l 0x00001234", 0x4a80, 0x00001234, 0x13, 0x00001234, 0x10, 0x14, 0x0000, 4},
        {"tst.l 0x80000000", 0x4a80, 0x80000000, 0x00, 0x80000000, 0x08, 0x08, 0x8000, 4},
        {"tst.b 0x180", 0x4a00, 0x00000180, 0x03, 0x00000180, 0x08, 0x08, 0x0180, 4},
        // TAS: the flags of the byte before bit 7 is set.
        {"tas 0x00", 0x4ac0, 0xffffff00, 0x10, 0xffffff80, 0x14, 0x14, 0xff00, 4},
        // SWAP, EXT: N and Z of the whole result in SR, of a word in alu_flags.
        {"swap 0x80000000", 0x4840, 0x80000000, 0x10, 0x00008000, 0x10, 0x14, 0x0000, 4},
        {"swap 0x12348765", 0x4840, 0x12348765, 0x00, 0x87651234, 0x08, 0x08, 0x8765, 4},
        {"ext.w 0x123480ff", 0x4880, 0x123480ff, 0x10, 0x1234ffff, 0x18, 0x08, 0xffff, 4},
        {"ext.w 0xffff007f", 0x4880, 0xffff007f, 0x00, 0xffff007f, 0x00, 0x00, 0x007f, 4},
        {"ext.l 0x12348000", 0x48c0, 0x12348000, 0x10, 0xffff8000, 0x18, 0x18, 0x8000, 4},
        {"ext.l 0x12340000", 0x48c0, 0x12340000, 0x00, 0x00000000, 0x04, 0x04, 0x0000, 4},
    };
    for (const row& r : rows) {
        one t({r.opcode}, uint16_t(0x2700 | r.ccr_in));
        t.d.regs[0] = r.d0;
        t.go(r.cycles);
        EXPECT_EQ(t.d.regs[0], r.want) << r.what;
        EXPECT_EQ(t.ccr(), r.want_ccr) << r.what;
        EXPECT_EQ(t.d.alu_flags, r.want_flags) << r.what;
        EXPECT_EQ(t.d.alu_result, r.want_result) << r.what;
        EXPECT_EQ(t.d.sr & 0xffe0, 0x2700) << r.what;
    }
}

TEST(M68000Line4, NbcdDecimalStep) {
    struct row { uint8_t d; bool x; uint8_t r; uint16_t result, flags; };
    static const row rows[] = {
        {0x00, false, 0x00, 0x0000, 0x04}, {0x00, true, 0x99, 0xff99, 0x19}, {0x01, false, 0x99, 0xff99, 0x19},
        {0x45, false, 0x55, 0xff55, 0x13}, {0x50, false, 0x50, 0xff50, 0x13}, {0x80, true, 0x19, 0xff19, 0x11},
        {0x99, false, 0x01, 0xff01, 0x11}, {0x99, true, 0x00, 0xff00, 0x15}, {0x0a, false, 0x90, 0xff90, 0x19},
        {0xa0, false, 0x00, 0xff00, 0x15}, {0xff, true, 0x9a, 0xfe9a, 0x19},
    };
    for (const row& r : rows) {
        // With Z set before: it stays set only on a zero result.
        one t({0x4800}, uint16_t(0x2704 | (r.x ? 0x10 : 0)));
        t.d.regs[0] = 0xabcdef00 | r.d;
        t.go(6);
        EXPECT_EQ(t.d.regs[0], 0xabcdef00u | r.r) << int(r.d);
        EXPECT_EQ(t.d.alu_result, r.result) << int(r.d);
        EXPECT_EQ(t.d.alu_flags, r.flags) << int(r.d);
        EXPECT_EQ(t.ccr(), (r.flags & 0x1b) | (r.r == 0 ? 0x04 : 0)) << int(r.d);
    }
}

TEST(M68000Line4, MemoryFormsKeepByteLanesAndWordOrder) {
    // NEG.B (A0)+ at an odd address: lanes 0x00ff, the byte in both halves, A0 steps by 1.
    one b({0x4418});
    b.d.regs[8] = 0x4001;
    b.m.poke16(0x4000, 0x7701);
    b.go(12);
    EXPECT_EQ(b.m.word(0x4000), 0x77ff);
    EXPECT_EQ(b.d.regs[8], 0x4002u);
    ASSERT_EQ(b.m.log.size(), 3u);
    EXPECT_EQ(b.m.log[0].lane_mask, 0x00ff);
    EXPECT_EQ(b.m.log[2].lane_mask, 0x00ff);
    EXPECT_EQ(b.m.log[2].data, 0xffff);

    // NOT.B -(A7) steps the stack pointer by 2 and uses the even byte.
    one s({0x4627});
    s.m.poke16(0x7ffe, 0x0f00);
    s.go(14);
    EXPECT_EQ(s.d.regs[16], 0x7ffeu);
    EXPECT_EQ(s.m.word(0x7ffe), 0xf000);
    EXPECT_EQ(s.m.log[0].lane_mask, 0xff00);

    // CLR.L (d16,A0): prefetch, high read, low read, final prefetch, low write, high write.
    one l({0x42a8, 0x0010});
    l.d.regs[8] = 0x4000;
    l.m.poke32(0x4010, 0x12345678);
    l.go(24);
    ASSERT_EQ(l.m.log.size(), 6u);
    const uint32_t order[] = {at + 4, 0x4010, 0x4012, at + 6, 0x4012, 0x4010};
    const bool writes[] = {false, false, false, false, true, true};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(l.m.log[i].address, order[i]) << i;
        EXPECT_EQ(l.m.log[i].write, writes[i]) << i;
    }
    EXPECT_EQ(l.m.lng(0x4010), 0u);

    // TAS at an odd address holding 0x7f: the word 0xffff written, N and Z clear.
    one t({0x4ad0});
    t.d.regs[8] = 0x4001;
    t.m.poke16(0x4000, 0x557f);
    t.go(14);
    EXPECT_EQ(t.m.word(0x4000), 0x55ff);
    EXPECT_EQ(t.m.log[1].data, 0xffff);
    EXPECT_EQ(t.ccr(), 0x00);

    // MOVE SR,(A0) reads the word before writing the status register over it.
    one m({0x40d0}, 0x271f);
    m.d.regs[8] = 0x4000;
    m.go(12);
    EXPECT_FALSE(m.m.log[0].write);
    EXPECT_EQ(m.m.word(0x4000), 0x271f);
    EXPECT_EQ(m.d.alu_flags, 0x10);
}

TEST(M68000Line4, AddressErrorFrameOfAnOddOperand) {
    // Each with A0 odd: 8 cycles to state 2, with A0 as the fault leaves it.
    struct row { const char* what; uint16_t opcode; uint32_t a0_after; };
    static const row rows[] = {
        {"clr.w (a0)", 0x4250, 0x4001},
        {"clr.w (a0)+: already advanced", 0x4258, 0x4003},
        {"clr.l (a0)+: not yet advanced", 0x4298, 0x4001},
        {"jmp (a0)", 0x4ed0, 0x4001},
    };
    for (const row& r : rows) {
        one t({r.opcode}, 0x2700);
        t.d.regs[8] = 0x4001;
        t.m.enter_instruction(at);
        t.m.run(8);
        EXPECT_EQ(t.d.state_index, 2) << r.what;
        EXPECT_EQ(t.d.cycles_owed, 0u) << r.what;
        EXPECT_EQ(t.d.regs[8], r.a0_after) << r.what;
        EXPECT_EQ(t.d.pc, at + 2) << r.what;
    }

    // CLR.W (A0): state 2 stacks the status word (opcode bits, read, supervisor data), the
    // address, the opcode, SR and the PC of the read (X+2).
    one t({0x4250}, 0x2700);
    t.d.regs[8] = 0x4001;
    t.m.enter_instruction(at);
    t.m.run(8 + 50);
    const uint16_t frame[] = {0x4255, 0x0000, 0x4001, 0x4250, 0x2700, 0x0000, at + 2};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(t.m.word(0x8000 - 14 + 2 * i), frame[i]) << i;
}

TEST(M68000Line4, MovemOrderExtraReadAndWriteBack) {
    // MOVEM.L D0/A7,-(A0) in supervisor mode: A7 first (low word at the top), then D0.
    one p({0x48e0, 0x8001});
    p.d.regs[8] = 0x2000;
    p.d.regs[0] = 0x11112222;
    p.go(24);
    const uint32_t addr[] = {at + 4, 0x1ffe, 0x1ffc, 0x1ffa, 0x1ff8, at + 6};
    ASSERT_EQ(p.m.log.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.m.log[i].address, addr[i]) << i;
    EXPECT_EQ(p.m.lng(0x1ffc), 0x8000u);
    EXPECT_EQ(p.m.lng(0x1ff8), 0x11112222u);
    EXPECT_EQ(p.d.regs[8], 0x1ff8u);

    // MOVEM.W (A0)+,D0/A0: D0 sign-extended, A0 loaded and then overwritten by the
    // write-back; the word after the list is read too.
    one w({0x4c98, 0x0101});
    w.d.regs[8] = 0x2000;
    w.m.poke_words(0x2000, {0x8001, 0x1234, 0x5555});
    w.go(20);
    EXPECT_EQ(w.d.regs[0], 0xffff8001u);
    EXPECT_EQ(w.d.regs[8], 0x2004u);
    ASSERT_EQ(w.m.log.size(), 5u);
    EXPECT_EQ(w.m.log[3].address, 0x2004u);

    // Empty lists: loads still make the extra read (12 cycles), stores make no data access.
    one e({0x4cd0, 0x0000});
    e.d.regs[8] = 0x2000;
    e.go(12);
    EXPECT_EQ(e.m.log.size(), 3u);
    one s({0x48a0, 0x0000});
    s.d.regs[8] = 0x2000;
    s.go(8);
    EXPECT_EQ(s.m.log.size(), 2u);
    EXPECT_EQ(s.d.regs[8], 0x2000u);

    // The whole list: 33 reads, 140 cycles; 32 writes, 136 cycles, SP lowered by 64.
    one f({0x4cd0, 0xffff});
    f.d.regs[8] = 0x2000;
    f.go(140);
    EXPECT_EQ(f.m.log.size(), 2u + 33u);
    one g({0x48e7, 0xffff});
    g.go(136);
    EXPECT_EQ(g.d.regs[16], 0x8000u - 64);
    EXPECT_EQ(g.m.lng(0x8000 - 4), 0x8000u) << "A7 as it was when the instruction began";
}

TEST(M68000Line4, ChkBoundsAndFrame) {
    struct row { uint16_t u, b; int cycles; bool taken; uint16_t pushed_ccr; };
    static const row rows[] = {
        {5, 10, 10, false, 0}, {0, 0, 10, false, 0}, {20, 10, 38, true, 0x10}, {0xfffb, 10, 40, true, 0x18},
        {3, 0xfff0, 38, true, 0x10}, {0x8000, 0x7fff, 38, true, 0x18},
    };
    for (const row& r : rows) {
        // CHK D0,D1 in user mode with T set: the frame goes to the supervisor stack.
        one t({0x4380}, 0x8715);
        t.d.regs[0] = r.b;
        t.d.regs[1] = 0xabcd0000u | r.u;
        t.m.poke32(0x18, 0x3000);
        t.go(r.cycles);
        if (!r.taken) {
            EXPECT_EQ(t.ccr(), 0x10 | (r.u == 0 ? 4 : 0)) << r.u;
            EXPECT_EQ(t.d.pc, at + 4) << r.u;
            continue;
        }
        EXPECT_EQ(t.d.sr, 0x2700 | r.pushed_ccr) << r.u;
        EXPECT_EQ(t.d.sp_index, 16u) << r.u;
        EXPECT_EQ(t.d.regs[16], 0x8000u - 6) << r.u;
        EXPECT_EQ(t.m.word(0x8000 - 6), 0x8700 | r.pushed_ccr) << r.u;
        EXPECT_EQ(t.m.lng(0x8000 - 4), at + 2) << r.u;
        EXPECT_EQ(t.d.pc, 0x3002u) << r.u;
        EXPECT_EQ(t.d.alu_result, r.u) << r.u;
    }
}

TEST(M68000Line4, SubroutinesFramesAndReturns) {
    // JSR (A0): the target's first word before the push, R = X+2 pushed high word first.
    one j({0x4e90});
    j.d.regs[8] = 0x3000;
    j.go(16);
    EXPECT_EQ(j.m.lng(0x8000 - 4), at + 2);
    EXPECT_EQ(j.m.log[0].address, 0x3000u);
    EXPECT_EQ(j.m.log[1].address, 0x8000u - 4);
    EXPECT_EQ(j.d.pc, 0x3002u);

    // PEA abs.w 0x8000 pushes 0xffff then 0x8000.
    one p({0x4878, 0x8000});
    p.go(16);
    EXPECT_EQ(p.m.lng(0x8000 - 4), 0xffff8000u);

    // LINK A6,#-8 then UNLK A6.
    one l({0x4e56, 0xfff8, 0x4e5e});
    l.d.regs[14] = 0x12345678;
    l.go(16);
    EXPECT_EQ(l.m.lng(0x8000 - 4), 0x12345678u);
    EXPECT_EQ(l.d.regs[14], 0x8000u - 4);
    EXPECT_EQ(l.d.regs[16], 0x8000u - 12);
    run_exactly(l.m, 12);
    EXPECT_EQ(l.d.regs[14], 0x12345678u);
    EXPECT_EQ(l.d.regs[16], 0x8000u);

    // LINK A7,#-4 pushes the stack pointer from before the push; UNLK A7 takes the long.
    one s({0x4e57, 0xfffc});
    s.go(16);
    EXPECT_EQ(s.m.lng(0x8000 - 4), 0x8000u);
    EXPECT_EQ(s.d.regs[16], 0x8000u - 8);
    one u({0x4e5f});
    u.m.poke32(0x8000, 0x00005000);
    u.go(12);
    EXPECT_EQ(u.d.regs[16], 0x5000u);

    // RTS leaves V clear in alu_flags, so TRAPV after it does not trap even with SR's V set.
    one r({0x4e75}, 0x2702);
    r.m.poke32(0x8000, 0x00003000);
    r.m.poke_words(0x3000, {0x4e76, 0x4e71});
    r.go(16);
    EXPECT_EQ(r.d.alu_flags & 0x02, 0);
    run_exactly(r.m, 4);
    EXPECT_EQ(r.d.pc, 0x3004u);

    // RTR sets the condition codes from the popped word's low five bits only.
    one c({0x4e77}, 0x2700);
    c.m.poke_words(0x8000, {0xffff, 0x0000, 0x3000});
    c.go(20);
    EXPECT_EQ(c.d.sr, 0x271f);
    EXPECT_EQ(c.d.regs[16], 0x8006u);
}

TEST(M68000Line4, TrapAndRte) {
    // TRAP #15 from user mode with T set: vector 0xbc, frame on the supervisor stack with
    // the old status word; SR loses T, gains S.
    one t({0x4e4f}, 0x8005);
    t.m.poke_words(0x30bc, {0x4e71, 0x4e71});
    t.go(34);
    EXPECT_EQ(t.d.sr, 0x2005);
    EXPECT_EQ(t.m.word(0x8000 - 6), 0x8005);
    EXPECT_EQ(t.m.lng(0x8000 - 4), at + 2);
    EXPECT_EQ(t.d.pc, 0x30bcu + 2);
    EXPECT_EQ(t.d.alu_flags & 0x02, 0);
    EXPECT_EQ(t.d.regs[15], 0x6000u) << "user stack untouched";

    // RTE with 0xffff: SR 0xa71f; with S clear the user stack becomes active.
    one r({0x4e73});
    r.m.poke_words(0x8000, {0xffff, 0x0000, 0x3000});
    r.go(20);
    EXPECT_EQ(r.d.sr, 0xa71f);
    EXPECT_EQ(r.d.alu_flags, 0xa71f);
    one u({0x4e73});
    u.m.poke_words(0x8000, {0x0015, 0x0000, 0x3000});
    u.go(20);
    EXPECT_EQ(u.d.sp_index, 15u);
    EXPECT_EQ(u.d.regs[16], 0x8006u);

    // RTE that lowers the mask below a requested level: the interrupt comes next.
    one i({0x4e73});
    i.m.poke_words(0x8000, {0x2000, 0x0000, 0x3000});
    i.d.set_line_state(4, 1);
    i.go(20);
    EXPECT_EQ(i.d.state_index, 4);

    // TRAPV traps only on the V of the last ALU step.
    one v({0x4e76}, 0x2700);
    v.d.alu_flags = 0x02;
    v.go(34);
    EXPECT_EQ(v.d.pc, 0x3002u);
    EXPECT_EQ(v.m.lng(0x8000 - 4), at + 2);
}

TEST(M68000Line4, StatusRegisterLoadsAndPrivilege) {
    // MOVE D1,SR with 0 while level 4 is requested: user mode, mask 0, the interrupt next.
    one m({0x46c1}, 0x2700);
    m.d.set_line_state(4, 1);
    m.d.regs[1] = 0;
    m.go(12);
    EXPECT_EQ(m.d.sp_index, 15u);
    EXPECT_EQ(m.d.pending_irq_word, 0x04000004u);
    EXPECT_EQ(m.d.state_index, 4);

    // MOVE #imm,CCR keeps T, S and the mask; the word after it is read twice.
    one c({0x44fc, 0xffe0}, 0x271f);
    c.go(16);
    EXPECT_EQ(c.d.sr, 0x2700);
    EXPECT_EQ(c.m.log[1].address, at + 4);
    EXPECT_EQ(c.m.log[0].address, at + 4);

    // The privileged forms in user mode: state 7, nothing charged, nothing changed.
    for (uint16_t op : {0x46c0, 0x4e60, 0x4e68, 0x4e70, 0x4e72, 0x4e73}) {
        one u({op, 0x2700}, 0x0000);
        u.m.enter_instruction(at);
        const std::vector<uint32_t> regs(u.d.regs, u.d.regs + 17);
        const uint16_t sr = u.d.sr;
        const uint32_t pc = u.d.pc;
        call_full_at_start(u.d, 10);
        EXPECT_EQ(u.d.state_index, 7) << op;
        EXPECT_EQ(u.d.cycles_left, 10) << op;
        EXPECT_TRUE(u.m.log.empty()) << op;
        EXPECT_EQ(std::vector<uint32_t>(u.d.regs, u.d.regs + 17), regs) << op << ": registers";
        EXPECT_EQ(u.d.sr, sr) << op;
        EXPECT_EQ(u.d.pc, pc) << op;
    }
    // MOVE from SR is not privileged on this CPU.
    one f({0x40c0}, 0x0005);
    f.go(6);
    EXPECT_EQ(f.d.regs[0] & 0xffff, 0x0005u);
}

TEST(M68000Line4, StopRestsUntilAnInterrupt) {
    // STOP #0x2100 under mask 7 with level 2 requested: the first pass installs mask 1 and
    // rests, the second enters the interrupt state.
    one s({0x4e72, 0x2100}, 0x2700);
    s.d.set_line_state(2, 1);
    s.m.enter_instruction(at);
    s.m.run(4);
    EXPECT_EQ(s.d.state_index, 766);
    EXPECT_EQ(s.d.sr, 0x2100);
    EXPECT_EQ(s.d.pc, at + 6);
    EXPECT_EQ(s.d.fetch_addr, at + 4);
    s.m.run(4);
    EXPECT_EQ(s.d.state_index, 4);
    EXPECT_TRUE(s.m.log.empty());

    // With nothing requested it spends any budget in 4-cycle passes.
    one r({0x4e72, 0x2000}, 0x2700);
    r.m.enter_instruction(at);
    EXPECT_EQ(r.m.run(1001), 3u);
    EXPECT_EQ(r.d.state_index, 766);
    EXPECT_TRUE(r.m.log.empty());

    // As the first instruction after reset: it reads its own immediate.
    one z({0x4e72, 0x2300});
    z.m.poke32(0, 0x00008000);
    z.m.poke32(4, at);
    z.d.reset();
    z.m.run(34 + 8);
    EXPECT_EQ(z.d.state_index, 766);
    EXPECT_EQ(z.d.sr, 0x2300);

    // As the first instruction of an interrupt handler: the same.
    one h({0x4e71}, 0x2000);
    h.m.poke_words(0x3000, {0x4e72, 0x2600});
    h.d.set_line_state(6, 1);
    h.m.enter_instruction(at);
    h.m.run(4 + 44 + 8);
    EXPECT_EQ(h.d.state_index, 766);
    EXPECT_EQ(h.d.sr, 0x2600);

    // An immediate without S: the pass that installs it rests, the next one finds user
    // mode and takes the privilege violation.
    one u({0x4e72, 0x0000}, 0x2700);
    u.m.enter_instruction(at);
    u.m.run(4);
    EXPECT_EQ(u.d.state_index, 766);
    EXPECT_EQ(u.d.sp_index, 15u);
    u.m.run(1);
    EXPECT_NE(u.d.state_index, 766);
    // The first pass left pc at X+6, so the frame's return address is the word after STOP.
    EXPECT_EQ(u.m.lng(0x8000 - 4), at + 4u);
}

TEST(M68000Line4, InterruptSampledBeforeTheLastAccess) {
    // NEG.W (A0): the latch is sampled just before the write. A level raised while the
    // instruction is stopped after its read is taken right after it; one raised while it
    // is stopped after the write waits for the next instruction.
    for (int stop_after : {0, 2}) {
        one t({0x4450}, 0x2300);
        t.d.regs[8] = 0x4000;
        t.m.enter_instruction(at);
        t.m.cut_after_access = stop_after;
        t.m.run(12);
        t.m.cut_after_access = -1;
        EXPECT_NE(t.d.resume_point, 0) << stop_after;
        t.d.set_line_state(5, 1);
        t.m.run(t.m.taken_by_cut);
        // The budget ends at the write: its stop is finished by hand, as the next run would.
        if (t.d.resume_point != 0) call_resume(t.d);
        EXPECT_EQ(t.d.state_index, stop_after == 0 ? 4 : 765) << stop_after;
    }
}

TEST(M68000Line4, StopChargesTheRestOfTheBudgetOnlyWhenEveryPassWouldRest) {
    // The charge after a resting pass: whole 4-cycle passes covering what is left.
    struct c { const char* what; int32_t left; uint16_t sr; uint32_t next_state, pending; int32_t want; };
    const c cases[] = {
        {"one cycle left", 1, 0x2000, 0, 0, 4},
        {"one pass left", 4, 0x2000, 0, 0, 4},
        {"a pass and a cycle", 5, 0x2000, 0, 0, 8},
        {"a thousand", 1000, 0x2000, 0, 0, 1000},
        {"nothing left", 0, 0x2000, 0, 0, 0},
        {"overdrawn", -2, 0x2000, 0, 0, 0},
        {"user mode: the next pass takes the privilege violation", 100, 0x0000, 0, 0, 0},
        {"a trace pending", 100, 0x2000, 5, 0, 0},
        {"an interrupt now allowed by the new mask", 100, 0x2000, 0, 0x03000004, 0},
    };
    for (const auto& k : cases) {
        one t({0x4e72, 0x2000}, 0x2700);
        m68000_device& d = t.d;
        d.running_opcode = d.ird = 0x4e72;
        d.state_index = d.decoded_state(0x4e72);
        d.sr = k.sr;
        d.next_state = k.next_state;
        d.pending_irq_word = k.pending;
        d.cycles_left = k.left;
        EXPECT_EQ(d.stop_rest_cycles(), k.want) << k.what;
    }
    // Another state than STOP's own never rests.
    one o({0x4e71});
    o.d.running_opcode = o.d.ird = 0x4e72;
    o.d.state_index = 4;
    o.d.cycles_left = 100;
    EXPECT_EQ(o.d.stop_rest_cycles(), 0);
}

TEST(M68000Line4, StopResumedByALineRaisedBetweenRuns) {
    // Resting through a long budget, then a level above the installed mask raised between
    // runs: the next run's first pass latches it and the interrupt state follows.
    one s({0x4e72, 0x2100}, 0x2700);
    s.m.enter_instruction(at);
    EXPECT_EQ(s.m.run(10002), 2u);
    EXPECT_EQ(s.d.state_index, 766);
    s.d.set_line_state(2, 1);
    s.m.run(2 + 4);
    EXPECT_EQ(s.d.state_index, 4);
    EXPECT_TRUE(s.m.log.empty());
}
