// ANDI, SUBI, ADDI, EORI, CMPI, the bit operations and MOVEP: results, flags, cycles and
// bus traffic at the edges that matter. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include "support/m68000_expect.h"
#include "support/m68000_imm_bits_forms.h"
#include "support/m68000_split_cases.h"

namespace {

constexpr uint32_t at = one_instruction::at;

// One instruction at 0x1000, ORI.B #0,D0 words after it.
struct one : one_instruction {
    one(std::initializer_list<uint16_t> words, uint16_t sr = 0x2000) : one_instruction(words, sr) {
        m.poke_words(at + 2 * uint32_t(words.size()), {0x0000, 0x0000, 0x0000, 0x0000});
    }
};

struct reg_case {
    const char* what;
    std::initializer_list<uint16_t> words;
    uint32_t d0;
    uint16_t sr;
    uint32_t want;
    uint16_t want_ccr;
    uint16_t want_alu_flags;
    int cycles;
};

// Flags at the size boundaries: X N Z V C in the positions of SR.
const reg_case arithmetic_cases[] = {
    {"subi.b #1 from 0", {0x0400, 0x0001}, 0x12345600, 0x2000, 0x123456ff, 0x19, 0x19, 8},
    {"subi.b uses the immediate's low byte", {0x0400, 0x1234}, 0x00000034, 0x2000, 0x00000000, 0x04, 0x04, 8},
    {"addi.b #0x80 to 0x80", {0x0600, 0x0080}, 0x00000080, 0x2000, 0x00000000, 0x17, 0x17, 8},
    {"addi.w #0x7fff to 1", {0x0640, 0x7fff}, 0xabcd0001, 0x2000, 0xabcd8000, 0x0a, 0x0a, 8},
    // The low step borrows; the high step takes it and ends at 0, but the low word is not 0.
    {"subi.l #1 from 0x10000", {0x0480, 0x0000, 0x0001}, 0x00010000, 0x2000, 0x0000ffff, 0x00, 0x04, 16},
    {"addi.l #0xffff0000 to 0x10000", {0x0680, 0xffff, 0x0000}, 0x00010000, 0x2000, 0x00000000, 0x15, 0x15, 16},
    // CMPI keeps X in SR while alu_flags carries the borrow in its X bit.
    {"cmpi.b #1 with 0, X set", {0x0c00, 0x0001}, 0x00000000, 0x2010, 0x00000000, 0x19, 0x19, 8},
    {"cmpi.b #1 with 0, X clear", {0x0c00, 0x0001}, 0x00000000, 0x2000, 0x00000000, 0x09, 0x19, 8},
    {"cmpi.b compares the low byte only", {0x0c00, 0xff12}, 0x00000012, 0x2000, 0x00000012, 0x04, 0x04, 8},
    {"cmpi.w #1 with 0x8000", {0x0c40, 0x0001}, 0x00008000, 0x2000, 0x00008000, 0x02, 0x02, 8},
    {"cmpi.l #0 with 0x10000", {0x0c80, 0x0000, 0x0000}, 0x00010000, 0x2000, 0x00010000, 0x00, 0x00, 14},
    {"cmpi.l #1 with 0x10000", {0x0c80, 0x0000, 0x0001}, 0x00010000, 0x2000, 0x00010000, 0x00, 0x04, 14},
    {"cmpi.l #1 with 0x80000000", {0x0c80, 0x0000, 0x0001}, 0x80000000, 0x2010, 0x80000000, 0x12, 0x02, 14},
    {"cmpi.l equal", {0x0c80, 0x1234, 0x5678}, 0x12345678, 0x200b, 0x12345678, 0x04, 0x04, 14},
    {"andi.b #0x0f with 0xf0", {0x0200, 0x000f}, 0x000000f0, 0x2013, 0x00000000, 0x14, 0x14, 8},
    {"andi.l #0xffff0000 with 0x8000ffff", {0x0280, 0xffff, 0x0000}, 0x8000ffff, 0x2000, 0x80000000, 0x08, 0x08, 16},
    {"eori.b #0xff with 0x78", {0x0a00, 0x00ff}, 0x12345678, 0x2013, 0x12345687, 0x18, 0x18, 8},
    // SR describes the long; alu_flags the high word alone.
    {"eori.l giving 0x00008000", {0x0a80, 0x0000, 0x8000}, 0x00000000, 0x2000, 0x00008000, 0x00, 0x04, 16},
    {"eori.l giving 0x00010000", {0x0a80, 0x0001, 0x0000}, 0x00000000, 0x2000, 0x00010000, 0x00, 0x00, 16},
};

}  // namespace

