// DIVU and DIVS: results, flags and the cycles of every path by the documented timing formulas, the
// step routines on their own, and the divide-by-zero exception run inside the state.
#include <gtest/gtest.h>

#include <random>

#include "support/m68000_expect.h"
#include "support/m68000_line89b_forms.h"
#include "support/m68000_ori_fixture.h"

namespace {

struct divide_case {
    bool is_signed;
    uint32_t dividend;
    uint16_t divisor;
    uint32_t want;     // D2 afterwards
    uint16_t ccr;      // N Z V C afterwards
    int cycles;        // register form
};

// Worked out by hand: quotient in the low word, remainder in the high word;
// an overflow leaves the register; cycles 76-136 (DIVU), 120-156 (DIVS) for a divide.
const divide_case register_cases[] = {
    {false, 100000, 3, 0x00018235, 0x08, 126},
    {false, 100, 7, 0x0002000e, 0x00, 130},
    {false, 0, 1, 0x00000000, 0x04, 136},
    {false, 0, 5, 0x00000000, 0x04, 136},
    {false, 0xfffeffff, 0xffff, 0xfffeffff, 0x08, 76},
    {false, 0xfffe0001, 0xffff, 0x0000ffff, 0x08, 76},
    {false, 0x00010000, 2, 0x00008000, 0x08, 134},
    {false, 0x00010000, 1, 0x00010000, 0x0a, 10},
    {false, 0x12345678, 0x1234, 0x12345678, 0x0a, 10},
    {false, 0xffffffff, 0xffff, 0xffffffff, 0x0a, 10},
    {true, 100, 7, 0x0002000e, 0x00, 144},
    {true, 100, 0xfff9, 0x0002fff2, 0x08, 146},
    {true, 0xffffff9c, 7, 0xfffefff2, 0x08, 150},
    {true, 0xffffff9c, 0xfff9, 0xfffe000e, 0x00, 148},
    {true, 0xfffffffa, 3, 0x0000fffe, 0x08, 154},
    {true, 0xfffffff9, 2, 0xfffffffd, 0x08, 154},
    {true, 7, 0xfffe, 0x0001fffd, 0x08, 150},
    {true, 0xfffffff9, 0xfffe, 0xffff0003, 0x00, 152},
    {true, 0xffff8000, 1, 0x00008000, 0x08, 154},
    {true, 0x00008000, 0xffff, 0x00008000, 0x08, 150},
    {true, 0, 1, 0x00000000, 0x04, 150},
    {true, 0xffffffff, 1, 0x0000ffff, 0x08, 156},
    {true, 0x00007fff, 1, 0x00007fff, 0x00, 122},
    {true, 0x3fff8000, 0x8000, 0x00008001, 0x08, 124},
    {true, 0x00008000, 1, 0x00008000, 0x0a, 148},     // overflow after the steps
    {true, 0x0000ffff, 1, 0x0000ffff, 0x0a, 120},
    {true, 0x7fff8000, 0x8000, 0x7fff8000, 0x0a, 122},
    {true, 0x00010000, 1, 0x00010000, 0x0a, 16},      // overflow before them
    {true, 0xffff0000, 1, 0xffff0000, 0x0a, 18},
    {true, 0xfffe0001, 0xffff, 0xfffe0001, 0x0a, 18},
    {true, 0x80000000, 0x8000, 0x80000000, 0x0a, 18},
    {true, 0x12345678, 0x1234, 0x12345678, 0x0a, 16},
};

const l89b_form& form(uint16_t state) { return l89b_forms()[state - 1014]; }

}  // namespace

TEST(M68000Divide, RegisterFormResultsFlagsAndCycles) {
    for (const auto& c : register_cases) {
        SCOPED_TRACE(testing::Message() << (c.is_signed ? "DIVS " : "DIVU ") << std::hex << c.dividend << " / "
                                        << c.divisor);
        for (uint16_t x : {0x00, 0x10}) {
            l89b_instance in(small_memory);
            l89b_setup s;
            s.dx = c.dividend;
            s.operand = 0xabcd0000u | c.divisor;   // the divisor register's high word plays no part
            s.sr = uint16_t(0x2700 | x | 0x0f);
            l89b_build(in, form(c.is_signed ? 1081 : 1047), s);
            m68000_device& d = in.m.dev();
            run_exactly(in.m, c.cycles);
            EXPECT_EQ(d.regs[2], c.want);
            EXPECT_EQ(d.sr, 0x2700 | x | c.ccr) << "X never changes";
            EXPECT_EQ(d.alu_flags & 0x02, c.ccr & 0x02) << "alu_flags carries the V that TRAPV tests";
            EXPECT_EQ(d.state_index, 10);
        }
    }
    // DIVU D0,D0 and DIVS D0,D0: the divisor is the register's low word, taken before it changes.
    for (bool is_signed : {false, true}) {
        l89b_instance in(small_memory);
        in.m.poke_words(l89b_at, {uint16_t(is_signed ? 0x81c0 : 0x80c0), 0x0000, 0x0000});
        in.m.dev().regs[0] = 0x00010005;
        in.m.set_status(0x2700);
        in.m.enter_instruction(l89b_at);
        // 65541 / 5 = 13108 = 0x3334 remainder 1: seven 1s and eight 0s among bits 15-1.
        run_exactly(in.m, is_signed ? 150 - 2 * 7 : 76 + 2 * 15 + 2 * 8);
        EXPECT_EQ(in.m.dev().regs[0], 0x00013334u);
    }
}

