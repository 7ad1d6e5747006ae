// The shift and rotate steps of the register and memory forms, inline so that each
// handler's operation and width fold into its code. Included by m68000_device.h.
#pragma once

#include "cpu/m68000/m68000_device.h"

namespace m68000_shift {

constexpr uint32_t width_mask(unsigned bits) { return bits == 32 ? 0xffffffffu : (1u << bits) - 1; }

inline bool through_x(unsigned op) { return op == m68000_device::sh_roxr || op == m68000_device::sh_roxl; }
inline bool rotate_only(unsigned op) { return op == m68000_device::sh_ror || op == m68000_device::sh_rol; }

// X N Z V C of a shift or rotate that gave r and carried out c; ROR and ROL keep the X in f.
inline uint16_t result_flags(unsigned op, uint32_t r, uint32_t top, bool c, uint16_t v_flag, uint16_t f) {
    return uint16_t((rotate_only(op) ? (f & 0x10) : (c ? 0x10 : 0)) | ((r & top) ? 0x08 : 0) | (r == 0 ? 0x04 : 0) |
                    v_flag | (c ? 0x01 : 0));
}

// One shift or rotate step of v (bits wide). f carries X N Z V C in and out: X is the
// bit rotated in by ROXL/ROXR, and ASL's V, once set, stays set.
inline uint32_t shift_step(unsigned op, uint32_t v, unsigned bits, uint16_t& f) {
    const uint32_t mask = width_mask(bits), top = 1u << (bits - 1);
    const bool x = f & 0x10;
    bool c;
    uint32_t r;
    uint16_t v_flag = 0;
    switch (op) {
    case m68000_device::sh_asr: c = v & 1; r = (v >> 1) | (v & top); break;
    case m68000_device::sh_lsr: c = v & 1; r = v >> 1; break;
    case m68000_device::sh_roxr: c = v & 1; r = (v >> 1) | (x ? top : 0); break;
    case m68000_device::sh_ror: c = v & 1; r = (v >> 1) | (c ? top : 0); break;
    case m68000_device::sh_asl:
        c = v & top;
        r = (v << 1) & mask;
        v_flag = uint16_t((f & 0x02) | (((r ^ v) & top) ? 0x02 : 0));
        break;
    case m68000_device::sh_lsl: c = v & top; r = (v << 1) & mask; break;
    case m68000_device::sh_roxl: c = v & top; r = ((v << 1) | (x ? 1 : 0)) & mask; break;
    default: c = v & top; r = ((v << 1) | (c ? 1 : 0)) & mask; break;   // ROL
    }
    f = result_flags(op, r, top, c, v_flag, f);
    return r;
}

// n steps (1 to 64) of the same operation at once, leaving v and f as n calls of shift_step
// would. The shifts fill with zeros or the sign and the rotates come round every `bits` steps;
// ASL's V is set when the top bit changes at any step, that is unless the top n + 1 bits (all
// of them and the zeros after, once n reaches the width) are equal. ROXL and ROXR rotate
// through X and take the steps one by one.
inline uint32_t shift_steps(unsigned op, uint32_t v, unsigned bits, uint32_t n, uint16_t& f) {
    const uint32_t mask = width_mask(bits), top = 1u << (bits - 1);
    const uint64_t wide = v;   // shifts by up to 64 places stay defined
    uint32_t r;
    bool c;
    uint16_t v_flag = 0;
    switch (op) {
    case m68000_device::sh_asr: {
        const uint64_t fill = (v & top) ? ~uint64_t{0} << bits : 0;   // the sign above the operand
        const uint64_t s = wide | fill;
        r = n >= bits ? ((v & top) ? mask : 0) : uint32_t(s >> n) & mask;
        c = n >= bits ? (v & top) != 0 : ((s >> (n - 1)) & 1) != 0;
        break;
    }
    case m68000_device::sh_lsr:
        r = n >= bits ? 0 : uint32_t(wide >> n);
        c = n <= bits && ((wide >> (n - 1)) & 1);
        break;
    case m68000_device::sh_asl:
    case m68000_device::sh_lsl:
        r = n >= bits ? 0 : uint32_t(wide << n) & mask;
        c = n <= bits && ((wide >> (bits - n)) & 1);
        if (op == m68000_device::sh_asl) {
            // The top n + 1 bits, with zeros below bit 0.
            const uint64_t seen = n >= bits ? wide : (wide >> (bits - 1 - n));
            const uint64_t all = n >= bits ? 0 : (uint64_t{1} << (n + 1)) - 1;
            const bool equal = n >= bits ? v == 0 : (seen == 0 || seen == all);
            v_flag = uint16_t((f & 0x02) | (equal ? 0 : 0x02));
        }
        break;
    case m68000_device::sh_ror: {
        const uint32_t k = n % bits;
        r = k ? ((v >> k) | (v << (bits - k))) & mask : v;
        c = r & top;
        break;
    }
    case m68000_device::sh_rol: {
        const uint32_t k = n % bits;
        r = k ? ((v << k) | (v >> (bits - k))) & mask : v;
        c = r & 1;
        break;
    }
    default:   // ROXL, ROXR
        r = v;
        for (; n; --n) r = shift_step(op, r, bits, f);
        return r;
    }
    f = result_flags(op, r, top, c, v_flag, f);
    return r;
}

}  // namespace m68000_shift

inline void m68000_device::shift_start(unsigned op, unsigned bits, uint32_t count) {
    aux_flag = (count & 63u) == 0;
    fetch_addr = count - 1;
    alu_result = uint16_t(dreg(ry()));
    if (bits == 32) operand_hi = uint16_t(dreg(ry()) >> 16);
    // A long operand is judged by its low word here; the high word follows at the end.
    const uint32_t v = bits == 8 ? (alu_result & 0xffu) : alu_result;
    const uint32_t top = bits == 8 ? 0x80u : 0x8000u;
    const uint16_t x = sr & 0x10;
    const uint16_t f = uint16_t(x | ((v & top) ? 0x08 : 0) | (v == 0 ? 0x04 : 0) | (m68000_shift::through_x(op) && x ? 0x01 : 0));
    alu_flags = f;
    sr = uint16_t((sr & 0xfff0) | (f & 0x0f));
}

inline void m68000_device::shift_run(unsigned op, unsigned bits) {
    const uint32_t mask = m68000_shift::width_mask(bits);
    uint32_t v = bits == 32 ? (uint32_t(operand_hi) << 16 | alu_result) : (alu_result & mask);
    if (!aux_flag) {
        uint16_t f = sr & 0x1f;
        v = m68000_shift::shift_steps(op, v, bits, (fetch_addr & 63u) + 1, f);
        sr = uint16_t((sr & 0xffe0) | f);
        // ROL and ROR keep SR's X; alu_flags still carries their C in bit 4.
        alu_flags = m68000_shift::rotate_only(op) ? uint16_t((f & 0x0f) | ((f & 1) << 4)) : f;
        aux_flag = 1;
        alu_result = uint16_t(v);
        if (bits == 32) operand_hi = uint16_t(v >> 16);
    }
    uint32_t& dy = dreg(ry());
    dy = (dy & ~mask) | (v & mask);
    if (bits == 32) operand = uint16_t(v >> 16);
}
