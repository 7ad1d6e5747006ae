// ADDQ, SUBQ, Scc, DBcc, Bcc, BRA, BSR and MOVEQ: results and flags at size boundaries,
// byte lanes, what each path leaves in the latches, where a stop lands, the address-error
// frame of an odd access and where an interrupt is sampled.
#include <gtest/gtest.h>

#include "support/m68000_conditions.h"
#include "support/m68000_expect.h"
#include "support/m68000_ori_fixture.h"
#include "support/m68000_split_cases.h"

namespace {

constexpr uint32_t at = one_instruction::at;   // P = at + 2 below

// One instruction at 0x1000 with zero memory (ORI.B #0,D0) after it, supervisor mode,
// SSP 0x8000.
struct one : one_instruction {
    explicit one(std::initializer_list<uint16_t> words, uint16_t sr = 0x2700) : one_instruction(words, sr) {}
    // Runs until the access with index `cut` (0-based) has been made, then stops there.
    void stop_after(int cut) {
        m.enter_instruction(at);
        m.cut_after_access = cut;
        m.run(100);
        m.cut_after_access = -1;
    }
};

uint16_t quick(bool sub, unsigned q, unsigned size, unsigned mode, unsigned reg) {
    return uint16_t(0x5000 | (sub ? 0x100 : 0) | (q & 7) << 9 | size << 6 | mode << 3 | reg);
}

}  // namespace

TEST(M68000Quick, DataRegisterFlagsAtSizeBoundaries) {
    struct c { bool sub; unsigned q, size; uint32_t before, after; uint16_t ccr; int cycles; };
    static const c cases[] = {
        {false, 1, 0, 0x123456ff, 0x12345600, 0x15, 4},  // carry out of the byte; bits 8-31 kept
        {true, 1, 0, 0x00000080, 0x0000007f, 0x02, 4},   // 0x80 - 1 overflows
        {true, 2, 0, 0x00000001, 0x000000ff, 0x19, 4},   // borrow: X N C
        {false, 0, 1, 0xaaaafff8, 0xaaaa0000, 0x15, 4},  // data 0 adds 8
        {false, 7, 1, 0x00007ffc, 0x00008003, 0x0a, 4},  // word overflow
        {false, 1, 2, 0xffffffff, 0x00000000, 0x15, 8},  // Z over both words
        {false, 1, 2, 0x0000ffff, 0x00010000, 0x00, 8},  // the low word's Z does not survive
        {false, 1, 2, 0x7fffffff, 0x80000000, 0x0a, 8},
        {true, 1, 2, 0x00010000, 0x0000ffff, 0x00, 8},   // the borrow crosses into the high word
        {true, 1, 2, 0x00000000, 0xffffffff, 0x19, 8},
        {true, 0, 2, 0x80000007, 0x7fffffff, 0x02, 8},
    };
    for (const auto& k : cases) {
        one t({quick(k.sub, k.q, k.size, 0, 4)}, 0x2700);
        t.d.regs[4] = k.before;
        t.go(k.cycles);
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << quick(k.sub, k.q, k.size, 0, 4) << " on " << k.before);
        EXPECT_EQ(t.d.regs[4], k.after);
        EXPECT_EQ(t.d.sr, 0x2700 | k.ccr);
        EXPECT_EQ(t.d.pc, at + 4);
        EXPECT_EQ(t.d.fetch_addr, at + 6);
    }
}

TEST(M68000Quick, AddressRegisterTakesTheWholeRegisterAndNoFlags) {
    struct c { bool sub; unsigned size; uint32_t before, after; };
    static const c cases[] = {
        {true, 1, 0x00010000, 0x0000ffff},
        {false, 1, 0x0000ffff, 0x00010000},
        {false, 2, 0x0000ffff, 0x00010000},
        {true, 2, 0x00000000, 0xffffffff},
    };
    for (const auto& k : cases) {
        one t({quick(k.sub, 1, k.size, 1, 3)}, 0x271f);
        t.d.regs[11] = k.before;
        t.go(8);
        EXPECT_EQ(t.d.regs[11], k.after) << std::hex << k.before;
        EXPECT_EQ(t.d.sr, 0x271f) << "SR untouched";
    }
    // A7 is the active stack pointer.
    one s({quick(true, 4, 1, 1, 7)}, 0x2700);
    s.go(8);
    EXPECT_EQ(s.d.regs[16], 0x7ffcu);
}

