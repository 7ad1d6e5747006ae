/*
 * Runs ORI instructions on an emulated 68000 and compares results, flags, bus accesses and stop
 * points with fixed values. One test walks the table of forms, whose builder also supplies the
 * expected accesses; the others place a few opcode words through a small local fixture. There the
 * order matters: code, status, registers and any interrupt request come first, then the
 * instruction is entered, a cycle budget is run, and the device and its access log are read last.
 */
#include <gtest/gtest.h>

#include "support/m68000_expect.h"
#include "support/m68000_ori_fixture.h"

namespace {

constexpr uint32_t at = ori_at;

}  // namespace

TEST(M68000Ori, EveryFormsBusTrafficCyclesAndResult) {
    for (const auto& o : ori_forms) {
        SCOPED_TRACE(testing::Message() << "state " << o.state << " size " << o.size << " " << ea_name(o.mode));
        ori_fixture f;
        build_ori(f, o);
        m68000_device& d = f.m.dev();
        ASSERT_EQ(d.state_index, o.state);
        run_exactly(f.m, o.cycles);
        // An ASSERT, because the loop below indexes the log by the length of want; a shorter log
        // has to end the test here.
        ASSERT_EQ(f.m.log.size(), f.want.size());
        for (size_t i = 0; i < f.want.size(); ++i)
            EXPECT_EQ(describe(f.m.log[i]), describe(f.want[i])) << "access " << i;
        EXPECT_EQ(d.sr, 0x2018) << "N set, V and C cleared, X kept";
        EXPECT_EQ(d.pc, f.next + 2);
        EXPECT_EQ(d.fetch_addr, f.next + 4);
        EXPECT_EQ(d.ird, 0x0000);
        EXPECT_EQ(d.state_index, 10);
        if (o.mode == ea::d) {
            // Only the low o.size bytes may change: 0x123456 stays above the byte and 0x1234 above
            // the word. The top bit of each sized result is set (0xf9, 0xd679, 0x92345679), in
            // line with the N expected above.
            uint32_t want = o.size == 1 ? 0x123456f9 : o.size == 2 ? 0x1234d679 : 0x92345679;
            EXPECT_EQ(d.regs[0], want);
        }
        if (o.mode == ea::pi) {
            EXPECT_EQ(d.regs[8], f.ea_addr + uint32_t(o.size));
        }
        if (o.mode == ea::pd) {
            EXPECT_EQ(d.regs[8], f.ea_addr);
        }
    }
}

namespace {

// The four zero words after the code are two ORI.B #0,D0, so prefetches past the instruction read
// known words. The constructor does not enter the instruction, which leaves room to set registers
// and memory before go().
struct one {
    m68000_test_machine m;
    // Bound to m, so it has to stay declared after it: members are initialised in declaration
    // order.
    m68000_device& d = m.dev();
    explicit one(std::initializer_list<uint16_t> words, uint16_t sr = 0x2000) {
        m.poke_words(at, words);
        uint32_t a = at + 2 * uint32_t(words.size());
        m.poke_words(a, {0x0000, 0x0000, 0x0000, 0x0000});
        m.set_status(sr);
    }
    void go(int cycles) {
        m.enter_instruction(at);
        run_exactly(m, cycles);
    }
};

}  // namespace

TEST(M68000Ori, DataRegisterResultsAndFlags) {
    {
        one t({0x0000, 0x0080}, 0x2010);  // ori.b #$80,d0
        t.d.regs[0] = 0x00345600;
        t.go(8);
        EXPECT_EQ(t.d.regs[0], 0x00345680u);
        EXPECT_EQ(t.d.sr & 0x1f, 0x18) << "N, X unchanged";
        EXPECT_EQ(t.d.alu_flags, 0x18);
    }
    {
        // The zero test covers the low 16 bits alone, so Z is set although D1 still holds
        // 0xffff0000.
        one t({0x0041, 0x0000});  // ori.w #0,d1
        t.d.regs[1] = 0xffff0000;
        t.go(8);
        EXPECT_EQ(t.d.regs[1], 0xffff0000u);
        EXPECT_EQ(t.d.sr & 0x1f, 0x04);
    }
    {
        // SR starts with V and C set, so the 0x00 expected below also shows that both get cleared.
        one t({0x0082, 0x0001, 0x0000}, 0x2003);  // ori.l #$10000,d2
        t.d.regs[2] = 0;
        t.go(16);
        EXPECT_EQ(t.d.regs[2], 0x00010000u);
        EXPECT_EQ(t.d.sr & 0x1f, 0x00) << "Z clear although the low word is 0";
        EXPECT_EQ(t.d.alu_flags, 0x00);
    }
}

