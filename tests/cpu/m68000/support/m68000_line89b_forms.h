// The forms of opcode lines 8, 9 and B (OR, DIVU, SBCD, DIVS, SUB, SUBA, SUBX, CMP, CMPA,
// EOR, CMPM), worked out from their encodings, and a fixture that sets one up at 0x1000
// with its operands; shared by the family tests, the split-run cases and the cross-check.
#pragma once

#include <string>
#include <vector>

#include "m68000_test_machine.h"

enum class l89b_op { or_, divu, sbcd, divs, sub, suba, subx, cmp, cmpa, eor, cmpm };
enum class l89b_mode { d, a, ai, pi, pd, di, ix, aw, al, pcdi, pcix, i };

struct l89b_form {
    uint16_t state;
    uint16_t opcode;      // the decode pattern with Dx/Ax = 2 and Dy/Ay = 3 where free
    l89b_op op;
    int size;             // operand size in bytes: 1, 2, 4
    l89b_mode mode;       // the <ea> (the destination of the Dn,<ea> forms)
    bool to_memory;       // Dn,<ea>: the result goes to the <ea>
    bool pair;            // SUBX, SBCD, CMPM: -(Ay),-(Ax), (Ay)+,(Ax)+ or Dy,Dx
};

// Every state 1014-1263 in order, from the decode list.
const std::vector<l89b_form>& l89b_forms();
std::string l89b_name(const l89b_form& f);

constexpr uint32_t l89b_at = 0x1000;

// How one instance is set up. The source or destination operand is written where the mode
// finds it (Dy, the extension words, memory at E).
struct l89b_setup {
    uint32_t operand = 0x8001ff7e;   // the <ea> operand, its low size bytes used
    uint32_t dx = 0x5a3c9603;        // Dx (Ax for SUBA/CMPA)
    uint16_t sr = 0x2013;            // supervisor, X and Z and C set
    bool long_index = false;         // ix and pcix: D1.L rather than D1.W
    bool odd = false;                // byte forms: operands at odd addresses
};

struct l89b_instance {
    m68000_test_machine m;
    uint32_t ea = 0;       // operand address (pair forms: the source's, then dest in ea2)
    uint32_t ea2 = 0;
    uint32_t next = 0;     // address of the next instruction (ORI.B #0,D0 fill follows)
    explicit l89b_instance(uint32_t mem_size) : m(mem_size) {}
};

// Writes the instruction, its operands and the registers into m and enters it.
void l89b_build(l89b_instance& in, const l89b_form& f, const l89b_setup& s);

// The cycles a form takes by the instruction's timing rules when no divide is involved.
int l89b_cycles(const l89b_form& f);

// A divide's cycles in the register form by the documented timing formulas, from the dividend and the
// divisor word (the other forms add their source sequence's cost, l89b_source_cycles).
int divu_register_cycles(uint32_t dividend, uint16_t divisor);
int divs_register_cycles(uint32_t dividend, uint16_t divisor);
int l89b_source_cycles(const l89b_form& f);