// The step routines alone, on random operands that pass the overflow test: the cycles they
// return against the closed formulas, the results against the host's division.
TEST(M68000Divide, StepRoutinesCycleFormula) {
    std::mt19937 rng(0xd1f);
    m68000_device d;
    d.start();
    d.running_opcode = 0x84c3;   // Dn = D2
    int checked = 0;
    while (checked < 2000) {
        const uint16_t divisor = uint16_t(rng() >> (rng() % 16));
        const uint32_t dividend = rng() >> (rng() % 32);
        if (divisor == 0 || (dividend >> 16) >= divisor) continue;
        d.regs[2] = dividend;
        d.operand = divisor;
        d.operand_hi = uint16_t(dividend);
        d.sr = 0x2710;
        // Register form: 4 + 2 before the steps, 4 for the final prefetch after them.
        EXPECT_EQ(10 + d.divu_cycles(), divu_register_cycles(dividend, divisor)) << dividend << " / " << divisor;
        EXPECT_EQ(d.regs[2], (dividend % divisor) << 16 | dividend / divisor);
        EXPECT_EQ(d.sr, 0x2710 | (dividend / divisor >= 0x8000 ? 0x08 : 0) | (dividend / divisor == 0 ? 0x04 : 0));
        ++checked;
    }
    checked = 0;
    while (checked < 2000) {
        const uint16_t divisor = uint16_t(rng() >> (rng() % 16));
        const uint32_t dividend = rng() >> (rng() % 32);
        const int32_t n = int32_t(rng() & 1 ? dividend : 0 - dividend);
        const int16_t v = int16_t(rng() & 1 ? divisor : 0 - divisor);
        if (v == 0) continue;
        d.regs[2] = uint32_t(n);
        d.operand = uint16_t(v);
        d.operand_hi = uint16_t(n);
        d.addr_temp = uint32_t(uint16_t(v)) << 16;
        d.aux_flag = uint16_t(v) >> 15;
        d.sr = 0x2700;
        // Register form: 4 before the routine, 4 for the final prefetch after it.
        EXPECT_EQ(8 + d.divs_cycles(), divs_register_cycles(uint32_t(n), uint16_t(v))) << n << " / " << v;
        const int64_t q = int64_t(n) / v, r = int64_t(n) % v;
        if (q >= -32768 && q <= 32767) {
            EXPECT_EQ(d.regs[2], uint32_t(uint16_t(r)) << 16 | uint16_t(q)) << n << " / " << v;
            EXPECT_EQ(d.sr & 0x0f, (q < 0 ? 0x08 : 0) | (q == 0 ? 0x04 : 0)) << n << " / " << v;
        } else {
            EXPECT_EQ(d.regs[2], uint32_t(n)) << n << " / " << v;
            EXPECT_EQ(d.sr & 0x0f, 0x0a) << n << " / " << v;
        }
        ++checked;
    }
}

// Every source mode: the register form's cycles plus its source sequence's, for a divide,
// an overflow and a zero divisor (the handler's first words are read at 0x6000).
TEST(M68000Divide, EveryModeAddsItsSourceSequence) {
    struct path { uint32_t dividend; uint16_t divisor; };
    for (uint16_t state = 1047; state <= 1091; ++state) {
        const l89b_form& f = form(state);
        if (f.op != l89b_op::divu && f.op != l89b_op::divs) continue;
        const bool u = f.op == l89b_op::divu;
        for (path p : {path{100000, 7}, path{0xffffff9c, 0xfff9}, path{0x00070000, 7}, path{5, 0}}) {
            SCOPED_TRACE(l89b_name(f) + " " + std::to_string(p.dividend) + " / " + std::to_string(p.divisor));
            l89b_instance in(small_memory);
            l89b_setup s;
            s.dx = p.dividend;
            s.operand = p.divisor;
            l89b_build(in, f, s);
            in.m.poke32(0x14, 0x6000);
            const int reg = u ? divu_register_cycles(p.dividend, p.divisor) : divs_register_cycles(p.dividend, p.divisor);
            run_exactly(in.m, reg + l89b_source_cycles(f));
            m68000_device& d = in.m.dev();
            if (p.divisor == 0) {
                EXPECT_EQ(d.regs[2], p.dividend);
                EXPECT_EQ(d.pc, 0x6002u);
                EXPECT_EQ(in.m.lng(0x8000 - 4), in.next) << "the return address is the next instruction's";
            } else {
                EXPECT_EQ(d.pc, in.next + 2);
            }
        }
    }
}

