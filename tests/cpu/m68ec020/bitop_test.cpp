/*
 * Runs BTST, BCHG, BCLR and BSET one instruction at a time on a simulated machine and compares
 * registers, memory, flags, cycles and bus traffic with fixed expectations. A typical test loads
 * opcode words into a code_machine, sets registers through cpu.dar (0 to 7 data, 8 to 15 address),
 * pokes the operand and calls step(). Where accesses are counted, the bus log is cleared after the
 * setup so that the counts describe the step alone. Program-space fetches are not counted as
 * access_kind::read, which tells them apart from data reads.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/code_machine.h"

TEST(Ec020BitOp, BitNumbersWrapModulo32InRegistersAnd8InMemory) {
    struct bit_case {
        const char* what;
        std::vector<uint16_t> code;
        // Register cases keep both byte values at 0 and memory cases keep both D0 values at 0, so
        // the operand that is not the target is checked for stray changes too.
        uint32_t d1, d0_before, d0_after, byte_before, byte_after;
        // Expected Z, taken from the bit before it is changed: BSET of a clear bit gives true,
        // BCLR of a set bit gives false.
        bool z;
        int cycles;
    };
    // A0 = 0x3000 holds the byte; N, V, C and X are set before and must stay.
    const bit_case cases[] = {
        {"bset d1,d0 with 35", {0x03c0}, 35, 0, 0x00000008, 0, 0, true, 4},
        {"bset d1,(a0) with 35", {0x03d0}, 35, 0, 0, 0x00, 0x08, true, 8},
        {"bset d1,d0 with 0xffffff07", {0x03c0}, 0xffffff07, 0, 0x00000080, 0, 0, true, 4},
        {"bset d1,(a0) with 0xffffff07", {0x03d0}, 0xffffff07, 0, 0, 0x00, 0x80, true, 8},
        {"bset d1,d0 with 0x1f (only the low byte, then 5 bits)", {0x03c0}, 0x3f, 0, 0x80000000, 0, 0, true, 4},
        {"btst #31,d0 set", {0x0800, 0x001f}, 0, 0x80000000, 0x80000000, 0, 0, false, 4},
        {"btst #31,d0 clear", {0x0800, 0x001f}, 0, 0x7fffffff, 0x7fffffff, 0, 0, true, 4},
        {"bclr #3,(a0)", {0x0890, 0x0003}, 0, 0, 0, 0x08, 0x00, false, 8},
        {"bset #3,(a0) on a set bit", {0x08d0, 0x0003}, 0, 0, 0, 0x08, 0x08, false, 8},
        {"bchg #0x0b,(a0): 11 mod 8", {0x0850, 0x000b}, 0, 0, 0, 0x0f, 0x07, false, 8},
        {"bchg d1,d0", {0x0340}, 1, 0x00000003, 0x00000001, 0, 0, false, 4},
        {"bclr d1,d0 with 33", {0x0380}, 33, 0xffffffff, 0xfffffffd, 0, 0, false, 4},
    };
    for (const auto& k : cases) {
        code_machine m(k.code);
        m.cpu.dar[0] = k.d0_before;
        m.cpu.dar[1] = k.d1;
        m.cpu.dar[8] = 0x3000;
        m.bus.poke8(0x3000, k.byte_before);
        // 0x1b is X, N, V and C with Z clear; adding Z (4) gives the 0x1f expected below when the
        // tested bit was 0.
        m.cpu.set_ccr(0x1b);
        m.bus.log.clear();
        EXPECT_EQ(m.step(), k.cycles) << k.what;
        EXPECT_EQ(m.cpu.dar[0], k.d0_after) << k.what;
        EXPECT_EQ(m.bus.peek8(0x3000), k.byte_after) << k.what;
        EXPECT_EQ(m.ccr(), k.z ? 0x1fu : 0x1bu) << k.what;
    }
}

TEST(Ec020BitOp, MemoryFormsReadOnceAndWriteBackAlways) {
    struct rw_case { uint16_t opcode; int writes; };
    // btst, bchg, bclr, bset d1,(a0) on a byte whose bit is already in the final state for bset.
    const rw_case cases[] = {{0x0310, 0}, {0x0350, 1}, {0x0390, 1}, {0x03d0, 1}};
    for (const auto& k : cases) {
        code_machine m{k.opcode};
        // Bit 2 is mask 0x04, which the byte already holds. BSET therefore stores an unchanged
        // value, yet one write is still expected.
        m.cpu.dar[1] = 2;
        m.cpu.dar[8] = 0x3001;
        m.bus.poke8(0x3001, 0x04);
        m.bus.log.clear();
        m.step();
        EXPECT_EQ(m.count(access_kind::read), 1) << std::hex << k.opcode;
        EXPECT_EQ(m.count(access_kind::write), k.writes) << std::hex << k.opcode;
        EXPECT_EQ(m.cpu.access_size, 1) << std::hex << k.opcode;
        // 1 means read and 0 means write: BTST leaves its read as the last recorded access, while
        // the other three end with the write-back.
        EXPECT_EQ(m.cpu.access_rw, k.writes ? 0 : 1) << std::hex << k.opcode;
        EXPECT_EQ(m.cpu.access_fc, 5) << std::hex << k.opcode;
    }
}

TEST(Ec020BitOp, AddressRegisterSteps) {
    // A byte step moves A7 by 2, which keeps the stack pointer even, while A3 moves by 1. The
    // predecrement forms cost one cycle more.
    struct step_case { uint16_t opcode; uint32_t an; int reg; uint32_t read_at, an_after; int cycles; };
    const step_case cases[] = {
        {0x011f, 0x1000, 15, 0x1000, 0x1002, 8},  // btst d0,(a7)+
        {0x0127, 0x1000, 15, 0x0ffe, 0x0ffe, 9},  // btst d0,-(a7)
        {0x011b, 0x1000, 11, 0x1000, 0x1001, 8},  // btst d0,(a3)+
        {0x0123, 0x1000, 11, 0x0fff, 0x0fff, 9},  // btst d0,-(a3)
    };
    for (const auto& k : cases) {
        code_machine m{k.opcode};
        m.cpu.dar[0] = 0;
        m.cpu.dar[k.reg] = k.an;
        m.bus.poke8(k.read_at, 0x01);
        m.bus.log.clear();
        EXPECT_EQ(m.step(), k.cycles) << std::hex << k.opcode;
        EXPECT_EQ(m.cpu.dar[k.reg], k.an_after) << std::hex << k.opcode;
        EXPECT_NE(m.cpu.not_z_flag, 0u) << std::hex << k.opcode;  // found the set bit
    }
}

TEST(Ec020BitOp, PcRelativeBtstReadsProgramSpace) {
    // btst d0,(d16,pc): 0x2002 + 5 = 0x2007, the low byte of the word at 0x2006.
    code_machine m{0x013a, 0x0005, 0x0000, 0xff10};
    // Bit 4 is set in 0x10, the byte at 0x2007. The zero read count below shows that the operand
    // came through program space.
    m.cpu.dar[0] = 4;
    m.bus.log.clear();
    EXPECT_EQ(m.step(), 9);
    EXPECT_NE(m.cpu.not_z_flag, 0u);
    EXPECT_EQ(m.count(access_kind::read), 0);
    // btst #0,(d16,pc): the bit-number word comes first, so the base is 0x2004.
    code_machine s{0x083a, 0x0000, 0x0002, 0x01fe};  // 0x2004 + 2 = 0x2006: byte 0x01
    s.step();
    EXPECT_NE(s.cpu.not_z_flag, 0u);
    EXPECT_EQ(s.count(access_kind::read), 0);
}

TEST(Ec020BitOp, BtstOfAnImmediateAndOfAShortAddress) {
    // btst d2,#0x80
    code_machine m{0x053c, 0x0080};
    // The immediate operand is a byte, so bit number 15 wraps to 7. Bit 6 of 0x80, tested
    // afterwards, is clear.
    for (uint32_t n : {7u, 15u}) {
        m.restart();
        m.cpu.dar[2] = n;
        EXPECT_EQ(m.step(), 6);
        EXPECT_NE(m.cpu.not_z_flag, 0u) << n;
    }
    m.restart();
    m.cpu.dar[2] = 6;
    m.step();
    EXPECT_EQ(m.cpu.not_z_flag, 0u);
    // btst #3,(0x8000).w reads 0xffff8000, which the bus sees as 0xff8000.
    code_machine s{0x0838, 0x0003, 0x8000};
    s.bus.poke8(0xff8000, 0x08);
    s.bus.log.clear();
    EXPECT_EQ(s.step(), 8);
    ASSERT_EQ(s.count(access_kind::read), 1);
    for (const auto& a : s.bus.log)
        if (a.kind == access_kind::read) { EXPECT_EQ(a.address, 0xff8000u); }
    EXPECT_NE(s.cpu.not_z_flag, 0u);
}

TEST(Ec020BitOp, BchgOfItsOwnNumberRegister) {
    code_machine m{0x0140};  // bchg d0,d0
    // The bit number has to be taken before the register is overwritten: 5 is binary 101, its bit
    // 5 is clear, so the toggle adds 0x20 and Z ends up set.
    m.cpu.dar[0] = 5;
    m.step();
    EXPECT_EQ(m.cpu.dar[0], 0x25u);
    EXPECT_EQ(m.cpu.not_z_flag, 0u);
}
