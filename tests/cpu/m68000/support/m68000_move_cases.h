// MOVE and MOVEA instructions for the tests: every state of the family, an instruction of
// it with random register fields and extension words that keep its addresses where a
// layout says, and its cost and bus accesses worked out from the addressing modes.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "m68000_test_machine.h"

// States 233-536 in order.
std::vector<uint16_t> move_states();

// The opcode fields of a move.
struct move_fields {
    int size;            // 1, 2, 4
    unsigned src_mode, src_reg, dst_mode, dst_reg;
    bool src_memory() const;       // the operand is read from the bus
    bool src_indexed() const { return src_mode == 6 || (src_mode == 7 && src_reg == 3); }
    bool dst_indexed() const { return dst_mode == 6; }
};
move_fields move_decode(uint16_t opcode);

// Where an instruction's addresses go. Address registers and absolute long addresses fall
// in [lo, hi); absolute short addresses in [aw_lo, aw_hi); index registers are address
// registers (A0-A6, or A7) so that an index stays small, unless any_index lets a data
// register (any value) index too.
struct move_layout {
    uint32_t lo, hi, aw_lo, aw_hi;
    bool any_index = false;
};

struct move_choice {
    bool long_index = false;   // brief words select the whole index register
    bool odd = false;          // displacements and absolute addresses odd
};

// Opcode (register fields random) and extension words, source's first.
std::vector<uint16_t> move_code(std::mt19937& rng, uint16_t state, const move_layout& l, move_choice c);

// Cycles of a completed run and the number of bus accesses, from the modes alone.
int move_cycles(uint16_t opcode);
int move_accesses(uint16_t opcode);

// The split-run layout: code at 0x1000, address registers and data in 0x8000-0xc000.
constexpr uint32_t move_code_at = 0x1000;
extern const move_layout move_split_layout;

// Puts a move at move_code_at on m with random registers, memory and flags, SR S set, and
// the prefetch queue at its start. The instruction's own words are returned.
std::vector<uint16_t> build_move(m68000_test_machine& m, std::mt19937& rng, uint16_t state, move_choice c);
