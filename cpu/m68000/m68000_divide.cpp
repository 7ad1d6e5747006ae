// DIVU and DIVS: the 16 shift-and-subtract steps with the processor's own timing. Each
// routine runs when its entry steps have left the divisor in operand, the dividend's low
// word in operand_hi and the trial flags in alu_flags, and the divisor is not zero; no bus
// access happens inside, so the whole divide is one block between two accesses.
#include "cpu/m68000/m68000_device.h"

// Unsigned: the dividend's high word is below the divisor (the overflow test came first).
// A step costs 2 for its shift and then 2 when a 1 was shifted out of the remainder, 4
// when the remainder still reached the divisor, 6 when it did not; the last step's decision
// costs 4 whatever it is.
int m68000_device::divu_cycles() {
    uint32_t& dn = dreg(rx());
    const uint32_t d = operand;
    uint32_t r = dn >> 16, q = operand_hi, bit = 0;
    int cycles = 0;
    for (int k = 1; k <= 16; ++k) {
        const uint32_t out = r >> 15;
        r = ((r << 1) | (q >> 15)) & 0xffff;
        q = ((q << 1) | bit) & 0xffff;
        if (out) {
            r = (r - d) & 0xffff;
            bit = 1;
            cycles += k == 16 ? 6 : 4;
        } else if (r >= d) {
            r -= d;
            bit = 1;
            cycles += 6;
        } else {
            bit = 0;
            cycles += k == 16 ? 6 : 8;
        }
    }
    operand_hi = uint16_t(q);
    if (bit)
        div_shift_in_one(0);
    else
        div_shift_in_zero(0);
    dn = r << 16 | operand_hi;
    addr_temp = (addr_temp & 0xffff0000) | r;
    operand = 0;
    alu_sub16_flags(0, operand_hi);
    flags_to_sr(0x0f);
    return cycles;
}

// Signed: the steps run on the magnitudes, then the signs are put back and the quotient
// tested a second time. aux_flag is 1 when the divisor is negative; the upper half of
// addr_temp holds the divisor as read.
int m68000_device::divs_cycles() {
    uint32_t& dn = dreg(rx());
    const uint32_t n = dn;
    const bool dividend_negative = n >> 31, divisor_negative = aux_flag == 1;
    int cycles = 8;
    if (divisor_negative) operand = uint16_t(0 - operand);
    if (dividend_negative) {
        alu_sub16_flags(n & 0xffff, 0);
        operand_hi = alu_result;
        alu_sub16_hi_flags(n >> 16, 0);
        addr_temp = (addr_temp & 0xffff0000) | alu_result;
        cycles += 2;
    } else {
        operand_hi = uint16_t(n);
        addr_temp = (addr_temp & 0xffff0000) | (n >> 16);
    }
    const uint32_t d = operand;
    uint32_t r = addr_temp & 0xffff;
    alu_sub16_flags(d, r);
    aux_flag = alu_flags & 1;
    if (!aux_flag) {  // the magnitude's high word is not below the divisor's
        div_overflow();
        return cycles;
    }
    // r stays below the divisor, so below 0x8000: no bit leaves it in a shift.
    uint32_t q = operand_hi, bit = 0;
    for (int k = 1; k <= 16; ++k) {
        r = ((r << 1) | (q >> 15)) & 0xffff;
        q = ((q << 1) | bit) & 0xffff;
        bit = r >= d;
        if (bit) r -= d;
        cycles += bit || k == 16 ? 6 : 8;
    }
    operand_hi = uint16_t(q);
    if (bit)
        div_shift_in_one(0);
    else
        div_shift_in_zero(0);
    addr_temp = (addr_temp & 0xffff0000) | r;
    cycles += 8;
    const uint32_t mq = operand_hi;
    uint32_t quotient = mq, remainder = r;
    bool fits;
    if (divisor_negative != dividend_negative) {
        quotient = (0 - mq) & 0xffff;
        cycles += 2;
        fits = mq <= 0x8000;
    } else {
        fits = mq <= 0x7fff;
    }
    if (dividend_negative) {
        remainder = (0 - r) & 0xffff;
        cycles += 2;
    }
    if (!fits) {
        div_overflow();
        return cycles;
    }
    dn = addr_temp = remainder << 16 | quotient;
    test_pass<u_w>(quotient);
    flags_to_sr(0x0f);
    return cycles;
}
