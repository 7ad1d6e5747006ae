/*
 * Runs encoded subtract instructions on a booted core and compares registers, condition codes,
 * memory, cycles and bus accesses with what they should be. The register forms are swept against a
 * separate 64-bit model, while flag corner cases, address registers and memory operands use
 * results worked out by hand. Each case sets its state through op_runner, steps, then reads the
 * state back; step clears the log first, so data_log covers the last instruction. The closing test
 * executes nothing and looks only at the dispatch tables.
 */
#include <gtest/gtest.h>

#include "support/op_runner.h"

namespace {

// Reference subtraction in 64-bit arithmetic: dst - src - x at a width of 8, 16 or 32 bits.
struct sub_ref { uint32_t result; bool n, z, v, c; };
sub_ref reference_sub(int bits, uint32_t src, uint32_t dst, uint32_t x) {
    // The one is 64 bits wide because a width of 32 would be an undefined shift on a 32-bit value.
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    const uint64_t s = src & mask, d = dst & mask;
    const uint32_t r = static_cast<uint32_t>((d - s - x) & mask);
    // Moves the operand's sign bit up to bit 63 and shifts back arithmetically, so 0x80 at 8 bits
    // becomes -128.
    auto signed_of = [bits](uint64_t v) {
        return static_cast<int64_t>(v << (64 - bits)) >> (64 - bits);
    };
    // V means the true signed result does not fit the width: at 8 bits 0x80 - 0x01 is -129, below
    // lo = -128, so V is set although the stored byte is 0x7f.
    const int64_t exact = signed_of(d) - signed_of(s) - static_cast<int64_t>(x);
    const int64_t lo = -(int64_t{1} << (bits - 1)), hi = (int64_t{1} << (bits - 1)) - 1;
    // The borrow test stays in 64 bits because s + x can pass the width: with s = 0xffffffff and x
    // = 1 the sum is 0x100000000, and even d = 0xffffffff borrows.
    return {r, ((r >> (bits - 1)) & 1) != 0, r == 0, exact < lo || exact > hi, d < s + x};
}

// X always equals C here. With keep_z_only, as for SUBX, a zero result leaves Z as it was and a
// nonzero one clears it, so after a multi-precision chain Z tells whether the whole number was
// zero.
uint32_t ccr_of(const sub_ref& f, bool keep_z_only, bool z_before) {
    const bool z = keep_z_only ? (z_before && f.z) : f.z;
    return (f.c ? ccr_x | ccr_c : 0) | (f.n ? ccr_n : 0) | (z ? ccr_z : 0) | (f.v ? ccr_v : 0);
}

// The values sit around the sign and carry limits of the three widths; those with upper bits set
// also show whether a narrow form lets them leak in.
const uint32_t operands[] = {0x00000000, 0x00000001, 0x0000007f, 0x00000080, 0x000000ff, 0x00007fff,
                             0x00008000, 0x0000ffff, 0x7fffffff, 0x80000000, 0xffffffff, 0x12345678,
                             0x89abcdef, 0x00010000, 0xfffe8001};

}  // namespace

// SUB.x D1,D0 and SUBX.x D1,D0 over every pair of a value table, each size, X clear and set.
TEST(Ec020Sub, RegisterFormsAgainstAReference) {
    struct form { uint16_t sub, subx; int bits; };
    const form forms[] = {{0x9001, 0x9101, 8}, {0x9041, 0x9141, 16}, {0x9081, 0x9181, 32}};
    op_runner r;
    for (const auto& f : forms) {
        // Bits of D0 above the operand size, which must survive: 0xffffff00 for a byte. Size 32 is
        // split off because shifting by 32 is undefined.
        const uint32_t keep = f.bits == 32 ? 0 : ~0u << f.bits;
        for (uint32_t src : operands) {
            for (uint32_t dst : operands) {
                for (uint32_t x : {0u, 1u}) {
                    for (bool extended : {false, true}) {
                        r.load({extended ? f.subx : f.sub});
                        r.d(0) = dst;
                        r.d(1) = src;
                        // Z starts set so that a nonzero SUBX result has to clear it. X is also
                        // set for plain SUB, whose model gets 0, so a SUB that wrongly used X
                        // would fail.
                        r.set_ccr(ccr_z | (x ? ccr_x : 0));
                        EXPECT_EQ(r.step(), 2);
                        const sub_ref want = reference_sub(f.bits, src, dst, extended ? x : 0);
                        EXPECT_EQ(r.d(0), (dst & keep) | want.result)
                            << std::hex << f.bits << " " << src << " " << dst << " " << x << extended;
                        EXPECT_EQ(r.ccr(), ccr_of(want, extended, true))
                            << std::hex << f.bits << " " << src << " " << dst << " " << x << extended;
                    }
                }
            }
        }
    }
}

