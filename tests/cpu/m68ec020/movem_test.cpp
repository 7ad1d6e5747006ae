/*
 * MOVEM, MOVEP and MOVES are run one instruction at a time through op_runner, and the registers,
 * memory, cycle counts and bus log are compared with values worked out by hand. Loading new code
 * into a runner restarts it at the same address but keeps registers and memory, so later blocks in
 * a test often read what earlier ones left. PC-relative reads do not show up in the data log,
 * which is how the tests tell program space from data space.
 */
#include <gtest/gtest.h>

#include "support/op_runner.h"

namespace {

// Returns positions rather than entries, because the bus keeps its log and its access records in
// parallel and the caller uses one index for both.
std::vector<size_t> indices_of(const op_runner& r, access_kind kind) {
    std::vector<size_t> out;
    for (size_t i = 0; i < r.m.bus.log.size(); ++i)
        if (r.m.bus.log[i].kind == kind) out.push_back(i);
    return out;
}

}  // namespace

TEST(Ec020Movem, DispatchSpots) {
    // The last number is the cost before any per-register cycles, so 0x48e7 shows 4 however long
    // its list is. 0x4880 is the MOVEM store pattern with a data register as destination, which is
    // EXT instead. Storing through (An)+, loading through -(An) and loading from an immediate are
    // illegal.
    check_dispatch({
        {0x48a0, "op_movem_w_list_pd", 4},   {0x48e7, "op_movem_l_list_pd", 4},   {0x4890, "op_movem_w_list_ai", 8},
        {0x48e8, "op_movem_l_list_di", 9},   {0x48f0, "op_movem_l_list_ix", 11},  {0x48b8, "op_movem_w_list_aw", 8},
        {0x48f9, "op_movem_l_list_al", 8},   {0x4c98, "op_movem_w_pi_list", 8},   {0x4cba, "op_movem_w_pcdi_list", 9},
        {0x4cfb, "op_movem_l_pcix_list", 11}, {0x4c90, "op_movem_w_ai_list", 12}, {0x4ce8, "op_movem_l_di_list", 13},
        {0x4cf0, "op_movem_l_ix_list", 15},  {0x4cf9, "op_movem_l_al_list", 12},  {0x4880, "op_ext_w_d", 4},
        {0x4898, "op_illegal", 0},           {0x4ca0, "op_illegal", 0},           {0x4cbc, "op_illegal", 0},
        {0x0188, "op_movep_w_d_di", 11},     {0x0fc8, "op_movep_l_d_di", 17},     {0x0108, "op_movep_w_di_d", 12},
        {0x0148, "op_movep_l_di_d", 18},     {0x0e1f, "op_moves_b_pi7", 9},       {0x0e27, "op_moves_b_pd7", 10},
        {0x0e39, "op_moves_b_al", 9},        {0x0e5f, "op_moves_w_pi", 9},        {0x0eb0, "op_moves_l_ix", 12},
        {0x0e00, "op_illegal", 0},           {0x0e3a, "op_illegal", 0},           {0x0ec0, "op_illegal", 0},
    });
}

// D0-D7/A0-A6 pushed: A6 first at the highest address, D0 last; each long as two word writes,
// low word first; A7 ends 60 lower; 15 registers at 4 cycles on top of the base 4.
TEST(Ec020Movem, PushAllButA7) {
    // For -(An) the list is reversed: bit 15 is D0 and bit 0 is A7, so 0xfffe names every register
    // but A7.
    op_runner r({0x48e7, 0xfffe});
    // Each register gets its own value with differing halves, for example 0x02010203 in D1, so a
    // swapped word or a wrong register order shows up.
    for (int i = 0; i < 15; ++i) r.m.cpu.dar[i] = 0x01000000u * (i + 1) + 0x00010203u * i;
    r.a(7) = 0x7000;
    r.set_ccr(ccr_x | ccr_v);
    EXPECT_EQ(r.step(), 4 + 15 * 4);
    EXPECT_EQ(r.a(7), 0x7000u - 60);
    EXPECT_EQ(r.ccr(), ccr_x | ccr_v);
    const auto writes = indices_of(r, access_kind::write);
    ASSERT_EQ(writes.size(), 30u);
    uint32_t a = 0x7000;
    // k advances by two because each register accounts for two log entries, while a steps down by
    // 4 in the same order as the pushes.
    for (int reg = 14, k = 0; reg >= 0; --reg, k += 2) {
        const uint32_t v = r.m.cpu.dar[reg];
        a -= 4;
        const auto& low = r.m.bus.log[writes[k]];
        const auto& high = r.m.bus.log[writes[k + 1]];
        EXPECT_EQ(low.address, a & ~3u) << reg;
        EXPECT_EQ(low.lane_mask, (a & 2) ? 0xffff0000u : 0x0000ffffu) << reg;
        // Multiplying by 0x10001 copies the word into both halves, so the mask picks the right one
        // whichever lanes are active: 0x0203 becomes 0x02030203, and mask 0x0000ffff leaves
        // 0x0203.
        EXPECT_EQ(low.data & low.lane_mask, ((v & 0xffff) * 0x10001u) & low.lane_mask) << reg;
        EXPECT_EQ(high.address, a & ~3u) << reg;
        EXPECT_EQ(high.data & high.lane_mask, ((v >> 16) * 0x10001u) & high.lane_mask) << reg;
        // A record is function code, read flag and size, where size 1 is a byte, 2 a word and 0 a
        // long. The long push therefore appears as word writes with function code 5.
        EXPECT_EQ(r.m.bus.records[writes[k]], (access_record{5, 0, 2}));
        EXPECT_EQ(r.m.bus.records[writes[k + 1]], (access_record{5, 0, 2}));
        EXPECT_EQ(r.m.bus.peek32(a), v) << reg;
    }
}

