#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/handler_names.h"
#include "support/instruction_fixture.h"

namespace {
using F = instruction_fixture;

// A ripple-carry adder over `bits` bits with a carry in: the sum and the four flags.
struct ripple_sum { uint32_t res; bool c, v, n, z; };
ripple_sum ripple_add(uint32_t a, uint32_t b, int bits, bool carry_in) {
    uint32_t res = 0;
    bool carry = carry_in, carry_into_top = false;
    for (int i = 0; i < bits; ++i) {
        const bool x = (a >> i) & 1, y = (b >> i) & 1;
        if (i == bits - 1) carry_into_top = carry;
        if (x != y ? !carry : carry) res |= 1u << i;
        carry = (x && y) || (carry && x != y);
    }
    return {res, carry, carry != carry_into_top, ((res >> (bits - 1)) & 1) != 0, res == 0};
}

uint32_t low_mask(int bits) { return bits == 32 ? 0xffffffffu : (1u << bits) - 1; }

// Values near the edges of each size turn up more often than a uniform draw gives them.
uint32_t draw(std::mt19937& rng) {
    static const uint32_t edges[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff};
    const uint32_t r = rng();
    switch (r & 7) {
    case 0: return edges[(r >> 3) % 11];
    case 1: return edges[(r >> 3) % 11] ^ (rng() & 0x0f);
    default: return rng();
    }
}

struct size_info { int bits; uint16_t add, addx; };  // add.x d1,d0 and addx.x d1,d0
const size_info sizes[] = {{8, 0xd001, 0xd101}, {16, 0xd041, 0xd141}, {32, 0xd081, 0xd181}};

}  // namespace

TEST(Ec020Add, StoredFlagWords) {
    struct add_case { const char* what; uint16_t op; uint32_t d0, d1, want; flag_words flags; };
    const add_case cases[] = {
        {"add.b 0xff + 1", 0xd001, 0x123456ff, 0x00000001, 0x12345600, {0x100, 0x100, 0, 0x101, 0x100}},
        {"add.b 0x80 + 0x80", 0xd001, 0x00000080, 0xffffff80, 0x00000000, {0x100, 0x100, 0, 0x180, 0x100}},
        {"add.w 0x7fff + 1", 0xd041, 0x00007fff, 0x00000001, 0x00008000, {0x80, 0x80, 0x8000, 0x80, 0x80}},
        {"add.l 0xffffffff + 1", 0xd081, 0xffffffff, 0x00000001, 0x00000000, {0x1ff, 0, 0, 0, 0x1ff}},
        {"add.l 0x7fffffff + 0x7fffffff", 0xd081, 0x7fffffff, 0x7fffffff, 0xfffffffe, {0xff, 0xff, 0xfffffffe, 0x80, 0xff}},
        {"addq.b #8,d0", 0x5000, 0x123456f8, 0, 0x12345600, {0x100, 0x100, 0, 0x108, 0x100}},
        {"addi.b #imm,d0 takes the low byte", 0x0600, 0x00000010, 0, 0x00000011, {0x11, 0x11, 0x11, 0, 0x11}},
        {"addx.b d1,d0 with X", 0xd101, 0x000000ff, 0x00000000, 0x00000000, {0x100, 0x100, 0x5a, 0x100, 0x100}},
    };
    for (const auto& k : cases) {
        F f({k.op, 0xab01});
        f.set_flags({0x100, 0, 0x5a, 0, 0});  // X set, Z clear
        f.d(0) = k.d0;
        f.d(1) = k.d1;
        f.step();
        EXPECT_EQ(f.d(0), k.want) << k.what;
        EXPECT_EQ(f.flags(), k.flags) << k.what;
    }
}

