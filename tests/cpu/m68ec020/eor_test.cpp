/*
 * Steps a single EOR or EORI per table row on a fresh machine and compares result, condition codes
 * and cycles. Each row supplies code words, starting registers and memory; the loop loads them,
 * clears the bus log, steps once and checks. Rows with a memory operand also have their bus
 * accesses and address register checked.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/code_machine.h"

TEST(Ec020Eor, RegisterAndMemoryDestinations) {
    struct eor_case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t d0, d1, an;  // an: A2 for the memory forms, A7 for the stack ones
        int an_reg;
        // Memory is compared as whole big-endian longs, so bytes beside the operand count too:
        // eor.b of 0xf0 at 0x1000 turns 0x0f000000 into 0xff000000.
        uint32_t address, memory_before, memory_after, d0_after, an_after, want_ccr;
        // Zero bytes marks a register destination.
        int bytes, cycles;
    };
    // X is set before each case and must stay.
    const eor_case cases[] = {
        {"eor.b d1,d0", {0xb300}, 0x12345678, 0xffffffff, 0, 10, 0, 0, 0, 0x12345687, 0, 0x18, 0, 2},
        {"eor.l d0,d0", {0xb180}, 0x12345678, 0, 0, 10, 0, 0, 0, 0, 0, 0x14, 0, 2},
        {"eor.w d0,-(a2)", {0xb162}, 0x0000ffff, 0, 0x2ffe + 4, 10, 0x3000, 0x12340000, 0xedcb0000, 0x0000ffff,
         0x3000, 0x18, 2, 9},
        {"eor.b d0,(a7)+", {0xb11f}, 0x000000f0, 0, 0x1000, 15, 0x1000, 0x0f000000, 0xff000000, 0x000000f0, 0x1002,
         0x18, 1, 8},
        {"eori.b #0xff,(a2)+: the upper byte of the word is ignored", {0x0a1a, 0xabff}, 0, 0, 0x3000, 10, 0x3000,
         0x0f000000, 0xf0000000, 0, 0x3001, 0x18, 1, 8},
        {"eori.l #imm,(d16,a2): the immediate before the displacement", {0x0aaa, 0x0000, 0x00ff, 0x0010}, 0, 0,
         0x2ff0, 10, 0x3000, 0x000000ff, 0x00000000, 0, 0x2ff0, 0x14, 4, 9},
        {"eori.w #0x8000,d0", {0x0a40, 0x8000}, 0x12340001, 0, 0, 10, 0, 0, 0, 0x12348001, 0, 0x18, 0, 2},
    };
    for (const auto& k : cases) {
        code_machine m(k.code);
        m.cpu.dar[0] = k.d0;
        m.cpu.dar[1] = k.d1;
        m.cpu.dar[k.an_reg] = k.an;
        if (k.bytes) m.bus.poke32(k.address, k.memory_before);
        // X, V and C start set, so 0x18 means X kept, N set, V and C cleared; 0x14 is the same
        // with Z instead of N.
        m.cpu.set_ccr(0x13);
        m.bus.log.clear();
        EXPECT_EQ(m.step(), k.cycles) << k.what;
        EXPECT_EQ(m.cpu.dar[0], k.d0_after) << k.what;
        EXPECT_EQ(m.ccr(), k.want_ccr) << k.what;
        if (k.bytes) {
            EXPECT_EQ(m.bus.peek32(k.address), k.memory_after) << k.what;
            EXPECT_EQ(m.cpu.dar[k.an_reg], k.an_after) << k.what;
            EXPECT_EQ(m.count(access_kind::read), 1) << k.what;
            EXPECT_EQ(m.count(access_kind::write), 1) << k.what;
            // A long access is recorded as size 0.
            EXPECT_EQ(m.cpu.access_size, k.bytes == 4 ? 0 : k.bytes) << k.what;
        }
    }
}