TEST(Ec020Movem, StoresA7AsItWas) {
    op_runner r({0x48e7, 0x0001});  // movem.l a7,-(a7)
    r.a(7) = 0x7000;
    EXPECT_EQ(r.step(), 8);
    EXPECT_EQ(r.a(7), 0x6ffcu);
    // The value stored is A7 from before the decrement, 0x7000, not the 0x6ffc it ends with.
    EXPECT_EQ(r.m.bus.peek32(0x6ffc), 0x7000u);

    r.load({0x48a7, 0x8000});  // movem.w d0,-(a7): bit 15 of the reversed list is D0
    r.d(0) = 0xaaaa1234;
    r.a(7) = 0x7000;
    EXPECT_EQ(r.step(), 8);
    EXPECT_EQ(r.a(7), 0x6ffeu);
    EXPECT_EQ(r.m.bus.peek16(0x6ffe), 0x1234u);
}

TEST(Ec020Movem, LoadsSignExtendWords) {
    // Outside -(An) the list runs the other way: bit 0 is D0 and bit 8 is A0, so 0x0101 names
    // both.
    op_runner r({0x4c98, 0x0101});  // movem.w (a0)+,d0/a0
    r.a(0) = 0x3000;
    r.m.bus.poke16(0x3000, 0x8001);
    r.m.bus.poke16(0x3002, 0x1234);
    r.d(0) = 0x55555555;
    r.set_ccr(ccr_z | ccr_n);
    EXPECT_EQ(r.step(), 8 + 2 * 4);
    // A word load fills the whole register, even a data register: 0x8001 becomes 0xffff8001 and
    // nothing of 0x55555555 is left.
    EXPECT_EQ(r.d(0), 0xffff8001u);
    EXPECT_EQ(r.a(0), 0x3004u);  // the step wins over the loaded word
    EXPECT_EQ(r.ccr(), ccr_z | ccr_n);

    r.load({0x4c91, 0x0004});  // movem.w (a1),d2
    r.a(1) = 0x3000;
    r.m.bus.poke16(0x3000, 0x8000);
    // The plain (An) load has a base of 12 where (An)+ has 8, before the 4 cycles per register.
    EXPECT_EQ(r.step(), 12 + 4);
    EXPECT_EQ(r.d(2), 0xffff8000u);
    EXPECT_EQ(r.a(1), 0x3000u);

    r.load({0x4cd8, 0x0600});  // movem.l (a0)+,a1/a2
    r.a(0) = 0x3000;
    r.m.bus.poke32(0x3000, 0x11111111);
    r.m.bus.poke32(0x3004, 0x22222222);
    EXPECT_EQ(r.step(), 8 + 8);
    EXPECT_EQ(r.a(1), 0x11111111u);
    EXPECT_EQ(r.a(2), 0x22222222u);
    EXPECT_EQ(r.a(0), 0x3008u);
    // Long loads use one long read per register, unlike the predecrement store, which splits each
    // long into two word writes.
    EXPECT_EQ(r.records_of(access_kind::read), (std::vector<access_record>{{5, 1, 0}, {5, 1, 0}}));
}

TEST(Ec020Movem, EmptyListCostsNothing) {
    struct empty_case { std::initializer_list<uint16_t> code; int cycles; };
    // With no registers listed, just the base cost of the addressing mode is left, A0 and A7 do
    // not step, and no data access is made.
    const empty_case cases[] = {
        {{0x48e7, 0x0000}, 4},  {{0x48a7, 0x0000}, 4}, {{0x4cd8, 0x0000}, 8},
        {{0x48d0, 0x0000}, 8},  {{0x4c90, 0x0000}, 12},
    };
    for (const auto& k : cases) {
        op_runner r(k.code);
        r.a(0) = 0x3000;
        r.a(7) = 0x7000;
        EXPECT_EQ(r.step(), k.cycles) << std::hex << *k.code.begin();
        EXPECT_EQ(r.a(0), 0x3000u);
        EXPECT_EQ(r.a(7), 0x7000u);
        EXPECT_TRUE(r.data_log().empty()) << std::hex << *k.code.begin();
    }
}

