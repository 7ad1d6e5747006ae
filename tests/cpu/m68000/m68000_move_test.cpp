// MOVE and MOVEA: cost and bus traffic of every state, the 68EC020 cross-check, and the
// edge cases of flags, byte lanes, interrupts, address errors and the early hand-over.
#include <gtest/gtest.h>

#include <functional>

#include "support/m68000_crosscheck_expect.h"
#include "support/m68000_expect.h"
#include "support/m68000_move_cases.h"
#include "support/m68000_ori_fixture.h"
#include "support/m68000_split_cases.h"

namespace {

constexpr uint32_t at = move_code_at;

struct move_run {
    m68000_test_machine m{small_memory};
    m68000_device& d = m.dev();
};

// Runs the state's full-run handler alone with a budget that lasts.
int32_t run_state_alone(m68000_device& d) {
    call_full_at_start(d, 1000);
    return 1000 - d.cycles_left;
}

}  // namespace

TEST(M68000Move, EveryStateTakesItsCyclesAndAccesses) {
    for (uint16_t s : move_states()) {
        for (bool long_index : {false, true}) {
            move_run r;
            std::mt19937 rng(s);
            auto code = build_move(r.m, rng, s, {long_index, false});
            ASSERT_EQ(r.d.state_index, s);
            r.m.log.clear();
            int32_t used = run_state_alone(r.d);
            EXPECT_EQ(used, move_cycles(code[0])) << "state " << s;
            EXPECT_EQ(int(r.m.log.size()), move_accesses(code[0])) << "state " << s;
            EXPECT_EQ(r.d.resume_point, 0) << "state " << s;
            // The next instruction is ready: its opcode in ird, the word after it in ir.
            uint32_t next = at + 2 * uint32_t(code.size());
            EXPECT_EQ(r.d.pc, next + 2) << "state " << s;
            EXPECT_EQ(r.d.fetch_addr, next + 4) << "state " << s;
            EXPECT_EQ(r.d.ird, r.m.word(next)) << "state " << s;
            EXPECT_EQ(r.d.next_opcode, r.d.ird) << "state " << s;
            EXPECT_EQ(r.d.ir, r.m.word(next + 2)) << "state " << s;
            EXPECT_EQ(r.d.const_reg, 0) << "state " << s;   // ORI.B follows
        }
    }
}

TEST(M68000CrossCheck, MoveAgreesWithThe68EC020) {
    const move_layout l{0x10000, 0x1fff0, 0x4000, 0x7ff0, true};
    int same = 0, address_error = 0;
    for (uint16_t s : move_states()) {
        std::mt19937 rng(0x3100u + s);
        // Every other input a long index, every tenth odd displacements.
        const cross_tally t = expect_cross_agree("state " + std::to_string(s), rng, 50, [&](int i) {
            return move_code(rng, s, l, {(i & 1) != 0, i % 10 == 9});
        });
        same += t.same;
        address_error += t.address_error;
    }
    EXPECT_GT(same, 304 * 40);
    RecordProperty("address_errors", address_error);
}

TEST(M68000Move, SplitRunCoversEveryState) {
    // One case per state, one more on the long-index path of each indexed form and one
    // with odd displacements wherever the form has one.
    EXPECT_GE(split_cases("move").size(), 304u + 2 * 104u);
}

namespace {

// A move at 0x1000 on a 256 KiB machine: SR 0x2710 (X set) unless given, SSP 0x8000,
// USP 0x7000, ORI.B #0,D0 after it.
struct move_fixture {
    m68000_test_machine m{small_memory};
    m68000_device& d = m.dev();
    explicit move_fixture(const std::vector<uint16_t>& code, uint16_t sr = 0x2710) {
        d.regs[15] = 0x7000;
        m.set_status(sr, 0x8000);
        const uint32_t next = m.poke_words(at, code);
        m.poke_words(next, {0x0000, 0x0000, 0x0000, 0x0000});
        m.enter_instruction(at);
    }
    // The state's full-run handler with a budget of `cycles`; the resume handler then
    // finishes the instruction when it stopped.
    void stop_after(int32_t cycles) { call_full_at_start(d, cycles); }
    void resume_for(int32_t cycles) {
        d.cycles_left = cycles;
        if (d.resume_point) call_resume(d);
    }
    void finish() { resume_for(1000); }
    void run() {
        stop_after(1000);
    }
};

}  // namespace

