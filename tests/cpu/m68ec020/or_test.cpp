/*
 * Runs OR and ORI one instruction at a time and checks results, condition codes, cycle counts, bus
 * accesses and exceptions. An op_runner takes the instruction words, the test sets registers and
 * memory, step() executes, and the machine is read back, so all starting state has to be in place
 * before step(). Plain register cases go through a table in check_d0_cases, and check_dispatch
 * ties opcodes to handler names and base cycles.
 */
#include <gtest/gtest.h>

#include "support/op_runner.h"

TEST(Ec020Or, RegisterAndImmediateForms) {
    // Columns: name, code words, D0, D1 and CCR before, D0 and CCR after, cycles. Flags follow the
    // operand size: ori.w #0 on 0xffff0000 gives Z although the register isn't zero. V and C end
    // clear, and X keeps its value.
    check_d0_cases({
        {"or.b d1,d0", {0x8001}, 0x12345600, 0x000000ff, ccr_v | ccr_c, 0x123456ff, ccr_n, 2},
        {"or.w d1,d0 keeps X", {0x8041}, 0xffff0000, 0x00000000, ccr_x, 0xffff0000, ccr_x | ccr_z, 2},
        {"or.l d1,d0", {0x8081}, 0x80000000, 0x00000001, 0, 0x80000001, ccr_n, 2},
        {"ori.w #0,d0 on an upper word", {0x0040, 0x0000}, 0xffff0000, 0, 0, 0xffff0000, ccr_z, 2},
        {"ori.b #imm takes the low byte", {0x0000, 0xff01}, 0x00000000, 0, 0, 0x00000001, 0, 2},
        {"ori.l", {0x0080, 0x8000, 0x0000}, 0x00000001, 0, 0, 0x80000001, ccr_n, 2},
        {"or.w #imm,d0", {0x807c, 0x00f0}, 0x1234000f, 0, 0, 0x123400ff, 0, 4},
        {"or.l #imm,d0", {0x80bc, 0x0000, 0x0000}, 0x00000000, 0, ccr_c, 0x00000000, ccr_z, 6},
    });
}

TEST(Ec020Or, PcRelativeSourcesAtOddAddresses) {
    // (d16,PC) with the extension word at 0x1002: 0x1002 + 0x0fff = 0x2001.
    {
        // The long at 0x2001 spans two aligned longs: 12 34 56 from the first and 78 from the
        // second. The ee bytes around it would show up in D0 if a wrong lane were picked.
        op_runner r({0x80ba, 0x0fff});  // or.l (d16,pc),d0
        r.m.bus.poke32(0x2000, 0xee123456);
        r.m.bus.poke32(0x2004, 0x78eeeeee);
        r.d(0) = 0;
        EXPECT_EQ(r.step(), 7);
        EXPECT_EQ(r.d(0), 0x12345678u);
        // A PC-relative operand is read from program space, so it leaves nothing in the data log.
        EXPECT_TRUE(r.data_log().empty());
    }
    {
        op_runner r({0x807a, 0x0fff});  // or.w (d16,pc),d0
        // Here the word at 0x2001 lies inside one aligned long, as its middle bytes 80 01.
        r.m.bus.poke32(0x2000, 0xee8001ee);
        r.d(0) = 0x55550000;
        EXPECT_EQ(r.step(), 7);
        EXPECT_EQ(r.d(0), 0x55558001u);
        EXPECT_EQ(r.ccr(), ccr_n);
    }
}

TEST(Ec020Or, MemoryDestinations) {
    {
        op_runner r({0x8350});  // or.w d1,(a0)
        r.a(0) = 0x3000;
        // The upper word of D1 must not reach memory: 0x00f0 | 0x0f00 = 0x0ff0.
        r.d(1) = 0xffff0f00;
        r.m.bus.poke16(0x3000, 0x00f0);
        EXPECT_EQ(r.step(), 8);
        EXPECT_EQ(r.m.bus.peek16(0x3000), 0x0ff0u);
        // One read and one write, with no further data access.
        EXPECT_EQ(r.data_log().size(), 2u);
    }
    {
        // The immediate comes before the displacement in the code, so the address is 0x3000 +
        // 0x0010, and the PC moves past four words.
        op_runner r({0x00a8, 0x8000, 0x0001, 0x0010});  // ori.l #0x80000001,(16,a0)
        r.a(0) = 0x3000;
        EXPECT_EQ(r.step(), 9);
        EXPECT_EQ(r.m.bus.peek32(0x3010), 0x80000001u);
        EXPECT_EQ(r.ccr(), ccr_n);
        EXPECT_EQ(r.m.cpu.pc, op_runner::at + 8);
    }
    {
        op_runner r({0x001f, 0x0080});  // ori.b #0x80,(a7)+
        r.a(7) = 0x7000;
        EXPECT_EQ(r.step(), 8);
        // A byte step on A7 is 2, which keeps the stack pointer even.
        EXPECT_EQ(r.a(7), 0x7002u);
        EXPECT_EQ(r.m.bus.peek8(0x7000), 0x80);
    }
}

