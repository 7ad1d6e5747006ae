#include <gtest/gtest.h>

#include <vector>

#include "support/instruction_fixture.h"
#include "support/stack_image.h"

namespace {
using F = instruction_fixture;
}

// Exceptions taken in place of the instruction cost 20 cycles whatever the base cycles, and
// stack a format-0 frame with the instruction's own address.
TEST(Ec020Trapping, OpcodesThatTrapInPlace) {
    struct trap_case { const char* what; uint16_t op; uint32_t vector; };
    const trap_case cases[] = {
        {"line a", 0xa123, 10},
        {"line f", 0xf123, 11},
        {"coprocessor 1 general", 0xf200, 11},
        {"coprocessor 1 save", 0xf300, 11},
        {"fpu trapcc", 0xf27a, 11},
        {"cpgen of coprocessor 2", 0xf400, 11},
        {"bkpt #3", 0x484b, 4},
        {"bkpt #0", 0x4848, 4},
        {"illegal", 0x4afc, 4},
    };
    for (const auto& k : cases) {
        F f({k.op, 0x1234});
        f.cpu.set_sr(0x2700 | 0x15);
        EXPECT_EQ(f.step(), 20) << k.what;
        EXPECT_EQ(f.cpu.pc, ec020_machine::handler(k.vector)) << k.what;
        EXPECT_TRUE(memory_holds(f.bus, ec020_machine::stack_top - 8,
                                 {0x2715, 0x0000, 0x1000, static_cast<uint16_t>(k.vector * 4)}))
            << k.what;
    }
}

// The conditional coprocessor forms do nothing in 4 cycles and read no extension word: the
// next word runs as the next opcode.
TEST(Ec020Trapping, ConditionalCoprocessorFormsAreNoOperations) {
    for (uint16_t op : {0xf480, 0xf4c0, 0xf248, 0xf440, 0xf478, 0xf648}) {
        F f({op, 0x5240});  // then addq.w #1,d0
        f.cpu.set_ccr(0x0a);
        EXPECT_EQ(f.step(), 4) << std::hex << op;
        EXPECT_EQ(f.cpu.pc, 0x1002u) << std::hex << op;
        EXPECT_EQ(f.ccr(), 0x0au) << std::hex << op;
        EXPECT_EQ(f.cpu.dar[15], ec020_machine::stack_top) << std::hex << op;
        EXPECT_EQ(f.step(), 2) << std::hex << op;
        EXPECT_EQ(f.d(0), 1u) << std::hex << op;
    }
}

// CALLM is skipped: the operand's extension words are read from the word after the opcode,
// one more word is skipped, and nothing else changes.
TEST(Ec020Trapping, CallmSkipsItsWords) {
    struct callm_case { const char* what; std::vector<uint16_t> words; uint32_t want_pc; int cycles; };
    const callm_case cases[] = {
        {"callm #4,(a0)", {0x06d0, 0x0004}, 0x1004, 64},
        {"callm #4,(d16,a0)", {0x06e8, 0x0004, 0x0010}, 0x1006, 65},
        {"callm #4,(d8,a0,d0.w)", {0x06f0, 0x0004, 0x0000}, 0x1006, 67},
        {"callm (bd.l,a0) full format", {0x06f0, 0x0130, 0x0000, 0x0010, 0x0004}, 0x100a, 67 + 6},
        {"callm #4,(xxx).w", {0x06f8, 0x0004, 0x2000}, 0x1006, 64},
        {"callm #4,(xxx).l", {0x06f9, 0x0004, 0x0000, 0x2000}, 0x1008, 64},
        {"callm #4,(d16,pc)", {0x06fa, 0x0004, 0x0010}, 0x1006, 65},
        {"callm #4,(d8,pc,d0.w)", {0x06fb, 0x0004, 0x0000}, 0x1006, 67},
    };
    for (const auto& k : cases) {
        F f(k.words);
        for (int r = 0; r < 15; ++r) f.cpu.dar[r] = 0x1000u * r + 1;
        f.cpu.set_ccr(0x1f);
        EXPECT_EQ(f.step(), k.cycles) << k.what;
        EXPECT_EQ(f.cpu.pc, k.want_pc) << k.what;
        for (int r = 0; r < 15; ++r) EXPECT_EQ(f.cpu.dar[r], 0x1000u * r + 1) << k.what << " register " << r;
        EXPECT_EQ(f.cpu.dar[15], ec020_machine::stack_top) << k.what;
        EXPECT_EQ(f.ccr(), 0x1fu) << k.what;
        EXPECT_FALSE(f.saw(access_kind::read)) << k.what;
        EXPECT_FALSE(f.saw(access_kind::write)) << k.what;
    }
    F t({0x06d0, 0x0004});  // with T0 set the skip traces
    t.cpu.set_sr(0x4700);
    EXPECT_EQ(t.step(), 64 + 25);
    EXPECT_EQ(t.cpu.pc, ec020_machine::handler(9));
    EXPECT_EQ(t.bus.peek32(t.cpu.dar[15] + 2), 0x1004u);
}

TEST(Ec020Trapping, PatternsAndBaseCycles) {
    check_dispatch({
        {0x4848, "op_bkpt", 10},         {0x484f, "op_bkpt", 10},         {0x06d0, "op_callm_i_ai", 64},
        {0x06ef, "op_callm_i_di", 65},   {0x06f0, "op_callm_i_ix", 67},   {0x06f8, "op_callm_i_aw", 64},
        {0x06f9, "op_callm_i_al", 64},   {0x06fa, "op_callm_i_pcdi", 65}, {0x06fb, "op_callm_i_pcix", 67},
        {0x06fc, "op_illegal", 0},       {0x06d8, "op_illegal", 0},
    });
}
