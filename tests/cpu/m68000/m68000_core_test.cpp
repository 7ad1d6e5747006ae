/*
 * Drives the CPU core mostly through its fields and checks run budgets, saved records, interrupt
 * requests, opcode decoding and flag arithmetic against worked values. The run and reset tests go
 * through the test machine, whose log of bus accesses shows how far execution got, while most
 * others set up a bare device and call a single routine. Execution can stop inside an instruction:
 * the state index names the routine, the resume point the place within it, and overspent cycles
 * are owed by the next run. The record tests compare whole byte images and patch fields at fixed
 * offsets, so a change to the record layout means changing the offsets here too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/m68000_test_machine.h"

namespace {

// Byte offsets of saved fields, counted from the field table: 17 registers, eight
// longs, the budget, a reserved long, five longs... (see the record layout).
constexpr size_t off_sp_index = 68 + 7 * 4;        // 96
// Directly after the four bytes of the stack pointer index (96 + 4), so a record cut to 100 bytes
// still holds that index and nothing from here on.
constexpr size_t off_cycles_left = 100;
constexpr size_t off_movem_index = 116;
constexpr size_t off_sr = 122;
// An odd offset: fields are packed without alignment padding, so this one cannot be reached
// through a typed pointer.
constexpr size_t off_pending_irq = 167;
constexpr size_t off_state_index = 180;
constexpr size_t off_resume_point = 182;
constexpr size_t off_next_state = 184;

// Comparing two of these images compares every saved field at once, which is how the tests below
// show that a load restored everything or changed nothing.
std::vector<uint8_t> saved(const m68000_device& d) {
    state_writer w;
    d.save_state(w);
    return w.bytes;
}

// The type of v sets how many bytes are overwritten, so callers cast to the field's width. memcpy
// copes with unaligned offsets and writes host byte order, which matches the record's
// low-byte-first fields on a little-endian host. Nothing checks that off + sizeof v lies inside b.
template <typename T> void patch(std::vector<uint8_t>& b, size_t off, T v) { std::memcpy(&b[off], &v, sizeof v); }

}  // namespace

TEST(M68000Core, CycleDebtCarriesIntoTheNextRun) {
    m68000_test_machine m;
    // Two zero words make one instruction, so they start 4 bytes apart at 0x1000, 0x1004 and
    // 0x1008. The CPU reads ahead: the second access of the one at 0x1000 is already at 0x1006.
    m.poke_words(0x1000, {0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000});  // ori.b #0,d0 ...
    m.enter_instruction(0x1000);
    m68000_device& d = m.dev();

    EXPECT_EQ(m.run(3), 1u);  // the first access (P:2) takes 4 of 3
    // Point 2 lies just after the first access, where the next run continues. The overspent cycle
    // does not appear as -1 in cycles_left, which stops at 0; it is kept as debt.
    EXPECT_EQ(d.resume_point, 2);
    EXPECT_EQ(d.cycles_left, 0);
    ASSERT_EQ(m.log.size(), 1u);

    // 10 - 1 owed = 9: the rest of the first ORI (P:4) leaves 5, the next ORI starts with 5
    // and stops after its second access, 3 in debt.
    EXPECT_EQ(m.run(10), 3u);
    ASSERT_EQ(m.log.size(), 4u);
    EXPECT_EQ(m.log[1].address, 0x1006u);
    EXPECT_EQ(m.log[2].address, 0x1008u);
    EXPECT_EQ(m.log[3].address, 0x100au);
    // Point 4 follows the second access of a state. The instruction address shows that it belongs
    // to the second ORI, not the first.
    EXPECT_EQ(d.resume_point, 4);
    EXPECT_EQ(d.instr_pc, 0x1004u);
}

TEST(M68000Core, BudgetWithinTheDebtRunsNothing) {
    m68000_test_machine m;
    m.enter_instruction(0x1000);
    m68000_device& d = m.dev();
    EXPECT_EQ(m.run(0), 0u);
    EXPECT_TRUE(m.log.empty());
    d.cycles_owed = 5;
    // Debt is paid before anything executes: 5 - 3 leaves 2, then 2 - 2 leaves 0. A budget that
    // exactly equals the debt therefore still makes no access.
    EXPECT_EQ(m.run(3), 2u);
    EXPECT_EQ(m.run(2), 0u);
    EXPECT_TRUE(m.log.empty());
    EXPECT_EQ(d.cycles_left, 0);
    // State 10 is what opcode 0x0000 decodes to, so the entered instruction is still waiting to
    // begin.
    EXPECT_EQ(d.state_index, 10);
}

TEST(M68000Core, HaltSpendsEveryBudget) {
    m68000_test_machine m;
    // State 3 uses up whatever budget it gets without a bus access, and leaves neither debt nor a
    // change of state.
    m.dev().state_index = 3;
    EXPECT_EQ(m.run(100), 0u);
    EXPECT_TRUE(m.log.empty());
    EXPECT_EQ(m.dev().state_index, 3);
}

TEST(M68000Core, ResetAbandonsAStoppedStateAndForgivesTheDebt) {
    m68000_test_machine m;
    m.enter_instruction(0x1000);
    // One cycle against a 4-cycle access stops the state in its middle with 3 owed, so reset has
    // both a resume point and a debt to clear. A resume point left at 2 would enter state 0
    // part-way.
    m.run(1);
    ASSERT_EQ(m.dev().resume_point, 2);
    ASSERT_EQ(m.dev().cycles_owed, 3u);
    m.dev().reset();
    EXPECT_EQ(m.dev().state_index, 0);
    EXPECT_EQ(m.dev().resume_point, 0);
    EXPECT_EQ(m.dev().cycles_owed, 0u);
    m.log.clear();
    // The internal steps use 2 + 4 + 2 = 8 cycles, and the ninth lets one read start. Had the debt
    // of 3 survived, 6 cycles would end before that read.
    m.run(9);  // i2 i4 i2, then the read of the SSP's high word at 0
    ASSERT_EQ(m.log.size(), 1u);
    EXPECT_EQ(m.log[0].address, 0u);
    EXPECT_EQ(m.log[0].kind, 0x3a);
}

TEST(M68000Core, SaveLoadRoundTrip) {
    m68000_test_machine m;
    m68000_device& d = m.dev();
    // Each register gets its own value made of four equal bytes, so a mix-up of registers shows
    // and the first byte is 0x01 in either byte order.
    for (int i = 0; i < 17; ++i) d.regs[i] = 0x01010101u * uint32_t(i + 1);
    d.pc = 0x1234;
    d.sr = 0x2715;
    // Has to agree with the S bit in the SR above, because loading derives the index from S; 15
    // here would come back as 16 and spoil the final byte comparison.
    d.sp_index = 16;
    d.state_index = 33;
    d.resume_point = 18;
    d.next_state = 0x06000004;
    d.pending_irq_word = 0x06000004;
    d.irq_level = 6;
    d.movem_index = 16;
    d.bit_number = 0x5a;
    d.cycles_owed = 7;
    auto a = saved(d);
    ASSERT_EQ(a.size(), 196u);
    EXPECT_EQ(a[0], 0x01);
    EXPECT_EQ(a[off_state_index], 33);
    EXPECT_EQ(a[off_resume_point], 18);
    EXPECT_EQ(a[off_sr], 0x15);
    EXPECT_EQ(a[off_sr + 1], 0x27);

    m68000_device e;
    e.start();
    state_reader r(a.data(), a.size());
    EXPECT_TRUE(e.load_state(r));
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.position, 196u);
    EXPECT_EQ(saved(e), a);
}

TEST(M68000Core, ShortRecordLoadsWhatFitsAndFails) {
    m68000_test_machine m;
    m68000_device& d = m.dev();
    // The factor stays within 1 to 15 so that the product fits 32 bits: 15 gives 0xffffffff.
    // Registers 15 and 16 reuse the values of 0 and 1.
    for (int i = 0; i < 17; ++i) d.regs[i] = 0x11111111u * uint32_t(i % 15 + 1);
    d.instr_pc = 0xabc;
    d.cycles_owed = 9;
    d.sr = 0x2000;
    d.sp_index = 16;
    d.state_index = 12;
    auto a = saved(d);

    m68000_device e;
    e.start();
    // Non-zero beforehand, so the zeros expected below prove that the load wrote these fields and
    // did not just leave them. Unlike a record with a value out of range, a short one does alter
    // the device although the load returns false.
    e.cycles_owed = 44;
    e.state_index = 20;
    state_reader r(a.data(), 100);
    EXPECT_FALSE(e.load_state(r));
    EXPECT_TRUE(r.failed);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(e.regs[i], d.regs[i]) << "register " << i;
    EXPECT_EQ(e.instr_pc, 0xabcu);
    EXPECT_EQ(e.cycles_owed, 0u);  // past the end: read as 0
    EXPECT_EQ(e.state_index, 0);
    EXPECT_EQ(e.sr, 0);
    EXPECT_EQ(e.sp_index, 15u);  // follows the (zero) SR, not the saved 16
}

TEST(M68000Core, RecordCutInsideAFieldZeroesEveryLaterField) {
    m68000_device d;
    d.start();
    d.alu_flags = 0x1f;  // at 120, after the field cut at 98
    auto a = saved(d);
    std::memset(a.data() + 96, 0xee, 4);  // sp_index: 0xeeee.. would fail validation if read
    m68000_device e;
    e.start();
    e.alu_flags = 3;
    state_reader r(a.data(), 98);
    EXPECT_FALSE(e.load_state(r));
    EXPECT_EQ(e.alu_flags, 0);
    // The four-byte field at 96 does not fit in the 2 bytes left, so the reader stays at its start
    // and does not consume part of it.
    EXPECT_EQ(r.position, 96u);
}

TEST(M68000Core, StackPointerIndexFollowsTheLoadedStatus) {
    m68000_device d;
    d.start();
    d.sr = 0x2000;
    d.sp_index = 15;  // disagrees with S
    auto a = saved(d);
    m68000_device e;
    e.start();
    state_reader r(a.data(), a.size());
    EXPECT_TRUE(e.load_state(r));
    // An index of 15 is in range and is not refused; it is replaced, since S (0x2000) selects
    // register 16.
    EXPECT_EQ(e.sp_index, 16u);
}

TEST(M68000Core, LoadRefusesFieldsOutOfRange) {
    struct bad_case { const char* what; size_t off; int size; uint32_t value; };
    // Each row spoils one field of a record that otherwise loads. The limits follow from the rest
    // of the core: the last decoded state is 1534, register indexes end at 16, and a request word
    // carries a level up to 7 in its top byte and state 4 below it.
    static const bad_case cases[] = {
        {"state 1535", off_state_index, 2, 1535},
        {"resume point 25", off_resume_point, 2, 25},
        {"odd point state 10 does not take", off_resume_point, 2, 7},
        {"movem index 17", off_movem_index, 4, 17},
        {"next state 6", off_next_state, 4, 6},
        {"next state level 8", off_next_state, 4, 0x08000004},
        {"pending request without state 4", off_pending_irq, 4, 0x06000005},
        {"stack pointer index 3", off_sp_index, 4, 3},
    };
    m68000_device d;
    d.start();
    // The allowed resume points depend on the state. State 10 makes two accesses, with points 2
    // and 4 after them, so 3 falls within its range and 7 lies beyond it.
    d.state_index = 10;
    auto good = saved(d);
    {
        m68000_device e;
        state_reader r(good.data(), good.size());
        ASSERT_TRUE(e.load_state(r)) << "the unpatched record loads";
    }
    for (const auto& c : cases) {
        auto b = good;
        // The width must match the field: a four-byte write to the state index at 180 would also
        // overwrite the resume point at 182.
        if (c.size == 2) {
            patch(b, c.off, uint16_t(c.value));
        } else {
            patch(b, c.off, c.value);
        }
        m68000_device e;
        e.start();
        // Marks the device, so that registers stored before a bad later field was noticed would
        // show up in the comparison.
        e.regs[3] = 0x5555;
        auto before = saved(e);
        state_reader r(b.data(), b.size());
        char msg[128] = "";
        EXPECT_FALSE(e.load_state(r, msg, sizeof msg)) << c.what;
        EXPECT_TRUE(r.failed) << c.what;
        EXPECT_NE(msg[0], 0) << c.what;
        EXPECT_EQ(saved(e), before) << c.what << ": a refused load changes nothing";
    }
    // An odd point that repeats an access of the state is accepted.
    auto b = good;
    patch(b, off_resume_point, uint16_t(3));
    m68000_device e;
    e.start();
    state_reader r(b.data(), b.size());
    EXPECT_TRUE(e.load_state(r));
    (void)off_cycles_left;
}

TEST(M68000Core, InterruptLines) {
    m68000_test_machine m;
    m68000_device& d = m.dev();
    // Stands in for the CPU taking a request. The word is copied to next_state first because
    // acknowledging clears pending_irq_word.
    auto acknowledge = [&] {
        d.next_state = d.pending_irq_word;
        d.acknowledge_irq();
    };

    // Level 7 is taken once per rise, even with mask 7.
    d.sr = 0x2700;
    // The request word is the level shifted left by 24, plus state 4, so level 7 gives 0x07000004.
    d.set_line_state(7, 1);
    EXPECT_EQ(d.pending_irq_word, 0x07000004u);
    acknowledge();
    EXPECT_EQ(d.pending_irq_word, 0u);
    d.set_line_state(6, 1);
    EXPECT_EQ(d.pending_irq_word, 0u) << "still level 7, no new edge";
    d.set_line_state(7, 0);
    EXPECT_EQ(d.irq_level, 6u);
    d.set_line_state(7, 1);
    EXPECT_EQ(d.pending_irq_word, 0x07000004u) << "a new rise";
    acknowledge();
    d.set_line_state(7, 0);
    d.set_line_state(6, 0);

    // Line 10 is level 7, acknowledged as line 10 until line 7 itself changes.
    m.acknowledged.clear();
    d.set_line_state(10, 1);
    EXPECT_EQ(d.irq_level, 7u);
    EXPECT_EQ(d.line10_flag, 1);
    acknowledge();
    d.set_line_state(10, 0);
    d.set_line_state(7, 1);
    acknowledge();
    EXPECT_EQ(m.acknowledged, (std::vector<int>{10, 7}));
    d.set_line_state(7, 0);

    // Line 8 is ignored; line 0 sets its bit but no level.
    uint32_t lines = d.asserted_lines;
    d.set_line_state(8, 1);
    EXPECT_EQ(d.asserted_lines, lines);
    d.set_line_state(0, 1);
    EXPECT_EQ(d.asserted_lines, lines | 1u);
    EXPECT_EQ(d.irq_level, 0u);
    EXPECT_EQ(d.pending_irq_word, 0u);

    // Level 4 over mask 3 is requested; lowered to 3 the request goes.
    d.sr = 0x2300;
    // SR bits 8 to 10 hold the mask, and a level below 7 has to exceed it: 4 passes mask 3, while
    // 3 does not.
    d.set_line_state(4, 1);
    EXPECT_EQ(d.pending_irq_word, 0x04000004u);
    d.set_line_state(3, 1);
    d.set_line_state(4, 0);
    EXPECT_EQ(d.pending_irq_word, 0u);
}

TEST(M68000Decode, SpotChecksAndIllegalCount) {
    m68000_device d;
    d.start();
    struct spot { uint16_t opcode; uint16_t state; };
    // Covers neighbours that are easily confused: a branch with displacement byte 0 takes the word
    // form, while 0x01 and 0xff both take the byte form. Unusable operand modes (0x003a, 0x00bc)
    // share state 6 with the ILLEGAL opcode 0x4afc.
    static const spot spots[] = {
        {0x0000, 10}, {0x6000, 981}, {0x6001, 982}, {0x4afc, 6}, {0xa123, 8}, {0xf123, 9}, {0xe7f9, 1534},
        {0x6100, 983}, {0x60ff, 982}, {0x003c, 18}, {0x007c, 27}, {0x00b9, 35}, {0x003a, 6}, {0x00bc, 6},
    };
    for (const auto& s : spots) EXPECT_EQ(d.decoded_state(s.opcode), s.state) << std::hex << s.opcode;
    int illegal = 0;
    // The counter is 32 bits wide because a 16-bit one would wrap at 0xffff and never end the
    // loop. Line A opcodes go to state 8 and so do not add to this count.
    for (uint32_t op = 0; op < 0x10000; ++op) illegal += d.decoded_state(uint16_t(op)) == 6;
    EXPECT_EQ(illegal, 11529);
    for (uint32_t op = 0xa000; op < 0xb000; ++op) EXPECT_EQ(d.decoded_state(uint16_t(op)), 8);
}

TEST(M68000Decode, RowsRunInOpcodeOrderAndEachRowOwnsItsPattern) {
    int rows = 0;
    // A row with mask 0 ends the list and is not counted.
    for (const auto* e = m68000_device::decode_list; e->mask != 0; ++e) ++rows;
    EXPECT_EQ(rows, 1527);
    m68000_device d;
    d.start();
    // Rows 0 to 1524 map to states 10 to 1534. The last two rows are left out of this rule.
    for (int i = 0; i < 1525; ++i) {
        const auto& e = m68000_device::decode_list[i];
        EXPECT_EQ(e.state, i + 10);
        if (i) {
            // Equal patterns are allowed, since the word and byte forms of a branch share one and
            // differ in their mask.
            EXPECT_GE(e.pattern, m68000_device::decode_list[i - 1].pattern);
        }
        // The byte branches with displacement 0 belong to the word form before them.
        uint16_t probe = (e.pattern & 0xf000) == 0x6000 && e.mask == 0xff00 ? uint16_t(e.pattern | 1) : e.pattern;
        // A pattern is itself an opcode with its free bits zero, so decoding it must lead back to
        // its own row; another row claiming it would give a different state.
        EXPECT_EQ(d.decoded_state(probe), e.state) << "state " << e.state;
    }
}

// The end of an instruction loads the constant register from the opcode just decoded and
// picks the next state: the constant is that of the opcode's line (the quick value of lines 5
// and E, 8 for 0; the displacement byte of lines 6 and 7 sign-extended; 0x80 for line 4; 0x0f
// for lines 8 and C; 0 for the rest), whatever the next state is.
TEST(M68000Decode, InstructionEndLoadsTheConstantOfEveryOpcode) {
    m68000_device d;
    d.start();
    // Works the value out from the opcode bits, independently of the core: 0x5e40 gives 7, 0x5040
    // gives 8, and 0x6080 gives 0xff80.
    auto constant = [](uint32_t op) -> uint16_t {
        switch (op >> 12) {
        case 0x4: return 0x80;
        case 0x5: case 0xe: return ((op >> 9) & 7) ? (op >> 9) & 7 : 8;
        case 0x6: case 0x7: return (op & 0x80) ? uint16_t(0xff00 | (op & 0xff)) : op & 0xff;
        case 0x8: case 0xc: return 0x0f;
        default: return 0;
        }
    };
    int wrong_constant = 0, wrong_state = 0;
    for (uint32_t op = 0; op < 0x10000; ++op) {
        d.ird = uint16_t(op);
        // No opcode yields 0x5a5a, so a constant that was not loaded counts as wrong. The non-zero
        // resume point below serves the same purpose for its reset to 0.
        d.const_reg = 0x5a5a;
        d.next_state = 0;
        d.sr = 0x2700;
        d.resume_point = 3;
        d.end_instruction();
        // Mismatches are counted and checked once after the loop, which avoids up to 65536
        // separate failure messages.
        wrong_constant += d.const_reg != constant(op);
        wrong_state += d.state_index != d.decoded_state(uint16_t(op)) || d.resume_point != 0;
    }
    EXPECT_EQ(wrong_constant, 0);
    EXPECT_EQ(wrong_state, 0);

    // An interrupt latched or a trace pending takes the next state; the constant still loads.
    struct end_case {
        const char* what;
        uint16_t sr;
        uint32_t next_state;
        uint16_t want_state;
        uint32_t want_next_state;
    };
    // SR 0xa000 has the trace bit 0x8000 set, and state 5 is the trace. In the second row the
    // instruction runs now and 5 is left for its end, which is the situation the last row starts
    // from. In the third row the latched interrupt stays in next_state, so it is not lost while
    // the trace goes first.
    const end_case cases[] = {
        {"interrupt latched", 0x2000, 0x04000004, 4, 0x04000004},
        {"trace on, nothing latched: the instruction, then the trace", 0xa000, 0, 1013, 5},
        {"trace on with an interrupt latched: the trace first", 0xa000, 0x04000004, 5, 0x04000004},
        {"trace on after a trace was scheduled", 0xa000, 5, 5, 5},
    };
    for (const auto& c : cases) {
        d.ird = 0x7085;   // MOVEQ #-123,D0 (state 1013)
        d.const_reg = 0;
        d.sr = c.sr;
        d.next_state = c.next_state;
        d.end_instruction();
        EXPECT_EQ(d.const_reg, 0xff85) << c.what;
        EXPECT_EQ(d.state_index, c.want_state) << c.what;
        EXPECT_EQ(d.next_state, c.want_next_state) << c.what;
    }
}

TEST(M68000Alu, FlagRoutines) {
    struct alu_case {
        const char* what;
        void (m68000_device::*op)(uint32_t, uint32_t);
        uint32_t s, d;
        uint16_t carry_in, sr;
        uint16_t want_result, want_flags;
    };
    // Subtraction is d - s. Flag bits are X 0x10, N 8, Z 4, V 2 and C 1, so 0x19 is X, N and C.
    // Byte routines keep a 16-bit result but judge the flags on the low byte: 0x80 + 0x80 gives
    // 0x0100 with Z set. The high-word routines take their carry from alu_flags, left by the low
    // half, whereas the extended ones take X from SR: 0x1234 - 0x1234 - 1 gives 0xffff.
    static const alu_case cases[] = {
        {"sub8 0-1", &m68000_device::alu_sub8_flags, 1, 0, 0, 0, 0xffff, 0x19},
        {"sub8 5-5", &m68000_device::alu_sub8_flags, 5, 5, 0, 0, 0x0000, 0x04},
        {"sub8 0x80-1", &m68000_device::alu_sub8_flags, 1, 0x80, 0, 0, 0x007f, 0x02},
        {"sub16 0x8000-1", &m68000_device::alu_sub16_flags, 1, 0x8000, 0, 0, 0x7fff, 0x02},
        {"sub16 0-1", &m68000_device::alu_sub16_flags, 1, 0, 0, 0, 0xffff, 0x19},
        {"sub16hi borrow in", &m68000_device::alu_sub16_hi_flags, 0, 0, 1, 0, 0xffff, 0x19},
        {"sub16hi no borrow", &m68000_device::alu_sub16_hi_flags, 1, 3, 0, 0, 0x0002, 0x00},
        {"subx X=1 s=d", &m68000_device::alu_subx16_flags, 0x1234, 0x1234, 0, 0x10, 0xffff, 0x19},
        {"add8 0x80+0x80", &m68000_device::alu_add8_flags, 0x80, 0x80, 0, 0, 0x0100, 0x17},
        {"add8 0x7f+1", &m68000_device::alu_add8_flags, 1, 0x7f, 0, 0, 0x0080, 0x0a},
        {"add16 0xffff+1", &m68000_device::alu_add16_flags, 1, 0xffff, 0, 0, 0x0000, 0x15},
        {"add16hi carry in", &m68000_device::alu_add16_hi_flags, 0, 0, 1, 0, 0x0001, 0x00},
        {"addx X=1", &m68000_device::alu_addx16_flags, 0x7fff, 0, 0, 0x10, 0x8000, 0x0a},
    };
    for (const auto& c : cases) {
        // A new device for each case, because the flags are both input and output and would
        // otherwise leak into the next one.
        m68000_device d;
        d.alu_flags = c.carry_in;
        d.sr = c.sr;
        (d.*c.op)(c.s, c.d);
        EXPECT_EQ(d.alu_result, c.want_result) << c.what;
        EXPECT_EQ(d.alu_flags, c.want_flags) << c.what;
    }
}

TEST(M68000Alu, DivideShiftAndWordShift) {
    m68000_device d;
    d.sr = 0x10;
    d.operand_hi = 0;
    // The argument is the upper word and operand_hi the lower word of a 32-bit value that moves
    // left by one; the results go to alu_result and operand_hi in the same order.
    d.div_shift_in_zero(0x8000);
    EXPECT_EQ(d.alu_result, 0);
    EXPECT_EQ(d.operand_hi, 0);
    EXPECT_EQ(d.alu_flags, 0x15);  // X from SR, Z, C = bit shifted out
    d.sr = 0;
    d.operand_hi = 0x8001;
    d.div_shift_in_one(0x0001);
    EXPECT_EQ(d.alu_result, 0x0003);  // 0x0001:8001 << 1 = 0x0003:0002
    EXPECT_EQ(d.operand_hi, 0x0003);
    EXPECT_EQ(d.alu_flags, 0x00);

    d.sr = 0;
    d.alu_asl16_one_flags(0x4000);
    EXPECT_EQ(d.alu_result, 0x8000);
    EXPECT_EQ(d.alu_flags, 0x0a);
    // X is set here although SR is 0, so it comes from the bit shifted out, unlike in the divide
    // shift. V is set because the sign changed.
    d.alu_asl16_one_flags(0x8000);
    EXPECT_EQ(d.alu_result, 0x0000);
    EXPECT_EQ(d.alu_flags, 0x17);
}

TEST(M68000Alu, RegisterListScans) {
    m68000_device d;
    d.sr = 0x2000;
    d.sp_index = 16;
    // Bit 15 stands for A7, which is returned as the current sp_index, here 16. The scan takes the
    // lowest set bit and clears it, so repeated calls walk the list.
    d.movem_mask = 0x8000;
    d.movem_next_register();
    EXPECT_EQ(d.movem_index, 16u);
    EXPECT_EQ(d.movem_mask, 0);
    d.movem_mask = 0x0110;  // D4 then A0
    d.movem_next_register();
    EXPECT_EQ(d.movem_index, 4u);
    d.movem_next_register();
    EXPECT_EQ(d.movem_index, 8u);
    // The 0 for an empty list is also the index of D0, so the mask has to be tested before the
    // call to tell the two apart.
    d.movem_next_register();
    EXPECT_EQ(d.movem_index, 0u) << "empty list";

    d.sp_index = 15;
    // The predecrement form has the list reversed, so the index is 15 minus the bit number: bit 0
    // gives 15 and bit 15 gives 0, which is D0.
    d.movem_mask = 0x0001;
    d.movem_next_register_predec();
    EXPECT_EQ(d.movem_index, 15u);
    d.movem_mask = 0x8000;
    d.movem_next_register_predec();
    EXPECT_EQ(d.movem_index, 0u);
    d.movem_mask = 0x0080;
    d.movem_next_register_predec();
    EXPECT_EQ(d.movem_index, 8u) << "bit 7 is A0";
    d.movem_next_register_predec();
    EXPECT_EQ(d.movem_index, 15u) << "empty list gives the stack pointer";
}
