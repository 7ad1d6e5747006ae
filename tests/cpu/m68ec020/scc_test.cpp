/*
 * Checks the instructions that act on a condition code: Scc, which writes a byte of ones or zeros,
 * and TRAPcc, TRAPV and TRAP, which may enter an exception. The truth tables run all 16 conditions
 * against all 16 settings of N, Z, V and C and compare the result with an independent reference.
 * The flags are put directly into the core's split fields with noise in the unused bits, so a
 * handler that tests the wrong bit gives a wrong answer. Other tests fix the memory accesses,
 * address register steps, stack frames, cycles and the opcode table.
 */
#include <gtest/gtest.h>

#include "support/op_runner.h"

namespace {

// The eight even conditions from the four flags as the programmer's reference states them;
// each odd condition is the opposite of the even one below it.
bool reference_condition(uint32_t cc, bool n, bool z, bool v, bool c) {
    // Indexed by cc >> 1, so conditions 6 and 7 share entry 3: 6 is !z as it stands, and 7 inverts
    // it to z.
    const bool even[8] = {true, !c && !z, !c, !z, !v, !n, n == v, n == v && !z};
    return (cc & 1) ? !even[cc >> 1] : even[cc >> 1];
}

// Sets the split flag fields with noise in every bit but the one that carries the flag.
void set_noisy_flags(tessel_core& c, bool n, bool z, bool v, bool cy) {
    // N is carried by bit 7: 0xff80 has it set, and 0xff7f has its neighbours set but not the bit
    // itself.
    c.n_flag = n ? 0xff80 : 0xff7f;
    // Z is set only when the whole field is zero. 0x100 has an empty low byte, so a test of that
    // byte alone would wrongly see Z.
    c.not_z_flag = z ? 0 : 0x100;
    c.v_flag = v ? 0x180 : 0x17f;
    // C is carried by bit 8, unlike V above, which uses bit 7.
    c.c_flag = cy ? 0x1100 : 0x10ff;
    c.x_flag = 0x1ff;
}

}  // namespace

TEST(Ec020Scc, ConditionTruthTableOnADataRegister) {
    op_runner r;
    for (uint32_t cc = 0; cc < 16; ++cc) {
        for (uint32_t nzvc = 0; nzvc < 16; ++nzvc) {
            const bool n = nzvc & 8, z = nzvc & 4, v = nzvc & 2, c = nzvc & 1;
            // The condition sits in bits 11-8, so cc 7 gives 0x57c3, SEQ D3.
            r.load({static_cast<uint16_t>(0x50c3 | cc << 8)});  // s<cc> d3
            r.d(3) = 0x12345678;
            set_noisy_flags(r.m.cpu, n, z, v, c);
            const uint32_t ccr = r.ccr();
            EXPECT_EQ(r.step(), 4) << cc;
            const bool want = reference_condition(cc, n, z, v, c);
            // Only the low byte may change; the upper 24 bits of the register must survive.
            EXPECT_EQ(r.d(3), want ? 0x123456ffu : 0x12345600u) << "cc " << cc << " nzvc " << nzvc;
            EXPECT_EQ(r.ccr(), ccr) << cc;
        }
    }
}

TEST(Ec020Scc, PartConditionExamples) {
    op_runner r({0x57c0, 0x56c0});  // seq d0; sne d0
    r.d(0) = 0xabcdef00;
    r.set_ccr(ccr_z);
    r.step();
    EXPECT_EQ(r.d(0), 0xabcdefffu);
    // SNE sees the same Z as SEQ did, since Scc leaves the flags alone, and so clears the byte
    // just set.
    r.step();
    EXPECT_EQ(r.d(0), 0xabcdef00u);
}

TEST(Ec020Scc, MemoryDestinationsWriteWithoutReading) {
    struct mem { const char* what; std::initializer_list<uint16_t> code; uint32_t a0, a7, address, want; uint32_t want_a0, want_a7; int cycles; };
    // A byte step moves A7 by 2 to keep it even, but A0 by 1.
    const mem cases[] = {
        {"st (a0)", {0x50d0}, 0x3000, 0x7000, 0x3000, 0xff, 0x3000, 0x7000, 10},
        {"st (a7)+", {0x50df}, 0x3000, 0x7000, 0x7000, 0xff, 0x3000, 0x7002, 10},
        {"st (a0)+", {0x50d8}, 0x3000, 0x7000, 0x3000, 0xff, 0x3001, 0x7000, 10},
        {"sf -(a7)", {0x51e7}, 0x3000, 0x7000, 0x6ffe, 0x00, 0x3000, 0x6ffe, 11},
        {"seq -(a0), Z clear", {0x57e0}, 0x3001, 0x7000, 0x3000, 0x00, 0x3000, 0x7000, 11},
        {"sne (d16,a0)", {0x56e8, 0x0020}, 0x3000, 0x7000, 0x3020, 0xff, 0x3000, 0x7000, 11},
        {"shi (xxx).w", {0x52f8, 0x3000}, 0, 0x7000, 0x3000, 0xff, 0, 0x7000, 10},
        {"sls (xxx).l", {0x53f9, 0x0000, 0x3000}, 0, 0x7000, 0x3000, 0x00, 0, 0x7000, 10},
    };
    for (const auto& k : cases) {
        op_runner r(k.code);
        r.a(0) = k.a0;
        r.a(7) = k.a7;
        // 0x5a is neither possible result, so a missing write shows up for true and false
        // conditions alike.
        r.m.bus.poke8(k.address, 0x5a);
        r.set_ccr(0);
        EXPECT_EQ(r.step(), k.cycles) << k.what;
        EXPECT_EQ(r.m.bus.peek8(k.address), k.want) << k.what;
        const auto log = r.data_log();
        ASSERT_EQ(log.size(), 1u) << k.what;
        EXPECT_EQ(log[0].kind, access_kind::write) << k.what;
        EXPECT_EQ(r.a(0), k.want_a0) << k.what;
        EXPECT_EQ(r.a(7), k.want_a7) << k.what;
    }
}

