#include "cpu/m68ec020/ops_divide.h"

#include <limits>

namespace ec020 {

namespace {
// An overflow sets V and changes nothing else (C has been cleared before, except in the
// 64-bit DIVL, where it keeps its value).
void overflow(tessel_core& c) { c.v_flag = 0x80; }
}  // namespace

void divide_word_unsigned(tessel_core& c, uint32_t divisor) {
    uint32_t& d = c.dar[(c.ir >> 9) & 7];
    c.c_flag = 0;
    const uint32_t q = d / divisor, r = d % divisor;
    if (q > 0xffff) return overflow(c);
    c.not_z_flag = q;
    c.n_flag = q >> 8;
    c.v_flag = 0;
    d = r << 16 | q;
}

void divide_word_signed(tessel_core& c, uint32_t divisor_word) {
    uint32_t& d = c.dar[(c.ir >> 9) & 7];
    c.c_flag = 0;
    const int32_t divisor = static_cast<int16_t>(divisor_word);
    // The quotient 2^31 fits neither the result nor the host: this division ends as zero and
    // reports no overflow.
    if (d == 0x80000000u && divisor == -1) {
        c.n_flag = 0;
        c.not_z_flag = 0;
        c.v_flag = 0;
        d = 0;
        return;
    }
    const int32_t dividend = static_cast<int32_t>(d);
    const int32_t q = dividend / divisor, r = dividend % divisor;
    if (q < -32768 || q > 32767) return overflow(c);
    c.not_z_flag = static_cast<uint32_t>(q);
    c.n_flag = static_cast<uint32_t>(q) >> 8;
    c.v_flag = 0;
    d = (static_cast<uint32_t>(r) & 0xffff) << 16 | (static_cast<uint32_t>(q) & 0xffff);
}

void divide_long_registers(tessel_core& c, uint32_t ext, uint32_t divisor) {
    const uint32_t dq = (ext >> 12) & 7, dr = ext & 7;
    const bool is_signed = ext & 0x800;
    uint32_t q, r;
    if (ext & 0x400) {  // 64-bit dividend Dr:Dq
        const uint64_t dividend = static_cast<uint64_t>(c.dar[dr]) << 32 | c.dar[dq];
        if (is_signed) {
            const int64_t n = static_cast<int64_t>(dividend), v = static_cast<int32_t>(divisor);
            if (n == std::numeric_limits<int64_t>::min() && v == -1) return overflow(c);
            const int64_t q64 = n / v;
            if (q64 < std::numeric_limits<int32_t>::min() || q64 > std::numeric_limits<int32_t>::max())
                return overflow(c);
            q = static_cast<uint32_t>(q64);
            r = static_cast<uint32_t>(n % v);
        } else {
            const uint64_t q64 = dividend / divisor;
            if (q64 > 0xffffffffu) return overflow(c);
            q = static_cast<uint32_t>(q64);
            r = static_cast<uint32_t>(dividend % divisor);
        }
    } else if (is_signed) {
        // No overflow test on the 32-bit path: 0x80000000 / -1 gives 0x80000000, remainder 0.
        const int32_t n = static_cast<int32_t>(c.dar[dq]), v = static_cast<int32_t>(divisor);
        if (n == std::numeric_limits<int32_t>::min() && v == -1) {
            q = 0x80000000u;
            r = 0;
        } else {
            q = static_cast<uint32_t>(n / v);
            r = static_cast<uint32_t>(n % v);
        }
    } else {
        q = c.dar[dq] / divisor;
        r = c.dar[dq] % divisor;
    }
    c.dar[dr] = r;  // Dq last: with Dr = Dq the register keeps the quotient
    c.dar[dq] = q;
    c.n_flag = q >> 24;
    c.not_z_flag = q;
    c.v_flag = 0;
    c.c_flag = 0;
}

}  // namespace ec020
