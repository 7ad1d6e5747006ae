#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/handler_names.h"
#include "support/op_runner.h"

namespace {

// The MOVE encoding decoded independently: addressing-mode tokens of the handler names and
// the cycle costs of each side (base cycles = source cost + destination cost).
struct side { const char* token; int cost; };

// Source modes 000-110 and 111/000-100, bits 5-0. nullptr: no such source for this size.
side source_of(uint32_t ea, int size) {
    const uint32_t mode = ea >> 3, reg = ea & 7;
    const bool a7 = reg == 7 && size == 1;
    switch (mode) {
    case 0: return {"d", 2};
    case 1: return {size == 1 ? nullptr : "a", 2};
    case 2: return {"ai", 6};
    case 3: return {a7 ? "pi7" : "pi", 6};
    case 4: return {a7 ? "pd7" : "pd", 7};
    case 5: return {"di", 7};
    case 6: return {"ix", 9};
    default: break;
    }
    switch (reg) {
    case 0: return {"aw", 6};
    case 1: return {"al", 6};
    case 2: return {"pcdi", 7};
    case 3: return {"pcix", 9};
    case 4: return {"i", size == 4 ? 6 : 4};
    default: return {nullptr, 0};
    }
}

// Destination modes, bits 8-6 with the register in bits 11-9. Mode 001 is MOVEA.
side destination_of(uint32_t mode, uint32_t reg, int size) {
    const bool a7 = reg == 7 && size == 1;
    switch (mode) {
    case 0: return {"d", 0};
    case 1: return {"a", 0};
    case 2: return {"ai", 2};
    case 3: return {a7 ? "pi7" : "pi", 2};
    case 4: return {a7 ? "pd7" : "pd", 3};
    case 5: return {"di", 3};
    case 6: return {"ix", 5};
    default: break;
    }
    if (reg == 0) return {"aw", 2};
    if (reg == 1) return {"al", 4};
    return {nullptr, 0};
}

// Where the data accesses of the last step went: long address and lane mask, in order.
std::vector<std::pair<uint32_t, uint32_t>> lanes_of(const op_runner& r) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& e : r.data_log()) out.emplace_back(e.address, e.lane_mask);
    return out;
}
using lanes = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace

TEST(Ec020Move, TableCountsEveryFamilyAndNamesEachForm) {
    tessel_core c;
    c.start();
    std::map<std::string, int> count;
    for (uint32_t op = 0x1000; op < 0x4000; ++op) {
        const std::string handler = ec020_test::handler_of(op);
        const int cycles = tessel_core::opcode_cycle_table[op];
        const uint32_t size_field = op >> 12;
        const int size = size_field == 1 ? 1 : size_field == 3 ? 2 : 4;
        const char size_letter = size == 1 ? 'b' : size == 2 ? 'w' : 'l';
        const side src = source_of(op & 0x3f, size);
        const side dst = destination_of((op >> 6) & 7, (op >> 9) & 7, size);
        std::string want = "op_illegal";
        std::string family = "illegal";
        if (src.token && dst.token && !(size == 1 && std::string(dst.token) == "a")) {
            const bool movea = std::string(dst.token) == "a";
            family = std::string(movea ? "movea." : "move.") + size_letter;
            want = std::string(movea ? "op_movea_" : "op_move_") + size_letter + "_" + src.token + "_" + dst.token;
        }
        ++count[family];
        ASSERT_EQ(handler, want) << std::hex << op;
        if (family != "illegal") {
            ASSERT_EQ(cycles, src.cost + dst.cost) << handler;
        }
    }
    EXPECT_EQ(count["move.b"], 2650);
    EXPECT_EQ(count["move.w"], 3050);
    EXPECT_EQ(count["move.l"], 3050);
    EXPECT_EQ(count["movea.w"], 488);
    EXPECT_EQ(count["movea.l"], 488);
    EXPECT_EQ(count["illegal"], 0x3000 - 9726);
}

