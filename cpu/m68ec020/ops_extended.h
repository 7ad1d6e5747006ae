// Helpers of the extended arithmetic (NEGX, SUBX, NBCD, SBCD, the ROX rotates) and of the
// two-register predecrement forms (ADDX, SUBX, ABCD, SBCD, PACK, UNPK).
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

inline uint32_t extend_bit(const tessel_core& c) { return (c.x_flag >> 8) & 1; }

// The extended forms only ever clear Z, so that a chain of them over a multi-precision number
// leaves Z set only when every part was zero.
template <int S> void keep_z_unless_nonzero(tessel_core& c, uint32_t old_not_z, uint32_t res) {
    c.not_z_flag = old_not_z | (res & size_mask<S>);
}

// -(An) by the operand size; a byte step of A7 is 2. Returns the new address.
template <int S> uint32_t predecrement(tessel_core& c, uint32_t reg) {
    c.dar[reg] -= (S == 1 && reg == 15) ? 2 : S;
    return c.dar[reg];
}

// The -(Ay),-(Ax) forms: the source (bits 2-0) is read first, then the destination (bits
// 11-9) is read and written back with op(src, dst); with Ax = Ay both steps fall on the one
// register in that order.
template <int S, class Op> void predecrement_pair(tessel_core& c, Op op) {
    const uint32_t src = data_read<S>(c, predecrement<S>(c, 8 + (c.ir & 7)));
    const uint32_t a = predecrement<S>(c, 8 + ((c.ir >> 9) & 7));
    const uint32_t dst = data_read<S>(c, a);
    data_write<S>(c, a, op(src, dst));
}

}  // namespace ec020