TEST(Ec020Movem, ControlFormsAndProgramSpace) {
    op_runner r({0x4892, 0x0103});  // movem.w d0/d1/a0,(a2): D0 at the lowest address
    r.d(0) = 0x11110001;
    r.d(1) = 0x22220002;
    r.a(0) = 0x33330003;
    r.a(2) = 0x3000;
    EXPECT_EQ(r.step(), 8 + 12);
    EXPECT_EQ(r.m.bus.peek16(0x3000), 0x0001u);
    EXPECT_EQ(r.m.bus.peek16(0x3002), 0x0002u);
    EXPECT_EQ(r.m.bus.peek16(0x3004), 0x0003u);
    EXPECT_EQ(r.a(2), 0x3000u);

    r.load({0x48f9, 0x0003, 0x0000, 0x4001});  // movem.l d0/d1,(0x4001).l
    // Two longs at an odd address still cost 4 cycles each; misalignment adds nothing to the
    // count.
    EXPECT_EQ(r.step(), 8 + 8);
    EXPECT_EQ(r.m.bus.peek32(0x4001), 0x11110001u);
    EXPECT_EQ(r.m.bus.peek32(0x4005), 0x22220002u);

    // movem.l (d16,pc),d2/d3: the list word first, then the displacement at 0x1004;
    // 0x1004 + 0x0ffd = 0x2001, an odd address in program space
    r.load({0x4cfa, 0x000c, 0x0ffd});
    // The 0xee bytes are guards around the operands: the longs at 0x2001 and 0x2005 read
    // 0x12345678 and 0x9abcdef0, and a rounded-down address would pull a guard in.
    r.m.bus.poke32(0x2000, 0xee123456);
    r.m.bus.poke32(0x2004, 0x789abcde);
    r.m.bus.poke32(0x2008, 0xf0eeeeee);
    EXPECT_EQ(r.step(), 9 + 8);
    EXPECT_EQ(r.d(2), 0x12345678u);
    EXPECT_EQ(r.d(3), 0x9abcdef0u);
    EXPECT_TRUE(r.data_log().empty());
}

TEST(Ec020Movep, AlternateBytes) {
    op_runner r({0x03c8, 0x0000});  // movep.l d1,(0,a0)
    r.d(1) = 0x11223344;
    r.a(0) = 0x3000;
    EXPECT_EQ(r.step(), 17);
    const auto log = r.data_log();
    ASSERT_EQ(log.size(), 4u);
    const uint32_t want[] = {0x11, 0x22, 0x33, 0x44};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(log[k].kind, access_kind::write);
        // The log holds the long-aligned address, so bytes 0 and 1 (0x3000, 0x3002) log 0x3000 and
        // bytes 2 and 3 (0x3004, 0x3006) log 0x3004.
        EXPECT_EQ(log[k].address, 0x3000u + (k >= 2 ? 4 : 0));
        EXPECT_EQ(r.m.bus.peek8(0x3000 + 2 * k), want[k]);
        EXPECT_EQ(r.m.bus.peek8(0x3001 + 2 * k), 0u);
    }
    EXPECT_EQ(r.records_of(access_kind::write), std::vector<access_record>(4, access_record{5, 0, 1}));

    // Reads back bytes left by the store above: 0x22 at 0x3002 and 0x33 at 0x3004.
    r.load({0x0308, 0x0002});  // movep.w (2,a0),d1 keeps the upper word
    r.d(1) = 0xaaaabbbb;
    EXPECT_EQ(r.step(), 12);
    EXPECT_EQ(r.d(1), 0xaaaa2233u);

    r.load({0x0548, 0xfffe});  // movep.l (-2,a0),d2
    r.a(0) = 0x3002;
    EXPECT_EQ(r.step(), 18);
    EXPECT_EQ(r.d(2), 0x11223344u);

    r.load({0x0588, 0x0011});  // movep.w d2,(17,a0): odd addresses
    r.a(0) = 0x4000;
    EXPECT_EQ(r.step(), 11);
    EXPECT_EQ(r.m.bus.peek8(0x4011), 0x33u);
    EXPECT_EQ(r.m.bus.peek8(0x4013), 0x44u);
    EXPECT_EQ(r.m.bus.peek8(0x4012), 0u);
}

