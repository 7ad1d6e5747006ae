/*
 * Checks the EXT, EXTB and EXG instructions by running single opcodes on a fixture and comparing
 * registers, cycles and the core's unpacked flag words. The first two tests load registers and
 * flags, step once and compare; the last checks which routine and base cycles the dispatch tables
 * give for sample opcodes.
 */
#include <gtest/gtest.h>

#include "support/instruction_fixture.h"

namespace {
using F = instruction_fixture;
}

TEST(Ec020Ext, SignExtensionsAndFlags) {
    // The flag words are X, N, Z, V, C. The Z word holds the result, so zero there means Z is set;
    // N is taken from the result's top byte, as 0xff80 gives 0xff.
    struct ext_case { const char* what; uint16_t op; uint32_t before, after; flag_words flags; };
    // X starts at 0x1ff and must keep that value; V and C start set.
    const ext_case cases[] = {
        {"ext.w 0x12345680", 0x4880, 0x12345680, 0x1234ff80, {0x1ff, 0xff, 0xff80, 0, 0}},
        {"ext.w 0x1234567f", 0x4880, 0x1234567f, 0x1234007f, {0x1ff, 0x00, 0x007f, 0, 0}},
        {"ext.w 0xffff0000: Z from the low word", 0x4880, 0xffff0000, 0xffff0000, {0x1ff, 0x00, 0, 0, 0}},
        {"ext.l 0x00008000", 0x48c1, 0x00008000, 0xffff8000, {0x1ff, 0xff, 0xffff8000, 0, 0}},
        {"ext.l 0xabcd7fff", 0x48c1, 0xabcd7fff, 0x00007fff, {0x1ff, 0x00, 0x7fff, 0, 0}},
        {"extb.l 0x1234567f", 0x49c2, 0x1234567f, 0x0000007f, {0x1ff, 0x00, 0x7f, 0, 0}},
        {"extb.l 0x12345600", 0x49c2, 0x12345600, 0x00000000, {0x1ff, 0x00, 0, 0, 0}},
        {"extb.l 0x00000080", 0x49c2, 0x00000080, 0xffffff80, {0x1ff, 0xff, 0xffffff80, 0, 0}},
    };
    for (const auto& k : cases) {
        F f({k.op});
        f.set_flags({0x1ff, 0, 0, 0x80, 0x100});
        // The low three opcode bits name the register: 0x48c1 works on D1.
        f.d(k.op & 7) = k.before;
        EXPECT_EQ(f.step(), 4) << k.what;
        EXPECT_EQ(f.d(k.op & 7), k.after) << k.what;
        EXPECT_EQ(f.flags(), k.flags) << k.what;
    }
}

TEST(Ec020Exg, SwapsRegistersAndKeepsFlags) {
    struct exg_case { uint16_t op; int x, y; };  // register numbers 0-15
    const exg_case cases[] = {
        {0xc141, 0, 1},    // exg d0,d1
        {0xc549, 2 + 8, 1 + 8},  // exg a2,a1
        {0xc78c, 3, 4 + 8},      // exg d3,a4
        {0xcf4f, 7 + 8, 7 + 8},  // exg a7,a7: the second value written stays
    };
    for (const auto& k : cases) {
        F f({k.op});
        // All five flags start set, N and Z together, which no single result could produce, so
        // recomputing them would show.
        const flag_words flags{0x100, 0x80, 0, 0x80, 0x100};
        f.set_flags(flags);
        f.cpu.dar[k.x] = 0x11111111;
        // For a7,a7 this overwrites the first value, which is why 0x22222222 is expected on both
        // sides.
        f.cpu.dar[k.y] = 0x22222222;
        EXPECT_EQ(f.step(), 2) << std::hex << k.op;
        EXPECT_EQ(f.cpu.dar[k.x], 0x22222222u) << std::hex << k.op;
        EXPECT_EQ(f.cpu.dar[k.y], k.x == k.y ? 0x22222222u : 0x11111111u) << std::hex << k.op;
        EXPECT_EQ(f.flags(), flags) << std::hex << k.op;
    }
}

TEST(Ec020Exg, PatternsAndBaseCycles) {
    // The register fields here are all 0 or all 7, the ends of each opcode pattern.
    check_dispatch({
        {0xcf4f, "op_exg_a_a", 2}, {0xc140, "op_exg_d_d", 2}, {0xcf8f, "op_exg_d_a", 2},
        {0x4887, "op_ext_w_d", 4}, {0x48c7, "op_ext_l_d", 4}, {0x49c7, "op_extb_d", 4},
    });
}
