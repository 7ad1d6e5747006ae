/*
 * Binary negate and complement are checked on D0 and on memory, then the packed decimal negate on
 * its own, each from a known CCR or a new runner. Memory forms also have their bus accesses
 * counted, since an operand must be read once and written back once, and NBCD may skip the write.
 * The multi-byte case steps one runner twice, so X and Z flow from the first byte into the second.
 */
#include <gtest/gtest.h>

#include "support/op_runner.h"

// NEG, NEGX and NOT on D0 (2 cycles each). The carry is set exactly when something is taken
// from zero; the extended forms only ever clear Z.
TEST(Ec020Neg, RegisterFormsAndFlags) {
    // V marks a negate that cannot be represented: 0 - 0x80 stays 0x80 in a byte. NEGX of 0x7f
    // with X is 0 - 0x7f - 1 = 0x80, which is -128 and fits, so V stays clear although the result
    // looks the same.
    check_d0_cases({
        {"neg.b 0x80", {0x4400}, 0x00000080, 0, 0, 0x00000080, ccr_x | ccr_n | ccr_v | ccr_c, 2},
        {"neg.b 0", {0x4400}, 0x00000000, 0, ccr_x | ccr_c, 0x00000000, ccr_z, 2},
        {"neg.w keeps the upper word", {0x4440}, 0x12340001, 0, 0, 0x1234ffff, ccr_x | ccr_n | ccr_c, 2},
        {"neg.w 0x8000", {0x4440}, 0x00008000, 0, 0, 0x00008000, ccr_x | ccr_n | ccr_v | ccr_c, 2},
        {"neg.l 1", {0x4480}, 0x00000001, 0, 0, 0xffffffff, ccr_x | ccr_n | ccr_c, 2},
        {"neg.l 0x80000000", {0x4480}, 0x80000000, 0, 0, 0x80000000, ccr_x | ccr_n | ccr_v | ccr_c, 2},
        {"neg.l 0", {0x4480}, 0x00000000, 0, ccr_x, 0x00000000, ccr_z, 2},
        {"negx.l 0 with X", {0x4080}, 0x00000000, 0, ccr_x | ccr_z, 0xffffffff, ccr_x | ccr_n | ccr_c, 2},
        {"negx.b 0 without X, Z kept set", {0x4000}, 0x00000000, 0, ccr_z, 0x00000000, ccr_z, 2},
        {"negx.b 0 without X, Z kept clear", {0x4000}, 0xffffff00, 0, ccr_n | ccr_v, 0xffffff00, 0, 2},
        {"negx.w 1 with X", {0x4040}, 0x00000001, 0, ccr_x | ccr_z, 0x0000fffe, ccr_x | ccr_n | ccr_c, 2},
        {"negx.b 0x7f with X", {0x4000}, 0x0000007f, 0, ccr_x, 0x00000080, ccr_x | ccr_n | ccr_c, 2},
        {"negx.l 0x80000000", {0x4080}, 0x80000000, 0, 0, 0x80000000, ccr_x | ccr_n | ccr_v | ccr_c, 2},
        {"not.l all ones", {0x4680}, 0xffffffff, 0, ccr_x | ccr_v | ccr_c, 0x00000000, ccr_x | ccr_z, 2},
        {"not.b keeps the upper bits", {0x4600}, 0x12345600, 0, 0, 0x123456ff, ccr_n, 2},
        {"not.w", {0x4640}, 0xaaaa0f0f, 0, ccr_z, 0xaaaaf0f0, ccr_n, 2},
    });
}

