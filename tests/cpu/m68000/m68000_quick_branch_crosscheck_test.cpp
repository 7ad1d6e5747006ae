// ADDQ, SUBQ, Scc, DBcc, Bcc, BRA, BSR and MOVEQ against the 68EC020 core: every state from
// fixed-seed random registers, flags and memory, and every condition under every CCR value.
#include <gtest/gtest.h>

#include "cpu/m68000/m68000_device.h"
#include "support/m68000_crosscheck_expect.h"

namespace {

constexpr int first_state = 785, last_state = 1013;

// Decodes like the core, to pick opcodes that reach a given state.
const m68000_device& decoder() {
    static m68000_device d;
    static bool started = false;
    if (!started) {
        d.start();
        started = true;
    }
    return d;
}

// An opcode of the state with random register fields, and its extension words. Branch
// displacements are even, so only an odd index register or address can make the 68000
// take an address error.
std::vector<uint16_t> random_instruction(int state, std::mt19937& rng) {
    const m68000_device::decode_row* row = m68000_device::decode_list;
    while (row->mask != 0 && row->state != state) ++row;
    for (;;) {
        uint16_t op = uint16_t(row->pattern | (rng() & ~row->mask));
        if ((op >> 12) == 6 && (op & 0xff) != 0) op = uint16_t((op & 0xff00) | ((op & 0xfe) ? op & 0xfe : 0x02));
        if (decoder().decoded_state(op) != state) continue;
        std::vector<uint16_t> w{op};
        const unsigned line = op >> 12, size = (op >> 6) & 3, mode = (op >> 3) & 7;
        if (line == 6 && (op & 0xff) == 0) w.push_back(uint16_t(rng() & 0xfffe));
        if (line == 5 && size == 3 && mode == 1) w.push_back(uint16_t(rng() & 0xfffe));  // DBcc
        if (line == 5 && mode >= 5) push_random_ea_words(w, mode, op & 7, size == 1 ? 2 : size == 2 ? 4 : 1, rng);
        return w;
    }
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

}  // namespace

TEST(M68000CrossCheck, QuickAndBranchStatesAgreeWithThe68EC020) {
    std::mt19937 rng(785);
    for (int state = first_state; state <= last_state; ++state) {
        const cross_tally t = expect_cross_agree("state " + std::to_string(state), rng, 50,
                                                 [&](int) { return random_instruction(state, rng); });
        // Only the word and long indexed forms meet odd addresses (an odd index register).
        EXPECT_GE(t.same, 15) << "state " << state << ": " << t.address_error << " address errors";
    }
}

TEST(M68000CrossCheck, EveryConditionUnderEveryFlagCombination) {
    // Scc Dn, Scc (d16,An), DBcc, Bcc.B, Bcc.W (BRA and BSR among them): each condition under
    // each of the 32 CCR values, the counter of DBcc at 0, 1 or random.
    std::mt19937 rng(0xcc);
    int compared = 0;
    for (unsigned cc = 0; cc < 16; ++cc) {
        const uint16_t c8 = uint16_t(cc << 8);
        const std::vector<std::vector<uint16_t>> forms = {
            {uint16_t(0x50c3 | c8)},                                   // Scc D3
            {uint16_t(0x50ec | c8), 0x0011},                           // Scc (17,A4)
            {uint16_t(0x50ca | c8), 0xfff0},                           // DBcc D2,*-14
            {uint16_t(0x6040 | c8)},                                   // Bcc.B *+66
            {uint16_t(0x6000 | c8), 0x0100},                           // Bcc.W *+258
        };
        for (const auto& code : forms) {
            for (uint16_t ccr = 0; ccr < 32; ++ccr) {
                cross_input in = random_cross_input(rng, code);
                in.sr = uint16_t(0x2700 | ccr);
                if (ccr % 3 == 0) in.d[2] &= 0xffff0000;
                if (ccr % 3 == 1) in.d[2] = (in.d[2] & 0xffff0000) | 1;
                cross_result r = cross_check(in);
                EXPECT_EQ(r.outcome, cross_outcome::same)
                    << "opcode " << hex(code[0]) << " CCR " << hex(ccr) << ": " << r.diff;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 16 * 5 * 32);
}