// ADD and ADDX in every size against the ripple adder: result, untouched upper bits, and
// X N Z V C (ADDX only ever clears Z).
TEST(Ec020Add, RandomSumsAgainstARippleAdder) {
    std::mt19937 rng(20261212);
    for (const auto& s : sizes) {
        F add({s.add}), addx({s.addx});
        for (int i = 0; i < 4000; ++i) {
            const uint32_t d0 = draw(rng), d1 = draw(rng), ccr = rng() & 0x1f;
            const uint32_t m = low_mask(s.bits);
            for (F* f : {&add, &addx}) {
                const bool extended = f == &addx;
                f->cpu.set_ccr(ccr);
                f->d(0) = d0;
                f->d(1) = d1;
                EXPECT_EQ(f->rerun(), 2);
                const ripple_sum r = ripple_add(d0 & m, d1 & m, s.bits, extended && (ccr & 0x10));
                const bool z = extended ? (r.z && (ccr & 4)) : r.z;
                const uint32_t want_ccr = (r.c ? 0x11 : 0) | (r.n ? 8 : 0) | (z ? 4 : 0) | (r.v ? 2 : 0);
                const std::string what = std::string(extended ? "addx " : "add ") + std::to_string(s.bits) +
                                         " " + std::to_string(d0) + " " + std::to_string(d1) + " ccr " + std::to_string(ccr);
                ASSERT_EQ(f->d(0), (d0 & ~m) | r.res) << what;
                ASSERT_EQ(f->ccr(), want_ccr) << what;
            }
        }
    }
}

// ADDA and ADDQ to an address register change all 32 bits and no flag.
TEST(Ec020Add, AddressRegisterDestinations) {
    struct a_case { const char* what; std::vector<uint16_t> words; uint32_t d0, a0, want_a0; int cycles; };
    // (A0) points at 0x3000, which holds 0x00000100.
    const a_case cases[] = {
        {"adda.w d0,a0: the word is -1", {0xd0c0}, 0x0000ffff, 0x00001000, 0x00000fff, 2},
        {"adda.l d0,a0", {0xd1c0}, 0x0000ffff, 0x00001000, 0x00010fff, 2},
        {"adda.w a0,a0", {0xd0c8}, 0, 0x00018000, 0x00010000, 2},
        {"adda.l (a0)+,a0 adds to the stepped a0", {0xd1d8}, 0, 0x00003000, 0x00003104, 6},
        {"adda.w #0x8000,a0", {0xd0fc, 0x8000}, 0, 0x00010000, 0x00008000, 4},
        {"adda.l #0x12345678,a0", {0xd1fc, 0x1234, 0x5678}, 0, 0x00000001, 0x12345679, 6},
        {"addq.w #8,a0", {0x5048}, 0, 0x0000fffc, 0x00010004, 2},
        {"addq.l #3,a0", {0x5688}, 0, 0xffffffff, 0x00000002, 2},
    };
    for (const auto& k : cases) {
        F f(k.words);
        f.bus.poke32(0x3000, 0x100);
        const flag_words flags{0x1ff, 0x123, 0, 0x101, 0x1ff};
        f.set_flags(flags);
        f.d(0) = k.d0;
        f.a(0) = k.a0;
        EXPECT_EQ(f.step(), k.cycles) << k.what;
        EXPECT_EQ(f.a(0), k.want_a0) << k.what;
        EXPECT_EQ(f.flags(), flags) << k.what;
    }
}