TEST(Ec020Neg, MemoryFormsReadModifyWriteOnce) {
    struct mem_case {
        const char* what;
        std::initializer_list<uint16_t> code;
        uint32_t a0;
        uint32_t address;      // where the operand lies
        int size;
        uint32_t value;
        uint32_t want;
        uint32_t want_a0;      // A0, or A7 for the A7 forms
        int reg;               // 0 or 7
        int cycles;
    };
    // The NEGX results need X clear on a new runner: 0 - 1 - 0 = 0xff. Byte operands on A7 move it
    // by 2, so (a7)+ ends at 0x7002 and -(a7) works at 0x6ffe.
    const mem_case cases[] = {
        {"neg.w (a0)+", {0x4458}, 0x3000, 0x3000, 2, 0x0005, 0xfffb, 0x3002, 0, 8},
        {"neg.b (a7)+", {0x441f}, 0, 0x7000, 1, 0x01, 0xff, 0x7002, 7, 8},
        {"negx.b -(a7)", {0x4027}, 0, 0x6ffe, 1, 0x01, 0xff, 0x6ffe, 7, 9},
        {"neg.l (d16,a0)", {0x44a8, 0x0010}, 0x3000, 0x3010, 4, 0x00000002, 0xfffffffe, 0x3000, 0, 9},
        {"not.w -(a0)", {0x4660}, 0x3002, 0x3000, 2, 0x00ff, 0xff00, 0x3000, 0, 9},
        {"not.l (xxx).w", {0x46b8, 0x3000}, 0, 0x3000, 4, 0x0f0f0f0f, 0xf0f0f0f0, 0, 0, 8},
        {"negx.w (a0) across a long boundary", {0x4050}, 0x3003, 0x3003, 2, 0x0001, 0xffff, 0x3003, 0, 8},
    };
    for (const auto& k : cases) {
        op_runner r(k.code);
        r.a(0) = k.a0;
        r.a(7) = 0x7000;
        if (k.size == 1) r.m.bus.poke8(k.address, k.value);
        else if (k.size == 2) r.m.bus.poke16(k.address, k.value);
        else r.m.bus.poke32(k.address, k.value);
        EXPECT_EQ(r.step(), k.cycles) << k.what;
        const uint32_t got = k.size == 1 ? r.m.bus.peek8(k.address)
                             : k.size == 2 ? r.m.bus.peek16(k.address) : r.m.bus.peek32(k.address);
        EXPECT_EQ(got, k.want) << k.what;
        // A0 is compared only where the case gives it a value; the absolute form has a0 = 0 and
        // compares 0 with 0.
        const uint32_t stepped = k.reg == 7 ? r.a(7) : k.a0 ? r.a(0) : 0;
        EXPECT_EQ(stepped, k.reg == 7 || k.a0 ? k.want_a0 : 0) << k.what;
        int reads = 0, writes = 0;
        for (const auto& e : r.data_log()) (e.kind == access_kind::read ? reads : writes)++;
        // Split transfers where the operand crosses a long boundary.
        const int transfers = (k.address & 3) + k.size > 4 ? 2 : 1;
        EXPECT_EQ(reads, transfers) << k.what;
        EXPECT_EQ(writes, transfers) << k.what;
        // The PC must have passed the opcode and all extension words, two bytes each.
        EXPECT_EQ(r.m.cpu.pc, op_runner::at + 2 * k.code.size()) << k.what;
    }
}

TEST(Ec020Neg, NopAsksForAT0Trace) {
    op_runner r({0x4e71});
    EXPECT_EQ(r.step(), 2);
    EXPECT_EQ(r.m.cpu.pc, op_runner::at + 2);
    op_runner t({0x4e71});
    // Sets the CPU's flag directly instead of going through set_sr; 0x4000 is the T0 bit of the
    // SR.
    t.m.cpu.t0_flag = 0x4000;
    t.step();
    EXPECT_EQ(t.m.cpu.pc, ec020_machine::handler(9));
}

TEST(Ec020Not, LeavesXAndClearsVC) {
    // Starting from no flags and from X, V and C set shows that X is carried through while V and C
    // are cleared.
    for (uint32_t before : {0u, ccr_x | ccr_v | ccr_c}) {
        op_runner r({0x4680});  // not.l d0
        r.d(0) = 0x7fffffff;
        r.set_ccr(before);
        r.step();
        EXPECT_EQ(r.d(0), 0x80000000u);
        EXPECT_EQ(r.ccr(), (before & ccr_x) | ccr_n);
    }
}

