/*
 * Runs CAS and CAS2 and checks both outcomes: on a match the update registers go to memory, on a
 * mismatch the memory operands go to the compare registers. The tests set registers and memory,
 * step once, then compare memory, Dc, flags, cycles and the number of bus writes. Writing costs 3
 * cycles on top of the base in the cases timed here. Further tests pin down address register
 * stepping, tracing under T0 and the order of effects when a CAS2 names the same register twice.
 */
#include <gtest/gtest.h>

#include "support/code_machine.h"

TEST(Ec020Cas, CompareAndSwapOneOperand) {
    struct cas_case {
        const char* what;
        uint16_t opcode, ext;
        // Flags come from memory minus Dc at operand size: the word case computes 0 - 1, giving N
        // and C, and with X kept that is 0x19. Memory is given as a longword, so a byte operand is
        // its top byte. A mismatch replaces just the operand-sized low part of Dc: 0x12345641
        // becomes 0x12345642.
        uint32_t memory, dc, du, want_memory, want_dc, want_ccr;
        bool writes;
        int base;
    };
    // Memory at A0 = 0x3000, Dc = D0, Du = D1 (ext 0x0040); X set before, kept.
    const cas_case cases[] = {
        {"cas.b equal", 0x0ad0, 0x0040, 0x42000000, 0x12345642, 0xaaaaaa77, 0x77000000, 0x12345642, 0x14, true, 16},
        {"cas.b not equal", 0x0ad0, 0x0040, 0x42000000, 0x12345641, 0xaaaaaa77, 0x42000000, 0x12345642, 0x10, false, 16},
        {"cas.w borrow", 0x0cd0, 0x0040, 0x00000000, 0xabcd0001, 0, 0, 0xabcd0000, 0x19, false, 16},
        {"cas.l overflow", 0x0ed0, 0x0040, 0x80000000, 0x00000001, 0, 0x80000000, 0x80000000, 0x12, false, 16},
        {"cas.l equal", 0x0ed0, 0x0040, 0x12345678, 0x12345678, 0xcafef00d, 0xcafef00d, 0x12345678, 0x14, true, 16},
    };
    // With T0 set every CAS asks for a trace (25 cycles, vector 9), whether or not it writes.
    for (bool t0 : {false, true}) {
        for (const auto& k : cases) {
            code_machine m{k.opcode, k.ext};
            m.cpu.dar[8] = 0x3000;
            m.bus.poke32(0x3000, k.memory);
            m.cpu.dar[0] = k.dc;
            m.cpu.dar[1] = k.du;
            // Both values have S, interrupt mask 7 and X set; 0x6710 adds T0.
            m.cpu.set_sr(t0 ? 0x6710 : 0x2710);
            m.bus.log.clear();
            EXPECT_EQ(m.step(), k.base + (k.writes ? 3 : 0) + (t0 ? 25 : 0)) << k.what << " t0 " << t0;
            EXPECT_EQ(m.cpu.pc, t0 ? ec020_machine::handler(9) : 0x2004u) << k.what << " t0 " << t0;
            EXPECT_EQ(m.bus.peek32(0x3000), k.want_memory) << k.what;
            EXPECT_EQ(m.cpu.dar[0], k.want_dc) << k.what;
            // After a trace the flags are taken from the SR saved at the top of the exception
            // frame, since the CPU has already entered the handler.
            EXPECT_EQ(t0 ? m.bus.peek16(m.cpu.dar[15]) & 0x1f : m.ccr(), k.want_ccr) << k.what << " t0 " << t0;
            int operand_writes = 0;
            // Filtering by address keeps the writes of the trace frame out of the count.
            for (const auto& a : m.bus.log) operand_writes += a.kind == access_kind::write && a.address == 0x3000;
            EXPECT_EQ(operand_writes, k.writes ? 1 : 0) << k.what << " t0 " << t0;
        }
    }
}

TEST(Ec020Cas, AddressRegisterStepsStayInEitherOutcome) {
    // cas.b d0,d1,(a7)+ steps A7 by 2; cas.l d0,d1,-(a3) uses A3 - 4.
    for (uint32_t dc : {0x55u, 0x56u}) {
        // 0x55 matches the operand and 0x56 does not; the register must end at the same address
        // either way.
        code_machine m{0x0adf, 0x0040};
        m.cpu.dar[15] = 0x3000;
        m.bus.poke8(0x3000, 0x55);
        m.cpu.dar[0] = dc;
        m.cpu.dar[1] = 0x66;
        m.step();
        EXPECT_EQ(m.cpu.dar[15], 0x3002u) << dc;
        EXPECT_EQ(m.bus.peek8(0x3000), dc == 0x55 ? 0x66u : 0x55u) << dc;

        code_machine l{0x0ee3, 0x0040};
        l.cpu.dar[11] = 0x3004;
        l.bus.poke32(0x3000, 0x55);
        l.cpu.dar[0] = dc;
        l.cpu.dar[1] = 0x66;
        // Predecrement adds one cycle to the base of 16 used above.
        EXPECT_EQ(l.step(), 17 + (dc == 0x55 ? 3 : 0)) << dc;
        EXPECT_EQ(l.cpu.dar[11], 0x3000u) << dc;
        EXPECT_EQ(l.bus.peek32(0x3000), dc == 0x55 ? 0x66u : 0x55u) << dc;
    }
}

