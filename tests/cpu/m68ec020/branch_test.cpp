/*
 * Checks Bcc, BRA, BSR and DBcc by running encoded instructions and comparing the resulting PC,
 * cycle count, registers, stack and flags. Tables cover chosen edge cases, while a sweep compares
 * the conditional branches with an independent model of the condition codes for the 32 CCR values.
 * Code sits at 0x1000 unless a test passes another address to the fixture; step() runs the next
 * instruction and rerun() runs the one at a given address. The last tests cover tracing on change
 * of flow and the mapping from opcode to handler.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/instruction_fixture.h"

namespace {
using F = instruction_fixture;

// The sixteen conditions written out from the N, Z, V and C bits of a CCR value.
bool condition_holds(uint32_t cc, uint32_t ccr) {
    // The conversion to bool matters: the masked values of N and V are 8 and 2, so comparing them
    // unconverted in n == v would fail even with both flags set.
    const bool c = ccr & 1, v = ccr & 2, z = ccr & 4, n = ccr & 8;
    const bool table[16] = {true, false, !c && !z, c || z, !c,     c,      !z,           z,
                            !v,   v,     !n,       n,      n == v, n != v, n == v && !z, n != v || z};
    return table[cc];
}

struct branch_case {
    const char* what;
    uint32_t at;
    std::vector<uint16_t> words;
    uint32_t ccr;
    uint32_t want_pc;
    int want_cycles;
};

// Displacements count from the address after the opcode word, whatever their size: -128 at 0x1000
// gives 0x1002 - 0x80 = 0x0f82. A branch not taken must still step over its extension words, and
// the byte form then costs 4 cycles where the longer forms cost 6.
const branch_case branch_cases[] = {
    {"beq.b -128 taken", 0x1000, {0x6780}, 0x04, 0x0f82, 6},
    {"beq.b -128 not taken", 0x1000, {0x6780}, 0x00, 0x1002, 4},
    {"bne.w not taken skips the word", 0x1000, {0x6600, 0x0010}, 0x04, 0x1004, 6},
    {"bne.w -2 taken lands on itself", 0x1000, {0x6600, 0xfffe}, 0x00, 0x1000, 6},
    {"bcs.l taken", 0x1000, {0x65ff, 0x0001, 0x0000}, 0x01, 0x11002, 6},
    {"bcs.l not taken skips the long", 0x1000, {0x65ff, 0x0001, 0x0000}, 0x00, 0x1006, 6},
    {"bra.b", 0x1000, {0x6010}, 0x00, 0x1012, 10},
    {"bra.w backwards", 0x9000, {0x6000, 0x8000}, 0x00, 0x9002 - 0x8000, 10},
    {"bra.l", 0x2000, {0x60ff, 0x0001, 0x0000}, 0x00, 0x12002, 10},
};

}  // namespace

TEST(Ec020Branch, TargetsAndCycles) {
    for (const auto& k : branch_cases) {
        F f(k.words, k.at);
        f.cpu.set_ccr(k.ccr);
        EXPECT_EQ(f.step(), k.want_cycles) << k.what;
        EXPECT_EQ(f.cpu.pc, k.want_pc) << k.what;
        EXPECT_EQ(f.cpu.dar[15], ec020_machine::stack_top) << k.what;
    }
}

// Every condition against every CCR value, in all three displacement sizes: taken or not
// shows in the PC and the cycles.
TEST(Ec020Branch, EveryConditionOnEveryCcr) {
    // Conditions 0 and 1 are left out because those opcodes encode BRA and BSR.
    for (uint32_t cc = 2; cc < 16; ++cc) {
        const uint16_t op = static_cast<uint16_t>(0x6000 | cc << 8);
        // Three branches lie back to back. The byte form at 0x1000 goes to 0x1002 + 8 = 0x100a,
        // the word form at 0x1002 to 0x1004 + 0x100 = 0x1104, and the long form at 0x1006 to
        // 0x1008 + 0x200 = 0x1208. Not taken, they end at 0x1002, 0x1006 and 0x100c.
        F f({static_cast<uint16_t>(op | 0x08), op, 0x0100, static_cast<uint16_t>(op | 0xff), 0x0000, 0x0200});
        for (uint32_t ccr = 0; ccr < 32; ++ccr) {
            // Bit 4 of the CCR is X, which no condition uses, so it is masked off for the model
            // but still set in the CPU.
            const bool taken = condition_holds(cc, ccr & 15);
            f.cpu.set_ccr(ccr);
            EXPECT_EQ(f.rerun(0x1000), taken ? 6 : 4) << cc << " " << ccr;
            EXPECT_EQ(f.cpu.pc, taken ? 0x100au : 0x1002u) << cc << " " << ccr;
            EXPECT_EQ(f.rerun(0x1002), 6);
            EXPECT_EQ(f.cpu.pc, taken ? 0x1104u : 0x1006u) << cc << " " << ccr;
            EXPECT_EQ(f.rerun(0x1006), 6);
            EXPECT_EQ(f.cpu.pc, taken ? 0x1208u : 0x100cu) << cc << " " << ccr;
            EXPECT_EQ(f.ccr(), ccr) << "a branch leaves the flags alone";
        }
    }
}

TEST(Ec020Branch, BsrPushesTheAddressAfterItsDisplacement) {
    // The return address depends on the instruction length, the target does not: the long form
    // pushes 0x3006 but jumps to 0x3002 - 0x10 = 0x2ff2.
    struct bsr_case { std::vector<uint16_t> words; uint32_t want_push, want_pc; };
    const bsr_case cases[] = {
        {{0x6120}, 0x3002, 0x3022},
        {{0x6100, 0x0100}, 0x3004, 0x3102},
        {{0x61ff, 0xffff, 0xfff0}, 0x3006, 0x2ff2},
    };
    for (const auto& k : cases) {
        F m(k.words, 0x3000);
        m.cpu.set_ccr(0x1f);
        EXPECT_EQ(m.step(), 7) << std::hex << k.words[0];
        EXPECT_EQ(m.cpu.pc, k.want_pc) << std::hex << k.words[0];
        EXPECT_EQ(m.cpu.dar[15], ec020_machine::stack_top - 4);
        EXPECT_EQ(m.bus.peek32(ec020_machine::stack_top - 4), k.want_push);
        EXPECT_EQ(m.cpu.access_fc, 5);  // supervisor data, write, long
        EXPECT_EQ(m.cpu.access_rw, 0);
        EXPECT_EQ(m.cpu.access_size, 0);
        EXPECT_EQ(m.cpu.get_ccr(), 0x1fu);
    }
}

TEST(Ec020Branch, DbccCountsTheLowWord) {
    // The condition is tested first, and when it is true the counter stays untouched. Otherwise
    // the low word drops by one, and the loop ends when it becomes 0xffff: 0x00010000 turns into
    // 0x0001ffff with no borrow from the high word. Running out costs 10 cycles, the other exits
    // 6.
    struct db_case { const char* what; uint16_t op; uint32_t ccr, d0; uint32_t want_d0, want_pc; int cycles; };
    // dbxx d0,*-0x10 at 0x1000 (displacement 0xffee from the word at 0x1002)
    const db_case cases[] = {
        {"dbf, counter runs out", 0x51c8, 0x00, 0x12340000, 0x1234ffff, 0x1004, 10},
        {"dbf, counter left", 0x51c8, 0x00, 0x12340005, 0x12340004, 0x0ff0, 6},
        {"dbf, 0x10000 counts only the low word", 0x51c8, 0x00, 0x00010000, 0x0001ffff, 0x1004, 10},
        {"dbeq with Z set falls through", 0x57c8, 0x04, 0x12340000, 0x12340000, 0x1004, 6},
        {"dbeq with Z clear branches", 0x57c8, 0x00, 0x00000002, 0x00000001, 0x0ff0, 6},
        {"dbt never counts", 0x50c8, 0x00, 0x00000000, 0x00000000, 0x1004, 6},
        {"dbhi with C set counts", 0x52c8, 0x01, 0x00000001, 0x00000000, 0x0ff0, 6},
    };
    for (const auto& k : cases) {
        F f({k.op, 0xffee});
        f.cpu.set_ccr(k.ccr);
        f.d(0) = k.d0;
        EXPECT_EQ(f.step(), k.cycles) << k.what;
        EXPECT_EQ(f.d(0), k.want_d0) << k.what;
        EXPECT_EQ(f.cpu.pc, k.want_pc) << k.what;
        EXPECT_EQ(f.ccr(), k.ccr) << k.what;
    }
    F f({0x51cb, 0xfffe});  // dbf d3,* runs 3 more times, then falls through
    f.d(3) = 3;
    int cycles = 0;
    // The counter goes 3, 2, 1, 0, 0xffff: three taken branches at 6 cycles and one expiry at 10.
    for (int i = 0; i < 4; ++i) cycles += f.step();
    EXPECT_EQ(cycles, 3 * 6 + 10);
    EXPECT_EQ(f.d(3), 0xffffu);
    EXPECT_EQ(f.cpu.pc, 0x1004u);
}

// With T0 set only a change of flow traces: 25 cycles more, a format-2 frame whose PC is the
// branch target, and the handler of vector 9.
TEST(Ec020Branch, T0TracesTakenBranchesOnly) {
    struct trace_case { const char* what; std::vector<uint16_t> words; uint32_t ccr, d0; bool traces; uint32_t target; int cycles; };
    const trace_case cases[] = {
        {"bne.b taken", {0x6610}, 0x00, 0, true, 0x1012, 6},
        {"bne.b not taken", {0x6610}, 0x04, 0, false, 0x1002, 4},
        {"bne.w not taken", {0x6600, 0x0010}, 0x04, 0, false, 0x1004, 6},
        {"bra.l", {0x60ff, 0x0000, 0x0100}, 0x00, 0, true, 0x1102, 10},
        {"bsr.b", {0x6110}, 0x00, 0, true, 0x1012, 7},
        {"dbf taken", {0x51c8, 0x0010}, 0x00, 1, true, 0x1012, 6},
        {"dbf expired", {0x51c8, 0x0010}, 0x00, 0, false, 0x1004, 10},
        {"dbeq condition true", {0x57c8, 0x0010}, 0x04, 1, false, 0x1004, 6},
    };
    for (const auto& k : cases) {
        F f(k.words);
        // 0x4700 sets T0 and interrupt mask 7 but leaves S clear, so the branch runs in user mode.
        // The stack pointer is sampled after this call because S decides which stack A7 refers to.
        f.cpu.set_sr(0x4700 | k.ccr);
        f.d(0) = k.d0;
        const uint32_t sp = f.cpu.dar[15];
        EXPECT_EQ(f.step(), k.cycles + (k.traces ? 25 : 0)) << k.what;
        if (k.traces) {
            EXPECT_EQ(f.cpu.pc, ec020_machine::handler(9)) << k.what;
            const uint32_t frame = f.cpu.dar[15];
            EXPECT_EQ(f.bus.peek32(frame + 2), k.target) << k.what;
            // Format 2 in the top digit and vector offset 0x24, which is 9 * 4. The longword after
            // it holds the address of the branch itself.
            EXPECT_EQ(f.bus.peek16(frame + 6), 0x2024u) << k.what;
            EXPECT_EQ(f.bus.peek32(frame + 8), 0x1000u) << k.what;
            EXPECT_EQ(f.bus.peek16(frame), 0x4700u | k.ccr) << k.what;
        } else {
            EXPECT_EQ(f.cpu.pc, k.target) << k.what;
            EXPECT_EQ(f.cpu.dar[15], sp) << k.what;
        }
    }
}

TEST(Ec020Branch, PatternsAndBaseCycles) {
    // The low opcode byte selects the size: 0x00 means word, 0xff means long and other values are
    // byte displacements, hence the probes at 0x01, 0x80 and 0xfe. The conditional entries carry
    // the taken cost of 6, although an untaken byte branch takes 4.
    check_dispatch({
        {0x6000, "op_bra_w", 10}, {0x6001, "op_bra_b", 10}, {0x60ff, "op_bra_l", 10},
        {0x6100, "op_bsr_w", 7},  {0x6180, "op_bsr_b", 7},  {0x61ff, "op_bsr_l", 7},
        {0x6200, "op_bhi_w", 6},  {0x62fe, "op_bhi_b", 6},  {0x62ff, "op_bhi_l", 6},
        {0x6400, "op_bcc_w", 6},  {0x6fff, "op_ble_l", 6},  {0x6f01, "op_ble_b", 6},
        {0x50c8, "op_dbt_d", 6},  {0x51cf, "op_dbf_d", 6},  {0x5fc8, "op_dble_d", 6},
    });
}
