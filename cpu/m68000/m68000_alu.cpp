// Single ALU and bookkeeping steps shared by the handlers. None touches the bus or the
// budget. alu_flags holds X N Z V C in their SR positions (bits 4-0).
#include "cpu/m68000/m68000_device.h"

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
