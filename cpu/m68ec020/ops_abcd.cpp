#include "cpu/m68ec020/ops_abcd.h"

namespace ec020 {

// Any byte is accepted, BCD or not: the units are corrected by 6 when their sum reaches 10,
// then the tens by 0xa0 when the corrected sum reaches 0xa0. N and V, which the architecture
// leaves undefined, come from the corrected value and the plain sum.
uint32_t decimal_add(tessel_core& c, uint32_t src, uint32_t dst) {
    const uint32_t x = extend_bit(c);
    const uint32_t units = (src & 0x0f) + (dst & 0x0f) + x;
    const uint32_t sum = src + dst + x;
    uint32_t res = units < 10 ? sum : sum + 6;
    const bool carry = res >= 0xa0;
    if (carry) res -= 0xa0;
    c.c_flag = c.x_flag = carry ? 0x100 : 0;
    c.v_flag = ~sum & res;
    c.n_flag = res;
    keep_z_unless_nonzero<1>(c, c.not_z_flag, res);
    return res & 0xff;
}

}  // namespace ec020
