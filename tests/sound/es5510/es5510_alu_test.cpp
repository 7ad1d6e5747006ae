#include "es5510_program.h"
#include "sound/es5510/es5510.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

using namespace es5510_test;

namespace {

// Condition-code bits: N 0x80, CY 0x40, V 0x20, N XOR V 0x10, Z 0x08; bits 0-2 belong to no flag.
struct alu_case {
    const char* name;
    unsigned op;
    uint32_t a, b;
    uint8_t cc_in;
    uint32_t want;
    uint8_t want_cc;
};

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
    unsigned acc;
    uint32_t mac_high, mac_low;   // accumulator before, through registers 243 and 242
    uint32_t want;                // written to register X
    uint32_t want_low, want_high; // registers 242 and 243 afterwards
    int want_overflow = -1;       // the accumulator left out of range (1) or not (0); -1 unchecked
    int64_t want_mac = 0;         // the accumulator afterwards, when want_overflow is checked
};

static const mac_case mac_cases[] = {
    {"0.5 x 0.5 doubled", 0x400000, 0x400000, 0, 0, 0, 0x200000, 0x000000, 0x200000},
    {"-1 x -1 overflows high", 0x800000, 0x800000, 0, 0, 0, 0x7fffff, 0xffffff, 0x7fffff},
    {"-1 x max in range", 0x800000, 0x7fffff, 0, 0, 0, 0x800001, 0x000000, 0x800001},
    {"tiny product stays low", 0x000001, 0x000001, 0, 0, 0, 0x000000, 0x000002, 0x000000},
    {"accumulates", 0x400000, 0x400000, 1, 0x000001, 0x000005, 0x200001, 0x000005, 0x200001},
    {"accumulate without acc bit drops", 0x400000, 0x400000, 0, 0x000001, 0x000005, 0x200000, 0, 0x200000},
    {"accumulate overflows low", 0x800000, 0x000001, 1, 0x800000, 0x000000, 0x800000, 0x000000, 0x800000},
    // At the 48-bit range's edges: 1 x 1 doubled is 2, 1 x -1 doubled -2. An edge's sum in range
    // and one just past it read the same limits; the accumulator and its overflow tell them apart.
    {"sum 2^47 - 1 stays in range", 0x000001, 0x000001, 1, 0x7fffff, 0xfffffd, 0x7fffff, 0xffffff, 0x7fffff,
     0, (int64_t(1) << 47) - 1},
    {"sum 2^47 overflows", 0x000001, 0x000001, 1, 0x7fffff, 0xfffffe, 0x7fffff, 0xffffff, 0x7fffff,
     1, int64_t(1) << 47},
    {"sum -2^47 stays in range", 0x000001, 0xffffff, 1, 0x800000, 0x000002, 0x800000, 0x000000, 0x800000,
     0, -(int64_t(1) << 47)},
    {"sum -2^47 - 1 overflows", 0x000001, 0xffffff, 1, 0x800000, 0x000001, 0x800000, 0x000000, 0x800000,
     1, -(int64_t(1) << 47) - 1},
};

// On the plain steps, the decoded step and the written code alike.
TEST(Es5510Mac, ProductsAccumulationAndOverflowReads) {
    for (int path = 0; path < 3; ++path) {
        for (const auto& c : mac_cases) {
            SCOPED_TRACE(path);
            es5510_dsp dsp;
            dsp.decoded_programs = path != 0;
            dsp.written_code = path == 2;
            dsp.write_register(10, c.x);
            dsp.write_register(11, c.y);
            dsp.write_register(reg_acc_high, c.mac_high);
            dsp.write_register(reg_acc_low, c.mac_low);
            load_program(dsp, {{.acc = c.acc, .x = 10, .y = 11}, {.op = END}});
            dsp.run_sample();
            EXPECT_EQ(dsp.read_register(10), c.want) << c.name;
            EXPECT_EQ(dsp.read_register(reg_acc_low), c.want_low) << c.name;
            EXPECT_EQ(dsp.read_register(reg_acc_high), c.want_high) << c.name;
            if (c.want_overflow >= 0) {
                EXPECT_EQ(dsp.mac_overflow, c.want_overflow) << c.name;
                EXPECT_EQ(dsp.mac, c.want_mac) << c.name;
            }
        }
    }
}