TEST(M68000ImmBits, ImmediateFlagsAtSizeBoundaries) {
    for (const auto& c : arithmetic_cases) {
        SCOPED_TRACE(c.what);
        one t(c.words, c.sr);
        t.d.regs[0] = c.d0;
        t.go(c.cycles);
        EXPECT_EQ(t.d.regs[0], c.want);
        EXPECT_EQ(t.ccr(), c.want_ccr);
        EXPECT_EQ(t.d.alu_flags, c.want_alu_flags);
        EXPECT_EQ(t.d.sr & 0xffe0, c.sr & 0xffe0);
    }
}

TEST(M68000ImmBits, CmpiLeavesTheDifferenceOnlyInAluResult) {
    one t({0x0c00, 0x0001});
    t.go(8);
    EXPECT_EQ(t.d.alu_result, 0xffff);
    one m({0x0c50, 0x1235});  // cmpi.w #$1235,(a0)
    m.d.regs[8] = 0x2000;
    m.m.poke16(0x2000, 0x1234);
    m.go(12);
    for (const auto& e : m.m.log) EXPECT_FALSE(e.write) << describe(e);
    EXPECT_EQ(m.m.word(0x2000), 0x1234);
    EXPECT_EQ(m.ccr(), 0x09);
}

namespace {

struct bit_case {
    const char* what;
    std::initializer_list<uint16_t> words;
    uint32_t d0, d1;
    uint32_t want;
    bool want_z;
    int cycles;
};

// D1 holds the bit number of the register forms (BTST/BCHG/BCLR/BSET D1,D0).
const bit_case register_bit_cases[] = {
    {"bchg d1,d0, 35 counts as 3", {0x0340}, 0x00000000, 35, 0x00000008, true, 6},
    {"bchg d1,d0, bit 20", {0x0340}, 0xffffffff, 20, 0xffefffff, false, 8},
    {"bclr d1,d0, bit 20", {0x0380}, 0xffffffff, 20, 0xffefffff, false, 10},
    {"bclr d1,d0, bit 3", {0x0380}, 0x0000000f, 3, 0x00000007, false, 8},
    {"bset d1,d0, bit 3", {0x03c0}, 0x00000000, 3, 0x00000008, true, 6},
    {"bset d1,d0, bit 16", {0x03c0}, 0x00000000, 16, 0x00010000, true, 8},
    {"btst d1,d0, bit 31", {0x0300}, 0x80000000, 31, 0x80000000, false, 6},
    {"btst d1,d0, bit 4", {0x0300}, 0xffffffef, 4, 0xffffffef, true, 6},
    // The bit number is taken before the change.
    {"bchg d0,d0", {0x0140}, 0x00000011, 0, 0x00020011, true, 8},
    {"bchg #0x25,d0", {0x0840, 0x0025}, 0x00000000, 0, 0x00000020, true, 10},
    {"bchg #0x13,d0", {0x0840, 0x0013}, 0x00000000, 0, 0x00080000, true, 12},
    {"bchg #0xd3,d0", {0x0840, 0x00d3}, 0x00080000, 0, 0x00000000, false, 12},
    {"bclr #3,d0", {0x0880, 0x0003}, 0x000000ff, 0, 0x000000f7, false, 12},
    {"bclr #16,d0", {0x0880, 0x0010}, 0xffffffff, 0, 0xfffeffff, false, 14},
    {"bset #3,d0", {0x08c0, 0x0003}, 0x00000000, 0, 0x00000008, true, 10},
    {"bset #16,d0", {0x08c0, 0x0010}, 0x00010000, 0, 0x00010000, false, 12},
    {"btst #3,d0", {0x0800, 0x0003}, 0x00000000, 0, 0x00000000, true, 10},
    {"btst #16,d0", {0x0800, 0x0010}, 0x00010000, 0, 0x00010000, false, 10},
};

}  // namespace

