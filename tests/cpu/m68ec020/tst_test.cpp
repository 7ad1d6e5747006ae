/*
 * Runs single 68EC020 instructions (TST, TAS, SWAP, SBCD, UNPK and UNLK) and checks what each
 * leaves in the registers, condition codes and memory, and in most cases its cycle count. A test
 * builds an op_runner from the opcode words, sets registers, CCR and memory, then calls step(),
 * which runs one instruction and returns its cycles. The state must be set up before step(), and
 * the access log is read after it. Each case has its own runner, so nothing carries over except
 * where a test steps twice on purpose.
 */
#include <gtest/gtest.h>

#include "support/op_runner.h"

TEST(Ec020Tst, FlagsFromEachOperandKind) {
    // want_a0 is checked for every row, so it proves both that (a0)+ and -(a0) move the register
    // and that the other forms leave it alone.
    struct tst_case { const char* what; std::initializer_list<uint16_t> code; uint32_t d0, a0, ccr_before, want_ccr; int cycles; uint32_t want_a0; };
    // TST keeps X, clears V and C and sets N and Z from the operand at its own size: 0x00018000 as
    // a word is 0x8000, so N is set, while 0x00010000 as a word is 0. The memory rows write
    // nothing first and rely on 0x3000 reading as zero.
    const tst_case cases[] = {
        {"tst.b 0x80", {0x4a00}, 0xffffff80, 0, ccr_x | ccr_v | ccr_c, ccr_x | ccr_n, 2, 0},
        {"tst.b 0 above set bits", {0x4a00}, 0xffffff00, 0, 0, ccr_z, 2, 0},
        {"tst.w a0 tests the low word", {0x4a48}, 0, 0x00018000, 0, ccr_n, 2, 0x00018000},
        {"tst.w a0 of 0x10000", {0x4a48}, 0, 0x00010000, 0, ccr_z, 2, 0x00010000},
        {"tst.l a0", {0x4a88}, 0, 0x00010000, ccr_z, 0, 2, 0x00010000},
        {"tst.l #imm", {0x4abc, 0x8000, 0x0000}, 0, 0, 0, ccr_n, 6, 0},
        {"tst.b #imm takes the low byte", {0x4a3c, 0xff00}, 0, 0, 0, ccr_z, 6, 0},
        {"tst.l (a0)+", {0x4a98}, 0, 0x3000, 0, ccr_z, 6, 0x3004},
        {"tst.b (a0)+", {0x4a18}, 0, 0x3000, 0, ccr_z, 6, 0x3001},
        {"tst.w -(a0)", {0x4a60}, 0, 0x3002, 0, ccr_z, 7, 0x3000},
    };
    for (const auto& k : cases) {
        op_runner r(k.code);
        r.d(0) = k.d0;
        r.a(0) = k.a0;
        r.set_ccr(k.ccr_before);
        EXPECT_EQ(r.step(), k.cycles) << k.what;
        EXPECT_EQ(r.ccr(), k.want_ccr) << k.what;
        EXPECT_EQ(r.a(0), k.want_a0) << k.what;
        // The PC must end just past the extension words: tst.l #imm has three words, so it ends 6
        // bytes after the start.
        EXPECT_EQ(r.m.cpu.pc, op_runner::at + 2 * k.code.size()) << k.what;
    }
}

TEST(Ec020Tst, PcRelativeAtOddAddresses) {
    // (d16,PC) with the extension word at 0x1002: 0x1002 + 0x0fff = 0x2001.
    {
        op_runner r({0x4a3a, 0x0fff});  // tst.b
        // Memory is big-endian, so 0x2001 holds 0x80 and 0x2000 holds 0. Reading the even address
        // by mistake would set Z instead of N.
        r.m.bus.poke16(0x2000, 0x0080);
        EXPECT_EQ(r.step(), 7);
        EXPECT_EQ(r.ccr(), ccr_n);
        // PC-relative operands are fetched from program space, so they must not show up as data
        // accesses.
        EXPECT_TRUE(r.data_log().empty());
    }
    {
        op_runner r({0x4a7a, 0x0fff});  // tst.w: the bytes at 0x2001 and 0x2002 only
        // The 0xff bytes at 0x2000 and 0x2003 lie on either side of the operand; taking in either
        // one would clear Z.
        r.m.bus.poke32(0x2000, 0xff0000ff);
        EXPECT_EQ(r.step(), 7);
        EXPECT_EQ(r.ccr(), ccr_z);
    }
    {
        op_runner r({0x4aba, 0x0fff});  // tst.l over three program words
        // The operand is the four bytes 0x2001 to 0x2004, 0x80000000. It touches the words at
        // 0x2000, 0x2002 and 0x2004, and the 0xff at 0x2005 stays outside it.
        r.m.bus.poke32(0x2000, 0x00800000);
        r.m.bus.poke16(0x2004, 0x00ff);
        EXPECT_EQ(r.step(), 7);
        EXPECT_EQ(r.ccr(), ccr_n);
    }
}

