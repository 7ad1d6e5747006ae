// One instruction run on the sound CPU and on the main board's 68EC020 core from identical
// registers and memory, and what the two left compared. The 68EC020 core is checked against
// compiled programs, so where the two share behaviour it is an independent reference.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t cross_code_at = 0x2000;      // the instruction's words; NOPs (0x4e71) follow

struct cross_input {
    std::vector<uint16_t> code;                 // opcode and extension words
    uint32_t d[8] = {}, a[7] = {};              // D0-D7, A0-A6
    uint32_t usp = 0x7000, ssp = 0x8000;        // A7 is the one SR's S selects
    uint16_t sr = 0x2700;                       // T clear
    std::vector<std::pair<uint32_t, uint8_t>> bytes;  // memory contents besides the code
    uint16_t ccr_defined = 0x1f;                // the CCR bits the 68000 defines for this instruction
};

// address_error: the 68000 took one, so the two are not comparable.
enum class cross_outcome { same, differ, address_error };

struct cross_result {
    cross_outcome outcome;
    std::string diff;   // every difference, named
};

// Runs the instruction once on each core (an exception it raises is taken on both: each ends
// at the handler its vector names, vectors point at distinct handlers) and compares D0-D7,
// A0-A7, USP/SSP, the defined CCR bits, S, the interrupt mask, the PC after the instruction
// (or the handler reached) and all memory. Never cycles, never exception frames' contents.
// Before a TRAPV (0x4e76) the 68000's alu_flags is set to the CCR, the flags it tests.
cross_result cross_check(const cross_input& in);

// Fixed-seed random registers and memory: data registers and CCR random; A0-A6, USP, SSP
// even, inside the data area 0x10000-0x1fffe (so displacements and indexes stay in RAM); the
// data area random; supervisor mode, mask 7.
cross_input random_cross_input(std::mt19937& rng, std::vector<uint16_t> code);

// Appends the extension words of an effective address (opcode mode field, register field;
// mode 7 register 0 is (xxx).W, 1 is (xxx).L) for an operand of size 1, 2 or 4: random
// displacements and addresses, even for words and longs; brief index words (bits 8-10
// clear) on a random register; absolute words at 0x4000-0x7ffe, clear of the code and the
// vectors; long addresses in the data area.
void push_random_ea_words(std::vector<uint16_t>& words, unsigned mode, unsigned reg, int size, std::mt19937& rng);

// The address of the operand (size 1, 2 or 4) that the first word's mode and register fields
// and the extension words after it name, from the input's registers (supervisor mode: A7
// is the supervisor stack pointer); -1 for Dn, An and #imm.
int64_t cross_operand_address(const cross_input& in, int size);

const char* cross_outcome_name(cross_outcome o);