TEST(M68000ImmBits, RegisterBitOperations) {
    for (uint16_t sr : {0x2000, 0x201b}) {
        for (const auto& c : register_bit_cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", sr " << std::hex << sr);
            one t(c.words, uint16_t(sr | 0x04));
            t.d.regs[0] = c.d0;
            t.d.regs[1] = c.d1;
            t.go(c.cycles);
            EXPECT_EQ(t.d.regs[0], c.want);
            EXPECT_EQ(t.d.sr, sr | (c.want_z ? 0x04 : 0)) << "only Z changes";
            EXPECT_EQ(t.d.alu_flags & 0x07, c.want_z ? 0x04 : 0) << "V and C clear";
            EXPECT_EQ(t.d.alu_flags & 0x10, sr & 0x10) << "X copied from SR";
        }
    }
}

TEST(M68000ImmBits, BitTopOfHalfSetsNInAluFlags) {
    one t({0x0300});  // btst d1,d0
    t.d.regs[0] = 0x80000000;
    t.d.regs[1] = 31;
    t.go(6);
    EXPECT_EQ(t.d.alu_result, 0x8000);
    EXPECT_EQ(t.d.alu_flags, 0x08);
}

TEST(M68000ImmBits, BtstOfAnImmediateTestsItsLowByte) {
    struct c { uint32_t d1; bool z; uint16_t result; uint16_t flags; };
    for (auto k : {c{3, true, 0x00, 0x04}, c{0x0f, false, 0x80, 0x08}, c{0x13, true, 0x00, 0x04}}) {
        SCOPED_TRACE(k.d1);
        one t({0x033c, 0x12f7});  // btst d1,#$12f7
        t.d.regs[1] = k.d1;
        t.go(10);
        EXPECT_EQ(t.ccr() & 0x04, k.z ? 0x04 : 0);
        EXPECT_EQ(t.d.alu_result, k.result);
        EXPECT_EQ(t.d.alu_flags, k.flags);
    }
}

TEST(M68000ImmBits, MemoryBitNumberCountsModuloEight) {
    one t({0x0310});  // btst d1,(a0)
    t.d.regs[1] = 9;
    t.d.regs[8] = 0x2000;
    t.m.poke16(0x2000, 0x0200);
    t.go(8);
    EXPECT_EQ(t.ccr(), 0x00) << "bit 1 of 0x02 is set";

    one s({0x03d0});  // bset d1,(a0)
    s.d.regs[1] = 255;
    s.d.regs[8] = 0x2000;
    s.go(12);
    EXPECT_EQ(s.m.word(0x2000), 0x8000);
    EXPECT_EQ(s.ccr(), 0x04);
}