TEST(M68000Quick, LongDataRegisterStoppedBetweenItsHalves) {
    // ADDQ.L #1,D0 on 0xffff: at the stop SR shows the low word's flags (Z, C, X) and D0 its
    // new low word; the high step then clears Z.
    one t({quick(false, 1, 2, 0, 0)}, 0x2700);
    t.d.regs[0] = 0x0000ffff;
    t.m.enter_instruction(at);
    t.m.run(4);
    EXPECT_EQ(t.d.resume_point, 2);
    EXPECT_EQ(t.d.sr & 0x1f, 0x15);
    EXPECT_EQ(t.d.regs[0], 0x00000000u);
    ASSERT_TRUE(t.m.reload());
    m68000_device& d = t.m.dev();
    d.cycles_left = 4;
    call_resume(d);
    EXPECT_EQ(d.cycles_left, 0);
    EXPECT_EQ(d.regs[0], 0x00010000u);
    EXPECT_EQ(d.sr & 0x1f, 0x00);
}

TEST(M68000Quick, MemoryAccessOrderLanesAndSteps) {
    struct c {
        const char* what;
        uint16_t opcode;
        int reg;
        uint32_t areg, areg_after;
        std::vector<bus_event> want;   // the data accesses, in order among the program reads
        int cycles;
    };
    const std::vector<c> cases = {
        {"ADDQ.B #1,(A0) even", quick(false, 1, 0, 2, 0), 8, 0x3000, 0x3000,
         {{false, 0x3000, 0x7f80, 0xff00, 0x11}, {true, 0x3000, 0x8080, 0xff00, 0x01}}, 12},
        {"ADDQ.B #1,(A0) odd: the whole word read, the byte in both halves", quick(false, 1, 0, 2, 0), 8, 0x3001,
         0x3001, {{false, 0x3000, 0x7f80, 0x00ff, 0x11}, {true, 0x3000, 0x8181, 0x00ff, 0x01}}, 12},
        {"SUBQ.B #1,(A7)+ steps A7 by 2", quick(true, 1, 0, 3, 7), 16, 0x3000, 0x3002,
         {{false, 0x3000, 0x7f80, 0xff00, 0x11}, {true, 0x3000, 0x7e7e, 0xff00, 0x01}}, 12},
        {"SUBQ.B #1,-(A3) steps A3 by 1", quick(true, 1, 0, 4, 3), 11, 0x3002, 0x3001,
         {{false, 0x3000, 0x7f80, 0x00ff, 0x11}, {true, 0x3000, 0x7f7f, 0x00ff, 0x01}}, 14},
        {"ADDQ.L #1,-(A0): high word read first, low word written first", quick(false, 1, 2, 4, 0), 8, 0x3004,
         0x3000,
         {{false, 0x3000, 0x7f80, 0xffff, 0x11}, {false, 0x3002, 0xffff, 0xffff, 0x11},
          {true, 0x3002, 0x0000, 0xffff, 0x01}, {true, 0x3000, 0x7f81, 0xffff, 0x01}}, 22},
    };
    for (const auto& k : cases) {
        one t({k.opcode});
        t.m.poke32(0x3000, 0x7f80ffff);
        t.d.regs[k.reg] = k.areg;
        t.go(k.cycles);
        SCOPED_TRACE(k.what);
        EXPECT_EQ(t.d.regs[k.reg], k.areg_after);
        std::vector<bus_event> data;
        for (const auto& e : t.m.log)
            if (e.kind != 0x12) data.push_back(e);
        ASSERT_EQ(data.size(), k.want.size());
        for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(describe(data[i]), describe(k.want[i])) << "access " << i;
    }
}

