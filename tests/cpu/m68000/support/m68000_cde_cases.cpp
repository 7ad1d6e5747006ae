// Split-run cases of opcode lines C, D and E: every state from fixed-seed random registers
// and memory (an indexed mode once with a word and once with a long index), and every word
// or long memory operand once at an odd address.
#include <random>
#include <string>

#include "m68000_cde_build.h"
#include "m68000_ori_fixture.h"
#include "m68000_split_cases.h"

namespace {

constexpr uint32_t code_at = 0x1000;

// Registers and memory from the seed; address registers even and inside 0x10000-0x1fffe.
void random_machine(m68000_test_machine& m, uint32_t seed, bool odd_addresses) {
    std::mt19937 rng(seed);
    split_vectors(m);
    m68000_device& d = m.dev();
    auto data_address = [&] { return uint32_t(0x10000 + (rng() % 0x8000) * 2 + (odd_addresses ? 1 : 0)); };
    for (int i = 0; i < 8; ++i) d.regs[i] = rng();
    for (int i = 8; i < 16; ++i) d.regs[i] = data_address();
    m.set_status(uint16_t(0x2700 | (rng() & 0x1f)), data_address());
    for (uint32_t a = 0x10000; a < 0x20000; ++a) m.byte(a) = uint8_t(rng());
}

int budget_of(const cde_layout& l) {
    if (l.shift_reg) return 8 + 2 * 63 + 12;   // the longest count and a little of the next
    if (l.multiply) return 50 + 32 + 12;
    return 30 + 12;
}

std::vector<split_case> cde_cases() {
    std::vector<split_case> c;
    for (uint16_t s = cde_first_state; s <= cde_last_state; ++s) {
        const cde_layout l = cde_layout_of(s);
        for (uint32_t variant = 0; variant < 3; ++variant) {
            std::mt19937 rng(s * 3 + variant);
            std::vector<uint16_t> words = cde_instruction(s, rng);
            const unsigned mode = (words[0] >> 3) & 7, reg = words[0] & 7;
            const bool indexed = l.has_ea && (mode == 6 || (mode == 7 && reg == 3));
            if (indexed) words[1] = uint16_t((words[1] & ~0x800u) | (variant & 1) << 11);
            const bool odd = variant == 2;
            if (odd && !(l.has_ea && l.size > 1 && mode >= 2 && mode <= 6)) continue;
            if (variant == 1 && !indexed && !l.shift_reg && !l.multiply) continue;
            std::string what = "state " + std::to_string(s) + " opcode " + std::to_string(words[0]) +
                               (odd ? " at an odd address" : " variant " + std::to_string(variant));
            c.push_back({what, [words, s, variant, odd](m68000_test_machine& m) {
                             random_machine(m, s * 7 + variant, odd);
                             m.poke_words(code_at, words);
                             m.enter_instruction(code_at);
                         }, budget_of(l) + (odd ? 50 : 0)});
        }
    }
    return c;
}

const split_group cde_group("line_cde", cde_cases);

}  // namespace
