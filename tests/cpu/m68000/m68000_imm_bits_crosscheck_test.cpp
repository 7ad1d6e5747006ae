// The immediate, bit and MOVEP states (36-232) against the 68EC020 core: every state run
// from 50 fixed-seed random registers, flags and memory on both CPUs.
#include <gtest/gtest.h>

#include "cpu/m68000/m68000_device.h"
#include "support/m68000_crosscheck_expect.h"
#include "support/m68000_imm_bits_forms.h"

namespace {

// The instruction words of a random instance of state s: the decode pattern with random
// register fields, its immediate or bit-number words, its addressing mode's words.
// Displacements and absolute addresses are even for word and long operands, so that only
// an odd index register leads to an address error; index words are brief (bits 8-10
// clear); PC-relative displacements stay within the program area.
std::vector<uint16_t> random_code(uint16_t state, std::mt19937& rng) {
    const auto& row = m68000_device::decode_list[state - 10];
    uint16_t op = uint16_t(row.pattern | (rng() & ~row.mask & 0xffff));
    std::vector<uint16_t> w{op};
    const bool movep = imm_bits_is_movep(op), dynamic_bit = imm_bits_is_dynamic_bit(op);
    const bool static_bit = imm_bits_is_static_bit(op), byte = imm_bits_byte_operand(op);
    unsigned mode = (op >> 3) & 7, reg = op & 7;
    if (static_bit) {
        w.push_back(uint16_t(rng()));
    } else if (!dynamic_bit && !movep) {
        if ((op & 0x3f) == 0x3c) {  // to CCR or SR: the bits the 68000's status register has
            w.push_back(uint16_t(rng() & ((op & 0x40) ? 0xa71f : 0x1f)));
            return w;
        }
        unsigned size = (op >> 6) & 3;
        if (size == 2) w.push_back(uint16_t(rng()));
        w.push_back(uint16_t(size == 0 ? rng() & 0xff : rng()));
    }
    const int ea_size = byte ? 1 : 2;   // only whether it is a byte matters to the words below
    switch (mode) {
    case 1: w.push_back(uint16_t(rng())); break;  // MOVEP's displacement
    case 5: case 6: push_random_ea_words(w, mode, reg, ea_size, rng); break;
    case 7:
        if (reg <= 1) push_random_ea_words(w, mode, reg, ea_size, rng);
        if (reg == 2) w.push_back(uint16_t(rng() % 0x1000));
        if (reg == 3) push_random_ea_words(w, 6, 0, ea_size, rng);  // (d8,PC,Xn)'s index word as (d8,An,Xn)'s
        if (reg == 4) w.push_back(uint16_t(rng()));  // BTST Dn,#imm
        break;
    default: break;
    }
    return w;
}

bool indexed(uint16_t state) {
    uint16_t mode = m68000_device::decode_list[state - 10].pattern & 0x3f;
    return (mode & 0x38) == 0x30 || mode == 0x3b;
}

}  // namespace

TEST(M68000CrossCheck, ImmediateBitAndMovepStatesAgreeWithThe68EC020) {
    std::mt19937 rng(0x1b17);
    for (uint16_t s = 36; s <= 232; ++s) {
        const cross_tally t =
            expect_cross_agree("state " + std::to_string(s), rng, 50, [&](int) { return random_code(s, rng); });
        // Only an odd index register can make the 68000 take an address error here.
        if (!indexed(s)) {
            EXPECT_EQ(t.address_error, 0) << "state " << s;
        }
        EXPECT_GE(t.same, 20) << "state " << s << ": too few inputs compared";
    }
}

TEST(M68000CrossCheck, StatusRegisterFormsInUserModeTakeThePrivilegeViolation) {
    std::mt19937 rng(0x5e);
    for (uint16_t opcode : {0x027c, 0x0a7c}) {
        for (int i = 0; i < 50; ++i) {
            cross_input in = random_cross_input(rng, {opcode, uint16_t(rng() & 0xa71f)});
            in.sr &= 0x00ff;
            cross_result r = cross_check(in);
            EXPECT_EQ(r.outcome, cross_outcome::same) << std::hex << opcode << ", input " << i << ": " << r.diff;
        }
    }
}
