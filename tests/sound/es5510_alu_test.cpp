/*
 * Checks the arithmetic of es5510_dsp against tables of exact expected values. The ALU rows call
 * the static alu function directly, passing operands and a condition-code byte, so no chip or
 * program is involved. The MAC rows need a whole chip: operands and accumulator go in through
 * registers, a two-word program runs for one sample, and the results are read back through
 * registers. The last test keeps one chip across several register writes, so its steps depend on
 * their order.
 */
#include "es5510_program.h"
#include "sound/es5510.h"

#include <gtest/gtest.h>

using namespace es5510_test;

namespace {

// Condition-code bits: N 0x80, CY 0x40, V 0x20, N XOR V 0x10, Z 0x08; bits 0-2 belong to no flag.
struct alu_case {
    const char* name;
    unsigned op;
    // Rows for one-operand operations put the operand in b and leave a at 0. Values may be wider
    // than 24 bits, as in the AND row with 0xff800000.
    uint32_t a, b;
    // Preset so that a row can tell a flag the operation keeps from one it clears: AND turns 0xe7
    // into 0x6f, dropping N, setting Z and leaving CY, V and bits 0-2.
    uint8_t cc_in;
    // Compared over all 32 bits: ASL2 of 0xf00000 gives 0x3c00000, with the bits above 23 still
    // present.
    uint32_t want;
    uint8_t want_cc;
};

// CY after a subtraction is the carry out of bit 23, so it means no borrow: 5-3 sets it (0x40),
// while 3-5 gives 0xfffffe with N and N XOR V only (0x90).
const alu_case alu_cases[] = {
    // ADD saturates on overflow by B's sign; N XOR V keeps the sign of the true sum.
    {"add max+1 saturates", ADD, 0x7fffff, 0x000001, 0x07, 0x7fffff, 0x27},
    {"add 1 + -1 carries to zero", ADD, 0x000001, 0xffffff, 0x00, 0x000000, 0x48},
    {"add -1.0 + -1.0 saturates low", ADD, 0x800000, 0x800000, 0x00, 0x800000, 0xf0},
    {"add plain clears flags, keeps bits 0-2", ADD, 0x100000, 0x200000, 0xff, 0x300000, 0x07},
    {"addu max+1 wraps", ADDU, 0x7fffff, 0x000001, 0x00, 0x800000, 0xa0},
    {"sub min-1 saturates low", SUB, 0x800000, 0x000001, 0x00, 0x800000, 0xf0},
    {"sub 5-3", SUB, 0x000005, 0x000003, 0x00, 0x000002, 0x40},
    {"sub 3-5 negative", SUB, 0x000003, 0x000005, 0x00, 0xfffffe, 0x90},
    {"sub 0 - min has no overflow", SUB, 0x000000, 0x800000, 0x00, 0x800000, 0x90},
    {"subu min-1 wraps", SUBU, 0x800000, 0x000001, 0x00, 0x7fffff, 0x70},
    {"cmp equal sets Z, result A", CMP, 0x123456, 0x123456, 0x00, 0x123456, 0x48},
    {"cmp overflow flags as sub", CMP, 0x7ffff0, 0xfffff0, 0x00, 0x7ffff0, 0x20},
    {"and zero keeps CY V", AND, 0xf0f0f0, 0x0f0f0f, 0xe7, 0x000000, 0x6f},
    {"and keeps high bits", AND, 0xff800000, 0xffffffff, 0x00, 0xff800000, 0x80},
    {"or negative clears Z", OR, 0x800000, 0x000001, 0x08, 0x800001, 0x80},
    {"xor equal sets Z", XOR, 0x555555, 0x555555, 0x80, 0x000000, 0x08},
    // ABS is a one's complement: -1 becomes 0, not 1.
    {"abs -1 is zero", ABS, 0, 0xffffff, 0x88, 0x000000, 0x48},
    {"abs min", ABS, 0, 0x800000, 0x00, 0x7fffff, 0x40},
    {"abs positive keeps V", ABS, 0, 0x000005, 0xf7, 0x000005, 0x37},
    {"mov keeps flags", MOV, 0, 0x123456, 0xff, 0x123456, 0xff},
    {"asl2 overflow saturates", ASL2, 0, 0x200000, 0xd8, 0x7fffff, 0x70},
    {"asl2 plain keeps N CY", ASL2, 0, 0x100000, 0xc0, 0x400000, 0xc0},
    {"asl2 negative overflow", ASL2, 0, 0xc00000, 0x00, 0x800000, 0xa0},
    {"asl2 negative keeps high bits", ASL2, 0, 0xf00000, 0x00, 0x3c00000, 0x00},
    {"asl2 zero below bit 22", ASL2, 0, 0x400000, 0x00, 0x1000000, 0x08},
    {"asl8 small", ASL8, 0, 0x00007f, 0x00, 0x007f00, 0x00},
    {"asl8 overflow", ASL8, 0, 0x008000, 0x00, 0x7fffff, 0x20},
    {"asl8 zero low word", ASL8, 0, 0x010000, 0x00, 0x1000000, 0x08},
    {"ls15 carries bit 23", LS15, 0, 0x8000ff, 0xbf, 0x7f8000, 0x7f},
    {"ls15 clears N CY", LS15, 0, 0x000001, 0xc0, 0x008000, 0x00},
    {"diff of 0", DIFF, 0, 0x000000, 0x00, 0x7fffff, 0x00},
    {"diff of -1 overflows unsaturated", DIFF, 0, 0xffffff, 0x00, 0x800000, 0xa0},
    {"diff of max carries to zero", DIFF, 0, 0x7fffff, 0x00, 0x000000, 0x48},
    {"asr negative odd", ASR, 0, 0x800001, 0x3f, 0xc00000, 0xff},
    {"asr positive", ASR, 0, 0x400000, 0xc8, 0x200000, 0x08},
    {"asr sign-extended latch", ASR, 0, 0xffff8000, 0x00, 0xffffc000, 0x80},
    {"end yields 0", END, 5, 6, 0xab, 0x000000, 0xab},
};

}  // namespace