TEST(Ec020Or, OriToCcr) {
    struct ccr_case { uint16_t imm; uint32_t before, want; };
    const ccr_case cases[] = {
        {0x0010, ccr_n | ccr_c, ccr_x | ccr_n | ccr_c},
        {0x00e0, ccr_z, ccr_z},
        {0xff0f, 0, ccr_n | ccr_z | ccr_v | ccr_c},  // the high byte is no part of CCR
    };
    // ORI can only set bits. 0x00e0 touches just the three bits above X, which don't exist in CCR,
    // so Z alone remains.
    for (const auto& k : cases) {
        op_runner r({0x003c, k.imm});
        r.set_ccr(k.before);
        const uint32_t system_byte = r.m.cpu.get_sr() & 0xff00;
        EXPECT_EQ(r.step(), 12);
        EXPECT_EQ(r.ccr(), k.want) << std::hex << k.imm;
        EXPECT_EQ(r.m.cpu.get_sr() & 0xff00, system_byte);
    }
}

TEST(Ec020Or, OriToSr) {
    {
        op_runner r({0x007c, 0x0700});
        r.m.cpu.set_sr(0x2000);
        EXPECT_EQ(r.step(), 12);
        EXPECT_EQ(r.m.cpu.get_sr(), 0x2700u);
    }
    {
        op_runner r({0x007c, 0x2000});
        r.m.cpu.set_sr(0x2304);
        r.step();
        EXPECT_EQ(r.m.cpu.get_sr(), 0x2304u);
    }
    {   // interrupt state to master state: ISP parked in slot 4, A7 from slot 6
        op_runner r({0x007c, 0x1000});
        r.m.cpu.set_sr(0x2700);
        r.a(7) = 0x4444;
        // The slot has to be filled before the step, because setting the M bit reloads A7 from it.
        r.m.cpu.sp_bank[6] = 0x6666;
        r.step();
        EXPECT_EQ(r.m.cpu.get_sr(), 0x3700u);
        EXPECT_EQ(r.a(7), 0x6666u);
        EXPECT_EQ(r.m.cpu.sp_bank[4], 0x4444u);
    }
    {   // user state: privilege violation before the immediate is fetched, SR unchanged
        op_runner r({0x007c, 0x0700});
        r.m.cpu.set_sr(0x0000);
        // The exception switches to this supervisor stack and pushes 8 bytes: SR at 0x7000 - 8 =
        // 0x6ff8, the PC at 0x6ffa. That PC is the address of the ORI itself, not of the next
        // instruction.
        r.m.cpu.sp_bank[4] = 0x7000;
        EXPECT_EQ(r.step(), 34);
        EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(8));
        EXPECT_EQ(r.m.bus.peek16(0x6ff8), 0x0000u);          // the stacked SR
        EXPECT_EQ(r.m.bus.peek32(0x6ffa), uint32_t{op_runner::at});
    }
    {   // ORI to SR asks for a T0 trace
        op_runner r({0x007c, 0x0000});
        // 0x6700 is T0, supervisor state and interrupt mask 7. The immediate is 0, so the trace
        // comes although SR keeps its value.
        r.m.cpu.set_sr(0x6700);
        r.step();
        EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(9));
    }
}

TEST(Ec020Or, PatternsAndBaseCycles) {
    // 0x8008 and 0x0008 would name an address register, which OR and ORI don't accept. The
    // immediate mode can't be a destination, so its byte and word encodings serve CCR and SR, and
    // the long one, 0x00bc, is illegal.
    check_dispatch({
        {0x8000, "op_or_b_d_d", 2},     {0x8008, "op_illegal", 0},   {0x801f, "op_or_b_pi7_d", 6},
        {0x807b, "op_or_w_pcix_d", 9},  {0x80bc, "op_or_l_i_d", 6},  {0x803c, "op_or_b_i_d", 4},
        {0x8127, "op_or_b_d_pd7", 9},   {0x81b9, "op_or_l_d_al", 8}, {0x8170, "op_or_w_d_ix", 11},
        {0x0000, "op_ori_b_i_d", 2},    {0x0027, "op_ori_b_i_pd7", 9}, {0x00b9, "op_ori_l_i_al", 8},
        {0x003c, "op_ori_b_i_ccr", 12}, {0x007c, "op_ori_w_i_sr", 12}, {0x00bc, "op_illegal", 0},
        {0x0008, "op_illegal", 0},
    });
}