// Memory operands: register steps (bytes of A7 by 2), results, and the base cycles.
TEST(Ec020Add, MemoryOperandsAndRegisterSteps) {
    struct mem_case {
        const char* what;
        std::vector<uint16_t> words;
        int reg;            // address register used (A0 or A7), set to `start`
        uint32_t start;
        uint32_t want_reg;
        uint32_t where;     // address of the byte/word/long operand
        int size;
        uint32_t want_mem;  // memory after (memory destinations), else D0 after
        int cycles;
    };
    // Memory holds 0x41 bytes (0x4141 words...) everywhere the operand sits; D0 = 0x01020304.
    const mem_case cases[] = {
        {"addq.b #1,(a7)+", {0x521f}, 7, 0x5000, 0x5002, 0x5000, 1, 0x42, 8},
        {"addq.b #1,(a0)+", {0x5218}, 0, 0x5000, 0x5001, 0x5000, 1, 0x42, 8},
        {"addq.b #1,-(a7)", {0x5227}, 7, 0x5000, 0x4ffe, 0x4ffe, 1, 0x42, 9},
        {"add.b -(a7),d0", {0xd027}, 7, 0x1000, 0x0ffe, 0, 1, 0x01020345, 7},
        {"add.b (a7)+,d0", {0xd01f}, 7, 0x1000, 0x1002, 0, 1, 0x01020345, 6},
        {"add.w (a7)+,d0", {0xd05f}, 7, 0x1000, 0x1002, 0, 2, 0x01024445, 6},
        {"add.l (a7)+,d0", {0xd09f}, 7, 0x1000, 0x1004, 0, 4, 0x42434445, 6},
        {"add.b d0,-(a7)", {0xd127}, 7, 0x1000, 0x0ffe, 0x0ffe, 1, 0x45, 9},
        {"add.w d0,-(a0)", {0xd160}, 0, 0x1000, 0x0ffe, 0x0ffe, 2, 0x4445, 9},
        {"add.l d0,(d16,a0)", {0xd1a8, 0xfff0}, 0, 0x1010, 0x1010, 0x1000, 4, 0x42434445, 9},
        {"addi.b #1,(a7)+", {0x061f, 0x0001}, 7, 0x6000, 0x6002, 0x6000, 1, 0x42, 8},
        {"addi.b #1,-(a7)", {0x0627, 0xff01}, 7, 0x6000, 0x5ffe, 0x5ffe, 1, 0x42, 9},
        {"addi.l #0x10001,(d16,a0): immediate before displacement", {0x06a8, 0x0001, 0x0001, 0x0010}, 0, 0x3000, 0x3000, 0x3010, 4, 0x41424142, 9},
        {"addi.w #1,(xxx).l", {0x0679, 0x0001, 0x0000, 0x3000}, 0, 0, 0, 0x3000, 2, 0x4142, 8},
        {"addq.l #2,(xxx).w", {0x54b8, 0x3000}, 0, 0, 0, 0x3000, 4, 0x41414143, 8},
        {"add.w d0,(d8,a0,d0.w)", {0xd170, 0x00fc}, 0, 0x3000, 0x3000, 0x3000 - 4 + 0x0304, 2, 0x4445, 11},
    };
    for (const auto& k : cases) {
        F f(k.words, 0x2000);
        for (uint32_t a = 0x0f00; a < 0x7000; ++a)
            if (a < 0x2000 || a >= 0x2100) f.bus.poke8(a, 0x41);  // the code stays
        f.d(0) = 0x01020304;
        f.a(k.reg) = k.start;
        EXPECT_EQ(f.step(), k.cycles) << k.what;
        if (k.reg || k.start) {
            EXPECT_EQ(f.a(k.reg), k.want_reg) << k.what;
        }
        if (k.where == 0) {
            EXPECT_EQ(f.d(0), k.want_mem) << k.what;
        } else {
            EXPECT_EQ(f.peek(k.where, k.size), k.want_mem) << k.what;
        }
        EXPECT_EQ(f.cpu.pc, 0x2000u + 2 * k.words.size()) << k.what;
    }
}