TEST(M68000Move, FlagsAtSizeBoundaries) {
    // Registers start at 0xaaaaaaaa; V and C set before, X set (kept).
    struct c {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t d0;          // D0 after
        uint16_t ccr;         // X N Z V C after
        uint16_t alu_flags, alu_result;
    };
    const c cases[] = {
        {"MOVE.B #0x80,D0", {0x103c, 0x0080}, 0xaaaaaa80, 0x18, 0x18, 0x0080},
        {"MOVE.B #0x100 (high byte ignored),D0", {0x103c, 0x1200}, 0xaaaaaa00, 0x14, 0x14, 0x1200},
        {"MOVE.W #0,D0", {0x303c, 0x0000}, 0xaaaa0000, 0x14, 0x14, 0x0000},
        {"MOVE.W #0x8000,D0", {0x303c, 0x8000}, 0xaaaa8000, 0x18, 0x18, 0x8000},
        {"MOVE.L #0x00010000,D0", {0x203c, 0x0001, 0x0000}, 0x00010000, 0x10, 0x10, 0x0001},
        {"MOVE.L #1,D0: Z of the high word in alu_flags", {0x203c, 0x0000, 0x0001}, 0x00000001, 0x10, 0x14, 0x0000},
        {"MOVE.L #0x80000000,D0", {0x203c, 0x8000, 0x0000}, 0x80000000, 0x18, 0x18, 0x8000},
        {"MOVE.L #0,D0", {0x203c, 0x0000, 0x0000}, 0x00000000, 0x14, 0x14, 0x0000},
    };
    for (const auto& t : cases) {
        move_fixture f(t.code, 0x2713);
        f.d.regs[0] = 0xaaaaaaaa;
        f.run();
        EXPECT_EQ(f.d.regs[0], t.d0) << t.what;
        EXPECT_EQ(f.d.sr, 0x2700 | t.ccr) << t.what;
        EXPECT_EQ(f.d.alu_flags, t.alu_flags) << t.what;
        EXPECT_EQ(f.d.alu_result, t.alu_result) << t.what;
    }
}

TEST(M68000Move, MoveaSignExtendsAndKeepsTheFlags) {
    // MOVEA.W #0x8000,A0; the latches test the high half imm_latch had before.
    move_fixture f({0x307c, 0x8000}, 0x271f);
    f.d.imm_latch = 0x80000000;
    f.run();
    EXPECT_EQ(f.d.regs[8], 0xffff8000u);
    EXPECT_EQ(f.d.sr, 0x271f);
    EXPECT_EQ(f.d.alu_result, 0x8000);
    EXPECT_EQ(f.d.alu_flags, 0x18);
    // MOVEA.L D1,A7 in supervisor mode writes the supervisor stack pointer.
    move_fixture g({0x2e41});
    g.d.regs[1] = 0x12345678;
    g.run();
    EXPECT_EQ(g.d.regs[16], 0x12345678u);
    EXPECT_EQ(g.d.regs[15], 0x7000u);
}

