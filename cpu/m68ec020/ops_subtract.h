// The subtract family: SUB both ways, SUBA, SUBI, SUBQ and SUBX, templates over size and mode.
#pragma once

#include "cpu/m68ec020/ops_extended.h"

namespace ec020 {

template <int S> uint32_t subtract(tessel_core& c, uint32_t src, uint32_t dst) {
    src &= size_mask<S>;
    dst &= size_mask<S>;
    const uint32_t r = dst - src;
    flags_sub<S>(c, src, dst, r);
    return r;
}

template <int S, class EA> void sub_to_d(tessel_core& c) {
    const uint32_t src = ea_read<EA, S>(c);
    const uint32_t reg = (c.ir >> 9) & 7;
    set_dreg<S>(c, reg, subtract<S>(c, src, c.dar[reg]));
}

template <int S, class EA> void sub_value_from_ea(tessel_core& c, uint32_t src) {
    ea_modify<EA, S>(c, [&c, src](uint32_t dst) { return subtract<S>(c, src, dst); });
}

template <int S, class EA> void sub_to_ea(tessel_core& c) { sub_value_from_ea<S, EA>(c, c.dar[(c.ir >> 9) & 7]); }

// The immediate precedes the destination's extension words.
template <int S, class EA> void subi(tessel_core& c) { sub_value_from_ea<S, EA>(c, fetch_immediate<S>(c)); }

// An address register always takes all 32 bits and no flags; a word source is sign-extended.
template <int S, class EA> void suba(tessel_core& c) {
    const uint32_t src = sext<S>(ea_read<EA, S>(c));
    c.dar[8 + ((c.ir >> 9) & 7)] -= src;
}

template <int S, class EA> void subq(tessel_core& c) {
    if constexpr (EA::value == mode::a) c.dar[8 + (c.ir & 7)] -= quick_data(c);
    else sub_value_from_ea<S, EA>(c, quick_data(c));
}

template <int S> uint32_t subtract_extended(tessel_core& c, uint32_t src, uint32_t dst) {
    src &= size_mask<S>;
    dst &= size_mask<S>;
    const uint32_t r = dst - src - extend_bit(c);
    const uint32_t old_not_z = c.not_z_flag;
    flags_sub<S>(c, src, dst, r);
    keep_z_unless_nonzero<S>(c, old_not_z, r);
    return r;
}

template <int S> void subx_d(tessel_core& c) {
    const uint32_t dx = (c.ir >> 9) & 7;
    set_dreg<S>(c, dx, subtract_extended<S>(c, c.dar[c.ir & 7], c.dar[dx]));
}

template <int S> void subx_m(tessel_core& c) {
    predecrement_pair<S>(c, [&c](uint32_t src, uint32_t dst) { return subtract_extended<S>(c, src, dst); });
}

}  // namespace ec020
