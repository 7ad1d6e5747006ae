// CHK <ea>,Dn and CHK2/CMP2 <ea>,Rn (one handler for both, told apart by extension bit 11).
// A failed check takes the CHK exception, vector 6, with a frame holding this instruction's
// address.
#pragma once

#include <cstdint>

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

inline constexpr uint32_t chk_vector = 6;

// Z, V and C are stored whether or not the check fails; N only when it does.
template <int S, class EA> void check_bounds(tessel_core& c) {
    const uint32_t value = c.dar[(c.ir >> 9) & 7] & size_mask<S>;
    const int32_t bound = static_cast<int32_t>(sext<S>(ea_read<EA, S>(c)));
    const int32_t v = static_cast<int32_t>(sext<S>(value));
    c.not_z_flag = value;
    c.v_flag = 0;
    c.c_flag = 0;
    if (v < 0 || v > bound) {
        c.n_flag = v < 0 ? 0x80 : 0;
        c.raise_trap_with_address(chk_vector);
    }
}

// The lower bound's sign alone picks signed or unsigned; an address register always brings
// all 32 bits, so for bytes and words the compare is on signed 32-bit values.
template <int S, class EA> void check_range(tessel_core& c) {
    const uint32_t ext = c.fetch16();
    const uint32_t r = ext >> 12;
    const uint32_t a = ea_address<EA, S>(c);
    const uint32_t lower = operand_read_at<EA, S>(c, a);
    const uint32_t upper = operand_read_at<EA, S>(c, a + S);
    const bool is_signed = (lower >> (8 * S - 1)) & 1;
    auto widen = [&](uint32_t x) -> int64_t {
        if constexpr (S == 4) return is_signed ? int64_t{static_cast<int32_t>(x)} : int64_t{x};
        else return static_cast<int32_t>(is_signed ? sext<S>(x) : x & size_mask<S>);
    };
    const int64_t lo = widen(lower), hi = widen(upper);
    int64_t value;
    if constexpr (S == 4) value = widen(c.dar[r]);
    else value = r >= 8 ? int64_t{static_cast<int32_t>(c.dar[r])} : widen(c.dar[r]);
    const bool out_of_range = value < lo || value > hi;
    c.c_flag = out_of_range ? 0x100 : 0;
    c.not_z_flag = (value != lo && value != hi) ? 1 : 0;
    if ((ext & 0x800) && out_of_range) c.raise_trap_with_address(chk_vector);
}

}  // namespace ec020