TEST(M68000Quick, OddWordOperandTakesTheAddressErrorWithItsFrame) {
    // ADDQ.W #1,(A0)+ at an odd address: the read is made at the even address below, 4 more
    // cycles, then the address-error state; A0 is already stepped, memory unchanged.
    one t({quick(false, 1, 1, 3, 0)}, 0x2704);
    split_vectors(t.m);
    t.d.regs[8] = 0x3001;
    t.m.poke16(0x3000, 0x1234);
    t.go(4 + 4 + 50);
    const uint16_t opcode = quick(false, 1, 1, 3, 0);
    EXPECT_EQ(t.d.regs[8], 0x3003u);
    EXPECT_EQ(t.m.word(0x3000), 0x1234);
    EXPECT_EQ(t.d.regs[16], 0x8000u - 14);
    // The status word: the opcode's upper bits, a data read, supervisor.
    expect_fault_frame(t.m, uint16_t((opcode & 0xffe0) | 0x11 | 0x04), 0x3001, opcode, 0x2704, at + 2);
    EXPECT_EQ(t.d.pc, 0x3002u) << "at the handler";
}

TEST(M68000Quick, IndexedFormStopsAtItsLongIndexPoint) {
    struct c { uint16_t opcode; uint16_t ext; uint16_t want; };
    static const c cases[] = {
        {quick(false, 1, 1, 6, 0), 0x1804, 10}, {quick(false, 1, 1, 6, 0), 0x1004, 2},
        {quick(false, 1, 2, 6, 0), 0x1804, 14}, {quick(false, 1, 2, 6, 0), 0x1004, 2},
    };
    for (const auto& k : cases) {
        one t({k.opcode, k.ext});
        t.d.regs[8] = 0x3000;
        t.stop_after(0);
        EXPECT_EQ(t.d.resume_point, k.want) << std::hex << k.opcode << " " << k.ext;
        EXPECT_EQ(t.d.movem_mask, 0) << "the register scan comes after the stop";
    }
}

TEST(M68000Scc, EveryConditionOnEveryCcr) {
    for (unsigned cc = 0; cc < 16; ++cc) {
        for (uint16_t ccr = 0; ccr < 32; ++ccr) {
            const bool holds = condition_holds(cc, ccr);
            one t({uint16_t(0x50c3 | cc << 8)}, uint16_t(0x2700 | ccr));   // Scc D3
            t.d.regs[3] = 0x12345678;
            t.d.alu_flags = uint16_t(~ccr & 0x1f);   // the test reads SR, not these
            t.go(holds ? 6 : 4);
            SCOPED_TRACE(testing::Message() << "condition " << cc << " CCR " << ccr);
            EXPECT_EQ(t.d.regs[3], holds ? 0x123456ffu : 0x12345600u);
            EXPECT_EQ(t.d.sr, 0x2700 | ccr) << "SR untouched";
            // The test's value: the flag itself for cs, vs, eq and mi.
            uint32_t value = holds ? 1 : 0;
            if (holds && (cc == 5 || cc == 7 || cc == 9 || cc == 11)) value = cc == 5 ? 1 : cc == 7 ? 4 : cc == 9 ? 2 : 8;
            EXPECT_EQ(t.d.aux_flag, value);
            EXPECT_EQ(t.d.alu_flags, (ccr & 0x10) | (holds ? 0x08 : 0x04));
            EXPECT_EQ(t.d.alu_result, holds ? 0x00ff : 0x0000);
        }
    }
}

TEST(M68000Branch, EveryConditionOnEveryCcr) {
    // Bcc.B +16 and DBcc D0 (counter 5) under each CCR, alu_flags holding the opposite.
    for (unsigned cc = 0; cc < 16; ++cc) {
        for (uint16_t ccr = 0; ccr < 32; ++ccr) {
            const bool holds = condition_holds(cc, ccr);
            SCOPED_TRACE(testing::Message() << "condition " << cc << " CCR " << ccr);
            if (cc >= 2) {
                one b({uint16_t(0x6010 | cc << 8)}, uint16_t(0x2700 | ccr));
                b.d.alu_flags = uint16_t(~ccr & 0x1f);
                b.go(holds ? 10 : 8);
                EXPECT_EQ(b.d.pc, holds ? at + 2 + 16 + 2 : at + 4);
            }
            one d({uint16_t(0x50c8 | cc << 8), 0x0010}, uint16_t(0x2700 | ccr));
            d.d.alu_flags = uint16_t(~ccr & 0x1f);
            d.d.regs[0] = 5;
            d.go(holds ? 12 : 10);
            EXPECT_EQ(d.d.regs[0], holds ? 5u : 4u);
            EXPECT_EQ(d.d.pc, holds ? at + 6 : at + 2 + 16 + 2);
        }
    }
}