namespace {

// DIVU D3,D2 or DIVS D3,D2 at 0x1000 with a zero divisor, vector 5 at 0x3000.
struct zero_divide {
    l89b_instance in{small_memory};
    m68000_device& d = in.m.dev();
    zero_divide(bool is_signed, uint32_t dividend, uint16_t sr, uint32_t ssp = 0x8000, uint32_t vector = 0x3000) {
        l89b_setup s;
        s.dx = dividend;
        s.operand = 0xabcd0000;
        s.sr = sr;
        l89b_build(in, form(is_signed ? 1081 : 1047), s);
        in.m.set_status(sr, ssp);
        d.regs[15] = 0x7000;
        in.m.poke32(0x14, vector);
        in.m.poke_words(0x3000, {0x0000, 0x0000, 0x0000});
        in.m.log.clear();
    }
};

}  // namespace

TEST(M68000Divide, ZeroDivisorFrameAndEnd) {
    {   // DIVU with Dn's high word 0x8000, T set: N from the trial subtraction in the SR copy.
        zero_divide z(false, 0x80001234, 0x8713);
        z.d.next_state = 5;   // the end of the instruction before armed the trace
        run_exactly(z.in.m, 38);
        const std::vector<bus_event> want = {
            {true, 0x7ffe, 0x1002, 0xffff, 0x01}, {true, 0x7ffa, 0x8718, 0xffff, 0x01},
            {true, 0x7ffc, 0x0000, 0xffff, 0x01}, {false, 0x0014, 0x0000, 0xffff, 0x11},
            {false, 0x0016, 0x3000, 0xffff, 0x11}, {false, 0x3000, 0x0000, 0xffff, 0x12},
            {false, 0x3002, 0x0000, 0xffff, 0x12},
        };
        ASSERT_EQ(z.in.m.log.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(describe(z.in.m.log[i]), describe(want[i]));
        EXPECT_EQ(z.d.sr, 0x2718);
        EXPECT_EQ(z.d.regs[16], 0x7ffau);
        EXPECT_EQ(z.d.regs[15], 0x7000u) << "the user stack pointer stays";
        EXPECT_EQ(z.d.regs[2], 0x80001234u);
        EXPECT_EQ(z.d.pc, 0x3002u);
        EXPECT_EQ(z.d.fetch_addr, 0x3004u);
        EXPECT_EQ(z.d.state_index, 5) << "the trace armed before the DIVU comes first";
    }
    {   // T clear and an interrupt above the mask: it is taken before the handler's first instruction.
        zero_divide z(false, 5, 0x2500);
        z.d.set_line_state(6, 1);
        run_exactly(z.in.m, 38);
        EXPECT_EQ(z.in.m.word(0x7ffa), 0x2504) << "Z: the dividend's high word is 0";
        EXPECT_EQ(z.d.state_index, 4);
    }
    {   // DIVS: the SR copy has the flags of 0 - 0.
        zero_divide z(true, 0x12345678, 0x2700);
        run_exactly(z.in.m, 38);
        EXPECT_EQ(z.in.m.word(0x7ffa), 0x2704);
        EXPECT_EQ(z.d.sr, 0x2704);
    }
    {   // From user mode with X set: the copy keeps the user state, the handler runs supervised.
        zero_divide z(true, 0x12345678, 0x0715);
        z.d.regs[16] = 0x8000;
        run_exactly(z.in.m, 38);
        EXPECT_EQ(z.in.m.word(0x7ffa), 0x0714);
        EXPECT_EQ(z.d.sr, 0x2714);
        EXPECT_EQ(z.d.regs[15], 0x7000u);
        EXPECT_EQ(z.d.regs[16], 0x7ffau);
    }
}

TEST(M68000Divide, ZeroDivisorAddressErrors) {
    {   // An odd supervisor stack: found at the first write, S already set, the stack not lowered.
        zero_divide z(false, 5, 0x8700, 0x8001);
        z.in.m.run(16);
        EXPECT_EQ(z.d.state_index, 2);
        EXPECT_EQ(z.d.cycles_left, 0);
        EXPECT_EQ(z.d.sr, 0x2704);
        EXPECT_EQ(z.d.regs[16], 0x8001u);
        EXPECT_EQ(z.in.m.log.size(), 1u);
    }
    {   // An odd vector: found at the handler's first word, after the frame.
        zero_divide z(true, 5, 0x2700, 0x8000, 0x3001);
        z.in.m.run(36);
        EXPECT_EQ(z.d.state_index, 2);
        EXPECT_EQ(z.d.cycles_left, 0);
        EXPECT_EQ(z.d.regs[16], 0x7ffau);
        EXPECT_EQ(z.d.bus_addr, 0x3001u);
        EXPECT_EQ(z.d.bus_cycle_kind, 0x12);
        EXPECT_EQ(z.d.pc, 0x14u) << "pc holds the vector address during the handler's first read";
    }
}
