// NEG, NEGX, NOT and NBCD: one template per operation over size and addressing mode.
#pragma once

#include "cpu/m68ec020/ops_extended.h"

namespace ec020 {

template <int S, class EA> void neg(tessel_core& c) {
    ea_modify<EA, S>(c, [&c](uint32_t s) {
        const uint32_t r = 0 - s;
        flags_sub<S>(c, s, 0, r);
        return r;
    });
}

template <int S, class EA> void negx(tessel_core& c) {
    ea_modify<EA, S>(c, [&c](uint32_t s) {
        const uint32_t r = 0 - s - extend_bit(c);
        const uint32_t old_not_z = c.not_z_flag;
        flags_sub<S>(c, s, 0, r);
        keep_z_unless_nonzero<S>(c, old_not_z, r);
        return r;
    });
}

template <int S, class EA> void not_op(tessel_core& c) {
    ea_modify<EA, S>(c, [&c](uint32_t s) {
        const uint32_t r = ~s;
        flags_logical<S>(c, r);
        return r;
    });
}

// Decimal 0 - b - X. Returns false, with N, V, C and X cleared and Z kept, when b and X are
// both zero: the operand is then not written at all.
inline bool nbcd_value(tessel_core& c, uint32_t b, uint32_t& result) {
    const uint32_t t = b + extend_bit(c);
    if (t == 0) {
        c.n_flag = c.v_flag = c.c_flag = c.x_flag = 0;
        return false;
    }
    const uint32_t d = (256 - t) & 0xff;
    const uint32_t a = ((b | d) & 0x0f) == 0 ? (d & 0xf0) | 6 : d;
    const uint32_t r = (a + 0x9a) & 0xff;
    c.v_flag = ~r & d;
    keep_z_unless_nonzero<1>(c, c.not_z_flag, r);
    c.c_flag = c.x_flag = 0x100;
    c.n_flag = r;
    result = r;
    return true;
}

template <class EA> void nbcd(tessel_core& c) {
    uint32_t r;
    if constexpr (EA::value == mode::d) {
        const uint32_t reg = c.ir & 7;
        if (nbcd_value(c, c.dar[reg] & 0xff, r)) set_dreg<1>(c, reg, r);
    } else {
        const uint32_t a = ea_address<EA, 1>(c);
        if (nbcd_value(c, data_read<1>(c, a), r)) data_write<1>(c, a, r);
    }
}

}  // namespace ec020
