// The steps of ADDX, ABCD, the multiplies and the shifts and rotates that are more than
// a register transfer (the register shifts' steps are in m68000_shift.h). None touches the
// bus; the cycles they stand for are charged by the handlers (the *_cycles members).
#include "cpu/m68000/m68000_device.h"

void m68000_device::addx_step(uint32_t s, uint32_t d, unsigned bits) {
    if (bits == 8)
        alu_addx8_flags(s & 0xff, d & 0xff);
    else
        alu_addx16_flags(s & 0xffff, d & 0xffff);
    ccr_merge_long();
}

void m68000_device::abcd_step(uint32_t s, uint32_t d) {
    s &= 0xff;
    d &= 0xff;
    const uint32_t x = (sr >> 4) & 1u;
    const uint32_t b = s + d + x;
    uint32_t r = ((s & 15) + (d & 15) + x >= 10) ? b + 6 : b;
    if (r >= 0xa0) r += 0x60;
    const uint32_t byte = r & 0xff;
    uint16_t f = 0;
    if (r & 0x300) f |= 0x11;
    if (byte & 0x80) f |= 0x08;
    if (byte == 0) f |= 0x04;
    if ((byte & 0x80) && !(b & 0x80)) f |= 0x02;
    alu_flags = f;
    alu_result = uint16_t(r);
    ccr_merge_long();
}

// Everything the multiply latches before its final prefetch; pc waits in addr_temp and
// fetch_addr becomes the step counter.
void m68000_device::mul_setup(uint32_t source) {
    bus_addr = fetch_addr;
    next_opcode = ir;
    operand = uint16_t(dreg(rx()));
    operand_hi = uint16_t(source);
    addr_temp = fetch_addr;
    fetch_addr = sext16(const_reg);
    alu_result = 0;
    alu_flags = uint16_t((sr & 0x10) | 0x04);
    sr = uint16_t((sr & 0xfff0) | 0x04);
    aux_flag = source & 1u;
    dreg(rx()) &= 0xffff0000u;
}

// The loop's end values: the bit-serial shift-and-add (MULU) or Booth (MULS) loop gives
// the exact product, so it is formed at once.
void m68000_device::mul_finish(bool is_signed) {
    const uint32_t p = is_signed ? uint32_t(int32_t(int16_t(operand)) * int32_t(int16_t(operand_hi)))
                                 : uint32_t(operand) * uint32_t(operand_hi);
    dreg(rx()) = p;
    pc = addr_temp;
    fetch_addr = addr_temp + 2;
    alu_result = uint16_t(p >> 16);
    operand_hi = uint16_t(p);
    aux_flag = 0;
    alu_flags = uint16_t((sr & 0x10) | ((p & 0x80000000u) ? 0x08 : ((p >> 16) == 0 ? 0x04 : 0)));
    sr = uint16_t((sr & 0xfff0) | ((p & 0x80000000u) ? 0x08 : 0) | (p == 0 ? 0x04 : 0));
}

void m68000_device::shift_high_pass(unsigned op) {
    const uint32_t r = dreg(ry());
    const uint16_t x = sr & 0x10;
    const uint16_t f = uint16_t(x | ((r & 0x80000000u) ? 0x08 : 0) | ((r >> 16) == 0 ? 0x04 : 0) |
                                (m68000_shift::through_x(op) && x ? 0x01 : 0));
    alu_flags = f;
    alu_result = uint16_t(r >> 16);
    sr = uint16_t((sr & 0xfff3) | (f & 0x08) | (sr & f & 0x04));
}

void m68000_device::shift_memory(unsigned op) {
    uint16_t f = sr & 0x10;
    const uint32_t r = m68000_shift::shift_step(op, irc, 16, f);
    alu_result = uint16_t(r);
    alu_flags = m68000_shift::rotate_only(op) ? uint16_t((f & 0x0f) | ((f & 1) << 4)) : f;
    sr = uint16_t((sr & 0xffe0) | f);
}