TEST(M68000ImmBits, ByteOperandLanesAndStackSteps) {
    // bset d0,(a0)+ at an odd address: the low lane, the byte in both halves of the write.
    one t({0x01d8});
    t.d.regs[0] = 1;
    t.d.regs[8] = 0x2001;
    t.m.poke16(0x2000, 0xab10);
    t.go(12);
    ASSERT_EQ(t.m.log.size(), 3u);
    EXPECT_EQ(describe(t.m.log[0]), describe({false, 0x2000, 0xab10, 0x00ff, 0x11}));
    EXPECT_EQ(describe(t.m.log[1]), describe({false, 0x1004, 0x0000, 0xffff, 0x12}));
    EXPECT_EQ(describe(t.m.log[2]), describe({true, 0x2000, 0x1212, 0x00ff, 0x01}));
    EXPECT_EQ(t.m.word(0x2000), 0xab12);
    EXPECT_EQ(t.d.regs[8], 0x2002u);

    one s({0x01df});  // bset d0,(a7)+
    s.d.regs[16] = 0x7000;
    s.go(12);
    EXPECT_EQ(s.d.regs[16], 0x7002u);

    one p({0x0827, 0x0000});  // btst #0,-(a7) in user mode: the user stack pointer
    p.m.set_status(0x0000);
    p.d.regs[15] = 0x6000;
    p.go(14);
    EXPECT_EQ(p.d.regs[15], 0x5ffeu);
    EXPECT_EQ(p.d.regs[16], 0x8000u);

    one a({0x0620, 0x0001});  // addi.b #1,-(a0)
    a.d.regs[8] = 0x2004;
    a.go(18);
    EXPECT_EQ(a.d.regs[8], 0x2003u);
}

TEST(M68000ImmBits, PcRelativeBtstReadsProgramSpace) {
    one t({0x013a, 0x0100});  // btst d0,(256,pc): relative to the extension word
    t.m.poke16(0x1102, 0x0100);
    t.go(12);
    ASSERT_EQ(t.m.log.size(), 3u);
    EXPECT_EQ(describe(t.m.log[1]), describe({false, 0x1102, 0x0100, 0xff00, 0x12}));
    EXPECT_EQ(t.ccr(), 0x00) << "bit 0 of 0x01 is set: Z clear";
}

TEST(M68000ImmBits, LongReadModifyWriteOrder) {
    one t({0x0690, 0x0000, 0x0001});  // addi.l #1,(a0)
    t.d.regs[8] = 0x2000;
    t.m.poke32(0x2000, 0x1234ffff);
    t.go(28);
    ASSERT_EQ(t.m.log.size(), 7u);
    EXPECT_EQ(t.m.log[2].address, 0x2000u);
    EXPECT_EQ(t.m.log[3].address, 0x2002u);
    EXPECT_EQ(describe(t.m.log[5]), describe({true, 0x2002, 0x0000, 0xffff, 0x01}));
    EXPECT_EQ(describe(t.m.log[6]), describe({true, 0x2000, 0x1235, 0xffff, 0x01}));

    // Stopped at the first write (point 12): the low word is in memory, the high not yet.
    one s({0x0690, 0x0000, 0x0001});
    s.d.regs[8] = 0x2000;
    s.m.poke32(0x2000, 0x1234ffff);
    s.m.enter_instruction(at);
    s.m.cut_after_access = 5;
    s.m.run(28);
    EXPECT_EQ(s.d.resume_point, 12);
    EXPECT_EQ(s.m.lng(0x2000), 0x12340000u);
}