TEST(M68000Scc, MemoryPathsPointsAndRegisterScan) {
    // SEQ (A0), (d16,A0), (d8,A0,D1.W), abs.L with Z set (holds) and clear (fails): the byte
    // is read, then written after the final prefetch; the stop at the final prefetch names
    // the path; the failing path steps the MOVEM scan once more than the holding one.
    struct c { const char* what; std::vector<uint16_t> words; uint16_t hold_point, fail_point; int cycles; int scans; };
    const std::vector<c> cases = {
        {"(A0)", {0x57d0}, 8, 4, 12, 0},
        {"(d16,A0)", {0x57e8, 0x0000}, 10, 6, 16, 0},
        {"(d8,A0,D1.W)", {0x57f0, 0x1000}, 10, 6, 18, 1},
        {"abs.L", {0x57f9, 0x0000, 0x3001}, 12, 8, 20, 0},
    };
    for (const auto& k : cases) {
        for (bool holds : {true, false}) {
            SCOPED_TRACE(testing::Message() << k.what << (holds ? " holds" : " fails"));
            one t({}, uint16_t(holds ? 0x2704 : 0x2700));
            t.m.poke_words(at, k.words);
            t.d.regs[8] = 0x3001;
            t.d.regs[1] = 0;
            t.d.movem_mask = 0x0006;
            t.m.poke16(0x3000, 0xaa55);
            t.go(k.cycles);
            EXPECT_EQ(t.m.word(0x3000), holds ? 0xaaff : 0xaa00) << "odd byte: the low lane";
            int scans = k.scans + (holds ? 0 : 1);
            EXPECT_EQ(t.d.movem_mask, scans == 0 ? 0x0006 : scans == 1 ? 0x0004 : 0x0000);
            const bus_event& w = t.m.log.back();
            EXPECT_TRUE(w.write);
            EXPECT_EQ(w.data, holds ? 0xffff : 0x0000);
            EXPECT_EQ(w.lane_mask, 0x00ff);

            one s({}, uint16_t(holds ? 0x2704 : 0x2700));
            s.m.poke_words(at, k.words);
            s.d.regs[8] = 0x3001;
            s.stop_after(int(s.m.log.size()) + int(k.words.size()));   // the final prefetch
            EXPECT_EQ(s.d.resume_point, holds ? k.hold_point : k.fail_point);
        }
    }
}

