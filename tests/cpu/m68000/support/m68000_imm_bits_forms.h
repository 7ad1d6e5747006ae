// Instruction fixtures for the immediate, bit and MOVEP states (36-232): one instruction
// per form at 0x1000 with operands around it, shared by the split-run, edge-case and
// cross-check tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "m68000_test_machine.h"

constexpr uint32_t imm_bits_at = 0x1000;

// What an opcode of these states is: MOVEP, a bit operation numbered by a register (dynamic)
// or by an extension word (static), and whether its operand is a byte.
inline bool imm_bits_is_movep(uint16_t op) { return (op & 0xf138) == 0x0108; }
inline bool imm_bits_is_dynamic_bit(uint16_t op) { return (op & 0xf100) == 0x0100 && !imm_bits_is_movep(op); }
inline bool imm_bits_is_static_bit(uint16_t op) { return (op & 0xff00) == 0x0800; }
inline bool imm_bits_byte_operand(uint16_t op) {
    return imm_bits_is_dynamic_bit(op) || imm_bits_is_static_bit(op) ||
           (!imm_bits_is_movep(op) && ((op >> 6) & 3) == 0);
}

struct imm_bits_form {
    uint16_t state;
    uint16_t opcode;          // register field(s): An/Dn 3, Dx 2
    bool long_index = false;  // (d8,An,Xn), (d8,PC,Xn): D1.L instead of D1.W
    bool high_half = false;   // bit operations on Dn: a bit number of 16-31
    bool odd = false;         // MOVEP: an odd address (the low lane)
};

// Every state of 36-232 once, and again for each second path or alternative point.
std::vector<imm_bits_form> imm_bits_forms();
std::string imm_bits_name(const imm_bits_form& f);

// The instruction's words: the opcode, its immediate or bit-number word(s), then the
// effective address's extension words. Immediates: .B 0x12a5, .W 0x8001, .L 0x80000001,
// CCR 0x0015, SR 0xf8ff (ANDI) or 0x0015 (EORI); bit numbers 3 or 0x13 on a register,
// 0xfe on memory; MOVEP and (d16,An) displacement 0x10, (d16,PC) 0x100, (xxx).W 0x3000,
// (xxx).L 0x00014000, index words 0x1004 (D1.W) and 0x1804 (D1.L), BTST Dx,#0x01ff.
std::vector<uint16_t> imm_bits_words(const imm_bits_form& f);

// Puts the instruction at 0x1000 with ORI.B #0,D0 words after it, D1 = 0x00010020,
// D2 = the bit number, D3 = 0x89abcdef, A3 = 0x2000 (0x2001 for byte operands and odd
// MOVEP, 0x2004 before a predecrement), a byte pattern around every operand address,
// SR 0x2013 and SSP 0x8000, and enters it.
void build_imm_bits(m68000_test_machine& m, const imm_bits_form& f);

// The byte pattern of the operand areas.
inline uint8_t imm_bits_pattern(uint32_t a) { return uint8_t(a * 7 + 0x35); }
