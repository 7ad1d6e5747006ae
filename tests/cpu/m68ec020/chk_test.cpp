/*
 * Runs CHK, CHK2 and CMP2 one instruction at a time and checks what each leaves behind: the cycle
 * count, the PC and the condition codes. Rows in a table give the registers and the expected
 * outcome, and a loop builds a new machine for each row, so no state passes from one case to the
 * next. Code sits at 0x2000. When a case traps, the flags are taken from the SR in the exception
 * frame, otherwise from the live CCR.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/code_machine.h"
#include "support/stack_image.h"

namespace {
using M = ec020_machine;
}

// Z follows the tested value and V and C end up clear whether or not the bound holds, while N is
// written only when the trap is taken. A value of 5 under the bound 10 therefore keeps the old N
// (0x18), and 11 over the bound 10 clears it (0x10).
TEST(Ec020Chk, ChkStoresZvcAlwaysAndNOnlyOnATrap) {
    struct chk_case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t d0, d1;
        bool traps;
        uint32_t want_ccr;  // N, V, C set and X set before
        int cycles;
    };
    const chk_case cases[] = {
        {"chk.w d1,d0 negative", {0x4181}, 0x00008000, 10, true, 0x18, 8 + 40},
        {"chk.w d1,d0 only the low word", {0x4181}, 0xffff0005, 10, false, 0x18, 8},
        {"chk.w zero against zero", {0x4181}, 0, 0, false, 0x1c, 8},
        {"chk.w 0 above the bound -1", {0x4181}, 0, 0xffff, true, 0x14, 8 + 40},
        {"chk.w -5 with bound -10: negative first", {0x4181}, 0xfffb, 0xfff6, true, 0x18, 8 + 40},
        {"chk.w #10,d0 with 11", {0x41bc, 0x000a}, 11, 0, true, 0x10, 10 + 40},
        {"chk.l #0x10000,d0 with 0xffff", {0x413c, 0x0001, 0x0000}, 0xffff, 0, false, 0x18, 12},
        {"chk.l d1,d0 with 0x80000000", {0x4101}, 0x80000000, 0x7fffffff, true, 0x18, 8 + 40},
    };
    for (const auto& k : cases) {
        code_machine m(k.code);
        m.cpu.dar[0] = k.d0;
        m.cpu.dar[1] = k.d1;
        // Z starts clear, so a set Z in the result can only come from a tested value of zero: the
        // row 0 against 0 turns 0x1b into 0x1c.
        m.cpu.set_ccr(0x1b);
        EXPECT_EQ(m.step(), k.cycles) << k.what;
        // Vector 6 is the CHK exception. Without a trap the PC must pass all the words, so the
        // three-word chk.l immediate ends at 0x2006.
        EXPECT_EQ(m.cpu.pc, k.traps ? M::handler(6) : 0x2000 + 2 * k.code.size()) << k.what;
        if (k.traps) {
            // Format 2: the stacked SR carries the flags; the next PC, then this instruction.
            const uint32_t sr = 0x2700 | k.want_ccr;
            const uint32_t next = 0x2000 + 2 * static_cast<uint32_t>(k.code.size());
            // The frame is six words, hence stack_top - 12. Its fourth word 0x2018 joins format 2
            // with the vector offset 6 * 4 = 0x18.
            EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 12,
                                     {static_cast<uint16_t>(sr), 0x0000, static_cast<uint16_t>(next), 0x2018,
                                      0x0000, 0x2000}))
                << k.what;
        } else {
            EXPECT_EQ(m.ccr(), k.want_ccr) << k.what;
        }
    }
}

// A lower bound with its sign bit set makes the comparison signed. The byte bounds 0xf0 and 0x10
// then mean -16 to 16 and 0x80 (-128) is out, while 0x10 to 0xf0 is an unsigned range that holds
// 0x80. Word bounds are compared with all 32 bits of an address register but only with the low
// word of a data register.
TEST(Ec020Chk, Chk2AndCmp2PickSignednessByTheLowerBound) {
    struct range_case {
        const char* what;
        uint16_t size_bits;  // 0x0000 byte, 0x0200 word, 0x0400 long
        bool chk2;
        int reg;             // 0-7 data, 8-15 address
        uint32_t value, lower, upper;
        // Out of range becomes C and equality with either bound becomes Z. They are independent:
        // the last row sets both.
        bool out, z;
    };
    const range_case cases[] = {
        {"cmp2.b unsigned in range", 0x0000, false, 0, 0x80, 0x10, 0xf0, false, false},
        {"chk2.b signed below", 0x0000, true, 0, 0x80, 0xf0, 0x10, true, false},
        {"cmp2.b 0x80..0x7f: every byte in range", 0x0000, false, 0, 0x12345600, 0x80, 0x7f, false, false},
        {"cmp2.b equal to the lower bound", 0x0000, false, 0, 0x80, 0x80, 0x7f, false, true},
        {"cmp2.w address register in range", 0x0200, false, 8, 0x1800, 0x1000, 0x2000, false, false},
        {"cmp2.w address register above: all 32 bits", 0x0200, false, 8, 0x11800, 0x1000, 0x2000, true, false},
        {"cmp2.w address register below", 0x0200, false, 8, 0xffff1800, 0x1000, 0x2000, true, false},
        {"cmp2.w data register: only the low word", 0x0200, false, 0, 0xffff1800, 0x1000, 0x2000, false, false},
        {"cmp2.l unsigned above", 0x0400, false, 0, 0x90000000, 0, 0x80000000, true, false},
        {"cmp2.l signed", 0x0400, false, 0, 0xfffffff0, 0x80000000, 0x10, false, false},
        {"cmp2.w equal to the upper bound", 0x0200, false, 0, 0x2000, 0x1000, 0x2000, false, true},
        {"chk2.w upper below lower: out, Z still", 0x0200, true, 0, 0x2000, 0x3000, 0x2000, true, true},
    };
    for (const auto& k : cases) {
        // chk2/cmp2 (a1),rn
        const uint16_t ext = static_cast<uint16_t>(k.reg << 12 | (k.chk2 ? 0x800 : 0));
        // The low bits of the opcode name (a1). The extension word holds the register number in
        // its top four bits, with 8 to 15 for the address registers, and bit 11 turns CMP2 into
        // CHK2.
        code_machine m{static_cast<uint16_t>(0x00d1 | k.size_bits), ext};
        m.cpu.dar[9] = 0x3000;
        m.cpu.dar[k.reg] = k.value;
        const uint32_t bytes = k.size_bits == 0 ? 1 : k.size_bits == 0x200 ? 2 : 4;
        // Both bounds are stored big-endian, the upper directly after the lower. For the words
        // 0x1000 and 0x2000 this gives 10 00 20 00 from 0x3000 on.
        for (uint32_t i = 0; i < bytes; ++i) {
            m.bus.poke8(0x3000 + i, k.lower >> (8 * (bytes - 1 - i)));
            m.bus.poke8(0x3000 + bytes + i, k.upper >> (8 * (bytes - 1 - i)));
        }
        m.cpu.set_ccr(0x0a);  // N and V must stay
        const int cycles = m.step();
        const bool traps = k.chk2 && k.out;
        EXPECT_EQ(cycles, 22 + (traps ? 40 : 0)) << k.what;
        EXPECT_EQ(m.cpu.pc, traps ? M::handler(6) : 0x2004u) << k.what;
        // After a trap the CCR comes from the SR word at the bottom of the frame, cut to its five
        // flag bits.
        const uint32_t ccr = traps ? m.bus.peek16(M::stack_top - 12) & 0x1f : m.ccr();
        EXPECT_EQ(ccr, 0x0au | (k.out ? 1u : 0u) | (k.z ? 4u : 0u)) << k.what;
    }
}

TEST(Ec020Chk, Cmp2ProgramRelativeBoundsAndTheirCost) {
    // cmp2.w (d16,pc),d0: 0x2004 + 3 = 0x2007, bounds 0x0102 and 0x0304 at an odd address.
    code_machine m{0x02fa, 0x0000, 0x0003, 0x0001, 0x0203, 0x0400};
    m.cpu.dar[0] = 0x0304;
    // Clearing the log first means that a data read counted below must come from the instruction
    // itself. PC-relative bounds are fetched as program words and must leave that count at zero.
    m.bus.log.clear();
    EXPECT_EQ(m.step(), 23);
    EXPECT_EQ(m.ccr(), 0x04u);
    EXPECT_EQ(m.count(access_kind::read), 0);
    // cmp2.b (d8,pc,d1.w),d0 costs 23, not 25: 0x2004 + 4 + d1 (0) = 0x2008.
    code_machine x{0x00fb, 0x0000, 0x1004, 0xffff, 0x1020};
    // The word at 0x2008 holds both byte bounds, 0x10 and 0x20. 0x15 lies strictly between them,
    // so neither C nor Z is set.
    x.cpu.dar[0] = 0x15;
    x.cpu.dar[1] = 0;
    EXPECT_EQ(x.step(), 23);
    EXPECT_EQ(x.ccr(), 0x00u);
}