// ADDX -(Ay),-(Ax): source first, then destination, with A7 stepping bytes by 2 and one
// register stepping twice when it is both.
TEST(Ec020Add, AddxMemoryForms) {
    struct x_case { const char* what; uint16_t op; int ry, rx; uint32_t src_at, dst_at; int size; uint32_t want_ry, want_rx; };
    // Ay and Ax start at 0x2000 (A7 too); sources hold 0x11 per byte, destinations 0x22.
    const x_case cases[] = {
        {"addx.l -(a0),-(a0)", 0xd188, 0, 0, 0x1ffc, 0x1ff8, 4, 0x1ff8, 0x1ff8},
        {"addx.w -(a1),-(a2)", 0xd549, 1, 2, 0x1ffe, 0x1ffe, 2, 0x1ffe, 0x1ffe},
        {"addx.b -(a7),-(a7)", 0xdf0f, 7, 7, 0x1ffe, 0x1ffc, 1, 0x1ffc, 0x1ffc},
        {"addx.b -(a7),-(a1)", 0xd30f, 7, 1, 0x1ffe, 0x1fff, 1, 0x1ffe, 0x1fff},
        {"addx.b -(a1),-(a7)", 0xdf09, 1, 7, 0x1fff, 0x1ffe, 1, 0x1fff, 0x1ffe},
        {"addx.w -(a7),-(a7)", 0xdf4f, 7, 7, 0x1ffe, 0x1ffc, 2, 0x1ffc, 0x1ffc},
    };
    for (const auto& k : cases) {
        F f({k.op});
        f.a(k.ry) = 0x2000;
        f.a(k.rx) = 0x2000;
        const uint32_t sm = k.size == 1 ? 0xff : k.size == 2 ? 0xffff : 0xffffffff;
        const bool same = k.ry == k.rx;
        const bool overlap = !same && k.src_at == k.dst_at;
        // Separate registers with the same start read one address twice; the value there
        // is then both source and destination.
        for (int i = 0; i < k.size; ++i) {
            f.bus.poke8(k.dst_at + i, overlap ? 0x11 : 0x22);
            if (!overlap) f.bus.poke8(k.src_at + i, 0x11);
        }
        f.cpu.set_ccr(0x10);  // X set
        EXPECT_EQ(f.step(), 12) << k.what;
        const uint32_t want = ((overlap ? 0x22222222u : 0x33333333u) & sm) + 1;
        EXPECT_EQ(f.peek(k.dst_at, k.size), want) << k.what;
        EXPECT_EQ(f.a(k.ry), k.want_ry) << k.what;
        EXPECT_EQ(f.a(k.rx), k.want_rx) << k.what;
        // Two reads, then one write, all of the operand size.
        std::vector<bus_access> data;
        for (const auto& e : f.bus.log)
            if (e.kind != access_kind::program) data.push_back(e);
        ASSERT_GE(data.size(), 3u) << k.what;
        EXPECT_EQ(data.front().kind, access_kind::read) << k.what;
        EXPECT_EQ(data.back().kind, access_kind::write) << k.what;
    }
}

TEST(Ec020Add, AddxKeepsZUnlessTheResultIsNonZero) {
    for (uint32_t z : {0u, 4u}) {
        F f({0xd101});  // addx.b d1,d0
        f.cpu.set_ccr(0x10 | z);
        f.d(0) = 0xff;
        f.d(1) = 0;
        f.step();
        EXPECT_EQ(f.d(0), 0u);
        EXPECT_EQ(f.ccr(), 0x11u | z);
    }
    // A 64-bit sum as add.l d2,d0 then addx.l d3,d1: Z reports the whole 64-bit result.
    F f({0xd082, 0xd383});
    f.d(0) = 0x00000001; f.d(1) = 0xffffffff;
    f.d(2) = 0xffffffff; f.d(3) = 0x00000000;
    f.step();
    f.step();
    EXPECT_EQ(f.d(0), 0u);
    EXPECT_EQ(f.d(1), 0u);
    EXPECT_EQ(f.ccr(), 0x15u);
}

// PC-relative sources come from program reads only, odd addresses assembled from the
// aligned words around them; the data-access record keeps the fetch's values.
TEST(Ec020Add, PcRelativeSourcesAtOddAddresses) {
    struct pc_case { const char* what; uint16_t op; uint16_t disp; uint32_t d0, want_d0; uint32_t want_ccr; };
    // Memory from 0x1ffe: 12 ab cd 34 56 78; the target is 0x1002 + disp.
    const pc_case cases[] = {
        {"add.b (d16,pc) odd", 0xd03a, 0x0ffd, 0x00000001, 0x000000ac, 0x08},
        {"add.b (d16,pc) even", 0xd03a, 0x0ffc, 0x00000001, 0x00000013, 0x00},
        {"add.w (d16,pc) odd: carry out of bit 15", 0xd07a, 0x0ffd, 0x00005433, 0x00000000, 0x15},
        {"add.l (d16,pc) odd", 0xd0ba, 0x0ffd, 0x00000000, 0xabcd3456, 0x08},
        {"add.w (d8,pc,d1.w) odd", 0xd07b, 0x1000, 0x00000001, 0x0000abce, 0x08},
    };
    for (const auto& k : cases) {
        F f({k.op, k.disp});
        f.bus.poke_words(0x1ffe, {0x12ab, 0xcd34, 0x5678});
        f.d(0) = k.d0;
        f.d(1) = 0x0ffd;  // the index of the (d8,pc,xn) case
        f.step();
        EXPECT_EQ(f.d(0), k.want_d0) << k.what;
        EXPECT_EQ(f.ccr(), k.want_ccr) << k.what;
        EXPECT_FALSE(f.saw(access_kind::read)) << k.what;
        EXPECT_EQ(f.cpu.access_fc, 6) << k.what;  // supervisor program, from the last fetch
    }
}