TEST(Ec020Move, DispatchSpots) {
    check_dispatch({
        {0x1098, "op_move_b_pi_ai", 8},     {0x109f, "op_move_b_pi7_ai", 8},   {0x1f00, "op_move_b_d_pd7", 5},
        {0x23fc, "op_move_l_i_al", 10},     {0x307a, "op_movea_w_pcdi_a", 7},  {0x1edf, "op_move_b_pi7_pi7", 8},
        {0x1cde, "op_move_b_pi_pi", 8},     {0x2f00, "op_move_l_d_pd", 5},     {0x1008, "op_illegal", 0},
        {0x1040, "op_illegal", 0},          {0x1e27, "op_move_b_pd7_d", 7},    {0x1f27, "op_move_b_pd7_pd7", 10},
        {0x1ee7, "op_move_b_pd7_pi7", 9},   {0x3efc, "op_move_w_i_pi", 6},     {0x1efc, "op_move_b_i_pi7", 6},
        {0x7000, "op_moveq_d", 2},          {0x7eff, "op_moveq_d", 2},         {0x7100, "op_illegal", 0},
    });
}

// Register and immediate moves: value, flags, X kept.
TEST(Ec020Move, RegisterAndImmediateForms) {
    check_d0_cases({
        {"move.w #0,d0", {0x303c, 0x0000}, 0x12345678, 0, ccr_x | ccr_n | ccr_v | ccr_c, 0x12340000, ccr_x | ccr_z, 4},
        {"move.b #imm takes the low byte", {0x103c, 0x1280}, 0x11111111, 0, 0, 0x11111180, ccr_n, 4},
        {"move.l d1,d0", {0x2001}, 0, 0x80000000, ccr_z, 0x80000000, ccr_n, 2},
        {"move.b d1,d0 keeps the upper bytes", {0x1001}, 0xaaaaaaaa, 0x12345600, ccr_x, 0xaaaaaa00, ccr_x | ccr_z, 2},
        {"move.l #imm,d0", {0x203c, 0x0001, 0x0002}, 0, 0, ccr_x | ccr_c, 0x00010002, ccr_x, 6},
        {"move.w d1,d0", {0x3001}, 0xffffffff, 0x00017fff, 0, 0xffff7fff, 0, 2},
    });
}

// MOVEQ: the low byte sign-extended into all of Dn; N and Z from it, V and C cleared, X kept.
TEST(Ec020Moveq, SignExtendsTheByte) {
    check_d0_cases({
        {"moveq #-1,d0", {0x70ff}, 0, 0, ccr_x | ccr_z | ccr_v | ccr_c, 0xffffffff, ccr_x | ccr_n, 2},
        {"moveq #0x7f,d0", {0x707f}, 0xffffffff, 0, ccr_n, 0x0000007f, 0, 2},
        {"moveq #0,d0", {0x7000}, 0xffffffff, 0, ccr_x, 0, ccr_x | ccr_z, 2},
        {"moveq #-128,d0", {0x7080}, 0, 0, 0, 0xffffff80, ccr_n, 2},
    });
    op_runner r({0x7e05});  // moveq #5,d7
    r.d(7) = 0xffffffff;
    EXPECT_EQ(r.step(), 2);
    EXPECT_EQ(r.d(7), 5u);
}

TEST(Ec020Move, MoveaSignExtendsAndKeepsFlags) {
    op_runner r({0x367c, 0x8000});  // movea.w #0x8000,a3
    r.set_ccr(ccr_x | ccr_z | ccr_c);
    EXPECT_EQ(r.step(), 4);
    EXPECT_EQ(r.a(3), 0xffff8000u);
    EXPECT_EQ(r.ccr(), ccr_x | ccr_z | ccr_c);

    r.load({0x2058});  // movea.l (a0)+,a0: the loaded long replaces the stepped A0
    r.a(0) = 0x3000;
    r.m.bus.poke32(0x3000, 0xcafebabe);
    EXPECT_EQ(r.step(), 6);
    EXPECT_EQ(r.a(0), 0xcafebabeu);

    r.load({0x3248});  // movea.w a0,a1
    r.a(0) = 0x12348001;
    EXPECT_EQ(r.step(), 2);
    EXPECT_EQ(r.a(1), 0xffff8001u);
}