TEST(M68000ImmBits, MovepMovesAlternateBytes) {
    one t({0x01c8, 0x0000});  // movep.l d0,(0,a0)
    t.d.regs[0] = 0x12345678;
    t.d.regs[8] = 0x2001;
    t.go(24);
    ASSERT_EQ(t.m.log.size(), 6u);
    const uint16_t bytes[] = {0x1212, 0x3434, 0x5656, 0x7878};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(describe(t.m.log[1 + i]), describe({true, 0x2000 + 2u * i, bytes[i], 0x00ff, 0x01}));
    EXPECT_EQ(t.d.regs[8], 0x2001u);
    EXPECT_EQ(t.ccr(), 0x00);

    one r({0x0108, 0x0002}, 0x201f);  // movep.w (2,a0),d0
    r.d.regs[0] = 0xffff0000;
    r.d.regs[8] = 0x2000;
    r.m.poke16(0x2002, 0xab01);
    r.m.poke16(0x2004, 0xcd02);
    r.go(16);
    EXPECT_EQ(r.d.regs[0], 0xffffabcdu);
    EXPECT_EQ(r.m.log[1].lane_mask, 0xff00);
    EXPECT_EQ(r.m.log[2].address, 0x2004u);
    EXPECT_EQ(r.d.sr, 0x201f) << "no condition code changes";

    one n({0x0348, 0xfffe});  // movep.l (-2,a0),d1
    n.d.regs[8] = 0x2010;
    n.m.poke_words(0x200e, {0x1100, 0x2200, 0x3300, 0x4400});
    n.go(24);
    EXPECT_EQ(n.d.regs[1], 0x11223344u);
    EXPECT_EQ(n.d.regs[8], 0x2010u);
    EXPECT_EQ(n.d.pc, at + 6);
    EXPECT_EQ(n.d.fetch_addr, at + 8);
}

TEST(M68000ImmBits, OddWordOperandFrames) {
    struct c { const char* what; std::initializer_list<uint16_t> words; int to_fault; uint32_t a0_after; uint32_t pc; };
    const c cases[] = {
        {"subi.w #1,(a0)+", {0x0458, 0x0001}, 12, 0x2003, 0x1004},
        {"subi.l #1,(a0)+", {0x0498, 0x0000, 0x0001}, 16, 0x2001, 0x1006},
        {"eori.l #1,-(a0)", {0x0aa0, 0x0000, 0x0001}, 18, 0x1ffd, 0x1006},
        {"cmpi.w #1,(a0)+", {0x0c58, 0x0001}, 12, 0x2003, 0x1004},
        {"andi.w #1,(xxx).l", {0x0279, 0x0001, 0x0000, 0x2001}, 20, 0x2001, 0x1008},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        one t(k.words, 0x2015);
        t.m.poke32(0x0c, 0x3000);
        t.d.regs[8] = 0x2001;
        t.go(k.to_fault + 50);
        uint16_t opcode = k.words.begin()[0];
        EXPECT_EQ(t.d.regs[8], k.a0_after);
        // Read, supervisor data; the flags untouched.
        expect_fault_frame(t.m, uint16_t((opcode & 0xffe0) | 0x15), k.a0_after == 0x1ffd ? 0x1ffdu : 0x2001u, opcode,
                           0x2015, k.pc);
        for (const auto& e : t.m.log)
            if (e.kind == 0x01) ADD_FAILURE() << "wrote " << describe(e);
    }
}

TEST(M68000ImmBits, ConditionCodeForms) {
    one a({0x023c, 0xffe0}, 0x271f);  // andi #$ffe0,ccr
    a.go(20);
    EXPECT_EQ(a.d.sr, 0x2700);
    ASSERT_EQ(a.m.log.size(), 3u);
    EXPECT_EQ(a.m.log[0].address, 0x1004u);
    EXPECT_EQ(a.m.log[1].address, 0x1004u) << "the next opcode read twice";
    EXPECT_EQ(a.m.log[2].address, 0x1006u);

    one e({0x0a3c, 0x001f}, 0x2715);  // eori #$1f,ccr
    e.go(20);
    EXPECT_EQ(e.d.sr, 0x270a);
    EXPECT_EQ(e.d.alu_flags, 0x270a);
}

