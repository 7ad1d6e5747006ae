#include <gtest/gtest.h>

#include "support/stack_image.h"

namespace {
using M = ec020_machine;
}

TEST(Ec020Sr, ComposeFromSplitFlags) {
    tessel_core c;
    c.start();
    struct sr_case { uint32_t x, n, not_z, v, c; uint32_t want_ccr; };
    const sr_case cases[] = {
        {0x1ff, 0x80, 0, 0x101, 0x100, 0x1d},  // only the tested bits count: V bit 7 clear
        {0x0ff, 0x180, 0x80000000, 0x80, 0x0ff, 0x0a},
        {0x100, 0x00, 1, 0x00, 0x000, 0x10},
    };
    for (const auto& k : cases) {
        c.x_flag = k.x; c.n_flag = k.n; c.not_z_flag = k.not_z; c.v_flag = k.v; c.c_flag = k.c;
        EXPECT_EQ(c.get_ccr(), k.want_ccr) << std::hex << k.want_ccr;
    }
    c.set_ccr(0xff);
    EXPECT_EQ(c.x_flag, 0x100u);
    EXPECT_EQ(c.n_flag, 0x80u);
    EXPECT_EQ(c.not_z_flag, 0u);
    EXPECT_EQ(c.v_flag, 0x80u);
    EXPECT_EQ(c.c_flag, 0x100u);
}

TEST(Ec020Sr, SetSrMasksAndSwitchesStacks) {
    M m;
    m.boot(0x2000);
    m.cpu.set_sr(0x0000);
    m.cpu.dar[15] = 0x1111;          // USP
    m.cpu.sp_bank[4] = 0x4444;
    m.cpu.sp_bank[6] = 0x6666;
    m.cpu.set_sr(0x2fff);            // bit 11 and bits 7-5 are dropped
    EXPECT_EQ(m.cpu.get_sr(), 0x271fu);
    EXPECT_EQ(m.cpu.sp_bank[0], 0x1111u);
    EXPECT_EQ(m.cpu.dar[15], 0x4444u);
    m.cpu.set_sr(0x3700);            // master state
    EXPECT_EQ(m.cpu.dar[15], 0x6666u);
    EXPECT_EQ(m.cpu.sp_bank[4], 0x4444u);
    m.cpu.set_sr(0x1700);            // S clear, M kept: the user stack
    EXPECT_EQ(m.cpu.m_flag, 2u);
    EXPECT_EQ(m.cpu.dar[15], 0x1111u);
    EXPECT_EQ(m.cpu.sp_bank[6], 0x6666u);
    m.cpu.raise_trap_vector(40);     // an exception then enters the master stack
    EXPECT_EQ(m.cpu.dar[15], 0x6666u - 8);
}

TEST(Ec020Sr, MoveToSrFromEachSourceAndTheT0Mark) {
    struct src_case { std::vector<uint16_t> code; int cycles; bool traces; };
    // A0 = 0x3000 holding 0x6700, D0 = 0x6700; T0 and S set before, so only the sources
    // other than Dn ask for a trace (25 cycles more, vector 9).
    const src_case cases[] = {
        {{0x46c0}, 8, false},
        {{0x46d0}, 12, true},
        {{0x46d8}, 12, true},
        {{0x46e8, 0x0000}, 13, true},
        {{0x46f8, 0x3000}, 12, true},
        {{0x46fc, 0x6700}, 10, true},
        {{0x46fa, 0x0ffe}, 13, true},  // (d16,PC): 0x2002 + 0x0ffe = 0x3000
    };
    for (const auto& k : cases) {
        M m;
        uint32_t a = 0x2000;
        for (uint16_t w : k.code) { m.bus.poke16(a, w); a += 2; }
        m.bus.poke16(0x3000, 0x6700);
        m.boot(0x2000);
        m.cpu.set_sr(0x6700);
        m.cpu.dar[0] = 0x6700;
        m.cpu.dar[8] = 0x3000;
        EXPECT_EQ(m.step(), k.cycles + (k.traces ? 25 : 0)) << std::hex << k.code[0];
        EXPECT_EQ(m.cpu.pc, k.traces ? M::handler(9) : a) << std::hex << k.code[0];
    }
}