// Seven accesses of four cycles make the 28: two prefetches, two reads, a prefetch, then the
// writes, which are log entries 5 and 6. The low word goes out first. N comes from the high word
// 0x8000, and the zero low word must not set Z.
TEST(M68000Ori, LongMemoryFlagsAndWriteOrder) {
    one t({0x0090, 0x0000, 0x0000});  // ori.l #0,(a0)
    t.d.regs[8] = 0x2000;
    t.m.poke32(0x2000, 0x80000000);
    t.go(28);
    EXPECT_EQ(t.d.sr & 0x0f, 0x08);
    EXPECT_EQ(t.d.alu_flags, 0x08);
    EXPECT_EQ(t.m.log[5].address, 0x2002u);
    EXPECT_EQ(t.m.log[6].address, 0x2000u);

    one z({0x0050, 0x0000});  // ori.w #0,(a0) with (a0) = 0: Z, and the 0 is written back
    z.d.regs[8] = 0x2000;
    z.go(16);
    EXPECT_EQ(z.d.sr & 0x0f, 0x04);
    EXPECT_TRUE(z.m.log[3].write);
}

// A byte step is 2 on the stack pointer and 1 on A3. Register 16 is the supervisor stack pointer,
// active because the default SR has S set. Predecrement costs two cycles more, 18 against 16.
TEST(M68000Ori, ByteStackStepsKeepA7Even) {
    struct c { uint16_t opcode; int reg; uint32_t before, after; int cycles; };
    static const c cases[] = {
        {0x0027, 16, 0x8000, 0x7ffe, 18},  // ori.b #1,-(a7)
        {0x0023, 11, 0x4000, 0x3fff, 18},  // ori.b #1,-(a3)
        {0x001f, 16, 0x8000, 0x8002, 16},  // ori.b #1,(a7)+
        {0x001b, 11, 0x4000, 0x4001, 16},  // ori.b #1,(a3)+
    };
    for (const auto& k : cases) {
        one t({k.opcode, 0x0001});
        t.d.regs[k.reg] = k.before;
        t.go(k.cycles);
        EXPECT_EQ(t.d.regs[k.reg], k.after) << std::hex << k.opcode;
    }
}

TEST(M68000Ori, IndexRegisterSize) {
    // ori.w #1,(4,a1,d2.l) and (4,a1,d2.w) with D2 = 0x00010000
    for (bool longx : {true, false}) {
        // Bit 11 of the extension word selects the long index. D2.W is 0, giving 0x2000 + 0 + 4 =
        // 0x2004; D2.L adds 0x10000. Log entry 2 is the operand read, after two prefetches.
        one t({0x0071, 0x0001, uint16_t(longx ? 0x2804 : 0x2004)});
        t.d.regs[9] = 0x2000;
        t.d.regs[2] = 0x00010000;
        t.go(22);
        EXPECT_EQ(t.m.log[2].address, longx ? 0x12004u : 0x2004u);
    }
}

