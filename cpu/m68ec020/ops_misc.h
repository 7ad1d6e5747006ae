// TST and TAS over size and addressing mode, and the byte helpers of SBCD and UNPK.
#pragma once

#include "cpu/m68ec020/ops_extended.h"

namespace ec020 {

template <int S, class EA> void tst(tessel_core& c) { flags_logical<S>(c, ea_read<EA, S>(c)); }

// Memory TAS is an ordinary read and a separate write of the byte with bit 7 set.
template <class EA> void tas(tessel_core& c) {
    if constexpr (EA::value == mode::d) {
        const uint32_t reg = c.ir & 7;
        flags_logical<1>(c, c.dar[reg] & 0xff);
        c.dar[reg] |= 0x80;
    } else {
        const uint32_t a = ea_address<EA, 1>(c);
        const uint32_t b = data_read<1>(c, a);
        flags_logical<1>(c, b);
        data_write<1>(c, a, b | 0x80);
    }
}

// Decimal d - s - X; sets every flag (Z only ever cleared) and returns the result byte.
uint32_t sbcd_value(tessel_core& c, uint32_t s, uint32_t d);
void sbcd_memory(tessel_core& c);
void unpk_memory(tessel_core& c);

}  // namespace ec020