// MOVES: the alternate function codes in the record, the extra cycles and the register rules.
TEST(Ec020Moves, DirectionsCyclesAndFunctionCodes) {
    struct moves_case {
        const char* what;
        std::initializer_list<uint16_t> code;
        int cycles;
        uint32_t want_a7, want_d0, want_a1;
        access_record record;
    };
    // In the extension word bit 11 set means register to memory, and the top four bits name the
    // register, so 0x9000 loads A1. Reads must carry SFC (3) and writes DFC (6). A load into D0
    // replaces just the operand's bytes, as 0xffffff7e shows, while a word loaded into A1 is
    // sign-extended. Byte accesses through A7 step it by 2. Through (a0) the byte write takes 9
    // cycles, the reads and the long write 11.
    const moves_case cases[] = {
        {"moves.b (a7)+,d0", {0x0e1f, 0x0000}, 11, 0x7002, 0xffffff81, 0x0, {3, 1, 1}},
        {"moves.b d0,(a0)", {0x0e10, 0x0800}, 9, 0x7000, 0xffffff00, 0x0, {6, 0, 1}},
        {"moves.b (a0),d0", {0x0e10, 0x0000}, 11, 0x7000, 0xffffff9a, 0x0, {3, 1, 1}},
        {"moves.l d0,(a0)", {0x0e90, 0x0800}, 11, 0x7000, 0xffffff00, 0x0, {6, 0, 0}},
        {"moves.w (a0),a1", {0x0e50, 0x9000}, 11, 0x7000, 0xffffff00, 0xffff9abc, {3, 1, 2}},
        {"moves.w (a0),d0", {0x0e50, 0x0000}, 11, 0x7000, 0xffff9abc, 0x0, {3, 1, 2}},
        {"moves.l (a0),d0", {0x0e90, 0x0000}, 11, 0x7000, 0x9abcdef0, 0x0, {3, 1, 0}},
        {"moves.b -(a7),d0", {0x0e27, 0x0000}, 12, 0x6ffe, 0xffffff7e, 0x0, {3, 1, 1}},
    };
    for (const auto& k : cases) {
        op_runner r(k.code);
        r.m.cpu.sfc = 3;
        r.m.cpu.dfc = 6;
        r.a(7) = 0x7000;
        r.a(0) = 0x3000;
        r.a(1) = 0;
        r.d(0) = 0xffffff00;
        r.m.bus.poke32(0x3000, 0x9abcdef0);
        // Operands for the A7 forms: -(a7) finds 0x7e at 0x6ffe and (a7)+ finds 0x81 at 0x7000.
        // The other byte of each word differs, so a wrong byte lane is noticed.
        r.m.bus.poke16(0x6ffe, 0x7eee);
        r.m.bus.poke16(0x7000, 0x8100);
        EXPECT_EQ(r.step(), k.cycles) << k.what;
        EXPECT_EQ(r.a(7), k.want_a7) << k.what;
        EXPECT_EQ(r.d(0), k.want_d0) << k.what;
        EXPECT_EQ(r.a(1), k.want_a1) << k.what;
        const auto kind = k.record.rw ? access_kind::read : access_kind::write;
        EXPECT_EQ(r.records_of(kind), std::vector<access_record>{k.record}) << k.what;
        EXPECT_EQ(r.data_log().size(), 1u) << k.what;
    }
    op_runner r({0x0e10, 0x0800});
    r.a(0) = 0x3000;
    r.d(0) = 0x12345678;
    r.step();
    EXPECT_EQ(r.m.bus.peek8(0x3000), 0x78u);

    r.load({0x0ea0, 0x8800});  // moves.l a0,-(a0): the register after its step
    r.a(0) = 0x3000;
    EXPECT_EQ(r.step(), 12);
    EXPECT_EQ(r.a(0), 0x2ffcu);
    // Unlike the MOVEM push of A7 above, MOVES stores the address register after its decrement.
    EXPECT_EQ(r.m.bus.peek32(0x2ffc), 0x2ffcu);
}

TEST(Ec020Moves, PrivilegedAndTraced) {
    {   // user state: privilege violation before the extension word, nothing moved
        op_runner r({0x0e90, 0x0800});
        r.m.cpu.set_sr(0x0000);
        r.m.cpu.sp_bank[4] = 0x7000;
        r.a(0) = 0x3000;
        r.d(0) = 0x12345678;
        EXPECT_EQ(r.step(), 34);
        EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(8));
        EXPECT_EQ(r.m.bus.peek32(0x3000), 0u);
        // The frame starts at 0x7000 - 8 = 0x6ff8 with SR, and the PC follows at 0x6ffa. It points
        // at the MOVES itself.
        EXPECT_EQ(r.m.bus.peek32(0x6ffa), uint32_t{op_runner::at});
    }
    {   // T0 set: MOVES asks for a trace
        op_runner r({0x0e90, 0x0000});
        r.m.cpu.set_sr(0x6700);
        r.a(0) = 0x3000;
        r.step();
        EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(9));
    }
}