TEST(Es5510Mac, WritingHighHalfClearsOverflow) {
    es5510_dsp dsp;
    dsp.write_register(10, 0x800000);
    dsp.write_register(11, 0x800000);
    load_program(dsp, {{.x = 10, .y = 11}, {.op = END}});
    dsp.run_sample();
    ASSERT_EQ(dsp.read_register(reg_acc_high), 0x7fffffu);
    // A low-half write keeps the overflow: 2^47 with new low bits, sign-extended from bit 47, is
    // negative, so the saturated reads now show the negative limits.
    dsp.write_register(reg_acc_low, 0x000005);
    EXPECT_EQ(dsp.read_register(reg_acc_low), 0x000000u);
    EXPECT_EQ(dsp.read_register(reg_acc_high), 0x800000u);
    dsp.write_register(reg_acc_high, 0x000003);
    EXPECT_EQ(dsp.mac_overflow, 0);
    EXPECT_EQ(dsp.read_register(reg_acc_high), 0x000003u);
    EXPECT_EQ(dsp.read_register(reg_acc_low), 0x000005u);
}

namespace {

// The ADD-type operations worked out from their definitions alone: operands and sum in 32 bits,
// N the sum's bit 23, CY its bit 24, V when A and B share bit 23 and the sum's differs, bit 4
// N XOR V, Z when the sum's low 24 bits are zero; a saturating sum that overflows gives the limit
// of B's sign with N from B and Z clear. Bits 0-2 of the codes stay.
struct add_reference {
    uint32_t result;
    uint8_t cc;
};

add_reference reference_add(uint32_t a, uint32_t b, uint8_t cc_in, bool saturate) {
    const uint32_t sum = a + b;
    const bool n = (sum >> 23) & 1, carry = (sum >> 24) & 1;
    const bool a_negative = (a >> 23) & 1, b_negative = (b >> 23) & 1;
    const bool v = a_negative == b_negative && n != a_negative;
    const bool z = (sum & 0xffffff) == 0;
    add_reference r{sum & 0xffffff, 0};
    bool n_flag = n, z_flag = z;
    if (saturate && v) {
        r.result = b_negative ? 0x800000 : 0x7fffff;
        n_flag = b_negative;
        z_flag = false;
    }
    r.cc = uint8_t((cc_in & 0x07) | (n_flag ? 0x80 : 0) | (carry ? 0x40 : 0) | (v ? 0x20 : 0) | (n != v ? 0x10 : 0) |
                   (z_flag ? 0x08 : 0));
    return r;
}

add_reference reference_alu(unsigned op, uint32_t a, uint32_t b, uint8_t cc) {
    const uint32_t negated = (0u - b) & 0xffffff;
    switch (op) {
    case ADD: return reference_add(a, b, cc, true);
    case SUB: return reference_add(a, negated, cc, true);
    case ADDU: return reference_add(a, b, cc, false);
    case SUBU: return reference_add(a, negated, cc, false);
    case CMP: return {a, reference_add(a, negated, cc, true).cc};
    default: return reference_add(0x7fffff, negated, cc, false);   // DIFF
    }
}

// A small generator of its own, so that the pairs are the same on every run.
struct splitmix {
    uint64_t state;
    uint32_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return uint32_t((z ^ (z >> 31)) >> 32);
    }
};

// The operands a step may fetch: 24-bit registers, and the data-in latch, the serial registers
// and the codes sign-extended past bit 23; now and then any 32 bits.
uint32_t random_operand(splitmix& g) {
    const uint32_t r = g.next(), kind = r & 3;
    const uint32_t v = g.next();
    if (kind == 0) return v & 0xffffff;
    if (kind == 1) return uint32_t(int32_t(v << 8) >> 8);
    if (kind == 2) return uint32_t(int32_t(int16_t(v)) * 256);
    return v;
}

constexpr unsigned add_type_ops[] = {ADD, SUB, ADDU, SUBU, CMP, DIFF};

// Results and codes as the definitions give them, for the ALU's own entry.
void expect_add_types_match(uint32_t a, uint32_t b, uint8_t cc, int& failures) {
    for (const unsigned op : add_type_ops) {
        uint8_t got_cc = cc;
        const uint32_t got = es5510_dsp::alu(uint8_t(op), a, b, got_cc);
        const add_reference want = reference_alu(op, a, b, cc);
        if (got == want.result && got_cc == want.cc) continue;
        if (++failures <= 10)
            ADD_FAILURE() << "op " << op << " a " << std::hex << a << " b " << b << " cc " << unsigned(cc) << ": got "
                          << got << "/" << unsigned(got_cc) << ", want " << want.result << "/" << unsigned(want.cc);
    }
}

}  // namespace

