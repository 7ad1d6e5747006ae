// AND, EXG, ABCD, MULU, MULS, ADD, ADDA, ADDX and the shifts and rotates against the
// 68EC020 core: every state of opcode lines C, D and E from fixed-seed random registers,
// flags and memory, the register shifts over every count 0-63.
#include <gtest/gtest.h>

#include "support/m68000_cde_build.h"
#include "support/m68000_crosscheck_expect.h"

namespace {

uint8_t random_bcd(std::mt19937& rng) { return uint8_t((rng() % 10) << 4 | (rng() % 10)); }

// ABCD's result for bytes that are not two decimal digits, and its N and V, are the
// 68000's own: both operands are made decimal and only X, Z and C compared.
void decimal_operands(cross_input& in, std::mt19937& rng) {
    const uint16_t op = in.code[0];
    const unsigned x = (op >> 9) & 7, y = op & 7;
    in.ccr_defined = 0x15;
    if (!(op & 8)) {
        in.d[x] = (in.d[x] & ~0xffu) | random_bcd(rng);
        in.d[y] = (in.d[y] & ~0xffu) | random_bcd(rng);
        return;
    }
    auto areg = [&](unsigned n) -> uint32_t& { return n == 7 ? in.ssp : in.a[n]; };
    const uint32_t src = areg(y) - (y == 7 ? 2 : 1);
    const uint32_t dst = (x == y ? src : areg(x)) - (x == 7 ? 2 : 1);
    in.bytes.emplace_back(src, random_bcd(rng));
    in.bytes.emplace_back(dst, random_bcd(rng));
}

}  // namespace

TEST(M68000CrossCheck, LinesCDEAgreeWithThe68EC020) {
    std::mt19937 rng(0xcde);
    int states = 0;
    for (uint16_t s = cde_first_state; s <= cde_last_state; ++s) {
        const cde_layout l = cde_layout_of(s);
        const bool abcd = l.pair && (l.pattern & 0xf1f0) == 0xc100;
        const int inputs = l.shift_reg ? 64 : 50;
        const cross_tally t = expect_cross_agree(
            "state " + std::to_string(s), rng, inputs,
            [&](int i) {
                std::vector<uint16_t> code = cde_instruction(s, rng);
                if (l.shift_reg && !(code[0] & 0x20)) code[0] = uint16_t((code[0] & ~0x0e00) | (i & 7) << 9);
                return code;
            },
            [&](cross_input& in, int i) {
                const unsigned count_reg = (in.code[0] >> 9) & 7;
                if (l.shift_reg && (in.code[0] & 0x20)) in.d[count_reg] = (in.d[count_reg] & ~63u) | uint32_t(i);
                if (abcd) decimal_operands(in, rng);
            });
        // Word and long operands have even displacements and addresses; only an odd index
        // register leads to an address error.
        EXPECT_GE(t.same, inputs / 2) << "state " << s << ": " << t.address_error << " address errors";
        ++states;
    }
    EXPECT_EQ(states, 271);
}

TEST(M68000CrossCheck, MultipliesOnTheirCycleExtremes) {
    // Multipliers with no, one, every and every other bit set or changing, against
    // multiplicands at the ends of both ranges, register and immediate sources.
    static const uint16_t multipliers[] = {0x0000, 0xffff, 0x5555, 0xaaaa, 0x8000, 0x7fff, 0x0001, 0x8001};
    static const uint16_t multiplicands[] = {0x0000, 0x0001, 0xffff, 0x7fff, 0x8000};
    std::mt19937 rng(0x1297);
    for (uint16_t op : {uint16_t(0xc0c1), uint16_t(0xc1c1), uint16_t(0xc0fc), uint16_t(0xc1fc)}) {
        for (uint16_t q : multipliers) {
            for (uint16_t m : multiplicands) {
                std::vector<uint16_t> code{op};
                if ((op & 0x3f) == 0x3c) code.push_back(q);
                cross_input in = random_cross_input(rng, code);
                in.d[0] = (in.d[0] & 0xffff0000u) | m;
                in.d[1] = (in.d[1] & 0xffff0000u) | q;
                cross_result r = cross_check(in);
                EXPECT_EQ(r.outcome, cross_outcome::same)
                    << std::hex << op << " " << m << " x " << q << ": " << r.diff;
            }
        }
    }
}
