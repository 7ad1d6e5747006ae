// CMP, CMPA, CMPI and CMPM: dst - src sets N, Z, V and C; X and the operands stay as they are.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

template <int S> void compare_flags(tessel_core& c, uint32_t src, uint32_t dst) {
    flags_sub<S>(c, src, dst, dst - src, false);
}

// CMP <ea>,Dn: against the low S bytes of Dn.
template <int S, class EA> void compare_to_dreg(tessel_core& c) {
    const uint32_t src = ea_read<EA, S>(c);
    compare_flags<S>(c, src, c.dar[(c.ir >> 9) & 7] & size_mask<S>);
}

// CMPA <ea>,An: a word source is sign-extended and compared with all of An.
template <int S, class EA> void compare_to_areg(tessel_core& c) {
    const uint32_t src = sext<S>(ea_read<EA, S>(c));
    compare_flags<4>(c, src, c.dar[8 + ((c.ir >> 9) & 7)]);
}

// CMPI #<data>,<ea>: the immediate first, then the destination (PC-relative allowed).
template <int S, class EA> void compare_immediate(tessel_core& c) {
    const uint32_t src = fetch_immediate<S>(c);
    compare_flags<S>(c, src, ea_read<EA, S>(c));
}

// CMPM (Ay)+,(Ax)+: the source is addressed and read first.
template <int S> void compare_memory(tessel_core& c) {
    const uint32_t src = data_read<S>(c, ea_address<ea_pi, S>(c));
    const uint32_t dst = data_read<S>(c, ea_address_on<ea_pi, S>(c, (c.ir >> 9) & 7));
    compare_flags<S>(c, src, dst);
}

}  // namespace ec020