// A long ADD to an odd address: one read and one write, each split at the long-word
// boundary, no exception, and the record filled for the write.
TEST(Ec020Add, OddLongOperandIsSplitNotFaulted) {
    F f({0xd191});  // add.l d0,(a1)
    f.a(1) = 0x3001;
    f.d(0) = 0x01010101;
    f.bus.poke32(0x3001, 0x11223344);
    EXPECT_EQ(f.step(), 8);
    EXPECT_EQ(f.cpu.pc, 0x1002u);
    EXPECT_EQ(f.bus.peek32(0x3001), 0x12233445u);
    std::vector<bus_access> data;
    for (const auto& e : f.bus.log)
        if (e.kind != access_kind::program) data.push_back(e);
    const std::vector<bus_access> want = {
        {0x3000, 0x00ffffff, 0x00112233, access_kind::read},
        {0x3004, 0xff000000, 0x44000000, access_kind::read},
        {0x3000, 0x00ffffff, 0x12122334, access_kind::write},  // the lanes as the bus drives them
        {0x3004, 0xff000000, 0x45454545, access_kind::write},
    };
    EXPECT_EQ(data, want);
    EXPECT_EQ(f.cpu.access_fc, 5);
    EXPECT_EQ(f.cpu.access_rw, 0);
    EXPECT_EQ(f.cpu.access_size, 0);
}

TEST(Ec020Add, PatternsAndBaseCycles) {
    check_dispatch({
        {0xd001, "op_add_b_d_d", 2},      {0xd008, "op_illegal", 0},        {0xd048, "op_add_w_a_d", 2},
        {0xd01f, "op_add_b_pi7_d", 6},    {0xd027, "op_add_b_pd7_d", 7},    {0xd05f, "op_add_w_pi_d", 6},
        {0xd03c, "op_add_b_i_d", 4},      {0xd07c, "op_add_w_i_d", 4},      {0xd0bc, "op_add_l_i_d", 6},
        {0xd0bb, "op_add_l_pcix_d", 9},   {0xd03d, "op_illegal", 0},        {0xd11f, "op_add_b_d_pi7", 8},
        {0xd127, "op_add_b_d_pd7", 9},    {0xd1b0, "op_add_l_d_ix", 11},    {0xd17a, "op_illegal", 0},
        {0xd0c0, "op_adda_w_d_a", 2},     {0xd1fc, "op_adda_l_i_a", 6},     {0xd0fc, "op_adda_w_i_a", 4},
        {0x0600, "op_addi_b_i_d", 2},     {0x061f, "op_addi_b_i_pi7", 8},   {0x06b9, "op_addi_l_i_al", 8},
        {0x0648, "op_illegal", 0},        {0x067a, "op_illegal", 0},        {0x5000, "op_addq_b_d", 2},
        {0x5208, "op_illegal", 0},        {0x5048, "op_addq_w_a", 2},       {0x5e27, "op_addq_b_pd7", 9},
        {0x50b0, "op_addq_l_ix", 11},     {0x507a, "op_illegal", 0},        {0xd101, "op_addx_b_d_d", 2},
        {0xd188, "op_addx_l_pd_pd", 12},  {0xd10f, "op_addx_b_pd7_pd", 12}, {0xdf08, "op_addx_b_pd_pd7", 12},
        {0xdf0f, "op_addx_b_pd7_pd7", 12}, {0xdf4f, "op_addx_w_pd_pd", 12},
    });
    int handlers = 0;
    for (size_t i = 0; i < ec020_test::pattern_count(); ++i)
        handlers += std::strncmp(ec020_test::handler_names[i], "op_add", 6) == 0;
    EXPECT_EQ(handlers, 147);
}