// TAS sets the flags from the old byte and then sets bit 7. The first step finds 0 and gives Z,
// the second finds the 0x80 just written and gives N; X survives both.
TEST(Ec020Tas, MemoryFormIsOneReadThenOneWrite) {
    op_runner r({0x4ad0, 0x4ad0});  // tas (a0) twice
    r.a(0) = 0x3000;
    r.set_ccr(ccr_x | ccr_n | ccr_v | ccr_c);
    EXPECT_EQ(r.step(), 16);
    EXPECT_EQ(r.ccr(), ccr_x | ccr_z);
    EXPECT_EQ(r.m.bus.peek8(0x3000), 0x80);
    // Taken before the second step, so it holds the accesses of the first TAS alone.
    const auto log = r.data_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, access_kind::read);
    EXPECT_EQ(log[1].kind, access_kind::write);
    EXPECT_EQ(log[0].address, log[1].address);
    r.step();
    EXPECT_EQ(r.ccr(), ccr_x | ccr_n);
    EXPECT_EQ(r.m.bus.peek8(0x3000), 0x80);
}

TEST(Ec020Tas, RegisterAndA7Forms) {
    {
        op_runner r({0x4ac0});  // tas d0
        // The low byte 0x7f is tested before bit 7 is set, so N stays clear although the result is
        // 0xff. The upper 24 bits must not change.
        r.d(0) = 0x1234567f;
        EXPECT_EQ(r.step(), 4);
        EXPECT_EQ(r.d(0), 0x123456ffu);
        EXPECT_EQ(r.ccr(), 0u);
    }
    {
        op_runner r({0x4ae7});  // tas -(a7)
        // A byte predecrement moves A7 by 2 to keep the stack pointer even: 0x7000 becomes 0x6ffe.
        r.a(7) = 0x7000;
        r.m.bus.poke8(0x6ffe, 0x81);
        EXPECT_EQ(r.step(), 17);
        EXPECT_EQ(r.a(7), 0x6ffeu);
        EXPECT_EQ(r.ccr(), ccr_n);
    }
}

// N and Z come from the whole 32-bit result, so 0x0000ffff gives N once its low half has moved up.
// V and C are cleared and X is kept.
TEST(Ec020Swap, ExchangesHalves) {
    struct swap_case { uint32_t d0, want, want_ccr; };
    const swap_case cases[] = {
        {0x12345678, 0x56781234, 0},
        {0x0000ffff, 0xffff0000, ccr_n},
        {0x00000000, 0x00000000, ccr_z},
    };
    for (const auto& k : cases) {
        op_runner r({0x4840});
        r.d(0) = k.d0;
        r.set_ccr(ccr_x | ccr_v | ccr_c);
        EXPECT_EQ(r.step(), 4);
        EXPECT_EQ(r.d(0), k.want);
        EXPECT_EQ(r.ccr(), ccr_x | k.want_ccr);
    }
}

TEST(Ec020Sbcd, RegisterForm) {
    // sbcd d1,d0 (4 cycles): D0 = D0 - D1 - X in packed BCD, worked by hand.
    struct bcd_case { uint32_t d0, d1; bool x; uint32_t ccr_before; uint32_t want, want_ccr; };
    const bcd_case cases[] = {
        {0x10, 0x01, false, ccr_z, 0x09, 0},
        {0x00, 0x01, false, 0, 0x99, ccr_x | ccr_n | ccr_c},
        {0x55, 0x55, true, 0, 0x99, ccr_x | ccr_n | ccr_c},
        {0x25, 0x25, false, ccr_z, 0x00, ccr_z},  // zero keeps Z
        {0x25, 0x25, false, 0, 0x00, 0},
        {0x42, 0x17, false, 0, 0x25, 0},
        {0x42, 0x17, true, 0, 0x24, 0},
    };
    for (const auto& k : cases) {
        op_runner r({0x8101});
        // The filled upper bytes show that only the low byte of D0 changes and that the upper
        // bytes of D1 are ignored.
        r.d(0) = 0xabcdef00 | k.d0;
        r.d(1) = 0x12345600 | k.d1;
        r.set_ccr(k.ccr_before | (k.x ? ccr_x : 0));
        EXPECT_EQ(r.step(), 4);
        EXPECT_EQ(r.d(0), 0xabcdef00 | k.want) << std::hex << k.d0 << " " << k.d1;
        EXPECT_EQ(r.ccr(), k.want_ccr) << std::hex << k.d0 << " " << k.d1;
    }
}