TEST(Ec020Trapcc, TruthTableAndOperandSkipping) {
    op_runner r;
    for (uint32_t form = 0; form < 3; ++form) {
        const uint16_t low = form == 0 ? 0xfc : form == 1 ? 0xfa : 0xfb;
        const uint32_t operand_bytes = form == 0 ? 0 : form == 1 ? 2 : 4;
        const int base = form == 0 ? 4 : form == 1 ? 6 : 8;
        for (uint32_t cc = 0; cc < 16; ++cc) {
            for (uint32_t nzvc = 0; nzvc < 16; ++nzvc) {
                const bool n = nzvc & 8, z = nzvc & 4, v = nzvc & 2, c = nzvc & 1;
                r.load({static_cast<uint16_t>(0x5000 | cc << 8 | low), 0x4afc, 0x4afc});
                // Set again for each case because a taken trap moves A7 down by 12.
                r.a(7) = 0x7000;
                set_noisy_flags(r.m.cpu, n, z, v, c);
                const bool traps = reference_condition(cc, n, z, v, c);
                const int cycles = r.step();
                // The base grows by 2 for each operand word, and a taken trap adds 20: the long
                // form costs 8 or 28.
                EXPECT_EQ(cycles, base + (traps ? 20 : 0)) << cc << " " << nzvc << " form " << form;
                if (traps) {
                    EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(7));
                    // The 12-byte frame starts at 0x6ff4 with SR, which puts the return address at
                    // 0x6ff6, past the operand.
                    EXPECT_EQ(r.m.bus.peek32(0x6ff6), op_runner::at + 2 + operand_bytes);  // return address
                } else {
                    EXPECT_EQ(r.m.cpu.pc, op_runner::at + 2 + operand_bytes);
                }
                for (const auto& e : r.m.bus.log)  // the second operand word is never read
                    EXPECT_NE(e.address, op_runner::at + 4) << cc << " form " << form;
            }
        }
    }
}

TEST(Ec020Trapcc, TraptLongFrame) {
    op_runner r({0x50fb, 0x1234, 0x5678});  // trapt.l #0x12345678
    r.a(7) = 0x7000;
    r.m.cpu.set_sr(0x2015);
    EXPECT_EQ(r.step(), 8 + 20);
    EXPECT_EQ(r.a(7), 0x7000u - 12);
    EXPECT_EQ(r.m.bus.peek16(0x6ff4), 0x2015u);                 // SR
    EXPECT_EQ(r.m.bus.peek32(0x6ff6), op_runner::at + 6);       // return address
    EXPECT_EQ(r.m.bus.peek16(0x6ffa), 0x2000u | 7 * 4);         // format 2, vector 7
    EXPECT_EQ(r.m.bus.peek32(0x6ffc), uint32_t{op_runner::at}); // the TRAPcc itself
    EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(7));
}

TEST(Ec020Trapcc, TrapvAndTrapN) {
    {
        op_runner r({0x4e76});
        // Everything but V is set, so a trap here would mean that TRAPV looked at the wrong flag.
        r.set_ccr(ccr_n | ccr_z | ccr_c);
        EXPECT_EQ(r.step(), 4);
        EXPECT_EQ(r.m.cpu.pc, op_runner::at + 2);
    }
    {
        op_runner r({0x4e76});
        r.set_ccr(ccr_v);
        EXPECT_EQ(r.step(), 24);
        EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(7));
    }
    {
        op_runner r({0x4e4f});  // trap #15
        r.a(7) = 0x7000;
        EXPECT_EQ(r.step(), 24);
        // TRAP #n uses vector 32 + n, here 32 + 15 = 47.
        EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(47));
        EXPECT_EQ(r.m.bus.peek32(0x6ffa), op_runner::at + 2);
        EXPECT_EQ(r.m.bus.peek16(0x6ffe), 47u * 4);
    }
}

TEST(Ec020Scc, PatternsAndBaseCyclesWithTrapcc) {
    // Each row gives an opcode, its handler and the base cycles, so the 20 cycles of a taken trap
    // are not included. Low six bits 0x3d to 0x3f name no valid form and go to the illegal
    // handler.
    check_dispatch({
        {0x50c0, "op_st_d", 4},      {0x51df, "op_sf_pi7", 10},  {0x52d0, "op_shi_ai", 10},
        {0x5ff9, "op_sle_al", 10},   {0x5ee7, "op_sgt_pd7", 11}, {0x5df0, "op_slt_ix", 13},
        {0x50fc, "op_trapt", 4},     {0x51fa, "op_trapf_w_i", 6}, {0x5bfb, "op_trapmi_l_i", 8},
        {0x52fc, "op_traphi", 4},    {0x54fc, "op_trapcc", 4},   {0x59fb, "op_trapvs_l_i", 8},
        {0x50fd, "op_illegal", 0},   {0x5ffe, "op_illegal", 0},  {0x53ff, "op_illegal", 0},
        {0x50fa, "op_trapt_w_i", 6},
    });
}
