/*
 * Generates random MOVE instructions for states 233-536, predicts their cycles and bus accesses
 * from the addressing modes, and registers them as split-run cases. move_code fills in a decode
 * row's free bits and appends the source and destination extension words; build_move surrounds
 * that code with random memory and registers and enters it. All randomness comes from the caller's
 * generator, so the order of the draws is part of what a seed means.
 */
#include "m68000_move_cases.h"

#include <string>

#include "m68000_split_cases.h"

std::vector<uint16_t> move_states() {
    std::vector<uint16_t> s;
    for (uint16_t i = 233; i <= 536; ++i) s.push_back(i);
    return s;
}

bool move_fields::src_memory() const { return src_mode >= 2 && !(src_mode == 7 && src_reg == 4); }

// The size field is not in numeric order: 1 is a byte, 3 a word and 2 a long. The destination is
// also stored the other way round from the source, with its register above its mode.
move_fields move_decode(uint16_t op) {
    static const int sizes[4] = {0, 1, 4, 2};
    return {sizes[(op >> 12) & 3], (op >> 3) & 7u, op & 7u, (op >> 6) & 7u, (op >> 9) & 7u};
}

namespace {

// The search has no end test, so the state must be present in the decode list.
const m68000_device::decode_row& row_of(uint16_t state) {
    for (const auto* r = m68000_device::decode_list;; ++r)
        if (r->state == state) return *r;
}

uint32_t pick(std::mt19937& rng, uint32_t lo, uint32_t hi, bool odd) {
    return ((lo + rng() % (hi - lo)) & ~1u) | (odd ? 1u : 0u);
}

// Clearing bit 0 rounds downwards for negative values too, so a span of 0x20 gives even numbers
// from -32 to 30, or odd ones from -31 to 31.
int32_t small(std::mt19937& rng, int32_t span, bool odd) {
    return ((int32_t(rng() % uint32_t(2 * span)) - span) & ~1) | (odd ? 1 : 0);
}

// A brief extension word (bits 8-10 clear).
uint16_t brief(std::mt19937& rng, const move_layout& l, move_choice c) {
    // Numbers 8-15 select A0-A7, which build_move keeps even, so the displacement alone decides
    // whether the operand address is odd. A data register holds an arbitrary value there.
    uint32_t reg = l.any_index ? rng() % 16 : 8 + rng() % 8;
    return uint16_t(reg << 12 | (c.long_index ? 0x800 : 0) | (small(rng, 0x40, c.odd) & 0xff));
}

void push_ea(std::vector<uint16_t>& w, std::mt19937& rng, unsigned mode, unsigned reg, int size,
             const move_layout& l, move_choice c) {
    if (mode == 5) w.push_back(uint16_t(small(rng, 0x80, c.odd)));
    if (mode == 6) w.push_back(brief(rng, l, c));
    if (mode != 7) return;
    switch (reg) {
    // The processor sign-extends this word, so a pick of 0x8000 or more would address the top of
    // memory instead of the place picked.
    case 0: w.push_back(uint16_t(pick(rng, l.aw_lo, l.aw_hi, c.odd))); break;
    case 1: {
        uint32_t a = pick(rng, l.lo, l.hi, c.odd);
        w.push_back(uint16_t(a >> 16));
        w.push_back(uint16_t(a));
        break;
    }
    case 2: w.push_back(uint16_t(small(rng, 0x20, c.odd))); break;
    case 3: w.push_back(brief(rng, l, c)); break;
    case 4:
        if (size == 4) w.push_back(uint16_t(rng()));
        w.push_back(uint16_t(size == 1 ? rng() & 0xff : rng()));
        break;
    }
}

}  // namespace

std::vector<uint16_t> move_code(std::mt19937& rng, uint16_t state, const move_layout& l, move_choice c) {
    const auto& r = row_of(state);
    uint16_t op = uint16_t(r.pattern | (rng() & ~r.mask & 0xffff));
    move_fields f = move_decode(op);
    std::vector<uint16_t> w{op};
    // The source's extension words come before the destination's in the instruction stream, so
    // these two calls cannot be swapped.
    push_ea(w, rng, f.src_mode, f.src_reg, f.size, l, c);
    push_ea(w, rng, f.dst_mode, f.dst_reg, f.size, l, c);
    return w;
}