TEST(M68000Move, LongFlagsBetweenTheWrites) {
    // A long from a register: sr holds the low word's N and Z after the second write and
    // the long's only from the final prefetch step; alu_flags ends with the high word's.
    struct stage { int32_t cycles; uint16_t point, ccr; };
    struct c {
        const char* what;
        std::vector<uint16_t> code;
        uint16_t sr;
        uint32_t d1;
        std::vector<stage> stages;   // the first from the full-run handler, then resumes
        uint16_t alu_flags;
    };
    const c cases[] = {
        {"MOVE.L D1,(A0) of 0x8000", {0x2081}, 0x2710, 0x8000, {{8, 4, 0x18}, {1000, 0, 0x10}}, 0x14},
        // Z clear before and D1 = 0: V and C kept and Z still 0 after the first write, the
        // low word's flags after the second, the long's at the end.
        {"MOVE.L D1,(d16,A0) of 0", {0x2141, 0x0010}, 0x2703, 0,
         {{8, 4, 0x03}, {4, 6, 0x04}, {1000, 0, 0x04}}, 0x04},
    };
    for (const auto& t : cases) {
        move_fixture f(t.code, t.sr);
        f.d.regs[1] = t.d1;
        f.d.regs[8] = 0x9000;
        for (size_t i = 0; i < t.stages.size(); ++i) {
            if (i == 0)
                f.stop_after(t.stages[i].cycles);
            else
                f.resume_for(t.stages[i].cycles);
            ASSERT_EQ(f.d.resume_point, t.stages[i].point) << t.what << ", stage " << i;
            EXPECT_EQ(f.d.sr & 0x1f, t.stages[i].ccr) << t.what << ", stage " << i;
        }
        EXPECT_EQ(f.d.alu_flags, t.alu_flags) << t.what;
    }
}

TEST(M68000Move, ByteLanes) {
    // MOVE.B (A1),D0 with A1 odd: lane 0x00ff, the whole bus word kept in alu_result and
    // irc, N and Z from bits 0-7 alone.
    move_fixture f({0x1011});
    f.d.regs[0] = 0x11111111;
    f.d.regs[9] = 0x9001;
    f.m.poke16(0x9000, 0x8000);
    f.run();
    ASSERT_GE(f.m.log.size(), 1u);
    EXPECT_EQ(f.m.log[0].lane_mask, 0x00ff);
    EXPECT_EQ(f.m.log[0].address, 0x9000u);
    EXPECT_EQ(f.d.regs[0], 0x11111100u);
    EXPECT_EQ(f.d.alu_result, 0x8000);
    EXPECT_EQ(f.d.sr & 0x0f, 0x04);

    // MOVE.B D1,(A0): the byte in both halves, the lane of the address; no address error.
    for (uint32_t a0 : {0x9000u, 0x9001u}) {
        move_fixture g({0x1081});
        g.d.regs[1] = 0x12345678;
        g.d.regs[8] = a0;
        g.run();
        ASSERT_GE(g.m.log.size(), 1u);
        EXPECT_TRUE(g.m.log[0].write);
        EXPECT_EQ(g.m.log[0].address, 0x9000u);
        EXPECT_EQ(g.m.log[0].data, 0x7878);
        EXPECT_EQ(g.m.log[0].lane_mask, a0 & 1 ? 0x00ff : 0xff00);
        EXPECT_EQ(g.m.byte(a0), 0x78);
        EXPECT_EQ(g.m.byte(a0 ^ 1), 0x00);
        EXPECT_NE(g.d.state_index, 2);
    }

    // (A7)+ and -(A7) step a byte by 2, other address registers by 1, in either direction;
    // A7 is the supervisor stack pointer here.
    struct step { uint16_t opcode; unsigned reg; uint32_t before, after; };
    for (auto t : {step{0x101f, 16, 0x8000, 0x8002}, step{0x1027, 16, 0x8000, 0x7ffe},
                   step{0x101e, 14, 0x9000, 0x9001}, step{0x1026, 14, 0x9000, 0x8fff},
                   step{0x1ec0, 16, 0x8000, 0x8002}, step{0x1f00, 16, 0x8000, 0x7ffe},
                   step{0x1cc0, 14, 0x9000, 0x9001}, step{0x1d00, 14, 0x9000, 0x8fff}}) {
        move_fixture g({t.opcode});
        g.d.regs[t.reg] = t.before;
        g.run();
        EXPECT_EQ(g.d.regs[t.reg], t.after) << std::hex << t.opcode;
        EXPECT_EQ(g.d.regs[15], 0x7000u) << std::hex << t.opcode;
    }
}