TEST(Ec020Sr, MoveToSrTakesAnInterruptInsideTheInstruction) {
    M m;
    m.bus.poke_words(0x2000, {0x46fc, 0x2100});
    m.boot(0x2000);
    m.cpu.set_line_state(2, 1);
    EXPECT_EQ(m.step(), 10 + 30);
    EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 8, {0x2100, 0x0000, 0x2004, 0x0068}));
    // A new level-7 edge is taken whatever the mask the write sets.
    m.cpu.set_line_state(7, 1);
    m.cpu.set_sr(0x2700);
    EXPECT_EQ(m.cpu.pc, M::handler(31));
}

TEST(Ec020Sr, MoveFromSrAndCcr) {
    M m;
    m.bus.poke_words(0x2000, {0x40d1, 0x42c3, 0x44fc, 0x00ff, 0x40c4});
    m.boot(0x2000);
    m.cpu.set_sr(0x2315);
    m.cpu.dar[9] = 0x3001;  // odd: a split word write
    m.step();
    EXPECT_EQ(m.bus.peek16(0x3001), 0x2315u);
    EXPECT_EQ(m.cpu.access_fc, 5);
    EXPECT_EQ(m.cpu.access_rw, 0);
    EXPECT_EQ(m.cpu.access_size, 2);
    m.cpu.dar[3] = 0x12345678;
    m.cpu.set_ccr(0x1f);
    EXPECT_EQ(m.step(), 4);
    EXPECT_EQ(m.cpu.dar[3], 0x1234001fu);
    m.cpu.set_ccr(0);
    EXPECT_EQ(m.step(), 6);  // MOVE #0xff,CCR
    EXPECT_EQ(m.cpu.get_sr(), 0x231fu);
    m.cpu.set_sr(0x0000);
    m.cpu.dar[4] = 0xaaaaaaaa;
    EXPECT_EQ(m.step(), 34);  // MOVE SR,D4 in user state
    EXPECT_EQ(m.cpu.dar[4], 0xaaaaaaaau);
    EXPECT_EQ(m.cpu.pc, M::handler(8));
}

TEST(Ec020Sr, MoveToCcrFromAnOddPcRelativeAddress) {
    M m;
    // MOVE (d16,PC),CCR with target 0x2002 + 3 = 0x2005: the word is the low byte at 0x2005
    // and the high byte at 0x2006, so the CCR value is the byte at 0x2006.
    m.bus.poke_words(0x2000, {0x44fa, 0x0003, 0xaabb, 0x15cc});
    m.boot(0x2000);
    m.bus.log.clear();
    EXPECT_EQ(m.step(), 9);
    EXPECT_EQ(m.cpu.get_ccr(), 0x15u);
    for (const auto& a : m.bus.log) EXPECT_EQ(a.kind, access_kind::program);
}

TEST(Ec020Sr, MoveUsp) {
    M m;
    m.bus.poke_words(0x2000, {0x4e69, 0x4e62, 0x4e60});
    m.boot(0x2000);
    m.cpu.sp_bank[0] = 0x1234;
    m.cpu.set_sr(0x6700);  // T0 and S
    EXPECT_EQ(m.step(), 2);
    EXPECT_EQ(m.cpu.dar[9], 0x1234u);
    m.cpu.dar[10] = 0x5678;
    EXPECT_EQ(m.step(), 2 + 25);  // MOVE A2,USP asks for a T0 trace
    EXPECT_EQ(m.cpu.sp_bank[0], 0x5678u);
    m.cpu.pc = 0x2004;
    m.cpu.set_sr(0x0000);
    EXPECT_EQ(m.step(), 34);
}