// The byte forms keep A7 even; other registers step by one.
TEST(Ec020Move, ByteStepsOfA7) {
    op_runner r({0x1f01});  // move.b d1,-(a7)
    r.a(7) = 0x1000;
    r.d(1) = 0x123456ab;
    EXPECT_EQ(r.step(), 5);
    EXPECT_EQ(r.a(7), 0x0ffeu);
    EXPECT_EQ(r.m.bus.peek8(0x0ffe), 0xab);
    ASSERT_EQ(r.data_log().size(), 1u);
    EXPECT_EQ(r.data_log()[0], (bus_access{0x0ffc, 0x0000ff00, 0xabababab, access_kind::write}));

    r.load({0x101f});  // move.b (a7)+,d0
    r.a(7) = 0x2000;
    r.m.bus.poke8(0x2000, 0x5a);
    r.d(0) = 0;
    EXPECT_EQ(r.step(), 6);
    EXPECT_EQ(r.a(7), 0x2002u);
    EXPECT_EQ(r.d(0), 0x5au);

    r.load({0x101e});  // move.b (a6)+,d0
    r.a(6) = 0x2000;
    r.step();
    EXPECT_EQ(r.a(6), 0x2001u);

    r.load({0x1edf});  // move.b (a7)+,(a7)+
    r.a(7) = 0x2000;
    EXPECT_EQ(r.step(), 8);
    EXPECT_EQ(r.a(7), 0x2004u);
    EXPECT_EQ(r.m.bus.peek8(0x2002), 0x5a);

    r.load({0x1cde});  // move.b (a6)+,(a6)+
    r.a(6) = 0x2000;
    r.step();
    EXPECT_EQ(r.a(6), 0x2002u);
    EXPECT_EQ(r.m.bus.peek8(0x2001), 0x5a);

    r.load({0x1ee7});  // move.b -(a7),(a7)+: one byte, read and written at A7 - 2
    r.a(7) = 0x3000;
    r.m.bus.poke8(0x2ffe, 0x77);
    EXPECT_EQ(r.step(), 9);
    EXPECT_EQ(r.a(7), 0x3000u);
    EXPECT_EQ(lanes_of(r), (lanes{{0x2ffc, 0x0000ff00}, {0x2ffc, 0x0000ff00}}));
    EXPECT_EQ(r.data_log().back(), (bus_access{0x2ffc, 0x0000ff00, 0x77777777, access_kind::write}));
}

// A long to -(An) is two word writes, the low word first at An + 2, each with its own
// record; every other long store is one long write.
TEST(Ec020Move, LongToPredecrementIsTwoWordWrites) {
    op_runner r({0x2302});  // move.l d2,-(a1)
    r.a(1) = 0x3000;
    r.d(2) = 0x11223344;
    r.set_ccr(ccr_x | ccr_z);
    EXPECT_EQ(r.step(), 5);
    EXPECT_EQ(r.a(1), 0x2ffcu);
    EXPECT_EQ(r.m.bus.peek32(0x2ffc), 0x11223344u);
    EXPECT_EQ(r.ccr(), ccr_x);
    const auto& log = r.m.bus.log;
    std::vector<size_t> writes;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].kind == access_kind::write) writes.push_back(i);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(log[writes[0]], (bus_access{0x2ffc, 0x0000ffff, 0x33443344, access_kind::write}));
    EXPECT_EQ(log[writes[1]], (bus_access{0x2ffc, 0xffff0000, 0x11221122, access_kind::write}));
    EXPECT_EQ(r.records_of(access_kind::write), (std::vector<access_record>{{5, 0, 2}, {5, 0, 2}}));

    r.load({0x2282});  // move.l d2,(a1)
    r.a(1) = 0x3000;
    EXPECT_EQ(r.step(), 4);
    ASSERT_EQ(r.data_log().size(), 1u);
    EXPECT_EQ(r.data_log()[0], (bus_access{0x3000, 0xffffffff, 0x11223344, access_kind::write}));

    r.load({0x2f00});  // move.l d0,-(a7): no separate A7 form
    r.a(7) = 0x4000;
    r.d(0) = 0xdeadbeef;
    EXPECT_EQ(r.step(), 5);
    EXPECT_EQ(r.a(7), 0x3ffcu);
    EXPECT_EQ(r.m.bus.peek32(0x3ffc), 0xdeadbeefu);
    EXPECT_EQ(r.data_log().size(), 2u);
}

