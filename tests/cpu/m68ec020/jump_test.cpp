/*
 * Runs JMP, JSR, LEA and LINK one instruction at a time and checks the resulting PC, registers,
 * stack and cycle count. One table of control-mode operands serves JMP, JSR and LEA: each test ORs
 * a row's mode bits into its own opcode, steps the prepared machine once and adds the row's extra
 * cycles to a base cost chosen by mode. LINK has its own rows, since its operands are a register
 * and a displacement. The remaining tests cover a jump to an odd address, T0 tracing and the
 * dispatch table.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/instruction_fixture.h"

namespace {
using F = instruction_fixture;

// Control-mode operands at 0x1000, with A0 = 0x4000, D1 = 0x0001fff0 (word -16) and the
// opcode's register field 0. `after` is the PC after the last extension word.
struct control_case {
    const char* what;
    uint16_t mode_bits;
    std::vector<uint16_t> ext;
    uint32_t address;
    uint32_t after;
    int extra_cycles;  // charged by a full-format extension word
};

// The index is D1's low word, -16, unless the extension word asks for a long: 0x1008 gives 0x4000
// + 8 - 16 = 0x3ff8, while 0x1a00 takes the whole 0x1fff0 times 2. PC-relative rows count from the
// extension word at 0x1002, not from the opcode, so displacement 0x10 gives 0x1012.
const control_case control_cases[] = {
    {"(a0)", 0x10, {}, 0x4000, 0x1002, 0},
    {"(d16,a0)", 0x28, {0xff00}, 0x3f00, 0x1004, 0},
    {"(d8,a0,d1.w)", 0x30, {0x1008}, 0x3ff8, 0x1004, 0},
    {"(d8,a0,d1.l*2)", 0x30, {0x1a00}, 0x4000 + 2 * 0x1fff0, 0x1004, 0},
    {"(bd.w,a0,d1.w) full format", 0x30, {0x1120, 0x0100}, 0x40f0, 0x1006, 2},
    {"(xxx).w", 0x38, {0x8000}, 0xffff8000, 0x1004, 0},
    {"(xxx).l", 0x39, {0x0012, 0x3456}, 0x123456, 0x1006, 0},
    {"(d16,pc)", 0x3a, {0x0010}, 0x1012, 0x1004, 0},
    {"(d8,pc,d1.w)", 0x3b, {0x1020}, 0x1002 + 0x20 - 16, 0x1004, 0},
};

F control_machine(uint16_t opcode, const control_case& k) {
    std::vector<uint16_t> words{static_cast<uint16_t>(opcode | k.mode_bits)};
    words.insert(words.end(), k.ext.begin(), k.ext.end());
    F f(words);
    f.a(0) = 0x4000;
    f.d(1) = 0x0001fff0;
    // 0x15 sets X, Z and C and leaves N and V clear, so a stray flag update can show up as either
    // a set or a cleared bit.
    f.cpu.set_ccr(0x15);
    return f;
}

// Base cycles by mode order of control_cases: ai di ix ix ix aw al pcdi pcix.
int base_cycles(const control_case& k, int ai, int di, int ix) {
    // Absolute modes cost the same as (A0), and each PC-relative mode the same as its A0
    // counterpart.
    switch (k.mode_bits) {
    case 0x10: case 0x38: case 0x39: return ai;
    case 0x28: case 0x3a: return di;
    default: return ix;
    }
}

}  // namespace

TEST(Ec020Jump, JmpEveryControlMode) {
    for (const auto& k : control_cases) {
        F f = control_machine(0x4ec0, k);
        EXPECT_EQ(f.step(), base_cycles(k, 4, 5, 7) + k.extra_cycles) << k.what;
        EXPECT_EQ(f.cpu.pc, k.address) << k.what;
        EXPECT_EQ(f.cpu.dar[15], ec020_machine::stack_top) << k.what;
        EXPECT_FALSE(f.saw(access_kind::read)) << k.what << ": nothing is read at the target";
        EXPECT_EQ(f.ccr(), 0x15u) << k.what;
    }
}

TEST(Ec020Jump, JsrPushesThePcAfterItsExtensionWords) {
    for (const auto& k : control_cases) {
        F f = control_machine(0x4e80, k);
        EXPECT_EQ(f.step(), base_cycles(k, 4, 5, 7) + k.extra_cycles) << k.what;
        EXPECT_EQ(f.cpu.pc, k.address) << k.what;
        EXPECT_EQ(f.cpu.dar[15], ec020_machine::stack_top - 4) << k.what;
        EXPECT_EQ(f.bus.peek32(ec020_machine::stack_top - 4), k.after) << k.what;
        // The record describes the latest access: supervisor data, write, long. That is the push,
        // so the step ends before anything is fetched at the target.
        EXPECT_EQ(f.cpu.access_fc, 5) << k.what;
        EXPECT_EQ(f.cpu.access_rw, 0) << k.what;
        EXPECT_EQ(f.cpu.access_size, 0) << k.what;
    }
}

TEST(Ec020Jump, LeaLoadsTheAddressOnly) {
    for (const auto& k : control_cases) {
        F f = control_machine(0x47c0, k);  // lea <ea>,a3
        EXPECT_EQ(f.step(), base_cycles(k, 6, 7, 9) + k.extra_cycles) << k.what;
        EXPECT_EQ(f.a(3), k.address) << k.what;
        EXPECT_EQ(f.cpu.pc, k.after) << k.what;
        EXPECT_FALSE(f.saw(access_kind::read)) << k.what;
        EXPECT_FALSE(f.saw(access_kind::write)) << k.what;
        EXPECT_EQ(f.ccr(), 0x15u) << k.what;
    }
}

// An is pushed at 0x1ffc, takes that address as its new value, and the displacement is then added
// to A7: -8 gives 0x1ffc - 8 = 0x1ff4. With A7 as the operand the frame pointer and the stack
// pointer are one register, so only the final sum remains in it.
TEST(Ec020Jump, LinkBuildsAFrame) {
    struct link_case { const char* what; std::vector<uint16_t> words; int reg; uint32_t reg_value; uint32_t want_pushed, want_reg, want_sp; int cycles; };
    // A7 = 0x2000 in each case.
    const link_case cases[] = {
        {"link.w a6,#-8", {0x4e56, 0xfff8}, 6, 0x100, 0x100, 0x1ffc, 0x1ff4, 5},
        {"link.l a2,#-0x10000", {0x480a, 0xffff, 0x0000}, 2, 0x5555, 0x5555, 0x1ffc, 0xffff1ffc, 6},
        {"link.w a7,#-4 pushes the decremented a7", {0x4e57, 0xfffc}, 7, 0x2000, 0x1ffc, 0x1ff8, 0x1ff8, 5},
        {"link.l a7,#0x10", {0x480f, 0x0000, 0x0010}, 7, 0x2000, 0x1ffc, 0x200c, 0x200c, 6},
    };
    for (const auto& k : cases) {
        F f(k.words);
        f.cpu.dar[15] = 0x2000;
        // In the A7 rows this writes the same register as the line before, so reg_value must
        // repeat 0x2000 there.
        f.a(k.reg) = k.reg_value;
        EXPECT_EQ(f.step(), k.cycles) << k.what;
        EXPECT_EQ(f.bus.peek32(0x1ffc), k.want_pushed) << k.what;
        EXPECT_EQ(f.a(k.reg), k.want_reg) << k.what;
        EXPECT_EQ(f.cpu.dar[15], k.want_sp) << k.what;
        EXPECT_EQ(f.cpu.pc, 0x1000u + 2 * k.words.size()) << k.what;
    }
}

// The push comes before the displacement is fetched: LINK.L A7 whose push lands on the low
// word of its own displacement adds what it has just written there.
TEST(Ec020Jump, LinkPushesBeforeItFetchesTheDisplacement) {
    // The opcode and the high word share the long word at 0x1ff8; the low word at 0x1ffc is in the
    // next one, which the push overwrites with 0x00001ffc before it is read.
    F f({0x480f, 0x0001, 0x0010}, 0x1ff8);  // link.l a7,#0x00010010 at 0x1ff8
    f.cpu.dar[15] = 0x2000;
    EXPECT_EQ(f.step(), 6);
    EXPECT_EQ(f.bus.peek32(0x1ffc), 0x1ffcu);
    EXPECT_EQ(f.cpu.dar[15], 0x1ffcu + 0x00010000);  // the low word now reads 0x0000
}

TEST(Ec020Jump, JmpToAnOddAddressFaultsAtTheNextFetch) {
    F f({0x4ed0});  // jmp (a0)
    f.a(0) = 0x3001;
    EXPECT_EQ(f.step(), 4);
    EXPECT_EQ(f.cpu.pc, 0x3001u);
    // The jump itself completes at its normal cost; only this second step, fetching from 0x3001,
    // takes the address error.
    f.step();
    EXPECT_EQ(f.cpu.pc, ec020_machine::handler(3));
    // Format 0xb in the top four bits, then the vector offset 3 * 4 = 0x00c. The PC stacked at
    // offset 2 is the odd target.
    EXPECT_EQ(f.bus.peek16(f.cpu.dar[15] + 6), 0xb00cu);
    EXPECT_EQ(f.bus.peek32(f.cpu.dar[15] + 2), 0x3001u);
}

TEST(Ec020Jump, T0TracesJumpsAndCallsButNotLea) {
    struct trace_case { uint16_t opcode; bool traces; int cycles; };
    const trace_case cases[] = {{0x4ed0, true, 4}, {0x4e90, true, 4}, {0x43d0, false, 6}, {0x4e56, false, 5}};
    for (const auto& k : cases) {
        F f({k.opcode, 0x0000});
        // T0 alone is set, with S clear and the interrupt mask at 7. A traced instruction takes
        // its trace exception within the same step, which adds the 25 cycles.
        f.cpu.set_sr(0x4700);
        f.a(0) = 0x4000;
        EXPECT_EQ(f.step(), k.cycles + (k.traces ? 25 : 0)) << std::hex << k.opcode;
        EXPECT_EQ(f.cpu.pc == ec020_machine::handler(9), k.traces) << std::hex << k.opcode;
    }
}

TEST(Ec020Jump, PatternsAndBaseCycles) {
    // The op_illegal rows are operands outside the control modes, such as (A0)+ for JMP in 0x4ed8,
    // -(A0) for JSR in 0x4ea0 and an immediate for LEA in 0x43fc.
    check_dispatch({
        {0x4ed7, "op_jmp_ai", 4},   {0x4eef, "op_jmp_di", 5},   {0x4ef0, "op_jmp_ix", 7},
        {0x4ef8, "op_jmp_aw", 4},   {0x4ef9, "op_jmp_al", 4},   {0x4efa, "op_jmp_pcdi", 5},
        {0x4efb, "op_jmp_pcix", 7}, {0x4efc, "op_illegal", 0},  {0x4ed8, "op_illegal", 0},
        {0x4e90, "op_jsr_ai", 4},   {0x4ebb, "op_jsr_pcix", 7}, {0x4ea0, "op_illegal", 0},
        {0x41d0, "op_lea_ai_a", 6}, {0x4ff9, "op_lea_al_a", 6}, {0x4ffb, "op_lea_pcix_a", 9},
        {0x43fc, "op_illegal", 0},  {0x4e50, "op_link_w_a_i", 5}, {0x4e57, "op_link_w_a7_i", 5},
        {0x4808, "op_link_l_a_i", 6}, {0x480f, "op_link_l_a7_i", 6},
    });
}