TEST(M68000Move, IndexAndRegisterScan) {
    // MOVE.W (0,A0,D1.W),D0 with D1 = 0x18000 adds -32768; with D1.L all of it.
    for (bool long_index : {false, true}) {
        move_fixture f({0x3030, uint16_t(long_index ? 0x1800 : 0x1000)});
        f.d.regs[1] = 0x00018000;
        f.d.regs[8] = 0x10000;
        f.d.movem_mask = 0x8001;
        f.run();
        ASSERT_GE(f.m.log.size(), 2u);
        EXPECT_EQ(f.m.log[1].address, long_index ? 0x28000u : 0x8000u);
        EXPECT_EQ(f.d.aux_flag, long_index ? 0x800u : 0u);
        EXPECT_EQ(f.d.movem_mask, 0x8000);
        EXPECT_EQ(f.d.movem_index, 0u);
    }
    // Index field 15 is the active stack pointer; a mask of 0x8000 scans to sp_index.
    move_fixture g({0x3030, 0xf800});
    g.d.regs[8] = 0x9000;
    g.d.movem_mask = 0x8000;
    g.run();
    EXPECT_EQ(g.m.log[1].address, 0x11000u);
    EXPECT_EQ(g.d.movem_index, 16u);
    EXPECT_EQ(g.d.movem_mask, 0);
    // The displacement latch: d8 = 0x80 gives 8, 0 gives 4, X never included.
    for (auto [d8, flags] : {std::pair{0x80, 0x08}, std::pair{0x00, 0x04}}) {
        move_fixture h({0x3030, uint16_t(0x1000 | d8)}, 0x2710);
        h.d.regs[8] = 0x9000;
        h.stop_after(6);
        ASSERT_EQ(h.d.resume_point, 2);
        EXPECT_EQ(h.d.alu_flags, flags);
    }
}

TEST(M68000Move, InterruptSampledAtTheGivenStep) {
    // Level 6 over mask 5, raised while the move is stopped at a point: taken after this
    // instruction when the step that samples it is still to come.
    struct c {
        const char* what;
        std::vector<uint16_t> code;
        int32_t budget;   // stops the move at point budget / 4 * 2 (no internal steps)
        bool taken;
    };
    const c cases[] = {
        {"MOVE.W (A0),D0 at its read", {0x3010}, 4, true},
        {"MOVE.W (A0),D0 at the final prefetch", {0x3010}, 8, false},
        {"MOVE.W D0,-(A0) at the prefetch before the write", {0x3100}, 4, true},
        {"MOVE.W D0,-(A0) at the write", {0x3100}, 8, false},
        {"MOVE.W D0,(xxx).W at its fetch", {0x31c0, 0x4000}, 4, true},
        {"MOVE.W D0,(xxx).W at the write (sampled again before the final prefetch)", {0x31c0, 0x4000}, 8, true},
        {"MOVE.W D0,(xxx).W at the final prefetch", {0x31c0, 0x4000}, 12, false},
        {"MOVE.L D0,(xxx).L at the write of the low word", {0x23c0, 0x0000, 0x4000}, 16, true},
    };
    for (const auto& t : cases) {
        move_fixture f(t.code, 0x2500);
        split_vectors(f.m);
        f.d.regs[8] = 0x9000;
        f.stop_after(t.budget);
        ASSERT_EQ(f.d.resume_point, t.budget / 2) << t.what;
        f.d.set_line_state(6, 1);
        f.finish();
        EXPECT_EQ(f.d.state_index, t.taken ? 4 : 10) << t.what;
    }
    // A pending trace wins over the interrupt.
    move_fixture g({0x3010}, 0x2500);
    g.d.regs[8] = 0x9000;
    g.d.next_state = 5;
    g.d.set_line_state(6, 1);
    g.run();
    EXPECT_EQ(g.d.state_index, 5);
}

