// Single ALU and bookkeeping steps shared by the handlers. None touches the bus or the
// budget. alu_flags holds X N Z V C in their SR positions (bits 4-0).
#include "cpu/m68000/m68000_device.h"

namespace {

// X N Z V C of a result r at width w (8 or 16); v carries the overflow in its top bit.
uint16_t arith_flags(uint32_t r, uint32_t v, int w) {
    uint32_t top = 1u << (w - 1);
    uint16_t f = 0;
    if (r & (1u << w)) f |= 0x11;
    if (r & top) f |= 0x08;
    if ((r & ((1u << w) - 1)) == 0) f |= 0x04;
    if (v & top) f |= 0x02;
    return f;
}

// Flags of r = d - s (with any borrow in), and of r = d + s (with any carry in).
uint16_t sub_flags(uint32_t s, uint32_t d, uint32_t r, int w) { return arith_flags(r, (d & ~s & ~r) | (~d & s & r), w); }
uint16_t add_flags(uint32_t s, uint32_t d, uint32_t r, int w) { return arith_flags(r, (s & d & ~r) | (~(s | d) & r), w); }

}  // namespace

void m68000_device::alu_sub8_flags(uint32_t s, uint32_t d) {
    uint32_t r = d - s;
    alu_result = uint16_t(r);
    alu_flags = sub_flags(s, d, r, 8);
}

void m68000_device::alu_sub16_flags(uint32_t s, uint32_t d) {
    uint32_t r = d - s;
    alu_result = uint16_t(r);
    alu_flags = sub_flags(s, d, r, 16);
}

void m68000_device::alu_sub16_hi_flags(uint32_t s, uint32_t d) {
    uint32_t r = d - s - (alu_flags & 1u);
    alu_result = uint16_t(r);
    alu_flags = sub_flags(s, d, r, 16);
}

void m68000_device::alu_subx16_flags(uint32_t s, uint32_t d) {
    uint32_t r = d - s - ((sr >> 4) & 1u);
    alu_result = uint16_t(r);
    alu_flags = sub_flags(s, d, r, 16);
}

// The byte forms of SUBX and ADDX (and of NEGX, which is SUBX from 0).
void m68000_device::alu_subx8_flags(uint32_t s, uint32_t d) {
    uint32_t r = d - s - ((sr >> 4) & 1u);
    alu_result = uint16_t(r);
    alu_flags = sub_flags(s, d, r, 8);
}

void m68000_device::alu_addx8_flags(uint32_t s, uint32_t d) {
    uint32_t r = d + s + ((sr >> 4) & 1u);
    alu_result = uint16_t(r);
    alu_flags = add_flags(s, d, r, 8);
}

void m68000_device::alu_add8_flags(uint32_t s, uint32_t d) {
    uint32_t r = d + s;
    alu_result = uint16_t(r);
    alu_flags = add_flags(s, d, r, 8);
}

void m68000_device::alu_add16_flags(uint32_t s, uint32_t d) {
    uint32_t r = d + s;
    alu_result = uint16_t(r);
    alu_flags = add_flags(s, d, r, 16);
}

void m68000_device::alu_add16_hi_flags(uint32_t s, uint32_t d) {
    uint32_t r = d + s + (alu_flags & 1u);
    alu_result = uint16_t(r);
    alu_flags = add_flags(s, d, r, 16);
}

void m68000_device::alu_addx16_flags(uint32_t s, uint32_t d) {
    uint32_t r = d + s + ((sr >> 4) & 1u);
    alu_result = uint16_t(r);
    alu_flags = add_flags(s, d, r, 16);
}

// One divide step: the pair s:quotient shifted left by one, the new quotient bit entering
// at bit 0 of the quotient word.
void m68000_device::div_shift_in_zero(uint32_t s) {
    uint32_t v = ((s << 16) + operand_hi) << 1;
    alu_result = uint16_t(v >> 16);
    operand_hi = uint16_t(operand_hi << 1);
    alu_flags = uint16_t((sr & 0x10) | ((v >> 31) ? 0x08 : 0) | (v == 0 ? 0x04 : 0) | ((s >> 15) & 1u));
}

void m68000_device::div_shift_in_one(uint32_t s) {
    uint32_t v = ((s << 16) + operand_hi) << 1;
    alu_result = uint16_t(v >> 16);
    operand_hi = uint16_t((operand_hi << 1) + 1);
    alu_flags = uint16_t((sr & 0x10) | ((v >> 31) ? 0x08 : 0) | ((s >> 15) & 1u));
}

void m68000_device::alu_asl16_one_flags(uint32_t s) {
    uint32_t r = s * 2;
    alu_result = uint16_t(r);
    uint16_t f = 0;
    if ((r & 0xffff) == 0) f |= 0x04;
    if (r & 0x8000) f |= 0x08;
    if (s & 0x8000) f |= 0x11;
    if ((sr & 0x02) || (((s >> 15) ^ (s >> 14)) & 1u)) f |= 0x02;
    alu_flags = f;
}

void m68000_device::movem_next_register() {
    if (movem_mask == 0) {
        movem_index = 0;
        return;
    }
    unsigned i = unsigned(__builtin_ctz(movem_mask));
    movem_index = i == 15 ? sp_index : i;
    movem_mask = uint16_t(movem_mask & ~(1u << i));
}

void m68000_device::movem_next_register_predec() {
    if (movem_mask == 0) {
        movem_index = sp_index;
        return;
    }
    unsigned i = unsigned(__builtin_ctz(movem_mask));
    movem_index = i == 0 ? sp_index : 15 - i;
    movem_mask = uint16_t(movem_mask & ~(1u << i));
}