TEST(Ec020Sbcd, MemoryFormReadsEachOperandOnceAndWritesOnce) {
    {
        op_runner r({0x8109});  // sbcd -(a1),-(a0)
        // Both addresses are predecremented by 1, to 0x3000 and 0x4000, and 0x50 - 0x19 is 0x31 in
        // BCD. The source is read before the destination.
        r.a(0) = 0x3001;
        r.a(1) = 0x4001;
        r.m.bus.poke8(0x4000, 0x19);
        r.m.bus.poke8(0x3000, 0x50);
        EXPECT_EQ(r.step(), 16);
        EXPECT_EQ(r.m.bus.peek8(0x3000), 0x31);
        const auto log = r.data_log();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0].kind, access_kind::read);
        EXPECT_EQ(log[0].address, 0x4000u);
        EXPECT_EQ(log[1].kind, access_kind::read);
        EXPECT_EQ(log[1].address, 0x3000u);
        EXPECT_EQ(log[2].kind, access_kind::write);
        EXPECT_EQ(log[2].address, 0x3000u);
    }
    // With A7 as both pointers, each byte operand takes a step of 2, so the two together move it
    // by 4.
    check_a7_byte_pair({0x8f0f}, 0x01, 0x10, 0x6ffc, 0x6ffc, 0x09, 16);  // sbcd -(a7),-(a7)
}

TEST(Ec020Sbcd, ChainKeepsZOnlyWhileEveryByteIsZero) {
    op_runner r({0x8101, 0x8303});  // sbcd d1,d0; sbcd d3,d1
    r.d(0) = 0x25;
    r.d(1) = 0x25;
    r.d(3) = 0x00;
    // Z has to be set before a multi-byte chain, because a zero byte only leaves it as it was.
    r.set_ccr(ccr_z);
    r.step();
    EXPECT_TRUE(r.ccr() & ccr_z);
    r.step();  // 0x25 - 0x00: non-zero clears Z
    EXPECT_FALSE(r.ccr() & ccr_z);
}

TEST(Ec020Unpk, RegisterAndMemoryForms) {
    {
        op_runner r({0x8380, 0x3030});  // unpk d0,d1,#0x3030
        // The digits of 0x47 spread to 0x0407, and adding 0x3030 gives 0x3437, ASCII "47". The
        // upper word of D1 and the flags are left alone.
        r.d(0) = 0xffffff47;
        r.d(1) = 0xabcd0000;
        r.set_ccr(ccr_z | ccr_c);
        EXPECT_EQ(r.step(), 8);
        EXPECT_EQ(r.d(1), 0xabcd3437u);
        EXPECT_EQ(r.ccr(), ccr_z | ccr_c);
    }
    {
        op_runner r({0x8388, 0x0000});  // unpk -(a0),-(a1),#0
        r.a(0) = 0x4001;
        r.a(1) = 0x3002;
        r.m.bus.poke8(0x4000, 0x47);
        EXPECT_EQ(r.step(), 13);
        EXPECT_EQ(r.m.bus.peek8(0x3001), 0x07);
        EXPECT_EQ(r.m.bus.peek8(0x3000), 0x04);
        EXPECT_EQ(r.a(0), 0x4000u);
        EXPECT_EQ(r.a(1), 0x3000u);
        // The source read comes before the adjustment word's fetch reads ahead to 0x1004.
        const auto& log = r.m.bus.log;
        // log.size() means not found. A missing read then fails the check below, since no index
        // can be greater.
        size_t read_at = log.size(), fetch_at = log.size();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].kind == access_kind::read && read_at == log.size()) read_at = i;
            if (log[i].kind == access_kind::program && log[i].address == 0x1004) fetch_at = i;
        }
        EXPECT_LT(read_at, fetch_at);
    }
    {
        op_runner r({0x8f8f, 0x0101});  // unpk -(a7),-(a7),#0x0101
        // The source is read at 0x6ffe; 0x23 spreads to 0x0203, and adding 0x0101 gives 0x0304.
        r.a(7) = 0x7000;
        r.m.bus.poke8(0x6ffe, 0x23);
        r.step();
        EXPECT_EQ(r.a(7), 0x6ffau);          // three steps of 2
        EXPECT_EQ(r.m.bus.peek8(0x6ffc), 0x04);  // low byte at the higher address
        EXPECT_EQ(r.m.bus.peek8(0x6ffa), 0x03);
    }
}

TEST(Ec020Unlk, RestoresTheFramePointer) {
    {
        op_runner r({0x4e5e});  // unlk a6
        // UNLK copies A6 to A7, dropping the old 0x2000, then pops the saved A6, which leaves A7
        // at 0x3004.
        r.a(6) = 0x3000;
        r.a(7) = 0x2000;
        r.m.bus.poke32(0x3000, 0x00005678);
        EXPECT_EQ(r.step(), 6);
        EXPECT_EQ(r.a(7), 0x3004u);
        EXPECT_EQ(r.a(6), 0x00005678u);
    }
    {
        op_runner r({0x4e5f});  // unlk a7
        // The popped long replaces A7 itself, so the loaded value wins over the increment by 4.
        r.a(7) = 0x3000;
        r.m.bus.poke32(0x3000, 0x00004444);
        EXPECT_EQ(r.step(), 6);
        EXPECT_EQ(r.a(7), 0x00004444u);
    }
}
