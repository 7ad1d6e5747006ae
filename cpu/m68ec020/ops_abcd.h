// ABCD: the decimal sum of two packed BCD bytes and X.
#pragma once

#include "cpu/m68ec020/ops_add.h"

namespace ec020 {

// Stores C, X, V, N and Z (Z only ever cleared) and returns the result byte.
uint32_t decimal_add(tessel_core& c, uint32_t src, uint32_t dst);

inline void abcd_registers(tessel_core& c) {
    const uint32_t x = (c.ir >> 9) & 7;
    set_dreg<1>(c, x, decimal_add(c, c.dar[c.ir & 7] & 0xff, c.dar[x] & 0xff));
}

inline void abcd_memory(tessel_core& c) {
    predecrement_pair<1>(c, [&](uint32_t src, uint32_t dst) { return decimal_add(c, src, dst); });
}

}  // namespace ec020
