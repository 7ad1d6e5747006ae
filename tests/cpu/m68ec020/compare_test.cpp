/*
 * Checks the CMP, CMPA, CMPI and CMPM instructions, which subtract source from destination and
 * keep nothing but the flags. One test looks at the assembled CCR, another at the raw flag words
 * behind it, and the rest at where operands are read from and how address registers step. Where
 * the bus log is used it is cleared right before the step, so it holds that instruction's accesses
 * alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/code_machine.h"

// Byte and word compares use only the low part of both operands, but CMPA.W sign-extends its
// source and compares 32 bits. With D1 = 0x8000 the source is 0xffff8000, and 0x00008000 minus it
// gives 0x00010000 with a borrow: C is set and N is clear, hence 0x11.
TEST(Ec020Cmp, FlagsOfTheDifference) {
    struct cmp_case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t d0, d1, a0;
        uint32_t want_ccr;
        int cycles;
    };
    // X is set before each case and must stay; the registers never change.
    const cmp_case cases[] = {
        {"cmp.b d1,d0: 0x10 - 0x20", {0xb001}, 0x10, 0x20, 0, 0x19, 2},
        {"cmp.w equal words, upper halves differ", {0xb041}, 0x1111abcd, 0x2222abcd, 0, 0x14, 2},
        {"cmp.l d1,d0: 0x80000000 - 1", {0xb081}, 0x80000000, 1, 0, 0x12, 2},
        {"cmp.w a0,d0 uses the low word of a0", {0xb048}, 0x00001234, 0, 0xffff1234, 0x14, 2},
        {"cmp.b #imm ignores the upper byte", {0xb03c, 0xff7f}, 0x7f, 0, 0, 0x14, 4},
        {"cmp.l #imm", {0xb0bc, 0x0000, 0x0001}, 0, 0, 0, 0x19, 6},
        {"cmpa.w #0xffff,a0 against 0xffffffff", {0xb0fc, 0xffff}, 0, 0, 0xffffffff, 0x14, 6},
        {"cmpa.w d1,a0 sign-extends 0x8000", {0xb0c1}, 0, 0x12348000, 0x00008000, 0x11, 4},
        {"cmpa.l d1,a0", {0xb1c1}, 0, 0x00000001, 0x00000001, 0x14, 4},
        {"cmpi.b #0x80,d0 ignores the upper byte", {0x0c00, 0x1280}, 0x7f, 0, 0, 0x1b, 2},
        {"cmpi.l #1,d0", {0x0c80, 0x0000, 0x0001}, 0x80000000, 0, 0, 0x12, 2},
    };
    for (const auto& k : cases) {
        code_machine m(k.code);
        m.cpu.dar[0] = k.d0;
        m.cpu.dar[1] = k.d1;
        m.cpu.dar[8] = k.a0;
        m.cpu.set_ccr(0x10);
        EXPECT_EQ(m.step(), k.cycles) << k.what;
        EXPECT_EQ(m.ccr(), k.want_ccr) << k.what;
        EXPECT_EQ(m.cpu.dar[0], k.d0) << k.what;
        EXPECT_EQ(m.cpu.dar[1], k.d1) << k.what;
        EXPECT_EQ(m.cpu.dar[8], k.a0) << k.what;
    }
}

// Flags are kept as words and reduced to bits when the CCR is assembled. The sign is looked for at
// bit 7 and the borrow at bit 8, so a byte difference can be stored unshifted while a word
// difference moves down by 8.
TEST(Ec020Cmp, StoredFlagWordsOfEachSize) {
    // cmp.b: res = 0x10 - 0x20 = 0xfffffff0 kept whole in N and C; V from the 8-bit values.
    code_machine b{0xb001};
    b.cpu.dar[0] = 0x10;
    b.cpu.dar[1] = 0x20;
    b.step();
    EXPECT_EQ(b.cpu.n_flag, 0xfffffff0u);
    EXPECT_EQ(b.cpu.c_flag, 0xfffffff0u);
    // The inverted Z word is cut to the operand size. Without the cut, sign or borrow bits above
    // the byte could make equal bytes look different.
    EXPECT_EQ(b.cpu.not_z_flag, 0xf0u);
    // This evaluates to 0xffffffe0 & 0x30 = 0x20. Bit 7 is clear, so there is no signed overflow.
    EXPECT_EQ(b.cpu.v_flag, (0x10u ^ 0xfffffff0u) & (0x10u ^ 0x20u));
    // cmp.w: shifted by 8.
    code_machine w{0xb041};
    w.cpu.dar[0] = 0x1000;
    w.cpu.dar[1] = 0x2000;
    w.step();
    EXPECT_EQ(w.cpu.n_flag, 0xfffff000u >> 8);
    EXPECT_EQ(w.cpu.c_flag, 0xfffff000u >> 8);
    EXPECT_EQ(w.cpu.not_z_flag, 0xf000u);
}

TEST(Ec020Cmp, CmpiAcceptsPcRelativeDestinations) {
    // cmpi.w #0x1234,(d16,pc): the displacement word at 0x2004, so 0x2004 + 4 = 0x2008.
    code_machine m{0x0c7a, 0x1234, 0x0004, 0x0000, 0x1234};
    m.bus.log.clear();
    EXPECT_EQ(m.step(), 7);
    EXPECT_EQ(m.ccr(), 0x04u);
    // The operand lies in program space, so it must not appear in the log as a data read.
    EXPECT_EQ(m.count(access_kind::read), 0);
    // cmp.w (d16,pc),d0 at an odd address: the two bytes at 0x2005 and 0x2006.
    code_machine o{0xb07a, 0x0003, 0x00ab, 0xcd00};
    o.cpu.dar[0] = 0xabcd;
    o.bus.log.clear();
    EXPECT_EQ(o.step(), 7);
    EXPECT_EQ(o.ccr(), 0x04u);
    EXPECT_EQ(o.count(access_kind::read), 0);
    // cmp.l (d16,pc),d0, at an odd address and at an even one.
    for (uint16_t disp : {0x0003, 0x0002}) {
        code_machine l{0xb0ba, disp, 0x0011, 0x2233, 0x4455};
        // The same bytes 00 11 22 33 44 are read from 0x2005 with displacement 3 and from 0x2004
        // with displacement 2, which gives the two expected longs.
        l.cpu.dar[0] = disp == 3 ? 0x11223344 : 0x00112233;
        l.bus.log.clear();
        l.step();
        EXPECT_EQ(l.ccr(), 0x04u) << disp;
        EXPECT_EQ(l.count(access_kind::read), 0) << disp;
    }
}

TEST(Ec020Cmp, CmpmReadsTheSourceFirst) {
    // ax is the destination register and ay the source. When they are the same, the second operand
    // is read after the first step: A0 = 0x3000 supplies bytes 0x3000 and 0x3001 and ends at
    // 0x3002.
    struct cmpm_case { const char* what; uint16_t opcode; int ax, ay; uint32_t ax0, ay0, src_at, dst_at, ax1, ay1; };
    const cmpm_case cases[] = {
        {"cmpm.b (a0)+,(a0)+", 0xb108, 8, 8, 0x3000, 0x3000, 0x3000, 0x3001, 0x3002, 0x3002},
        {"cmpm.b (a7)+,(a7)+", 0xbf0f, 15, 15, 0x3000, 0x3000, 0x3000, 0x3002, 0x3004, 0x3004},
        {"cmpm.b (a7)+,(a1)+", 0xb30f, 9, 15, 0x3100, 0x3000, 0x3000, 0x3100, 0x3101, 0x3002},
        {"cmpm.b (a1)+,(a7)+", 0xbf09, 15, 9, 0x3100, 0x3000, 0x3000, 0x3100, 0x3102, 0x3001},
        {"cmpm.w (a1)+,(a2)+", 0xb549, 10, 9, 0x3100, 0x3000, 0x3000, 0x3100, 0x3102, 0x3002},
        {"cmpm.l (a1)+,(a2)+", 0xb589, 10, 9, 0x3100, 0x3000, 0x3000, 0x3100, 0x3104, 0x3004},
    };
    for (const auto& k : cases) {
        code_machine m{k.opcode};
        m.cpu.dar[k.ax] = k.ax0;
        m.cpu.dar[k.ay] = k.ay0;
        // Source 0x01..., destination 0x02...: dst - src is positive, not equal.
        m.bus.poke32(k.src_at, 0x01010101);
        // The destination has to be written second. In the first row the two longs overlap, and
        // the reverse order would leave 0x01 at 0x3001 and make the operands equal.
        m.bus.poke32(k.dst_at, 0x02020202);
        m.bus.log.clear();
        EXPECT_EQ(m.step(), 9) << k.what;
        EXPECT_EQ(m.cpu.dar[k.ax], k.ax1) << k.what;
        EXPECT_EQ(m.cpu.dar[k.ay], k.ay1) << k.what;
        // 2 - 1 leaves all flags clear; swapped operands would set N and C.
        EXPECT_EQ(m.ccr(), 0x00u) << k.what;
        std::vector<uint32_t> reads;
        for (const auto& a : m.bus.log)
            if (a.kind == access_kind::read) reads.push_back(a.address);
        // front() needs at least one element, so an empty list has to end the test here.
        ASSERT_FALSE(reads.empty()) << k.what;
        EXPECT_EQ(reads.front(), k.src_at & ~3u) << k.what;
    }
}

TEST(Ec020Cmp, A7ByteStepsAndMemorySources) {
    code_machine m{0xb01f, 0xb027};  // cmp.b (a7)+,d0; cmp.b -(a7),d0
    m.cpu.dar[15] = 0x1000;
    m.bus.poke_words(0x0ffe, {0x4200, 0x4300});
    m.cpu.dar[0] = 0x43;
    EXPECT_EQ(m.step(), 6);
    EXPECT_EQ(m.cpu.dar[15], 0x1002u);
    EXPECT_EQ(m.ccr(), 0x04u);
    // The first compare left A7 at 0x1002. From there the predecrement would land on 0x1000 and
    // read 0x43 again instead of the 0x42 at 0x0ffe.
    m.cpu.dar[15] = 0x1000;
    m.cpu.dar[0] = 0x42;
    EXPECT_EQ(m.step(), 7);
    EXPECT_EQ(m.cpu.dar[15], 0x0ffeu);
    EXPECT_EQ(m.ccr(), 0x04u);
    EXPECT_EQ(m.cpu.access_rw, 1);
    EXPECT_EQ(m.cpu.access_size, 1);
}