TEST(M68000DBcc, CounterBranchAndRunOut) {
    struct c {
        const char* what;
        uint16_t opcode;
        uint16_t sr;
        uint32_t d0, d0_after;
        int cycles;
        uint32_t aux;
        uint32_t next;   // address of the next instruction
    };
    constexpr uint32_t P = at + 2, T = P + 0x20;
    static const c cases[] = {
        {"DBF, low word 0: runs out", 0x51c8, 0x2700, 0x00010000, 0x0001ffff, 14, 4, P + 2},
        {"DBF, 1: branches", 0x51c8, 0x2700, 0x00000001, 0x00000000, 10, 0, T},
        {"DBF, 0x8000", 0x51c8, 0x2700, 0x00008000, 0x00007fff, 10, 0, T},
        {"DBEQ with Z: falls through, no decrement", 0x57c8, 0x2704, 0x00000005, 0x00000005, 12, 4, P + 2},
        {"DBEQ without Z: as DBF", 0x57c8, 0x2700, 0x00000005, 0x00000004, 10, 0, T},
        {"DBT", 0x50c8, 0x2700, 0x00000000, 0x00000000, 12, 1, P + 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        one t({k.opcode, 0x0020}, k.sr);
        t.d.regs[0] = k.d0;
        t.go(k.cycles);
        EXPECT_EQ(t.d.regs[0], k.d0_after);
        EXPECT_EQ(t.d.aux_flag, k.aux);
        EXPECT_EQ(t.d.pc, k.next + 2);
        EXPECT_EQ(t.d.sr, k.sr);
    }
    one f({0x51c8, 0x8000});   // DBF D0 with D0 = 0x8000: the ALU pass of 0x8000 + 0xffff
    f.d.regs[0] = 0x8000;
    f.go(10);
    EXPECT_EQ(f.d.alu_flags, 0x13);
}

TEST(M68000DBcc, LoopOnItselfAndStops) {
    // DBF D0,* loops on its own opcode: with D0 = 3, three branches and a run-out.
    one t({0x51c8, 0xfffe});
    t.d.regs[0] = 3;
    t.go(10 + 10 + 10 + 14);
    EXPECT_EQ(t.d.regs[0], 0xffffu);
    EXPECT_EQ(t.d.pc, at + 6);

    // A stop at the target read leaves the decision in aux_flag and the word only in data_in.
    one s({0x51c8, 0x0020});
    s.m.poke16(at + 2 + 0x20, 0x4e71);
    s.d.regs[0] = 0;
    s.stop_after(0);
    EXPECT_EQ(s.d.resume_point, 2);
    EXPECT_EQ(s.d.aux_flag, 4u);
    EXPECT_EQ(s.d.pc, at + 4);
    EXPECT_EQ(s.d.fetch_addr, at + 2 + 0x22);
    EXPECT_EQ(s.d.data_in, 0x4e71);
    EXPECT_EQ(s.d.irc, 0x0020) << "the displacement stays";
    EXPECT_EQ(s.d.regs[0], 0u) << "not decremented yet";

    // Odd target: read at the even address below, address error, Dn unchanged.
    one o({0x51c8, 0x0021});
    split_vectors(o.m);
    o.d.regs[0] = 7;
    o.go(2 + 4 + 4 + 50);
    EXPECT_EQ(o.d.regs[0], 7u);
    EXPECT_EQ(o.m.lng(0x7ff4), at + 2 + 0x21);
    EXPECT_EQ(o.m.word(0x7ff2) & 0x1f, 0x12 | 0x04) << "program read, supervisor";
}

TEST(M68000Branch, TargetsCyclesAndWhatTheyLeave) {
    struct c {
        const char* what;
        std::vector<uint16_t> words;
        uint16_t sr;
        uint32_t target;   // next instruction
        int cycles;
        uint32_t aux;
    };
    constexpr uint32_t P = at + 2;
    const std::vector<c> cases = {
        {"BRA.W displacement 0 targets the displacement word", {0x6000, 0x0000}, 0x2700, P, 10, 1},
        {"BRA.B 0x80", {0x6080}, 0x2700, P - 128, 10, 1},
        {"BRA.B 0x7e", {0x607e}, 0x2700, P + 126, 10, 1},
        {"BEQ.B taken", {0x6710}, 0x2704, P + 16, 10, 4},
        {"BVS.W taken", {0x6900, 0x0100}, 0x2702, P + 256, 10, 2},
        {"BMI.B taken", {0x6b10}, 0x2708, P + 16, 10, 8},
        {"BCS.B taken", {0x6510}, 0x2701, P + 16, 10, 1},
        {"BNE.W not taken", {0x6600, 0x0100}, 0x2704, P + 2, 12, 0},
        {"BNE.B not taken", {0x6610}, 0x2704, P, 8, 0},
        {"BGT.W taken", {0x6e00, 0xff00}, 0x2700, P - 256, 10, 1},
        {"BLE.B taken", {0x6f10}, 0x2708, P + 16, 10, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        one t({}, k.sr);
        t.m.poke_words(at, {k.words[0]});
        if (k.words.size() > 1) t.m.poke16(at + 2, k.words[1]);
        t.d.aux_flag = 0x55;
        t.go(k.cycles);
        EXPECT_EQ(t.d.pc, k.target + 2);
        EXPECT_EQ(t.d.fetch_addr, k.target + 4);
        EXPECT_EQ(t.d.aux_flag, k.aux);
        EXPECT_EQ(t.d.sr, k.sr);
    }
}

TEST(M68000Branch, SubroutineCallPushesTheReturnAddress) {
    for (bool word : {true, false}) {
        SCOPED_TRACE(word ? "BSR.W" : "BSR.B");
        one t({}, 0x2700);
        if (word)
            t.m.poke_words(at, {0x6100, 0x0040});
        else
            t.m.poke_words(at, {0x6140});
        t.d.aux_flag = 0x55;
        t.go(18);
        const uint32_t ret = word ? at + 4 : at + 2;
        EXPECT_EQ(t.d.regs[16], 0x7ffcu);
        EXPECT_EQ(t.m.lng(0x7ffc), ret);
        EXPECT_EQ(t.m.log[0].address, 0x7ffcu) << "high word first, at the lower address";
        EXPECT_EQ(t.d.pc, at + 2 + 0x40 + 2);
        EXPECT_EQ(t.d.aux_flag, 0x55u) << "BSR leaves aux_flag";
    }
    // In user mode the user stack pointer is the one lowered.
    one u({0x6140}, 0x0000);
    u.d.regs[15] = 0x6000;
    u.go(18);
    EXPECT_EQ(u.d.regs[15], 0x5ffcu);
    EXPECT_EQ(u.d.regs[16], 0x8000u);
}

TEST(M68000Branch, OddTargetTakesTheAddressError) {
    // BRA.B -1 targets P - 1: the read is made at P - 2, then the address error with PC = P.
    one t({0x60ff}, 0x2700);
    split_vectors(t.m);
    t.go(2 + 4 + 4 + 50);
    EXPECT_EQ(t.m.lng(0x7ff4), at + 1u);
    EXPECT_EQ(t.m.lng(0x7ffc), at + 2u);
    EXPECT_EQ(t.m.log[0].address, at);
}

TEST(M68000Branch, StopAtTheTargetAndInterruptSampling) {
    // A taken BRA.W with 2 cycles left stops at the target read, point 6, with cycles_left -4.
    one t({0x6000, 0x0010});
    t.m.enter_instruction(at);
    t.m.run(2);
    EXPECT_EQ(t.d.resume_point, 6);
    EXPECT_EQ(t.m.dev().cycles_owed, 4u);
    EXPECT_EQ(t.d.bus_addr, at + 2 + 0x10);
    EXPECT_EQ(t.d.fetch_addr, at + 4 + 0x10);
    EXPECT_EQ(t.d.pc, at + 2);

    // An interrupt raised there comes before the decode point: it is taken right after BRA.
    split_vectors(t.m);
    t.m.set_status(0x2500);
    t.d.set_line_state(6, 1);
    t.m.run(4 + 4);
    ASSERT_EQ(t.d.resume_point, 4);
    call_resume(t.d);
    EXPECT_EQ(t.d.state_index, 4);

    // MOVEQ's decode point comes before its only access: a request raised during that access
    // waits for the next instruction's decode point.
    one q({0x7001, 0x7202}, 0x2500);
    q.m.enter_instruction(at);
    q.m.run(1);
    ASSERT_EQ(q.d.resume_point, 2);
    q.d.set_line_state(6, 1);
    q.d.cycles_left = 1;
    call_resume(q.d);
    EXPECT_EQ(q.d.state_index, 1013) << "the second MOVEQ runs first";
    EXPECT_EQ(q.d.next_state, 0u);
    q.m.run(3 + 4);   // the first one's overdraft, then the second up to its access
    EXPECT_EQ(q.d.regs[1], 2u);
    EXPECT_EQ(q.d.next_state, 0x06000004u);
}

TEST(M68000Moveq, SignExtendsIntoTheWholeRegister) {
    struct c { uint8_t data; uint32_t want; uint16_t ccr; };
    static const c cases[] = {
        {0xff, 0xffffffff, 0x18}, {0x00, 0x00000000, 0x14}, {0x7f, 0x0000007f, 0x10},
        {0x80, 0xffffff80, 0x18}, {0x01, 0x00000001, 0x10},
    };
    for (const auto& k : cases) {
        one t({uint16_t(0x7a00 | k.data)}, 0x2713);   // MOVEQ #data,D5 with X, V, C set
        t.d.regs[5] = 0xabcd0000;
        t.go(4);
        EXPECT_EQ(t.d.regs[5], k.want) << int(k.data);
        EXPECT_EQ(t.d.sr, 0x2700 | k.ccr) << int(k.data);
    }
}

TEST(M68000QuickBranch, TraceAfterEveryPath) {
    // With T set every path ends with the trace scheduled.
    const std::vector<std::vector<uint16_t>> forms = {
        {0x5283}, {0x50c3}, {0x51c3}, {0x51c8, 0x0010}, {0x50c8, 0x0010}, {0x6600, 0x0010},
        {0x6700, 0x0010}, {0x6610}, {0x6710}, {0x6110}, {0x7001},
    };
    for (const auto& w : forms) {
        one t({}, 0xa700);
        t.m.poke_words(at, w);
        t.m.enter_instruction(at);
        t.m.run(1);
        while (t.d.resume_point != 0) {
            t.d.cycles_left = 1;
            call_resume(t.d);
        }
        EXPECT_EQ(t.d.next_state, 5u) << std::hex << w[0];
    }
}

TEST(M68000QuickBranch, SplitRunCasesCoverEveryState) {
    std::vector<bool> seen(1014, false);
    for (const auto& c : split_cases("quick_branch")) {
        int state = std::stoi(c.what.substr(6));
        ASSERT_GE(state, 785);
        ASSERT_LE(state, 1013);
        seen[size_t(state)] = true;
    }
    for (int s = 785; s <= 1013; ++s) EXPECT_TRUE(seen[size_t(s)]) << "state " << s;
}

TEST(M68000QuickBranch, DecodeRows) {
    m68000_device d;
    d.start();
    struct c { uint16_t opcode; uint16_t state; };
    static const c cases[] = {
        {0x5008, 6},     // ADDQ.B to An has no row
        {0x5048, 794},   // ADDQ.W #8,A0
        {0x5f8f, 838},   // SUBQ.L #7,A7
        {0x503a, 6},     // ADDQ.B #8,(d16,PC): no row
        {0x50fa, 6},     // ST (d16,PC): no row
        {0x5ff9, 980},   // SLE abs.L
        {0x51c8, 847},   // DBF D0
        {0x6000, 981},   // BRA.W owns the zero displacement byte
        {0x6001, 982},
        {0x60ff, 982},   // displacement -1 is a byte displacement
        {0x6100, 983},
        {0x6f80, 1012},
        {0x7e80, 1013},
        {0x7f00, 6},     // line 7 with bit 8 set is not MOVEQ
    };
    for (const auto& k : cases) EXPECT_EQ(d.decoded_state(k.opcode), k.state) << std::hex << k.opcode;
}

TEST(M68000Scc, InternalStepBeforeTheFirstAccessThenTheStop) {
    // Started with 2 cycles left, -(A0) and (d8,A0,Xn) spend them on their internal step;
    // the access is still made and the stop follows it, 4 cycles in debt.
    struct c { std::vector<uint16_t> words; uint16_t point; };
    const std::vector<c> cases = {
        {{0x57e0}, 2},           // SEQ -(A0)
        {{0x57f0, 0x1000}, 2},   // SEQ (0,A0,D1.W)
        {{0x57f0, 0x1800}, 12},  // SEQ (0,A0,D1.L)
    };
    for (const auto& k : cases) {
        one t({});
        t.m.poke_words(at, k.words);
        t.d.regs[8] = 0x3000;
        t.m.enter_instruction(at);
        t.m.run(2);
        EXPECT_EQ(t.d.resume_point, k.point) << std::hex << k.words[0];
        EXPECT_EQ(t.d.cycles_owed, 4u);
        EXPECT_EQ(t.m.log.size(), 1u);
    }
    // The indexed form steps the register scan before its operand read, on both paths.
    for (bool holds : {true, false}) {
        one t({0x57f0, 0x1000}, uint16_t(holds ? 0x2704 : 0x2700));
        t.d.regs[8] = 0x3000;
        t.d.movem_mask = 0x8000;
        t.d.movem_index = 3;
        t.go(18);
        EXPECT_EQ(t.d.movem_mask, 0);
        EXPECT_EQ(t.d.movem_index, holds ? 16u : 0u) << "the second step finds the mask empty";
    }
}