namespace {

// Runs the address-error state after a move left for it; the frame's words from the new SSP.
struct fault_frame { uint16_t status; uint32_t address; uint16_t ir, sr; uint32_t pc; };
fault_frame take_fault(move_fixture& f) {
    EXPECT_EQ(f.d.state_index, 2);
    f.m.run(50);
    uint32_t s = f.d.regs[16];
    return {f.m.word(s), f.m.lng(s + 2), f.m.word(s + 6), f.m.word(s + 8), f.m.lng(s + 10)};
}

}  // namespace

TEST(M68000Move, AddressErrors) {
    // Runs the move from D1 and A0 with a budget that lasts until it leaves for state 2.
    auto start = [](move_fixture& f, uint32_t d1, uint32_t a0) {
        split_vectors(f.m);
        f.d.regs[1] = d1;
        f.d.regs[8] = a0;
        f.stop_after(100);
    };
    // MOVE.W D1,(A0) with A0 odd: the word written at A0 - 1, sr with D1's flags, then
    // the frame: data write (1) in supervisor mode (4), the prefetch address as PC.
    {
        move_fixture f({0x3081}, 0x2703);
        start(f, 0xabcd8421, 0x9001);
        ASSERT_EQ(f.m.log.size(), 1u);
        EXPECT_EQ(f.m.log[0].address, 0x9000u);
        EXPECT_EQ(f.m.log[0].lane_mask, 0xffff);
        EXPECT_EQ(f.m.word(0x9000), 0x8421);
        EXPECT_EQ(f.d.cycles_left, 100 - 8);
        fault_frame fr = take_fault(f);
        EXPECT_EQ(fr.status, 0x3085);
        EXPECT_EQ(fr.address, 0x9001u);
        EXPECT_EQ(fr.ir, 0x3081);
        EXPECT_EQ(fr.sr, 0x2708);
        EXPECT_EQ(fr.pc, at + 4);
    }
    // MOVE.L D1,(A0) with A0 odd: only the high word, sr untouched, operand = high word.
    {
        move_fixture f({0x2081}, 0x2703);
        start(f, 0xabcd8421, 0x9001);
        ASSERT_EQ(f.m.log.size(), 1u);
        EXPECT_EQ(f.m.word(0x9000), 0xabcd);
        EXPECT_EQ(f.d.operand, 0xabcd);
        EXPECT_EQ(f.d.sr, 0x2703);
        EXPECT_EQ(take_fault(f).pc, at + 4);
    }
    // Source registers: (An)+ word stepped before the read, long not; -(An) word stepped,
    // with pc already at the address fetch_addr held at entry.
    struct c { uint16_t opcode; uint32_t a0_after, pc; };
    for (auto t : {c{0x3218, 0x9003, at + 2}, c{0x2218, 0x9001, at + 2}, c{0x3220, 0x8fff, at + 4}}) {
        move_fixture f({t.opcode});
        start(f, 0, 0x9001);
        EXPECT_EQ(f.d.regs[8], t.a0_after) << std::hex << t.opcode;
        fault_frame fr = take_fault(f);
        EXPECT_EQ(fr.status, 0x15 | (t.opcode & 0xffe0)) << std::hex << t.opcode;
        EXPECT_EQ(fr.pc, t.pc) << std::hex << t.opcode;
    }
    // MOVE.B D1,D0 with an odd prefetch address: D0 and the flags written first.
    {
        move_fixture f({0x1001}, 0x2700);
        split_vectors(f.m);
        f.d.regs[1] = 0x80;
        f.d.fetch_addr = 0x1005;
        f.stop_after(100);
        EXPECT_EQ(f.d.regs[0] & 0xff, 0x80u);
        EXPECT_EQ(f.d.sr, 0x2708);
        EXPECT_EQ(f.d.cycles_left, 100 - 8);
        // ird already holds the next opcode (ORI.B, 0x0000) at the final prefetch.
        EXPECT_EQ(take_fault(f).status, 0x0016);
    }
    // A stop at the faulting access leaves the test to the resume handler.
    {
        move_fixture f({0x3081});
        split_vectors(f.m);
        f.d.regs[8] = 0x9001;
        f.stop_after(4);
        EXPECT_EQ(f.d.resume_point, 2);
        EXPECT_EQ(f.d.state_index, 449 + 4);
        f.resume_for(10);
        EXPECT_EQ(f.d.state_index, 2);
        EXPECT_EQ(f.d.cycles_left, 10 - 4);
    }
}

