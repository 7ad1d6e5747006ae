// AND, EXG, ABCD, MULU, MULS, ADD, ADDA, ADDX and the shifts and rotates: cycles of every
// state, the edge cases of each family, where each form samples the interrupt request, and
// the address error of an odd word operand.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "support/m68000_cde_build.h"
#include "support/m68000_expect.h"
#include "support/m68000_ori_fixture.h"

namespace {

constexpr uint32_t at = one_instruction::at;

// One instruction at 0x1000, ORI.B #0,D0 after it; supervisor stack at 0x8000, user stack
// at 0x6000.
struct one : one_instruction {
    explicit one(std::initializer_list<uint16_t> words, uint16_t sr = 0x2000) : one_instruction(words, sr) {
        // regs[15] is the user stack pointer and regs[16] the supervisor one. Keeping them at
        // different addresses lets a test tell which of the two an A7 operand reached.
        d.regs[15] = 0x6000;
    }
};

// An instruction on D0 and D1: its result in D0, its condition codes and its cycles.
// want_alu -1: alu_flags' V (the one TRAPV tests) must equal SR's.
struct reg_case {
    const char* what;
    uint16_t op;
    // The low five bits are X 0x10, N 0x08, Z 0x04, V 0x02 and C 0x01, so 0x2014 is supervisor
    // mode with X and Z set on entry. want_ccr uses the same bits.
    uint16_t sr;
    uint32_t d0, d1, want;
    uint16_t want_ccr;
    int cycles;
    int want_alu = -1;
};

void check_reg_cases(std::initializer_list<reg_case> cases) {
    for (const auto& k : cases) {
        one t({k.op}, k.sr);
        t.d.regs[0] = k.d0;
        t.d.regs[1] = k.d1;
        t.go(k.cycles);
        EXPECT_EQ(t.d.regs[0], k.want) << k.what;
        EXPECT_EQ(t.ccr(), k.want_ccr) << k.what;
        if (k.want_alu >= 0)
            EXPECT_EQ(t.d.alu_flags, k.want_alu) << k.what;
        else
            EXPECT_EQ(t.d.alu_flags & 0x02, k.want_ccr & 0x02) << k.what << ": TRAPV's V";
    }
}

// Cycle totals from the instruction tables: the operand sequence of the mode and size, and
// what each family adds. Modes 0-11: Dn, An, (An), (An)+, -(An), (d16,An), (d8,An,Xn),
// (xxx).W, (xxx).L, (d16,PC), (d8,PC,Xn), #imm.
unsigned mode_index(uint16_t op) {
    // Modes 0 to 6 index the tables directly; mode 7 is split by its register field. In 0xd0fc the
    // low six bits are mode 7, register 4, giving 11, the immediate column.
    unsigned mode = (op >> 3) & 7, reg = op & 7;
    return mode < 7 ? mode : 7 + reg;
}
// Each entry includes the 4 cycles of the final prefetch, so a register source costs 4 and (An)
// costs 4 more for its read. The long table leaves out the extra internal cycles, which
// expected_cycles adds per family.
constexpr int source_bw[12] = {4, 4, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
constexpr int source_l[12] = {4, 4, 12, 12, 14, 16, 18, 16, 20, 16, 18, 12};
// A 0 marks a mode with no memory operand to write back, not a free one. Register forms that land
// on those columns have to return before these tables are read.
constexpr int rmw_bw[12] = {0, 0, 12, 12, 14, 16, 18, 16, 20, 0, 0, 0};
constexpr int rmw_l[12] = {0, 0, 20, 20, 22, 24, 26, 24, 28, 0, 0, 0};

int one_bits(uint32_t v) {
    int n = 0;
    for (int k = 0; k < 16; ++k) n += (v >> k) & 1;
    return n;
}
// MULS adds or subtracts wherever a source bit differs from the one below it (bit -1 is 0).
int bit_changes(uint32_t v) {
    // 0xaaaa starts with a 0, equal to the bit assumed below it, and then changes 15 times; 0x5555
    // changes at all 16 bits. That is the 2-cycle difference between them in the MULS cases.
    int n = 0, below = 0;
    for (int k = 0; k < 16; ++k) {
        int b = (v >> k) & 1;
        n += b != below;
        below = b;
    }
    return n;
}

// source: the multiplier word; count: the shift count the instruction sees.
int expected_cycles(uint16_t op, uint32_t source, uint32_t count) {
    // The order of the tests matters. EXG, ABCD and ADDX use opmodes that with other modes mean
    // AND or ADD to memory, so they are picked out by mode 0 or 1 before the lines at the end
    // treat the rest as plain forms.
    const unsigned line = op >> 12, opmode = (op >> 6) & 7, m = mode_index(op);
    const bool reg_or_imm = m <= 1 || m == 11;
    if (line == 0xe) {
        if ((opmode & 3) == 3) return rmw_bw[m];
        const int n = int(count % 64);
        // Two cycles a step over a base of 6, or 8 for a long: LSR.W #8 takes 6 + 16 = 22.
        return ((opmode & 3) == 2 ? 8 : 6) + 2 * n;
    }
    if (line == 0xc && opmode == 5 && m <= 1) return 6;                      // EXG
    if (line == 0xc && opmode == 6 && m == 1) return 6;                      // EXG Dx,Ay
    if (line == 0xc && opmode == 4 && m <= 1) return m == 0 ? 6 : 18;        // ABCD
    if (line == 0xd && opmode >= 4 && opmode <= 6 && m <= 1)                 // ADDX
        return m == 0 ? (opmode == 6 ? 8 : 4) : (opmode == 6 ? 30 : 18);
    // Four of the 38 fixed cycles are already in the source_bw entry, hence 34. MULU by 0xffff
    // from a register is 4 + 34 + 2 x 16 = 70.
    if (line == 0xc && (opmode == 3 || opmode == 7))
        return source_bw[m] + 34 + 2 * (opmode == 3 ? one_bits(source) : bit_changes(source));
    // Line C has returned for opmodes 3 and 7 above, so here they can only be ADDA.
    if (opmode == 3) return source_bw[m] + 4;                                // ADDA.W
    // A long from a register or an immediate takes 4 cycles beyond the table, one from memory 2:
    // ADDA.L D0,A0 is 4 + 4 = 8 and ADDA.L (A0),A1 is 12 + 2 = 14.
    if (opmode == 7) return source_l[m] + (reg_or_imm ? 4 : 2);              // ADDA.L
    if (opmode <= 1) return source_bw[m];
    if (opmode == 2) return source_l[m] + (reg_or_imm ? 4 : 2);
    return opmode == 6 ? rmw_l[m] : rmw_bw[m];
}

}  // namespace

TEST(M68000LinesCDE, EveryStateTakesItsCyclesAndEndsAtTheNextInstruction) {
    std::mt19937 rng(0x1264);
    for (uint16_t s = cde_first_state; s <= cde_last_state; ++s) {
        for (int k = 0; k < 4; ++k) {
            std::vector<uint16_t> w = cde_instruction(s, rng);
            const uint16_t op = w[0];
            const unsigned m = mode_index(op);
            const cde_layout l = cde_layout_of(s);
            // Every word operand is 0x1234; PC-relative operands are sent into the data area.
            if (l.has_ea && m == 9) w[1] = 0x1000;
            // Immediates are set to the same 0x1234 that memory and the data registers hold, so
            // the multiplier passed to expected_cycles is right whichever source the opcode names.
            if (l.has_ea && m == 11) for (size_t i = 1; i < w.size(); ++i) w[i] = 0x1234;
            m68000_test_machine t(small_memory);
            m68000_device& d = t.dev();
            for (uint32_t a = 0x1100; a < small_memory; a += 2) t.poke16(a, 0x1234);
            // The low word serves as multiplier, as shift count and as an even index. As a count
            // it is 0x1234 mod 64 = 52, so a register-count LSL.W costs 6 + 104 = 110 cycles.
            for (int i = 0; i < 8; ++i) d.regs[i] = 0x5a5a1234;
            for (int i = 8; i < 15; ++i) d.regs[i] = 0x10000 + 0x100 * uint32_t(i);
            d.regs[15] = 0x20000;
            t.set_status(0x2700, 0x30000);
            const uint32_t next = t.poke_words(at, w);
            t.enter_instruction(at);
            ASSERT_EQ(d.state_index, s);
            // An immediate count is the three-bit field, where 0 stands for 8; a register count
            // comes from the 0x1234 in the data registers.
            const uint32_t count = l.shift_reg && !(op & 0x20) ? (((op >> 9) & 7) ? (op >> 9) & 7 : 8) : 0x1234;
            SCOPED_TRACE(testing::Message() << "state " << s << " opcode " << std::hex << op);
            run_exactly(t, expected_cycles(op, 0x1234, count));
            EXPECT_EQ(d.state_index, 10) << "the next instruction, ORI.B #0,D0";
            // The device works ahead: with the next instruction entered, pc is already past its
            // opcode and fetch_addr past its second word.
            EXPECT_EQ(d.pc, next + 2);
            EXPECT_EQ(d.fetch_addr, next + 4);
            EXPECT_EQ(d.ird, 0);
        }
    }
}

namespace {

// A value a stopped instruction is checked by: a register, the condition codes, an ALU latch
// or a memory word.
struct probe {
    enum { reg, ccr, alu_flags, alu_result, word } what;
    uint32_t at;   // the register's number or the word's address
    uint32_t want;
    const char* note;
};

uint32_t probed(const one& t, const probe& p) {
    switch (p.what) {
    case probe::reg: return t.d.regs[p.at];
    case probe::ccr: return t.ccr();
    case probe::alu_flags: return t.d.alu_flags;
    case probe::alu_result: return t.d.alu_result;
    case probe::word: return t.m.word(p.at);
    }
    return 0;
}

// An instruction whose budget runs out at its final prefetch (or at the access before it):
// what it has done at the stop, and once the rest of its cycles have run.
struct stop_case {
    const char* what;
    uint16_t op, sr;
    std::vector<std::pair<unsigned, uint32_t>> regs;
    uint32_t poke_at, poke;   // a word in memory (poke_at 0: none)
    // budget plus rest is the whole cost of the instruction, even where the first run overshoots:
    // LSR.W #8 has 3 + 19 = 22, the one cycle owed being part of the 19.
    int32_t budget;
    uint16_t point;           // where it stops
    uint32_t owed;            // what the first run overran its budget by
    std::vector<probe> stopped;
    int32_t rest;
    std::vector<probe> done;
};

}  // namespace

TEST(M68000LinesCDE, StoppedAtTheFinalPrefetch) {
    // Long register forms finish the low word before the stop and the high word after it. AND.L of
    // 0xffff0000 and 0x0001ffff first shows Z from a low word of 0, then clears it when the high
    // word gives 1. ADD.L of 0x0001ffff and 0x00010001 has its low carry in X and C at the stop,
    // and the high word becomes 1 + 1 + 1 = 3.
    const stop_case cases[] = {
        {"and.l d1,d0", 0xc081, 0x2000, {{0, 0xffff0000}, {1, 0x0001ffff}}, 0, 0, 4, 2, 0,
         {{probe::reg, 0, 0xffff0000, "new low half, old high half"}, {probe::ccr, 0, 0x04, "the low half's Z"}},
         4, {{probe::reg, 0, 0x00010000, "D0"}, {probe::ccr, 0, 0x00, "CCR"}}},
        {"add.l d1,d0", 0xd081, 0x2000, {{0, 0x0001ffff}, {1, 0x00010001}}, 0, 0, 4, 2, 0,
         {{probe::reg, 0, 0x00010000, "D0"}, {probe::ccr, 0, 0x15, "CCR"}, {probe::alu_flags, 0, 0x15, "alu_flags"}},
         4, {{probe::reg, 0, 0x00030000, "D0"}, {probe::ccr, 0, 0x00, "CCR"}}},
        {"add.w d0,(a0)", 0xd150, 0x2000, {{0, 0x0102}, {8, 0x3000}}, 0x3000, 0x0304, 8, 4, 0,
         {{probe::word, 0x3000, 0x0304, "not yet written"}, {probe::alu_result, 0, 0x0406, "alu_result"}},
         4, {{probe::word, 0x3000, 0x0406, "the sum written"}}},
        {"adda.l d1,a0", 0xd1c1, 0x2000, {{8, 0x0000ffff}, {1, 0x00000001}}, 0, 0, 4, 2, 0,
         {{probe::reg, 8, 0x00000000, "new low half, old high half"}},
         4, {{probe::reg, 8, 0x00010000, "the carry kept in alu_flags"}}},
        // MULU: 38 cycles and 2 for each one bit of the multiplier (16 here), 4 of them before the stop.
        {"mulu d1,d0", 0xc0c1, 0x2019, {{0, 0xabcd0003}, {1, 0xffff}}, 0, 0, 4, 2, 0,
         {{probe::reg, 0, 0xabcd0000, "low word cleared"}, {probe::ccr, 0, 0x14, "Z set, N V C cleared, X kept"}},
         34 + 32, {{probe::reg, 0, 0x0002fffd, "the product"}}},
        // LSR.W #8: 6 + 2 x 8 cycles; a budget of 3 stops after the prefetch, one cycle owed.
        {"lsr.w #8,d0", 0xe048, 0x2000, {{0, 0x8001}}, 0, 0, 3, 2, 1,
         {{probe::reg, 0, 0x8001, "not yet shifted"}},
         19, {{probe::reg, 0, 0x0080, "shifted"}}},
    };
    for (const auto& c : cases) {
        one t({c.op}, c.sr);
        for (const auto& [n, v] : c.regs) t.d.regs[n] = v;
        if (c.poke_at) t.m.poke16(c.poke_at, c.poke);
        t.m.enter_instruction(at);
        // run returns the cycles taken beyond its budget. The prefetch is not cut in the middle,
        // so a budget of 3 still completes its 4 cycles and owes 1.
        EXPECT_EQ(t.m.run(c.budget), c.owed) << c.what;
        EXPECT_EQ(t.d.resume_point, c.point) << c.what;
        for (const auto& p : c.stopped) EXPECT_EQ(probed(t, p), p.want) << c.what << " at the stop: " << p.note;
        SCOPED_TRACE(c.what);
        run_exactly(t.m, c.rest);
        for (const auto& p : c.done) EXPECT_EQ(probed(t, p), p.want) << c.what << " at the end: " << p.note;
    }
}

TEST(M68000And, FlagsAndSizes) {
    // Z of a long AND has to cover both halves even though the low word is done first: 0x0001ffff
    // and 0xfffe0000 give 0 and Z, while 0x00010000 with itself has an empty low word but no Z.
    check_reg_cases({
        {"AND.B: Z, V and C cleared, X kept", 0xc001, 0x201f, 0xabcdeff0, 0x0000000f, 0xabcdef00, 0x14, 4},
        {"AND.W: N, high word kept", 0xc041, 0x2000, 0x12348001, 0x0000ff00, 0x12348000, 0x08, 4},
        {"AND.L: Z over both words", 0xc081, 0x2000, 0x0001ffff, 0xfffe0000, 0x00000000, 0x04, 8},
        {"AND.L: low word 0 alone is not Z", 0xc081, 0x2004, 0x00010000, 0x00010000, 0x00010000, 0x00, 8},
        {"AND.L D0,D0", 0xc080, 0x2000, 0x80000000, 0, 0x80000000, 0x08, 8},
    });
}

TEST(M68000And, ByteStepsOfA7AndByteLanes) {
    struct c { uint16_t op; int reg; uint32_t before, after; int cycles; };
    // A byte step on A7 is 2, keeping the stack pointer even, where A0 moves by 1. Register 16
    // stands for A7 in the first two rows because the default status is supervisor.
    static const c cases[] = {
        {0xc01f, 16, 0x8000, 0x8002, 8},   // and.b (a7)+,d0
        {0xc027, 16, 0x8000, 0x7ffe, 10},  // and.b -(a7),d0
        {0xc018, 8, 0x3000, 0x3001, 8},    // and.b (a0)+,d0
    };
    for (const auto& k : cases) {
        one t({k.op});
        t.d.regs[k.reg] = k.before;
        t.go(k.cycles);
        EXPECT_EQ(t.d.regs[k.reg], k.after) << std::hex << k.op;
    }
    one u({0xc01f}, 0x0000);  // user mode: USP moves
    u.go(8);
    EXPECT_EQ(u.d.regs[15], 0x6002u);
    EXPECT_EQ(u.d.regs[16], 0x8000u);

    one b({0xc110});  // and.b d0,(a0) at an odd address
    b.d.regs[0] = 0x0f;
    b.d.regs[8] = 0x3001;
    // 0x3001 is the low half of this word: 0xf5 and 0x0f give 0x05, and the 0x77 at the even
    // address must survive, giving 0x7705. The three accesses are read, final prefetch and write,
    // so entry 2 is the write.
    b.m.poke16(0x3000, 0x77f5);
    b.go(12);
    ASSERT_EQ(b.m.log.size(), 3u);
    EXPECT_EQ(b.m.log[0].lane_mask, 0x00ff);
    EXPECT_EQ(b.m.log[2].lane_mask, 0x00ff);
    EXPECT_EQ(b.m.log[2].data, 0x0505) << "the byte in both halves";
    EXPECT_EQ(b.m.word(0x3000), 0x7705);
}

// The reads go high word then low, the writes low then high, with the final prefetch between them.
// The order is visible on the bus but not in the final memory value, so it is checked through the
// log.
TEST(M68000And, LongMemoryOrderAndImmediate) {
    one t({0xc190});  // and.l d0,(a0)
    t.d.regs[0] = 0xff00ff00;
    t.d.regs[8] = 0x3000;
    t.m.poke32(0x3000, 0x12345678);
    t.go(20);
    ASSERT_EQ(t.m.log.size(), 5u);
    EXPECT_EQ(t.m.log[0].address, 0x3000u);
    EXPECT_EQ(t.m.log[1].address, 0x3002u);
    EXPECT_EQ(t.m.log[2].kind, 0x12) << "the final prefetch";
    EXPECT_TRUE(t.m.log[3].write);
    EXPECT_EQ(t.m.log[3].address, 0x3002u);
    EXPECT_EQ(t.m.log[4].address, 0x3000u);
    EXPECT_EQ(t.m.lng(0x3000), 0x12005600u);

    one i({0xc0bc, 0x00ff, 0xff00});  // and.l #$00ffff00,d0
    i.d.regs[0] = 0x12345678;
    i.go(16);
    EXPECT_EQ(i.d.regs[0], 0x00345600u);
    ASSERT_EQ(i.m.log.size(), 3u);
    // The opcode and the immediate's first word were prefetched before the instruction began, so
    // the log starts with the immediate's second word; the other two accesses refill the queue for
    // the next instruction.
    EXPECT_EQ(i.m.log[0].address, at + 4);
    EXPECT_EQ(i.m.log[1].address, at + 6);
    EXPECT_EQ(i.m.log[2].address, at + 8);
}

TEST(M68000Exg, RegistersAndStackPointers) {
    {
        one t({0xc342});  // exg d1,d2
        t.d.regs[1] = 0xaabbccdd;
        t.d.regs[2] = 0xeeff0a1b;
        t.d.sr = 0x271f;
        t.go(6);
        EXPECT_EQ(t.d.regs[1], 0xeeff0a1bu);
        EXPECT_EQ(t.d.regs[2], 0xaabbccddu);
        EXPECT_EQ(t.d.sr, 0x271f);
    }
    for (uint16_t sr : {uint16_t(0x2000), uint16_t(0x0000)}) {
        one t({0xcf48}, sr);  // exg a7,a0
        t.d.regs[8] = 0x1111;
        t.go(6);
        // sr is used as a truth value: nonzero is supervisor, where A7 is register 16, and 0 is
        // user, where it is 15.
        const int active = sr ? 16 : 15, other = sr ? 15 : 16;
        EXPECT_EQ(t.d.regs[active], 0x1111u);
        EXPECT_EQ(t.d.regs[8], sr ? 0x8000u : 0x6000u);
        EXPECT_EQ(t.d.regs[other], sr ? 0x6000u : 0x8000u) << "the other stack pointer untouched";
    }
    one t({0xc18f});  // exg d0,a7
    t.d.regs[0] = 0x4444;
    t.go(6);
    EXPECT_EQ(t.d.regs[16], 0x4444u);
    EXPECT_EQ(t.d.regs[0], 0x8000u);
    one same({0xc743});  // exg d3,d3
    same.d.regs[3] = 0x12345678;
    same.go(6);
    EXPECT_EQ(same.d.regs[3], 0x12345678u);
}

TEST(M68000Abcd, DecimalSums) {
    struct c { uint8_t d0, d1; uint16_t sr; uint8_t want; uint16_t want_ccr; uint16_t want_result; };
    // The sum is corrected digit by digit: 0x45 + 0x45 is 0x8a, whose low digit is above 9, so 6
    // is added to give 0x90. In the last row 0xff + 0xff + X is 0x1ff, which becomes 0x205 and
    // then 0x265, and alu_result keeps the carry above the byte. A zero byte leaves Z as it was,
    // so a number of several bytes can be tested as a whole.
    static const c cases[] = {
        {0x45, 0x45, 0x2004, 0x90, 0x08, 0x090},   // N; Z cleared by the non-zero byte
        {0x99, 0x01, 0x2004, 0x00, 0x15, 0x100},   // carry; Z stays set
        {0x99, 0x01, 0x2000, 0x00, 0x11, 0x100},   // Z stays clear
        {0x79, 0x01, 0x2000, 0x80, 0x0a, 0x080},   // N and V
        {0x00, 0x00, 0x2014, 0x01, 0x00, 0x001},   // X in; Z cleared
        {0x0f, 0x01, 0x2000, 0x16, 0x00, 0x016},   // no validity check
        {0xff, 0xff, 0x2010, 0x65, 0x11, 0x265},
    };
    for (const auto& k : cases) {
        one t({0xc101}, k.sr);  // abcd d1,d0
        t.d.regs[0] = 0x12345600 | k.d0;
        t.d.regs[1] = k.d1;
        t.go(6);
        EXPECT_EQ(t.d.regs[0], 0x12345600u | k.want) << std::hex << int(k.d0) << "+" << int(k.d1);
        EXPECT_EQ(t.ccr(), k.want_ccr) << std::hex << int(k.d0) << "+" << int(k.d1);
        EXPECT_EQ(t.d.alu_result, k.want_result);
    }
}

TEST(M68000Abcd, MemoryPairs) {
    one t({0xc108});  // abcd -(a0),-(a0)
    // One register serves both operands, so it steps twice: the source is read at 0x3000 and the
    // destination at 0x2fff, and the sum 0x46 goes back to the second address.
    t.d.regs[8] = 0x3001;
    t.m.byte(0x3000) = 0x12;
    t.m.byte(0x2fff) = 0x34;
    t.go(18);
    EXPECT_EQ(t.d.regs[8], 0x2fffu);
    EXPECT_EQ(t.m.byte(0x2fff), 0x46);
    ASSERT_EQ(t.m.log.size(), 4u);
    EXPECT_EQ(t.m.log[0].lane_mask, 0xff00) << "source at 0x3000";
    EXPECT_EQ(t.m.log[1].lane_mask, 0x00ff) << "destination at 0x2fff";
    EXPECT_EQ(t.m.log[3].address, 0x2ffeu);

    one s({0xcf0f});  // abcd -(a7),-(a7)
    s.m.byte(0x7ffe) = 0x01;
    s.m.byte(0x7ffc) = 0x02;
    s.go(18);
    EXPECT_EQ(s.d.regs[16], 0x7ffcu);
    EXPECT_EQ(s.m.byte(0x7ffc), 0x03);

    one p({0xc309});  // abcd -(a1),-(a1) stopped at its first read
    p.d.regs[9] = 0x3001;
    p.m.enter_instruction(at);
    // Six cycles are 2 internal and the 4 of the first read. The destination address 0x2fff is by
    // then in fetch_addr, while A1 itself has taken just the source's step.
    p.m.run(6);
    EXPECT_EQ(p.d.resume_point, 2);
    EXPECT_EQ(p.d.regs[9], 0x3000u) << "the source register already stepped";
    EXPECT_EQ(p.d.fetch_addr, 0x2fffu);
}

TEST(M68000Add, FlagsAndSizes) {
    // A long add is done in halves, and several of these cases target the seam. 0x0000ffff + 1 has
    // a zero low word but no Z. 0x80008000 doubled carries from the low half into the high one,
    // giving 0x00010000 with X, V and C set.
    check_reg_cases({
        {"ADD.B carry", 0xd001, 0x2000, 0x123456ff, 0x01, 0x12345600, 0x15, 4},
        {"ADD.B overflow", 0xd001, 0x2000, 0x7f, 0x01, 0x80, 0x0a, 4},
        {"ADD.W D0,D0", 0xd040, 0x2000, 0x12348000, 0, 0x12340000, 0x17, 4},
        {"ADD.L low carry into the high word", 0xd081, 0x2000, 0x0000ffff, 1, 0x00010000, 0x00, 8},
        {"ADD.L to zero", 0xd081, 0x2000, 0xffffffff, 1, 0x00000000, 0x15, 8},
        {"ADD.L overflow", 0xd081, 0x2000, 0x7fffffff, 1, 0x80000000, 0x0a, 8},
        {"ADD.L D0,D0", 0xd080, 0x2000, 0x80008000, 0, 0x00010000, 0x13, 8},
    });
}

TEST(M68000Add, StackPointerSourcesAndLanes) {
    // A7 as a source must read the stack pointer of the current mode: 0x8000 in supervisor, 0x6000
    // in user.
    for (uint16_t sr : {uint16_t(0x2000), uint16_t(0x0000)}) {
        one w({0xd04f}, sr);  // add.w a7,d0
        w.go(4);
        EXPECT_EQ(w.d.regs[0], sr ? 0x8000u : 0x6000u);
        one l({0xd08f}, sr);  // add.l a7,d0
        l.go(8);
        EXPECT_EQ(l.d.regs[0], sr ? 0x8000u : 0x6000u);
    }
    one p({0xd01f});  // add.b (a7)+,d0
    p.go(8);
    EXPECT_EQ(p.d.regs[16], 0x8002u);

    one b({0xd110});  // add.b d0,(a0) at an odd address
    b.d.regs[0] = 0x01;
    b.d.regs[8] = 0x3001;
    // The byte 0xff + 1 wraps to 0, which sets X, Z and C, and the written word shows 0 in both
    // halves.
    b.m.poke16(0x3000, 0x55ff);
    b.go(12);
    EXPECT_EQ(b.m.log[0].lane_mask, 0x00ff);
    EXPECT_EQ(b.m.log[2].lane_mask, 0x00ff);
    EXPECT_EQ(b.m.log[2].data, 0x0000);
    EXPECT_EQ(b.ccr(), 0x15);

    one l({0xd190});  // add.l d0,(a0)
    l.d.regs[0] = 0x00010001;
    l.d.regs[8] = 0x3000;
    l.m.poke32(0x3000, 0x0000ffff);
    l.go(20);
    EXPECT_EQ(l.m.lng(0x3000), 0x00020000u);
    EXPECT_EQ(l.m.log[3].address, 0x3002u);
    EXPECT_EQ(l.m.log[4].address, 0x3000u);
}

TEST(M68000Adda, SignExtensionNoFlags) {
    struct c { const char* what; std::initializer_list<uint16_t> words; uint32_t a0, want; int cycles; uint16_t want_v; };
    // The word source is sign-extended before the add: 0x1000 + 0xffffffff is 0x0fff. In the last
    // row A0 is both operands; 0x8000 extends to 0xffff8000 and the sum is 0, where taking the
    // sign after the low half had become 0 would give 0x00010000. want_v is about the internal
    // latch, since ADDA leaves SR alone.
    static const c cases[] = {
        {"ADDA.W #$FFFF", {0xd0fc, 0xffff}, 0x00001000, 0x00000fff, 12, 0},
        {"ADDA.W #$8000", {0xd0fc, 0x8000}, 0x00010000, 0x00008000, 12, 0},
        {"ADDA.L #1", {0xd1fc, 0x0000, 0x0001}, 0x0000ffff, 0x00010000, 16, 0},
        {"ADDA.L #1 to zero", {0xd1fc, 0x0000, 0x0001}, 0xffffffff, 0x00000000, 16, 0},
        {"ADDA.L #1, signed overflow", {0xd1fc, 0x0000, 0x0001}, 0x7fffffff, 0x80000000, 16, 0x02},
        {"ADDA.L A0,A0", {0xd1c8}, 0x00018000, 0x00030000, 8, 0},
        {"ADDA.W A0,A0: the sign of the word before its low half changed", {0xd0c8}, 0x00008000, 0, 8, 0},
    };
    for (const auto& k : cases) {
        one t(k.words, 0x201f);
        t.d.regs[8] = k.a0;
        t.go(k.cycles);
        EXPECT_EQ(t.d.regs[8], k.want) << k.what;
        EXPECT_EQ(t.d.sr, 0x201f) << k.what;
        EXPECT_EQ(t.d.alu_flags & 0x02, k.want_v) << k.what << ": TRAPV's V";
    }
    for (uint16_t sr : {uint16_t(0x2000), uint16_t(0x0000)}) {
        one t({0xdec0}, sr);  // adda.w d0,a7
        t.d.regs[0] = 2;
        t.go(8);
        EXPECT_EQ(t.d.regs[sr ? 16 : 15], sr ? 0x8002u : 0x6002u);
    }
    one p({0xd0d8});  // adda.w (a0)+,a0
    // The address register steps before the add uses it as destination: 0x3000 becomes 0x3002,
    // plus 0x10 is 0x3012. In the predecrement case below, 0x3004 drops to 0x3000 and gains 0x100.
    p.d.regs[8] = 0x3000;
    p.m.poke16(0x3000, 0x0010);
    p.go(12);
    EXPECT_EQ(p.d.regs[8], 0x3012u);
    one q({0xd1e0});  // adda.l -(a0),a0
    q.d.regs[8] = 0x3004;
    q.m.poke32(0x3000, 0x00000100);
    q.go(16);
    EXPECT_EQ(q.d.regs[8], 0x3100u);
}

TEST(M68000Addx, XInZOnlyCleared) {
    // Pairs that differ just in the Z they start with show that a zero result leaves Z alone. 0xff
    // + 0 + X is 0 with a carry, so the condition codes are 0x15 or 0x11 according to the entering
    // Z.
    check_reg_cases({
        {"ADDX.B X in, Z kept set", 0xd101, 0x2014, 0xff, 0x00, 0x00, 0x15, 4},
        {"ADDX.B X in, Z kept clear", 0xd101, 0x2010, 0xff, 0x00, 0x00, 0x11, 4},
        {"ADDX.W zero, Z kept set", 0xd141, 0x200f, 0x0000, 0x0000, 0x0000, 0x04, 4},
        {"ADDX.W zero, Z kept clear", 0xd141, 0x200b, 0x0000, 0x0000, 0x0000, 0x00, 4},
        {"ADDX.L the low carry through X", 0xd181, 0x2004, 0x0000ffff, 1, 0x00010000, 0x00, 8},
        {"ADDX.W overflow", 0xd141, 0x2010, 0x7fff, 0x0000, 0x8000, 0x0a, 4},
    });
}

TEST(M68000Addx, MemoryPairs) {
    one s({0xdf0f});  // addx.b -(a7),-(a7)
    s.m.byte(0x7ffe) = 0x01;
    s.m.byte(0x7ffc) = 0x02;
    s.go(18);
    EXPECT_EQ(s.d.regs[16], 0x7ffcu);
    EXPECT_EQ(s.m.byte(0x7ffc), 0x03);

    one b({0xd108});  // addx.b -(a0),-(a0)
    b.d.regs[8] = 0x3002;
    b.go(18);
    EXPECT_EQ(b.d.regs[8], 0x3000u);

    one l({0xd388}, 0x2004);  // addx.l -(a0),-(a1)
    l.d.regs[8] = 0x3008;
    l.d.regs[9] = 0x4008;
    l.m.poke32(0x3004, 0x00000001);
    l.m.poke32(0x4004, 0x0000ffff);
    l.go(30);
    // The low words come first so the carry can pass upward. The low result is written before the
    // final prefetch and the high one after it, unlike the long AND to memory, which prefetches
    // before both writes.
    static const uint32_t order[] = {0x3006, 0x3004, 0x4006, 0x4004, 0x4006, at + 4, 0x4004};
    ASSERT_EQ(l.m.log.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(l.m.log[i].address, order[i]) << "access " << i;
    EXPECT_TRUE(l.m.log[4].write);
    EXPECT_TRUE(l.m.log[6].write);
    EXPECT_EQ(l.m.lng(0x4004), 0x00010000u);
    EXPECT_EQ(l.d.regs[8], 0x3004u);
    EXPECT_EQ(l.d.regs[9], 0x4004u);
    EXPECT_EQ(l.ccr(), 0x00) << "Z cleared by the high word";
}

TEST(M68000Mul, ProductsFlagsAndCycles) {
    // X kept, V and C cleared.
    check_reg_cases({
        {"MULU $FFFF x $FFFF", 0xc0c1, 0x2013, 0xffff, 0xffff, 0xfffe0001, 0x18, 70},
        {"MULU by 0", 0xc0c1, 0x2013, 0x1234ffff, 0x0000, 0x00000000, 0x14, 38},
        {"MULU 0 x $1234: the adds are still made", 0xc0c1, 0x2013, 0x00000000, 0x1234, 0x00000000, 0x14, 48},
        {"MULS -1 x -1", 0xc1c1, 0x2013, 0xffff, 0xffff, 0x00000001, 0x10, 40},
        {"MULS -1 x 1", 0xc1c1, 0x2013, 0xffff, 0x0001, 0xffffffff, 0x18, 42},
        {"MULS $7FFF x $8000", 0xc1c1, 0x2013, 0x7fff, 0x8000, 0xc0008000, 0x18, 40},
        {"MULS $5555", 0xc1c1, 0x2013, 0x0003, 0x5555, 0x0000ffff, 0x10, 70},
        {"MULS $AAAA", 0xc1c1, 0x2013, 0x0001, 0xaaaa, 0xffffaaaa, 0x18, 68},
        {"MULS $7FFF", 0xc1c1, 0x2013, 0x0001, 0x7fff, 0x00007fff, 0x10, 42},
        {"MULS by 0", 0xc1c1, 0x2013, 0x1234, 0x0000, 0x00000000, 0x14, 38},
        {"MULS -32768 x -1", 0xc1c1, 0x2013, 0xffff, 0x8000, 0x00008000, 0x10, 40},
    });
    // -1 x -32768 is 0x00008000: the high word alone is 0, so the latch has Z, while the same
    // product in the table leaves Z clear in SR.
    one z({0xc1c1});  // alu_flags' Z tests the high word only
    z.d.regs[0] = 0xffff;
    z.d.regs[1] = 0x8000;
    z.go(40);
    EXPECT_EQ(z.d.alu_flags, 0x04);
    one sq({0xc6c3});  // mulu d3,d3
    sq.d.regs[3] = 0x12340003;
    sq.go(38 + 4);
    EXPECT_EQ(sq.d.regs[3], 9u);
}

TEST(M68000Mul, CyclesOverOperandExtremesInEveryMode) {
    // MULU and MULS from every source mode on a table of multipliers: the mode's source
    // sequence, 34, and 2 per add or subtract step. A0 = 0x3000, D2 = 0x10 (the index).
    struct src { uint16_t mode; std::initializer_list<uint16_t> ext; uint32_t where; };
    // where is the address the mode leads to, or 0 for a register or immediate source. PC-relative
    // modes count from the extension word at 0x1002: 0x1002 + 0x1ffe is 0x3000, and 0x1002 + D2's
    // 0x10 is 0x1012. The indexed form with 0x2004 is A0 + D2 + 4 = 0x3014.
    static const src sources[] = {
        {0x01, {}, 0},           {0x10, {}, 0x3000},       {0x18, {}, 0x3000},     {0x20, {}, 0x2ffe},
        {0x28, {0x0010}, 0x3010}, {0x30, {0x2004}, 0x3014}, {0x38, {0x3020}, 0x3020}, {0x39, {0x0000, 0x3030}, 0x3030},
        {0x3a, {0x1ffe}, 0x3000}, {0x3b, {0x2000}, 0x1012}, {0x3c, {}, 0},
    };
    for (uint16_t base : {uint16_t(0xc0c0), uint16_t(0xc1c0)}) {
        for (const auto& s : sources) {
            for (uint16_t v : {0x0000, 0xffff, 0x5555, 0xaaaa, 0x8000, 0x7fff, 0x0001, 0x8001}) {
                const uint16_t op = uint16_t(base | s.mode);
                std::vector<uint16_t> words{op};
                words.insert(words.end(), s.ext);
                if (s.mode == 0x3c) words.push_back(v);
                m68000_test_machine m(small_memory);
                m68000_device& d = m.dev();
                m.poke_words(at, words);
                m.set_status(0x2000);
                d.regs[0] = 7;
                d.regs[1] = v;
                d.regs[2] = 0x10;
                d.regs[8] = 0x3000;
                if (s.where) m.poke16(s.where, v);
                m.enter_instruction(at);
                const int n = base == 0xc0c0 ? one_bits(v) : bit_changes(v);
                SCOPED_TRACE(testing::Message() << std::hex << op << " on " << v);
                run_exactly(m, source_bw[mode_index(op)] + 34 + 2 * n);
                // MULU takes v as 0 to 65535 and MULS as a signed word, so 0xffff gives 0x0006fff9
                // and 0xfffffff9.
                const uint32_t want = base == 0xc0c0 ? 7u * v : uint32_t(7 * int32_t(int16_t(v)));
                EXPECT_EQ(d.regs[0], want);
            }
        }
    }
}

TEST(M68000Mul, RoutineFormulas) {
    m68000_device d;
    for (uint32_t v : {0x0000u, 0xffffu, 0x5555u, 0xaaaau, 0x8000u, 0x7fffu, 0x1234u, 0x0001u}) {
        // No instruction is run here; the multiplier is put directly where the two routines read
        // it, and they return just the data-dependent cycles, without the fixed 38.
        d.operand_hi = uint16_t(v);
        EXPECT_EQ(d.mulu_cycles(), 2 * one_bits(v)) << std::hex << v;
        EXPECT_EQ(d.muls_cycles(), 2 * bit_changes(v)) << std::hex << v;
    }
}

TEST(M68000Shift, RoutineFormula) {
    m68000_device d;
    for (uint32_t c = 0; c < 200; ++c) {
        // shift_cycles receives the count less one in fetch_addr and, in aux_flag, whether the
        // count is a multiple of 64. Count 64 arrives as 63 with the flag and costs 0; count 65
        // arrives as 64 without it and costs 2.
        d.aux_flag = (c % 64) == 0;
        d.fetch_addr = c - 1;
        EXPECT_EQ(d.shift_cycles(), int32_t(2 * (c % 64))) << c;
    }
}

TEST(M68000Shift, RegisterEdgeCases) {
    // ASL.B #2 turns 0x40 into 0x80 and then 0: the sign changed on the first step, so V stays
    // set. ROXR.L by 33 goes once around a ring of 32 bits and X and returns the same value. ROL.W
    // leaves X clear in SR, yet its alu_flags carry C in bit 4 as well: 0x09 against 0x19.
    check_reg_cases({
        {"ASR.B #1", 0xe200, 0x2000, 0x12345681, 0, 0x123456c0, 0x19, 8, 0x19},
        {"LSR.W #8", 0xe048, 0x2000, 0x12348001, 0, 0x12340080, 0x00, 22, 0x00},
        {"ASL.B #2: V from the first step", 0xe500, 0x2000, 0x40, 0, 0x00, 0x17, 10, 0x17},
        {"ASL.W #1", 0xe340, 0x2000, 0x4000, 0, 0x8000, 0x0a, 8, 0x0a},
        {"ASL.L #1: V in SR, not in alu_flags", 0xe380, 0x2000, 0x40000000, 0, 0x80000000, 0x0a, 10, 0x08},
        {"LSL.L count 64: no step", 0xe3a8, 0x2010, 0x00010000, 64, 0x00010000, 0x10, 8, 0x10},
        {"ROXL.L count 64: C = X", 0xe3b0, 0x2010, 0x00010000, 64, 0x00010000, 0x11, 8, 0x11},
        {"LSL.W count $8000: no step", 0xe368, 0x2000, 0x0001, 0x8000, 0x0001, 0x00, 6, 0x00},
        {"LSL.W count $8001: one step", 0xe368, 0x2000, 0x0001, 0x8001, 0x0002, 0x00, 8, 0x00},
        {"ROXR.L count 33", 0xe2b0, 0x2010, 0x12345678, 33, 0x12345678, 0x11, 74, 0x11},
        {"ROL.W count 16", 0xe378, 0x2000, 0x8001, 16, 0x8001, 0x09, 38, 0x19},
        {"LSR.B count 63", 0xe228, 0x201f, 0xff, 63, 0x00, 0x04, 132, 0x04},
        {"ASR.B count 20", 0xe220, 0x2000, 0x80, 20, 0xff, 0x19, 46, 0x19},
        {"ROXL.B #1 with X", 0xe310, 0x2010, 0x80, 0, 0x01, 0x11, 8, 0x11},
    });
    one same({0xe329});  // lsl.b d1,d1: the count read before the shift
    same.d.regs[1] = 3;
    same.go(12);
    EXPECT_EQ(same.d.regs[1], 0x18u);
}

TEST(M68000Shift, MemoryWordByOne) {
    struct c { uint16_t op; uint16_t sr; uint16_t v, want; uint16_t want_ccr, want_alu; };
    // ASL sets V when the sign bit changes: 0x4000 to 0x8000 does, 0xc000 to 0x8000 does not. Some
    // rows start with flags set so that a stale one shows, such as ROL of 0 entered with X and V,
    // which must come out with X and Z.
    static const c cases[] = {
        {0xe0d0, 0x2000, 0x8001, 0xc000, 0x19, 0x19},  // asr
        {0xe0d0, 0x2000, 0x8000, 0xc000, 0x08, 0x08},
        {0xe0d0, 0x2000, 0x0001, 0x0000, 0x15, 0x15},
        {0xe1d0, 0x2000, 0x4000, 0x8000, 0x0a, 0x0a},  // asl
        {0xe1d0, 0x2000, 0xc000, 0x8000, 0x19, 0x19},
        {0xe1d0, 0x2000, 0x8000, 0x0000, 0x17, 0x17},
        {0xe1d0, 0x2002, 0x2000, 0x4000, 0x00, 0x00},  // V cleared when bits 15 and 14 agree
        {0xe3d0, 0x2000, 0x4000, 0x8000, 0x08, 0x08},  // lsl
        {0xe3d0, 0x2000, 0x8000, 0x0000, 0x15, 0x15},
        {0xe2d0, 0x2000, 0x8000, 0x4000, 0x00, 0x00},  // lsr
        {0xe2d0, 0x2000, 0xffff, 0x7fff, 0x11, 0x11},
        {0xe2d0, 0x201f, 0x0002, 0x0001, 0x00, 0x00},  // a 0 shifted out clears X and C
        {0xe4d0, 0x2010, 0x0001, 0x8000, 0x19, 0x19},  // roxr
        {0xe5d0, 0x2000, 0x8000, 0x0000, 0x15, 0x15},  // roxl
        {0xe5d0, 0x2010, 0x0000, 0x0001, 0x00, 0x00},
        {0xe6d0, 0x2010, 0x0001, 0x8000, 0x19, 0x19},  // ror: X kept, alu_flags' bit 4 is C
        {0xe6d0, 0x2000, 0x0001, 0x8000, 0x09, 0x19},
        {0xe7d0, 0x2000, 0x8000, 0x0001, 0x01, 0x11},  // rol
        {0xe7d0, 0x2012, 0x0000, 0x0000, 0x14, 0x04},
        {0xe6d0, 0x2000, 0xffff, 0xffff, 0x09, 0x19},
    };
    for (const auto& k : cases) {
        one t({k.op}, k.sr);
        t.d.regs[8] = 0x3000;
        t.m.poke16(0x3000, k.v);
        t.go(12);
        EXPECT_EQ(t.m.word(0x3000), k.want) << std::hex << k.op << " on " << k.v;
        EXPECT_EQ(t.ccr(), k.want_ccr) << std::hex << k.op << " on " << k.v;
        EXPECT_EQ(t.d.alu_flags, k.want_alu) << std::hex << k.op << " on " << k.v;
    }
    one l({0xe1f9, 0x0000, 0x3000}, 0x2002);  // asl.w (xxx).l with V set before
    l.m.poke16(0x3000, 0x2000);
    l.go(20);
    EXPECT_EQ(l.m.word(0x3000), 0x4000);
    EXPECT_EQ(l.ccr(), 0x00);
    for (uint16_t op : {uint16_t(0xe0df), uint16_t(0xe0e7)}) {  // asr.w (a7)+ and -(a7)
        one s({op});
        s.go(op == 0xe0df ? 12 : 14);
        EXPECT_EQ(s.d.regs[16], op == 0xe0df ? 0x8002u : 0x7ffeu);
    }
}

// The shift and rotate steps one at a time, as the instruction set defines them, for the
// register forms below. ASL's V: the top bit changed at some step.
struct shift_model {
    // Holds just the operand's bits; the caller puts back the part of the register above them.
    uint32_t result;
    uint16_t ccr;
};

shift_model shift_by_steps(unsigned type, bool left, unsigned bits, uint32_t v, unsigned n, uint16_t ccr) {
    // Shifting a 32-bit 1 by 32 is undefined in C++, so the long mask is written out.
    const uint32_t mask = bits == 32 ? 0xffffffffu : (1u << bits) - 1, top = 1u << (bits - 1);
    v &= mask;
    bool x = ccr & 0x10, c = false, overflow = false;
    for (unsigned k = 0; k < n; ++k) {
        const uint32_t before = v;
        // The bit about to leave must be read before v changes: RO feeds it back in at the other
        // end, while ROX feeds in the old x and then keeps this one.
        c = left ? (v & top) != 0 : (v & 1) != 0;
        switch (type) {
        case 0: v = left ? (v << 1) & mask : (v >> 1) | (v & top); break;              // AS
        case 1: v = left ? (v << 1) & mask : v >> 1; break;                            // LS
        case 2: v = left ? ((v << 1) | (x ? 1 : 0)) & mask : (v >> 1) | (x ? top : 0); // ROX
            x = c;
            break;
        default: v = left ? ((v << 1) | (c ? 1 : 0)) & mask : (v >> 1) | (c ? top : 0); break;  // RO
        }
        // Tested per step, because a later step can bring the sign back: the byte 0x40 shifted
        // twice ends at 0 with the sign clear, but passed through 0x80.
        if (type == 0 && left && ((before ^ v) & top)) overflow = true;
    }
    uint16_t f = 0;
    // A count of 0 leaves X alone and C clear, except that ROX then copies X into C. RO does not
    // touch X at any count.
    if (n > 0 && type != 3) x = c;
    if (type == 2 && n == 0) c = x;
    f |= x ? 0x10 : 0;
    f |= (v & top) ? 0x08 : 0;
    f |= v == 0 ? 0x04 : 0;
    f |= overflow ? 0x02 : 0;
    f |= c ? 0x01 : 0;
    return {v, f};
}

// ASx, LSx, ROXx and ROx of each size by the count in D1 (taken modulo 64): D0's shifted part,
// the part above it kept, the condition codes and the cycles, against the steps taken one by one.
TEST(M68000Shift, RegisterCountsMatchTheStepByStepDefinition) {
    // The values include the sign and carry edges of the three sizes and some mixed patterns. With
    // 24 opcodes, 64 counts and two starting statuses they make 55,296 runs.
    static const uint32_t values[] = {0,          1,          0x80,       0x7f,       0xff,       0x8000,
                                      0x7fff,     0xffff,     0x80000000, 0x7fffffff, 0xffffffff, 0x12345678,
                                      0xc0000001, 0x40000000, 0x00008001, 0xa5a5a5a5, 0x0000c040, 0x3fffffff};
    for (unsigned type = 0; type < 4; ++type)
        for (bool left : {false, true})
            for (unsigned size = 0; size < 3; ++size) {
                const unsigned bits = 8u << size;
                const uint32_t kept = bits == 32 ? 0 : ~((1u << bits) - 1);
                // lsl.b d1,d0 and its kin: count register 1, operand register 0.
                const uint16_t op = uint16_t(0xe220 | (left ? 0x100 : 0) | (size << 6) | (type << 3));
                // One machine serves all runs of an opcode, so each run below sets the status, D0
                // and D1 again.
                one t({op});
                for (unsigned count = 0; count < 64; ++count)
                    for (uint32_t v : values)
                        for (uint16_t sr : {uint16_t(0x2000), uint16_t(0x2013)}) {
                            t.m.set_status(sr);
                            t.d.regs[0] = v;
                            // The added 0, 64 or 128 has to drop out: count 5 is given as 133, and
                            // 133 mod 64 is 5.
                            t.d.regs[1] = count + 64 * (count % 3);   // only the count modulo 64 counts
                            t.go((bits == 32 ? 8 : 6) + 2 * int(count));
                            // The second status enters with X, V and C set, so a stale V or C
                            // shows and ROX has a one to rotate in.
                            const shift_model want = shift_by_steps(type, left, bits, v, count, uint16_t(sr & 0x1f));
                            ASSERT_EQ(t.d.regs[0], (v & kept) | want.result)
                                << std::hex << "opcode " << op << " count " << std::dec << count << " on " << std::hex << v;
                            ASSERT_EQ(t.ccr(), want.ccr)
                                << std::hex << "opcode " << op << " count " << std::dec << count << " on " << std::hex << v
                                << " sr " << sr;
                        }
            }
}

// A request raised just after the final prefetch is taken after this instruction when the form
// still has cycles to run, because it samples the request in them. The rows with rest 0 end with
// that prefetch and have sampled already, so one more instruction runs first.
TEST(M68000LinesCDE, InterruptSampledWhereEachFormSamplesIt) {
    struct c { const char* what; std::initializer_list<uint16_t> words; int to_final_prefetch, rest; bool this_one; };
    static const c cases[] = {
        {"AND.W D1,D0", {0xc041}, 4, 0, false},
        {"AND.W D0,(A0)", {0xc150}, 8, 4, true},
        {"ADD.W D1,D0", {0xd041}, 4, 0, false},
        {"ADD.W D0,(A0)", {0xd150}, 8, 4, true},
        {"ADD.L D1,D0", {0xd081}, 4, 4, true},
        {"AND.L (A0),D0", {0xc090}, 12, 2, true},
        {"ADDX.W D1,D0", {0xd141}, 4, 0, false},
        {"ADDX.L D1,D0", {0xd181}, 4, 4, true},
        {"ADDX.W -(A1),-(A0)", {0xd149}, 14, 4, true},
        {"ADDX.L -(A1),-(A0)", {0xd189}, 26, 4, true},
        {"ADDA.W D0,A0", {0xd0c0}, 4, 4, true},
        {"EXG D0,D1", {0xc141}, 4, 2, true},
        {"ABCD D1,D0", {0xc101}, 4, 2, true},
        {"MULU D1,D0", {0xc0c1}, 4, 34, true},
        {"LSL.W #1,D0", {0xe348}, 4, 4, true},
        {"LSL.L D1,D0", {0xe3a9}, 4, 4, true},
        {"LSL.W (A0)", {0xe3d0}, 8, 4, true},
    };
    for (const auto& k : cases) {
        one t(k.words);
        t.d.regs[8] = 0x3000;
        t.d.regs[9] = 0x3100;
        t.m.enter_instruction(at);
        t.m.run(k.to_final_prefetch);
        ASSERT_NE(t.d.resume_point, 0) << k.what;
        // The default status has interrupt mask 0, so level 6 gets through. Raising it between the
        // two runs fixes the request's time to the cycle.
        t.d.set_line_state(6, 1);
        run_exactly(t.m, k.rest);
        // State 4 means the interrupt was entered; state 10 is ORI.B #0,D0, the instruction that
        // follows.
        EXPECT_EQ(t.d.state_index, k.this_one ? 4 : 10) << k.what;
    }
}

TEST(M68000LinesCDE, OddWordOperandTakesTheAddressError) {
    struct c {
        const char* what;
        std::initializer_list<uint16_t> words;
        int reg;
        uint32_t before, after, fault;
        // Differs by form: the rows with a word predecrement push at + 4, while ADD.L -(A1) pushes
        // at + 2 like the others.
        uint32_t pushed_pc;
        int cycles;
    };
    // after records how far the address register got before the fault: (A1)+ has already stepped
    // to 0x3003 for a word but still holds 0x3001 for a long, and -(A1) for a long has taken its
    // whole step of 4.
    static const c cases[] = {
        {"AND.W (A0),D0", {0xc050}, 8, 0x3001, 0x3001, 0x3001, at + 2, 8},
        {"AND.L D0,(A0)", {0xc190}, 8, 0x3001, 0x3001, 0x3001, at + 2, 8},
        {"ADD.L -(A1),D0", {0xd0a1}, 9, 0x3005, 0x3001, 0x3001, at + 2, 10},
        {"ADD.W (A1)+,D0", {0xd059}, 9, 0x3001, 0x3003, 0x3001, at + 2, 8},
        {"ADD.L (A1)+,D0", {0xd099}, 9, 0x3001, 0x3001, 0x3001, at + 2, 8},
        {"ADDX.W -(A1),-(A0)", {0xd149}, 9, 0x3003, 0x3001, 0x3001, at + 4, 10},
        {"MULU (A0)+,D0", {0xc0d8}, 8, 0x3001, 0x3003, 0x3001, at + 2, 8},
        {"ADDA.W -(A0),A1", {0xd2e0}, 8, 0x3003, 0x3001, 0x3001, at + 4, 10},
        {"LSL.W (A0)+", {0xe3d8}, 8, 0x3001, 0x3003, 0x3001, at + 2, 8},
        {"ROR.W (d16,A0)", {0xe6e8, 0x0010}, 8, 0x3001, 0x3001, 0x3011, at + 2, 12},
    };
    for (const auto& k : cases) {
        one t(k.words, 0x2003);
        // Vector 3, the address error's, lies at 0x0c; it sends the CPU to 0x3000.
        t.m.poke32(0x0c, 0x3000);
        t.d.regs[0] = 0x11112222;
        // A mark that must survive: D0 is the destination in several rows, and a faulted read must
        // not reach it.
        t.d.regs[k.reg] = k.before;
        t.m.enter_instruction(at);
        // k.cycles runs up to and including the faulting access, after which the device is in
        // state 2 to take the address error.
        EXPECT_EQ(t.m.run(k.cycles), 0u) << k.what;
        EXPECT_EQ(t.d.state_index, 2) << k.what;
        EXPECT_EQ(t.d.regs[0], 0x11112222u) << k.what;
        EXPECT_EQ(t.d.regs[k.reg], k.after) << k.what;
        EXPECT_EQ(t.ccr(), 0x03) << k.what;
        EXPECT_EQ(t.m.log.back().address, k.fault & ~1u) << k.what << ": the read made at the even address";
        // The exception itself then takes 50 cycles, ending without an overrun, before its stack
        // frame is inspected.
        EXPECT_EQ(t.m.run(50), 0u) << k.what;
        SCOPED_TRACE(k.what);
        const uint16_t opcode = *k.words.begin();
        // The status word: the opcode's upper bits, a supervisor data read.
        expect_fault_frame(t.m, uint16_t((opcode & 0xffe0) | 0x15), k.fault, opcode, 0x2003, k.pushed_pc);
    }
}