TEST(M68000ImmBits, StatusRegisterForms) {
    one s({0x027c, 0xdfff}, 0x2700);  // andi #$dfff,sr: to user mode
    s.d.regs[15] = 0x5000;
    s.go(20);
    EXPECT_EQ(s.d.sr, 0x0700);
    EXPECT_EQ(s.d.sp_index, 15u);
    EXPECT_EQ(s.d.regs[16], 0x8000u);

    one t({0x0a7c, 0x8000}, 0x2700);  // eori #$8000,sr: trace after the next instruction
    t.go(20);
    EXPECT_EQ(t.d.sr, 0xa700);
    EXPECT_EQ(t.d.next_state, 5u);

    one u({0x0a7c, 0x0700}, 0x0000);  // in user mode: privilege violation, no access by the form
    u.m.poke32(0x20, 0x3000);
    u.go(34);
    ASSERT_FALSE(u.m.log.empty());
    EXPECT_TRUE(u.m.log[0].write);
    EXPECT_EQ(u.m.lng(0x7ffc), at);

    one i({0x027c, 0xf8ff}, 0x2700);  // andi #$f8ff,sr with line 3 waiting
    split_vectors(i.m);
    i.m.ack_word[3] = 0x0040;
    i.d.set_line_state(3, 1);
    i.go(20 + 44);
    EXPECT_EQ(i.d.sr, 0x2300);
    EXPECT_EQ(i.m.lng(0x8000 - 4), at + 4) << "taken right after the instruction";
    EXPECT_EQ(i.d.pc, 0x3002u);
}


// Every form of 36-232 decodes from its opcode and, run from its first step, leaves the
// prefetch queue at the next instruction: a form of w words ends with pc = A+2w+2,
// fetch_addr = A+2w+4, ird = the opcode at A+2w and irc = ir = the word after it.
TEST(M68000ImmBits, EveryFormEndsAtTheNextInstruction) {
    std::vector<bool> seen(233, false);
    for (const auto& f : imm_bits_forms()) {
        SCOPED_TRACE(imm_bits_name(f));
        m68000_test_machine m(1u << 18);
        build_imm_bits(m, f);
        m68000_device& d = m.dev();
        ASSERT_EQ(d.state_index, f.state);
        seen[f.state] = true;
        uint32_t next = imm_bits_at + 2 * uint32_t(imm_bits_words(f).size());
        m.poke16(next, 0x0a00);       // eori.b #$5a5a,d0
        m.poke16(next + 2, 0x5a5a);
        m.enter_instruction(imm_bits_at);
        call_full_at_start(d, 1000);
        EXPECT_EQ(d.resume_point, 0);
        EXPECT_EQ(d.pc, next + 2);
        EXPECT_EQ(d.fetch_addr, next + 4);
        EXPECT_EQ(d.ird, 0x0a00);
        EXPECT_EQ(d.irc, 0x5a5a);
        EXPECT_EQ(d.ir, 0x5a5a);
        EXPECT_EQ(d.state_index, 183);
    }
    for (int s = 36; s <= 232; ++s) EXPECT_TRUE(seen[s]) << "state " << s;
}

TEST(M68000ImmBits, TraceScheduledBeforeAndiToSrStillFollows) {
    one t({0x027c, 0x7fff}, 0xa700);  // andi #$7fff,sr with T set
    split_vectors(t.m);
    t.d.next_state = 5;               // the instruction before scheduled the trace
    t.go(20 + 34);
    EXPECT_EQ(t.m.word(0x8000 - 6), 0x2700) << "the frame's SR has T clear";
    EXPECT_EQ(t.m.lng(0x8000 - 4), at + 4);
    EXPECT_EQ(t.d.pc, 0x3002u);
}

