// ALU steps of the line-4 group. None touches the bus or the budget; alu_flags holds
// X N Z V C in their SR positions.
#include "cpu/m68000/m68000_device.h"

namespace {

uint16_t nz_flags(uint32_t v, unsigned bits) {
    uint32_t top = 1u << (bits - 1);
    return uint16_t(((v & top) ? 0x08 : 0) | ((v & (top | (top - 1))) == 0 ? 0x04 : 0));
}

}  // namespace

// NEGX and NBCD only ever clear Z, so a chain of them over a long operand or a string of
// bytes leaves Z set only when every part was zero.
void m68000_device::negx_step(uint32_t s, unsigned bits) {
    if (bits == 8)
        alu_subx8_flags(s & 0xff, 0);
    else
        alu_subx16_flags(s & 0xffff, 0);
    ccr_merge_long();
}

// The high word of a long NEGX or NEG: the low word's borrow from alu_flags, Z combined.
void m68000_device::negx_step_hi(uint32_t s) {
    alu_sub16_hi_flags(s & 0xffff, 0);
    ccr_merge_long();
}

void m68000_device::neg_step(uint32_t s, unsigned bits) {
    if (bits == 8)
        alu_sub8_flags(s & 0xff, 0);
    else
        alu_sub16_flags(s & 0xffff, 0);
    ccr_copy();
}

void m68000_device::neg_step_hi(uint32_t s) { negx_step_hi(s); }

void m68000_device::not_step(uint32_t v, unsigned bits) {
    uint32_t r = ~v & (bits == 8 ? 0xffu : 0xffffu);
    alu_result = uint16_t(r);
    alu_flags = nz_flags(r, bits);
    sr = uint16_t((sr & 0xfff0) | alu_flags);
}

void m68000_device::not_step_hi(uint32_t v) {
    uint32_t r = ~v & 0xffffu;
    alu_result = uint16_t(r);
    alu_flags = nz_flags(r, 16);
    sr = uint16_t((sr & 0xfff0) | (alu_flags & 0x08) | (alu_flags & sr & 0x04));
}

void m68000_device::clr_step(uint32_t, unsigned) {
    alu_result = 0;
    alu_flags = uint16_t((sr & 0x10) | 0x04);
    sr = uint16_t((sr & 0xfff0) | 0x04);
}

void m68000_device::clr_step_hi(uint32_t) {
    alu_result = 0;
    alu_flags = uint16_t((sr & 0x10) | 0x04);
    sr = uint16_t(sr & 0xfff4);
}

// Decimal 0 - d - X: SBCD's step from 0.
void m68000_device::nbcd_step(uint32_t d, unsigned) {
    sbcd_flags(d, 0);
    ccr_merge_long();
}

void m68000_device::movesr_step(uint32_t, unsigned) {
    const_reg = sr;
    test_pass<u_w>(sr);
}

void m68000_device::test_step_long(uint32_t hi, uint32_t lo) {
    test_pass<u_w>(hi);
    sr = uint16_t((sr & 0xfff0) | (alu_flags & 0x08) | (((hi | lo) & 0xffff) == 0 ? 0x04 : 0));
}

void m68000_device::chk_flags() { test_step(operand_hi, 16); }

bool m68000_device::chk_above(uint32_t bound) const {
    uint32_t b = bound & 0xffff, u = operand_hi, r = (b - u) & 0xffff;
    bool n = r & 0x8000;
    bool v = ((b ^ u) & (b ^ r) & 0x8000) != 0;
    return n || v;
}

void m68000_device::swap_step() {
    uint32_t d = dreg(ry()), lo = d & 0xffff;
    dreg(ry()) = lo << 16 | d >> 16;
    sr = uint16_t((sr & 0xfff0) | ((lo & 0x8000) ? 0x08 : 0) | (d == 0 ? 0x04 : 0));
    test_pass<u_w>(lo);
    operand_hi = uint16_t(lo);
    addr_temp = (addr_temp & 0xffff) | lo << 16;
}

void m68000_device::ext_w_step() {
    uint32_t r = sext8(dreg(ry())) & 0xffff;
    dreg(ry()) = (dreg(ry()) & 0xffff0000u) | r;
    alu_result = uint16_t(r);
    alu_flags = nz_flags(r, 16);
    sr = uint16_t((sr & 0xfff0) | alu_flags);
}

void m68000_device::ext_l_step() {
    uint32_t w = dreg(ry()) & 0xffff;
    dreg(ry()) = addr_temp = sext16(w);
    test_step(w, 16);
}

int32_t m68000_device::stop_rest_cycles() const {
    const bool rests = state_index == decoded_state(running_opcode) && (sr & 0x2000) && next_state == 0 &&
                       pending_irq_word == 0 && ird == running_opcode;
    if (!rests || cycles_left <= 0) return 0;
    return 4 * ((cycles_left + 3) / 4);
}