// Misaligned word and long reads are split transfers, never an address error.
TEST(Ec020Move, MisalignedReads) {
    op_runner r({0x3010});  // move.w (a0),d0
    r.a(0) = 0x2001;
    r.d(0) = 0xabcd0000;
    r.m.bus.poke32(0x2000, 0x11223344);
    EXPECT_EQ(r.step(), 6);
    EXPECT_EQ(r.d(0), 0xabcd2233u);
    EXPECT_EQ(r.m.cpu.pc, op_runner::at + 2);
    ASSERT_EQ(r.data_log().size(), 1u);
    EXPECT_EQ(r.data_log()[0], (bus_access{0x2000, 0x00ffff00, 0x00223300, access_kind::read}));
    EXPECT_EQ(r.records_of(access_kind::read), (std::vector<access_record>{{5, 1, 2}}));

    r.load({0x2010});  // move.l (a0),d0
    r.a(0) = 0x2003;
    r.m.bus.poke32(0x2004, 0x55667788);
    EXPECT_EQ(r.step(), 6);
    EXPECT_EQ(r.d(0), 0x44556677u);
    EXPECT_EQ(lanes_of(r), (lanes{{0x2000, 0x000000ff}, {0x2004, 0xffffff00}}));
}

TEST(Ec020Move, SameRegisterOperandsAndAbsoluteWord) {
    op_runner r({0x26db});  // move.l (a3)+,(a3)+
    r.a(3) = 0x4000;
    r.m.bus.poke32(0x4000, 0x01020304);
    EXPECT_EQ(r.step(), 8);
    EXPECT_EQ(r.a(3), 0x4008u);
    EXPECT_EQ(r.m.bus.peek32(0x4004), 0x01020304u);

    r.load({0x3108});  // move.w a0,-(a0): the value from before the decrement
    r.a(0) = 0x5000;
    EXPECT_EQ(r.step(), 5);
    EXPECT_EQ(r.a(0), 0x4ffeu);
    EXPECT_EQ(r.m.bus.peek16(0x4ffe), 0x5000u);

    r.load({0x3038, 0x8000});  // move.w (0x8000).w,d0
    r.m.bus.poke16(0xff8000, 0x8765);
    EXPECT_EQ(r.step(), 6);
    EXPECT_EQ(r.d(0) & 0xffff, 0x8765u);
    EXPECT_EQ(r.ccr() & ccr_n, ccr_n);
    ASSERT_EQ(r.data_log().size(), 1u);
    EXPECT_EQ(r.data_log()[0].address, 0xff8000u);

    // move.l #0x11223344,(0x00002000).l: the immediate, then the address
    r.load({0x23fc, 0x1122, 0x3344, 0x0000, 0x2000});
    EXPECT_EQ(r.step(), 10);
    EXPECT_EQ(r.m.bus.peek32(0x2000), 0x11223344u);
    EXPECT_EQ(r.m.cpu.pc, op_runner::at + 10);
}

// (d16,PC) at an odd address gathers its bytes from the program words on either side.
TEST(Ec020Move, PcRelativeSourceAtAnOddAddress) {
    op_runner r({0x303a, 0x0003, 0xaa12, 0x34bb});  // move.w (3,pc),d0 at 0x1000: 0x1005
    r.d(0) = 0x55550000;
    EXPECT_EQ(r.step(), 7);
    EXPECT_EQ(r.d(0), 0x55551234u);
    EXPECT_EQ(r.ccr(), 0u);
    EXPECT_TRUE(r.data_log().empty());

    r.load({0x103a, 0x0002, 0x80ff});  // move.b (2,pc),d0 reads the byte at 0x1004
    EXPECT_EQ(r.step(), 7);
    EXPECT_EQ(r.d(0), 0x55551280u);
    EXPECT_EQ(r.ccr(), ccr_n);
}

// A brief extension word costs the base cycles; a full one with a word base displacement and
// no memory indirection two more, once per indexed operand.
TEST(Ec020Move, IndexedOperandCycles) {
    op_runner r({0x3030, 0x1004});  // move.w (4,a0,d1.w),d0
    r.a(0) = 0x3000;
    r.d(1) = 0x10;
    r.m.bus.poke16(0x3014, 0x4321);
    EXPECT_EQ(r.step(), 9);
    EXPECT_EQ(r.d(0) & 0xffff, 0x4321u);

    r.load({0x3030, 0x1120, 0x0008});  // move.w (8,a0,d1.w),d0, full format
    r.m.bus.poke16(0x3018, 0x2468);
    EXPECT_EQ(r.step(), 11);
    EXPECT_EQ(r.d(0) & 0xffff, 0x2468u);

    r.load({0x31b0, 0x1120, 0x0008, 0x1120, 0x0020});  // move.w (8,a0,d1.w),(32,a0,d1.w)
    EXPECT_EQ(r.step(), 14 + 2 + 2);
    EXPECT_EQ(r.m.bus.peek16(0x3030), 0x2468u);
}
