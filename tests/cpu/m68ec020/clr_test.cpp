/*
 * Checks that CLR zeroes exactly the bytes of its operand size, sets Z, and reaches memory with
 * writes alone. The register test compares the whole 32-bit register, and the memory test
 * surrounds the operand with 0xff bytes to catch a write that is too wide. The bus log, emptied
 * just before each memory step, shows the kind and the lanes of the accesses.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/code_machine.h"

TEST(Ec020Clr, RegisterFormsClearTheLowPartOnly) {
    struct reg_case { uint16_t opcode; uint32_t want; };
    const reg_case cases[] = {{0x4200, 0x12345600}, {0x4240, 0x12340000}, {0x4280, 0x00000000}};
    for (const auto& k : cases) {
        code_machine m{k.opcode};
        m.cpu.dar[0] = 0x12345678;
        // 0x1b has X, N, V and C set and Z clear, so the expected 0x14 proves that X is kept and
        // the other four are all written.
        m.cpu.set_ccr(0x1b);
        EXPECT_EQ(m.step(), 2);
        EXPECT_EQ(m.cpu.dar[0], k.want) << std::hex << k.opcode;
        EXPECT_EQ(m.ccr(), 0x14u) << std::hex << k.opcode;
        EXPECT_EQ(m.cpu.n_flag, 0u);
        // Z is stored inverted: a zero word means that Z is set.
        EXPECT_EQ(m.cpu.not_z_flag, 0u);
    }
}

TEST(Ec020Clr, MemoryFormsWriteWithoutReading) {
    struct mem_case {
        const char* what;
        std::vector<uint16_t> code;
        int reg;
        // A byte access through A7 moves it by 2, so an_after is 0x1002 there but 0x1001 for A3.
        // The address is the one on the bus: (0x8000).w sign-extends and appears as 0xff8000.
        uint32_t an, an_after, address, bytes;
        int cycles;
    };
    const mem_case cases[] = {
        {"clr.w (a0)", {0x4250}, 8, 0x3000, 0x3000, 0x3000, 2, 8},
        {"clr.b -(a7)", {0x4227}, 15, 0x1000, 0x0ffe, 0x0ffe, 1, 9},
        {"clr.b (a7)+", {0x421f}, 15, 0x1000, 0x1002, 0x1000, 1, 8},
        {"clr.b (a3)+", {0x421b}, 11, 0x1000, 0x1001, 0x1000, 1, 8},
        {"clr.l -(a3)", {0x42a3}, 11, 0x1000, 0x0ffc, 0x0ffc, 4, 9},
        {"clr.l (a1) odd", {0x4291}, 9, 0x3001, 0x3001, 0x3001, 4, 8},
        {"clr.w (-2,a2)", {0x426a, 0xfffe}, 10, 0x3002, 0x3002, 0x3000, 2, 9},
        {"clr.l (0x8000).w", {0x42b8, 0x8000}, 8, 0, 0, 0xff8000, 4, 8},
    };
    for (const auto& k : cases) {
        code_machine m(k.code);
        m.cpu.dar[k.reg] = k.an;
        // Two guard bytes lie before the operand and at least two after it.
        for (uint32_t i = 0; i < 8; ++i) m.bus.poke8(k.address - 2 + i, 0xff);
        m.bus.log.clear();
        EXPECT_EQ(m.step(), k.cycles) << k.what;
        EXPECT_EQ(m.count(access_kind::read), 0) << k.what;
        EXPECT_GE(m.count(access_kind::write), 1) << k.what;
        EXPECT_EQ(m.cpu.dar[k.reg], k.an_after) << k.what;
        for (uint32_t i = 0; i < 8; ++i) {
            const bool inside = i >= 2 && i < 2 + k.bytes;
            EXPECT_EQ(m.bus.peek8(k.address - 2 + i), inside ? 0u : 0xffu) << k.what << " byte " << i;
        }
        EXPECT_EQ(m.ccr(), 0x04u) << k.what;
        EXPECT_EQ(m.cpu.access_rw, 0) << k.what;
    }
    // One write with the word's lane mask for a device register.
    code_machine d{0x4250};
    // 0x3002 is the lower half of a longword, which selects the lanes 0x0000ffff.
    d.cpu.dar[8] = 0x3002;
    d.bus.log.clear();
    d.step();
    ASSERT_EQ(d.count(access_kind::write), 1);
    for (const auto& a : d.bus.log)
        if (a.kind == access_kind::write) { EXPECT_EQ(a.lane_mask, 0x0000ffffu); }
}