namespace {

struct nbcd_case { uint32_t b; bool x; uint32_t want; uint32_t want_ccr; };
// Worked by hand through the decimal negate: 0 - b - X in packed BCD with a borrow out.
// Z is set before each case and only a non-zero result clears it.
const nbcd_case nbcd_cases[] = {
    {0x01, false, 0x99, ccr_x | ccr_n | ccr_c},
    {0x10, false, 0x90, ccr_x | ccr_n | ccr_c},
    {0x00, true, 0x99, ccr_x | ccr_n | ccr_c},
    {0x99, false, 0x01, ccr_x | ccr_c},
    {0x0f, true, 0x8a, ccr_x | ccr_n | ccr_c},
    {0x45, true, 0x54, ccr_x | ccr_v | ccr_c},  // V: bit 7 of ~0x54 & 0xba
    {0x00, false, 0x00, ccr_z},                 // nothing to negate: N V C X cleared, Z kept
};

}  // namespace

TEST(Ec020Nbcd, DecimalNegateOfARegister) {
    for (const auto& k : nbcd_cases) {
        op_runner r({0x4800});  // nbcd d0
        r.d(0) = 0xabcdef00 | k.b;
        // N and V start set so that a case expecting them clear proves they were written.
        r.set_ccr(ccr_z | ccr_n | ccr_v | (k.x ? ccr_x : 0));
        EXPECT_EQ(r.step(), 6) << std::hex << k.b;
        EXPECT_EQ(r.d(0), 0xabcdef00 | k.want) << std::hex << k.b;
        EXPECT_EQ(r.ccr(), k.want_ccr) << std::hex << k.b;
    }
}

TEST(Ec020Nbcd, ZeroWithoutExtendReadsButDoesNotWrite) {
    op_runner r({0x4810});  // nbcd (a0)
    r.a(0) = 0x3000;
    r.set_ccr(ccr_n | ccr_v | ccr_c);
    EXPECT_EQ(r.step(), 10);
    // Nothing was stored at 0x3000, so the operand reads as 0; with X clear the result equals the
    // operand and one read is all the bus sees.
    const auto log = r.data_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, access_kind::read);
    EXPECT_EQ(r.ccr(), 0u);  // Z was clear and stays clear

    op_runner w({0x4810});
    w.a(0) = 0x3000;
    w.m.bus.poke8(0x3000, 0x10);
    w.step();
    // A non-zero operand gives the read and the write-back.
    ASSERT_EQ(w.data_log().size(), 2u);
    EXPECT_EQ(w.m.bus.peek8(0x3000), 0x90);
}

TEST(Ec020Nbcd, ZStaysSetOnlyWhileEveryByteIsZero) {
    // Two bytes negated high address first, as a multi-precision loop does: -(A0) twice.
    struct chain { uint32_t lo, hi; bool want_z; };
    // In the last case the low byte becomes 0x99 and sets X, so the high byte is 0 - 0 - 1 = 0x99
    // as well. In the middle one the zero low byte keeps Z and the high byte clears it.
    const chain cases[] = {{0x00, 0x00, true}, {0x00, 0x01, false}, {0x01, 0x00, false}};
    for (const auto& k : cases) {
        op_runner r({0x4820, 0x4820});  // nbcd -(a0); nbcd -(a0)
        r.a(0) = 0x3002;
        r.m.bus.poke8(0x3001, k.lo);
        r.m.bus.poke8(0x3000, k.hi);
        // Z must be set before the first byte, because NBCD can clear it but does not set it.
        r.set_ccr(ccr_z);
        // One cycle more than the (a0) form, for the predecrement.
        EXPECT_EQ(r.step(), 11);
        r.step();
        EXPECT_EQ((r.ccr() & ccr_z) != 0, k.want_z) << k.lo << " " << k.hi;
        EXPECT_EQ(r.a(0), 0x3000u);
    }
}