// Both index sizes get the same budget, 4 + 2 + 4 = 10 or 4 + 4 + 2 + 4 = 14 cycles, and must
// still stop at different points.
TEST(M68000Ori, LongIndexStopsAtItsOwnResumePoint) {
    struct c { uint16_t opcode; uint16_t ext; int budget; uint16_t want; };
    static const c cases[] = {
        {0x0070, 0x1804, 10, 12},  // ori.w #,(4,a0,d1.l): P:2 i2, then the next opcode
        {0x0070, 0x1004, 10, 4},
        {0x00b0, 0x1804, 14, 18},  // ori.l: P:2 P:4 i2, then the next opcode
        {0x00b0, 0x1004, 14, 6},
    };
    for (const auto& k : cases) {
        // Named lists keep their backing arrays alive to the end of the loop body; the conditional
        // below copies only the view.
        std::initializer_list<uint16_t> w2 = {k.opcode, 0x0001, k.ext};
        std::initializer_list<uint16_t> w4 = {k.opcode, 0x0000, 0x0001, k.ext};
        one t(k.opcode == 0x00b0 ? w4 : w2);
        t.m.enter_instruction(at);
        t.m.run(k.budget);
        EXPECT_EQ(t.d.resume_point, k.want) << std::hex << k.opcode << " " << k.ext;
    }
}

TEST(M68000Ori, ConditionCodeRegister) {
    struct c { uint16_t sr, imm, want; };
    static const c cases[] = {
        {0xa700, 0x0010, 0xa710},  // X set, T S and mask kept
        {0x2000, 0x001f, 0x201f},
        {0x2005, 0xffe2, 0x2007},  // only the low five bits count
    };
    for (const auto& k : cases) {
        one t({0x003c, k.imm}, k.sr);
        t.go(20);
        EXPECT_EQ(t.d.sr, k.want) << std::hex << k.imm;
        EXPECT_EQ(t.d.alu_flags, k.want);
        // Three accesses account for 12 of the 20 cycles; the other 8 are internal.
        ASSERT_EQ(t.m.log.size(), 3u);
        EXPECT_EQ(t.m.log[0].address, at + 4);
        EXPECT_EQ(t.m.log[1].address, at + 4) << "the next opcode is read twice";
        EXPECT_EQ(t.m.log[2].address, at + 6);
    }
}

TEST(M68000Ori, StatusRegister) {
    {
        one t({0x007c, 0x58e0}, 0x2500);  // bits 14, 12, 11 and 7-5 read as 0
        t.go(20);
        EXPECT_EQ(t.d.sr, 0x2500);
        EXPECT_EQ(t.d.alu_flags, 0x2500);
    }
    {
        one t({0x007c, 0x0700}, 0x2500);  // a raised mask drops a pending level-6 request
        t.d.set_line_state(6, 1);
        // Level 6 is above mask 5, so the request is pending before the run; without this check
        // the 0 expected afterwards would prove little.
        ASSERT_EQ(t.d.pending_irq_word, 0x06000004u);
        t.go(20);
        EXPECT_EQ(t.d.sr, 0x2700);
        EXPECT_EQ(t.d.pending_irq_word, 0u);
        EXPECT_EQ(t.d.state_index, 10) << "the next instruction runs, no interrupt";
    }
    {
        // ORing 0 leaves the mask at 5, so state 4 follows instead of the next opcode's state 10.
        one t({0x007c, 0x0000}, 0x2500);  // the same request is taken right after it
        t.d.set_line_state(6, 1);
        t.go(20);
        EXPECT_EQ(t.d.state_index, 4);
    }
}

TEST(M68000Ori, ByteReadKeepsTheBoardsWordAtAnOddAddress) {
    one t({0x0010, 0x0000});  // ori.b #0,(a0)
    t.d.regs[8] = 0x2001;
    t.m.poke16(0x2000, 0xab12);
    t.m.enter_instruction(at);
    t.m.run(8);  // P:2 and the operand read
    EXPECT_EQ(t.d.resume_point, 4);
    EXPECT_EQ(t.d.data_in, 0xab12);
    // At an even address the byte arrives in the upper half of the bus word and ends up in the low
    // half of data_in, with the 0x12 beside it dropped.
    one e({0x0010, 0x0000});
    e.d.regs[8] = 0x2000;
    e.m.poke16(0x2000, 0xab12);
    e.m.enter_instruction(at);
    e.m.run(8);
    EXPECT_EQ(e.d.data_in, 0x00ab);
}
