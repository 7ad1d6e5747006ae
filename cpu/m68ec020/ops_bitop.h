// BTST, BCHG, BCLR and BSET: the bit number comes from a data register (dynamic) or the first
// extension word (static); the operand is a whole data register or one byte of memory. Only
// Z changes.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

enum class bit_kind { tst, chg, clr, set };

template <bit_kind K> uint32_t bit_apply(uint32_t v, uint32_t mask) {
    if constexpr (K == bit_kind::chg) return v ^ mask;
    else if constexpr (K == bit_kind::clr) return v & ~mask;
    else if constexpr (K == bit_kind::set) return v | mask;
    else return v;
}

template <bit_kind K, bool Dynamic, class EA> void bit_op(tessel_core& c) {
    // The number is taken before the operand changes (BCHG D0,D0 uses D0's old low byte).
    const uint32_t number = Dynamic ? c.dar[(c.ir >> 9) & 7] & 0xff : c.fetch16();
    if constexpr (EA::value == mode::d) {
        const uint32_t r = c.ir & 7;
        const uint32_t mask = 1u << (number & 31);
        c.not_z_flag = c.dar[r] & mask;
        c.dar[r] = bit_apply<K>(c.dar[r], mask);
    } else {
        const uint32_t mask = 1u << (number & 7);
        if constexpr (is_immediate<EA>) {
            c.not_z_flag = c.fetch16() & 0xff & mask;
        } else if constexpr (is_pc_relative<EA>) {
            c.not_z_flag = program_read<1>(c, ea_address<EA, 1>(c)) & mask;
        } else {
            const uint32_t a = ea_address<EA, 1>(c);
            const uint32_t v = data_read<1>(c, a);
            c.not_z_flag = v & mask;
            // Written back even when the byte does not change.
            if constexpr (K != bit_kind::tst) data_write<1>(c, a, bit_apply<K>(v, mask));
        }
    }
}

}  // namespace ec020