TEST(M68000Move, EarlyHandOverAfterResetAndInterrupt) {
    // The first instruction after reset and the first of an interrupt handler are moves
    // that take the next opcode over before their write: they find their own opcode in
    // next_opcode, so const_reg and the decode stay right.
    {
        m68000_test_machine m(small_memory);
        m68000_device& d = m.dev();
        m.poke32(0, 0x00008000);
        m.poke32(4, 0x00000400);
        m.poke_words(0x400, {0x31c0, 0x4000, 0x0000, 0x0000, 0x0000});
        d.regs[0] = 0x1234;
        d.reset();
        run_exactly(m, 34);
        ASSERT_EQ(d.state_index, 453 + 12 * 5);   // move_w_d_aw
        EXPECT_EQ(d.next_opcode, d.ird);
        m.run(8);   // fetch, write
        ASSERT_EQ(d.resume_point, 4);
        EXPECT_EQ(d.ird, 0x31c0);
        EXPECT_EQ(m.word(0x4000), 0x1234);
        m.run(4);
        EXPECT_EQ(d.resume_point, 6);
        EXPECT_EQ(d.const_reg, 0);
        EXPECT_EQ(d.ird, 0x0000);
    }
    {
        move_fixture f({0x0000, 0x0000}, 0x2500);
        split_vectors(f.m);
        f.m.poke_words(0x3000, {0x33c0, 0x0000, 0x4000, 0x0000, 0x0000});   // MOVE.W D0,(xxx).L
        f.d.regs[0] = 0x5678;
        f.d.set_line_state(6, 1);
        run_exactly(f.m, 8 + 44);   // ORI.B, then the interrupt
        ASSERT_EQ(f.d.state_index, 525);   // move_w_d_al
        EXPECT_EQ(f.d.next_opcode, f.d.ird);
        f.m.run(16);
        EXPECT_EQ(f.m.word(0x4000), 0x5678);
        EXPECT_EQ(f.d.ird, 0x0000);
        EXPECT_EQ(f.d.pc, 0x3008u);
    }
}

