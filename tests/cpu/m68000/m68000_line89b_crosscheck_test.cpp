// Opcode lines 8, 9 and B against the 68EC020 core: every state from 1014 to 1263 run from
// fixed-seed random registers, flags and memory on both cores.
#include <gtest/gtest.h>

#include "support/m68000_crosscheck_expect.h"
#include "support/m68000_line89b_forms.h"

namespace {

// The opcode with random register fields where the form leaves them free, and the extension
// words of its mode: even displacements and addresses for words and longs, brief index words.
std::vector<uint16_t> random_code(const l89b_form& f, std::mt19937& rng) {
    uint16_t op = uint16_t(f.opcode & ~0x0e00) | uint16_t((rng() & 7) << 9);
    if ((f.opcode & 0x38) != 0x38 || f.pair) op = uint16_t((op & ~7) | (rng() & 7));
    std::vector<uint16_t> w{op};
    switch (f.pair ? l89b_mode::d : f.mode) {
    case l89b_mode::di: case l89b_mode::pcdi: push_random_ea_words(w, 5, 0, f.size, rng); break;
    case l89b_mode::ix: case l89b_mode::pcix: push_random_ea_words(w, 6, 0, f.size, rng); break;
    case l89b_mode::aw: push_random_ea_words(w, 7, 0, f.size, rng); break;
    case l89b_mode::al: push_random_ea_words(w, 7, 1, f.size, rng); break;
    case l89b_mode::i:
        if (f.size == 4) w.push_back(uint16_t(rng()));
        w.push_back(uint16_t(f.size == 1 ? rng() & 0xff : rng()));
        break;
    default: break;
    }
    return w;
}

// The CCR bits both CPUs define after a divide: all of them when the quotient fits, V and C
// (N and Z undefined) after an overflow, X alone for a zero divisor (the 68EC020 leaves
// N Z V C as they were).
uint16_t divide_ccr_defined(bool is_unsigned, uint32_t n, uint16_t divisor) {
    if (divisor == 0) return 0x10;
    bool overflow;
    if (is_unsigned) {
        overflow = (n >> 16) >= divisor;
    } else {
        const int64_t q = int64_t(int32_t(n)) / int16_t(divisor);
        overflow = q < -32768 || q > 32767;
    }
    return overflow ? 0x13 : 0x1f;
}

// A divide's dividend and divisor made interesting: some zero divisors, dividends small
// enough to fit, signs of every kind. Returns the CCR bits both CPUs define for the outcome.
uint16_t prepare_divide(const l89b_form& f, cross_input& in, std::mt19937& rng, int i) {
    const bool u = f.op == l89b_op::divu;
    uint16_t divisor = uint16_t(rng());
    if (i % 10 == 0) divisor = 0;
    if (i % 10 == 1) divisor = uint16_t(rng() & 0xf);
    uint32_t& dn = in.d[(in.code[0] >> 9) & 7];
    if (i % 3 == 0) dn = rng() & 0x7fffff;
    if (i % 3 == 1 && !u) dn = uint32_t(-int32_t(rng() & 0x7fffff));
    const unsigned y = in.code[0] & 7;
    if (f.mode == l89b_mode::d) {
        in.d[y] = (in.d[y] & 0xffff0000) | divisor;
    } else if (f.mode == l89b_mode::i) {
        in.code.back() = divisor;
    } else {
        const int64_t e = cross_operand_address(in, 2);
        // Away from the code and the vectors; elsewhere the word stays as it is, perhaps 0,
        // and only X is sure to agree.
        if (e < 0x3000 || e >= 0x1000000) return 0x10;
        in.bytes.emplace_back(uint32_t(e), uint8_t(divisor >> 8));
        in.bytes.emplace_back(uint32_t(e + 1), uint8_t(divisor));
    }
    const uint32_t n = y == ((in.code[0] >> 9) & 7) && f.mode == l89b_mode::d ? in.d[y] : dn;
    return divide_ccr_defined(u, n, divisor);
}

}  // namespace

TEST(M68000CrossCheck, Lines89bAgreeWithThe68EC020) {
    std::mt19937 rng(0x89b);
    for (const auto& f : l89b_forms()) {
        const std::string what = l89b_name(f);
        const cross_tally t = expect_cross_agree(
            what, rng, 50, [&](int) { return random_code(f, rng); },
            [&](cross_input& in, int i) {
                if (f.op == l89b_op::divu || f.op == l89b_op::divs) in.ccr_defined = prepare_divide(f, in, rng, i);
                if (f.op == l89b_op::sbcd) in.ccr_defined = 0x15;   // N and V undefined
            });
        EXPECT_GE(t.same, 20) << what << ": too few inputs compared";
    }
}

// Chosen operands: the largest quotients, every sign combination, overflows on both sides of
// the limit and zero divisors, through DIVU D1,D0 and DIVS D1,D0.
TEST(M68000CrossCheck, DividesOnChosenOperands) {
    struct pair { uint32_t dividend; uint16_t divisor; };
    static const pair pairs[] = {
        {0xfffeffff, 0xffff}, {0xfffe0001, 0xffff}, {0x0000ffff, 1},      {0x00007fff, 1},
        {0xffff8000, 1},      {0x00008000, 0xffff}, {0x00008000, 1},      {0x00010000, 1},
        {100, 7},             {100, 0xfff9},        {0xffffff9c, 7},      {0xffffff9c, 0xfff9},
        {0x7fff8000, 0x8000}, {0x3fff8000, 0x8000}, {0x80000000, 0x8000}, {0x80000000, 1},
        {0xffffffff, 1},      {0, 1},               {0, 0x8000},          {0x12345678, 0},
        {0xffffffff, 0},      {0x7fffffff, 0x7fff}, {0x7ffeffff, 0xffff}, {0xfffe0001, 0xffff},
    };
    for (const auto& p : pairs) {
        for (bool u : {true, false}) {
            cross_input in;
            in.code = {uint16_t(u ? 0x80c1 : 0x81c1)};
            in.d[0] = p.dividend;
            in.d[1] = 0x5a5a0000u | p.divisor;
            in.sr = 0x2715;
            in.ccr_defined = divide_ccr_defined(u, p.dividend, p.divisor);
            const cross_result r = cross_check(in);
            EXPECT_EQ(r.outcome, cross_outcome::same)
                << (u ? "DIVU " : "DIVS ") << std::hex << p.dividend << " / " << p.divisor << ": " << r.diff;
        }
    }
}
