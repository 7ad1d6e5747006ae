#include <gtest/gtest.h>

#include <vector>

#include "support/trace_bus.h"

namespace {

struct ix_case {
    const char* what;
    std::vector<uint16_t> words;  // extension word and displacements at 0x2000
    uint32_t base;
    uint32_t d1, a1;
    uint32_t want;
    int want_cycles;
    uint32_t want_pc;             // PC after the words
};

// Memory holds the long 0x00050000 at 0x3000 and 0x00060000 at 0x3040 for the indirect forms.
const ix_case ix_cases[] = {
    {"brief, long index, displacement -128", {0x1880}, 0x1000, 0x00010004, 0, 0x10f84, 0, 0x2002},
    {"brief, word index sign-extended", {0x1000}, 0x1000, 0x0001fffe, 0, 0x0ffe, 0, 0x2002},
    {"brief, word index scaled by 8", {0x1600}, 0x1000, 3, 0, 0x1018, 0, 0x2002},
    {"brief, address register index", {0x9802}, 0x1000, 0, 0x100, 0x1102, 0, 0x2002},
    {"full, index suppressed, long base displacement", {0x0170, 0x0001, 0x2345}, 0x1000, 7, 0, 0x13345, 6, 0x2006},
    {"full, no base displacement", {0x1910}, 0x1000, 0x10, 0, 0x1010, 0, 0x2002},
    {"full, word base displacement", {0x1920, 0xfff0}, 0x1000, 0x10, 0, 0x1000, 2, 0x2004},
    {"full, post-indexed, word bd, no od", {0x1125, 0x2000}, 0x1000, 0x40, 0, 0x50040, 7, 0x2004},
    {"full, pre-indexed, word bd, no od", {0x1121, 0x2000}, 0x1000, 0x40, 0, 0x60000, 7, 0x2004},
    {"full, pre-indexed, long bd, long od", {0x1133, 0x0000, 0x2000, 0x0000, 0x0008}, 0x1000, 0x40, 0, 0x60008, 13, 0x200a},
    {"full, post-indexed, null bd, word od", {0x1916, 0xfffe}, 0x3000, 0x4, 0, 0x50002, 7, 0x2004},
    {"full, base suppressed", {0x19a0, 0x0100}, 0x12345678, 0x4, 0, 0x104, 2, 0x2004},
    {"full, base and index suppressed", {0x01e0, 0x0100}, 0x12345678, 0x4, 0, 0x100, 2, 0x2004},
};

}  // namespace

TEST(Ec020IndexedEa, BriefAndFullFormats) {
    for (const auto& c : ix_cases) {
        ec020_machine m;
        m.bus.poke32(0x3000, 0x00050000);
        m.bus.poke32(0x3040, 0x00060000);
        uint32_t a = 0x2000;
        for (uint16_t w : c.words) { m.bus.poke16(a, w); a += 2; }
        m.cpu.dar[1] = c.d1;
        m.cpu.dar[9] = c.a1;
        m.cpu.pc = 0x2000;
        m.cpu.icount = 100;
        EXPECT_EQ(m.cpu.indexed_effective_address(c.base), c.want) << c.what;
        EXPECT_EQ(100 - m.cpu.icount, c.want_cycles) << c.what;
        EXPECT_EQ(m.cpu.pc, c.want_pc) << c.what;
    }
}

TEST(Ec020IndexedEa, CycleTableMatchesItsRule) {
    // 0 when no base displacement size is given or when bits 1-0 are 0 with bits 3-2 not
    // both 0; otherwise {0,2,6} by the displacement size plus {0,5,7,7} by bits 1-0.
    for (uint32_t e = 0; e < 64; ++e) {
        const uint32_t bd = (e >> 4) & 3, lo = e & 3, mid = (e >> 2) & 3;
        uint32_t want = 0;
        if (bd != 0 && !(lo == 0 && mid != 0)) {
            const uint32_t bd_cost[] = {0, 0, 2, 6}, od_cost[] = {0, 5, 7, 7};
            want = bd_cost[bd] + od_cost[lo];
        }
        EXPECT_EQ(tessel_core::indexed_ea_cycle_table[e], want) << "entry " << e;
    }
}

TEST(Ec020IndexedEa, IndirectReadIsASupervisorDataLong) {
    ec020_machine m;
    m.cpu.s_flag = 4;
    m.bus.poke_words(0x2000, {0x1921, 0x2000});
    m.bus.poke32(0x3001, 0x00070000);  // odd pointer address: a split read, no fault
    m.cpu.dar[1] = 0x1;
    m.cpu.pc = 0x2000;
    m.bus.log.clear();
    EXPECT_EQ(m.cpu.indexed_effective_address(0x1000), 0x70000u);
    EXPECT_EQ(m.cpu.access_fc, 5);
    EXPECT_EQ(m.cpu.access_rw, 1);
    EXPECT_EQ(m.cpu.access_size, 0);
    ASSERT_GE(m.bus.log.size(), 2u);
    EXPECT_EQ(m.bus.log[m.bus.log.size() - 2].lane_mask, 0x00ffffffu);
    EXPECT_EQ(m.bus.log.back().lane_mask, 0xff000000u);
}

TEST(Ec020IndexedEa, HandlersChargeFullFormatCycles) {
    // MOVE.W (d8,PC,D0.W*1),CCR: the base is the address of the extension word.
    ec020_machine m;
    m.bus.poke_words(0x2000, {0x44fb, 0x0004, 0x0000, 0x001f});
    m.boot(0x2000);
    m.cpu.dar[0] = 0;
    EXPECT_EQ(m.step(), 11);
    EXPECT_EQ(m.cpu.get_ccr(), 0x1fu);
    // MOVE.W (bd.L,A0),CCR with the index suppressed: full format 0x0170 costs 11 + 6.
    m.bus.poke_words(0x2100, {0x44f0, 0x0170, 0x0000, 0x0ff0});
    m.bus.poke16(0x1ff0, 0x0004);
    m.cpu.dar[8] = 0x1000;
    m.cpu.pc = 0x2100;
    EXPECT_EQ(m.step(), 17);
    EXPECT_EQ(m.cpu.get_ccr(), 0x04u);
    EXPECT_EQ(m.cpu.pc, 0x2108u);
}
