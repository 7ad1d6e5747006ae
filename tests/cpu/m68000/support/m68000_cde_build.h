// Instructions of opcode lines C, D and E (AND, EXG, ABCD, MULU, MULS, ADD, ADDA, ADDX and
// the shifts and rotates) built from a state's decode pattern, for the tests that walk
// every state of the lines.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

constexpr uint16_t cde_first_state = 1264;
constexpr uint16_t cde_last_state = 1534;

struct cde_layout {
    uint16_t pattern = 0, mask = 0;
    int size = 2;          // operand bytes: 1, 2 or 4
    bool has_ea = false;   // bits 5-0 are an effective address with its extension words
    bool pair = false;     // EXG, ABCD or ADDX: two register fields, no extension words
    bool shift_reg = false;
    bool multiply = false;
};

// Where a state sits in the decode list and what its opcode fields mean.
cde_layout cde_layout_of(uint16_t state);

// Opcode and extension words: free opcode bits from rng, displacements and absolute
// addresses even for word and long operands, absolute addresses in 0x4000-0x7ffe (.W) or
// 0x10000-0x1fffe (.L), brief index words, immediates from rng.
std::vector<uint16_t> cde_instruction(uint16_t state, std::mt19937& rng);
