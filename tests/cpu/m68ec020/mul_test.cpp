/*
 * Word and long multiplies are checked in three ways: handler and base cycles per opcode,
 * hand-picked operands with exact flags, and a long run of generated operands against products
 * computed by the host. The source addressing test keeps one runner throughout, so its operands
 * and results pass from one block to the next.
 */
#include <gtest/gtest.h>

#include <random>

#include "support/op_runner.h"

TEST(Ec020Mul, DispatchSpots) {
    // The base is 27 for word and 43 for long forms, plus the cost of the source: 5 more for
    // -(An), 7 for indexed. An immediate adds 2 to a word multiply and 4 to a long one. An address
    // register is not a valid source.
    check_dispatch({
        {0xc1c0, "op_muls_d_d", 27},   {0xc1fb, "op_muls_pcix_d", 34}, {0xc1fc, "op_muls_i_d", 29},
        {0xc0c0, "op_mulu_d_d", 27},   {0xc0e7, "op_mulu_pd_d", 32},   {0xcef9, "op_mulu_al_d", 31},
        {0x4c00, "op_mull_d", 43},     {0x4c1f, "op_mull_pi", 47},     {0x4c30, "op_mull_ix", 50},
        {0x4c3a, "op_mull_pcdi", 48},  {0x4c3c, "op_mull_i", 47},      {0xc0c8, "op_illegal", 0},
        {0x4c08, "op_illegal", 0},     {0x4c3d, "op_illegal", 0},
    });
}

TEST(Ec020Mul, WordForms) {
    // Numbers after the code are D0, D1 and CCR before, then D0, CCR and cycles after. The upper
    // half of each operand is ignored, and a 16 by 16 product fits in 32 bits, so V ends clear.
    check_d0_cases({
        {"muls.w d1,d0", {0xc1c1}, 0x1234ffff, 2, ccr_x, 0xfffffffe, ccr_x | ccr_n, 27},
        {"mulu.w d1,d0", {0xc0c1}, 0x0000ffff, 0xabcdffff, ccr_v | ccr_c, 0xfffe0001, ccr_n, 27},
        {"muls.w -32768 squared", {0xc1c1}, 0x00008000, 0x00008000, 0, 0x40000000, 0, 27},
        {"mulu.w by 0", {0xc0c1}, 0xffff1234, 0xffff0000, ccr_n, 0, ccr_z, 27},
        {"muls.w #-3,d0", {0xc1fc, 0xfffd}, 0x00000007, 0, 0, 0xffffffeb, ccr_n, 29},
        {"mulu.w #3,d0", {0xc0fc, 0x0003}, 0x7fff8000, 0, 0, 0x00018000, 0, 29},
    });
}

TEST(Ec020Mul, LongEdgeCases) {
    // mull.l d1,<ext>: Dl is D0, Dh is D2 where the form has one.
    struct long_case { const char* what; uint16_t ext; uint32_t d0, d1, d2, want_d0, want_d2, want_ccr; };
    // Extension bit 11 selects signed, bit 10 the 64-bit result, bits 14-12 Dl and bits 2-0 Dh. V
    // is for 32-bit forms whose product does not fit: 0x40000000 x 2 fits unsigned but not signed.
    // The 64-bit forms take N from bit 63 and Z from the whole product. With Dh = Dl, 0x1234567800
    // leaves 0x34567800.
    const long_case cases[] = {
        {"mulu.l 0x10000 squared overflows to 0", 0x0000, 0x10000, 0x10000, 7, 0, 7, ccr_x | ccr_z | ccr_v},
        {"muls.l -1 x -1", 0x0800, 0xffffffff, 0xffffffff, 7, 1, 7, ccr_x},
        {"muls.l 0x40000000 x 2", 0x0800, 0x40000000, 2, 7, 0x80000000, 7, ccr_x | ccr_n | ccr_v},
        {"mulu.l 0x40000000 x 2", 0x0000, 0x40000000, 2, 7, 0x80000000, 7, ccr_x | ccr_n},
        {"muls.l 64-bit -1 x 1", 0x0c02, 0xffffffff, 1, 7, 0xffffffff, 0xffffffff, ccr_x | ccr_n},
        {"mulu.l 64-bit", 0x0402, 0xffffffff, 0xffffffff, 7, 0x00000001, 0xfffffffe, ccr_x | ccr_n},
        {"mulu.l 64-bit zero", 0x0402, 0, 0xffffffff, 7, 0, 0, ccr_x | ccr_z},
        {"Dh = Dl keeps the low half", 0x0c00, 0x12345678, 0x100, 7, 0x34567800, 7, ccr_x},
        {"ignored extension bits", 0x83f8 & ~0x0c00, 3, 5, 7, 15, 7, ccr_x},
    };
    for (const auto& k : cases) {
        op_runner r({0x4c01, k.ext});
        r.d(0) = k.d0;
        r.d(1) = k.d1;
        r.d(2) = k.d2;
        r.set_ccr(ccr_x | ccr_c);
        EXPECT_EQ(r.step(), 43) << k.what;
        EXPECT_EQ(r.d(0), k.want_d0) << k.what;
        EXPECT_EQ(r.d(2), k.want_d2) << k.what;
        EXPECT_EQ(r.ccr(), k.want_ccr) << k.what;
    }
}