TEST(Es5510Alu, OperationsAndFlags) {
    for (const auto& c : alu_cases) {
        // alu reads and updates the codes in place, so each row works on a copy.
        uint8_t cc = c.cc_in;
        EXPECT_EQ(es5510_dsp::alu(uint8_t(c.op), c.a, c.b, cc), c.want) << c.name;
        EXPECT_EQ(cc, c.want_cc) << c.name;
    }
}

// MAC unit: X and Y are signed 24-bit fractions, the product is doubled, and the result is
// accumulator bits 24-47, saturated when the sum leaves 48 bits.
struct mac_case {
    const char* name;
    uint32_t x, y;
    // 1 adds the product to the accumulator; 0 replaces the accumulator with it.
    unsigned acc;
    uint32_t mac_high, mac_low;   // accumulator before, through registers 243 and 242
    uint32_t want;                // written to register X
    // Low half first here, the reverse of mac_high, mac_low above.
    uint32_t want_low, want_high; // registers 242 and 243 afterwards
};

// First row: 0x400000 squared is 2^44, doubled 2^45, and bits 24-47 of that are 0x200000. In the
// second, -1 squared doubles to 2^47, one past the largest 48-bit value, so both halves read as
// the limit 0x7fffff, 0xffffff.
static const mac_case mac_cases[] = {
    {"0.5 x 0.5 doubled", 0x400000, 0x400000, 0, 0, 0, 0x200000, 0x000000, 0x200000},
    {"-1 x -1 overflows high", 0x800000, 0x800000, 0, 0, 0, 0x7fffff, 0xffffff, 0x7fffff},
    {"-1 x max in range", 0x800000, 0x7fffff, 0, 0, 0, 0x800001, 0x000000, 0x800001},
    {"tiny product stays low", 0x000001, 0x000001, 0, 0, 0, 0x000000, 0x000002, 0x000000},
    {"accumulates", 0x400000, 0x400000, 1, 0x000001, 0x000005, 0x200001, 0x000005, 0x200001},
    {"accumulate without acc bit drops", 0x400000, 0x400000, 0, 0x000001, 0x000005, 0x200000, 0, 0x200000},
    {"accumulate overflows low", 0x800000, 0x000001, 1, 0x800000, 0x000000, 0x800000, 0x000000, 0x800000},
};

TEST(Es5510Mac, ProductsAccumulationAndOverflowReads) {
    for (const auto& c : mac_cases) {
        // A fresh chip for each row keeps one row's accumulator and overflow out of the next.
        es5510_dsp dsp;
        dsp.write_register(10, c.x);
        dsp.write_register(11, c.y);
        dsp.write_register(reg_acc_high, c.mac_high);
        dsp.write_register(reg_acc_low, c.mac_low);
        // A word's MAC result lands in the step after it, so the END completes word 0 within this
        // sample. Register 10 is both operand X and destination, and loses c.x.
        load_program(dsp, {{.acc = c.acc, .x = 10, .y = 11}, {.op = END}});
        dsp.run_sample();
        EXPECT_EQ(dsp.read_register(10), c.want) << c.name;
        EXPECT_EQ(dsp.read_register(reg_acc_low), c.want_low) << c.name;
        EXPECT_EQ(dsp.read_register(reg_acc_high), c.want_high) << c.name;
    }
}

TEST(Es5510Mac, WritingHighHalfClearsOverflow) {
    es5510_dsp dsp;
    dsp.write_register(10, 0x800000);
    dsp.write_register(11, 0x800000);
    load_program(dsp, {{.x = 10, .y = 11}, {.op = END}});
    dsp.run_sample();
    // The writes below only mean something if the accumulator has really overflowed, so stop here
    // otherwise.
    ASSERT_EQ(dsp.read_register(reg_acc_high), 0x7fffffu);
    // A low-half write keeps the overflow: 2^47 with new low bits, sign-extended from bit 47, is
    // negative, so the saturated reads now show the negative limits.
    dsp.write_register(reg_acc_low, 0x000005);
    EXPECT_EQ(dsp.read_register(reg_acc_low), 0x000000u);
    EXPECT_EQ(dsp.read_register(reg_acc_high), 0x800000u);
    dsp.write_register(reg_acc_high, 0x000003);
    EXPECT_EQ(dsp.mac_overflow, 0);
    EXPECT_EQ(dsp.read_register(reg_acc_high), 0x000003u);
    // The 5 written while the overflow was set had been stored all along; only the read showed the
    // limit's 0.
    EXPECT_EQ(dsp.read_register(reg_acc_low), 0x000005u);
}