TEST(M68000Move, LatchesLeftAtTheStops) {
    // Each form stopped after `cycles` (or run through with 1000); A0 = 0x9000, A1 = 0x9100
    // holding 0x8421, D1 = 0x12345678, D3 = 0xcafe005a, imm_latch 0xabcd0000, bit_number
    // 0x77, const_reg 0x55 after the instruction was entered.
    struct c {
        const char* what;
        std::vector<uint16_t> code;
        int32_t cycles;
        std::function<void(const m68000_device&)> check;
    };
    const c cases[] = {
        {"MOVE.B #imm,D0: the whole immediate word in imm_latch and addr_temp", {0x103c, 0x1280}, 1000,
         [](const m68000_device& d) {
             EXPECT_EQ(d.imm_latch, 0xabcd1280u);
             EXPECT_EQ(d.addr_temp, 0xabcd1280u);
             EXPECT_EQ(d.regs[0] & 0xff, 0x80u);
             EXPECT_EQ(d.bit_number, 0x77);
         }},
        {"MOVE.W (A1),D3 latches D3's low byte", {0x3611}, 1000,
         [](const m68000_device& d) { EXPECT_EQ(d.bit_number, 0x5a); }},
        {"MOVE.W (A1),(A0) latches 0", {0x3091}, 1000,
         [](const m68000_device& d) { EXPECT_EQ(d.bit_number, 0); }},
        {"MOVE.L (A1),D3 latches nothing", {0x2611}, 1000,
         [](const m68000_device& d) { EXPECT_EQ(d.bit_number, 0x77); }},
        {"MOVE.L (xxx).W,D3 latches D3's low byte", {0x2638, 0x9100}, 1000,
         [](const m68000_device& d) { EXPECT_EQ(d.bit_number, 0x5a); }},
        {"MOVE.W D1,(d16,A0) at its final prefetch: const_reg untouched, irc the displacement",
         {0x3141, 0x0010}, 12,
         [](const m68000_device& d) {
             EXPECT_EQ(d.resume_point, 6);
             EXPECT_EQ(d.const_reg, 0x55);
             EXPECT_EQ(d.irc, 0x0010);
         }},
        {"MOVE.W (A1),(d16,A0) at its final prefetch: const_reg from the MOVE, irc the operand",
         {0x3151, 0x0010}, 16,
         [](const m68000_device& d) {
             EXPECT_EQ(d.resume_point, 8);
             EXPECT_EQ(d.const_reg, 0);
             EXPECT_EQ(d.irc, 0x8421);
             EXPECT_EQ(d.ird, 0x0000);
         }},
        {"MOVE.W (A1),(xxx).L at the opcode fetch: the low address word in movem_mask and const_reg",
         {0x33d1, 0x0000, 0x9200}, 16,
         [](const m68000_device& d) {
             EXPECT_EQ(d.resume_point, 8);
             EXPECT_EQ(d.movem_mask, 0x9200);
             EXPECT_EQ(d.const_reg, 0x9200);
         }},
        {"MOVE.W D1,-(A0) at its prefetch: A0 not yet lowered, the prefetched word in data_in only",
         {0x3101}, 4,
         [](const m68000_device& d) {
             EXPECT_EQ(d.resume_point, 2);
             EXPECT_EQ(d.regs[8], 0x9000u);
             EXPECT_EQ(d.fetch_addr, 0x8ffeu);
             EXPECT_EQ(d.pc, at + 4);
             EXPECT_EQ(d.ir, 0x0000);
             EXPECT_EQ(d.ird, 0x3101);
             EXPECT_EQ(d.sr & 0x1f, 0x10);
         }},
        {"MOVEA.W (A1),A2 leaves the latches of the source's pass", {0x3451}, 1000,
         [](const m68000_device& d) {
             EXPECT_EQ(d.regs[10], 0xffff8421u);
             EXPECT_EQ(d.alu_result, 0x0000);
             EXPECT_EQ(d.alu_flags, 0x14);
         }},
        {"MOVE.L D1,(d8,A0,D3.W) at its fetch: the displacement in the latches", {0x2181, 0x30fe}, 6,
         [](const m68000_device& d) {
             EXPECT_EQ(d.resume_point, 2);
             EXPECT_EQ(d.alu_result, 0xfffe);
             EXPECT_EQ(d.alu_flags, 0x08);
             EXPECT_EQ(d.fetch_addr, 0x9000u + 0x5a - 2);
             EXPECT_EQ(d.aux_flag, 0u);
         }},
        {"MOVE.B (A0)+,(4,A0) addresses the destination from the stepped A0", {0x1158, 0x0004}, 1000,
         [](const m68000_device& d) {
             EXPECT_EQ(d.regs[8], 0x9001u);
             EXPECT_EQ(d.bus_addr, at + 6);
         }},
    };
    for (const auto& t : cases) {
        move_fixture f(t.code);
        f.d.regs[8] = 0x9000;
        f.d.regs[9] = 0x9100;
        f.d.regs[1] = 0x12345678;
        f.d.regs[3] = 0xcafe005a;
        f.m.poke16(0x9100, 0x8421);
        f.d.imm_latch = 0xabcd0000;
        f.d.bit_number = 0x77;
        f.d.const_reg = 0x55;
        f.stop_after(t.cycles);
        SCOPED_TRACE(t.what);
        t.check(f.d);
    }
}