// The cost of each part from the addressing modes: a source's cycles (byte or word, long)
// and a destination's, including its final prefetch.
namespace {

struct cost { int bw, l; };

cost src_cycles(const move_fields& f) {
    switch (f.src_mode) {
    case 0: case 1: return {0, 0};
    case 2: case 3: return {4, 8};
    case 4: return {6, 10};
    case 5: return {8, 12};
    case 6: return {10, 14};
    }
    switch (f.src_reg) {
    case 0: return {8, 12};
    case 1: return {12, 16};
    case 2: return {8, 12};
    case 3: return {10, 14};
    default: return {4, 8};
    }
}

cost dst_cycles(const move_fields& f) {
    switch (f.dst_mode) {
    case 0: case 1: return {4, 4};
    case 2: case 3: case 4: return {8, 12};
    case 5: return {12, 16};
    case 6: return {14, 18};
    }
    return f.dst_reg == 0 ? cost{12, 16} : cost{16, 20};
}

int internal_steps(const move_fields& f) {
    // Each of these costs 2 cycles without a bus access. A predecrement destination is absent
    // because dst_cycles charges it the same as (An).
    return (f.src_mode == 4) + f.src_indexed() + f.dst_indexed();
}

}  // namespace

int move_cycles(uint16_t opcode) {
    move_fields f = move_decode(opcode);
    cost s = src_cycles(f), d = dst_cycles(f);
    return f.size == 4 ? s.l + d.l : s.bw + d.bw;
}

int move_accesses(uint16_t opcode) {
    // The remaining cycles are accesses of 4 each. MOVE.W -(A0),(d8,A1,Xn) takes 6 + 14 = 20
    // cycles with two internal steps, which leaves 16 and so 4 accesses.
    return (move_cycles(opcode) - 2 * internal_steps(move_decode(opcode))) / 4;
}

const move_layout move_split_layout{0x8000, 0xc000, 0x4000, 0x7000};

std::vector<uint16_t> build_move(m68000_test_machine& m, std::mt19937& rng, uint16_t state, move_choice c) {
    const move_layout& l = move_split_layout;
    for (uint32_t a = l.lo - 0x200; a < l.hi + 0x200; ++a) m.byte(a) = uint8_t(rng());
    for (uint32_t a = l.aw_lo; a < l.aw_hi; a += 0x40) m.byte(a) = uint8_t(rng());
    m68000_device& d = m.dev();
    for (int i = 0; i < 8; ++i) d.regs[i] = rng();
    // The 0x100 margin keeps a register plus a displacement of up to 0x80 either way inside the
    // data area.
    for (int i = 8; i < 17; ++i) d.regs[i] = pick(rng, l.lo + 0x100, l.hi - 0x100, false);
    m.set_status(uint16_t(0x2700 | (rng() & 0x1f)), d.regs[16]);
    // Random latches mean that a state reading one before setting it does not find a convenient
    // constant.
    d.imm_latch = rng();
    d.addr_temp = rng();
    d.movem_mask = uint16_t(rng());
    std::vector<uint16_t> code = move_code(rng, state, l, c);
    uint32_t a = m.poke_words(move_code_at, code);
    for (int i = 0; i < 8; ++i, a += 2) m.poke16(a, 0x0000);   // ORI.B #0,D0 after it
    m.enter_instruction(move_code_at);
    return code;
}

namespace {

std::vector<split_case> move_cases() {
    std::vector<split_case> c;
    for (uint16_t s : move_states()) {
        move_fields f = move_decode(row_of(s).pattern);
        bool has_disp = f.src_mode >= 5 || f.dst_mode >= 5;
        std::vector<std::pair<const char*, move_choice>> choices{{"", {}}};
        if (f.src_indexed() || f.dst_indexed()) choices.push_back({", long index", {true, false}});
        if (has_disp) choices.push_back({", odd displacements", {false, true}});
        for (auto [what, ch] : choices) {
            int budget = move_cycles(row_of(s).pattern) + 6;
            c.push_back({"move state " + std::to_string(s) + what, [s, ch](m68000_test_machine& m) {
                             // The generator is created inside the setup, so each call builds the
                             // same machine. The three choices add 0, 1 or 2 to three times the
                             // state, so no two cases share a seed: state 233 uses 699, 700 and
                             // 701.
                             std::mt19937 rng(s * 3u + ch.long_index + 2u * ch.odd);
                             split_vectors(m);
                             build_move(m, rng, s, ch);
                         }, budget});
        }
    }
    return c;
}

const split_group move_group("move", move_cases);

}  // namespace
