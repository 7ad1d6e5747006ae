/*
 * Each check puts one MOVEC at 0x2000, steps once and compares cycles, registers and any stacked
 * frame with fixed values. A machine must be booted before the helper runs, and state carries over
 * between moves on the same machine.
 */
#include <gtest/gtest.h>

#include "support/stack_image.h"

namespace {
using M = ec020_machine;

// Runs MOVEC Rn,Rc (to_control) or Rc,Rn with general register `reg` and control code `code`.
int movec(M& m, bool to_control, uint32_t reg, uint32_t code) {
    // The extension word has the register in its top four bits, with 8-15 for A0-A7: reg 8 and
    // code 0x800 give 0x8800.
    m.bus.poke_words(0x2000, {static_cast<uint16_t>(to_control ? 0x4e7b : 0x4e7a),
                              static_cast<uint16_t>(reg << 12 | code)});
    m.cpu.pc = 0x2000;
    return m.step();
}
}  // namespace

TEST(Ec020Movec, CacrKeepsTwoBitsAndClearsOnCommand) {
    struct cacr_case { uint32_t value; uint32_t want; bool cleared; };
    // Bits 0 and 1 read back, while bit 2 or bit 3 empties the tag: 0x5 stores 1 and clears it,
    // 0x3 stores 3 and leaves it.
    const cacr_case cases[] = {
        {0x9, 1, true}, {0x5, 1, true}, {0x3, 3, false}, {0x1, 1, false}, {0xffffffff, 3, true},
    };
    for (const auto& k : cases) {
        M m;
        m.boot(0x2000);
        m.cpu.icache_tag[7] = 0x1234;
        m.cpu.dar[0] = k.value;
        EXPECT_EQ(movec(m, true, 0, 0x002), 12);
        EXPECT_EQ(m.cpu.cacr, k.want) << std::hex << k.value;
        EXPECT_EQ(m.cpu.icache_tag[7], k.cleared ? 0xffffffffu : 0x1234u) << std::hex << k.value;
        movec(m, false, 1, 0x002);
        EXPECT_EQ(m.cpu.dar[1], k.want);
    }
}

TEST(Ec020Movec, RegistersAndStackBanks) {
    M m;
    m.boot(0x2000);
    m.cpu.dar[2] = 0xfffffff5;
    movec(m, true, 2, 0x000);
    EXPECT_EQ(m.cpu.sfc, 5u);
    movec(m, true, 2, 0x001);
    EXPECT_EQ(m.cpu.dfc, 5u);
    m.cpu.dar[3] = 0x00abcdef;
    movec(m, true, 3, 0x801);
    EXPECT_EQ(m.cpu.vbr, 0x00abcdefu);
    movec(m, true, 3, 0x802);
    EXPECT_EQ(m.cpu.caar, 0x00abcdefu);
    m.cpu.vbr = 0;
    m.cpu.sp_bank[0] = 0x4321;
    EXPECT_EQ(movec(m, false, 8, 0x800), 6);  // USP to A0
    EXPECT_EQ(m.cpu.dar[8], 0x4321u);
    // Interrupt state: ISP is A7, MSP is parked.
    m.cpu.dar[4] = 0x7777;
    movec(m, true, 4, 0x804);
    EXPECT_EQ(m.cpu.dar[15], 0x7777u);
    movec(m, true, 4, 0x803);
    EXPECT_EQ(m.cpu.sp_bank[6], 0x7777u);
    // Master state: MSP is A7, ISP is parked.
    m.cpu.set_sr(0x3700);
    // Both supervisor stack pointers hold 0x7777 by now, so a different value is needed to show
    // that only the parked ISP, bank 4, changes.
    m.cpu.dar[5] = 0x5555;
    movec(m, true, 5, 0x804);
    EXPECT_EQ(m.cpu.sp_bank[4], 0x5555u);
    EXPECT_EQ(m.cpu.dar[15], 0x7777u);
    movec(m, false, 6, 0x803);
    EXPECT_EQ(m.cpu.dar[6], 0x7777u);
}

TEST(Ec020Movec, IllegalCodesAndPrivilege) {
    for (uint32_t code : {0x003u, 0x7ffu, 0x805u, 0xfffu}) {
        M m;
        m.boot(0x2000);
        m.cpu.dar[1] = 0x99;
        EXPECT_EQ(movec(m, false, 1, code), 20) << std::hex << code;
        EXPECT_EQ(m.cpu.dar[1], 0x99u);
        EXPECT_EQ(m.cpu.pc, M::handler(4));
        // The stacked PC is the MOVEC itself, 0x2000, and the last word is the vector offset 4 * 4
        // = 0x10.
        EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 8, {0x2704, 0x0000, 0x2000, 0x0010}));
    }
    M u;
    u.boot(0x2000);
    u.cpu.set_sr(0x0000);
    // Set after set_sr, because leaving the interrupt state parks A7 in this bank; the exception
    // takes its stack from here.
    u.cpu.sp_bank[4] = M::stack_top;
    EXPECT_EQ(movec(u, true, 1, 0x003), 34);  // privilege comes before the illegal code
    EXPECT_EQ(u.cpu.pc, M::handler(8));
    EXPECT_TRUE(memory_holds(u.bus, M::stack_top - 8, {0x0000, 0x0000, 0x2000, 0x0020}));
}

TEST(Ec020Movec, MovecAsksForAT0Trace) {
    M m;
    m.boot(0x2000);
    m.cpu.set_sr(0x6700);
    // 6 cycles for the move plus 25 for the trace exception taken in the same step.
    EXPECT_EQ(movec(m, false, 0, 0x801), 6 + 25);
    EXPECT_EQ(m.cpu.pc, M::handler(9));
}