// A request raised while the state is stopped is taken right after the instruction only when
// the decode point is still ahead: CMPI's memory forms pass it before their last prefetch,
// CMPI.L #,Dn after; BSET on memory between its prefetch and its write.
TEST(M68000ImmBits, InterruptSampledAtTheDecodePoint) {
    struct c { const char* what; std::initializer_list<uint16_t> words; int to_stop; uint16_t next_state; };
    const c cases[] = {
        {"cmpi.w #1,(a0)", {0x0c50, 0x0001}, 12, 10},
        {"bset d1,(a0) stopped at its prefetch", {0x03d0}, 8, 4},
        {"bset d1,(a0) stopped at its write", {0x03d0}, 12, 10},
        {"cmpi.l #1,d0", {0x0c80, 0x0000, 0x0001}, 12, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        one t(k.words, 0x2000);
        t.d.regs[8] = 0x2000;
        t.m.enter_instruction(at);
        t.m.run(k.to_stop);
        ASSERT_NE(t.d.resume_point, 0);
        t.d.set_line_state(6, 1);
        t.d.cycles_left = 100;
        call_resume(t.d);
        EXPECT_EQ(t.d.state_index, k.next_state);
    }
}

TEST(M68000ImmBits, ResumePointsOutsideThePath) {
    // One above the highest point returns at once: 11 in BCHG D2,(d8,A3,D1.W), whose long
    // index point is 10; 9 and 13 in the MOVEP forms.
    for (auto [f, point] : {std::pair{imm_bits_form{54, 0x0573}, 11}, std::pair{imm_bits_form{37, 0x050b}, 9},
                            std::pair{imm_bits_form{67, 0x05cb}, 13}}) {
        m68000_test_machine m(1u << 18);
        build_imm_bits(m, f);
        expect_resume_does_nothing(m, uint16_t(point));
    }

    // Point 1 repeats the first program read at bus_addr; with a budget of 1 it stores 2.
    m68000_test_machine n(1u << 18);
    build_imm_bits(n, {54, 0x0573});
    m68000_device& e = n.dev();
    e.bus_addr = imm_bits_at + 4;
    e.resume_point = 1;
    e.cycles_left = 1;
    call_resume(e);
    ASSERT_EQ(n.log.size(), 1u);
    EXPECT_EQ(n.log[0].address, imm_bits_at + 4);
    EXPECT_EQ(e.resume_point, 2);
    EXPECT_EQ(e.cycles_left, -3);
}

TEST(M68000ImmBits, LongIndexStopsAtItsOwnPoint) {
    // BCHG D2,(d8,A3,D1.L): 10 at the first program read, 2 with D1.W; then 4, 6, 8.
    for (bool long_index : {false, true}) {
        SCOPED_TRACE(long_index);
        std::vector<int> points;
        for (int j = 0; j < 4; ++j) {
            m68000_test_machine m(1u << 18);
            build_imm_bits(m, {54, 0x0573, long_index});
            m.cut_after_access = j;
            m.run(18);
            points.push_back(m.dev().resume_point);
        }
        EXPECT_EQ(points, (std::vector<int>{long_index ? 10 : 2, 4, 6, 8}));
    }
}

TEST(M68000ImmBits, OperandAddresses) {
    struct c { const char* what; std::initializer_list<uint16_t> words; uint32_t a0, a7; uint32_t ea; };
    const c cases[] = {
        // btst d2,(d8,a0,xn): index 15 is the active stack pointer, all 32 bits with bit 11
        {"index a7.l", {0x0530, 0xf800}, 0x1000, 0x00017000, 0x18000},
        // the low word of A0 sign-extended: 0x8000 adds -0x8000
        {"index a0.w", {0x0530, 0x8000}, 0x00028000, 0x8000, 0x20000},
        {"bits 8-10 ignored, a7.w", {0x0530, 0xf704}, 0x1000, 0x00017000, 0x7000 + 0x1000 + 4},
        // btst d2,(xxx).w: the address word sign-extended
        {"absolute word 0x8000", {0x0538, 0x8000}, 0, 0x8000, 0xffff8000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        one t(k.words);
        t.d.regs[8] = k.a0;
        t.d.regs[16] = k.a7;
        t.go(k.words.size() == 2 && (k.words.begin()[0] & 0x38) == 0x30 ? 14 : 12);
        EXPECT_EQ(t.d.addr_temp, k.ea);
        ASSERT_GE(t.m.log.size(), 2u);
        EXPECT_EQ(t.m.log[1].address, k.ea & 0xfffffe) << "the bus sees 24 bits";
    }
}
