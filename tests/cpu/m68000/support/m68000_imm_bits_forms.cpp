/*
 * Turns the decode rows of states 36-232 into runnable one-instruction fixtures. imm_bits_forms
 * picks the opcodes and adds flagged second variants, imm_bits_words expands a form into its
 * instruction words, and build_imm_bits pokes those words, loads the registers and enters the
 * instruction. The parts share one register choice: a free low register field becomes 3 and a free
 * field in bits 11-9 becomes 2, which is why D2, D3 and A3 hold the operands.
 */
#include "m68000_imm_bits_forms.h"

#include <cstdio>

namespace {

unsigned mode_of(uint16_t op) { return (op >> 3) & 7; }
unsigned size_of(uint16_t op) { return (op >> 6) & 3; }  // immediate families: 0 b, 1 w, 2 l

}  // namespace

std::vector<imm_bits_form> imm_bits_forms() {
    std::vector<imm_bits_form> out;
    for (uint16_t s = 36; s <= 232; ++s) {
        // The index relies on the rows standing in state order with state 10 first, so state 36 is
        // row 26.
        const auto& row = m68000_device::decode_list[s - 10];
        uint16_t op = row.pattern;
        if (!(row.mask & 7)) op |= 3;
        if (!(row.mask & 0x0e00)) op |= 2 << 9;
        imm_bits_form f{s, op};
        out.push_back(f);
        unsigned mode = mode_of(op);
        if (mode == 6 || (mode == 7 && (op & 7) == 3)) {
            f.long_index = true;
            out.push_back(f);
        } else if (mode == 0 && (imm_bits_is_dynamic_bit(op) || imm_bits_is_static_bit(op))) {
            f.high_half = true;
            out.push_back(f);
        } else if (imm_bits_is_movep(op)) {
            f.odd = true;
            out.push_back(f);
        }
    }
    return out;
}

std::string imm_bits_name(const imm_bits_form& f) {
    char b[64];
    std::snprintf(b, sizeof b, "state %u opcode %04x%s%s%s", f.state, f.opcode, f.long_index ? " long index" : "",
                  f.high_half ? " high half" : "", f.odd ? " odd" : "");
    return b;
}

std::vector<uint16_t> imm_bits_words(const imm_bits_form& f) {
    uint16_t op = f.opcode;
    std::vector<uint16_t> w{op};
    unsigned mode = mode_of(op), reg = op & 7;
    bool to_sr = (op & 0xffbf) == 0x023c || (op & 0xffbf) == 0x0a3c;
    if (imm_bits_is_static_bit(op)) {
        w.push_back(mode == 0 ? (f.high_half ? 0x0013 : 0x0003) : 0x00fe);
    } else if (!imm_bits_is_dynamic_bit(op) && !imm_bits_is_movep(op)) {
        // These opcodes read as mode 7, register 4, so without the early return the switch below
        // would append the 0x01ff immediate of BTST as well.
        if (to_sr) {
            bool sr_form = op & 0x40;
            // Neither value clears the supervisor bit: from SR 0x2013, ANDI leaves 0x2013 and EORI
            // gives 0x2006.
            w.push_back(sr_form && (op & 0xff00) == 0x0200 ? 0xf8ff : 0x0015);
            return w;
        }
        unsigned size = size_of(op);
        if (size == 0) w.push_back(0x12a5);
        if (size == 1) w.push_back(0x8001);
        if (size == 2) { w.push_back(0x8000); w.push_back(0x0001); }
    }
    switch (mode) {
    case 1: case 5: w.push_back(0x0010); break;
    case 6: w.push_back(f.long_index ? 0x1804 : 0x1004); break;
    case 7:
        if (reg == 0) w.push_back(0x3000);
        if (reg == 1) { w.push_back(0x0001); w.push_back(0x4000); }
        if (reg == 2) w.push_back(0x0100);
        if (reg == 3) w.push_back(f.long_index ? 0x1804 : 0x1004);
        if (reg == 4) w.push_back(0x01ff);
        break;
    default: break;
    }
    return w;
}

void build_imm_bits(m68000_test_machine& m, const imm_bits_form& f) {
    m68000_device& d = m.dev();
    for (uint32_t base : {0x1100u, 0x1f00u, 0x2ff0u, 0x12000u, 0x13ff0u})
        for (uint32_t a = base; a < base + 0x140; ++a) m.byte(a) = imm_bits_pattern(a);
    uint32_t a = m.poke_words(imm_bits_at, imm_bits_words(f));
    for (int i = 0; i < 8; ++i, a += 2) m.poke16(a, 0x0000);
    d.regs[1] = 0x00010020;
    // On memory the bit number counts modulo 8, so 0xfe is bit 6; on a register 0x13 is bit 19.
    d.regs[2] = mode_of(f.opcode) == 0 ? (f.high_half ? 0x13 : 0x03) : 0xfe;
    d.regs[3] = 0x89abcdef;
    unsigned mode = mode_of(f.opcode);
    if (mode != 0 && mode != 7) {
        bool odd = imm_bits_is_movep(f.opcode) ? f.odd : imm_bits_byte_operand(f.opcode);
        // A predecrement from 0x2004 reaches 0x2003, 0x2002 or 0x2000 for a byte, word or long, so
        // the byte operand is odd there too.
        d.regs[8 + 3] = mode == 4 ? 0x2004 : odd ? 0x2001 : 0x2000;
    }
    m.set_status(0x2013);
    m.enter_instruction(imm_bits_at);
}