// In the SUBX rows 0x55 - 0x55 - 1 gives 0xff with a borrow and clears Z, while without X the zero
// result keeps Z either way. The row starting with Z clear covers what the sweep above, with Z set
// each time, cannot.
TEST(Ec020Sub, PartEdgeCases) {
    check_d0_cases({
        {"sub.b #1 from 0", {0x903c, 0x0001}, 0x12345600, 0, 0, 0x123456ff, ccr_x | ccr_n | ccr_c, 4},
        {"sub.w 0x8000 - 1", {0x9041}, 0x00008000, 1, 0, 0x00007fff, ccr_v, 2},
        {"sub.l equal", {0x9081}, 0xdeadbeef, 0xdeadbeef, ccr_x | ccr_c, 0, ccr_z, 2},
        {"sub.l #imm", {0x90bc, 0x0000, 0x0001}, 0, 0, 0, 0xffffffff, ccr_x | ccr_n | ccr_c, 6},
        {"subq.b #1 sets flags", {0x5300}, 0x00000001, 0, ccr_n, 0, ccr_z, 2},
        {"subq.w field 0 is 8", {0x5140}, 0x00000008, 0, 0, 0, ccr_z, 2},
        {"subi.l", {0x0480, 0x0001, 0x0000}, 0x00010000, 0, 0, 0, ccr_z, 2},
        {"subx.b equal with X", {0x9101}, 0x55, 0x55, ccr_x | ccr_z, 0xff, ccr_x | ccr_n | ccr_c, 2},
        {"subx.b equal without X, Z kept", {0x9101}, 0x55, 0x55, ccr_z, 0x00, ccr_z, 2},
        {"subx.b equal without X, Z kept clear", {0x9101}, 0x55, 0x55, 0, 0x00, 0, 2},
    });
}

// Word forms still change all 32 bits of An: 0x00010004 - 8 borrows across bit 16 to give
// 0x0000fffc, and a SUBA.W source of 0xffff is extended to -1.
TEST(Ec020Sub, AddressRegisterDestinationsLeaveTheFlags) {
    struct an_case { const char* what; uint16_t opcode; uint32_t a0, d1, want_a0; };
    const an_case cases[] = {
        {"subq.w #8,a0 over 32 bits", 0x5148, 0x00010004, 0, 0x0000fffc},
        {"subq.l #1,a0", 0x5388, 0x00000000, 0, 0xffffffff},
        {"suba.w 0xffff adds 1", 0x90c1, 0x0000ffff, 0x1234ffff, 0x00010000},
        {"suba.w sign-extends", 0x90c1, 0x00000000, 0x00007fff, 0xffff8001},
        {"suba.l", 0x91c1, 0x00000000, 0x00000001, 0xffffffff},
    };
    // Both all-clear and all-set flags are tried, so a flag wrongly set or wrongly cleared shows
    // up.
    for (uint32_t ccr : {0u, 0x1fu}) {
        for (const auto& k : cases) {
            op_runner r({k.opcode});
            r.a(0) = k.a0;
            r.d(1) = k.d1;
            r.set_ccr(ccr);
            EXPECT_EQ(r.step(), 2) << k.what;
            EXPECT_EQ(r.a(0), k.want_a0) << k.what;
            EXPECT_EQ(r.ccr(), ccr) << k.what;
        }
    }
}

TEST(Ec020Sub, MemoryOperandsAndRegisterSteps) {
    {   // sub.b (a7)+,d0 steps A7 by 2; sub.b (a0)+,d0 by 1
        op_runner r({0x901f, 0x9018});
        r.a(7) = 0x7000;
        r.a(0) = 0x3000;
        r.m.bus.poke8(0x7000, 0x01);
        r.m.bus.poke8(0x3000, 0x02);
        r.d(0) = 0x10;
        EXPECT_EQ(r.step(), 6);
        EXPECT_EQ(r.a(7), 0x7002u);
        EXPECT_EQ(r.d(0), 0x0fu);
        // Continues with the second opcode word, so D0 goes from 0x0f to 0x0d.
        r.step();
        EXPECT_EQ(r.a(0), 0x3001u);
        EXPECT_EQ(r.d(0), 0x0du);
    }
    {   // subi.w #5,(16,a0): the immediate comes before the displacement
        op_runner r({0x0468, 0x0005, 0x0010});
        r.a(0) = 0x3000;
        r.m.bus.poke16(0x3010, 0x0007);
        EXPECT_EQ(r.step(), 9);
        EXPECT_EQ(r.m.bus.peek16(0x3010), 0x0002u);
        EXPECT_EQ(r.m.cpu.pc, op_runner::at + 6);
    }
    {   // sub.w (d16,pc),d0 at an odd address: the word of the two bytes there
        op_runner r({0x907a, 0x0fff});   // 0x1002 + 0x0fff = 0x2001
        // The 0xee bytes on both sides expose a read rounded to an even address. The right word is
        // 0x1234, and 0x1233 - 0x1234 borrows to 0xffff.
        r.m.bus.poke8(0x2000, 0xee);
        r.m.bus.poke8(0x2001, 0x12);
        r.m.bus.poke8(0x2002, 0x34);
        r.m.bus.poke8(0x2003, 0xee);
        r.d(0) = 0xaaaa1233;
        EXPECT_EQ(r.step(), 7);
        EXPECT_EQ(r.d(0), 0xaaaaffffu);
        EXPECT_EQ(r.ccr(), ccr_x | ccr_n | ccr_c);
        // A PC-relative operand is fetched as a program read, which data_log leaves out.
        EXPECT_TRUE(r.data_log().empty());
    }
    {   // sub.l d1,(a0) at an odd address: split transfers, no address error
        op_runner r({0x9390});
        r.a(0) = 0x3001;
        r.d(1) = 1;
        r.m.bus.poke32(0x3001, 0x00000100);
        EXPECT_EQ(r.step(), 8);
        EXPECT_EQ(r.m.bus.peek32(0x3001), 0x000000ffu);
        EXPECT_EQ(r.m.cpu.pc, op_runner::at + 2);
        // The long lies across the aligned longs at 0x3000 and 0x3004, so both the read and the
        // write need two transfers.
        EXPECT_EQ(r.data_log().size(), 4u);
    }
}