TEST(Es5510Alu, AddTypesMatchTheirDefinitionsAtEveryEdge) {
    // Around zero, the 24-bit limits, bit 23 and bit 24, and the same sign-extended past bit 23.
    std::vector<uint32_t> edges;
    for (const uint32_t e : {0x000000u, 0x000001u, 0x7fffffu, 0x800000u, 0x400000u, 0x3fffffu, 0xc00000u}) {
        for (const int32_t d : {-2, -1, 0, 1, 2}) {
            const uint32_t v = (e + uint32_t(d)) & 0xffffff;
            edges.push_back(v);
            edges.push_back(uint32_t(int32_t(v << 8) >> 8));
            edges.push_back(v | 0x1000000);
        }
    }
    edges.push_back(0xffffff80);   // the codes with N set, as register 250 reads them
    edges.push_back(0xffff8000);   // the most negative delay-memory word
    edges.push_back(0x00007f00);
    int failures = 0;
    for (const uint32_t a : edges)
        for (const uint32_t b : edges)
            for (const uint8_t cc : {uint8_t(0x00), uint8_t(0xff), uint8_t(0x55), uint8_t(0xaa)})
                expect_add_types_match(a, b, cc, failures);
    EXPECT_EQ(failures, 0);
}

TEST(Es5510Alu, AddTypesMatchTheirDefinitionsOnRandomPairs) {
    splitmix g{0x5eed};
    int failures = 0;
    for (int i = 0; i < 3'000'000; ++i) {
        const uint32_t a = random_operand(g), b = random_operand(g);
        expect_add_types_match(a, b, uint8_t(g.next()), failures);
    }
    EXPECT_EQ(failures, 0);
}

namespace {

// A product as its definition gives it: the signed 24-bit operands multiplied and doubled; out of
// the signed 48-bit range the output is the limit of its sign, else the accumulator's bits 24-47.
uint32_t reference_product_output(uint32_t x, uint32_t y) {
    const int64_t sx = int64_t(x & 0xffffff) - ((x & 0x800000) ? int64_t(1) << 24 : 0);
    const int64_t sy = int64_t(y & 0xffffff) - ((y & 0x800000) ? int64_t(1) << 24 : 0);
    const int64_t p = 2 * sx * sy;
    if (p >= (int64_t(1) << 47)) return 0x7fffff;
    if (p < -(int64_t(1) << 47)) return 0x800000;
    return uint32_t(p >> 24) & 0xffffff;
}

}  // namespace

// Words 1-120 of a sample of written code each multiply register k by one of registers 130-189
// into register k, none accumulating; run over every pair of edge values and many random ones.
TEST(Es5510Mac, WrittenProductsMatchTheirDefinition) {
    constexpr unsigned words = 120, y_first = 130, y_count = 60;
    es5510_dsp dsp;
    store_word(dsp, 0, encode({}));
    for (unsigned k = 1; k <= words; ++k) store_word(dsp, uint8_t(k), encode({.x = k, .y = y_first + k % y_count}));
    store_word(dsp, uint8_t(words + 1), encode({.op = END}));

    const uint32_t edges[] = {0x000000, 0x000001, 0x000002, 0x7fffff, 0x7ffffe, 0x800000, 0x800001,
                              0xffffff, 0xfffffe, 0x400000, 0xc00000, 0x3fffff, 0xc00001, 0x123456};
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (const uint32_t x : edges)
        for (const uint32_t y : edges) pairs.push_back({x, y});
    splitmix g{0xacc};
    for (int i = 0; i < 60'000; ++i) pairs.push_back({g.next() & 0xffffff, g.next() & 0xffffff});

    int failures = 0;
    const uint64_t code_before = dsp.code().samples;
    for (size_t first = 0; first < pairs.size(); first += y_count) {
        // Word k takes the pair first + k % y_count: its Y register holds y, register k holds x.
        std::vector<uint32_t> want(words + 1);
        for (unsigned k = 1; k <= words; ++k) {
            const auto& [x, y] = pairs[(first + k % y_count) % pairs.size()];
            dsp.write_register(uint8_t(k), x);
            dsp.write_register(uint8_t(y_first + k % y_count), y);
            want[k] = reference_product_output(x, y);
        }
        dsp.run_sample();
        for (unsigned k = 1; k <= words; ++k) {
            if (dsp.read_register(uint8_t(k)) == want[k]) continue;
            if (++failures <= 10) {
                const auto& [x, y] = pairs[(first + k % y_count) % pairs.size()];
                ADD_FAILURE() << "word " << k << " x " << std::hex << x << " y " << y << ": got "
                              << dsp.read_register(uint8_t(k)) << ", want " << want[k];
            }
        }
        // The last word's product stays in the accumulator, its overflow with it.
        EXPECT_EQ(dsp.read_register(reg_acc_high), want[words]);
    }
    EXPECT_EQ(failures, 0);
    if (es5510_code::available()) {
        EXPECT_GT(dsp.code().samples, code_before) << "the words ran as written code";
    }
}