TEST(Ec020Mul, SourceAddressing) {
    // mulu.w (d16,pc),d0 at an odd address: 0x1002 + 0x0fff = 0x2001
    op_runner r({0xc0fa, 0x0fff});
    // The word at 0x2001 is 0x0102, between guard bytes, and 0x0102 * 3 = 0x0306.
    r.m.bus.poke32(0x2000, 0xee0102ee);
    r.d(0) = 0x00000003;
    EXPECT_EQ(r.step(), 32);
    EXPECT_EQ(r.d(0), 0x0306u);
    EXPECT_TRUE(r.data_log().empty());

    // mull (d16,pc): the extension word comes first, so the base is the displacement's address
    r.load({0x4c3a, 0x0000, 0x0ffc});  // 0x1004 + 0x0ffc = 0x2000
    r.m.bus.poke32(0x2000, 0x00000100);
    r.d(0) = 0x00000005;
    EXPECT_EQ(r.step(), 48);
    EXPECT_EQ(r.d(0), 0x500u);

    r.load({0x4c18, 0x0000});  // mulu.l (a0)+,d0: a long data read
    r.a(0) = 0x2000;
    EXPECT_EQ(r.step(), 47);
    // Both operands come from the block above: 0x100 still in memory times 0x500 still in D0.
    EXPECT_EQ(r.d(0), 0x50000u);
    EXPECT_EQ(r.a(0), 0x2004u);
    EXPECT_EQ(r.records_of(access_kind::read), (std::vector<access_record>{{5, 1, 0}}));

    r.load({0x4c3c, 0x0000, 0x0001, 0x0000});  // mulu.l #0x10000,d0
    r.d(0) = 3;
    EXPECT_EQ(r.step(), 47);
    EXPECT_EQ(r.d(0), 0x30000u);
}

// Every MULL kind on random operands against 128-bit products worked out here.
TEST(Ec020Mul, LongAgainstWideArithmetic) {
    std::mt19937 rng(20261212);
    const uint32_t edges[] = {0, 1, 0xffffffff, 0x80000000, 0x7fffffff, 0x10000, 0xffff, 2};
    op_runner r;
    for (int n = 0; n < 4000; ++n) {
        // The first 64 rounds pair every edge value with every other and with itself. The low bits
        // of n also choose the form: n = 9 gives 1 x 1, signed, 32-bit.
        const uint32_t a = n < 64 ? edges[n % 8] : rng();
        // Every third random round shifts b right by 0 to 31 bits, which yields small operands and
        // more products that fit in 32 bits.
        const uint32_t b = n < 64 ? edges[n / 8] : (n % 3 ? rng() : rng() >> (rng() % 32));
        const bool is_signed = n & 1, wide = n & 2;
        const uint16_t ext = static_cast<uint16_t>(0x3000 | (is_signed ? 0x800 : 0) | (wide ? 0x400 : 0) | 4);
        r.load({0x4c01, ext});  // mul?.l d1,d4:d3 or d1,d3
        r.d(1) = a;
        r.d(3) = b;
        r.d(4) = 0x5a5a5a5a;
        r.set_ccr(ccr_x | ccr_c);
        r.step();

        // The casts to int32_t make the widening sign-extend. A signed 128-bit type holds the
        // unsigned products too, up to 0xffffffff squared, so both kinds can share the comparisons
        // below.
        const __int128 p = is_signed ? static_cast<__int128>(static_cast<int32_t>(a)) * static_cast<int32_t>(b)
                                     : static_cast<__int128>(a) * b;
        const auto lo = static_cast<uint32_t>(p), hi = static_cast<uint32_t>(p >> 32);
        uint32_t want_ccr = ccr_x;
        if (wide) {
            if (p == 0) want_ccr |= ccr_z;
            if (p < 0 || (hi >> 31)) want_ccr |= ccr_n;
            EXPECT_EQ(r.d(4), hi) << std::hex << a << " " << b << " " << ext;
        } else {
            const bool fits = is_signed ? p >= INT32_MIN && p <= INT32_MAX : p <= UINT32_MAX;
            if (!fits) want_ccr |= ccr_v;
            // Z and N follow the low 32 bits even on overflow: 0x10000 squared leaves 0 and sets Z
            // together with V.
            if (lo == 0) want_ccr |= ccr_z;
            if (lo >> 31) want_ccr |= ccr_n;
            EXPECT_EQ(r.d(4), 0x5a5a5a5au);
        }
        EXPECT_EQ(r.d(3), lo) << std::hex << a << " " << b << " " << ext;
        EXPECT_EQ(r.ccr(), want_ccr) << std::hex << a << " " << b << " " << ext;
    }
}