TEST(M68000Move, TraceBitSeenByTheEarlyHandOver) {
    // T set with no trace armed at entry: the forms that make a trace test after their
    // write go to the trace state at once; the others arm it for the next instruction.
    struct c { const char* what; std::vector<uint16_t> code; uint16_t state; uint32_t next_state; };
    const c cases[] = {
        {"MOVE.W D0,(xxx).L", {0x33c0, 0x0000, 0x4000}, 5, 5},
        {"MOVE.W D0,(xxx).W", {0x31c0, 0x4000}, 5, 5},
        {"MOVE.W (A1),(xxx).L", {0x33d1, 0x0000, 0x4000}, 10, 5},
        {"MOVE.W (A1),(d16,A0)", {0x3151, 0x0010}, 5, 5},
        {"MOVE.W D0,(d16,A0)", {0x3140, 0x0010}, 10, 5},
        {"MOVE.W D0,(A0)", {0x3080}, 10, 5},
    };
    for (const auto& t : cases) {
        move_fixture f(t.code, 0xa700);
        f.d.regs[8] = 0x9000;
        f.d.regs[9] = 0x9100;
        f.run();
        EXPECT_EQ(f.d.state_index, t.state) << t.what;
        EXPECT_EQ(f.d.next_state, t.next_state) << t.what;
    }
}

// The moves that hand the next opcode over before their last write expect this MOVE's own
// opcode in next_opcode. A record loaded at a resume point before that hand-over may hold
// another; the move goes on to its end, in every build, and the mismatch is counted instead of
// ending the program. Records the device saved itself never make one.
TEST(M68000Move, EarlyHandOverTakesALoadedOpcodeWithoutStopping) {
    struct c {
        const char* what;
        std::vector<uint16_t> code;
    };
    const c cases[] = {
        {"MOVE.W (A1),(d16,A0)", {0x3151, 0x0010}},
        {"MOVE.L (A1),(d16,A0)", {0x2151, 0x0010}},
        {"MOVE.B (A1),(xxx).W", {0x11d1, 0x9200}},
    };
    constexpr size_t next_opcode_at = 134;   // 17 registers, 12 longs, then 7 words before it
    constexpr uint16_t loaded = 0x4e71;      // NOP, in place of the ORI.B that follows
    for (const c& t : cases) {
        int mismatched_stops = 0;
        for (int32_t stop = 1; stop < 40; ++stop) {
            for (bool patch : {false, true}) {
                move_fixture f(t.code);
                f.d.regs[9] = 0x9000;
                f.d.regs[8] = 0x9100;
                f.stop_after(stop);
                if (f.d.resume_point == 0) break;
                if (patch) {
                    state_writer w;
                    f.d.save_state(w);
                    ASSERT_EQ(w.bytes[next_opcode_at] | w.bytes[next_opcode_at + 1] << 8, f.d.next_opcode) << t.what;
                    w.bytes[next_opcode_at] = uint8_t(loaded);
                    w.bytes[next_opcode_at + 1] = uint8_t(loaded >> 8);
                    state_reader r(w.bytes.data(), w.bytes.size());
                    ASSERT_TRUE(f.d.load_state(r)) << t.what << ", stop " << stop;
                }
                f.finish();
                const std::string where = std::string(t.what) + ", stop " + std::to_string(stop);
                // The move ends with its final prefetch: the ORI.B after it is next.
                ASSERT_EQ(f.d.resume_point, 0) << where;
                EXPECT_EQ(f.d.ird, 0x0000) << where;
                EXPECT_EQ(f.d.pc, at + 2 * uint32_t(t.code.size()) + 2) << where;
                if (f.d.handover_mismatches == 0) continue;   // past the hand-over already, or not patched
                EXPECT_TRUE(patch) << where;
                EXPECT_EQ(f.d.handover_mismatches, 1u) << where;
                ++mismatched_stops;
            }
        }
        EXPECT_GT(mismatched_stops, 0) << t.what << ": no stop lies before the hand-over";
    }
}