TEST(Ec020Cas, Cas2ReadsBothAndWritesOnlyWhenBothMatch) {
    // cas2 dc1:dc2,du1:du2,(rn1):(rn2) with Rn1 = A0 (bit 31), Du1 = D2, Dc1 = D0,
    // Rn2 = D5, Du2 = D3, Dc2 = D1.
    const uint32_t ext = 0x8u << 28 | 2u << 22 | 0u << 16 | 5u << 12 | 3u << 6 | 1u;
    struct cas2_case {
        const char* what;
        uint16_t opcode;
        // A mismatch in one pair loads both compare registers, even the one that matched. The
        // flags come from the second comparison when the first pair is equal: 2 - 3 sets N and C,
        // giving 0x09. In the word case the upper halves 0xffff and 0xeeee survive.
        uint32_t m1, m2, dc1, dc2, want_m1, want_m2, want_dc1, want_dc2, want_ccr;
        bool writes;
    };
    const cas2_case cases[] = {
        {"cas2.w first fails", 0x0cfc, 0x0001, 0x0002, 0xffff0002, 0xeeee0005, 0x0001, 0x0002, 0xffff0001, 0xeeee0002,
         0x09, false},
        {"cas2.l second fails", 0x0efc, 0x00000001, 0x00000002, 0x00000001, 0x00000003, 0x00000001, 0x00000002,
         0x00000001, 0x00000002, 0x09, false},
        {"cas2.l both match", 0x0efc, 0x00000001, 0x00000002, 0x00000001, 0x00000002, 0x0d0d0d0d, 0x0e0e0e0e,
         0x00000001, 0x00000002, 0x04, true},
    };
    for (const auto& k : cases) {
        code_machine m{k.opcode, static_cast<uint16_t>(ext >> 16), static_cast<uint16_t>(ext)};
        const bool word = k.opcode == 0x0cfc;
        m.cpu.dar[8] = 0x3000;  // A0
        m.cpu.dar[5] = 0x3010;
        if (word) {
            m.bus.poke16(0x3000, k.m1);
            m.bus.poke16(0x3010, k.m2);
        } else {
            m.bus.poke32(0x3000, k.m1);
            m.bus.poke32(0x3010, k.m2);
        }
        m.cpu.dar[0] = k.dc1;
        m.cpu.dar[1] = k.dc2;
        m.cpu.dar[2] = 0x0d0d0d0d;
        m.cpu.dar[3] = 0x0e0e0e0e;
        m.bus.log.clear();
        EXPECT_EQ(m.step(), 12 + (k.writes ? 3 : 0)) << k.what;
        // Both operands are read even when the first comparison already fails.
        EXPECT_EQ(m.count(access_kind::read), 2) << k.what;
        EXPECT_EQ(m.count(access_kind::write), k.writes ? 2 : 0) << k.what;
        EXPECT_EQ(word ? m.bus.peek16(0x3000) : m.bus.peek32(0x3000), k.want_m1) << k.what;
        EXPECT_EQ(word ? m.bus.peek16(0x3010) : m.bus.peek32(0x3010), k.want_m2) << k.what;
        EXPECT_EQ(m.cpu.dar[0], k.want_dc1) << k.what;
        EXPECT_EQ(m.cpu.dar[1], k.want_dc2) << k.what;
        EXPECT_EQ(m.ccr(), k.want_ccr) << k.what;
    }
}

TEST(Ec020Cas, Cas2SameRegisterAndSameAddressOrder) {
    // Dc1 = Dc2 = D0 failing: D0 ends with d2. Rn1 = Rn2 = A0 both matching: memory holds Du2.
    const uint32_t same_dc = 0x8u << 28 | 2u << 22 | 0u << 16 | 0x9u << 12 | 3u << 6 | 0u;
    code_machine m{0x0efc, static_cast<uint16_t>(same_dc >> 16), static_cast<uint16_t>(same_dc)};
    m.cpu.dar[8] = 0x3000;
    m.cpu.dar[9] = 0x3010;
    m.bus.poke32(0x3000, 0x11111111);
    m.bus.poke32(0x3010, 0x22222222);
    // Matches neither operand, so D0 is loaded twice and the second operand must be the one that
    // remains.
    m.cpu.dar[0] = 0x99999999;
    m.step();
    EXPECT_EQ(m.cpu.dar[0], 0x22222222u);

    const uint32_t same_rn = 0x8u << 28 | 2u << 22 | 0u << 16 | 0x8u << 12 | 3u << 6 | 1u;
    code_machine s{0x0efc, static_cast<uint16_t>(same_rn >> 16), static_cast<uint16_t>(same_rn)};
    s.cpu.dar[8] = 0x3000;
    s.bus.poke32(0x3000, 0x11111111);
    s.cpu.dar[0] = 0x11111111;
    s.cpu.dar[1] = 0x11111111;
    s.cpu.dar[2] = 0xaaaaaaaa;
    s.cpu.dar[3] = 0xbbbbbbbb;
    // Both comparisons must use values read before the first write. If 0xaaaaaaaa were stored
    // before the second read, that comparison with 0x11111111 would fail and Du2 would not be
    // written. With both reads first, Du1 goes out and Du2 then overwrites it.
    s.step();
    EXPECT_EQ(s.bus.peek32(0x3000), 0xbbbbbbbbu);
}
