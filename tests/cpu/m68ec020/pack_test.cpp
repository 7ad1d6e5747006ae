/*
 * Exercises PACK, PEA and RESET, then the line-F opcodes that a 68040 uses for cache and MMU work.
 * The first three run through an op_runner: set up state, step once, compare registers, memory,
 * cycles and the bus log. The 68040 opcodes are first shown to reach the coprocessor and line-F
 * handlers in this core, and then their own functions are called directly on a prepared machine.
 * The reset tests share one file-level record of line changes, so each clears it before its step.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cpu/m68ec020/ops_cache040.h"
#include "support/op_runner.h"

TEST(Ec020Pack, RegisterForm) {
    // The adjustment is added to the low word of D0, then bits 8-11 and 0-3 of the sum form the
    // byte. 0x3334 + 0xcfd0 = 0x10304 gives 3 and 4, so 0x34; the carry out of 16 bits has no
    // effect. In the last row the upper word 0xffff plays no part.
    struct pack_case { uint32_t d0; uint16_t adjustment; uint32_t want_low_byte; };
    const pack_case cases[] = {
        {0x00000304, 0x0000, 0x34},
        {0x00003334, 0xcfd0, 0x34},   // two character codes: v = 0x10304
        {0x00000107, 0x0009, 0x10},   // v = 0x0110
        {0xffff0f0f, 0x0000, 0xff},
    };
    for (const auto& k : cases) {
        op_runner r({0x8340, k.adjustment});  // pack d0,d1,#adj
        r.d(0) = k.d0;
        r.d(1) = 0x89abcdef;
        r.set_ccr(ccr_z | ccr_x);
        EXPECT_EQ(r.step(), 6);
        // Only the low byte of D1 is written; the 0x89abcd above it has to survive.
        EXPECT_EQ(r.d(1), 0x89abcd00 | k.want_low_byte) << std::hex << k.d0;
        // PACK leaves the condition codes alone, so the Z and X set beforehand are still there.
        EXPECT_EQ(r.ccr(), ccr_z | ccr_x);
    }
}

TEST(Ec020Pack, PredecrementReadsLowThenHighThenFetchesTheAdjustment) {
    op_runner r({0x8148, 0x0000});  // pack -(a0),-(a0),#0
    // Three byte steps down from 0x3003: low source 0x3002, high source 0x3001, destination
    // 0x3000. The sources form 0x0102, which packs to 0x12.
    r.a(0) = 0x3003;
    r.m.bus.poke8(0x3001, 0x01);
    r.m.bus.poke8(0x3002, 0x02);
    EXPECT_EQ(r.step(), 13);
    EXPECT_EQ(r.m.bus.peek8(0x3000), 0x12);
    EXPECT_EQ(r.a(0), 0x3000u);
    // After the opcode: read of 0x3002 (low), read of 0x3001 (high), the adjustment's
    // read-ahead at 0x1004, the write.
    std::vector<std::pair<access_kind, uint32_t>> seen;
    for (const auto& e : r.m.bus.log)
        if (e.kind != access_kind::program || e.address == 0x1004) {
            // The log holds an aligned address and a lane mask. The mask's leading zeros divided
            // by 8 give the byte within the long: 0x0000ff00 has 16, so 0x3000 + 2 = 0x3002.
            const uint32_t byte = e.address + static_cast<uint32_t>(__builtin_clz(e.lane_mask) / 8);
            seen.push_back({e.kind, e.kind == access_kind::program ? e.address : byte});
        }
    const std::vector<std::pair<access_kind, uint32_t>> want = {
        {access_kind::read, 0x3002}, {access_kind::read, 0x3001},
        {access_kind::program, 0x1004}, {access_kind::write, 0x3000}};
    EXPECT_EQ(seen, want);
}

// Each byte step on A7 is 2, so three steps take it from 0x7000 to 0x6ffa. The bytes form 0x0405,
// which packs to 0x45.
TEST(Ec020Pack, A7StepsByTwo) {
    // pack -(a7),-(a7),#0: low 0x05 at 0x6ffe, high 0x04 at 0x6ffc, the result at 0x6ffa
    check_a7_byte_pair({0x8f4f, 0x0000}, 0x05, 0x04, 0x6ffa, 0x6ffa, 0x45, 13);
}

TEST(Ec020Pea, PushesTheAddress) {
    struct pea_case { const char* what; std::initializer_list<uint16_t> code; uint32_t want; int cycles; };
    const pea_case cases[] = {
        {"pea (a7)", {0x4857}, 0x7000, 9},
        {"pea (d16,a0)", {0x4868, 0xfff0}, 0x2ff0, 10},
        {"pea (xxx).w", {0x4878, 0x8000}, 0xffff8000, 9},
        {"pea (xxx).l", {0x4879, 0x0012, 0x3456}, 0x00123456, 9},
        {"pea (d16,pc)", {0x487a, 0x0100}, 0x1102, 10},
        {"pea (d8,a0,d1.w)", {0x4870, 0x1004}, 0x3006, 12},
    };
    // All cases share these registers. The index row adds 4 and only the low word of D1: 0x3000 +
    // 2 + 4 = 0x3006. Displacements and short addresses are sign-extended, so 0xfff0 is -16. pea
    // (a7) has to push 0x7000, the value A7 had before the push lowered it.
    for (const auto& k : cases) {
        op_runner r(k.code);
        r.a(0) = 0x3000;
        r.d(1) = 0x00010002;
        r.a(7) = 0x7000;
        EXPECT_EQ(r.step(), k.cycles) << k.what;
        EXPECT_EQ(r.a(7), 0x6ffcu) << k.what;
        EXPECT_EQ(r.m.bus.peek32(0x6ffc), k.want) << k.what;
    }
}

namespace {
// The hook receives nothing but the line state, so the recorder keeps its calls here rather than
// in a test.
std::vector<int> reset_line_calls;
void record_reset_line(int state) { reset_line_calls.push_back(state); }
}  // namespace

TEST(Ec020Reset, CostsExactly518AndDrivesTheLine) {
    op_runner r({0x4e70});
    r.d(0) = 0x11111111;
    r.a(7) = 0x7000;
    const uint32_t sr = r.m.cpu.get_sr();
    reset_line_calls.clear();
    r.m.cpu.reset_line = &record_reset_line;
    EXPECT_EQ(r.step(), 518);
    EXPECT_EQ(r.m.cpu.get_sr(), sr);
    EXPECT_EQ(r.d(0), 0x11111111u);
    EXPECT_EQ(r.a(7), 0x7000u);
    EXPECT_EQ(r.m.cpu.pc, op_runner::at + 2);
    // The line goes to 1 and back to 0 within the one step.
    EXPECT_EQ(reset_line_calls, (std::vector<int>{1, 0}));

    // Without a hook the instruction must still run and cost the same.
    op_runner quiet({0x4e70});  // this board leaves the hook empty
    EXPECT_EQ(quiet.step(), 518);
}

TEST(Ec020Reset, UserStateIsAPrivilegeViolation) {
    op_runner r({0x4e70});
    r.m.cpu.set_sr(0x0000);
    reset_line_calls.clear();
    r.m.cpu.reset_line = &record_reset_line;
    EXPECT_EQ(r.step(), 34);
    EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(8));
    // The privilege check has to come before the line is driven, or a user program could reset the
    // board's devices.
    EXPECT_TRUE(reset_line_calls.empty());
}

// The MMU group and the 68040 forms (not installed here) fall to the coprocessor and line-F
// handlers by the rows of those patterns.
TEST(Ec020PackPeaMmu, The68040FormsFallToTheCoprocessorHandlers) {
    // Bits 9-11 hold the coprocessor number and bits 6-8 the type. 0xf448 is coprocessor 2, type
    // 1, and its mode bits 001 make it DBcc; 0xf478 has mode bits 111 and becomes TRAPcc; 0xf498
    // is type 2, a branch.
    tessel_core c;
    c.start();
    struct spot { uint32_t opcode; const char* handler; };
    const spot spots[] = {
        {0xf000, "op_pmmu"}, {0xf1ff, "op_pmmu"}, {0xf010, "op_pmmu"},
        {0xf518, "op_line_f"},   // pflusha
        {0xf510, "op_line_f"},   // pflushan
        {0xf548, "op_line_f"},   // ptest
        {0xf568, "op_line_f"},
        {0xf408, "op_cpgen"},    // cinv of the data cache, line scope: coprocessor 2 general
        {0xf448, "op_cpdbcc"},
        {0xf498, "op_cpbcc"},
        {0xf4d8, "op_cpbcc"},
        {0xf428, "op_cpgen"},    // cpush
        {0xf478, "op_cptrapcc"},
    };
    for (const auto& s : spots)
        EXPECT_STREQ(ec020_test::handler_of(s.opcode), s.handler)
            << std::hex << s.opcode;

    // An MMU opcode that is executed takes the line-F exception, vector 11, and stacks its own
    // address.
    op_runner r({0xf123});
    r.a(7) = 0x7000;
    EXPECT_EQ(r.step(), 20);
    EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(11));
    EXPECT_EQ(r.m.bus.peek32(0x6ffa), uint32_t{op_runner::at});
}

TEST(Ec020PackPeaMmu, The68040OperationsForAModelThatInstallsThem) {
    // No step() runs here, so the opcode and its address are set by hand. A known A7 lets the
    // tests see whether an exception frame was pushed.
    auto make = [](uint16_t opcode, op_runner& r) {
        r.m.cpu.ir = opcode;
        r.m.cpu.instr_pc = r.m.cpu.pc;
        r.a(7) = 0x7000;
    };
    {
        op_runner r;
        // Bits 6 and 7 choose the caches: both are set in 0xf4d8, only the data cache's in 0xf458,
        // and neither in 0xf418.
        make(0xf4d8, r);  // cinva of both caches
        r.m.cpu.icache_tag[5] = 0x1234;
        ec020::cinv_cpu5(r.m.cpu);
        // 0xffffffff marks an invalid tag, and the whole array must hold it, not just the entry
        // set above.
        for (uint32_t t : r.m.cpu.icache_tag) EXPECT_EQ(t, 0xffffffffu);
    }
    {
        op_runner r;
        make(0xf458, r);  // data cache only: nothing
        r.m.cpu.icache_tag[5] = 0x1234;
        ec020::cinv_cpu5(r.m.cpu);
        EXPECT_EQ(r.m.cpu.icache_tag[5], 0x1234u);
        EXPECT_EQ(r.a(7), 0x7000u);
    }
    {
        op_runner r;
        make(0xf418, r);  // no cache: line F
        ec020::cinv_cpu5(r.m.cpu);
        EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(11));
    }
    {
        op_runner r;
        make(0xf518, r);
        // has_pmmu decides the outcome: with 1 the four operations return without an exception, so
        // A7 stays put; with 0 ptest takes the line-F exception.
        r.m.cpu.has_pmmu = 1;
        ec020::pflusha_cpu5(r.m.cpu);
        ec020::pflushan_cpu5(r.m.cpu);
        ec020::ptest_cpu5(r.m.cpu);
        ec020::cpush_cpu5(r.m.cpu);
        EXPECT_EQ(r.a(7), 0x7000u);
        r.m.cpu.has_pmmu = 0;
        ec020::ptest_cpu5(r.m.cpu);
        EXPECT_EQ(r.m.cpu.pc, ec020_machine::handler(11));
    }
}