TEST(Ec020Sub, SubxMemoryReadsSourceThenDestination) {
    {   // subx.l -(a1),-(a0)
        op_runner r({0x9189});
        r.a(0) = 0x3008;
        r.a(1) = 0x4008;
        r.m.bus.poke32(0x4004, 0x00000001);
        r.m.bus.poke32(0x3004, 0x00000000);
        r.set_ccr(ccr_x | ccr_z);
        EXPECT_EQ(r.step(), 12);
        // 0 - 1 - X with X set is 0xfffffffe; being nonzero, it also clears the Z set beforehand.
        EXPECT_EQ(r.m.bus.peek32(0x3004), 0xfffffffeu);
        EXPECT_EQ(r.a(0), 0x3004u);
        EXPECT_EQ(r.a(1), 0x4004u);
        const auto log = r.data_log();
        // Must be an ASSERT, since the lines below index the log.
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0].address, 0x4004u);
        EXPECT_EQ(log[0].kind, access_kind::read);
        EXPECT_EQ(log[1].address, 0x3004u);
        EXPECT_EQ(log[1].kind, access_kind::read);
        EXPECT_EQ(log[2].kind, access_kind::write);
        EXPECT_EQ(r.ccr(), ccr_x | ccr_n | ccr_c);
    }
    // subx.b -(a7),-(a7): two steps of 2 on the one register, 5 - 1 at 0x6ffc
    check_a7_byte_pair({0x9f0f}, 0x01, 0x05, 0x6ffc, 0x6ffc, 0x04, 12);
    {   // subx.b -(a0),-(a0): source at A0-1, destination at A0-2
        // 0x10 - 0x03 = 0x0d lands at 0x3000; with the operands swapped, that byte would keep
        // 0x10.
        op_runner r({0x9108});
        r.a(0) = 0x3002;
        r.m.bus.poke8(0x3001, 0x03);
        r.m.bus.poke8(0x3000, 0x10);
        r.step();
        EXPECT_EQ(r.a(0), 0x3000u);
        EXPECT_EQ(r.m.bus.peek8(0x3000), 0x0d);
    }
}

TEST(Ec020Sub, PatternsAndBaseCycles) {
    // Byte forms on A7 have handlers of their own because they step by 2. Word forms step by 2 on
    // any register, so 0x9d4f, with A7 as source, shares the general one.
    check_dispatch({
        {0x9000, "op_sub_b_d_d", 2},     {0x9008, "op_illegal", 0},  // SUB.B An,Dn does not exist
        {0x904f, "op_sub_w_a_d", 2},     {0x901f, "op_sub_b_pi7_d", 6},
        {0x9e27, "op_sub_b_pd7_d", 7},   {0x90bc, "op_sub_l_i_d", 6},
        {0x907b, "op_sub_w_pcix_d", 9},  {0x9110, "op_sub_b_d_ai", 8},
        {0x9130, "op_sub_b_d_ix", 11},   {0x913a, "op_illegal", 0},
        {0x90fc, "op_suba_w_i_a", 4},    {0x91fc, "op_suba_l_i_a", 6},
        {0x0427, "op_subi_b_i_pd7", 9},  {0x047c, "op_illegal", 0},
        {0x5108, "op_illegal", 0},       {0x5148, "op_subq_w_a", 2},
        {0x51b9, "op_subq_l_al", 8},     {0x5f1f, "op_subq_b_pi7", 8},
        {0x9f08, "op_subx_b_pd_pd7", 12}, {0x910f, "op_subx_b_pd7_pd", 12},
        {0x9f0f, "op_subx_b_pd7_pd7", 12}, {0x9d4f, "op_subx_w_pd_pd", 12},
        {0x9383, "op_subx_l_d_d", 2},
    });
}
